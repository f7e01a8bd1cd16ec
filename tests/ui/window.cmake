list(APPEND QUELLIX_UI_TEST_SOURCES
  ../audio/file_test_support.cpp
  window_rig.cpp
  start_up_test.cpp
  panel_mouse_test.cpp
  window_playback_test.cpp
  panel_picture_test.cpp
  save_test.cpp
  adaptive_restoration_test.cpp
  sound_files_test.cpp
  qt_file_dialog_test.cpp
  ../audio/peer_tools.cpp
  window_fault_test.cpp
)
