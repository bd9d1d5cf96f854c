// Menu objects: creation and destruction, items added, changed, found and
// removed, check marks, enabling and default items.
#include "platform/window/menu_internal.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <set>

#include "platform/lasterror.h"

namespace {

// Keeps the process's menus in one map from handle to menu and implements the menu calls on it.
// Items name their submenus by handle, not by pointer, so stepping down means looking the handle
// up again, and a destroyed submenu simply fails there. The exported functions work under
// PlatMenuLock, find an item as a Found and act on it in place; helpers that walk menus without
// locking rely on the caller for that. Inserting, modifying and setting item info build a complete
// PlatMenuItem first and store it only once it is accepted.
std::map<HMENU, PlatMenuRef>& Menus() {
  static auto* menus = new std::map<HMENU, PlatMenuRef>;
  return *menus;
}

HMENU NewMenu(bool popup) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  auto m = std::make_shared<PlatMenu>();
  m->handle = reinterpret_cast<HMENU>(PlatNewObjectHandle());
  m->popup = popup;
  Menus()[m->handle] = m;
  return m->handle;
}

// An item found: the menu that holds it directly and its index there.
struct Found {
  // Both fields hold only under the menu lock and until the holder's items change, since an insert
  // or erase can shift what index refers to.
  PlatMenu* menu = nullptr;
  size_t index = 0;
  PlatMenuItem& item() const { return menu->items[index]; }
};

// By position in the menu itself, or by command id depth first through
// the popups (a popup item also answers to its own id). Menu lock held.
bool FindIn(PlatMenu* m, UINT id, std::set<HMENU>& seen, Found* out) {
  if (!seen.insert(m->handle).second) return false;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const PlatMenuItem& it = m->items[i];
    if (it.sub) {
      if (PlatMenu* sub = PlatMenuCheck(it.sub); sub && FindIn(sub, id, seen, out)) return true;
      // ItemFromFlags gives popup items no id, so a search for 0 must not stop at one. The popup's
      // contents were searched first, so a child with the same id wins.
      if (it.id == id && id != 0) {
        *out = Found{m, i};
        return true;
      }
    } else if (it.id == id && !(it.type & MFT_SEPARATOR)) {
      *out = Found{m, i};
      return true;
    }
  }
  return false;
}

bool Find(HMENU menu, UINT item, UINT flags, Found* out) {
  PlatMenu* m = PlatMenuCheck(menu);
  if (!m) return false;
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return false;
    *out = Found{m, item};
    return true;
  }
  std::set<HMENU> seen;
  return FindIn(m, item, seen, out);
}

// As Find, saying which failed: no menu, or no such item in it.
bool FindItem(HMENU menu, UINT item, UINT flags, Found* out) {
  if (Find(menu, item, flags, out)) return true;
  // A bad menu already has ERROR_INVALID_MENU_HANDLE set. For a live one this also replaces the
  // error that a dead submenu may have left during the search.
  if (PlatMenuCheck(menu)) SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
  return false;
}

// Puts an item before the one found (by command: in the popup holding it);
// by position, -1 and anything past the end append. Menu lock held.
BOOL InsertBefore(PlatMenu* m, UINT item, UINT flags, PlatMenuItem it) {
  // Starts out as the end of the list. With three items, position 0xFFFFFFFF skips the lookup and
  // index stays 3; position 1 or a command goes through FindItem, which may point f into a popup
  // instead.
  Found f{m, m->items.size()};
  if (!((flags & MF_BYPOSITION) && item >= m->items.size()) && !FindItem(m->handle, item, flags, &f)) return FALSE;
  f.menu->items.insert(f.menu->items.begin() + static_cast<std::ptrdiff_t>(f.index), std::move(it));
  return TRUE;
}

