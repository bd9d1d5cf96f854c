// The helpers the list-like controls share (listlike_internal.h).
#include <algorithm>

#include "platform/gdi.h"
#include "platform/threads/clock.h"
#include "platform/unicode.h"
#include "platform/window/dialog.h"
#include "platform/window/input.h"
#include "platform/window/listbox_internal.h"
#include "platform/window/listlike_internal.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/rect.h"
#include "platform/window/scrollbar.h"
#include "platform/window/wnd.h"

namespace {

// Holds the window-independent steps that list-like controls build on: measuring, turning scroll
// codes into positions, matching typed prefixes, filtering a label field's keys and making drag
// images. Most functions keep nothing between calls; type-ahead state stays in the caller's
// PlatTypeAhead. A drag image takes two calls, PlatDragCanvasBegin and then PlatDragCanvasFinish,
// with the caller drawing in between.
constexpr int64_t kListlikeTypeAheadMs = 1000;
constexpr WCHAR kListlikeEscape = 27;

}  // namespace

// A client rectangle starts at 0,0, so its right edge is the width. The zeroed rectangle makes a
// failed query give 0.
int PlatClientWidth(HWND h) {
  RECT r{};
  GetClientRect(h, &r);
  return r.right;
}

int PlatClientHeight(HWND h) {
  RECT r{};
  GetClientRect(h, &r);
  return r.bottom;
}

// With a 13-pixel line and a 16-pixel image this is max(16, 17) = 17.
int PlatListRowHeight(HWND h, HFONT font, int imageHeight) {
  return std::max(PlatFontLineHeight(h, font) + 3, imageHeight + 1);
}

// The result is not clamped: a line up from 0 gives -1, and SB_BOTTOM gives nMax even when the
// last page starts earlier. The caller has to limit it.
bool PlatScrollCodeTarget(HWND h, int bar, WORD code, int from, int line, int page, int* pos) {
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(h, bar, &si);
  switch (code) {
    case SB_LINEUP: *pos = from - line; return true;
    case SB_LINEDOWN: *pos = from + line; return true;
    case SB_PAGEUP: *pos = from - page; return true;
    case SB_PAGEDOWN: *pos = from + page; return true;
    case SB_THUMBTRACK:
    // nTrackPos is the full 32-bit thumb position; the scroll message itself carries only 16 bits.
    case SB_THUMBPOSITION: *pos = si.nTrackPos; return true;
    case SB_TOP: *pos = si.nMin; return true;
    case SB_BOTTOM: *pos = si.nMax; return true;
    default: return false;
  }
}

bool PlatTypeAheadAdd(PlatTypeAhead* t, WCHAR ch, std::u16string* prefix, bool* stepPast) {
  if (ch < u' ') return false;
  const int64_t now = Plat_NowMs();
  // Expiry comes before the space test, so a space typed after a pause counts as a leading space
  // again.
  if (now - t->at > kListlikeTypeAheadMs) t->typed.clear();
  if (ch == u' ' && t->typed.empty()) return false;
  t->at = now;
  t->typed += ch;
  // "b" then "b" gives prefix "b" and steps past the current entry; "b" then "a" gives "ba" and
  // may stay on it. A single first letter counts as a repeat too.
  const bool repeat = std::all_of(t->typed.begin(), t->typed.end(), [&](char16_t c) { return c == t->typed[0]; });
  *prefix = repeat ? t->typed.substr(0, 1) : t->typed;
  *stepPast = repeat;
  return true;
}

bool PlatStartsWithNoCase(const std::u16string& text, const std::u16string& prefix) {
  return text.size() >= prefix.size() && lstrcmpiW(text.substr(0, prefix.size()).c_str(), prefix.c_str()) == 0;
}

LRESULT PlatLabelEditMessage(HWND edit, UINT m, WPARAM w, LPARAM l, WNDPROC base, HWND host,
                             void (*end)(HWND host, bool commit), bool (*editing)(HWND host, HWND edit)) {
  switch (m) {
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS | CallWindowProcW(base, edit, m, w, l);
    case WM_KEYDOWN:
      if (w == VK_RETURN || w == VK_ESCAPE) {
        end(host, w == VK_RETURN);
        return 0;
      }
      break;
    case WM_CHAR:
      // The key-down has already been acted on; its character must not reach the field as well.
      if (w == u'\r' || w == kListlikeEscape) return 0;
      break;
    case WM_KILLFOCUS: {
      const LRESULT r = CallWindowProcW(base, edit, m, w, l);
      // Asked after the base procedure has run, because ending the edit can itself take the focus
      // away and must not happen twice.
      if (editing(host, edit)) end(host, true);
      return r;
    }
    default: break;
  }
  return CallWindowProcW(base, edit, m, w, l);
}

PlatDragCanvas PlatDragCanvasBegin(HWND h, int width, int height, HFONT font) {
  PlatDragCanvas c;
  c.width = width;
  c.height = height;
  HDC screen = GetDC(h);
  c.dc = CreateCompatibleDC(screen);
  c.bitmap = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(h, screen);
  c.oldBitmap = SelectObject(c.dc, c.bitmap);
  RECT all{0, 0, width, height};
  FillRect(c.dc, &all, GetSysColorBrush(COLOR_WINDOW));
  c.oldFont = SelectObject(c.dc, font);
  SetBkMode(c.dc, TRANSPARENT);
  return c;
}

HIMAGELIST PlatDragCanvasFinish(PlatDragCanvas* c) {
  SetViewportOrgEx(c->dc, 0, 0, nullptr);
  SelectObject(c->dc, c->oldFont);
  // A bitmap still selected into a DC cannot be added to an image list, so it is taken out first.
  SelectObject(c->dc, c->oldBitmap);
  DeleteDC(c->dc);
  HIMAGELIST list = ImageList_Create(c->width, c->height, ILC_COLOR32 | ILC_MASK, 1, 1);
  if (list) ImageList_AddMasked(list, c->bitmap, GetSysColor(COLOR_WINDOW));
  DeleteObject(c->bitmap);
  *c = PlatDragCanvas{};
  return list;
}
