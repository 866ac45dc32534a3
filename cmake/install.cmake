# What `cmake --install` puts under the prefix, for a person who uses the
# tools without the sources:
#
#   bin/kestrano-*            the commands (never a bare intro, install, ...:
#                             install is the system's own command)
#   libexec/kestrano/         programs the commands run (dumppng)
#   share/kestrano/           the real-mode images, the sample floppy and its
#                             files (README.TXT, DATA; and as a product folder
#                             in sample/), the web page's template
#   share/man/man1/           one manual page per command
#   share/doc/kestrano/       the README and the licence of what is shipped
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
if(EXISTS ${kestrano_engines}/dist/emulators.js)
  install(FILES ${kestrano_engines}/LICENSE DESTINATION ${KESTRANO_SHARE}/web RENAME ENGINE-LICENSE.txt)
  install(FILES ${kestrano_engine_files} DESTINATION ${KESTRANO_SHARE}/web/emulators)
  install(FILES ${kestrano_engines}/LICENSE DESTINATION ${KESTRANO_DOC} RENAME ENGINE-LICENSE.txt)
else()
  message(WARNING "${kestrano_engines} is missing (run tools/setup, or npm ci): "
                  "the page's engines are not installed")
endif()

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${KESTRANO_DOC})
file(GLOB kestrano_docs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${kestrano_docs} DESTINATION ${KESTRANO_DOC}/docs)

include(${CMAKE_CURRENT_LIST_DIR}/man.cmake)
install(FILES ${kestrano_man_pages} DESTINATION ${KESTRANO_MAN1})

include(${CMAKE_CURRENT_LIST_DIR}/release.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
