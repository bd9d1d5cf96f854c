// The window table and tree: lookup, relations, enumeration and finding
// windows by class and title.
#include <unistd.h>

#include <algorithm>

#include "platform/lasterror.h"
#include "platform/threads/thread.h"
#include "platform/unicode.h"
#include "platform/window/backend.h"
#include "platform/window/remote.h"
#include "platform/window/wnd.h"
#include "platform/window/wnd_internal.h"
#include "platform/window/wndclass_internal.h"

namespace {

// The roots need a window procedure like other windows but add no behaviour of their own.
LRESULT CALLBACK RootProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

HWND g_desktop = nullptr;
HWND g_messageRoot = nullptr;

// Builds a root with a private class object, so it does not depend on class registration. The
// result has no handle until PlatNewHandle enters it in the table.
PlatWndRef MakeRoot(const char16_t* className) {
  auto w = std::make_shared<PlatWnd>();
  auto c = std::make_shared<PlatWndClass>();
  c->name = className;
  c->proc = RootProc;
  c->isSystem = true;
  w->cls = c;
  w->proc = RootProc;
  w->style = WS_VISIBLE | WS_CLIPCHILDREN;
  w->created = true;
  return w;
}

void EnsureRoots() {
  // The desktop handle doubles as the flag that both roots exist. Callers hold PlatWndLock, which
  // keeps two threads from creating them twice.
  if (g_desktop) return;
  PlatWndRef d = MakeRoot(u"#32769");
  SIZE s = Plat_ScreenSize();
  d->rect = d->client = RECT{0, 0, s.cx, s.cy};
  g_desktop = PlatNewHandle(d);
  PlatWndRef m = MakeRoot(u"Message");
  // The message root is separate and is not added to the desktop's children, so windows beneath it
  // do not turn up in EnumWindows or a plain FindWindowW.
  g_messageRoot = PlatNewHandle(m);
}

}  // namespace

// The lock is recursive because locked functions call one another: GetParent holds it while
// PlatWndCheck takes it again through PlatWndGet. It is allocated once and not destroyed, so it
// stays usable while static objects are torn down at exit.
std::recursive_mutex& PlatWndLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

// Hands out the table without locking, so the caller must hold PlatWndLock for as long as it uses
// the reference or an iterator. The table's shared references keep the windows alive.
std::map<HWND, PlatWndRef>& PlatWndTable() {
  static auto* table = new std::map<HWND, PlatWndRef>;
  return *table;
}

// Handles carry the process id in their upper half, so a window of another
// process of the program is told apart by its handle alone.
HWND PlatNewHandle(const PlatWndRef& w) {
  // The counter and the table insert have no lock of their own, so callers need PlatWndLock. The
  // first handle's lower half is 0x102; in process 1234 (0x4D2) the full value is 0x4D200000102.
  static uint32_t next = 0x100;
  next += 2;
  auto value = (static_cast<uint64_t>(static_cast<uint32_t>(getpid())) << 32) | next;
  w->handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
  PlatWndTable()[w->handle] = w;
  return w->handle;
}

HWND PlatDesktop() {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  EnsureRoots();
  return g_desktop;
}

HWND PlatMessageRoot() {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  EnsureRoots();
  return g_messageRoot;
}

// The shared reference keeps the object alive after the lock is released, even if the window
// leaves the table meanwhile. Null, unknown and other processes' handles give null, and no error
// code is set.
PlatWndRef PlatWndGet(HWND h) {
  if (!h) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  EnsureRoots();
  auto& t = PlatWndTable();
  auto it = t.find(h);
  return it == t.end() ? nullptr : it->second;
}

// For API entry points that must report a bad handle through GetLastError; internal walks use
// PlatWndGet, which leaves the error code alone.
PlatWndRef PlatWndCheck(HWND h) {
  PlatWndRef w = PlatWndGet(h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

HWND PlatTopLevelOf(HWND h) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  // Climbs until the parent is one of the two roots or absent. If a parent handle on the way is no
  // longer in the table, the result is null.
  PlatWndRef w = PlatWndGet(h);
  while (w && w->parent && w->parent != g_desktop && w->parent != g_messageRoot) w = PlatWndGet(w->parent);
  return w ? w->handle : nullptr;
}

extern "C" BOOL IsWindow(HWND hwnd) {
  // Other processes' windows are not in the local table, so the remote test has to come before the
  // lookup.
  if (Plat_IsRemoteWindow(hwnd)) return Plat_RemoteIsWindow(hwnd);
  return PlatWndGet(hwnd) ? TRUE : FALSE;
}

extern "C" DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD pid) {
  if (Plat_IsRemoteWindow(hwnd)) {
    // Reverses the layout made by PlatNewHandle: the upper 32 bits are the process id. No thread
    // is looked up for such a window; the result is 1.
    if (pid) *pid = static_cast<DWORD>(reinterpret_cast<uintptr_t>(hwnd) >> 32);
    return 1;
  }
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w) return 0;
  if (pid) *pid = static_cast<DWORD>(getpid());
  return w->tid;
}

extern "C" HWND GetDesktopWindow() { return PlatDesktop(); }

extern "C" HWND GetParent(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w) return nullptr;
  // A child placed directly under the desktop reports no parent, whereas GetAncestor with
  // GA_PARENT returns the desktop itself.
  if (w->style & WS_CHILD) return w->parent == g_desktop ? nullptr : w->parent;
  // A popup's "parent" is its owner.
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

