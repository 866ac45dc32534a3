# A build tree configured without the npm package emulators: the web target
# fails with its own message, not a shell's syntax error.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -DKESTRANO_EMULATORS_DIR=${WORK}/none
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target web
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${WORK})
if(rc EQUAL 0)
  message(FATAL_ERROR "the web target succeeded without its engines")
endif()
string(FIND "${out}${err}" "web: the engines (${WORK}/none/dist) or the zip library" at)
if(at LESS 0 OR "${out}${err}" MATCHES "Syntax error")
  message(FATAL_ERROR "the web target's message did not show:\n${out}${err}")
endif()
