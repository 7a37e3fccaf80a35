#pragma once
// The editor's modal dialogue on X11: popup menus as override-redirect windows at the click
// (submenus, arrow keys, Return, Escape, a click outside dismisses), an inline text field over
// the control, and zenity for message boxes and file dialogs. None has an event loop of its own:
// the editor's connection is read in the host's run loop (IGraphicsX11::ProcessXEvents), which
// offers every event here first, and the answer goes on when the user has given it.
#include <cairo.h>

#include <functional>
#include <memory>
#include <optional>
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
  explicit XDialogs(IGraphicsX11& g);
  ~XDialogs() override;
  void ShowPopupMenu(IGraphics& g, IPopupMenu& menu, const IRECT& bounds,
                     std::function<void(IPopupMenu*)> done) override;
  void ShowTextEntry(IGraphics& g, const IText& style, const IRECT& bounds, const char* text, int maxLength,
                     std::function<void(std::optional<std::string>)> done) override;
  // Ends an open menu or text field (its windows and grabs go, its answer never comes) and a
  // zenity dialog.
  void Cancel() override;

  // An event of the editor's connection (an XEvent*), offered before the editor sees it: true
  // when an open menu or text field took it (events of its own windows, and all input while it is
  // open). An answer that the event completes is passed on before this returns.
  bool OnXEvent(void* event);
  // A key the host passed on while a menu or text field is open; true when it was used.
  bool OnHostKey(const IKeyPress& key, bool down);
  // The editor's scale changed: an open text field follows its control.
  void OnRescale();

 private:
  struct Menu;
  struct Field;
  bool menuEvent(void* event);
  bool fieldEvent(void* event);
  // Passes an answer on once the menu or field has closed; nothing while it is open.
  void finishMenu();
  void finishField();
  IGraphicsX11& mG;
  std::unique_ptr<Menu> mMenu;
  std::unique_ptr<Field> mField;
};

}  // namespace igraphics
}  // namespace iplug
