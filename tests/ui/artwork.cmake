# The panel's pictures and the program's icon.
list(APPEND QUELLIX_UI_TEST_SOURCES artwork_test.cpp)
