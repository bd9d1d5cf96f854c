/*
 * Sends mouse wheel messages on to the window under the pointer, turns wheel steps into scroll bar
 * messages, and registers the running program in the mouse driver's exception list in the
 * registry. KvWheel_Initialize stores the preferences and makes that registry entry;
 * KvWheel_PassToHover does nothing while the preferences are zero. KvWheel_ScrollWindow works
 * without them and keeps the system's line count for the window it last scrolled. That cache and
 * the nesting counter are plain globals without locking, so calls belong on one thread.
 */
#include "tarnk/skins/kvwheel.h"

#include "platform/win32.h"
#include "tarnk/skins/kvwheel_internal.h"

namespace {

DWORD g_wheelPrefs = 1;
// -1 idle; a nested PassToHover (the receiver passing it on again) sees 0.
int g_wheelNesting = -1;
HWND g_wheelLinesWindow = nullptr;
UINT g_wheelLines = 3;

bool WheelHasRange(HWND hwnd, int bar) {
  int lo = 0, hi = 0;
  if (!GetScrollRange(hwnd, bar, &lo, &hi)) return false;
  return hi > lo;
}

const WCHAR kWheelExceptionsKey[] = u"Control Panel\\Microsoft Input Devices\\Mouse\\Exceptions";

// Digits only, 1001..1999; anything else is no entry of ours to count.
int WheelExceptionNumber(const WCHAR* name) {
  int n = 0, digits = 0;
  for (; *name; ++name, ++digits) {
    // Stopping after five digits also keeps n from overflowing on long names.
    if (*name < u'0' || *name > u'9' || digits >= 5) return -1;
    n = n * 10 + (*name - u'0');
  }
  return digits ? n : -1;
}

}  // namespace

// A scroll bar counts only if its style bit is set and its range is not empty.
bool KvWheel_CanScroll(HWND hwnd, int bar) {
  LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  LONG need = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
  return (style & need) && WheelHasRange(hwnd, bar);
}

extern "C" LONG KvWheel_Initialize(HINSTANCE, DWORD prefs) {
  g_wheelPrefs = prefs;
  return KvWheel_ExcludeIntelliPointScrolling();
}

extern "C" DWORD KvWheel_UpdatePrefs(DWORD prefs) {
  g_wheelPrefs = prefs;
  return prefs;
}

extern "C" void KvWheel_Terminate() {}
extern "C" BOOL KvWheel_CreateKvGlobalSubclasses() { return FALSE; }
extern "C" void KvWheel_DeleteKvGlobalSubclasses() {}

extern "C" BOOL KvWheel_PassToHover(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  // Only the focus window passes the wheel on, and not while the mouse is captured. The forwarded
  // mark stops a message from being passed on twice.
  if (!g_wheelPrefs || GetCapture() || (LOWORD(wParam) & KVWHEEL_FORWARDED) || GetFocus() != hwnd) return FALSE;
  if (++g_wheelNesting != 0) {
    g_wheelNesting = -1;
    return FALSE;
  }
  // Wheel messages carry screen coordinates, which WindowFromPoint expects; they are signed, as
  // monitors left of or above the primary one have negative positions.
  POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  HWND under = WindowFromPoint(pt);
  BOOL passed = FALSE;
  DWORD ours = 0, theirs = 0;
  if (under && under != hwnd) {
    GetWindowThreadProcessId(hwnd, &ours);
    GetWindowThreadProcessId(under, &theirs);
    // Both ids are process ids, so windows of other programs don't get the message.
    if (ours == theirs) {
      SendMessageW(under, WM_MOUSEWHEEL, wParam | KVWHEEL_FORWARDED, lParam);
      passed = TRUE;
    }
  }
  g_wheelNesting = -1;
  return passed;
}

extern "C" HWND KvWheel_GetControlWindow(WPARAM wParam, LPARAM lParam, UINT* controlId) {
  if (!(LOWORD(wParam) & KVWHEEL_FROMCHILD)) return nullptr;
  POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  HWND under = WindowFromPoint(pt);
  if (under && controlId) *controlId = static_cast<UINT>(GetDlgCtrlID(under));
  return under;
}

