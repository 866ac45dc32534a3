# Real-mode DOS programs: g++ emits 16-bit code for a 386 (-m16), linked by ld
# into an ELF file (cmake/com.ld) from which objcopy takes the flat .COM image.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(KESTRANO_PLATFORM pc CACHE STRING "" FORCE)

find_program(CMAKE_CXX_COMPILER NAMES g++ REQUIRED)
find_program(KESTRANO_OBJCOPY NAMES objcopy REQUIRED)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Arguments in registers (EAX, EDX, ECX) and a 4-byte stack alignment: the
# hand-written assembly is either inline with register constraints or an
# interrupt handler, so none of it depends on how arguments are passed.
# Link-time optimisation in one partition lets the compiler see the whole
# program (small wrappers fold into their callers, unused paths go); a symbol
# named only inside top-level assembly is marked `used` where it is defined.
# Small functions stay calls (a call is shorter than most bodies inlined twice).
# The flags are forced, so that an existing build tree takes them too: every
# object of an image must agree on how it passes arguments.
set(CMAKE_CXX_FLAGS
    "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-asynchronous-unwind-tables -nostdlib -fno-stack-protector -fno-threadsafe-statics -fno-builtin -mno-red-zone -fno-jump-tables -mregparm=3 -mpreferred-stack-boundary=2 -flto -flto-partition=one -fno-inline-small-functions"
    CACHE STRING "" FORCE)
# The images are built for size whatever the build type.  CMake appends its
# own -O2/-O3 to the *_INIT values of a GNU compiler, so the cached flags are
# set here.
foreach(config RELEASE MINSIZEREL RELWITHDEBINFO DEBUG)
  set(CMAKE_CXX_FLAGS_${config} "-Oz" CACHE STRING "" FORCE)
endforeach()
# g++ drives the link (the optimisation happens there) into an ELF file;
# objcopy takes the flat image from it.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <FLAGS> -static -no-pie -Wl,-m,elf_i386 -Wl,--build-id=none -Wl,--no-warn-rwx-segments -T ${CMAKE_CURRENT_LIST_DIR}/com.ld <LINK_FLAGS> <OBJECTS> -o <TARGET>.elf"
    "${KESTRANO_OBJCOPY} -O binary <TARGET>.elf <TARGET>")
