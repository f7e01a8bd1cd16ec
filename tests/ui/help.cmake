# The help document, where the program finds it, and the help window on it.
list(APPEND QUELLIX_UI_TEST_SOURCES help_test.cpp)
set_property(SOURCE help_test.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  QUELLIX_HELP_DOCUMENT="${PROJECT_SOURCE_DIR}/docs/help/Quellix.html")
