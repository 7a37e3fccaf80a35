# The offline renderer (tools/render_main.cpp): plays a program from a bank or program file with
# a note list or a MIDI file and writes WAV, a summary and a spectrogram. Its pieces form a small
# library that the bank's tests render with.
if(VELKARIS_FUZZ)
  return()
endif()

add_library(velkaris_render_lib STATIC
  ${CMAKE_CURRENT_LIST_DIR}/midifile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spectrogram.cpp)
target_include_directories(velkaris_render_lib PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velkaris_render_lib PUBLIC velkaris_core)

add_executable(velkaris_render ${CMAKE_CURRENT_LIST_DIR}/render_main.cpp)
target_link_libraries(velkaris_render PRIVATE velkaris_render_lib)
target_compile_definitions(velkaris_render PRIVATE VELKARIS_RENDER_RESOURCES="${VELKARIS_RESOURCES}/")

# The tests target is defined after the tools: link it once it exists.
function(_velkaris_tests_link_renderer)
  if(TARGET velkaris_tests)
    target_link_libraries(velkaris_tests PRIVATE velkaris_render_lib)
    # The command-line tool itself is run by a test as well.
    add_dependencies(velkaris_tests velkaris_render)
    target_compile_definitions(velkaris_tests PRIVATE VELKARIS_RENDER_EXE="$<TARGET_FILE:velkaris_render>")
  endif()
endfunction()
cmake_language(DEFER CALL _velkaris_tests_link_renderer)