extern "C" void KvWheel_ScrollWindow(HWND hwnd, UINT bar, UINT direction, UINT count) {
  if (count == 0 || !IsWindow(hwnd)) return;
  if (bar == KVWHEEL_DEFAULT) {
    bool v = KvWheel_CanScroll(hwnd, SB_VERT);
    // Horizontal wins only when the vertical bar can't scroll or Shift is held down.
    bool h = KvWheel_CanScroll(hwnd, SB_HORZ) && (!v || GetKeyState(VK_SHIFT) < 0);
    if (h) bar = 1;
    else if (v) bar = 2;
    else return;
  }
  bool vertical = bar == 2;
  UINT lines;
  if (count != KVWHEEL_DEFAULT) {
    lines = count > 5 ? 5 : count;
  } else if (vertical) {
    // The system setting is read again only when the target window changes, which saves a query on
    // each wheel step.
    if (hwnd != g_wheelLinesWindow) {
      UINT sys = 0;
      SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &sys, 0);
      g_wheelLines = sys ? sys : 3;
      g_wheelLinesWindow = hwnd;
    }
    lines = g_wheelLines;
  } else {
    lines = 1;
  }
  WPARAM code = direction == 1 ? SB_LINEUP : SB_LINEDOWN;
  // This value is the system's setting for scrolling a page at a time; taken as a count it would
  // send over four billion messages.
  if (vertical && lines == 0xFFFFFFFFu) {
    code = direction == 1 ? SB_PAGEUP : SB_PAGEDOWN;
    lines = 1;
  }
  UINT msg = vertical ? WM_VSCROLL : WM_HSCROLL;
  for (UINT i = 0; i < lines; ++i) SendMessageW(hwnd, msg, code, 0);
}

extern "C" LONG KvWheel_ExcludeIntelliPointScrolling() {
  WCHAR path[MAX_PATH] = {};
  DWORD len = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means that the path was cut off, so the file name at its end can't be
  // relied on.
  if (len == 0 || len >= MAX_PATH) return ERROR_INVALID_FUNCTION;
  const WCHAR* file = path;
  for (const WCHAR* p = path; *p; ++p)
    if (*p == u'\\' || *p == u'/') file = p + 1;

  // Tracks the largest number seen, since keys need not be listed in numeric order. Starting at
  // 1000 makes the first new entry 1001; gaps are not filled.
  int highest = 1000;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kWheelExceptionsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    WCHAR name[32];
    for (DWORD i = 0;; ++i) {
      DWORD cch = 32;
      LSTATUS rc = RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
      // A name too long for the buffer can't be one of the four-digit entries.
      if (rc == ERROR_MORE_DATA) continue;
      if (rc != ERROR_SUCCESS) break;
      int n = WheelExceptionNumber(name);
      if (n < 1001 || n > 1999) continue;
      if (n > highest) highest = n;
      HKEY sub = nullptr;
      if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
      WCHAR stored[MAX_PATH] = {};
      // The last character is held back, so the text stays terminated even if the registry value
      // isn't.
      DWORD type = 0, bytes = sizeof(stored) - sizeof(WCHAR);
      LSTATUS q = RegQueryValueExW(sub, u"Filename", nullptr, &type, reinterpret_cast<BYTE*>(stored), &bytes);
      RegCloseKey(sub);
      if (q == ERROR_SUCCESS && type == REG_SZ && lstrcmpiW(stored, file) == 0) {
        RegCloseKey(key);
        return ERROR_SUCCESS;
      }
    }
    RegCloseKey(key);
  }
  // Every number is taken: there is no entry left to make.
  if (highest >= 1999) return ERROR_NO_MORE_ITEMS;

  WCHAR sub[80];
  int n = highest + 1, at = 0;
  for (const WCHAR* p = kWheelExceptionsKey; *p; ++p) sub[at++] = *p;
  sub[at++] = u'\\';
  // Writes the four digits one by one: 1042 gives 1, 0, 4, 2.
  sub[at++] = static_cast<WCHAR>(u'0' + n / 1000);
  sub[at++] = static_cast<WCHAR>(u'0' + n / 100 % 10);
  sub[at++] = static_cast<WCHAR>(u'0' + n / 10 % 10);
  sub[at++] = static_cast<WCHAR>(u'0' + n % 10);
  sub[at] = 0;
  HKEY made = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, sub, 0, nullptr, 0, KEY_WRITE, nullptr, &made, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  static const WCHAR kDescription[] = u"Halvern Application";
  DWORD version = 0xFFFFFFFFu;
  DWORD fileBytes = static_cast<DWORD>(lstrlenW(file) * sizeof(WCHAR));
  rc = RegSetValueExW(made, u"Filename", 0, REG_SZ, reinterpret_cast<const BYTE*>(file), fileBytes);
  if (rc == ERROR_SUCCESS)
    rc = RegSetValueExW(made, u"Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(kDescription),
                        sizeof(kDescription) - sizeof(WCHAR));
  if (rc == ERROR_SUCCESS)
    rc = RegSetValueExW(made, u"Version", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&version), sizeof(version));
  RegCloseKey(made);
  return rc;
}
