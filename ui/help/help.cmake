# The help document in the build tree where the program looks for it beside
# itself: <build>/ui/quellix finds <build>/share/quellix/help/Quellix.html,
# as an installed bin/quellix finds share/quellix/help/ under its prefix.
set(QUELLIX_HELP_SOURCE ${PROJECT_SOURCE_DIR}/docs/help/Quellix.html)
set(QUELLIX_HELP_BUILT ${PROJECT_BINARY_DIR}/share/quellix/help/Quellix.html)
add_custom_command(OUTPUT ${QUELLIX_HELP_BUILT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/share/quellix/help
  COMMAND ${CMAKE_COMMAND} -E copy ${QUELLIX_HELP_SOURCE} ${QUELLIX_HELP_BUILT}
  DEPENDS ${QUELLIX_HELP_SOURCE}
  COMMENT "Copying the help document into share/quellix/help/"
  VERBATIM)
add_custom_target(quellix_help ALL DEPENDS ${QUELLIX_HELP_BUILT})
add_dependencies(quellix quellix_help)
