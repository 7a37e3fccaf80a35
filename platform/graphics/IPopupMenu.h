#pragma once
// A popup menu: items with flags (disabled, ticked, separator) and optional submenus that the
// item owns. After a menu was shown, the menu that holds the chosen item records its index.
#include <memory>
#include <string>
#include <vector>

#include "graphics/TextEdit.h"

namespace iplug {
namespace igraphics {

class IPopupMenu {
 public:
  class Item {
   public:
    enum Flags { kNoFlags = 0, kDisabled = 1 << 0, kTitle = 1 << 1, kChecked = 1 << 2, kSeparator = 1 << 3 };
    Item(const char* text, int flags = kNoFlags, int tag = -1);
    Item(const char* text, IPopupMenu* submenu);  // takes ownership of submenu
    const char* GetText() const { return mText.c_str(); }
    void SetText(const char* t) { mText = t ? t : ""; }
    bool GetEnabled() const { return !(mFlags & kDisabled); }
    bool GetChecked() const { return (mFlags & kChecked) != 0; }
    bool GetIsSeparator() const { return (mFlags & kSeparator) != 0; }
    bool GetIsTitle() const { return (mFlags & kTitle) != 0; }
    int GetFlags() const { return mFlags; }
    int GetTag() const { return mTag; }
    IPopupMenu* GetSubmenu() const { return mSubmenu.get(); }
    void SetEnabled(bool on) { Set(kDisabled, !on); }
    void SetChecked(bool on) { Set(kChecked, on); }

   private:
    void Set(int flag, bool on) { mFlags = on ? (mFlags | flag) : (mFlags & ~flag); }
    std::string mText;
    int mFlags = kNoFlags;
    int mTag = -1;
    std::unique_ptr<IPopupMenu> mSubmenu;
  };

  explicit IPopupMenu(const char* title = "") : mTitle(title ? title : "") {}
  IPopupMenu(const IPopupMenu&) = delete;
  IPopupMenu& operator=(const IPopupMenu&) = delete;

  // Inserts at min(index, count); index -1 appends. Returns the new item.
  Item* AddItem(Item* item, int index = -1);
  Item* AddItem(const char* text, int index = -1, int itemFlags = Item::kNoFlags);
  // Appends (index -1) or inserts an item that opens submenu; the item owns it.
  Item* AddItem(const char* text, IPopupMenu* submenu, int index = -1);
  Item* AddSeparator(int index = -1);
  void RemoveEmptySubmenus();
  void Clear();  // items and submenus gone, nothing chosen

  int NItems() const { return static_cast<int>(mItems.size()); }
  Item* GetItem(int i) const { return i >= 0 && i < NItems() ? mItems[i].get() : nullptr; }
  const char* GetItemText(int i) const { Item* it = GetItem(i); return it ? it->GetText() : ""; }
  // The index of the item whose text equals text, or -1.
  int GetItemIndex(const char* text) const;
  const char* GetTitle() const { return mTitle.c_str(); }

  void SetItemChecked(int i, bool on) { if (Item* it = GetItem(i)) it->SetChecked(on); }
  void SetItemEnabled(int i, bool on) { if (Item* it = GetItem(i)) it->SetEnabled(on); }
  // Ticks item i and unticks all others.
  void CheckItemAlone(int i);
  bool IsItemChecked(int i) const { Item* it = GetItem(i); return it && it->GetChecked(); }

  // The chosen item's index in this menu (-1: none chosen here).
  int GetChosenItemIdx() const { return mChosenItemIdx; }
  void SetChosenItemIdx(int i) { mChosenItemIdx = i; }
  Item* GetChosenItem() const { return GetItem(mChosenItemIdx); }

  // Whether item i can be chosen: enabled, not a separator or title, no submenu.
  bool IsChoosable(int i) const;

 private:
  std::string mTitle;
  std::vector<std::unique_ptr<Item>> mItems;
  int mChosenItemIdx = -1;
};

// What an open popup menu does with the pointer and the keys, apart from any window: the menu
// and its open submenus as a stack of levels in screen pixels. The owner measures menus, shows a
// window for each level the tracker opens, repaints a level whose highlight changed and feeds in
// the user's input; after each input GetState() tells whether the menu is still open.
class MenuTracker {
 public:
  struct Level {
    IPopupMenu* menu = nullptr;
    int x = 0, y = 0, w = 0, h = 0;  // screen pixels
    int hover = -1;                  // the highlighted item, -1: none
    int parentItem = -1;             // the item of the level below that opened this one
    std::vector<int> rowY;           // the top of each item inside the level
    bool Contains(int sx, int sy) const { return sx >= x && sx < x + w && sy >= y && sy < y + h; }
    // The item under the point, -1 when none.
    int ItemAt(int sx, int sy) const;
  };
  // The owner's side.
  class View {
   public:
    virtual ~View() = default;
    // The size of a menu's window and the top of each item in it.
    virtual void Measure(IPopupMenu& menu, int& w, int& h, std::vector<int>& rowY) = 0;
    // A level was pushed (the new top): its window appears.
    virtual void Opened(const Level& level) = 0;
    // The top level is about to be popped: its window goes.
    virtual void Closing(const Level& level) = 0;
    // A level's highlight changed.
    virtual void Changed(const Level& level) = 0;
  };
  enum class State { kOpen, kChosen, kDismissed };

  MenuTracker(View& view, int screenW, int screenH) : mView(view), mScreenW(screenW), mScreenH(screenH) {}
  // Closing every level is the owner's (Close), while its windows can still go.
  ~MenuTracker() = default;
  MenuTracker(const MenuTracker&) = delete;
  MenuTracker& operator=(const MenuTracker&) = delete;

  // Opens menu with its top-left corner at the point, kept on the screen; false when the menu
  // has no items (nothing opens).
  bool Open(IPopupMenu& menu, int sx, int sy);
  // The pointer moved: the item under it is highlighted; a submenu's item opens its submenu, and
  // another item of that level closes it.
  void Motion(int sx, int sy);
  // A press outside every level dismisses the menu; inside it does nothing.
  void Press(int sx, int sy);
  // A release over a choosable item chooses it; over a submenu's item opens that submenu. The
  // release of the click that opened the menu (soon, with no motion between) chooses nothing.
  void Release(int sx, int sy, bool soonAfterOpening);
  // Up and Down move the highlight over enabled items, Right opens the highlighted submenu (its
  // first item highlighted), Left closes the top submenu, Return chooses or opens, Escape
  // dismisses; other keys do nothing.
  void Key(IKeyPress::EKey key);
  // Pops every level (the owner's windows go); the state stays as it is.
  void Close();

  State GetState() const { return mState; }
  // The menu holding the chosen item, with its index recorded in it; nullptr unless chosen.
  IPopupMenu* GetChosenMenu() const { return mState == State::kChosen ? mChosen : nullptr; }
  const std::vector<Level>& GetLevels() const { return mLevels; }

 private:
  void push(IPopupMenu* menu, int sx, int sy, int parentItem);
  void pop();
  void openSub(int item);
  void hoverAt(int sx, int sy);
  void step(int dir);
  void choose(Level& level, int item);

  View& mView;
  int mScreenW, mScreenH;
  std::vector<Level> mLevels;
  State mState = State::kOpen;
  IPopupMenu* mChosen = nullptr;
  bool mMoved = false;  // the pointer moved since the menu opened
};

}  // namespace igraphics
}  // namespace iplug
