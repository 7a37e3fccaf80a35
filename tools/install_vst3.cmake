# cmake -DBUNDLE=<path of Velkaris.vst3> -P install_vst3.cmake: copies the bundle to ~/.vst3/.
# The project includes every tools/*.cmake; as such it does nothing.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  return()
endif()
if(NOT DEFINED ENV{HOME} OR "$ENV{HOME}" STREQUAL "")
  message(FATAL_ERROR "HOME is not set")
endif()
set(dest "$ENV{HOME}/.vst3/Velkaris.vst3")
file(REMOVE_RECURSE "${dest}")
file(MAKE_DIRECTORY "$ENV{HOME}/.vst3")
file(COPY "${BUNDLE}" DESTINATION "$ENV{HOME}/.vst3")
message(STATUS "installed ${dest}")
