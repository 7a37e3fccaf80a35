#include "velkaris.controls.h"

#include "velkaris.h"
#include "velkaris.layout.h"

using namespace iplug;
using namespace iplug::igraphics;

Synth* synthOf(const IControl& c) { return dynamic_cast<Synth*>(c.GetDelegate()); }
Velkaris* velkarisOf(const IControl& c) { return dynamic_cast<Velkaris*>(c.GetDelegate()); }

// ======== (a) program display, utility buttons, commands and option menus ========
// In velkaris.controls.program.cpp.

// ======== (b) parameter controls ========

IQVKnobControl::IQVKnobControl(float x, float y, const IBitmap& picture, int paramIdx, double gearing)
    : IBKnobControl(x, y, picture, paramIdx, EDirection::Vertical, gearing) {}

IQVSwitchControl::IQVSwitchControl(float x, float y, const IBitmap& picture, int paramIdx)
    : IBSwitchControl(x, y, picture, paramIdx) {}

IQVButtonKick::IQVButtonKick(float x, float y, int index_, const IBitmap& offPicture_, const IBitmap& onPicture_)
    : IBButtonControl(x, y, offPicture_), offPicture(offPicture_), onPicture(onPicture_), index(index_) {}

int IQVButtonKick::GetShownParamIdx() const {
  return index == layout::kCtrlTagUnisonOn || index == layout::kCtrlTagUnisonOff ? 3 : index;
}

IQVSwitchMidiLearn::IQVSwitchMidiLearn(float x, float y, const IBitmap& picture, int ctrlTag)
    : IBSwitchControl(x, y, picture, ctrlTag) {}

IQVSourceControl::IQVSourceControl(float x, float y, int paramIdx, bool dim_)
    : IControl(IRECT::MakeXYWH(x, y, layout::kSourceW, layout::kSourceH), paramIdx), dim(dim_) {}

void IQVSourceControl::Draw(IGraphics&) {}

IQVVoicesControl::IQVVoicesControl(float x, float y, const IBitmap& picture, int paramIdx)
    : IBitmapControl(x, y, picture, paramIdx) {}

// ======== (c) wave-table display and tuning selector ========

IQVWaveTableControl::IQVWaveTableControl(float x, float y, int paramIdx)
    : IControl(IRECT::MakeXYWH(x, y, layout::kWaveW, layout::kWaveH), paramIdx) {}

void IQVWaveTableControl::Draw(IGraphics&) {}

IQVTuningControl::IQVTuningControl(const IRECT& bounds, int) : IButtonControlBase(bounds) {}

void IQVTuningControl::Draw(IGraphics&) {}
