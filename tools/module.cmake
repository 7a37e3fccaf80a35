# The VST 3 module: the instrument, our single-component adapter and the few SDK sources it needs,
# as build/Velkaris.vst3/Contents/x86_64-linux/Velkaris.so. The SDK comes from Debian's
# juce-modules-source-data.
set(VST3_SDK_DIR /usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK)

# The adapter talks to the SDK: it belongs to the module, not to the platform library that tests link.
get_target_property(_velkaris_platform_sources velkaris_platform SOURCES)
list(FILTER _velkaris_platform_sources EXCLUDE REGEX "/platform/iplug/vst3/")
set_property(TARGET velkaris_platform PROPERTY SOURCES ${_velkaris_platform_sources})

if(VELKARIS_FUZZ)
  return()
endif()
if(NOT EXISTS ${VST3_SDK_DIR}/pluginterfaces/base/funknown.h)
  message(FATAL_ERROR "VST 3 SDK not found at ${VST3_SDK_DIR}: install juce-modules-source-data")
endif()

# Interface ids and the reference counting helpers, shared by the module and the test host.
set(VELKARIS_VST3_SDK_SOURCES
  ${VST3_SDK_DIR}/pluginterfaces/base/funknown.cpp
  ${VST3_SDK_DIR}/pluginterfaces/base/coreiids.cpp
  ${VST3_SDK_DIR}/public.sdk/source/vst/vstinitiids.cpp)
add_library(velkaris_vst3sdk OBJECT ${VELKARIS_VST3_SDK_SOURCES})
target_include_directories(velkaris_vst3sdk SYSTEM PUBLIC ${VST3_SDK_DIR})
target_compile_definitions(velkaris_vst3sdk PUBLIC RELEASE=1)
target_compile_options(velkaris_vst3sdk PRIVATE -w)
set_target_properties(velkaris_vst3sdk PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The adapter sees only the platform layer and the SDK: an include of the instrument from it fails
# to compile. The module links it with the instrument.
file(GLOB VELKARIS_ADAPTER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/iplug/vst3/*.cpp)
add_library(velkaris_vst3adapter OBJECT ${VELKARIS_ADAPTER_SOURCES})
target_link_libraries(velkaris_vst3adapter PUBLIC velkaris_platform velkaris_vst3sdk)
set_target_properties(velkaris_vst3adapter PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
add_library(Velkaris MODULE)
target_link_libraries(Velkaris PRIVATE velkaris_vst3adapter velkaris_core velkaris_vst3sdk)
set_target_properties(Velkaris PROPERTIES
  PREFIX "" OUTPUT_NAME ${PROJECT_NAME} SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY ${VELKARIS_BUNDLE}/Contents/x86_64-linux
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/platform/iplug/vst3/exports.map)
# Only the three entry points leave the module.
target_link_options(Velkaris PRIVATE
  -Wl,--version-script=${CMAKE_SOURCE_DIR}/platform/iplug/vst3/exports.map)
if(NOT VELKARIS_SANITIZE)
  target_link_options(Velkaris PRIVATE -Wl,--no-undefined)
endif()

# Copies the bundle to ~/.vst3/, where hosts look for user plug-ins.
add_custom_target(install_vst3
  COMMAND ${CMAKE_COMMAND} -DBUNDLE=${VELKARIS_BUNDLE} -P ${CMAKE_SOURCE_DIR}/tools/install_vst3.cmake
  DEPENDS Velkaris
  COMMENT "Copying ${PROJECT_NAME}.vst3 to ~/.vst3/")

# A headless host that loads the built module the way a host does and plays it.
add_executable(velkaris_testhost ${CMAKE_SOURCE_DIR}/tools/testhost.cpp)
target_link_libraries(velkaris_testhost PRIVATE velkaris_vst3sdk ${CMAKE_DL_LIBS})
target_include_directories(velkaris_testhost PRIVATE ${CMAKE_SOURCE_DIR}/sources)
add_dependencies(velkaris_testhost Velkaris)
set(VELKARIS_TESTHOST_HOME ${CMAKE_BINARY_DIR}/testhost-home)
add_test(NAME VST3Module.HostLoadsAndPlays
  COMMAND velkaris_testhost $<TARGET_FILE:Velkaris>)
set_tests_properties(VST3Module.HostLoadsAndPlays PROPERTIES
  ENVIRONMENT "HOME=${VELKARIS_TESTHOST_HOME};XDG_CONFIG_HOME=${VELKARIS_TESTHOST_HOME}/.config"
  TIMEOUT 300)
# Asked for help, it prints its usage and loads nothing.
add_test(NAME VST3Module.TestHostHelp COMMAND velkaris_testhost --help)
set_tests_properties(VST3Module.TestHostHelp PROPERTIES PASS_REGULAR_EXPRESSION "^usage: ")
# The module needs no shared library beyond the packages the README lists for run time. Only the
# module as shipped: a sanitizer build links the sanitizers' own libraries.
if(VELKARIS_SANITIZE STREQUAL "")
  add_test(NAME VST3Module.NeedsOnlyTheListedRuntimePackages
    COMMAND sh ${CMAKE_SOURCE_DIR}/tools/module_needs.sh $<TARGET_FILE:Velkaris> ${CMAKE_SOURCE_DIR}/README.md)
endif()
# The same on a machine without libcurl: a library path whose libcurl files are empty, so the
# dynamic loader finds them first and cannot load them.
set(VELKARIS_NO_CURL_DIR ${CMAKE_BINARY_DIR}/testhost-no-curl)
file(MAKE_DIRECTORY ${VELKARIS_NO_CURL_DIR})
file(TOUCH ${VELKARIS_NO_CURL_DIR}/libcurl.so.4 ${VELKARIS_NO_CURL_DIR}/libcurl-gnutls.so.4)
add_test(NAME VST3Module.LoadsAndPlaysWithoutLibcurl
  COMMAND velkaris_testhost $<TARGET_FILE:Velkaris> --curl-hidden)
set_tests_properties(VST3Module.LoadsAndPlaysWithoutLibcurl PROPERTIES
  ENVIRONMENT "HOME=${VELKARIS_TESTHOST_HOME}-no-curl;XDG_CONFIG_HOME=${VELKARIS_TESTHOST_HOME}-no-curl/.config;LD_LIBRARY_PATH=${VELKARIS_NO_CURL_DIR}"
  TIMEOUT 300)

# The adapter's own tests (tests/iplug_vst3_adapter_test.cpp) drive the component the way a host
# does: the test binary links what the module links (the adapter's objects among them). Deferred to the end of the
# configuration, when both targets and everything the module links are known.
function(_velkaris_tests_link_the_adapter)
  if(NOT TARGET velkaris_tests OR NOT TARGET Velkaris)
    return()
  endif()
  get_target_property(libraries Velkaris LINK_LIBRARIES)
  target_include_directories(velkaris_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools)
  target_link_libraries(velkaris_tests PRIVATE ${libraries})
endfunction()
cmake_language(DEFER CALL _velkaris_tests_link_the_adapter)

# The state benchmark restores a host's state through the component, as a host does.
function(_velkaris_state_bench_links_the_adapter)
  if(NOT TARGET velkaris_state_bench OR NOT TARGET Velkaris)
    return()
  endif()
  get_target_property(libraries Velkaris LINK_LIBRARIES)
  target_link_libraries(velkaris_state_bench PRIVATE ${libraries})
endfunction()
cmake_language(DEFER CALL _velkaris_state_bench_links_the_adapter)
