# The wave data files of the built-in resynthesis tables: generated at build time by our own tool
# (tools/wavedata.cpp) straight into the bundle's resource folder; never committed.
if(VELKARIS_FUZZ)
  return()
endif()

add_executable(velkaris_wavedata ${CMAKE_CURRENT_LIST_DIR}/wavedata.cpp)
target_link_libraries(velkaris_wavedata PRIVATE PkgConfig::FFTW3)

set(VELKARIS_WAVE_DATA_FILES
  dw8000.bin dw6000.bin apiano.bin pianet.bin slap_low.bin slap_hi.bin repwm.bin resonance.bin
  rectreso.bin fm_mp4.bin fmtshift.bin a_o_e.bin geesh.bin td_teh.bin texture1.bin texture2.bin
  ladies.bin)
list(TRANSFORM VELKARIS_WAVE_DATA_FILES PREPEND ${VELKARIS_RESOURCES}/ OUTPUT_VARIABLE _velkaris_wave_outputs)

velkaris_generate_resources(velkaris_wavedata_files velkaris_wavedata "Generating the wave data files"
  ${_velkaris_wave_outputs})
