# Helpers shared by the directories' CMakeLists.

if(KESTRANO_PLATFORM STREQUAL "pc")
  set(KESTRANO_LIB_TYPE OBJECT)
  add_compile_options(-ffunction-sections -fdata-sections -Wall -Wextra)
else()
  set(KESTRANO_LIB_TYPE STATIC)
  add_compile_options(-Wall -Wextra)
endif()

# kestrano_library(name SOURCES...): plain sources plus the platform folder
# (name/pc or name/host) chosen by the caller.
function(kestrano_library name)
  add_library(${name} ${KESTRANO_LIB_TYPE} ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}
                             ${CMAKE_SOURCE_DIR}/machine/${KESTRANO_PLATFORM})
endfunction()

# kestrano_program(target hostname DOSNAME stack-bytes SOURCES... LIBS ...)
# pc: DOSNAME.COM with the given stack; host: the program `hostname`.
function(kestrano_program target hostname dosname stack)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${P_SOURCES})
  target_link_libraries(${target} PRIVATE dos_start ${P_LIBS} dos machine)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}
                             ${CMAKE_SOURCE_DIR}/machine/${KESTRANO_PLATFORM})
  if(KESTRANO_PLATFORM STREQUAL "pc")
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${dosname} SUFFIX ".COM"
      LINK_FLAGS "--gc-sections --defsym=__stack_size=${stack}")
  else()
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${hostname})
  endif()
endfunction()
