#pragma once
// The editor's VST 3 view on Linux: the host embeds it through IPlugView with the platform type
// "X11EmbedWindowID"; events and timers come from the host's run loop.
#include <atomic>
#include <functional>

#include "iplug/IPlugVST3.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace iplug::vst3 {

// A new view of plug's editor (reference count 1). owner is kept alive while the view exists;
// handler gives the host's component handler of the moment (for its parameter context menus).
// timersOn (kept alive by owner, or null) counts the views whose timers run on the host's run loop.
Steinberg::IPlugView* createEditorView(IPlugVST3& plug, Steinberg::FUnknown* owner,
                                       std::function<Steinberg::Vst::IComponentHandler*()> handler,
                                       std::atomic<int>* timersOn = nullptr);

}  // namespace iplug::vst3