// Whether `inner` is `outer` or lies below it (a popup must not hold itself).
bool Contains(HMENU outer, HMENU inner, std::set<HMENU>& seen) {
  if (outer == inner) return true;
  if (!seen.insert(outer).second) return false;
  PlatMenu* m = PlatMenuCheck(outer);
  if (!m) return false;
  for (const PlatMenuItem& it : m->items)
    if (it.sub && Contains(it.sub, inner, seen)) return true;
  return false;
}

// A submenu may go into `menu` when it is a menu and does not hold `menu`.
bool SubmenuFits(HMENU menu, HMENU sub) {
  if (!PlatMenuCheck(sub)) return false;
  std::set<HMENU> seen;
  // The search runs from sub down to menu: when A holds B, putting A into B is refused, and so is
  // putting A into itself.
  if (Contains(sub, menu, seen)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// The item AppendMenu, InsertMenu and ModifyMenu describe.
bool ItemFromFlags(HMENU menu, UINT flags, UINT_PTR idNew, LPCWSTR newItem, PlatMenuItem* it) {
  *it = PlatMenuItem{};
  it->type = flags & (MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY);
  it->state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
  // The first matching kind wins, so MF_SEPARATOR with MF_BITMAP gives a separator. Only the last
  // case reads newItem as a string; for bitmap and owner-drawn items it is a handle or plain data
  // and must not be dereferenced.
  if (flags & MF_SEPARATOR) {
    it->type |= MFT_SEPARATOR;
  } else if (flags & MF_BITMAP) {
    it->type |= MFT_BITMAP;
    it->bitmap = reinterpret_cast<HBITMAP>(const_cast<LPWSTR>(newItem));
  } else if (flags & MF_OWNERDRAW) {
    it->type |= MFT_OWNERDRAW;
    it->data = reinterpret_cast<ULONG_PTR>(newItem);
  } else if (newItem) {
    it->text = newItem;
    it->hasText = true;
  }
  if (flags & MF_POPUP) {
    // Here idNew carries the submenu's handle, not a command. The attached menu becomes a popup
    // even when CreateMenu made it.
    it->sub = reinterpret_cast<HMENU>(idNew);
    if (!SubmenuFits(menu, it->sub)) return false;
    if (PlatMenu* s = PlatMenuCheck(it->sub)) s->popup = true;
  } else {
    it->id = static_cast<UINT>(idNew);
  }
  return true;
}

// Accepts the full structure or the shorter one that ends before hbmpItem. Code after this check
// may touch hbmpItem only at the full size.
bool InfoSizeOk(const MENUITEMINFOW* info) {
  if (info && (info->cbSize == sizeof(MENUITEMINFOW) || info->cbSize == offsetof(MENUITEMINFOW, hbmpItem)))
    return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

constexpr UINT kTypeBits = MFT_BITMAP | MFT_MENUBARBREAK | MFT_MENUBREAK | MFT_OWNERDRAW | MFT_RADIOCHECK |
                           MFT_SEPARATOR | MFT_RIGHTORDER | MFT_RIGHTJUSTIFY;
constexpr UINT kStateBits = MFS_GRAYED | MFS_CHECKED | MFS_HILITE | MFS_DEFAULT;

// Applies what the mask of a MENUITEMINFOW names. Menu lock held.
bool ApplyInfo(HMENU menu, const MENUITEMINFOW* info, PlatMenuItem* it) {
  UINT mask = info->fMask;
  // The submenu is checked before anything is written, so a refusal leaves the item untouched. A
  // null hSubMenu detaches the current submenu without destroying it.
  if (mask & MIIM_SUBMENU) {
    if (info->hSubMenu && !SubmenuFits(menu, info->hSubMenu)) return false;
    it->sub = info->hSubMenu;
    if (PlatMenu* s = PlatMenuCheck(it->sub)) s->popup = true;
  }
  // MIIM_FTYPE changes the type bits alone, while MIIM_TYPE also replaces the content: making a
  // separator through MIIM_TYPE drops the text, through MIIM_FTYPE keeps it.
  if (mask & (MIIM_FTYPE | MIIM_TYPE)) it->type = info->fType & kTypeBits;
  if (mask & MIIM_TYPE) {
    it->bitmap = nullptr;
    it->text.clear();
    it->hasText = false;
    if (info->fType & MFT_BITMAP) {
      it->bitmap = reinterpret_cast<HBITMAP>(info->dwTypeData);
    } else if (!(info->fType & (MFT_SEPARATOR | MFT_OWNERDRAW)) && info->dwTypeData) {
      it->text = info->dwTypeData;
      it->hasText = true;
    }
  }
  if (mask & MIIM_STRING) {
    // hasText tells a missing text from an empty one: null data clears it, an empty string sets
    // it.
    it->hasText = info->dwTypeData != nullptr;
    it->text = info->dwTypeData ? info->dwTypeData : u"";
  }
  if ((mask & MIIM_BITMAP) && info->cbSize == sizeof(MENUITEMINFOW)) it->bitmap = info->hbmpItem;
  if (mask & MIIM_STATE) it->state = info->fState & kStateBits;
  if (mask & MIIM_ID) it->id = info->wID;
  if (mask & MIIM_CHECKMARKS) {
    it->checked = info->hbmpChecked;
    it->unchecked = info->hbmpUnchecked;
  }
  if (mask & MIIM_DATA) it->data = info->dwItemData;
  return true;
}

// Copies text into a caller's buffer of `max` characters (terminated);
// returns the characters copied.
UINT CopyText(const std::u16string& text, LPWSTR out, UINT max) {
  if (!out || max == 0) return 0;
  // One place is kept for the terminator: "Paste" into 4 characters copies "Pas", puts the 0 at
  // index 3 and returns 3.
  size_t n = std::min<size_t>(text.size(), max - 1);
  std::memcpy(out, text.data(), n * sizeof(WCHAR));
  out[n] = 0;
  return static_cast<UINT>(n);
}

void DestroyTree(HMENU menu, std::set<HMENU>& seen) {
  if (!seen.insert(menu).second) return;
  // The menu leaves the map before its submenus are visited, so keep is what holds the object
  // alive while the loop reads its items.
  PlatMenuRef keep;
  {
    auto it = Menus().find(menu);
    if (it == Menus().end()) return;
    keep = it->second;
    Menus().erase(it);
  }
  for (const PlatMenuItem& item : keep->items)
    if (item.sub) DestroyTree(item.sub, seen);
}

bool RemoveItem(HMENU menu, UINT position, UINT flags, bool destroySub) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  Found f;
  if (!FindItem(menu, position, flags, &f)) return false;
  // Taken before the erase, after which f.item() would be the next item or past the end.
  HMENU sub = f.item().sub;
  f.menu->items.erase(f.menu->items.begin() + static_cast<std::ptrdiff_t>(f.index));
  if (sub && destroySub) DestroyMenu(sub);
  return true;
}

}  // namespace

// Left on the heap like the map, so menu calls from static destructors still find both. It is
// recursive because some functions call others that lock while they hold it, as ModifyMenuW does
// with DestroyMenu.
std::recursive_mutex& PlatMenuLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

// Call with the menu lock held; the pointer is good only until the lock is released or the menu
// destroyed. A failed lookup sets the last error even where the caller treats it as harmless.
PlatMenu* PlatMenuCheck(HMENU menu) {
  auto it = Menus().find(menu);
  if (it == Menus().end()) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

// Windows have even handles; menus and other objects take the odd ones,
// above any 16-bit command id so a popup's handle never reads as one.
uintptr_t PlatNewObjectHandle() {
  // Starting odd and adding 2 keeps the low half odd: in process 0x4D2 the first two handles are
  // 0x4D200010001 and 0x4D200010003. The counter is atomic, so no lock is needed.
  static std::atomic<uint32_t> next{0x10001};
  uint32_t n = next.fetch_add(2);
  return static_cast<uintptr_t>((static_cast<uint64_t>(static_cast<uint32_t>(getpid())) << 32) | n);
}

// Returns a copy, so the caller can go through the items without the lock. A bad handle looks the
// same as an empty menu.
std::vector<PlatMenuItem> PlatMenuItems(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  PlatMenu* m = PlatMenuCheck(menu);
  return m ? m->items : std::vector<PlatMenuItem>{};
}

// MFS_GRAYED is 3, covering MF_GRAYED and MF_DISABLED, so either bit alone disables the item.
bool PlatMenuItemEnabled(const PlatMenuItem& item) {
  return !(item.type & MFT_SEPARATOR) && !(item.state & MFS_GRAYED);
}

WCHAR PlatMenuMnemonic(const PlatMenuItem& item) {
  if (!item.hasText) return 0;
  const std::u16string& t = item.text;
  // "&File" gives f, and "Cut && &Paste" gives p because the pair is stepped over. The i + 1 bound
  // ignores an ampersand at the end and copes with empty text, where size() - 1 would wrap.
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] != u'&') continue;
    if (t[i + 1] == u'&') {
      ++i;  // "&&" is a plain ampersand
      continue;
    }
    WCHAR c = t[i + 1];
    return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c - u'A' + u'a') : c;
  }
  return 0;
}

