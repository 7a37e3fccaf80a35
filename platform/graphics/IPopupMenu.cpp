/*
 * Builds menu item lists and tracks an open menu. IPopupMenu owns its items, and each item owns
 * its submenu. MenuTracker keeps a stack of Levels: the root menu first, then each open submenu
 * above the level whose item opened it, and every push, pop and highlight change is reported to
 * its View. Motion, Press, Release and Key act only while the state is kOpen. Choosing records the
 * index in the menu that holds the item and moves the state to kChosen, after which the owner
 * reads the result and calls Close.
 */
#include "graphics/IPopupMenu.h"

#include <algorithm>
#include <cstring>

namespace iplug {
namespace igraphics {

IPopupMenu::Item::Item(const char* text, int flags, int tag) : mText(text ? text : ""), mFlags(flags), mTag(tag) {}

IPopupMenu::Item::Item(const char* text, IPopupMenu* submenu) : mText(text ? text : ""), mSubmenu(submenu) {}

IPopupMenu::Item* IPopupMenu::AddItem(Item* item, int index) {
  // Owned before insertion, so the item is freed if insertion throws.
  std::unique_ptr<Item> owned(item);
  const int n = NItems();
  // With 3 items, index 7 or -1 both insert at 3, which appends.
  const int at = index < 0 ? n : std::min(index, n);
  mItems.insert(mItems.begin() + at, std::move(owned));
  return item;
}

IPopupMenu::Item* IPopupMenu::AddItem(const char* text, int index, int itemFlags) {
  return AddItem(new Item(text, itemFlags), index);
}

IPopupMenu::Item* IPopupMenu::AddItem(const char* text, IPopupMenu* submenu, int index) {
  return AddItem(new Item(text, submenu), index);
}

IPopupMenu::Item* IPopupMenu::AddSeparator(int index) {
  return AddItem(new Item("", Item::kSeparator), index);
}

void IPopupMenu::RemoveEmptySubmenus() {
  mItems.erase(std::remove_if(mItems.begin(), mItems.end(),
                              [](const std::unique_ptr<Item>& it) {
                                // Checks one level only: a submenu whose items are all empty
                                // submenus is kept.
                                return it->GetSubmenu() && it->GetSubmenu()->NItems() == 0;
                              }),
               mItems.end());
}

void IPopupMenu::Clear() {
  mItems.clear();
  mChosenItemIdx = -1;
}

int IPopupMenu::GetItemIndex(const char* text) const {
  for (int i = 0; i < NItems(); ++i)
    if (std::strcmp(mItems[i]->GetText(), text ? text : "") == 0) return i;
  return -1;
}

void IPopupMenu::CheckItemAlone(int i) {
  // An index outside the list unticks every item.
  for (int k = 0; k < NItems(); ++k) mItems[k]->SetChecked(k == i);
}

bool IPopupMenu::IsChoosable(int i) const {
  const Item* it = GetItem(i);
  // An index out of range gives no item and so false.
  return it && it->GetEnabled() && !it->GetIsSeparator() && !it->GetIsTitle() && !it->GetSubmenu();
}

// ---- tracking an open menu ----

int MenuTracker::Level::ItemAt(int sx, int sy) const {
  // Row i runs from its top to the next row's top; the last row ends 4 pixels above the level's
  // bottom. With y 100, rowY {4,24,44} and h 68, sy 150 is offset 50, which is item 2.
  if (!Contains(sx, sy)) return -1;
  const int n = std::min(menu->NItems(), static_cast<int>(rowY.size()));
  for (int i = 0; i < n; ++i) {
    const int top = rowY[i], bottom = i + 1 < n ? rowY[i + 1] : h - 4;
    if (sy - y >= top && sy - y < bottom) return i;
  }
  return -1;
}

bool MenuTracker::Open(IPopupMenu& menu, int sx, int sy) {
  // An empty menu leaves the state untouched.
  if (menu.NItems() == 0) return false;
  mState = State::kOpen;
  mChosen = nullptr;
  mMoved = false;
  push(&menu, sx, sy, -1);
  return true;
}

void MenuTracker::push(IPopupMenu* menu, int sx, int sy, int parentItem) {
  Level m;
  m.menu = menu;
  m.parentItem = parentItem;
  mView.Measure(*menu, m.w, m.h, m.rowY);
  // On the screen: a submenu without room on the right opens to the left of its parent.
  m.x = sx;
  m.y = sy;
  // A submenu too wide to fit flips to the left of its parent, overlapping it by 2 pixels; the
  // root is pushed back from the right edge. With a screen 1920 wide, x 1850 and w 200, the root's
  // x becomes 1720.
  if (m.x + m.w > mScreenW) m.x = parentItem >= 0 && !mLevels.empty() ? mLevels.back().x - m.w + 2 : mScreenW - m.w;
  if (m.y + m.h > mScreenH) m.y = std::max(0, mScreenH - m.h);
  m.x = std::max(0, m.x);
  mLevels.push_back(std::move(m));
  // Reported after push_back so the view sees the level where it is stored.
  mView.Opened(mLevels.back());
}

void MenuTracker::pop() {
  // Reported before pop_back, while the level is still valid.
  mView.Closing(mLevels.back());
  mLevels.pop_back();
}

void MenuTracker::Close() {
  while (!mLevels.empty()) pop();
}

void MenuTracker::openSub(int item) {
  const Level& m = mLevels.back();
  IPopupMenu::Item* it = m.menu->GetItem(item);
  IPopupMenu* sub = it ? it->GetSubmenu() : nullptr;
  // The rowY bound keeps the index below valid.
  if (!sub || sub->NItems() == 0 || item >= static_cast<int>(m.rowY.size())) return;
  // The submenu's left edge overlaps the parent's right edge by 2 pixels, and its top sits 4
  // pixels above the item's row.
  push(sub, m.x + m.w - 2, m.y + m.rowY[item] - 4, item);
}

void MenuTracker::hoverAt(int sx, int sy) {
  // Checked from the top level down, since submenus may overlap their parents.
  for (int k = static_cast<int>(mLevels.size()) - 1; k >= 0; --k) {
    if (!mLevels[k].Contains(sx, sy)) continue;
    const int i = mLevels[k].ItemAt(sx, sy);
    // Leaving a submenu's item for another item of the level below closes the submenu.
    while (static_cast<int>(mLevels.size()) > k + 1 && mLevels[k + 1].parentItem != i) pop();
    if (mLevels[k].hover != i) {
      mLevels[k].hover = i;
      mView.Changed(mLevels[k]);
    }
    // A submenu opens only when no level is above this one.
    if (i >= 0 && static_cast<int>(mLevels.size()) == k + 1) {
      IPopupMenu::Item* it = mLevels[k].menu->GetItem(i);
      if (it->GetSubmenu() && it->GetEnabled()) openSub(i);
    }
    return;
  }
}

void MenuTracker::step(int dir) {
  Level& m = mLevels.back();
  const int n = m.menu->NItems();
  int i = m.hover;
  // Tries are capped at n so a menu with no usable item cannot loop forever; hover then ends on
  // the last index tried. With n 4 and hover 3, step(1) gives 0.
  for (int tries = 0; tries < n; ++tries) {
    i = i < 0 ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
    IPopupMenu::Item* it = m.menu->GetItem(i);
    if (!it->GetIsSeparator() && it->GetEnabled()) break;
  }
  m.hover = i;
  mView.Changed(m);
}

void MenuTracker::choose(Level& level, int item) {
  level.menu->SetChosenItemIdx(item);
  mChosen = level.menu;
  mState = State::kChosen;
}

void MenuTracker::Motion(int sx, int sy) {
  if (mState != State::kOpen || mLevels.empty()) return;
  mMoved = true;
  hoverAt(sx, sy);
}

void MenuTracker::Press(int sx, int sy) {
  if (mState != State::kOpen || mLevels.empty()) return;
  const bool inside = std::any_of(mLevels.begin(), mLevels.end(), [&](const Level& m) { return m.Contains(sx, sy); });
  if (!inside) mState = State::kDismissed;
}

void MenuTracker::Release(int sx, int sy, bool soonAfterOpening) {
  if (mState != State::kOpen || mLevels.empty()) return;
  if (!std::any_of(mLevels.begin(), mLevels.end(), [&](const Level& m) { return m.Contains(sx, sy); })) return;
  // mMoved tells the release of the opening click from a deliberate one.
  if (soonAfterOpening && !mMoved) return;  // the release of the click that opened the menu
  for (int k = static_cast<int>(mLevels.size()) - 1; k >= 0; --k) {
    const int i = mLevels[k].ItemAt(sx, sy);
    if (i < 0) continue;
    if (mLevels[k].menu->IsChoosable(i))
      choose(mLevels[k], i);
    else if (mLevels[k].menu->GetItem(i)->GetSubmenu())
      hoverAt(sx, sy);
    return;
  }
}

void MenuTracker::Key(IKeyPress::EKey key) {
  if (mState != State::kOpen || mLevels.empty()) return;
  switch (key) {
    case IKeyPress::kEscape: mState = State::kDismissed; return;
    case IKeyPress::kUp: step(-1); return;
    case IKeyPress::kDown: step(1); return;
    case IKeyPress::kLeft:
      if (mLevels.size() > 1) pop();
      return;
    case IKeyPress::kRight:
    case IKeyPress::kReturn: {
      Level& m = mLevels.back();
      if (m.hover < 0) return;
      IPopupMenu::Item* it = m.menu->GetItem(m.hover);
      if (it->GetSubmenu() && it->GetEnabled()) {
        const size_t before = mLevels.size();
        openSub(m.hover);  // may move the levels: m is not used after this
        // Only when a submenu actually opened: stepping from -1 highlights its first enabled item.
        if (mLevels.size() > before) step(1);
      } else if (key == IKeyPress::kReturn && m.menu->IsChoosable(m.hover)) {
        choose(m, m.hover);
      }
      return;
    }
    default: return;
  }
}

}  // namespace igraphics
}  // namespace iplug
