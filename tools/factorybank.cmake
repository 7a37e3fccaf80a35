# The factory bank "init.fxb": written at build time by our own tool (tools/factorybank.cpp) from
# the parameter defaults, straight into the bundle's resource folder; never committed.
if(VELKARIS_FUZZ)
  return()
endif()

add_executable(velkaris_factorybank ${CMAKE_CURRENT_LIST_DIR}/factorybank.cpp)
target_link_libraries(velkaris_factorybank PRIVATE velkaris_core)

add_custom_command(
  OUTPUT ${VELKARIS_RESOURCES}/init.fxb
  COMMAND velkaris_factorybank ${VELKARIS_RESOURCES}
  DEPENDS velkaris_factorybank
  COMMENT "Writing the factory bank"
  VERBATIM)
add_custom_target(velkaris_factory_bank ALL DEPENDS ${VELKARIS_RESOURCES}/init.fxb)

function(_velkaris_tests_need_factory_bank)
  if(TARGET velkaris_tests)
    add_dependencies(velkaris_tests velkaris_factory_bank)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _velkaris_tests_need_factory_bank)
