# The factory bank "init.fxb": written at build time by our own tool (tools/factorybank.cpp) from
# the parameter defaults, straight into the bundle's resource folder; never committed.
if(VELKARIS_FUZZ)
  return()
endif()

add_executable(velkaris_factorybank ${CMAKE_CURRENT_LIST_DIR}/factorybank.cpp)
target_link_libraries(velkaris_factorybank PRIVATE velkaris_core)

velkaris_generate_resources(velkaris_factory_bank velkaris_factorybank "Writing the factory bank"
  ${VELKARIS_RESOURCES}/init.fxb)
