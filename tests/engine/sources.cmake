list(APPEND QUELLIX_TEST_SOURCES
  engine/test_main.cpp
  engine/allocation_counter.cpp
  engine/test_support.cpp
  engine/processor_test.cpp
  engine/pcm_test.cpp
  engine/noise_reduction_test.cpp
  engine/pop_removal_test.cpp
  engine/hum_rumble_test.cpp
  engine/parameters_test.cpp
  engine/settings_record_test.cpp
  engine/stream_cutting_test.cpp
  engine/deep_format_test.cpp
)
list(APPEND QUELLIX_TEST_LIBRARIES quellix_engine)
