# The judgement module's size, said at each link and held to its budget: a
# module over it is removed, so that the build fails until it is back under.
foreach(kind WASM JS)
  file(SIZE ${${kind}} size)
  get_filename_component(name ${${kind}} NAME)
  message(STATUS "${name}: ${size} bytes (budget ${${kind}_BUDGET})")
  if(size GREATER ${${kind}_BUDGET})
    file(REMOVE ${WASM} ${JS})
    message(FATAL_ERROR "${name} is ${size} bytes, over its budget of ${${kind}_BUDGET}")
  endif()
endforeach()
