# Helpers shared by the directories' CMakeLists.

if(KESTRANO_PLATFORM STREQUAL "pc")
  set(KESTRANO_LIB_TYPE OBJECT)
  add_compile_options(-ffunction-sections -fdata-sections -Wall -Wextra)
else()
  set(KESTRANO_LIB_TYPE STATIC)
  add_compile_options(-Wall -Wextra)
  # The release build hardened as distributions build their programs:
  # string and memory calls checked against the sizes the compiler knows,
  # stack guards, and relocations resolved at start and then read-only.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    add_compile_definitions(_FORTIFY_SOURCE=2)
    add_compile_options(-fstack-protector-strong)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
  endif()
endif()

# kestrano_library(name sources...): a library of the sources given, the
# caller listing its own pc/ or host/ files among them.  On pc an OBJECT
# library, so that each image's link sees every function and --gc-sections
# drops the unused ones; on host a static one.  Its users find headers from
# the repository's root, and far_ptr.h in machine/pc or machine/host.
function(kestrano_library name)
  add_library(${name} ${KESTRANO_LIB_TYPE} ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}
                             ${CMAKE_SOURCE_DIR}/machine/${KESTRANO_PLATFORM})
endfunction()

# kestrano_program(target hostname DOSNAME stack-bytes [BUDGET bytes]
#                   SOURCES... LIBS ...)
# pc: DOSNAME.COM with the given stack, its file at most BUDGET bytes (the
# link fails otherwise); host: the program `hostname`.
function(kestrano_program target hostname dosname stack)
  cmake_parse_arguments(P "" "BUDGET" "SOURCES;LIBS" ${ARGN})
  if(NOT P_BUDGET)
    set(P_BUDGET 0xFF00)
  endif()
  add_executable(${target} ${P_SOURCES})
  target_link_libraries(${target} PRIVATE dos_start ${P_LIBS} dos machine)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}
                             ${CMAKE_SOURCE_DIR}/machine/${KESTRANO_PLATFORM})
  if(KESTRANO_PLATFORM STREQUAL "pc")
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${dosname} SUFFIX ".COM"
      LINK_FLAGS "-Wl,--gc-sections -Wl,--defsym=__stack_size=${stack} -Wl,--defsym=__image_budget=${P_BUDGET}"
      ADDITIONAL_CLEAN_FILES ${dosname}.COM.elf)
  else()
    # The C++ runtime linked in: the dynamic loader then maps and relocates
    # at each start only the C libraries the program links (libc, and those
    # of the model's pictures), which is most of the program's start-up.
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${hostname})
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# kestrano_version.h: the project's version for every command's --version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${CMAKE_BINARY_DIR}/generated/kestrano_version.h @ONLY)
add_library(kestrano_version INTERFACE)
target_include_directories(kestrano_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
