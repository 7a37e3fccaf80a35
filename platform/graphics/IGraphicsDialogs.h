#pragma once
// The modal user dialogue of the editor, behind one small replaceable interface: popup menus,
// text entry, message boxes and file dialogs. The X11 editor installs the real ones (popup
// windows at the click, an inline text field, zenity); tests install a scripted one that answers
// from a list; without any, every menu is dismissed and every box answers Cancel/No.
#include <functional>
#include <optional>
#include <string>

#include "graphics/IGraphicsStructs.h"
#include "graphics/IPopupMenu.h"

namespace iplug {
namespace igraphics {

class IGraphics;

class IPlatformDialogs {
 public:
  virtual ~IPlatformDialogs() = default;
  // Every dialogue answers later: the editor goes on (and the host with it) while it is up, and
  // done gets the answer on the main thread, exactly once, unless Cancel ends it first (then
  // never). At most one is open at a time (IGraphics queues them).
  //
  // Shows menu at bounds (design units; a zero-size rectangle means "at this point"). The answer
  // is the menu (menu itself or one of its submenus) that holds the chosen item, with that item's
  // index recorded in it (SetChosenItemIdx), or nullptr when the user dismissed it. Only an item
  // without a submenu that is enabled can be chosen.
  virtual void ShowPopupMenu(IGraphics& g, IPopupMenu& menu, const IRECT& bounds,
                             std::function<void(IPopupMenu* chosen)> done) = 0;
  // Lets the user edit text in bounds with style, at most maxLength bytes. The answer is the new
  // text when the user completed the entry (Return, a click outside), nullopt when cancelled
  // (Escape).
  virtual void ShowTextEntry(IGraphics& g, const IText& style, const IRECT& bounds, const char* text, int maxLength,
                             std::function<void(std::optional<std::string> text)> done) = 0;
  // A box's answer: kOK, kCANCEL, kYES, kNO or kRETRY.
  virtual void ShowMessageBox(IGraphics& g, const char* text, const char* caption, EMsgBoxType type,
                              std::function<void(EMsgBoxResult)> done) = 0;
  // Open or save dialog starting in folder, proposing fileName (save), admitting the extensions of
  // the space-separated list. The chosen full path, or "" when cancelled.
  virtual void PromptForFile(IGraphics& g, const std::string& fileName, const std::string& folder, EFileAction action,
                             const char* extensions, std::function<void(std::string)> done) = 0;
  // A folder chooser; the chosen folder or "" when cancelled.
  virtual void PromptForDirectory(IGraphics& g, const std::string& folder, std::function<void(std::string)> done) = 0;
  // Ends an open dialogue without an answer (the editor closes): its windows go, done never runs.
  virtual void Cancel() {}
};

// Nobody answers: menus dismissed, text entries cancelled, OK boxes OK, questions Cancel/No,
// file dialogs cancelled. The graphics context's default.
class NoDialogs : public IPlatformDialogs {
 public:
  void ShowPopupMenu(IGraphics&, IPopupMenu&, const IRECT&, std::function<void(IPopupMenu*)> done) override {
    done(nullptr);
  }
  void ShowTextEntry(IGraphics&, const IText&, const IRECT&, const char*, int,
                     std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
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
