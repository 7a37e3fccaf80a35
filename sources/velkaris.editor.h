#pragma once
// The editor window: the layout function that builds it from the layout table, the corner
// handle, and the plug-in's editor hooks (createGraphics, resizeUI, OnIdle, updateUI's refreshes,
// OnUIOpen/OnUIClose: in velkaris.editor.cpp).
#include "graphics/IControl.h"
#include "graphics/IGraphics.h"

class Velkaris;

// The scale of each GUI::GUISize (0 for a value outside 0..5).
float guiSizeScale(int size);

// Builds the whole editor into g: pictures, font, background, the 160 controls in table order,
// the kept pointers, the learn state ended, the lamps hidden, the rate knobs and unison buttons
// as their parameters say.
void layoutEditor(Velkaris& plug, iplug::igraphics::IGraphics* g);

// The resize handle: a translucent yellow triangle left of and above its active area, brighter
// while the pointer is over it or a drag runs.
class IQVCornerResizer : public iplug::igraphics::ICornerResizerControl {
 public:
  IQVCornerResizer(const iplug::igraphics::IRECT& bounds, float size);
  ~IQVCornerResizer() override;
  void Draw(iplug::igraphics::IGraphics& g) override;

  // L, T, R, B of the triangle: the active area moved by (-32, -32, -8, -8).
  float triangle[4];
  iplug::igraphics::IColor idleColor{32, 255, 255, 0};
  iplug::igraphics::IColor highlightColor{128, 255, 255, 0};
};
