# The manual pages: build/man/kestrano-*.1, made by help2man from each
# command's --help and --version, with the sections the help does not hold
# (NAME, EXIT STATUS, EXAMPLES, SEE ALSO) from docs/man/<command>.h2m.
#
# help2man runs each command under its installed name, from a small stage
# that looks like an installed tree: the C++ programs through a wrapper that
# calls them by that name (the host programs name themselves by argv[0]) and
# names the command in what they print, dosbox-run as its installed copy.
# Sets kestrano_man_pages.

set(kestrano_man_pages)
find_program(KESTRANO_HELP2MAN help2man)
if(NOT KESTRANO_HELP2MAN)
  message(WARNING "help2man is missing (Debian package help2man): no manual pages are made or installed")
  return()
endif()

# The pages' date: that of the sources (SOURCE_DATE_EPOCH, else the last
# commit), so that the same sources give the same pages.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(kestrano_man_epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE kestrano_man_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE kestrano_git_rc ERROR_QUIET)
  if(NOT kestrano_git_rc EQUAL 0 OR NOT kestrano_man_epoch MATCHES "^[0-9]+$")
    set(kestrano_man_epoch 946684800)
  endif()
endif()

set(kestrano_man_dir ${CMAKE_BINARY_DIR}/man)
set(kestrano_man_stage ${kestrano_man_dir}/stage)

# kestrano_man_page(installed-name target build-name)
function(kestrano_man_page name target build_name)
  set(wrapper ${kestrano_man_stage}/bin/${name})
  file(GENERATE OUTPUT ${wrapper}
       CONTENT "#!/bin/bash
# ${build_name} under its installed name ${name}, for help2man.
set -o pipefail
(exec -a '${name}' '$<TARGET_FILE:${target}>' \"$@\") |
  sed -e 's/^Usage: ${build_name}\\b/Usage: ${name}/' -e 's/^${build_name} /${name} /' -e 's/^Subcommands:$/*Commands*/'
"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
  kestrano_help2man(${name} ${wrapper} ${target})
endfunction()

function(kestrano_help2man name program)
  set(page ${kestrano_man_dir}/${name}.1)
  set(include ${CMAKE_SOURCE_DIR}/docs/man/${name}.h2m)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${kestrano_man_epoch} LC_ALL=C.UTF-8
            ${KESTRANO_HELP2MAN} --no-info --section=1 "--source=KESTRANO ${PROJECT_VERSION}"
            "--manual=KESTRANO tools" --include=${include} --output=${page} ${program}
    DEPENDS ${include} ${program} ${ARGN}
    COMMENT "Manual page ${name}(1)"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY kestrano_man_pages ${page})
endfunction()

kestrano_man_page(kestrano-intro intro_program intro)
kestrano_man_page(kestrano-install install_program install)
kestrano_man_page(kestrano-picture picture picture)
if(TARGET floppy_tool)
  kestrano_man_page(kestrano-floppy floppy_tool floppy)
endif()

# dosbox-run as installed: its copy beside a share/kestrano it recognises.
add_custom_command(OUTPUT ${kestrano_man_stage}/bin/kestrano-dosbox-run
  COMMAND ${CMAKE_COMMAND} -E make_directory ${kestrano_man_stage}/share/kestrano
  COMMAND ${CMAKE_COMMAND} -E touch ${kestrano_man_stage}/share/kestrano/VGADUMP.COM
  COMMAND ${CMAKE_COMMAND} -E copy ${kestrano_dosbox_run} ${kestrano_man_stage}/bin/kestrano-dosbox-run
  DEPENDS ${kestrano_dosbox_run}
  VERBATIM)
kestrano_help2man(kestrano-dosbox-run ${kestrano_man_stage}/bin/kestrano-dosbox-run)

get_property(kestrano_man_pages GLOBAL PROPERTY kestrano_man_pages)
add_custom_target(man_pages ALL DEPENDS ${kestrano_man_pages})
