# The manual pages: build/man/kestrano-*.1, made by help2man from each
# command's --help (the tools': --help-all) and --version, with the sections
# the help does not hold (NAME, EXIT STATUS, EXAMPLES, SEE ALSO) from
# docs/man/<command>.h2m; and each gzipped, build/man/kestrano-*.1.gz, as
# installed.
#
# help2man runs each command under its installed name, from a small stage
# that looks like an installed tree: the C++ programs through a wrapper that
# calls them by that name (they name themselves by argv[0]), dosbox-run as
# its installed copy.  Sets kestrano_man_pages (the gzipped pages).

set(kestrano_man_pages)
find_program(KESTRANO_HELP2MAN help2man)
if(NOT KESTRANO_HELP2MAN)
  message(WARNING "help2man is missing (Debian package help2man): no manual pages are made or installed")
  return()
endif()

set(kestrano_man_dir ${CMAKE_BINARY_DIR}/man)
set(kestrano_man_stage ${kestrano_man_dir}/stage)

# kestrano_man_page(installed-name target [help-option])
# help-option: the one that prints the whole help (the tools': --help-all,
# with each subcommand's whole text).
function(kestrano_man_page name target)
  set(wrapper ${kestrano_man_stage}/bin/${name})
  file(GENERATE OUTPUT ${wrapper}
       CONTENT "#!/bin/bash
# $<TARGET_FILE_NAME:${target}> called by its installed name ${name}, for help2man.
set -o pipefail
(exec -a '${name}' '$<TARGET_FILE:${target}>' \"$@\") | sed -e 's/^Subcommands:$/*Commands*/'
"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
  kestrano_help2man(${name} ${wrapper} "${ARGN}" ${target})
endfunction()

# The page, and beside it the page gzipped as installed (gzip -n: the same
# page gives the same bytes).
function(kestrano_help2man name program help_option)
  set(page ${kestrano_man_dir}/${name}.1)
  set(include ${CMAKE_SOURCE_DIR}/docs/man/${name}.h2m)
  set(options)
  if(help_option)
    set(options --help-option=${help_option})
  endif()
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${kestrano_source_epoch} LC_ALL=C.UTF-8
            ${KESTRANO_HELP2MAN} --no-info --section=1 "--source=KESTRANO ${PROJECT_VERSION}"
            "--manual=KESTRANO tools" ${options} --include=${include} --output=${page} ${program}
    DEPENDS ${include} ${program} ${ARGN}
    COMMENT "Manual page ${name}(1)"
    VERBATIM)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -DIN=${page} -DOUT=${page}.gz -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gzip_n.cmake
    DEPENDS ${page} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gzip_n.cmake
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY kestrano_man_pages ${page}.gz)
endfunction()

kestrano_man_page(kestrano-intro intro_program)
kestrano_man_page(kestrano-install install_program)
kestrano_man_page(kestrano-picture picture --help-all)
if(TARGET floppy_tool)
  kestrano_man_page(kestrano-floppy floppy_tool --help-all)
endif()

# dosbox-run as installed: its copy beside a share/kestrano it recognises.
add_custom_command(OUTPUT ${kestrano_man_stage}/bin/kestrano-dosbox-run
  COMMAND ${CMAKE_COMMAND} -E make_directory ${kestrano_man_stage}/share/kestrano
  COMMAND ${CMAKE_COMMAND} -E touch ${kestrano_man_stage}/share/kestrano/VGADUMP.COM
  COMMAND ${CMAKE_COMMAND} -E copy ${kestrano_dosbox_run} ${kestrano_man_stage}/bin/kestrano-dosbox-run
  DEPENDS ${kestrano_dosbox_run}
  VERBATIM)
kestrano_help2man(kestrano-dosbox-run ${kestrano_man_stage}/bin/kestrano-dosbox-run "")

get_property(kestrano_man_pages GLOBAL PROPERTY kestrano_man_pages)
add_custom_target(man_pages ALL DEPENDS ${kestrano_man_pages})
