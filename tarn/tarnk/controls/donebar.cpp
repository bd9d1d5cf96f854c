/*
 * Registers and runs a window class for a two-colour progress bar. A bar's record is zero-filled,
 * hung on the window's user data in WM_CREATE and freed in WM_DESTROY; the window procedure looks
 * it up there for the messages in between. Position and maximum are stored without being checked
 * against each other. DoneBarPaint and DoneBar_Caption limit the position in the same way when
 * they use it, so the fill and the percentage agree.
 */
#include "tarnk/controls/donebar.h"

#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "tarnk/core/language/langimages.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/skins/xptheme.h"

namespace {

constexpr int kDoneBarCaptionMax = 245;
constexpr int kDoneBarUiFont = 104;

tKVDONEBAR* DoneBarRecord(HWND hwnd) {
  return reinterpret_cast<tKVDONEBAR*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Appends the value in decimal at out[len] and moves len along. Digits come out lowest first, so
// they are gathered in a scratch buffer and copied backwards. The caller must pass len below
// capacity, since the terminator is written even when no digit fits; a full buffer loses the last
// digits.
void DoneBarAppendNumber(LPWSTR out, int capacity, int& len, LONG value) {
  WCHAR digits[16];
  int n = 0;
  bool negative = value < 0;
  // Negating as unsigned keeps the lowest LONG correct: -2147483648 becomes 2147483648, which a
  // LONG can't hold.
  unsigned long v = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[n++] = static_cast<WCHAR>(u'0' + v % 10);
    v /= 10;
  } while (v);
  if (negative && len + 1 < capacity) out[len++] = u'-';
  while (n && len + 1 < capacity) out[len++] = digits[--n];
  out[len] = 0;
}

LRESULT DoneBarOnCreate(HWND hwnd, const CREATESTRUCTW* cs) {
  auto* rec = static_cast<tKVDONEBAR*>(LocalAlloc(LPTR, sizeof(tKVDONEBAR)));
  // Returning -1 from WM_CREATE makes the window creation fail, so no bar lives on without a
  // record.
  if (!rec) return -1;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(rec));
  rec->hwnd = hwnd;
  rec->maximum = 100;
  rec->showPercent = (GetWindowLongW(hwnd, GWL_STYLE) & KVDBS_PERCENT) ? 1 : 0;
  if (cs && cs->lpszName) SetWindowTextW(hwnd, cs->lpszName);
  if (XPTheme_IsActive()) {
    rec->themed = 1;
    // This font is not marked as owned, so a later WM_SETFONT or WM_DESTROY leaves it undeleted.
    rec->font = KvGetUIFont(kDoneBarUiFont);
  }
  return 0;
}

// Takes the host's font without owning it. In a themed bar a font lighter than bold is replaced by
// a bold copy that the record owns and must delete; if the copy can't be made, the host's font
// stays in use.
void DoneBarSetFont(tKVDONEBAR* rec, HFONT font) {
  if (rec->fontOwned && rec->font) DeleteObject(rec->font);
  rec->fontOwned = 0;
  rec->font = font;
  LOGFONTW lf;
  if (!rec->themed || !font || GetObjectW(font, sizeof lf, &lf) != static_cast<int>(sizeof lf)) return;
  if (lf.lfWeight >= FW_BOLD) return;
  lf.lfWeight = FW_BOLD;
  if (HFONT bold = CreateFontIndirectW(&lf)) {
    rec->font = bold;
    rec->fontOwned = 1;
  }
}

void DoneBarPaint(HWND hwnd, tKVDONEBAR* rec, HDC dc) {
  RECT inner;
  GetClientRect(hwnd, &inner);
  DrawEdge(dc, &inner, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  LONG maximum = rec->maximum < 1 ? 1 : rec->maximum;
  LONG position = rec->position > maximum ? maximum : rec->position;
  HGDIOBJ oldFont = rec->font ? SelectObject(dc, rec->font) : nullptr;
  const LONG width = inner.right - inner.left;
  // The product is taken in 64 bits because position times width can exceed a LONG. Position 50 of
  // 200 in a width of 300 fills 75 pixels.
  LONG filled = position == maximum ? width : static_cast<LONG>(static_cast<LONGLONG>(position) * width / maximum);
  // The fill starts at the inner left edge and covers its share.
  RECT fill = {inner.left, inner.top, inner.left + filled, inner.bottom};
  RECT rest = {fill.right, inner.top, inner.right, inner.bottom};
  WCHAR caption[kDoneBarCaptionMax + 24];
  int len = DoneBar_Caption(hwnd, rec, caption, kDoneBarCaptionMax + 24);
  SIZE extent{};
  GetTextExtentPoint32W(dc, caption, len, &extent);
  int x = (inner.right - extent.cx + 1) / 2;
  // A caption too wide for the bar starts at 3 and loses its end, not its beginning.
  if (x < 3) x = 3;
  int y = (inner.bottom - extent.cy + 1) / 2;
  SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  // Both calls print the whole caption at the same spot, each clipped to its own rectangle, so a
  // letter on the boundary shows both colours. The opaque rectangles also paint the background,
  // which is why WM_ERASEBKGND has nothing to do.
  ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &fill, caption, static_cast<UINT>(len), nullptr);
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &rest, caption, static_cast<UINT>(len), nullptr);
  if (oldFont) SelectObject(dc, oldFont);
}

