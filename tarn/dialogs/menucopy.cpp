// Menu_FindItemPos and Menu_CopyItem.
#include "dialogs/menucopy.h"

namespace {

// Copying works by position, not by id: one linear scan finds the item in the source, and the same
// scan looks up its source neighbours in the target to choose where to insert.
constexpr int kMenuCopyTextChars = 256;

}  // namespace

int Menu_FindItemPos(HMENU menu, UINT id) {
  // GetMenuItemID returns (UINT)-1 for an item that opens a submenu and for a position outside the
  // menu. Refusing that id keeps such a neighbour from matching the first submenu in the target.
  if (!menu || id == static_cast<UINT>(-1)) return -1;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i)
    if (GetMenuItemID(menu, i) == id) return i;
  return -1;
}

BOOL Menu_CopyItem(UINT id, HMENU target, HMENU source) {
  const int at = Menu_FindItemPos(source, id);
  if (at < 0) return FALSE;
  WCHAR text[kMenuCopyTextChars] = {};
  MENUITEMINFOW item{};
  item.cbSize = sizeof item;
  item.fMask = MIIM_STRING | MIIM_ID | MIIM_STATE;
  item.dwTypeData = text;
  item.cch = kMenuCopyTextChars;
  if (!GetMenuItemInfoW(source, static_cast<UINT>(at), TRUE, &item)) return FALSE;
  item.dwTypeData = text;
  int position = -1;  // the end
  if (at == 0) {
    position = 0;
  } else if (int before = Menu_FindItemPos(target, GetMenuItemID(source, at - 1)); before >= 0) {
    position = before + 1;
  } else if (int after = Menu_FindItemPos(target, GetMenuItemID(source, at + 1)); after >= 0) {
    // Right before the item that follows it, so the two stand as they do in the source.
    position = after;
  }
  const UINT where = position < 0 ? static_cast<UINT>(GetMenuItemCount(target)) : static_cast<UINT>(position);
  InsertMenuItemW(target, where, TRUE, &item);
  return TRUE;
}
