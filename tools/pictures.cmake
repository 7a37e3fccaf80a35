# The editor's pictures and background, drawn at build time by our own tool (tools/pictures.cpp)
# from the layout table, and the font (Debian's fonts-roboto-unhinted), copied into the bundle's
# resources. Nothing here is committed.
if(VELKARIS_FUZZ)
  return()
endif()

set(VELKARIS_FONT_SOURCE /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf
  CACHE FILEPATH "Roboto-Regular.ttf from fonts-roboto-unhinted")
if(NOT EXISTS ${VELKARIS_FONT_SOURCE})
  message(FATAL_ERROR "Roboto-Regular.ttf not found at ${VELKARIS_FONT_SOURCE}: install fonts-roboto-unhinted")
endif()

add_executable(velkaris_pictures ${CMAKE_CURRENT_LIST_DIR}/pictures.cpp)
target_link_libraries(velkaris_pictures PRIVATE velkaris_core)

set(_velkaris_picture_names knob knob_white button_off button_on button_white_off button_white_on
  button_orange_off button_orange_on switch2 switch3 switch4white switch6 voices up down learn led unlearn)
set(_velkaris_picture_outputs ${VELKARIS_RESOURCES}/velkaris.jpg ${VELKARIS_RESOURCES}/velkaris@2x.jpg)
foreach(n ${_velkaris_picture_names})
  list(APPEND _velkaris_picture_outputs ${VELKARIS_RESOURCES}/${n}.png ${VELKARIS_RESOURCES}/${n}@2x.png)
endforeach()

add_custom_command(
  OUTPUT ${_velkaris_picture_outputs}
  COMMAND velkaris_pictures ${VELKARIS_RESOURCES} ${VELKARIS_FONT_SOURCE}
  DEPENDS velkaris_pictures ${VELKARIS_FONT_SOURCE}
  COMMENT "Drawing the editor's pictures"
  VERBATIM)
add_custom_command(
  OUTPUT ${VELKARIS_RESOURCES}/Roboto-Regular.ttf
  COMMAND ${CMAKE_COMMAND} -E copy ${VELKARIS_FONT_SOURCE} ${VELKARIS_RESOURCES}/Roboto-Regular.ttf
  DEPENDS ${VELKARIS_FONT_SOURCE}
  COMMENT "Copying the editor's font"
  VERBATIM)
add_custom_target(velkaris_editor_resources ALL
  DEPENDS ${_velkaris_picture_outputs} ${VELKARIS_RESOURCES}/Roboto-Regular.ttf)
set_property(GLOBAL APPEND PROPERTY VELKARIS_GENERATED_RESOURCES velkaris_editor_resources)
