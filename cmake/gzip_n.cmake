# kestrano_gzip_n(IN OUT): OUT is IN compressed by gzip -n -9, which leaves
# the name and the time out of the header, so that the same IN gives the same
# bytes.  Written whole or not at all.  Also a script:
#   cmake -DIN=page.1 -DOUT=page.1.gz -P gzip_n.cmake
function(kestrano_gzip_n in out)
  find_program(KESTRANO_GZIP gzip REQUIRED)
  execute_process(COMMAND ${KESTRANO_GZIP} -n -9 -c "${in}" OUTPUT_FILE "${out}.part"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE "${out}.part")
    message(FATAL_ERROR "gzip -n ${in}: ${rc}")
  endif()
  file(RENAME "${out}.part" "${out}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED IN OR NOT DEFINED OUT)
    message(FATAL_ERROR "gzip_n: -DIN= and -DOUT= are needed")
  endif()
  kestrano_gzip_n("${IN}" "${OUT}")
endif()
