# Real-mode DOS programs: g++ emits 16-bit code for a 386 (-m16), linked by ld
# into flat .COM images (cmake/com.ld).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(KESTRANO_PLATFORM pc CACHE STRING "" FORCE)

find_program(CMAKE_CXX_COMPILER NAMES g++ REQUIRED)
find_program(KESTRANO_LD NAMES ld REQUIRED)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-asynchronous-unwind-tables -nostdlib -fno-stack-protector -fno-threadsafe-statics -fno-builtin -mno-red-zone -fno-jump-tables")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os")
set(CMAKE_CXX_LINK_EXECUTABLE
    "${KESTRANO_LD} -m elf_i386 -T ${CMAKE_CURRENT_LIST_DIR}/com.ld <LINK_FLAGS> <OBJECTS> -o <TARGET>")
