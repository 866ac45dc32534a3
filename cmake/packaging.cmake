# Packages of the installed tree (CPack), in build/host:
#   cpack -G DEB   kestrano_VERSION_ARCH.deb, installed under /usr
#   cpack -G TGZ   kestrano-VERSION-linux-ARCH.tar.gz, one folder to unpack anywhere
# The .deb names what the commands need from Debian (12, bookworm): the
# libraries the programs link, python3 for kestrano-dosbox-run, mtools and
# dosfstools for the floppy image; DOSBox and SDL2 (the window, loaded only
# when asked for) are recommended.

find_program(KESTRANO_DPKG dpkg)
if(KESTRANO_DPKG)
  execute_process(COMMAND ${KESTRANO_DPKG} --print-architecture
                  OUTPUT_VARIABLE kestrano_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
  set(kestrano_arch amd64)
endif()

set(CPACK_PACKAGE_NAME kestrano)
set(CPACK_PACKAGE_VENDOR KESTRANO)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "KESTRANO install floppy tools: picture maker, floppy image, host programs")
set(CPACK_PACKAGE_DESCRIPTION
    "The KESTRANO install floppy's programs for Linux (kestrano-intro, kestrano-install) on a model of the PC, "
    "kestrano-picture (the intro's pictures and palettes), kestrano-floppy (the floppy image and its web page) "
    "and kestrano-dosbox-run (the floppy in DOSBox), with the real-mode images and the sample floppy.")
set(KESTRANO_PACKAGE_CONTACT "KESTRANO developers <kestrano@localhost>" CACHE STRING
    "the Maintainer of the .deb")
set(CPACK_PACKAGE_CONTACT ${KESTRANO_PACKAGE_CONTACT})
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_FILE_NAME kestrano-${PROJECT_VERSION}-linux-${kestrano_arch})
set(CPACK_STRIP_FILES OFF)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${kestrano_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0), libpng16-16 (>= 1.6.2), libgif7 (>= 5.1), "
    "libimagequant0 (>= 2.11), libzip4 (>= 1.7), zlib1g (>= 1:1.2.11), python3, mtools, dosfstools")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dosbox, libsdl2-2.0-0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
