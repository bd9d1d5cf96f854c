// Dialog control alignment and the bounded append.
#include "tarnk/browse/dlgalign.h"

#include "platform/win32.h"

namespace {

// Both rectangles in the client coordinates of `into`; false when a control is missing.
bool DlgAlign_Rects(HWND into, HWND moved, HWND refDialog, UINT refId, RECT* own, RECT* ref) {
  HWND reference = refDialog ? GetDlgItem(refDialog, static_cast<int>(refId)) : nullptr;
  if (!moved || !reference) return false;
  GetWindowRect(moved, own);
  GetWindowRect(reference, ref);
  // SetWindowPos takes a child's position in its parent's client coordinates, so the screen
  // rectangles are converted, each as two points.
  MapWindowPoints(nullptr, into, reinterpret_cast<POINT*>(own), 2);
  MapWindowPoints(nullptr, into, reinterpret_cast<POINT*>(ref), 2);
  return true;
}

}  // namespace

// One flag of an axis moves the control and keeps its size, both flags stretch it to the
// reference, and none leaves that axis alone. With the control at 10..60 and the reference at
// 100..180, left gives 100..150, right 130..180, both 100..180.
extern "C" int KvAlignControlToOtherControl(HWND refDialog, UINT refId, HWND dialog, UINT id, DWORD flags,
                                            const RECT* adjust) {
  HWND moved = dialog ? GetDlgItem(dialog, static_cast<int>(id)) : nullptr;
  if (!moved) return 0;
  if (!refDialog) refDialog = GetParent(moved);
  RECT own{}, ref{};
  if (!DlgAlign_Rects(dialog, moved, refDialog, refId, &own, &ref)) return 0;
  const LONG width = own.right - own.left, height = own.bottom - own.top;
  RECT out = own;
  if ((flags & KVALIGN_LEFT) && (flags & KVALIGN_RIGHT)) {
    out.left = ref.left;
    out.right = ref.right;
  } else if (flags & KVALIGN_LEFT) {
    out.left = ref.left;
    out.right = ref.left + width;
  } else if (flags & KVALIGN_RIGHT) {
    out.right = ref.right;
    out.left = ref.right - width;
  }
  if ((flags & KVALIGN_TOP) && (flags & KVALIGN_BOTTOM)) {
    out.top = ref.top;
    out.bottom = ref.bottom;
  } else if (flags & KVALIGN_TOP) {
    out.top = ref.top;
    out.bottom = ref.top + height;
  } else if (flags & KVALIGN_BOTTOM) {
    out.bottom = ref.bottom;
    out.top = ref.bottom - height;
  }
  // The adjustment is added to each edge: equal left and right values shift the control, unequal
  // ones also change its width.
  if (adjust) {
    out.left += adjust->left;
    out.top += adjust->top;
    out.right += adjust->right;
    out.bottom += adjust->bottom;
  }
  return SetWindowPos(moved, nullptr, out.left, out.top, out.right - out.left, out.bottom - out.top,
                      SWP_NOZORDER | SWP_NOACTIVATE);
}

// Spans the reference's width plus the gap on both sides and keeps the control's own top and
// height: a reference at 100..180 with gap 5 gives 95..185.
extern "C" int KvSetPosHookControl(HWND hook, HWND refDialog, UINT refId, UINT id, int gap) {
  HWND moved = hook ? GetDlgItem(hook, static_cast<int>(id)) : nullptr;
  if (!moved) return 0;
  if (!refDialog) refDialog = GetParent(hook);
  RECT own{}, ref{};
  if (!DlgAlign_Rects(hook, moved, refDialog, refId, &own, &ref)) return 0;
  ref.left -= gap;
  ref.right += gap;
  return SetWindowPos(moved, nullptr, ref.left, own.top, ref.right - ref.left, own.bottom - own.top,
                      SWP_NOZORDER | SWP_NOACTIVATE);
}

// The capacity counts the whole buffer with its terminator, not the room left. With capacity 6,
// "abc" plus "defg" becomes "abcde"; the cut is not reported.
extern "C" LPWSTR KvSafeStrCat(LPWSTR dest, LPCWSTR source, int capacity) {
  if (!dest || !source || capacity <= 0) return dest;
  int length = 0;
  while (length < capacity && dest[length]) ++length;
  // No terminator within the capacity: nothing fits.
  if (length >= capacity - 1) return dest;
  int i = 0;
  while (length + i < capacity - 1 && source[i]) {
    dest[length + i] = source[i];
    ++i;
  }
  dest[length + i] = 0;
  return dest;
}

namespace {

bool DlgWrap_IsDelimiter(WCHAR c, LPCWSTR delimiters) {
  for (LPCWSTR d = delimiters; d && *d; ++d)
    if (*d == c) return true;
  return false;
}

}  // namespace

// Cuts the string in place, so it must be writable and outlive the calls that pass null to go on.
// Runs of delimiters count as one: ",a,,b" split at commas gives "a", "b", then null.
extern "C" LPWSTR KvWcsTok(LPWSTR string, LPCWSTR delimiters) {
  // Each thread goes on through its own string, as the C library's does.
  static thread_local LPWSTR next = nullptr;
  LPWSTR at = string ? string : next;
  if (!at) return nullptr;
  while (*at && DlgWrap_IsDelimiter(*at, delimiters)) ++at;
  if (!*at) {
    next = nullptr;
    return nullptr;
  }
  LPWSTR token = at;
  while (*at && !DlgWrap_IsDelimiter(*at, delimiters)) ++at;
  // At the end of the string the pointer stays on the terminator, so the next call returns null.
  if (*at) *at++ = 0;
  next = at;
  return token;
}

extern "C" LPWSTR KvWcsStr(LPCWSTR string, LPCWSTR find) {
  if (!string || !find) return nullptr;
  for (LPCWSTR at = string;; ++at) {
    int i = 0;
    while (find[i] && at[i] == find[i]) ++i;
    // Tested before the end of the string, so an empty search text matches at once, even in an
    // empty string.
    if (!find[i]) return const_cast<LPWSTR>(at);
    if (!*at) return nullptr;
  }
}

// Stays put on the terminator, and steps one UTF-16 unit, so a surrogate pair takes two calls.
extern "C" LPWSTR KvCharNext(LPCWSTR string) { return const_cast<LPWSTR>(string && *string ? string + 1 : string); }

extern "C" LONG KvGetWindowExStyle(HWND window) { return GetWindowLongW(window, GWL_EXSTYLE); }

extern "C" LONG KvSetWindowFirstWord(HWND window, LONG value) { return SetWindowLongW(window, 0, value); }

// An entry matches when it is one less than the number: with {0, 4}, the numbers 1 and 5 are found
// and 4 is not.
extern "C" BOOL KvIsNumberInArray(const DWORD* values, int count, DWORD number) {
  if (!values || count < 1) return FALSE;
  for (int i = 0; i < count; ++i)
    if (values[i] == number - 1) return TRUE;
  return FALSE;
}
