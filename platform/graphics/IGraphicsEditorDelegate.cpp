/*
 * Hands the editor's graphics context to the delegate and takes it back. OpenUI closes any open
 * editor, takes g, marks its window open, runs the layout, then OnUIOpen. CloseUI runs OnUIClose
 * before destroying the context.
 */
#include "graphics/IGraphicsEditorDelegate.h"

#include "graphics/IGraphics.h"
#include "iplug/IPlugParameter.h"

namespace iplug {
namespace igraphics {

IGEditorDelegate::IGEditorDelegate(int nParams) : Plugin(nParams) {}

IGEditorDelegate::~IGEditorDelegate() { mGraphics.reset(); }

IGraphics* IGEditorDelegate::OpenUI(std::unique_ptr<IGraphics> g) {
  if (mGraphics) CloseUI();
  if (!g) return nullptr;
  mGraphics = std::move(g);
  // A resource path the platform already set is kept; the delegate's path only fills an empty one.
  if (mGraphics->GetResourcePath().empty()) mGraphics->SetResourcePath(GetEditorResourcePath());
  mGraphics->SetWindowOpen(true);
  if (mLayoutFunc) mLayoutFunc(mGraphics.get());
  OnUIOpen();
  return mGraphics.get();
}

void IGEditorDelegate::CloseUI() {
  if (!mGraphics) return;
  OnUIClose();
  mGraphics->SetWindowOpen(false);
  mGraphics.reset();
}

void IGEditorDelegate::SendParameterValueFromUI(int idx, double normalized) {
  if (IParam* p = GetParam(idx)) p->SetNormalized(normalized);
}

}  // namespace igraphics
}  // namespace iplug
