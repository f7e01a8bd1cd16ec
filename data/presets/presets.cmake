# The shipped presets in the build tree where quellix-render looks for them
# beside itself: <build>/cli/quellix-render finds <build>/share/quellix/presets/,
# as an installed bin/quellix-render finds share/quellix/presets/ under its prefix.
set(QUELLIX_PRESETS hiss clicks hum-50 hum-60 restore-50 restore-60)
set(QUELLIX_PRESET_FILES)
set(QUELLIX_PRESETS_BUILT)
foreach(name IN LISTS QUELLIX_PRESETS)
  list(APPEND QUELLIX_PRESET_FILES ${PROJECT_SOURCE_DIR}/data/presets/${name}.qlx)
  list(APPEND QUELLIX_PRESETS_BUILT ${PROJECT_BINARY_DIR}/share/quellix/presets/${name}.qlx)
endforeach()
add_custom_command(OUTPUT ${QUELLIX_PRESETS_BUILT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/share/quellix/presets
  COMMAND ${CMAKE_COMMAND} -E copy ${QUELLIX_PRESET_FILES} ${PROJECT_BINARY_DIR}/share/quellix/presets
  DEPENDS ${QUELLIX_PRESET_FILES}
  COMMENT "Copying the presets into share/quellix/presets/"
  VERBATIM)
add_custom_target(quellix_presets ALL DEPENDS ${QUELLIX_PRESETS_BUILT})
