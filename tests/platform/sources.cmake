list(APPEND QUELLIX_TEST_SOURCES
  platform/buffered_file_test.cpp
  platform/buffered_file_write_behind_test.cpp
  platform/wave_device_test.cpp
  platform/message_queue_test.cpp
  platform/virtual_sound_test.cpp
  platform/virtual_every_format_test.cpp
  platform/sample_converter_test.cpp
  platform/safe_replace_test.cpp
)
list(APPEND QUELLIX_TEST_LIBRARIES quellix_platform)
