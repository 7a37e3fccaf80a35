#pragma once
// An instrument with its editor open offscreen (no X), for tests of the editor and its controls.
//
//   testsupport::EditorFixture e;            // a Velkaris, the editor opened at the stored scale
//   e.control(13)                            // the control of layout row 13 (1-based, attach order)
//   e.dialogs.menuChoices.push_back({1, 4}); // the next menu: item 4 of the submenu at item 1
//   e.dialogs.textEntries.push_back("Bass"); // the next text entry is completed with "Bass"
//   e.dialogs.boxAnswers.push_back(iplug::igraphics::kYES);
//   e.dialogs.files.push_back("/tmp/a.fxp"); // the next file dialog chooses this file
//   e.click(x, y) / e.rightClick / e.drag / e.wheel / e.hover   (design units)
//   e.idle();  e.draw();  e.pixel(x, y)      // idle tick, render, read a pixel (design units)
//
// Whatever is not scripted answers like nobody is there (menu dismissed, entry cancelled, OK
// boxes OK, questions No, file dialogs cancelled). Every question asked is recorded.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/IGraphics.h"
#include "graphics/IGraphicsDialogs.h"
#include "velkaris.h"

namespace testsupport {

class ScriptedDialogs : public iplug::igraphics::IPlatformDialogs {
 public:
  using IGraphics = iplug::igraphics::IGraphics;
  using IPopupMenu = iplug::igraphics::IPopupMenu;
  using IRECT = iplug::igraphics::IRECT;
  using IText = iplug::igraphics::IText;

  // ---- answers, taken front first ----
  // A path of item indices from the menu shown (each but the last must open a submenu); an empty
  // path, or one that names no choosable item, dismisses the menu.
  std::deque<std::vector<int>> menuChoices;
  std::deque<std::optional<std::string>> textEntries;  // nullopt cancels
  std::deque<iplug::igraphics::EMsgBoxResult> boxAnswers;
  std::deque<std::string> files;    // "" cancels
  std::deque<std::string> folders;  // "" cancels

  // ---- what was asked ----
  struct MenuShown {
    IRECT bounds;
    std::vector<std::string> items;  // the top level's item texts
    IPopupMenu* menu;                // valid only while the control keeps it
  };
  struct EntryShown {
    IRECT bounds;
    std::string text;
    int maxLength;
    IText style;
  };
  struct BoxShown {
    std::string text, caption;
    iplug::igraphics::EMsgBoxType type;
  };
  struct FileShown {
    std::string fileName, folder, extensions;
    iplug::igraphics::EFileAction action;
  };
  std::vector<MenuShown> menus;
  std::vector<EntryShown> entries;
  std::vector<BoxShown> boxes;
  std::vector<FileShown> filePrompts;
  std::vector<std::string> folderPrompts;

  void ShowPopupMenu(IGraphics&, IPopupMenu& menu, const IRECT& bounds, std::function<void(IPopupMenu*)> done) override {
    MenuShown m{bounds, {}, &menu};
    for (int i = 0; i < menu.NItems(); ++i) m.items.push_back(menu.GetItemText(i));
    menus.push_back(m);
    IPopupMenu* chosen = nullptr;
    if (!menuChoices.empty()) {
      chosen = choose(menu, menuChoices.front());
      menuChoices.pop_front();
    }
    give([done, chosen] { done(chosen); }, holdMenus);
  }

  void ShowTextEntry(IGraphics&, const IText& style, const IRECT& bounds, const char* text, int maxLength,
                     std::function<void(std::optional<std::string>)> done) override {
    entries.push_back({bounds, text, maxLength, style});
    std::optional<std::string> a;
    if (!textEntries.empty()) {
      a = textEntries.front();
      textEntries.pop_front();
    }
    give([done, a] { done(a); }, holdMenus);
  }

  // With holdAnswers the answers of boxes and file dialogs, with holdMenus those of menus and text
  // entries, wait in held until answerHeld() gives the first one (as a user who takes their
  // time); Cancel drops them.
  bool holdAnswers = false;
  bool holdMenus = false;
  std::deque<std::function<void()>> held;
  int cancelled = 0;
  bool answerHeld() {
    if (held.empty()) return false;
    std::function<void()> f = std::move(held.front());
    held.pop_front();
    f();
    return true;
  }

