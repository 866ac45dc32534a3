# cmake -DDIR=<pc build>/intro -DTARGET=intro_program -DIMAGE=INTRO.COM -P budget_check.cmake
#
# The size budget is enforced by the link: the image's own link, run again
# with a budget of exactly the image's size, succeeds; with one byte less it
# fails with the budget's message.
file(READ ${DIR}/CMakeFiles/${TARGET}.dir/link.txt link)
string(REGEX MATCH "[^\n]*-o ${IMAGE}\\.elf" command "${link}")
string(REGEX MATCH "__image_budget=([0-9]+)" budget "${command}")
set(budget ${CMAKE_MATCH_1})
file(SIZE ${DIR}/${IMAGE} size)
if(NOT budget OR size GREATER budget)
  message(FATAL_ERROR "${IMAGE}: ${size} bytes, budget '${budget}'")
endif()
string(REPLACE "-o ${IMAGE}.elf" "-o ${IMAGE}.budget-check.elf" command "${command}")

function(link_with limit result_var out_var)
  string(REPLACE "__image_budget=${budget}" "__image_budget=${limit}" c "${command}")
  separate_arguments(args UNIX_COMMAND "${c}")
  execute_process(COMMAND ${args} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE r
                  OUTPUT_VARIABLE o ERROR_VARIABLE o)
  file(REMOVE ${DIR}/${IMAGE}.budget-check.elf)
  set(${result_var} ${r} PARENT_SCOPE)
  set(${out_var} "${o}" PARENT_SCOPE)
endfunction()

link_with(${size} result out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a budget of exactly ${size} bytes failed the link of ${IMAGE}:\n${out}")
endif()
math(EXPR tight "${size} - 1")
link_with(${tight} result out)
if(result EQUAL 0 OR NOT out MATCHES "larger than its budget")
  message(FATAL_ERROR "a budget of ${tight} bytes did not fail the link of ${IMAGE}:\n${out}")
endif()
message(STATUS "${IMAGE}: ${size} of ${budget} bytes; a budget of ${tight} fails the link")
