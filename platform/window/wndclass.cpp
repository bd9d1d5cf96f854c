// Window classes: registration by name (or atom), per module or global, and
// the class data windows share.
#include <cstring>

#include "platform/lasterror.h"
#include "platform/unicode.h"
#include "platform/window/commctrl_internal.h"
#include "platform/window/edit.h"
#include "platform/window/message.h"
#include "platform/window/scrollbar_internal.h"
#include "platform/window/wnd.h"
#include "platform/window/wndclass_internal.h"
#include "platform/window/wnd_internal.h"

namespace {

// Keeps the list of registered window classes and answers lookups, queries and changes on it.
// Registration checks the caller's description, copies it into a shared record and appends that to
// the list; PlatFindClass later picks a record by name or atom and by module. Windows point to the
// same record, so a change made through one window's class functions is seen by the others of that
// class. List and records are guarded by the window lock, which is recursive because the exported
// functions call one another while holding it.
std::vector<PlatWndClassRef>& Classes() {
  // Allocated once and never freed, so the list stays usable while other static objects are being
  // destroyed at exit.
  static auto* classes = new std::vector<PlatWndClassRef>;
  return *classes;
}

// Compares without regard to case, but folds only a to z: "Edit" equals "EDIT", while accented
// letters must match exactly. b ends at its terminator; if it is longer than a the loop fails, if
// shorter the final length test does.
bool SameName(const std::u16string& a, LPCWSTR b) {
  size_t n = 0;
  for (; b[n]; ++n) {
    if (n >= a.size()) return false;
    char16_t x = a[n], y = b[n];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return n == a.size();
}

bool NameMatches(const PlatWndClass& c, LPCWSTR name) {
  // An integer name is an atom in pointer form and must not be read as a string, so this test
  // comes first.
  if (IS_INTRESOURCE(name)) return c.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
  return SameName(c.name, name);
}

}  // namespace

// Window lock held. Local classes of the module first, then global ones,
// then those of the system.
PlatWndClassRef PlatFindClass(LPCWSTR name, HINSTANCE instance) {
  if (!name) return nullptr;
  // These calls come before the search so that built-in classes can be found on the very first
  // lookup. Repeating them adds no duplicates through PlatRegisterSystemClass, which returns early
  // for a system class already listed.
  PlatRegisterSystemClasses();
  PlatRegisterScrollBarClass();
  PlatRegisterCommonControlClasses();
  PlatWndClassRef global;
  for (auto& c : Classes()) {
    if (!NameMatches(*c, name)) continue;
    // The module's own non-global class ends the search at once, which lets it shadow a global or
    // system class of the same name.
    if (c->instance == instance && !(c->style & CS_GLOBALCLASS)) return c;
    // Other matches are only remembered. A later global match replaces an earlier one, and a
    // non-global class of another module is kept only if no global one turns up.
    if (!global || (c->style & CS_GLOBALCLASS)) global = c;
  }
  return global;
}

static ATOM Register(const WNDCLASSEXW& wc) {
  // The integer test guards the read of the first character, since an atom does not point to a
  // string. Negative extra sizes must be refused before they are cast to size_t for the allocation
  // below.
  if (!wc.lpszClassName || (!IS_INTRESOURCE(wc.lpszClassName) && !*wc.lpszClassName) || wc.cbClsExtra < 0 ||
      wc.cbWndExtra < 0 || wc.cbClsExtra > 40000 || wc.cbWndExtra > 40000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  // A name is taken if the same module has it, or if both the old and the new class are global.
  // System classes do not count, so a module may register its own "EDIT".
  for (auto& c : Classes())
    if (NameMatches(*c, wc.lpszClassName) &&
        (c->instance == wc.hInstance || ((c->style & CS_GLOBALCLASS) && (wc.style & CS_GLOBALCLASS))) &&
        !c->isSystem) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  auto c = std::make_shared<PlatWndClass>();
  c->name = IS_INTRESOURCE(wc.lpszClassName) ? Plat_AtomName(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(wc.lpszClassName)))
                                             : std::u16string(wc.lpszClassName);
  // A string name is given an atom here, so the class can afterwards be found by either form.
  c->atom = IS_INTRESOURCE(wc.lpszClassName) ? static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(wc.lpszClassName))
                                             : static_cast<ATOM>(Plat_RegisterAtomName(wc.lpszClassName));
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  c->clsExtra = wc.cbClsExtra;
  c->wndExtra = wc.cbWndExtra;
  c->instance = wc.hInstance;
  c->icon = wc.hIcon;
  c->iconSm = wc.hIconSm;
  c->cursor = wc.hCursor;
  c->background = wc.hbrBackground;
  if (wc.lpszMenuName) {
    // An integer menu name is kept as it is; a string is copied, so the caller's buffer may go
    // away after registration.
    if (IS_INTRESOURCE(wc.lpszMenuName)) c->menuId = wc.lpszMenuName;
    else c->menuName = wc.lpszMenuName;
  }
  // Zero-filled and sized here for good; the class long functions check their offsets against this
  // size.
  c->extra.assign(static_cast<size_t>(wc.cbClsExtra), 0);
  Classes().push_back(c);
  return c->atom;
}

