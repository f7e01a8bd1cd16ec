# The dialogs and the help viewer each live in a folder of their own; every
# source there belongs to the program.
file(GLOB QUELLIX_UI_FOLDER_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/help/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/frequency_view/*.cpp)
set(QUELLIX_UI_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/application.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/main_window.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/save_command.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_commands.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/adaptive_command.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menu_commands.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_dialog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unprocessed_format.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menu_bar.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/qt_message_target.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/qt_prompts.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/panel/picture_widget.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/panel/bitmap_button.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/panel/bitmap_slider.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/panel/level_meter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/panel/panel.cpp
  ${QUELLIX_UI_FOLDER_SOURCES}
)
