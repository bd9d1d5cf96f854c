/*
 * Loads menus for a language handle and edits them in place: removing commands, tidying what is
 * left, graying items, finding popups and expanding tokens in texts. KvLoadMenu prefers the
 * translated template and strips the translators' mark through EditTexts, which
 * KvMenuReplaceTokens also uses. KvCullMenu deletes commands and can then call KvCleanMenu, which
 * works from the innermost popups outwards. The two search functions share Locate and differ in
 * how they report its answer.
 */
#include "tarnk/core/language/langmenus.h"

#include <string>

#include "platform/modules/resource.h"
#include "platform/window/menu.h"
#include "tarnk/core/language/langres.h"
#include "tarnk/core/text/format.h"

namespace {

// Limits a command list passed with a negative count, and adds slack to the deletion guard in
// KvCullMenu.
constexpr int kMaxListed = 10000;
// Room that token texts may add to an item's text.
constexpr size_t kTokenRoom = 2048;

struct Item {
  UINT type = 0;
  UINT id = 0;
  HMENU sub = nullptr;
  bool separator() const { return (type & MFT_SEPARATOR) != 0; }
};

bool ReadItem(HMENU menu, int position, Item* item) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU;
  // TRUE selects by position; popups and separators often have no usable command id.
  if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info)) return false;
  item->type = info.fType;
  item->id = info.wID;
  item->sub = info.hSubMenu;
  return true;
}

bool IsSeparator(HMENU menu, int position) {
  Item item;
  return ReadItem(menu, position, &item) && item.separator();
}

// Text of a string item (empty for others or on failure).
std::u16string ItemText(HMENU menu, int position) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_STRING;
  // The first call has no buffer and only reports type and length. Items that are not plain
  // strings end here with an empty text.
  if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info) ||
      (info.fType & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW)) || info.cch == 0)
    return std::u16string();
  // One more than the reported length, because the second call also stores a terminator.
  std::u16string text(info.cch + 1, u'\0');
  info.dwTypeData = text.data();
  info.cch = static_cast<UINT>(text.size());
  if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info)) return std::u16string();
  text.resize(info.cch);
  return text;
}

void SetItemText(HMENU menu, int position, const std::u16string& text) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  // Only the text is named in the mask, so the item's id, state and popup stay as they are.
  info.fMask = MIIM_STRING;
  info.dwTypeData = const_cast<LPWSTR>(text.c_str());
  SetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info);
}

// Applies edit to the text of every item at every level.
template <class Edit>
void EditTexts(HMENU menu, Edit edit, int depth = 0) {
  // Menus are trees; the bound only guards against a menu that holds itself.
  if (depth > 32) return;
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    Item item;
    if (!ReadItem(menu, i, &item) || item.separator()) continue;
    std::u16string text = ItemText(menu, i);
    std::u16string edited = edit(text);
    // Unchanged texts are not written back, which also leaves bitmap and owner-drawn items alone
    // when the edit returns their empty text as it came.
    if (edited != text) SetItemText(menu, i, edited);
    if (item.sub) EditTexts(item.sub, edit, depth + 1);
  }
}

// A zero ends the list early: {100, 200, 0, 300} with count 4 gives 2. With a negative count the
// zero is the expected end.
int ListLength(const UINT* commands, int count) {
  if (!commands) return 0;
  int limit = count < 0 ? kMaxListed : count;
  int n = 0;
  while (n < limit && commands[n]) ++n;
  return n;
}

enum class Where { Nowhere, Direct, Deeper };

// Depth-first in item order: where the command is, with the popup directly
// holding a deeper one and that popup's index in its parent.
Where Locate(HMENU menu, UINT command, HMENU* holder, int* position, int depth = 0) {
  if (depth > 32) return Where::Nowhere;
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    Item item;
    if (!ReadItem(menu, i, &item)) continue;
    if (!item.sub) {
      // Only items without a popup can match, so a popup's own id is never reported as the
      // command.
      if (!item.separator() && item.id == command) return Where::Direct;
      continue;
    }
    Where w = Locate(item.sub, command, holder, position, depth + 1);
    // The level just above the match records the popup and its index; higher levels pass the
    // answer on unchanged. For a command in the second popup of the bar, the bar's level stores
    // that popup and position 1.
    if (w == Where::Direct) {
      *holder = item.sub;
      *position = i;
      return Where::Deeper;
    }
    if (w == Where::Deeper) return w;
  }
  return Where::Nowhere;
}

}  // namespace

extern "C" HMENU KvLoadMenu(HKVLANG lang, LPCWSTR id) {
  lang = KvLang_Resolve(lang);
  if (!lang) return nullptr;
  HMENU menu = nullptr;
  if (const void* tmpl = KvLang_TranslatedResource(lang, id, RT_MENU)) menu = LoadMenuIndirectW(tmpl);
  // Covers both a missing translation and a translated template that the system could not load.
  if (!menu) menu = LoadMenuW(lang->owner, id);
  // The translators' mark never shows, on popups and the bar as little as
  // on commands.
  if (menu)
    EditTexts(menu, [](const std::u16string& text) {
      return text.size() >= 2 && text[0] == u'^' && text[1] == u'*' ? text.substr(2) : text;
    });
  return menu;
}

