list(APPEND QUELLIX_TEST_SOURCES
  cli/options_test.cpp
  cli/progress_display_test.cpp
  cli/command_runner.cpp
  cli/render_command_test.cpp
  cli/list_options_test.cpp
  cli/render_list_test.cpp
  cli/formats_command_test.cpp
  cli/container_command_test.cpp
  cli/format_options_test.cpp
  cli/method_options_test.cpp
  cli/library_loading_test.cpp
  cli/render_interrupt_test.cpp
)
list(APPEND QUELLIX_TEST_LIBRARIES quellix_cli)

# The end-to-end tests run the real command; quellix_tests is made after
# this file is read, so these calls wait for the end of the folder.
cmake_language(DEFER CALL target_compile_definitions quellix_tests PRIVATE
  "QUELLIX_RENDER_PATH=\"$<TARGET_FILE:quellix-render>\"")
cmake_language(DEFER CALL add_dependencies quellix_tests quellix-render)

# scripts/slurm-render on a one-node Slurm cluster that the test starts and
# stops (a few seconds); skipped without root or Slurm.
add_test(NAME cli.slurm_render COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-slurm ${PROJECT_BINARY_DIR})
set_tests_properties(cli.slurm_render PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
