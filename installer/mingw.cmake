# Windows binaries cross-built with a mingw-w64 gcc called directly. They are
# a few small C files with link lines of their own (the plug-in links no C
# library), so a second CMake toolchain would add more than it saves.
include_guard(GLOBAL)

# Finds the mingw-w64 gcc and objdump for a target triple (i686-w64-mingw32,
# x86_64-w64-mingw32) and caches them as <var>_GCC and <var>_OBJDUMP.
function(qlx_find_mingw var triple)
  find_program(${var}_GCC ${triple}-gcc)
  find_program(${var}_OBJDUMP ${triple}-objdump)
  if(${var}_GCC AND ${var}_OBJDUMP)
    set(${var}_FOUND TRUE PARENT_SCOPE)
  else()
    set(${var}_FOUND FALSE PARENT_SCOPE)
  endif()
endfunction()

# qlx_mingw_binary(<target> COMPILER <gcc> OUTPUT <file> SOURCES <c files...>
#                  [DEPENDS <files...>] [OPTIONS <gcc args...>] [LINK <inputs...>])
# Builds <file> in one compile-and-link step as part of the default build.
# LINK (libraries, a .def file) follows the sources on the command line.
function(qlx_mingw_binary target)
  cmake_parse_arguments(ARG "" "COMPILER;OUTPUT" "SOURCES;DEPENDS;OPTIONS;LINK" ${ARGN})
  get_filename_component(dir ${ARG_OUTPUT} DIRECTORY)
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${ARG_COMPILER} -std=c11 -O2 -Wall -Wextra ${ARG_OPTIONS}
            ${ARG_SOURCES} ${ARG_LINK} -o ${ARG_OUTPUT}
    DEPENDS ${ARG_SOURCES} ${ARG_DEPENDS}
    COMMENT "Cross-building ${ARG_OUTPUT}"
    VERBATIM COMMAND_EXPAND_LISTS)
  add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
endfunction()