extern "C" HMENU CreateMenu() { return NewMenu(false); }

extern "C" HMENU CreatePopupMenu() { return NewMenu(true); }

extern "C" BOOL DestroyMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  // An item of another menu that names this one as its submenu is not removed; its handle just
  // stops resolving.
  if (!PlatMenuCheck(menu)) return FALSE;
  std::set<HMENU> seen;
  DestroyTree(menu, seen);
  return TRUE;
}

extern "C" BOOL IsMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  // Asks the map directly, because PlatMenuCheck would set the last error.
  return Menus().count(menu) ? TRUE : FALSE;
}

extern "C" BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNew, LPCWSTR newItem) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  PlatMenu* m = PlatMenuCheck(menu);
  if (!m) return FALSE;
  PlatMenuItem it;
  if (!ItemFromFlags(menu, flags, idNew, newItem, &it)) return FALSE;
  return InsertBefore(m, position, flags, std::move(it));
}

extern "C" BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNew, LPCWSTR newItem) {
  return InsertMenuW(menu, static_cast<UINT>(-1), (flags & ~static_cast<UINT>(MF_BYCOMMAND)) | MF_BYPOSITION, idNew,
                     newItem);
}

extern "C" BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
  if (!InfoSizeOk(info)) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  PlatMenu* m = PlatMenuCheck(menu);
  if (!m) return FALSE;
  PlatMenuItem it;
  if (!ApplyInfo(menu, info, &it)) return FALSE;
  return InsertBefore(m, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, std::move(it));
}

