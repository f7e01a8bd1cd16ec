list(APPEND QUELLIX_TEST_SOURCES
  engine/test_main.cpp
  engine/allocation_counter.cpp
  engine/test_support.cpp
  engine/processor_test.cpp
  engine/pcm_test.cpp
  engine/pcm_block_test.cpp
  engine/noise_reduction_test.cpp
  engine/pop_removal_test.cpp
  engine/hum_rumble_test.cpp
  engine/parameters_test.cpp
  engine/settings_record_test.cpp
  engine/stream_cutting_test.cpp
  engine/fft_plans_test.cpp
  engine/long_fft_plans_test.cpp
  engine/noise_reduction_stereo_test.cpp
  engine/noise_reduction_kernels_test.cpp
  engine/noise_reduction_model_test.cpp
  engine/deep_format_test.cpp
  engine/adaptive_noise_test.cpp
  engine/adaptive_clicks_test.cpp
  engine/adaptive_hum_test.cpp
  engine/adaptive_chain_test.cpp
  engine/adaptive_block_test.cpp
  engine/settings_methods_test.cpp
  engine/panel_controls_test.cpp
)
list(APPEND QUELLIX_TEST_LIBRARIES quellix_engine quellix_fft_plans)
