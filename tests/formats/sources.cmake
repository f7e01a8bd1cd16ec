list(APPEND QUELLIX_TEST_SOURCES
  formats/sample_format_test.cpp
  formats/convert_test.cpp
  formats/carried_chunks_test.cpp
  formats/float_conversion_test.cpp
)
list(APPEND QUELLIX_TEST_LIBRARIES quellix_formats)