extern "C" BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNew, LPCWSTR newItem) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  Found f;
  if (!FindItem(menu, position, flags, &f)) return FALSE;
  PlatMenuItem it;
  // The item may lie in a popup below menu, so the submenu check runs against the menu that really
  // holds it.
  if (!ItemFromFlags(f.menu->handle, flags, idNew, newItem, &it)) return FALSE;
  PlatMenuItem& old = f.item();
  // A popup item replaced by another keeps nothing of the old submenu; one
  // replaced by a command destroys it, as DeleteMenu would.
  HMENU dropped = (old.sub && old.sub != it.sub) ? old.sub : nullptr;
  // The new item starts blank, so what the flags cannot describe is carried over: the check
  // bitmaps, and the data unless newItem has just supplied it.
  it.checked = old.checked;
  it.unchecked = old.unchecked;
  if (!(flags & MF_OWNERDRAW)) it.data = old.data;
  old = std::move(it);
  if (dropped) DestroyMenu(dropped);
  return TRUE;
}

extern "C" BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return RemoveItem(menu, position, flags, true); }

extern "C" BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return RemoveItem(menu, position, flags, false); }

extern "C" int GetMenuItemCount(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  PlatMenu* m = PlatMenuCheck(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

extern "C" UINT GetMenuItemID(HMENU menu, int position) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  Found f;
  if (position < 0 || !Find(menu, static_cast<UINT>(position), MF_BYPOSITION, &f) || f.item().sub)
    return static_cast<UINT>(-1);
  return f.item().id;
}

extern "C" HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  Found f;
  if (position < 0 || !Find(menu, static_cast<UINT>(position), MF_BYPOSITION, &f)) return nullptr;
  return f.item().sub;
}

