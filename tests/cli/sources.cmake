list(APPEND QUELLIX_TEST_SOURCES
  cli/options_test.cpp
  cli/progress_display_test.cpp
  cli/render_command_test.cpp
  cli/formats_command_test.cpp
  cli/container_command_test.cpp
  cli/format_options_test.cpp
)
list(APPEND QUELLIX_TEST_LIBRARIES quellix_cli)

# The end-to-end tests run the real command; quellix_tests is made after
# this file is read, so these calls wait for the end of the folder.
cmake_language(DEFER CALL target_compile_definitions quellix_tests PRIVATE
  "QUELLIX_RENDER_PATH=\"$<TARGET_FILE:quellix-render>\"")
cmake_language(DEFER CALL add_dependencies quellix_tests quellix-render)
