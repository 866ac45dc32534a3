# The documents every installed tree carries in share/doc/kestrano, besides
# the README:
#   copyright      the licences, machine-readable (Debian's copyright format
#                  1.0): the project's own (MIT) and each third-party part
#                  shipped, with its own and where its source is
#   changelog.gz   one entry for the project's version (cmake/changelog.cmake)
# and kestrano_source_epoch, the time of the sources (SOURCE_DATE_EPOCH, else
# the last commit), which dates the changelog and the manual pages: the same
# sources give the same bytes.
#
# A third-party part shipped is named where its install rule is, with
# kestrano_third_party(); the copyright file is written by
# kestrano_write_copyright() once every rule has run.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(kestrano_source_epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE kestrano_source_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE kestrano_git_rc ERROR_QUIET)
  if(NOT kestrano_git_rc EQUAL 0 OR NOT kestrano_source_epoch MATCHES "^[0-9]+$")
    set(kestrano_source_epoch 946684800)
  endif()
endif()

# Set it to your own address to hand the package out: the default is one
# that lintian takes and that reaches nobody.
set(kestrano_contact_default "KESTRANO developers <developers@kestrano.invalid>")
# The default of earlier builds (a host without a domain) is taken as unset.
if(KESTRANO_PACKAGE_CONTACT STREQUAL "KESTRANO developers <kestrano@localhost>")
  unset(KESTRANO_PACKAGE_CONTACT CACHE)
endif()
set(KESTRANO_PACKAGE_CONTACT ${kestrano_contact_default} CACHE STRING
    "the Maintainer of the .deb and the signature of its changelog: \"Name <address>\"")

set(kestrano_doc_dir ${CMAKE_BINARY_DIR}/doc)
include(${CMAKE_CURRENT_LIST_DIR}/gzip_n.cmake)

# The changelog, made again when the version or the contact changes.
add_custom_command(OUTPUT ${kestrano_doc_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DCONTACT=${KESTRANO_PACKAGE_CONTACT}
          -DEPOCH=${kestrano_source_epoch} -DOUT=${kestrano_doc_dir}/changelog.gz
          -P ${CMAKE_CURRENT_LIST_DIR}/changelog.cmake
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog.cmake ${CMAKE_CURRENT_LIST_DIR}/gzip_n.cmake
          ${CMAKE_BINARY_DIR}/CMakeCache.txt
  COMMENT "The changelog: ${kestrano_doc_dir}/changelog.gz"
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${kestrano_doc_dir}/changelog.gz)

# kestrano_third_party(FILES path... COPYRIGHT text LICENSE expression COMMENT text)
# A part of someone else's that the installed tree holds.  FILES are paths
# below the prefix (patterns as the copyright format has them); LICENSE
# short names of the format (GPL-2, BSD-3-clause, "Expat and BSD-3-clause");
# COMMENT says where the part comes from and where its source is.  A licence
# that is not the project's own gets its text once, from
# kestrano_copyright_licence(NAME TEXT).
function(kestrano_third_party)
  cmake_parse_arguments(P "" "COPYRIGHT;LICENSE;COMMENT" "FILES" ${ARGN})
  list(JOIN P_FILES " " files)
  kestrano_copyright_text(copyright "${P_COPYRIGHT}")
  kestrano_copyright_text(comment "${P_COMMENT}")
  set_property(GLOBAL APPEND_STRING PROPERTY kestrano_copyright_parts
               "\nFiles: ${files}\nCopyright:${copyright}\nLicense: ${P_LICENSE}\nComment:${comment}\n")
endfunction()

function(kestrano_copyright_licence name text)
  kestrano_copyright_text(text "${text}")
  set_property(GLOBAL APPEND_STRING PROPERTY kestrano_copyright_licences "\nLicense: ${name}${text}\n")
endfunction()

# A field's text in the copyright format: each line indented by one space,
# an empty line as " .".
function(kestrano_copyright_text var text)
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  set(${var} "\n ${text}" PARENT_SCOPE)
endfunction()

function(kestrano_write_copyright)
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE mit)
  # The licence's own lines after its title and copyright line.
  string(REGEX REPLACE "^MIT License\n\nCopyright[^\n]*\n\n" "" mit "${mit}")
  string(STRIP "${mit}" mit)
  kestrano_copyright_text(mit "${mit}")
  get_property(parts GLOBAL PROPERTY kestrano_copyright_parts)
  get_property(licences GLOBAL PROPERTY kestrano_copyright_licences)
  string(CONCAT text
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: KESTRANO\n"
    "Upstream-Contact: ${KESTRANO_PACKAGE_CONTACT}\n"
    "\n"
    "Files: *\n"
    "Copyright: 2026 The KESTRANO developers\n"
    "License: Expat\n"
    "Comment: The project's own code, texts and pictures, under the MIT licence:\n"
    " the programs, the real-mode INSTALL.COM and INTRO.COM (which any maker may\n"
    " put on their own install floppy), the sample floppy and its pictures, the\n"
    " web page's own files, the manual pages and the documents.\n"
    "${parts}"
    "\n"
    "License: Expat${mit}\n"
    "${licences}")
  # Written only when it changes, so that make sees it up to date.
  set(old "")
  if(EXISTS ${kestrano_doc_dir}/copyright)
    file(READ ${kestrano_doc_dir}/copyright old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${kestrano_doc_dir}/copyright "${text}")
  endif()
endfunction()
