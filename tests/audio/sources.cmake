list(APPEND QUELLIX_TEST_SOURCES
  audio/file_test_support.cpp
  audio/wave_reader_test.cpp
  audio/wave_writer_test.cpp
  audio/wave_layout_writer_test.cpp
  audio/current_file_test.cpp
  audio/render_test.cpp
  audio/every_format_render_test.cpp
  audio/render_copy_test.cpp
  audio/transport_test_support.cpp
  audio/transport_test.cpp
  audio/transport_fault_test.cpp
  audio/devices_test.cpp
  audio/recorder_test.cpp
  audio/peer_tools.cpp
  audio/sound_file_test.cpp
  audio/current_file_sound_test.cpp
  audio/recording_formats_24_test.cpp
  audio/transport_24bit_test.cpp
  audio/info_tags_test.cpp
)
list(APPEND QUELLIX_TEST_LIBRARIES quellix_audio PkgConfig::SNDFILE)