extern "C" ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Register(*wc);
}

// Widens the older structure and shares the path above. It has no small icon, so hIconSm stays
// NULL.
extern "C" ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDCLASSEXW ex{};
  ex.cbSize = sizeof ex;
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return Register(ex);
}

// Registers a class of the layer itself (EDIT and the like); it may be
// superclassed and shadowed by callers' own classes of the same name.
void PlatRegisterSystemClass(LPCWSTR name, WNDPROC proc, UINT style, int wndExtra, HCURSOR cursor, HBRUSH background) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  for (auto& c : Classes())
    if (c->isSystem && NameMatches(*c, name)) return;
  auto c = std::make_shared<PlatWndClass>();
  c->name = name;
  c->atom = static_cast<ATOM>(Plat_RegisterAtomName(name));
  // The global flag keeps a system class out of the local match in PlatFindClass, so a module's
  // own class goes first.
  c->style = style | CS_GLOBALCLASS;
  c->proc = proc;
  c->wndExtra = wndExtra;
  c->cursor = cursor;
  c->background = background;
  c->isSystem = true;
  Classes().push_back(c);
}

extern "C" BOOL UnregisterClassW(LPCWSTR name, HINSTANCE instance) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  auto& cs = Classes();
  for (auto it = cs.begin(); it != cs.end(); ++it) {
    PlatWndClass& c = **it;
    // A module can remove its own classes and global ones of other modules, but not system
    // classes.
    if (!NameMatches(c, name) || c.isSystem || (c.instance != instance && !(c.style & CS_GLOBALCLASS))) continue;
    if (c.windows > 0) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
    // Erasing invalidates both the iterator and the reference c, so the function has to return
    // right after it.
    cs.erase(it);
    return TRUE;
  }
  SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
  return FALSE;
}

extern "C" BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR name, LPWNDCLASSEXW wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndClassRef c = PlatFindClass(name, instance);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // The structure is cleared next, so the caller's cbSize is saved here and put back.
  UINT size = wc->cbSize;
  *wc = WNDCLASSEXW{};
  wc->cbSize = size;
  // The flag that the layer added to its own classes is hidden. A caller who copies this
  // description to register a class based on it thus gets a local class unless it asks for a
  // global one.
  wc->style = c->style & ~(c->isSystem ? CS_GLOBALCLASS : 0u);
  wc->lpfnWndProc = c->proc;
  wc->cbClsExtra = c->clsExtra;
  wc->cbWndExtra = c->wndExtra;
  // System classes report no module, so a caller reusing the description has to fill in its own.
  wc->hInstance = c->isSystem ? nullptr : c->instance;
  wc->hIcon = c->icon;
  wc->hIconSm = c->iconSm;
  wc->hCursor = c->cursor;
  wc->hbrBackground = c->background;
  wc->lpszMenuName = c->menuId ? c->menuId : (c->menuName.empty() ? nullptr : c->menuName.c_str());
  // The pointer stays valid while the class is registered.
  wc->lpszClassName = c->name.c_str();
  // Success is reported as the class atom, not as TRUE, so test the result for nonzero.
  return static_cast<BOOL>(c->atom);
}

// Goes through the extended query and copies the fields both structures have; the name pointers
// still refer to the class record.
extern "C" BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR name, LPWNDCLASSW wc) {
  WNDCLASSEXW ex{};
  ex.cbSize = sizeof ex;
  if (!wc || !GetClassInfoExW(instance, name, &ex)) return FALSE;
  wc->style = ex.style;
  wc->lpfnWndProc = ex.lpfnWndProc;
  wc->cbClsExtra = ex.cbClsExtra;
  wc->cbWndExtra = ex.cbWndExtra;
  wc->hInstance = ex.hInstance;
  wc->hIcon = ex.hIcon;
  wc->hCursor = ex.hCursor;
  wc->hbrBackground = ex.hbrBackground;
  wc->lpszMenuName = ex.lpszMenuName;
  wc->lpszClassName = ex.lpszClassName;
  return TRUE;
}

