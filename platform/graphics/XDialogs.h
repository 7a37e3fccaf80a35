#pragma once
// The editor's modal dialogue on X11: popup menus as override-redirect windows at the click
// (submenus, arrow keys, Return, Escape, a click outside dismisses), an inline text field over
// the control, and zenity for message boxes and file dialogs while the editor keeps drawing.
#include <string>

#include "graphics/IGraphicsDialogs.h"

namespace iplug {
namespace igraphics {

class IGraphicsX11;

class XDialogs : public IPlatformDialogs {
 public:
  explicit XDialogs(IGraphicsX11& g) : mG(g) {}
  IPopupMenu* ShowPopupMenu(IGraphics& g, IPopupMenu& menu, const IRECT& bounds) override;
  bool ShowTextEntry(IGraphics& g, const IText& style, const IRECT& bounds, const char* text, int maxLength,
                     std::string& result) override;
  EMsgBoxResult ShowMessageBox(IGraphics& g, const char* text, const char* caption, EMsgBoxType type) override;
  std::string PromptForFile(IGraphics& g, const std::string& fileName, const std::string& folder, EFileAction action,
                            const char* extensions) override;
  std::string PromptForDirectory(IGraphics& g, const std::string& folder) override;

  // A key the host passed on while a text field is open; true when it was used.
  bool OnHostKey(int keyCode, bool down);
  bool TextEntryOpen() const { return mEntry != nullptr; }

 private:
  struct TextField;
  IGraphicsX11& mG;
  TextField* mEntry = nullptr;
};

}  // namespace igraphics
}  // namespace iplug
