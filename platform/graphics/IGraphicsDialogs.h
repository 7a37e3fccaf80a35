#pragma once
// The modal user dialogue of the editor, behind one small replaceable interface: popup menus,
// text entry, message boxes and file dialogs. The X11 editor installs the real ones (popup
// windows at the click, an inline text field, zenity); tests install a scripted one that answers
// from a list; without any, every menu is dismissed and every box answers Cancel/No.
#include <functional>
#include <string>

#include "graphics/IGraphicsStructs.h"
#include "graphics/IPopupMenu.h"

namespace iplug {
namespace igraphics {

class IGraphics;

class IPlatformDialogs {
 public:
  virtual ~IPlatformDialogs() = default;
  // Shows menu at bounds (design units; a zero-size rectangle means "at this point") and waits.
  // Returns the menu (menu itself or one of its submenus) that holds the chosen item, with that
  // item's index recorded in it (SetChosenItemIdx), or nullptr when the user dismissed it. Only
  // an item without a submenu that is enabled can be chosen.
  virtual IPopupMenu* ShowPopupMenu(IGraphics& g, IPopupMenu& menu, const IRECT& bounds) = 0;
  // Lets the user edit text in bounds with style; true and the new text in result when the user
  // completed the entry (Return), false when cancelled (Escape, click outside).
  virtual bool ShowTextEntry(IGraphics& g, const IText& style, const IRECT& bounds, const char* text,
                             int maxLength, std::string& result) = 0;
  // Message boxes and file dialogs answer later: the editor goes on (and the host with it) while
  // the dialog is up, and done gets the answer on the main thread, exactly once, unless Cancel
  // ends the dialog first (then never). At most one is open at a time (IGraphics queues them).
  // A box's answer: kOK, kCANCEL, kYES, kNO or kRETRY.
  virtual void ShowMessageBox(IGraphics& g, const char* text, const char* caption, EMsgBoxType type,
                              std::function<void(EMsgBoxResult)> done) = 0;
  // Open or save dialog starting in folder, proposing fileName (save), admitting the extensions of
  // the space-separated list. The chosen full path, or "" when cancelled.
  virtual void PromptForFile(IGraphics& g, const std::string& fileName, const std::string& folder, EFileAction action,
                             const char* extensions, std::function<void(std::string)> done) = 0;
  // A folder chooser; the chosen folder or "" when cancelled.
  virtual void PromptForDirectory(IGraphics& g, const std::string& folder, std::function<void(std::string)> done) = 0;
  // Ends an open box or file dialog without an answer (the editor closes).
  virtual void Cancel() {}
};

// Nobody answers: menus dismissed, text entries cancelled, OK boxes OK, questions Cancel/No,
// file dialogs cancelled. The graphics context's default.
class NoDialogs : public IPlatformDialogs {
 public:
  IPopupMenu* ShowPopupMenu(IGraphics&, IPopupMenu&, const IRECT&) override { return nullptr; }
  bool ShowTextEntry(IGraphics&, const IText&, const IRECT&, const char*, int, std::string&) override { return false; }
  void ShowMessageBox(IGraphics&, const char*, const char*, EMsgBoxType type,
                      std::function<void(EMsgBoxResult)> done) override {
    done(NoAnswer(type));
  }
  void PromptForFile(IGraphics&, const std::string&, const std::string&, EFileAction, const char*,
                     std::function<void(std::string)> done) override {
    done({});
  }
  void PromptForDirectory(IGraphics&, const std::string&, std::function<void(std::string)> done) override { done({}); }
  static EMsgBoxResult NoAnswer(EMsgBoxType type) {
    return type == kMB_OK ? kOK : (type == kMB_YESNO || type == kMB_YESNOCANCEL) ? kNO : kCANCEL;
  }
};

}  // namespace igraphics
}  // namespace iplug