  void ShowMessageBox(IGraphics&, const char* text, const char* caption, iplug::igraphics::EMsgBoxType type,
                      std::function<void(iplug::igraphics::EMsgBoxResult)> done) override {
    boxes.push_back({text, caption, type});
    auto a = iplug::igraphics::NoDialogs::NoAnswer(type);
    if (!boxAnswers.empty()) {
      a = boxAnswers.front();
      boxAnswers.pop_front();
    }
    give([done, a] { done(a); }, holdAnswers);
  }

  void PromptForFile(IGraphics&, const std::string& fileName, const std::string& folder,
                     iplug::igraphics::EFileAction action, const char* extensions,
                     std::function<void(std::string)> done) override {
    filePrompts.push_back({fileName, folder, extensions, action});
    std::string f;
    if (!files.empty()) {
      f = files.front();
      files.pop_front();
    }
    give([done, f] { done(f); }, holdAnswers);
  }

  void PromptForDirectory(IGraphics&, const std::string& folder, std::function<void(std::string)> done) override {
    folderPrompts.push_back(folder);
    std::string f;
    if (!folders.empty()) {
      f = folders.front();
      folders.pop_front();
    }
    give([done, f] { done(f); }, holdAnswers);
  }

  void Cancel() override {
    held.clear();
    ++cancelled;
  }

 private:
  // The menu that holds the item at path (each step but the last opening a submenu), its index
  // recorded; nullptr when the path names no choosable item.
  static IPopupMenu* choose(IPopupMenu& menu, const std::vector<int>& path) {
    IPopupMenu* at = &menu;
    for (size_t k = 0; k < path.size(); ++k) {
      IPopupMenu::Item* it = at->GetItem(path[k]);
      if (!it) return nullptr;
      if (k + 1 < path.size()) {
        if (!it->GetSubmenu()) return nullptr;
        at = it->GetSubmenu();
      } else {
        if (!at->IsChoosable(path[k])) return nullptr;
        at->SetChosenItemIdx(path[k]);
        return at;
      }
    }
    return nullptr;
  }

  void give(std::function<void()> answer, bool hold) {
    if (hold)
      held.push_back(std::move(answer));
    else
      answer();
  }
};

struct EditorFixture {
  using IMouseMod = iplug::igraphics::IMouseMod;
  std::unique_ptr<Velkaris> plugin = std::make_unique<Velkaris>();
  Velkaris& plug = *plugin;
  ScriptedDialogs dialogs;
  iplug::igraphics::IGraphics* g = nullptr;

  explicit EditorFixture(bool openNow = true) {
    if (openNow) open();
  }
  ~EditorFixture() { close(); }

  // Opens the editor as the framework does: a 1127 x 776 context at 60 frames per second,
  // pictures and font from the built bundle, the scripted dialogs installed, then the layout.
  void open() {
    auto gr = std::make_unique<iplug::igraphics::IGraphics>(plug, plug.GetConfig().plugWidth,
                                                           plug.GetConfig().plugHeight, 60, 1.f);
#ifdef VELKARIS_BUNDLE_RESOURCES
    gr->SetResourcePath(VELKARIS_BUNDLE_RESOURCES);
#endif
    gr->SetDialogs(&dialogs);
    g = plug.OpenUI(std::move(gr));
  }
  void close() {
    plug.CloseUI();
    g = nullptr;
  }

  // The control of layout row (1-based).
  iplug::igraphics::IControl* control(int row) const { return g->GetControl(row - 1); }

  void click(float x, float y, IMouseMod mod = IMouseMod(true)) {
    g->OnMouseDown(x, y, mod);
    g->OnMouseUp(x, y, mod);
  }
  void rightClick(float x, float y) { click(x, y, IMouseMod(false, true)); }
  // Press at x, y, move by dx, dy in steps, release.
  void drag(float x, float y, float dx, float dy, IMouseMod mod = IMouseMod(true), int steps = 10) {
    g->OnMouseDown(x, y, mod);
    for (int i = 1; i <= steps; ++i)
      g->OnMouseDrag(x + dx * i / steps, y + dy * i / steps, dx / steps, dy / steps, mod);
    g->OnMouseUp(x + dx, y + dy, mod);
  }
  void wheel(float x, float y, float d, IMouseMod mod = IMouseMod()) { g->OnMouseWheel(x, y, mod, d); }
  void hover(float x, float y) { g->OnMouseOver(x, y, IMouseMod()); }
  void idle() { plug.OnIdle(); }
  void draw() { g->Draw(); }
  // The rendered colour at design coordinates x, y.
  iplug::igraphics::IColor pixel(float x, float y) const {
    const float s = g->GetDrawScale();
    return g->GetPixel(static_cast<int>(x * s), static_cast<int>(y * s));
  }
};

}  // namespace testsupport
