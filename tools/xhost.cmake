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
# One run of xtest.sh in a work folder of its own, in the given mode (all, threads, params), with
# HOME in build/xtest-home or in the home folder given after the mode.
function(velkaris_xtest name folder mode)
  set(home ${CMAKE_BINARY_DIR}/xtest-home)
  if(ARGC GREATER 3)
    set(home ${CMAKE_BINARY_DIR}/${ARGV3})
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/tools/xtest.sh $<TARGET_FILE:velkaris_xhost> $<TARGET_FILE:Velkaris>
            ${CMAKE_BINARY_DIR}/${folder} ${mode})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "HOME=${home};XDG_CONFIG_HOME=${home}/.config"
    TIMEOUT 300 RUN_SERIAL TRUE)
endfunction()

if(VELKARIS_XVFB AND VELKARIS_XDOTOOL AND VELKARIS_COMPARE)
  velkaris_xtest(EditorX11.OpensResizesAndSurvives xtest all)
  velkaris_xtest(EditorX11Threads.OpenCloseWhileAudioRuns xtest-threads threads)
  velkaris_xtest(EditorX11.ParameterControls xtest-params params)
  velkaris_xtest(EditorX11.WaveMenuAndTuningLoad xtest-wave wave)
  velkaris_xtest(EditorX11.ProgramMenusSizesAndRenaming xtest-program program xtest-program-home)
  velkaris_xtest(EditorX11.HostWithMinimumWidthAndContextMenus xtest-hosts hosts xtest-hosts-home)
  velkaris_xtest(EditorX11.DialogsLeaveTheHostRunning xtest-dialogs dialogs)
  velkaris_xtest(EditorX11.MenusAndNameFieldLeaveTheHostRunning xtest-menus menus)
else()
  message(STATUS "Xvfb, xdotool or ImageMagick missing: the editor's X tests are not run")
endif()
