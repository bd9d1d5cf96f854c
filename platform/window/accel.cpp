// Accelerator tables and their translation.
#include "platform/window/accel.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/lasterror.h"
#include "platform/modules/resource.h"
#include "platform/window/input.h"
#include "platform/window/menu_internal.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"

namespace {

// Keeps accelerator tables in a process-wide map from handle to entries and turns key messages
// into commands. Creating from an array and loading from a resource both end in Add, which stores
// the table under a new handle; loading also records that handle by the address of the resource
// bytes, so a repeated load can find it. Translation copies the entries out through Entries, takes
// the first match, looks its command up in the window's menus and sends it, with the locks it took
// released before messages go out.
constexpr BYTE kFlagBits = FVIRTKEY | FNOINVERT | FSHIFT | FCONTROL | FALT;
constexpr WORD kLastEntry = 0x80;

struct Table {
  std::vector<ACCEL> entries;
  // Set for resource tables, which DestroyAcceleratorTable then refuses to erase.
  bool fromModule = false;
};

// Guards both maps below. It is not recursive, and Add and Entries take it themselves, so neither
// may be called with it held.
std::mutex g_accelLock;
std::map<HACCEL, Table>& Tables() {
  static auto* tables = new std::map<HACCEL, Table>;
  return *tables;
}
// Tables loaded from resources, by the resource's bytes.
std::map<const void*, HACCEL>& Loaded() {
  static auto* loaded = new std::map<const void*, HACCEL>;
  return *loaded;
}

HACCEL Add(std::vector<ACCEL> entries, bool fromModule) {
  auto h = reinterpret_cast<HACCEL>(PlatNewObjectHandle());
  std::lock_guard<std::mutex> lock(g_accelLock);
  Tables()[h] = Table{std::move(entries), fromModule};
  return h;
}

bool Entries(HACCEL table, std::vector<ACCEL>* out) {
  std::lock_guard<std::mutex> lock(g_accelLock);
  auto it = Tables().find(table);
  if (it == Tables().end()) {
    SetLastError(ERROR_INVALID_ACCEL_HANDLE);
    return false;
  }
  *out = it->second.entries;
  return true;
}

// Compares field by field because the padding byte after fVirt carries no meaning. Lists of
// different lengths are unequal.
bool SameEntries(const std::vector<ACCEL>& a, const std::vector<ACCEL>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ACCEL& x, const ACCEL& y) {
    return x.fVirt == y.fVirt && x.key == y.key && x.cmd == y.cmd;
  });
}

// For a virtual key the modifiers must match exactly: an entry with FCONTROL (0x08) does not match
// while Shift is held too (mods 0x0C). FNOINVERT plays no part, and character entries do not look
// at mods.
bool Matches(const ACCEL& a, const MSG& m, BYTE mods) {
  if (a.fVirt & FVIRTKEY)
    return (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) && a.key == m.wParam &&
           (a.fVirt & (FSHIFT | FCONTROL | FALT)) == mods;
  // Characters: with FALT only as typed with Alt (WM_SYSCHAR).
  if (m.message != WM_CHAR && m.message != WM_SYSCHAR) return false;
  return a.key == m.wParam && ((a.fVirt & FALT) != 0) == (m.message == WM_SYSCHAR);
}

