#pragma once
// The editor's modal dialogue on X11: popup menus as override-redirect windows at the click
// (submenus, arrow keys, Return, Escape, a click outside dismisses), an inline text field over
// the control, and zenity for message boxes and file dialogs (answered later: ZenityDialogs).
#include <cairo.h>

#include <string>
#include <vector>

#include "graphics/IGraphicsDialogs.h"
#include "graphics/TextEdit.h"
#include "graphics/Zenity.h"

namespace iplug {
namespace igraphics {

class IGraphicsX11;

// A popup menu's window size (pixels) and the top of each item in it.
void MeasureMenu(IGraphics& g, IPopupMenu& menu, int& w, int& h, std::vector<int>& rowY);
// Paints a measured menu onto cr (any surface), hover the highlighted item (-1: none).
void PaintMenu(cairo_t* cr, IGraphics& g, IPopupMenu& menu, int w, int h, int hover, const std::vector<int>& rowY);

class XDialogs : public ZenityDialogs {
 public:
  explicit XDialogs(IGraphicsX11& g) : mG(g) {}
  IPopupMenu* ShowPopupMenu(IGraphics& g, IPopupMenu& menu, const IRECT& bounds) override;
  bool ShowTextEntry(IGraphics& g, const IText& style, const IRECT& bounds, const char* text, int maxLength,
                     std::string& result) override;

  // A key the host passed on while a text field is open; true when it was used.
  bool OnHostKey(const IKeyPress& key, bool down);
  bool TextEntryOpen() const { return mEntry != nullptr; }

 private:
  struct TextField;
  IGraphicsX11& mG;
  TextField* mEntry = nullptr;
};

}  // namespace igraphics
}  // namespace iplug
