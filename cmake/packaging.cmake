# Packages of the installed tree (CPack), in build/host:
#   cpack -G DEB   kestrano_VERSION_ARCH.deb, installed under /usr
#   cpack -G TGZ   kestrano-VERSION-linux-ARCH.tar.gz, one folder to unpack anywhere
# Both are stripped and carry share/doc/kestrano/copyright and changelog.gz.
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
# The summary must not start with the package's name; the long text is kept
# within 80 columns, as dpkg shows it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "install floppy tools: DOS programs on a PC model, pictures, floppy image")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "The DOS programs of the KESTRANO install floppy, for Linux on a model of\n"
    "the PC (kestrano-intro, kestrano-install); kestrano-picture for the intro's\n"
    "pictures and palettes; kestrano-floppy for the floppy image and its web\n"
    "page; and kestrano-dosbox-run to run the floppy in DOSBox. With the\n"
    "real-mode images, the sample floppy and the web page's engines.")
# The Maintainer: KESTRANO_PACKAGE_CONTACT (cmake/doc.cmake), which signs the
# changelog too.
set(CPACK_PACKAGE_CONTACT ${KESTRANO_PACKAGE_CONTACT})
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_FILE_NAME kestrano-${PROJECT_VERSION}-linux-${kestrano_arch})
# The programs stripped (install.cmake strips the renamed ones itself).  No
# debug-symbols package: the Release build has no debug information to put in one.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${kestrano_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The floors are those dpkg-shlibdeps gives for the programs; libzip4 is the
# floppy command's, and libcpp-httplib0.11 and zlib1g its server's.  libvips42
# reads the pictures pack takes (the version built and tested with: its
# "fail_on" and smart crop offsets are newer than the floor its shlibs file
# gives), with GLib under it.
string(CONCAT CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.36), libgcc-s1 (>= 3.0), libstdc++6 (>= 11), libpng16-16 (>= 1.6.2-1), "
    "libgif7 (>= 5.1), libimagequant0 (>= 2.11.10), libzip4 (>= 1.7.0), "
    "libcpp-httplib0.11 (>= 0.11.4+ds), zlib1g (>= 1:1.2.0), "
    "libvips42 (>= 8.14), libglib2.0-0 (>= 2.12.0), "
    "python3, mtools, dosfstools")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dosbox, libsdl2-2.0-0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
