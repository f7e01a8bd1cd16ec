list(APPEND QUELLIX_UI_TEST_SOURCES
  commands_test.cpp
  record_test.cpp
)