// Where the command sits in a menu: the item and the popup holding it
// (with that popup's index in its parent). Menu lock held.
bool FindCommand(HMENU menu, WORD cmd, HMENU* holder, int* holderIndex, PlatMenuItem* item, int depth = 0) {
  PlatMenu* m = PlatMenuCheck(menu);
  // The depth limit ends the search even if menus are nested in a cycle.
  if (!m || depth > 32) return false;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const PlatMenuItem& it = m->items[i];
    if (it.sub) {
      if (FindCommand(it.sub, cmd, holder, holderIndex, item, depth + 1)) {
        // Only the innermost popup is recorded: as the recursion unwinds, outer levels find holder
        // set and leave it alone. If the command is in a popup at index 3 of another popup, holder
        // is the inner one and holderIndex is 3. A command directly in the top menu leaves holder
        // null.
        if (!*holder) {
          *holder = it.sub;
          *holderIndex = static_cast<int>(i);
        }
        return true;
      }
    } else if (it.id == cmd && !(it.type & MFT_SEPARATOR)) {
      *item = it;
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" HACCEL CreateAcceleratorTableW(LPACCEL accels, int count) {
  if (!accels || count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<ACCEL> entries(accels, accels + count);
  for (ACCEL& a : entries) a.fVirt &= kFlagBits;
  return Add(std::move(entries), false);
}

extern "C" HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) {
  HRSRC res = FindResourceW(instance, name, RT_ACCELERATOR);
  if (!res) return nullptr;
  HGLOBAL data = LoadResource(instance, res);
  const auto* bytes = static_cast<const BYTE*>(data ? LockResource(data) : nullptr);
  DWORD size = SizeofResource(instance, res);
  if (!bytes) return nullptr;
  std::vector<ACCEL> entries;
  bool ended = false;
  for (size_t at = 0; at + 8 <= size && !ended; at += 8) {
    WORD flags, key, cmd;
    std::memcpy(&flags, bytes + at, 2);
    std::memcpy(&key, bytes + at + 2, 2);
    std::memcpy(&cmd, bytes + at + 4, 2);
    // The end mark lies outside kFlagBits, so flags 0x89 are stored as 0x09 and end the loop.
    entries.push_back(ACCEL{static_cast<BYTE>(flags & kFlagBits), key, cmd});
    ended = (flags & kLastEntry) != 0;
  }
  // A table must end with its flagged entry inside the resource.
  if (!ended || size % 8 != 0) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  {
    // The same bytes give the same table; a module loaded later where an
    // unloaded one was must not get that one's table.
    std::lock_guard<std::mutex> lock(g_accelLock);
    auto it = Loaded().find(bytes);
    if (it != Loaded().end()) {
      auto t = Tables().find(it->second);
      // On a mismatch a new table is made below and takes over this address in Loaded, while the
      // old one stays in Tables under its own handle.
      if (t != Tables().end() && SameEntries(t->second.entries, entries)) return it->second;
    }
  }
  HACCEL h = Add(std::move(entries), true);
  std::lock_guard<std::mutex> lock(g_accelLock);
  Loaded()[bytes] = h;
  return h;
}

extern "C" int CopyAcceleratorTableW(HACCEL table, LPACCEL accels, int count) {
  std::vector<ACCEL> entries;
  if (!Entries(table, &entries)) return 0;
  if (!accels) return static_cast<int>(entries.size());
  // A negative count makes n negative, so nothing is copied and 0 is returned.
  int n = std::min(count, static_cast<int>(entries.size()));
  for (int i = 0; i < n; ++i) accels[i] = entries[static_cast<size_t>(i)];
  return std::max(n, 0);
}

extern "C" BOOL DestroyAcceleratorTable(HACCEL table) {
  std::lock_guard<std::mutex> lock(g_accelLock);
  auto it = Tables().find(table);
  if (it == Tables().end() || it->second.fromModule) return FALSE;
  Tables().erase(it);
  return TRUE;
}

extern "C" int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg) {
  if (!msg || !hwnd) return 0;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN && msg->message != WM_CHAR &&
      msg->message != WM_SYSCHAR)
    return 0;
  std::vector<ACCEL> entries;
  if (!Entries(table, &entries)) return 0;
  BYTE mods = static_cast<BYTE>(((GetKeyState(VK_SHIFT) < 0) ? FSHIFT : 0) |
                                ((GetKeyState(VK_CONTROL) < 0) ? FCONTROL : 0) |
                                ((GetKeyState(VK_MENU) < 0) ? FALT : 0));
  // Points into the local copy of the entries, so it stays valid even if a message handler
  // destroys the table.
  const ACCEL* hit = nullptr;
  for (const ACCEL& a : entries)
    if (Matches(a, *msg, mods)) {
      hit = &a;
      break;
    }
  if (!hit) return 0;
  // The command may be an item of the window's menu or of its window menu.
  HMENU bar = GetMenu(hwnd), holder = nullptr, top = nullptr;
  int holderIndex = 0;
  PlatMenuItem item;
  bool system = false, inMenu = false;
  {
    // The lock covers only the search; the handlers of the messages sent below run after this
    // scope has released it.
    std::lock_guard<std::recursive_mutex> lock(PlatMenuLock());
    if (bar && FindCommand(bar, hit->cmd, &holder, &holderIndex, &item)) {
      inMenu = true;
      top = bar;
    } else if (HMENU sys = PlatExistingSystemMenu(hwnd); sys && FindCommand(sys, hit->cmd, &holder, &holderIndex, &item)) {
      inMenu = system = true;
      top = sys;
    }
  }
  if (inMenu) {
    if (IsWindowEnabled(hwnd) && !GetCapture()) {
      SendMessageW(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(top), 0);
      if (holder)
        SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(holder),
                     MAKELPARAM(static_cast<WORD>(holderIndex), system ? 1 : 0));
    }
    // The owner may have grayed the item just now; a minimised window takes
    // no menu commands from keys.
    UINT state = GetMenuState(top, hit->cmd, MF_BYCOMMAND);
    // A state of -1 means the command is no longer in the menu. The key still counts as
    // translated, so 1 is returned although no command is sent.
    if (state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED)) || IsIconic(hwnd)) return 1;
  }
  // The 1 in the high word marks an accelerator: command 0x9C41 is sent with wParam 0x00019C41.
  SendMessageW(hwnd, system ? WM_SYSCOMMAND : WM_COMMAND, MAKEWPARAM(hit->cmd, 1), 0);
  return 1;
}
