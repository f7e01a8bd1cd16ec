# Installs a build into a fresh DESTDIR and checks what landed:
#   cmake -DBUILD=<build> -DDESTDIR=<folder> -DEXPECTED=<files> -DICON_SIZES=<sizes>
#         -P check_install.cmake
# EXPECTED lists the files below the prefix (/usr) besides the icons and the
# help document; ICON_SIZES the sizes of the hicolor icons.

file(REMOVE_RECURSE ${DESTDIR})
set(ENV{DESTDIR} ${DESTDIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()
set(root ${DESTDIR}/usr)

foreach(n IN LISTS ICON_SIZES)
  list(APPEND EXPECTED share/icons/hicolor/${n}x${n}/apps/quellix.png)
endforeach()
list(APPEND EXPECTED share/quellix/help/Quellix.html)
file(GLOB_RECURSE seen LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
list(SORT seen)
list(SORT EXPECTED)
if(NOT seen STREQUAL EXPECTED)
  message(FATAL_ERROR "installed files:\n  seen:     ${seen}\n  expected: ${EXPECTED}")
endif()

# Each icon is a PNG of its folder's size (width and height in the IHDR chunk).
foreach(n IN LISTS ICON_SIZES)
  set(png ${root}/share/icons/hicolor/${n}x${n}/apps/quellix.png)
  file(READ ${png} head LIMIT 24 HEX)
  string(SUBSTRING "${head}" 0 16 signature)
  string(SUBSTRING "${head}" 32 16 size)
  math(EXPR hex "${n}" OUTPUT_FORMAT HEXADECIMAL)
  string(REPLACE "0x" "" hex "${hex}")
  string(LENGTH "${hex}" len)
  while(len LESS 8)
    string(PREPEND hex "0")
    math(EXPR len "${len} + 1")
  endwhile()
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT size STREQUAL "${hex}${hex}")
    message(FATAL_ERROR "${png}: not a ${n}x${n} PNG (header ${head})")
  endif()
endforeach()

# The installed help document is the source tree's (named in the build's cache).
file(STRINGS ${BUILD}/CMakeCache.txt source_dir REGEX "^Quellix_SOURCE_DIR:")
string(REGEX REPLACE "^[^=]*=" "" source_dir "${source_dir}")
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${source_dir}/docs/help/Quellix.html
                        ${root}/share/quellix/help/Quellix.html RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "the installed help document is not docs/help/Quellix.html")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BUILD}/demo/demo.wav
                        ${root}/share/quellix/demo.wav RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "the installed demo recording is not the build's")
endif()

execute_process(COMMAND ${root}/bin/quellix-render --help RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed quellix-render does not run (${rc})")
endif()
# The installed command finds the installed report module (not the build's).
execute_process(COMMAND ${root}/bin/quellix-render -q --report ${DESTDIR}/demo.json -o ${DESTDIR}/demo.wav
                        ${root}/share/quellix/demo.wav
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT EXISTS ${DESTDIR}/demo.json)
  message(FATAL_ERROR "the installed quellix-render --report does not work (${rc}):\n${out}")
endif()
file(REMOVE ${DESTDIR}/demo.json ${DESTDIR}/demo.wav)
message(STATUS "installed: ${seen}")
