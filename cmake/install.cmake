# What `cmake --install` puts under the prefix, for a person who uses the
# tools without the sources:
#
#   bin/kestrano-*            the commands (never a bare intro, install, ...:
#                             install is the system's own command)
#   libexec/kestrano/         programs the commands run (dumppng)
#   share/kestrano/           the real-mode images, the sample floppy and its
#                             files (README.TXT, DATA; and as a product folder
#                             in sample/), the web page's template
#   share/man/man1/           one manual page per command, gzipped
#   share/doc/kestrano/       the README, the licences of what is shipped
#                             (copyright), the changelog
#
# The directories are fixed relative to each other: the commands find their
# files from their own location (../share/kestrano, ../libexec/kestrano), so
# an installed tree can be moved or unpacked anywhere.
#
# Included at the end of the top CMakeLists.txt, when every target exists.

if(NOT KESTRANO_PLATFORM STREQUAL "host")
  return()
endif()

set(KESTRANO_BIN bin)
set(KESTRANO_SHARE share/kestrano)
set(KESTRANO_LIBEXEC libexec/kestrano)
set(KESTRANO_MAN1 share/man/man1)
set(KESTRANO_DOC share/doc/kestrano)
include(${CMAKE_CURRENT_LIST_DIR}/doc.cmake)

# The commands: build-tree target, installed name.
set(kestrano_commands intro_program kestrano-intro install_program kestrano-install
                      picture kestrano-picture)
if(TARGET floppy_tool)
  list(APPEND kestrano_commands floppy_tool kestrano-floppy)
endif()
set(kestrano_command_names)
while(kestrano_commands)
  list(POP_FRONT kestrano_commands target name)
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${KESTRANO_BIN} RENAME ${name})
  # Stripped as install(TARGETS) strips: by `cmake --install --strip`, and
  # in the packages (CPACK_STRIP_FILES).
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KESTRANO_BIN}/${name}\"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR \"strip ${name}: \${rc}\")
    endif()
  endif()")
  list(APPEND kestrano_command_names ${name})
endwhile()

# dosbox-run: the installed copy has the version written in.
set(kestrano_dosbox_run ${CMAKE_BINARY_DIR}/tools/kestrano-dosbox-run)
configure_file(${CMAKE_SOURCE_DIR}/tools/dosbox-run ${kestrano_dosbox_run} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${kestrano_dosbox_run} DESTINATION ${KESTRANO_BIN})
list(APPEND kestrano_command_names kestrano-dosbox-run)

if(TARGET dumppng)
  install(TARGETS dumppng RUNTIME DESTINATION ${KESTRANO_LIBEXEC})
endif()

# The shared files: what the floppy is made of, the images dosbox-run needs,
# and the sample floppy itself.
if(KESTRANO_PC_DIR)
  install(FILES ${KESTRANO_PC_DIR}/install/INSTALL.COM ${KESTRANO_PC_DIR}/intro/INTRO.COM
                ${KESTRANO_PC_DIR}/product/KESTRANO.COM ${KESTRANO_PC_DIR}/tools/vgadump/VGADUMP.COM
                ${KESTRANO_PC_DIR}/tools/textscreen/TEXTSCR.COM
                ${CMAKE_BINARY_DIR}/KESTRANO.IMG
          DESTINATION ${KESTRANO_SHARE})
endif()
set(kestrano_readme_txt ${CMAKE_SOURCE_DIR}/samples/README.TXT)
install(FILES ${kestrano_readme_txt} DESTINATION ${KESTRANO_SHARE})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/samples/DATA DESTINATION ${KESTRANO_SHARE})
# The sample product again as a folder of its own (KESTRANO.COM, README.TXT
# and DATA, 62 KB):
# the floppy command takes only such a folder (share/kestrano also holds the
# .COM images and web/, which it refuses), so that
# `kestrano-floppy build share/kestrano/sample OUT.IMG` gives the sample floppy.
install(FILES ${kestrano_readme_txt} DESTINATION ${KESTRANO_SHARE}/sample)
if(KESTRANO_PC_DIR)
  install(FILES ${KESTRANO_PC_DIR}/product/KESTRANO.COM DESTINATION ${KESTRANO_SHARE}/sample)
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/samples/DATA DESTINATION ${KESTRANO_SHARE}/sample)

