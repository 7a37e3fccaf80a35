#include "graphics/IPopupMenu.h"

#include <algorithm>
#include <cstring>

namespace iplug {
namespace igraphics {

IPopupMenu::Item::Item(const char* text, int flags, int tag) : mText(text ? text : ""), mFlags(flags), mTag(tag) {}

IPopupMenu::Item::Item(const char* text, IPopupMenu* submenu) : mText(text ? text : ""), mSubmenu(submenu) {}

IPopupMenu::Item* IPopupMenu::AddItem(Item* item, int index) {
  std::unique_ptr<Item> owned(item);
  const int n = NItems();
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
  for (int k = 0; k < NItems(); ++k) mItems[k]->SetChecked(k == i);
}

bool IPopupMenu::IsChoosable(int i) const {
  const Item* it = GetItem(i);
  return it && it->GetEnabled() && !it->GetIsSeparator() && !it->GetIsTitle() && !it->GetSubmenu();
}

}  // namespace igraphics
}  // namespace iplug
