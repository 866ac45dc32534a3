# The release target: build/host/release/ holds what a maker hands out, and
# SHA256SUMS over it:
#   KESTRANO.IMG               the sample install floppy
#   kestrano-VERSION-web.zip   the web page that runs it (floppy web)
#   LICENSE                    the project's licence (MIT)
# Both are made with fixed stamps and in a fixed order, so the same sources
# give the same bytes, and the same SHA256SUMS.

if(NOT TARGET floppy_tool)
  add_custom_target(release
    COMMAND ${CMAKE_COMMAND} -E echo "release: needs the floppy command (target floppy_tool)"
    COMMAND ${CMAKE_COMMAND} -E false)
  return()
endif()

set(kestrano_release_dir ${CMAKE_BINARY_DIR}/release)
add_custom_target(release
  COMMAND ${CMAKE_COMMAND} -DFLOPPY=$<TARGET_FILE:floppy_tool> -DIMAGE=${CMAKE_BINARY_DIR}/KESTRANO.IMG
          -DLICENSE=${CMAKE_SOURCE_DIR}/LICENSE
          -DOUT=${kestrano_release_dir} -DVERSION=${PROJECT_VERSION}
          -P ${CMAKE_CURRENT_LIST_DIR}/make_release.cmake
  DEPENDS floppy floppy_tool ${CMAKE_CURRENT_LIST_DIR}/make_release.cmake ${CMAKE_SOURCE_DIR}/LICENSE
  COMMENT "The release: ${kestrano_release_dir}"
  VERBATIM)
add_dependencies(release floppy floppy_tool)