// Returns the value just stored, not the previous one. UpdateWindow paints at once, so the bar
// moves even while its thread is busy and fetches no messages.
LRESULT DoneBarSetValue(HWND hwnd, LONG* field, WPARAM redraw, LONG value) {
  *field = value;
  if (redraw) {
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
  }
  return value;
}

LRESULT CALLBACK DoneBarWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) return DoneBarOnCreate(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
  tKVDONEBAR* rec = DoneBarRecord(hwnd);
  if (!rec) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case KVDBM_GETPOS:
      return rec->position;
    case KVDBM_GETMAX:
      return rec->maximum;
    case KVDBM_SETPOS:
      return DoneBarSetValue(hwnd, &rec->position, wParam, lParam < 0 ? 0 : static_cast<LONG>(lParam));
    case KVDBM_SETMAX:
      return DoneBarSetValue(hwnd, &rec->maximum, wParam, lParam < 2 ? 1 : static_cast<LONG>(lParam));
    case WM_DESTROY:
      if (rec->fontOwned && rec->font) DeleteObject(rec->font);
      LocalFree(rec);
      // With the pointer cleared, later messages such as WM_NCDESTROY get the default handling
      // instead of the freed record.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    case WM_SETTEXT:
      // DefWindowProcW stores the new text below; the invalidated window is painted after that.
      InvalidateRect(hwnd, nullptr, TRUE);
      break;
    case WM_SETFONT:
      DoneBarSetFont(rec, reinterpret_cast<HFONT>(wParam));
      break;
    case WM_GETFONT:
      // In a themed bar this can be the bold copy, which the next WM_SETFONT or the window's end
      // deletes.
      return reinterpret_cast<LRESULT>(rec->font);
    case WM_PAINT:
      if (wParam) {
        DoneBarPaint(hwnd, rec, reinterpret_cast<HDC>(wParam));
      } else {
        PAINTSTRUCT ps;
        if (HDC dc = BeginPaint(hwnd, &ps)) DoneBarPaint(hwnd, rec, dc);
        EndPaint(hwnd, &ps);
      }
      return 0;
    case WM_ERASEBKGND:
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_THEMECHANGED:
      if (tKVXPTHEME* theme = XPTheme_GetDefault()) XPTheme_Handle_WM_THEMECHANGED(theme, hwnd);
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// Returns the length without the terminator. The text is cut at 245 characters so that the
// painter's buffer has room for the number and its tail. Nothing separates text and number: "Copy"
// at 1 of 3 with the percent style gives "Copy33 %".
int DoneBar_Caption(HWND hwnd, const tKVDONEBAR* rec, LPWSTR out, int capacity) {
  if (capacity <= 0) return 0;
  int len = GetWindowTextW(hwnd, out, capacity < kDoneBarCaptionMax + 1 ? capacity : kDoneBarCaptionMax + 1);
  if (len < 0) len = 0;
  out[len] = 0;
  if (len == 0 || rec->showPercent) {
    LONG maximum = rec->maximum < 1 ? 1 : rec->maximum;
    LONG position = rec->position > maximum ? maximum : rec->position;
    DoneBarAppendNumber(out, capacity, len, static_cast<LONG>(static_cast<LONGLONG>(position) * 100 / maximum));
    const char16_t* tail = u" %";
    for (; *tail && len + 1 < capacity; ++tail) out[len++] = *tail;
    out[len] = 0;
  }
  return len;
}

extern "C" BOOL DoneBarInitialize(HINSTANCE module, LPCWSTR className) {
  WNDCLASSW wc{};
  // The fill and the centred caption depend on the window's size, so a resize must repaint the
  // whole bar.
  wc.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = DoneBarWndProc;
  wc.hInstance = module;
  wc.hCursor = KvLoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = className;
  return RegisterClassW(&wc) != 0;
}

extern "C" BOOL DoneBarTerminate(HINSTANCE module, LPCWSTR className) { return UnregisterClassW(className, module); }

// The range shapes the text alone: 30 of 120 prints "25 %". The fill is measured against the bar's
// own maximum, so that has to be set to the same range beforehand.
void DoneBar_ShowProgress(HWND bar, LONG position, LONG range) {
  const INT64 percent = static_cast<INT64>(position) * 100 / (range ? range : 1);
  SendMessageW(bar, KVDBM_SETPOS, 1, position);
  WCHAR text[32];
  KvPrintF(text, 32, u"%d %%", static_cast<int>(percent));
  SetWindowTextW(bar, text);
}
