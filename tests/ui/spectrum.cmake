list(APPEND QUELLIX_UI_TEST_SOURCES
  spectrum_test.cpp
)
