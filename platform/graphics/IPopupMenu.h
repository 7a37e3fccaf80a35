#pragma once
// A popup menu: items with flags (disabled, ticked, separator) and optional submenus that the
// item owns. After a menu was shown, the menu that holds the chosen item records its index.
#include <memory>
#include <string>
#include <vector>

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

}  // namespace igraphics
}  // namespace iplug
