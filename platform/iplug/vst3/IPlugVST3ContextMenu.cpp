// The host's context menu for a parameter, asked for by a right click on its control.
#include "iplug/vst3/IPlugVST3Component.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"

namespace iplug::vst3 {

void Component::PopupParamContextMenu(int idx, float x, float y) {
  // The host places its menu relative to the view, so without an attached view there is none.
  auto* view = static_cast<IPlugView*>(mPlug->GetHostView());
  if (!mHandler || !view || idx < 0 || idx >= mPlug->NParams()) return;
  Vst::IComponentHandler3* handler3 = nullptr;
  if (mHandler->queryInterface(Vst::IComponentHandler3::iid, reinterpret_cast<void**>(&handler3)) != kResultOk ||
      !handler3)
    return;  // an older host: no menu
  const Vst::ParamID id = static_cast<Vst::ParamID>(idx);
  if (Vst::IContextMenu* menu = handler3->createContextMenu(view, &id)) {
    menu->popup(static_cast<UCoord>(x), static_cast<UCoord>(y));
    menu->release();
  }
  handler3->release();
}

}  // namespace iplug::vst3
