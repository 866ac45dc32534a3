# cmake -DFLOPPY=floppy -DIMAGE=KESTRANO.IMG -DOUT=DIR -DVERSION=V -P make_release.cmake
#
# DIR: the image, the web page that runs it as kestrano-V-web.zip (made by
# `floppy web`, with fixed stamps and order), the project's licence LICENSE
# (the engines' is in the zip), and SHA256SUMS over the three, in the form
# `sha256sum -c` reads.  DIR must be new, empty or an earlier
# release (it holds SHA256SUMS): it is cleared first.
foreach(v FLOPPY IMAGE LICENSE OUT VERSION)
  if(NOT DEFINED ${v} OR "${${v}}" STREQUAL "")
    message(FATAL_ERROR "make_release: -D${v}= is missing")
  endif()
endforeach()
if(NOT EXISTS "${IMAGE}")
  message(FATAL_ERROR "make_release: the image ${IMAGE} is missing")
endif()
if(IS_DIRECTORY "${OUT}")
  file(GLOB old "${OUT}/*" "${OUT}/.*")
  if(old AND NOT EXISTS "${OUT}/SHA256SUMS")
    message(FATAL_ERROR "make_release: ${OUT} is not empty and not an earlier release; give a new folder")
  endif()
elseif(EXISTS "${OUT}")
  message(FATAL_ERROR "make_release: ${OUT} is a file, not a folder")
endif()

set(page kestrano-${VERSION}-web)
set(work "${OUT}.work")
file(REMOVE_RECURSE "${OUT}" "${work}")
file(MAKE_DIRECTORY "${OUT}" "${work}")
execute_process(COMMAND "${FLOPPY}" web "${IMAGE}" "${work}/${page}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS "${work}/${page}.zip")
  file(REMOVE_RECURSE "${OUT}" "${work}")
  message(FATAL_ERROR "make_release: floppy web failed (${rc})")
endif()
file(COPY_FILE "${IMAGE}" "${OUT}/KESTRANO.IMG")
file(COPY_FILE "${LICENSE}" "${OUT}/LICENSE")
file(COPY_FILE "${work}/${page}.zip" "${OUT}/${page}.zip")
file(REMOVE_RECURSE "${work}")

set(sums "")
foreach(name KESTRANO.IMG ${page}.zip LICENSE)
  file(SHA256 "${OUT}/${name}" hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE "${OUT}/SHA256SUMS" "${sums}")
message(STATUS "release: ${OUT}: KESTRANO.IMG, ${page}.zip, LICENSE, SHA256SUMS")
