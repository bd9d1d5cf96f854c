/*
 * Formats a message and puts it into a window, a dialog item or the end of an edit control. The
 * variadic entry points only open and close the argument list; SetText and SetItemText do the work
 * for four of them, and Compose decides whether formatting is needed at all. No state is kept
 * between calls, as each call formats into a buffer on its own stack.
 */
#include "tarnk/core/text/wintext.h"

#include <vector>

#include "platform/unicode.h"
#include "platform/window.h"
#include "tarnk/core/text/format.h"

namespace {

// In characters, terminator included: a shown text of 8,191 is still compared, one of 8,192 is
// simply set again.
constexpr int kCompareLimit = 8192;

// The text a wrapper shows: the format itself when it holds nothing to
// convert, else its formatted form in buffer.
LPCWSTR Compose(WCHAR* buffer, LPCWSTR format, va_list args) {
  // The caller's own pointer comes back here, so a plain text is neither copied nor cut to the
  // buffer's size.
  if (!KvHasFormatChars(format)) return format;
  KvVPrintF(buffer, KVWINTEXT_CHARS, format, args);
  return buffer;
}

int SetText(HWND window, LPCWSTR format, va_list args) {
  // A string id without a text also ends here when KvGetString gives null, and clears the window;
  // SetItemText leaves its item alone instead.
  if (!format) {
    SetWindowTextW(window, u"");
    return 0;
  }
  WCHAR buffer[KVWINTEXT_CHARS];
  LPCWSTR text = Compose(buffer, format, args);
  return SetWindowTextW(window, text) ? lstrlenW(text) : 0;
}

int SetItemText(HWND dialog, int itemId, LPCWSTR format, va_list args) {
  if (!format) return 0;
  WCHAR buffer[KVWINTEXT_CHARS];
  LPCWSTR text = Compose(buffer, format, args);
  HWND item = GetDlgItem(dialog, itemId);
  return item && SetWindowTextW(item, text) ? lstrlenW(text) : 0;
}

}  // namespace

extern "C" int KvSetWindowText(HWND window, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = SetText(window, format, args);
  va_end(args);
  return n;
}

extern "C" int KvSetWindowTextId(HKVLANG lang, HWND window, UINT stringId, ...) {
  va_list args;
  va_start(args, stringId);
  int n = SetText(window, KvGetString(lang, stringId), args);
  va_end(args);
  return n;
}

extern "C" int KvSetDlgItemText(HWND dialog, int itemId, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = SetItemText(dialog, itemId, format, args);
  va_end(args);
  return n;
}

extern "C" int KvSetDlgItemTextId(HKVLANG lang, HWND dialog, int itemId, UINT stringId, ...) {
  va_list args;
  va_start(args, stringId);
  int n = SetItemText(dialog, itemId, KvGetString(lang, stringId), args);
  va_end(args);
  return n;
}

extern "C" int KvSetDlgItemTextNoFlash(HWND dialog, int itemId, LPCWSTR format, ...) {
  if (!format) return 0;
  WCHAR buffer[KVWINTEXT_CHARS];
  va_list args;
  va_start(args, format);
  LPCWSTR text = Compose(buffer, format, args);
  va_end(args);
  HWND item = GetDlgItem(dialog, itemId);
  if (!item) return 0;
  int current = GetWindowTextLengthW(item);
  if (current + 1 <= kCompareLimit) {
    std::vector<WCHAR> shown(static_cast<size_t>(current) + 1);
    int n = GetWindowTextW(item, shown.data(), current + 1);
    // The length is checked as well because GetWindowTextLengthW may report more than the real
    // text holds; a mismatch just leads to an ordinary set.
    if (n == current && lstrcmpW(shown.data(), text) == 0) return current;
  }
  return SetWindowTextW(item, text) ? lstrlenW(text) : 0;
}

extern "C" int KvMEditPrintF(HWND edit, LPCWSTR format, ...) {
  if (!format) {
    SetWindowTextW(edit, u"");
    return 0;
  }
  bool lineBreak = true;
  // "~~Done" loses both marks and is appended as "Done" with no line break.
  while (*format == u'~') {
    ++format;
    lineBreak = false;
  }
  WCHAR buffer[KVWINTEXT_CHARS];
  va_list args;
  va_start(args, format);
  int n = KvVPrintF(buffer, KVWINTEXT_CHARS, format, args);
  va_end(args);
  // The caret goes to the end first, so the text is appended even when the
  // user has clicked elsewhere in the control.
  WPARAM end = static_cast<WPARAM>(GetWindowTextLengthW(edit));
  SendMessageW(edit, EM_SETSEL, end, static_cast<LPARAM>(end));
  SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(buffer));
  // Replacing the selection leaves the caret behind the new text, so the break lands after it
  // without another EM_SETSEL. It is not counted in the result.
  if (lineBreak) SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"\r\n"));
  return n;
}