extern "C" HMENU KvLoadCulledMenu(HKVLANG lang, LPCWSTR id, const UINT* commands, int count, BOOL clean) {
  HMENU menu = KvLoadMenu(lang, id);
  if (menu) KvCullMenu(menu, commands, count, clean);
  return menu;
}

extern "C" void KvCullMenu(HMENU menu, const UINT* commands, int count, BOOL clean) {
  int n = ListLength(commands, count);
  for (int i = 0; i < n; ++i) {
    // Every item with the command goes, however often it occurs.
    int guard = GetMenuItemCount(menu) + kMaxListed;
    // Each call removes one item, so it is repeated until none is found; the guard keeps the loop
    // finite.
    while (guard-- > 0 && DeleteMenu(menu, commands[i], MF_BYCOMMAND)) {
    }
  }
  if (clean) KvCleanMenu(menu, nullptr, -1);
}

// Returns TRUE when the menu ended up empty; with a parent given, it has then also been deleted
// from it, so position must be its index there.
extern "C" BOOL KvCleanMenu(HMENU menu, HMENU parent, int position) {
  if (!menu) return FALSE;
  // Popups first: a popup left empty goes.
  for (int i = 0; i < GetMenuItemCount(menu);) {
    Item item;
    // When a popup was removed, the next item has moved to index i, so i must not advance.
    if (ReadItem(menu, i, &item) && item.sub && KvCleanMenu(item.sub, menu, i)) continue;
    ++i;
  }
  // Then the separators: none first or last, none after another.
  for (int i = 0; i < GetMenuItemCount(menu);) {
    int count = GetMenuItemCount(menu);
    // For separator, A, separator, separator, B, separator this leaves A, separator, B. The count
    // is read anew on each turn because deletions change it.
    if (IsSeparator(menu, i) && (i == 0 || i == count - 1 || IsSeparator(menu, i - 1))) {
      DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
      // A separator that became last behind a deleted one is looked at again.
      if (i > 0 && i == count - 1) --i;
      continue;
    }
    ++i;
  }
  if (GetMenuItemCount(menu) > 0) return FALSE;
  if (parent) DeleteMenu(parent, static_cast<UINT>(position), MF_BYPOSITION);
  return TRUE;
}

extern "C" void KvGrayMenu(HMENU menu, const UINT* commands, int count) {
  int n = ListLength(commands, count);
  for (int i = 0; i < n; ++i) EnableMenuItem(menu, commands[i], MF_BYCOMMAND | MF_GRAYED);
}

extern "C" BOOL KvGrayAllMenuItems(HMENU menu) {
  // The result is that of the last item, or FALSE for an empty menu. Only this level is changed;
  // items inside popups keep their own state.
  BOOL result = FALSE;
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) result = EnableMenuItem(menu, static_cast<UINT>(i), MF_BYPOSITION | MF_GRAYED);
  return result;
}

extern "C" BOOL KvEnableAllMenuItems(HMENU menu) {
  BOOL result = FALSE;
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) result = EnableMenuItem(menu, static_cast<UINT>(i), MF_BYPOSITION | MF_ENABLED);
  return result;
}

// TRUE means the command is directly in this menu, and position is then left alone. FALSE covers
// both a deeper hit and no hit, so a caller must preset *found to tell them apart.
extern "C" BOOL KvFindSubMenu(HMENU menu, UINT command, HMENU* found, int* position) {
  HMENU holder = nullptr;
  int at = -1;
  switch (Locate(menu, command, &holder, &at)) {
    case Where::Direct:
      if (found) *found = menu;
      return TRUE;
    case Where::Deeper:
      if (found) *found = holder;
      if (position) *position = at;
      return FALSE;
    default:
      return FALSE;
  }
}

extern "C" HMENU KvGetSubmenuByID(HMENU menu, UINT command, int* position) {
  HMENU holder = nullptr;
  int at = -1;
  Where w = Locate(menu, command, &holder, &at);
  if (w == Where::Direct) holder = menu;
  // A direct hit and a miss both give -1; the returned menu tells them apart, being NULL only for
  // a miss.
  if (position) *position = w == Where::Deeper ? at : -1;
  return w == Where::Nowhere ? nullptr : holder;
}

extern "C" void KvMenuReplaceTokens(HMENU menu) {
  EditTexts(menu, [](const std::u16string& text) {
    std::u16string expanded(text.size() + kTokenRoom, u'\0');
    // Cut to the length that the expansion returns, so the unused room does not count as a change
    // when EditTexts compares the texts.
    expanded.resize(static_cast<size_t>(KvExpandTokens(expanded.data(), static_cast<int>(expanded.size()), text.c_str())));
    return expanded;
  });
}
