# The X test host (tools/xhost.cpp) and the editor's tests under Xvfb (tools/xtest.sh): a real X
# server of their own, the mouse driven by xdotool, probes taken from the layout table.
if(VELKARIS_FUZZ)
  return()
endif()

add_executable(velkaris_xhost ${CMAKE_SOURCE_DIR}/tools/xhost.cpp ${CMAKE_SOURCE_DIR}/platform/iplug/vst3/viewiids.cpp)
target_link_libraries(velkaris_xhost PRIVATE velkaris_core velkaris_vst3sdk ${CMAKE_DL_LIBS})
add_dependencies(velkaris_xhost Velkaris velkaris_editor_resources)

find_program(VELKARIS_XVFB Xvfb)
find_program(VELKARIS_XDOTOOL xdotool)
find_program(VELKARIS_COMPARE compare)
if(VELKARIS_XVFB AND VELKARIS_XDOTOOL AND VELKARIS_COMPARE)
  add_test(NAME EditorX11.OpensResizesAndSurvives
    COMMAND ${CMAKE_SOURCE_DIR}/tools/xtest.sh $<TARGET_FILE:velkaris_xhost> $<TARGET_FILE:Velkaris>
            ${CMAKE_BINARY_DIR}/xtest)
  set_tests_properties(EditorX11.OpensResizesAndSurvives PROPERTIES
    ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/xtest-home;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/xtest-home/.config"
    TIMEOUT 300 RUN_SERIAL TRUE)
  add_test(NAME EditorX11Threads.OpenCloseWhileAudioRuns
    COMMAND ${CMAKE_SOURCE_DIR}/tools/xtest.sh $<TARGET_FILE:velkaris_xhost> $<TARGET_FILE:Velkaris>
            ${CMAKE_BINARY_DIR}/xtest-threads threads)
  set_tests_properties(EditorX11Threads.OpenCloseWhileAudioRuns PROPERTIES
    ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/xtest-home;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/xtest-home/.config"
    TIMEOUT 300 RUN_SERIAL TRUE)
  add_test(NAME EditorX11.WaveMenuAndTuningLoad
    COMMAND ${CMAKE_SOURCE_DIR}/tools/xtest.sh $<TARGET_FILE:velkaris_xhost> $<TARGET_FILE:Velkaris>
            ${CMAKE_BINARY_DIR}/xtest-wave wave)
  set_tests_properties(EditorX11.WaveMenuAndTuningLoad PROPERTIES
    ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/xtest-home;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/xtest-home/.config"
    TIMEOUT 300 RUN_SERIAL TRUE)
else()
  message(STATUS "Xvfb, xdotool or ImageMagick missing: the editor's X tests are not run")
endif()
