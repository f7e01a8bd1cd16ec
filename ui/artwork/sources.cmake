# The panel's pictures and the program's icon, drawn with QPainter.
set(QUELLIX_ARTWORK_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/artwork/artwork.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/artwork/paint_kit.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/artwork/background.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/artwork/buttons.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/artwork/keys.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/artwork/sliders.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/artwork/meter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/artwork/icon.cpp
)
