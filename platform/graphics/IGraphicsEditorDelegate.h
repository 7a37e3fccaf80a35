#pragma once
// The plug-in as the editor sees it: it owns the parameters (through Plugin), keeps the layout
// function, owns the graphics context while the editor is open, and takes the values the
// controls send. The plug-in framework's base derives from it.
#include <functional>
#include <memory>
#include <string>

#include "iplug/IPlugAPIBase.h"

namespace iplug {
namespace igraphics {

class IGraphics;

class IGEditorDelegate : public Plugin {
 public:
  explicit IGEditorDelegate(int nParams);
  ~IGEditorDelegate() override;

  // Runs each time the editor opens, with the new graphics context (window already made).
  using LayoutFunc = std::function<void(IGraphics* pGraphics)>;
  LayoutFunc mLayoutFunc;

  // The open editor's graphics context, or nullptr.
  IGraphics* GetUI() const { return mGraphics.get(); }
  // The platform made g (offscreen, or for a window): it becomes the editor, its window counts as
  // open, the layout runs, then OnUIOpen. Returns g. An editor already open is closed first.
  IGraphics* OpenUI(std::unique_ptr<IGraphics> g);
  // OnUIClose, then the graphics context and every control are destroyed.
  void CloseUI();

  // Notifications around the editor's life (main thread).
  virtual void OnUIOpen() {}
  virtual void OnUIClose() {}
  // The 20 ms idle timer on the main thread; runs while an editor view is attached.
  virtual void OnIdle() {}

  // A control's edit: parameter idx takes the normalized value, the host is told, the instrument
  // applies it. The framework's VST 3 base fills this in; this default only stores the value.
  virtual void SendParameterValueFromUI(int idx, double normalized);
  // The host gesture around a user's edit (press to release).
  virtual void BeginInformHostOfParamChangeFromUI(int /*idx*/) {}
  virtual void EndInformHostOfParamChangeFromUI(int /*idx*/) {}
  // A right click on a control bound to parameter idx: the host's context menu for it, at x, y
  // (design units). The VST 3 view asks the host; tests record it.
  virtual void PromptHostParamContextMenu(int /*idx*/, float /*x*/, float /*y*/) {}
  // The window size (pixels) the editor will open at; w and h come in holding a default.
  virtual void GetEditorSize(int& /*w*/, int& /*h*/) const {}
  // The folder the editor's pictures and font come from ("" when unknown).
  virtual std::string GetEditorResourcePath() const { return {}; }

 private:
  std::unique_ptr<IGraphics> mGraphics;
};

}  // namespace igraphics
}  // namespace iplug