extern "C" int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int max, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  Found f;
  // Emptied before the lookup, so a caller that ignores the 0 result still reads a valid string.
  if (text && max > 0) text[0] = 0;
  if (!Find(menu, item, flags, &f)) return 0;
  const std::u16string& t = f.item().text;
  if (!text) return static_cast<int>(t.size());
  return static_cast<int>(CopyText(t, text, max > 0 ? static_cast<UINT>(max) : 0));
}

extern "C" BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
  if (!InfoSizeOk(info)) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  Found f;
  if (!FindItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, &f)) return FALSE;
  const PlatMenuItem& it = f.item();
  const UINT mask = info->fMask;
  if (mask & (MIIM_FTYPE | MIIM_TYPE)) info->fType = it.type;
  if (mask & MIIM_STATE) info->fState = it.state;
  if (mask & MIIM_ID) info->wID = it.id;
  if (mask & MIIM_SUBMENU) info->hSubMenu = it.sub;
  if (mask & MIIM_CHECKMARKS) {
    info->hbmpChecked = it.checked;
    info->hbmpUnchecked = it.unchecked;
  }
  if (mask & MIIM_DATA) info->dwItemData = it.data;
  if ((mask & MIIM_BITMAP) && info->cbSize == sizeof(MENUITEMINFOW)) info->hbmpItem = it.bitmap;
  // For a bitmap item the handle replaces the caller's dwTypeData pointer. For text, cch comes in
  // counting the terminator and goes out without it: "Copy" with cch 3 writes "Co" and returns 2.
  if ((mask & MIIM_TYPE) && (it.type & MFT_BITMAP)) {
    info->dwTypeData = reinterpret_cast<LPWSTR>(it.bitmap);
    info->cch = 0;
  } else if (mask & (MIIM_STRING | MIIM_TYPE)) {
    // Without a buffer the length is the answer; with one, what fits.
    if (!info->dwTypeData || info->cch == 0) info->cch = static_cast<UINT>(it.text.size());
    else info->cch = CopyText(it.text, info->dwTypeData, info->cch);
  }
  return TRUE;
}

extern "C" BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
  if (!InfoSizeOk(info)) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  Found f;
  if (!FindItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, &f)) return FALSE;
  // Works on a copy, so a refused change leaves the stored item alone. Unlike ModifyMenuW,
  // replacing a submenu here does not destroy the old one.
  PlatMenuItem it = f.item();
  if (!ApplyInfo(f.menu->handle, info, &it)) return FALSE;
  f.item() = std::move(it);
  return TRUE;
}

extern "C" DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  Found f;
  // check serves twice: MF_BYPOSITION steers the lookup and MF_CHECKED is the new state. Passing
  // 0x408 for an unchecked item checks it and returns 0; repeating the call returns 8.
  if (!Find(menu, item, check, &f)) return static_cast<DWORD>(-1);
  UINT& state = f.item().state;
  DWORD old = state & MF_CHECKED;
  state = (state & ~static_cast<UINT>(MF_CHECKED)) | (check & MF_CHECKED);
  return old;
}