# The page's template: the page without an image, and the engines with their
# licence (GPL-2.0), which goes into the documentation too.
if(DEFINED KESTRANO_EMULATORS_DIR)
  set(kestrano_engines ${KESTRANO_EMULATORS_DIR})
else()
  set(kestrano_engines ${CMAKE_SOURCE_DIR}/node_modules/emulators)
endif()
set(kestrano_engine_files emulators.js wdosbox.js wdosbox.wasm wdosbox-x.js wdosbox-x.wasm)
list(TRANSFORM kestrano_engine_files PREPEND ${kestrano_engines}/dist/)
file(GLOB kestrano_page_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.html ${CMAKE_SOURCE_DIR}/web/*.js
     ${CMAKE_SOURCE_DIR}/web/*.css)
install(FILES ${kestrano_page_files} DESTINATION ${KESTRANO_SHARE}/web)
# The page's own files are MIT: their notice goes into every page made.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${KESTRANO_SHARE}/web RENAME KESTRANO-LICENSE.txt)
# The page's zip library, the npm package fflate (MIT), with its licence.
if(DEFINED KESTRANO_FFLATE_DIR AND EXISTS ${KESTRANO_FFLATE_DIR}/umd/index.js)
  install(FILES ${KESTRANO_FFLATE_DIR}/umd/index.js DESTINATION ${KESTRANO_SHARE}/web RENAME fflate.js)
  install(FILES ${KESTRANO_FFLATE_DIR}/LICENSE DESTINATION ${KESTRANO_SHARE}/web RENAME FFLATE-LICENSE.txt)
  file(READ ${KESTRANO_FFLATE_DIR}/package.json kestrano_fflate_json)
  string(JSON kestrano_fflate_version GET "${kestrano_fflate_json}" version)
  string(JSON kestrano_fflate_author ERROR_VARIABLE kestrano_json_error GET "${kestrano_fflate_json}" author)
  kestrano_third_party(
    FILES usr/share/kestrano/web/fflate.js usr/share/kestrano/web/FFLATE-LICENSE.txt
    COPYRIGHT "${kestrano_fflate_author}"
    LICENSE Expat
    COMMENT "The web page's zip reader and writer (the saves' export and import): the
npm package fflate ${kestrano_fflate_version}, its file umd/index.js as it is.  kestrano-floppy
web puts it, with FFLATE-LICENSE.txt, into every page it makes.")
endif()
if(EXISTS ${kestrano_engines}/dist/emulators.js)
  install(FILES ${kestrano_engines}/LICENSE DESTINATION ${KESTRANO_SHARE}/web RENAME ENGINE-LICENSE.txt)
  install(FILES ${kestrano_engine_files} DESTINATION ${KESTRANO_SHARE}/web/emulators)
  install(FILES ${kestrano_engines}/LICENSE DESTINATION ${KESTRANO_DOC} RENAME ENGINE-LICENSE.txt)
  # Their version, author and source, as the npm package gives them.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kestrano_engines}/package.json)
  file(READ ${kestrano_engines}/package.json kestrano_engines_json)
  string(JSON kestrano_engines_version GET "${kestrano_engines_json}" version)
  string(JSON kestrano_engines_author ERROR_VARIABLE kestrano_json_error GET "${kestrano_engines_json}" author)
  string(JSON kestrano_engines_source ERROR_VARIABLE kestrano_json_error GET "${kestrano_engines_json}" repository url)
  string(REGEX REPLACE "^git\\+|\\.git$" "" kestrano_engines_source "${kestrano_engines_source}")
  kestrano_third_party(
    FILES usr/share/kestrano/web/emulators/* usr/share/kestrano/web/ENGINE-LICENSE.txt
          usr/share/doc/kestrano/ENGINE-LICENSE.txt
    COPYRIGHT "${kestrano_engines_author}
the authors of DOSBox and DOSBox-X"
    LICENSE GPL-2
    COMMENT "The web page's engines: DOSBox and DOSBox-X compiled to WebAssembly, with
their loader, as the npm package emulators ${kestrano_engines_version} holds them
(its licence: GPL-2.0).  Their source: ${kestrano_engines_source}
at the release ${kestrano_engines_version}.  kestrano-floppy web puts them, with
ENGINE-LICENSE.txt, into every page it makes.")
  kestrano_copyright_licence(GPL-2 "The full text: /usr/share/common-licenses/GPL-2 on Debian systems, and
ENGINE-LICENSE.txt beside this file.")
  # A further part the page takes (js-dos, should it come to ship in
  # share/kestrano/web) is named here in the same way, beside its install rule.
else()
  message(WARNING "${kestrano_engines} is missing (run tools/setup, or npm ci): "
                  "the page's engines are not installed")
endif()

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${KESTRANO_DOC})
file(GLOB kestrano_docs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${kestrano_docs} DESTINATION ${KESTRANO_DOC}/docs)

# CLI11 is compiled into the picture and floppy commands.
set(kestrano_cli11_copyright /usr/share/doc/libcli11-dev/copyright)
set(kestrano_cli11_licence "")
if(EXISTS ${kestrano_cli11_copyright})
  file(READ ${kestrano_cli11_copyright} kestrano_cli11_text)
  if(kestrano_cli11_text MATCHES "\nLicense: BSD-3-clause\n(( [^\n]*\n)+)$")
    # Each line's first space, which marks a continued field, taken off.
    string(REPLACE "\n " "\n" kestrano_cli11_licence "\n${CMAKE_MATCH_1}")
    string(REGEX REPLACE "[ \t]+\n" "\n" kestrano_cli11_licence "${kestrano_cli11_licence}")
    string(STRIP "${kestrano_cli11_licence}" kestrano_cli11_licence)
  endif()
endif()
if(kestrano_cli11_licence STREQUAL "")
  message(WARNING "${kestrano_cli11_copyright} does not hold CLI11's licence (Debian package libcli11-dev): "
                  "the installed copyright file only names it")
  set(kestrano_cli11_licence "CLI11's licence, BSD-3-clause: the file LICENSE of its source.")
endif()
string(REPLACE "\n.\n" "\n\n" kestrano_cli11_licence "${kestrano_cli11_licence}")
set(kestrano_cli11_users usr/bin/kestrano-picture)
if(TARGET floppy_tool)
  list(APPEND kestrano_cli11_users usr/bin/kestrano-floppy)
endif()
kestrano_third_party(
  FILES ${kestrano_cli11_users}
  COPYRIGHT "2026 The KESTRANO developers
2017-2020 University of Cincinnati, developed by Henry Schreiner under NSF
AWARD 1414736 (CLI11)"
  LICENSE "Expat and BSD-3-clause"
  COMMENT "The project's own code (Expat), with the header-only command-line library
CLI11 (BSD-3-clause, Debian source package cli11) compiled in.  They link
the system's libimagequant (Debian package libimagequant0), whose licence
is GPL-3.0-or-later: as built and linked, these programs are therefore
passed on under the terms of the GPL-3.0-or-later, which the Expat and
BSD-3-clause licences allow.  Their source is this project's.")
kestrano_copyright_licence(BSD-3-clause "${kestrano_cli11_licence}")

include(${CMAKE_CURRENT_LIST_DIR}/man.cmake)
install(FILES ${kestrano_man_pages} DESTINATION ${KESTRANO_MAN1})

kestrano_write_copyright()
install(FILES ${kestrano_doc_dir}/copyright ${kestrano_doc_dir}/changelog.gz DESTINATION ${KESTRANO_DOC})

include(${CMAKE_CURRENT_LIST_DIR}/release.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
