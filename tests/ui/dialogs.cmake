# The small dialogs: the save question, About, devices and recording format.
list(APPEND QUELLIX_UI_TEST_SOURCES dialogs_test.cpp)
