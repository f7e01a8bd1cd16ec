list(APPEND QUELLIX_TEST_SOURCES
  report/repair_log_test.cpp
  report/click_collector_test.cpp
  report/stream_analysis_test.cpp
  report/stream_pipeline_test.cpp
  report/report_command_test.cpp
  report/report_module_test.cpp
)
list(APPEND QUELLIX_TEST_LIBRARIES quellix_report)
