// Window data: styles, procedures, ids, user data and extra bytes,
// properties and text.
#include <cstring>

#include "platform/lasterror.h"
#include "platform/unicode.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/remote.h"
#include "platform/window/wnd.h"
#include "platform/window/wnd_internal.h"
#include "platform/window/wndclass_internal.h"

namespace {

// Reads and changes what a window record holds: its named fields, extra bytes and property list,
// and its text by way of messages. The long and word accessors all run through ReadLong and
// WriteLong, which differ per caller only in the byte size passed. The record is shared between
// threads and guarded by the window lock, which is recursive, so a helper may take it again. Style
// and text changes call the window's procedure through SendMessageW, and that must happen without
// the lock; callers of those paths must not hold it either.
LONG_PTR ReadLong(HWND hwnd, int index, size_t size) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w) return 0;
  if (index >= 0) {
    // The whole value has to fit. With 8 extra bytes, index 4 works for a 4-byte value (4 + 4 = 8)
    // but fails for an 8-byte one (12 > 8).
    if (static_cast<size_t>(index) + size > w->extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    // The offset need not be aligned, hence memcpy instead of a pointer cast. Below, a 2-byte
    // value is zero-extended and a 4-byte one sign-extended: FFFF gives 65535, FFFFFFFF gives -1.
    if (size == sizeof(LONG_PTR)) {
      LONG_PTR v;
      std::memcpy(&v, w->extra.data() + index, sizeof v);
      return v;
    }
    if (size == 2) {
      WORD v;
      std::memcpy(&v, w->extra.data() + index, 2);
      return v;
    }
    LONG v;
    std::memcpy(&v, w->extra.data() + index, 4);
    return v;
  }
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      // A top-level window's parent field is the desktop, so its owner is reported instead.
      return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    // Sign-extends: a style with WS_POPUP (0x80000000) comes back negative, and a cast to DWORD
    // restores the bits.
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    case GWLP_ID: return static_cast<LONG_PTR>(w->id);
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
}

LONG_PTR WriteLong(HWND hwnd, int index, LONG_PTR value, size_t size) {
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w) return 0;
  // Besides fetching the return value, this read sets the last error for a bad index, which is why
  // the range check further down returns without setting one.
  LONG_PTR old = ReadLong(hwnd, index, size);
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    STYLESTRUCT ss{static_cast<DWORD>(old), static_cast<DWORD>(value)};
    // The procedure may edit ss.styleNew while it handles this message; the edited value is the
    // one stored.
    SendMessageW(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    {
      std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
      if (index == GWL_STYLE) {
        // Visibility changes only through ShowWindow and SetWindowPos.
        const DWORD keep = WS_VISIBLE;
        // Carries the present WS_VISIBLE bit over, so a new style cannot hide the window: a style
        // of 0x10000000 given 0x00C00000 becomes 0x10C00000.
        w->style = (ss.styleNew & ~keep) | (w->style & keep);
        if (ss.styleNew & keep & ~w->style) w->style |= WS_VISIBLE;
      } else {
        w->exStyle = ss.styleNew;
      }
    }
    SendMessageW(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    return old;
  }
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  if (index >= 0) {
    if (static_cast<size_t>(index) + size > w->extra.size()) return 0;
    std::memcpy(w->extra.data() + index, &value, size);  // little-endian: the low bytes
    return old;
  }
  switch (index) {
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); break;
    case GWLP_HWNDPARENT:
      // For a child window nothing is stored, and the old parent is still returned.
      if (!(w->style & WS_CHILD)) w->owner = reinterpret_cast<HWND>(value);
      break;
    case GWLP_USERDATA: w->userData = value; break;
    case GWLP_ID: w->id = static_cast<UINT_PTR>(value); break;
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
  return old;
}

}  // namespace

