# What `cmake --install` puts where, beyond the targets that install
# themselves (quellix-render and its manual page, in cli/).
include(GNUInstallDirs)

if(TARGET quellix)
  install(TARGETS quellix)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/data/quellix.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The program's icon in every size of the hicolor theme, drawn by the
# artwork tool at build time.
set(QUELLIX_ICON_SIZES 16 32 48 64 128 256)
if(TARGET quellix-artwork)
  set(icon_dir ${PROJECT_BINARY_DIR}/icons)
  set(icon_files)
  foreach(n IN LISTS QUELLIX_ICON_SIZES)
    list(APPEND icon_files ${icon_dir}/quellix-${n}.png)
  endforeach()
  add_custom_command(OUTPUT ${icon_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:quellix-artwork> ${icon_dir}
    DEPENDS quellix-artwork
    COMMENT "Drawing the program's icons into icons/"
    VERBATIM)
  add_custom_target(quellix_icons ALL DEPENDS ${icon_files})
  foreach(n IN LISTS QUELLIX_ICON_SIZES)
    install(FILES ${icon_dir}/quellix-${n}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${n}x${n}/apps
      RENAME quellix.png)
  endforeach()
endif()

# The demo recording (made by demo/) and the help document, which the
# program finds in share/quellix/help/ beside its bin/.
install(FILES ${PROJECT_BINARY_DIR}/demo/demo.wav DESTINATION ${CMAKE_INSTALL_DATADIR}/quellix)
install(FILES ${PROJECT_SOURCE_DIR}/docs/help/Quellix.html
  DESTINATION ${CMAKE_INSTALL_DATADIR}/quellix/help)

# The presets (data/presets/), which quellix-render --preset and the program's
# Open Settings find in share/quellix/presets/ beside bin/.
foreach(name hiss clicks hum-50 hum-60 restore-50 restore-60)
  install(FILES ${PROJECT_SOURCE_DIR}/data/presets/${name}.qlx DESTINATION ${CMAKE_INSTALL_DATADIR}/quellix/presets)
endforeach()
