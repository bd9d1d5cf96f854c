// Toolbar button texts, drop-down arrow parts and the TBN_ notifications a
// toolbar sends its parent.
#include <algorithm>

#include "platform/gdi.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/toolbar_internal.h"
#include "platform/window/wnd.h"

// The pointer leads into `st->texts`, so it holds only until the texts are changed. Without the
// mixed style any text that isn't empty is shown.
const std::u16string* PlatToolbarShownText(HWND h, const TbState* st, size_t i) {
  if (i >= st->texts.size() || st->texts[i].empty()) return nullptr;
  // Mixed buttons show a text only where the button asks for it.
  if ((st->exStyle & TBSTYLE_EX_MIXEDBUTTONS) && !(st->buttons[i].fsStyle & BTNS_SHOWTEXT)) return nullptr;
  (void)h;
  return &st->texts[i];
}

// A whole drop-down has its arrow whatever the extended style says; a plain drop-down needs
// TBSTYLE_EX_DRAWDDARROWS.
bool PlatToolbarHasArrow(const TbState* st, const TBBUTTON& b) {
  if (b.fsStyle & BTNS_WHOLEDROPDOWN) return true;
  return (b.fsStyle & BTNS_DROPDOWN) && (st->exStyle & TBSTYLE_EX_DRAWDDARROWS);
}

// When a button has both drop-down styles, the whole one wins and the arrow is not split off.
bool PlatToolbarSplitArrow(const TbState* st, const TBBUTTON& b) {
  return !(b.fsStyle & BTNS_WHOLEDROPDOWN) && (b.fsStyle & BTNS_DROPDOWN) && (st->exStyle & TBSTYLE_EX_DRAWDDARROWS);
}

// Measures in the font that painting uses. A base width of 24, a text 30 wide and an arrow give 24
// + 34 + 14 = 72.
int PlatToolbarButtonWidth(HWND h, const TbState* st, size_t i) {
  const TBBUTTON& b = st->buttons[i];
  int w = st->button.cx;
  if (const std::u16string* text = PlatToolbarShownText(h, st, i)) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE extent{0, 0};
    GetTextExtentPoint32W(dc, text->c_str(), static_cast<int>(text->size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    w += extent.cx + 4;
  }
  if (PlatToolbarHasArrow(st, b)) w += kTbDropArrowWidth;
  return w;
}

// Returns the parent's answer, or 0 without a parent. An index out of range sends item -1 with an
// empty button record.
LRESULT PlatToolbarNotify(HWND h, TbState* st, UINT code, int i) {
  HWND parent = GetParent(h);
  if (!parent) return 0;
  NMTOOLBARW nm{};
  nm.hdr.hwndFrom = h;
  nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
  nm.hdr.code = code;
  if (i >= 0 && static_cast<size_t>(i) < st->buttons.size()) {
    nm.iItem = st->buttons[i].idCommand;
    nm.tbButton = st->buttons[i];
    // Relies on `rects` having an entry for each button.
    nm.rcButton = st->rects[i];
  } else {
    nm.iItem = -1;
  }
  return SendMessageW(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}
