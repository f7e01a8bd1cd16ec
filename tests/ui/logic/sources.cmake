list(APPEND QUELLIX_TEST_SOURCES
  ui/logic/command_line_test.cpp
  ui/logic/meter_segments_test.cpp
  ui/logic/app_state_test.cpp
)
list(APPEND QUELLIX_TEST_LIBRARIES quellix_ui_logic)
