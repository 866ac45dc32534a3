# cmake -DVERSION=V -DCONTACT="Name <address>" -DEPOCH=SECONDS -DOUT=changelog.gz -P changelog.cmake
#
# The package's changelog in Debian's form: one entry for the project's
# version, signed by CONTACT and dated EPOCH (UTC), compressed with gzip -n so
# that the same three give the same bytes on any machine, in any time zone.
foreach(v VERSION CONTACT EPOCH OUT)
  if(NOT DEFINED ${v} OR "${${v}}" STREQUAL "")
    message(FATAL_ERROR "changelog: -D${v}= is missing")
  endif()
endforeach()
if(NOT EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "changelog: -DEPOCH=${EPOCH} is no count of seconds")
endif()
# string(TIMESTAMP) reads SOURCE_DATE_EPOCH in place of the clock.
set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(CONCAT text
  "kestrano (${VERSION}) unstable; urgency=medium\n"
  "\n"
  "  * KESTRANO ${VERSION}: the host programs kestrano-intro and kestrano-install,\n"
  "    the tools kestrano-picture, kestrano-floppy and kestrano-dosbox-run, the\n"
  "    real-mode INSTALL.COM and INTRO.COM, the sample floppy and the web page.\n"
  "\n"
  " -- ${CONTACT}  ${date}\n")
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${OUT}.txt" "${text}")
include(${CMAKE_CURRENT_LIST_DIR}/gzip_n.cmake)
kestrano_gzip_n("${OUT}.txt" "${OUT}")
file(REMOVE "${OUT}.txt")