extern "C" int GetClassNameW(HWND hwnd, LPWSTR name, int max) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w || !name || max <= 0) return 0;
  // Leaves room for the terminator: "Button" with max 4 gives "But" and returns 3.
  int n = std::min(static_cast<int>(w->cls->name.size()), max - 1);
  std::memcpy(name, w->cls->name.data(), static_cast<size_t>(n) * sizeof(WCHAR));
  name[n] = 0;
  return n;
}

extern "C" ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w) return 0;
  PlatWndClass& c = *w->cls;
  if (index >= 0) {
    if (static_cast<size_t>(index) + sizeof(ULONG_PTR) > c.extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    ULONG_PTR v;
    std::memcpy(&v, c.extra.data() + index, sizeof v);
    return v;
  }
  switch (index) {
    case GCL_STYLE: return c.style;
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(c.wndExtra);
    case GCL_CBCLSEXTRA: return static_cast<ULONG_PTR>(c.clsExtra);
    case GCLP_HMODULE: return reinterpret_cast<ULONG_PTR>(c.instance);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HICONSM: return reinterpret_cast<ULONG_PTR>(c.iconSm);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c.background);
    case GCW_ATOM: return c.atom;
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
}

extern "C" ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w) return 0;
  PlatWndClass& c = *w->cls;
  // The getter takes the recursive lock a second time. It also sets the last error for a bad
  // index, so the range check below can return quietly.
  ULONG_PTR old = GetClassLongPtrW(hwnd, index);
  if (index >= 0) {
    if (static_cast<size_t>(index) + sizeof(ULONG_PTR) > c.extra.size()) return 0;
    std::memcpy(c.extra.data() + index, &value, sizeof value);
    return old;
  }
  switch (index) {
    case GCL_STYLE: c.style = static_cast<UINT>(value); break;
    // Only the class's procedure changes; the proc field that each window record has of its own is
    // left alone.
    case GCLP_WNDPROC: c.proc = reinterpret_cast<WNDPROC>(value); break;
    case GCLP_HICON: c.icon = reinterpret_cast<HICON>(value); break;
    case GCLP_HICONSM: c.iconSm = reinterpret_cast<HICON>(value); break;
    case GCLP_HCURSOR: c.cursor = reinterpret_cast<HCURSOR>(value); break;
    case GCLP_HBRBACKGROUND: c.background = reinterpret_cast<HBRUSH>(value); break;
    // The extra sizes, module and atom can be read but end up here when written, returning 0 with
    // ERROR_INVALID_INDEX.
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
  return old;
}

extern "C" DWORD GetClassLongW(HWND hwnd, int index) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w) return 0;
  // Extra bytes are handled here because the pointer-sized version would demand 8 bytes on a
  // 64-bit build: with 4 extra bytes, index 0 is valid here but not there.
  if (index >= 0) {
    if (static_cast<size_t>(index) + 4 > w->cls->extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    DWORD v;
    std::memcpy(&v, w->cls->extra.data() + index, 4);
    return v;
  }
  // Handles and procedure addresses are cut to their low 32 bits; use GetClassLongPtrW for those.
  return static_cast<DWORD>(GetClassLongPtrW(hwnd, index));
}

extern "C" DWORD SetClassLongW(HWND hwnd, int index, LONG value) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w) return 0;
  if (index >= 0) {
    DWORD old = GetClassLongW(hwnd, index);
    if (static_cast<size_t>(index) + 4 > w->cls->extra.size()) return 0;
    // Writes exactly 4 bytes, so a value stored right behind this one is not overwritten.
    std::memcpy(w->cls->extra.data() + index, &value, 4);
    return old;
  }
  return static_cast<DWORD>(SetClassLongPtrW(hwnd, index, value));
}

// Puts the control id in the low word and the code in the high word: id 5 with code 0x0300 gives
// 0x03000005. The call returns only after the parent has handled the message, and without a parent
// nothing is sent.
void PlatNotifyParent(HWND h, WORD code) {
  if (HWND p = GetParent(h))
    SendMessageW(p, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code), reinterpret_cast<LPARAM>(h));
}

std::u16string PlatWindowText(HWND h) {
  int n = GetWindowTextLengthW(h);
  // One character more than the length, for the terminator that WM_GETTEXT writes.
  std::u16string s(static_cast<size_t>(n) + 1, u'\0');
  n = GetWindowTextW(h, s.data(), n + 1);
  // Trims to what was really copied, because the text can change between the two messages. An
  // unknown window gives an empty string.
  s.resize(static_cast<size_t>(n > 0 ? n : 0));
  return s;
}