extern "C" LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) { return ReadLong(hwnd, index, sizeof(LONG_PTR)); }
extern "C" LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  return WriteLong(hwnd, index, value, sizeof(LONG_PTR));
}
extern "C" LONG GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(ReadLong(hwnd, index, 4)); }
extern "C" LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(WriteLong(hwnd, index, value, 4));
}
extern "C" WORD GetWindowWord(HWND hwnd, int index) { return static_cast<WORD>(ReadLong(hwnd, index, 2)); }
extern "C" WORD SetWindowWord(HWND hwnd, int index, WORD value) {
  return static_cast<WORD>(WriteLong(hwnd, index, value, 2));
}

// Properties: named by string or by atom (an integer "name").
namespace {
// Turns both forms of a name into one string key. An atom with a registered name shares its key
// with that string; one without becomes its decimal number, so 49200 gives "#49200". NULL would
// count as atom 0, so callers reject it first.
std::u16string PropKey(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) {
    std::u16string s = Plat_AtomName(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)));
    if (!s.empty()) return s;
    return u"#" + Plat_FromUtf8(std::to_string(reinterpret_cast<ULONG_PTR>(name)));
  }
  return name;
}
}  // namespace

extern "C" BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w || !name) return FALSE;
  std::u16string key = PropKey(name);
  // A match is overwritten in place, which keeps at most one entry per name, whatever its letter
  // case.
  for (auto& p : w->props)
    if (Plat_CompareNoCase(p.first.c_str(), key.c_str()) == 0) {
      p.second = data;
      return TRUE;
    }
  w->props.emplace_back(key, data);
  return TRUE;
}

extern "C" HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndGet(hwnd);
  if (!w || !name) return nullptr;
  std::u16string key = PropKey(name);
  for (auto& p : w->props)
    if (Plat_CompareNoCase(p.first.c_str(), key.c_str()) == 0) return p.second;
  // NULL also comes back for a property whose stored handle is NULL.
  return nullptr;
}

extern "C" HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndGet(hwnd);
  if (!w || !name) return nullptr;
  std::u16string key = PropKey(name);
  for (auto it = w->props.begin(); it != w->props.end(); ++it)
    if (Plat_CompareNoCase(it->first.c_str(), key.c_str()) == 0) {
      HANDLE h = it->second;
      w->props.erase(it);
      return h;
    }
  return nullptr;
}

extern "C" int EnumPropsExW(HWND hwnd, PROPENUMPROCW proc, LPARAM) {
  std::vector<std::pair<std::u16string, HANDLE>> props;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef w = PlatWndCheck(hwnd);
    if (!w) return -1;
    // The callback runs on this copy with the lock released, so it may set or remove properties
    // without upsetting the loop. Entries removed meanwhile are still reported.
    props = w->props;
  }
  int last = -1;
  for (auto& p : props) {
    last = proc(hwnd, p.first.c_str(), p.second);
    if (!last) break;
  }
  return last;
}

extern "C" BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!PlatWndCheck(hwnd)) return FALSE;
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

extern "C" int GetWindowTextW(HWND hwnd, LPWSTR text, int max) {
  if (!text || max <= 0) return 0;
  // Done before the handle check, so the caller has an empty string even when the window does not
  // exist.
  text[0] = 0;
  if (!PlatWndCheck(hwnd)) return 0;
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(text)));
}

extern "C" int GetWindowTextLengthW(HWND hwnd) {
  if (!PlatWndCheck(hwnd)) return 0;
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

extern "C" int GetDlgCtrlID(HWND hwnd) {
  PlatWndRef w = PlatWndCheck(hwnd);
  // Only a child's id field is a control id; for a top-level window the same field holds the menu.
  return w && (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

extern "C" HWND GetDlgItem(HWND parent, int id) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef p = PlatWndCheck(parent);
  if (!p) return nullptr;
  // Children are kept topmost first, so among duplicate ids the one highest in the z-order wins.
  for (HWND c : p->children) {
    PlatWndRef w = PlatWndGet(c);
    if (w && static_cast<int>(w->id) == id) return c;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}
