# Runs the Windows test driver under Wine, headless, in a prefix of its own:
#   cmake -DWINE= -DPREFIX= -DDRIVER= -DPLUGIN= -DFIXTURES= -DWORK= -P run_wine.cmake
# Paths are Linux paths; Wine's Z: drive is the Linux root.
file(REMOVE_RECURSE ${WORK})
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=") # no Mono or Gecko set-up in the prefix
unset(ENV{DISPLAY})

execute_process(
  COMMAND ${WINE} ${DRIVER} Z:${PLUGIN} Z:${FIXTURES} Z:${WORK}
  RESULT_VARIABLE rc
  TIMEOUT 150)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the driver under Wine ended with ${rc}")
endif()
