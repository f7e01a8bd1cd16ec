list(APPEND QUELLIX_TEST_SOURCES
  platform/buffered_file_test.cpp
)
list(APPEND QUELLIX_TEST_LIBRARIES quellix_platform)
