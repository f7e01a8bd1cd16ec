list(APPEND QUELLIX_UI_TEST_SOURCES
  frequency_view_test.cpp
)