extern "C" BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  // By command the group is the menu that holds the checked item, so ids of
  // the range that are missing (items removed earlier) do no harm.
  Found f;
  if (!Find(menu, check, flags, &f) && !Find(menu, first, flags, &f)) return FALSE;
  PlatMenu* holder = f.menu;
  bool any = false;
  for (size_t i = 0; i < holder->items.size(); ++i) {
    PlatMenuItem& it = holder->items[i];
    UINT key = (flags & MF_BYPOSITION) ? static_cast<UINT>(i) : it.id;
    // Both ends count. With first 100, last 102 and check 101, item 101 gets the radio mark and
    // the check while 100 and 102 lose their check; popups and separators in the range stay as
    // they are.
    if (it.sub || (it.type & MFT_SEPARATOR) || key < first || key > last) continue;
    any = true;
    if (key == check) {
      it.type |= MFT_RADIOCHECK;
      it.state |= MFS_CHECKED;
    } else {
      it.state &= ~static_cast<UINT>(MFS_CHECKED);
    }
  }
  return any ? TRUE : FALSE;
}

extern "C" BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  Found f;
  if (!Find(menu, item, enable, &f)) return -1;
  UINT& state = f.item().state;
  BOOL old = static_cast<BOOL>(state & (MF_GRAYED | MF_DISABLED));
  // Both bits are replaced together, so MF_ENABLED, which is 0, clears them.
  state = (state & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return old;
}

extern "C" UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  Found f;
  if (!Find(menu, item, flags, &f)) return static_cast<UINT>(-1);
  const PlatMenuItem& it = f.item();
  UINT bits = (it.type & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW | MF_MENUBARBREAK | MF_MENUBREAK | MF_HELP)) |
              (it.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT));
  if (!it.sub) return bits;
  PlatMenu* sub = PlatMenuCheck(it.sub);
  UINT count = sub ? static_cast<UINT>(std::min<size_t>(sub->items.size(), 0xFF)) : 0;
  // Only the low byte of the flags is kept, because a bit such as MF_DEFAULT (0x1000) would mix
  // with the count. A popup item with state MF_GRAYED and three items below gives 0x0311.
  return (count << 8) | ((bits | MF_POPUP) & 0xFF);
}

extern "C" BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  PlatMenu* m = PlatMenuCheck(menu);
  if (!m) return FALSE;
  // The item is found before any flag changes, so an unknown one leaves the old default in place.
  // With item -1 the search is skipped, chosen stays -1 and the last loop clears the default.
  // Unlike Find, this looks only in the menu itself.
  int chosen = -1;
  if (item != static_cast<UINT>(-1)) {
    for (size_t i = 0; i < m->items.size() && chosen < 0; ++i)
      if (byPosition ? i == item : (m->items[i].id == item && !m->items[i].sub)) chosen = static_cast<int>(i);
    if (chosen < 0) return FALSE;
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    UINT& state = m->items[i].state;
    state = static_cast<int>(i) == chosen ? (state | MFS_DEFAULT) : (state & ~static_cast<UINT>(MFS_DEFAULT));
  }
  return TRUE;
}

extern "C" UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
  std::set<HMENU> seen;
  // The default of a popup's own default goes deeper when asked to.
  std::function<UINT(HMENU)> find = [&](HMENU h) -> UINT {
    PlatMenu* m = PlatMenuCheck(h);
    if (!m || !seen.insert(h).second) return static_cast<UINT>(-1);
    for (size_t i = 0; i < m->items.size(); ++i) {
      const PlatMenuItem& it = m->items[i];
      if (!(it.state & MFS_DEFAULT)) continue;
      // The first default item decides: a grayed one ends the search in this menu unless
      // GMDI_USEDISABLED is given.
      if ((it.state & MFS_GRAYED) && !(flags & GMDI_USEDISABLED)) return static_cast<UINT>(-1);
      if (it.sub && (flags & GMDI_GOINTOPOPUPS)) {
        UINT inner = find(it.sub);
        // If the popup has no usable default, its own item is the answer. A position found inside
        // counts within that inner popup: a default at 2 whose popup has its default at 0 returns
        // 0.
        if (inner != static_cast<UINT>(-1)) return inner;
      }
      return byPosition ? static_cast<UINT>(i) : it.id;
    }
    return static_cast<UINT>(-1);
  };
  return find(menu);
}