extern "C" HWND GetAncestor(HWND hwnd, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w) return nullptr;
  switch (flags) {
    case GA_PARENT: return w->parent;
    case GA_ROOT: return PlatTopLevelOf(hwnd);
    case GA_ROOTOWNER: {
      HWND h = PlatTopLevelOf(hwnd);
      // Follows owners upward from the top-level window: if C is owned by B and B by A, the answer
      // for C is A.
      for (PlatWndRef t = PlatWndGet(h); t && t->owner; t = PlatWndGet(t->owner)) h = t->owner;
      return h;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

extern "C" BOOL IsChild(HWND parent, HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndGet(hwnd);
  // The climb stops at the first window without WS_CHILD, so a popup is not a child of its owner.
  // A window is not its own child, since the comparison starts with its parent.
  while (w && (w->style & WS_CHILD) && w->parent) {
    if (w->parent == parent) return TRUE;
    w = PlatWndGet(w->parent);
  }
  return FALSE;
}

extern "C" HWND GetWindow(HWND hwnd, UINT cmd) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w) return nullptr;
  // Owner and first child are answered before the parent lookup, because the desktop has children
  // but no parent, and GetTopWindow relies on asking it.
  if (cmd == GW_OWNER) return w->owner;
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  PlatWndRef p = PlatWndGet(w->parent);
  if (!p) return nullptr;
  auto& sib = p->children;
  auto it = std::find(sib.begin(), sib.end(), hwnd);
  switch (cmd) {
    case GW_HWNDFIRST: return sib.front();
    case GW_HWNDLAST: return sib.back();
    // The search can miss if the window is absent from its parent's list; next and previous then
    // give null, as they do at the ends. With siblings A, B, C, the next of B is C.
    case GW_HWNDNEXT: return (it == sib.end() || it + 1 == sib.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == sib.begin() || it == sib.end()) ? nullptr : *(it - 1);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

extern "C" HWND GetTopWindow(HWND hwnd) { return GetWindow(hwnd ? hwnd : PlatDesktop(), GW_CHILD); }

namespace {

// Snapshot of a list, so callbacks may create and destroy windows.
std::vector<HWND> ChildrenOf(HWND parent, bool deep) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  std::vector<HWND> out;
  PlatWndRef p = PlatWndGet(parent);
  if (!p) return out;
  for (HWND c : p->children) {
    // A window goes in before its own descendants: A with children A1 and A2, followed by B, gives
    // A, A1, A2, B. The recursive call takes the lock again, which the recursive mutex permits.
    out.push_back(c);
    if (deep) {
      auto sub = ChildrenOf(c, true);
      out.insert(out.end(), sub.begin(), sub.end());
    }
  }
  return out;
}

}  // namespace

extern "C" BOOL EnumWindows(WNDENUMPROC proc, LPARAM data) {
  // The callback runs without the table lock held here. Windows it destroys are skipped by the
  // IsWindow test, and windows it creates are not visited.
  for (HWND h : ChildrenOf(PlatDesktop(), false))
    if (IsWindow(h) && !proc(h, data)) return FALSE;
  return TRUE;
}

extern "C" BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM data) {
  for (HWND h : ChildrenOf(parent ? parent : PlatDesktop(), true))
    if (IsWindow(h) && !proc(h, data)) return FALSE;
  return TRUE;
}

extern "C" BOOL EnumThreadWindows(DWORD tid, WNDENUMPROC proc, LPARAM data) {
  for (HWND h : ChildrenOf(PlatDesktop(), false)) {
    PlatWndRef w = PlatWndGet(h);
    // A callback that returns false ends the enumeration with FALSE; a thread without windows
    // gives TRUE.
    if (w && w->tid == tid && !proc(h, data)) return FALSE;
  }
  return TRUE;
}

bool PlatWndMatches(const PlatWnd& w, LPCWSTR className, LPCWSTR name) {
  if (className) {
    // A class may be named by its atom in place of a string pointer, and the test must come first
    // because such a value cannot be read as text.
    if (IS_INTRESOURCE(className)) {
      if (w.cls->atom != static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(className))) return false;
    } else if (Plat_CompareNoCase(w.cls->name.c_str(), className) != 0) {
      return false;
    }
  }
  // Titles must match exactly, including case, while class names above are compared without regard
  // to case. A null title or class matches everything.
  return !name || w.text == name;
}

extern "C" HWND FindWindowExW(HWND parent, HWND after, LPCWSTR className, LPCWSTR name) {
  HWND root = parent ? parent : PlatDesktop();
  std::vector<HWND> list = ChildrenOf(root, false);
  auto it = list.begin();
  if (after) {
    // The search resumes behind the given window. If it is not among the children the iterator
    // stays at the end, so no local window is examined.
    it = std::find(list.begin(), list.end(), after);
    if (it != list.end()) ++it;
    else if (!parent && Plat_IsRemoteWindow(after)) it = list.end();
  }
  // A starting point in another process means the local windows were already passed, so the search
  // continues in the remote list from that window.
  bool pastLocal = after && Plat_IsRemoteWindow(after);
  if (!pastLocal) {
    for (; it != list.end(); ++it) {
      // Locked per window, so the lock taken here is free again before the remote search starts.
      std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
      PlatWndRef w = PlatWndGet(*it);
      if (w && PlatWndMatches(*w, className, name)) return *it;
    }
  }
  // Top-level windows of the program's other processes follow ours.
  if (!parent || parent == PlatDesktop()) return Plat_RemoteFindWindow(pastLocal ? after : nullptr, className, name);
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

extern "C" HWND FindWindowW(LPCWSTR className, LPCWSTR name) {
  return FindWindowExW(nullptr, nullptr, className, name);
}
