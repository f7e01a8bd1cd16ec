# Checks a built plug-in's tables with binutils:
#   cmake -DCHECK=<check> -DTOOL=<nm or objdump> -DBINARY=<file> [...] -P check_binary.cmake
#
#   elf-exports       (nm) the shared object defines ViseEntry and no other function
#   pe-exports        (objdump) the DLL exports exactly one name, ViseEntry
#   pe-imports        (objdump) the DLL imports exactly EXPECTED, a list of
#                     "<dll> <function>" (dll in lower case)
#   pe-callee-cleans  (objdump) the export is the code of SYMBOL, and every
#                     return in it pops POP bytes of arguments

function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed: ${rc}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(expect_list what seen expected)
  list(SORT seen)
  list(SORT expected)
  if(NOT seen STREQUAL expected)
    message(FATAL_ERROR "${what}:\n  seen:     ${seen}\n  expected: ${expected}")
  endif()
  message(STATUS "${what}: ${seen}")
endfunction()

# The names of the export name table of `objdump -p`.
function(pe_export_names out dump)
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[ *[0-9]+\\] [^\n]*\n)*" table "${dump}")
  string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" entries "${table}")
  list(TRANSFORM entries REPLACE "^\t\\[ *[0-9]+\\] " "")
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "elf-exports")
  run(dump ${TOOL} -D --defined-only ${BINARY})
  string(REGEX MATCHALL "[0-9a-f]+ [TtWi] [^\n]+" lines "${dump}")
  list(TRANSFORM lines REPLACE "^[0-9a-f]+ . " "")
  list(REMOVE_ITEM lines _init _fini)
  expect_list("functions exported by ${BINARY}" "${lines}" "ViseEntry")

elseif(CHECK STREQUAL "pe-exports")
  run(dump ${TOOL} -p ${BINARY})
  pe_export_names(names "${dump}")
  expect_list("names exported by ${BINARY}" "${names}" "ViseEntry")

elseif(CHECK STREQUAL "pe-imports")
  run(dump ${TOOL} -p ${BINARY})
  string(REGEX MATCHALL "\tDLL Name: [^\n]+\n\tvma:[^\n]*\n(\t[0-9a-f]+\t +[0-9]+ +[^\n]+\n)*"
         blocks "${dump}")
  set(imports)
  foreach(block IN LISTS blocks)
    string(REGEX MATCH "DLL Name: ([^\n]+)" _ "${block}")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9]+ +[^\n]+" functions "${block}")
    foreach(function IN LISTS functions)
      string(REGEX REPLACE "^\t[0-9a-f]+\t +[0-9]+ +" "" function "${function}")
      list(APPEND imports "${dll} ${function}")
    endforeach()
  endforeach()
  expect_list("imports of ${BINARY}" "${imports}" "${EXPECTED}")

elseif(CHECK STREQUAL "pe-callee-cleans")
  run(dump ${TOOL} -p ${BINARY})
  pe_export_names(names "${dump}")
  string(REGEX MATCH "ImageBase\t+([0-9a-f]+)" _ "${dump}")
  set(base ${CMAKE_MATCH_1})
  string(REGEX MATCH "\t\\[ *0\\] \\+base\\[ *[0-9]+\\] +([0-9a-f]+) Export RVA" _ "${dump}")
  set(rva ${CMAKE_MATCH_1})
  if(NOT names STREQUAL "ViseEntry" OR base STREQUAL "" OR rva STREQUAL "")
    message(FATAL_ERROR "no single export ViseEntry with an address in ${BINARY}")
  endif()
  math(EXPR exported "0x${base} + 0x${rva}" OUTPUT_FORMAT HEXADECIMAL)

  run(code ${TOOL} -d --disassemble=${SYMBOL} ${BINARY})
  string(REGEX MATCH "\n([0-9a-f]+) <${SYMBOL}>:" _ "${code}")
  if(CMAKE_MATCH_1 STREQUAL "")
    message(FATAL_ERROR "${BINARY} has no function ${SYMBOL}")
  endif()
  math(EXPR symbol "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
  if(NOT symbol EQUAL exported)
    message(FATAL_ERROR "ViseEntry is exported at ${exported}, ${SYMBOL} is at ${symbol}")
  endif()

  string(REGEX MATCHALL "\tret[^\n]*" returns "${code}")
  list(TRANSFORM returns STRIP)
  list(REMOVE_DUPLICATES returns)
  string(REGEX REPLACE " +" " " returns "${returns}")
  expect_list("returns of ${SYMBOL} (exported at ${exported})" "${returns}" "ret $${POP}")

else()
  message(FATAL_ERROR "unknown CHECK '${CHECK}'")
endif()
