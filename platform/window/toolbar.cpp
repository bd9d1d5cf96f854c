// The toolbar control ("ToolbarWindow32"): a row of image buttons and
// separators driven by TB_ messages. A click on an enabled button sends the
// parent WM_COMMAND with the button's command; with TBSTYLE_TOOLTIPS a
// tool-tip control shows texts the parent gives (TTN_GETDISPINFOW).
#include "platform/window/toolbar_internal.h"

#include <algorithm>

#include "platform/gdi.h"
#include "platform/gdi/resimage.h"
#include "platform/window/commctrl.h"
#include "platform/window/commctrl_internal.h"
#include "platform/window/dialog.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/rect.h"
#include "platform/window/wnd.h"
#include "platform/window/wndclass_internal.h"

namespace {

// More buttons than any toolbar holds: a count beyond it is a bad argument.
constexpr WPARAM kMaxAdd = 4096;
// Toolbar bitmaps paint their background light grey; it shows the face.
constexpr COLORREF kBitmapBackground = RGB(192, 192, 192);

// The state pointer sits in the window's extra bytes at offset 0. It is null before Create has run
// and again after Destroy, so callers have to test it.
TbState* TbStateOf(HWND h) { return reinterpret_cast<TbState*>(GetWindowLongPtrW(h, 0)); }

// The one bounds test for button indexes. A negative int cast to WPARAM becomes huge and fails
// here too, though callers test for negatives first.
bool Valid(TbState* st, WPARAM i) { return i < st->buttons.size(); }
bool Hidden(const TBBUTTON& b) { return (b.fsState & TBSTATE_HIDDEN) != 0; }
bool Separator(const TBBUTTON& b) { return (b.fsStyle & TBSTYLE_SEP) != 0; }

// Finds the first button with the command, so of two buttons sharing one command only the earlier
// can be reached this way. Separators and hidden buttons are searched as well. The -1 for an
// unknown command is passed on by TB_COMMANDTOINDEX and must be tested before it is used as an
// index.
int IndexOf(TbState* st, WPARAM command) {
  for (size_t i = 0; i < st->buttons.size(); ++i)
    if (st->buttons[i].idCommand == static_cast<int>(command)) return static_cast<int>(i);
  return -1;
}

// Brings the tool tip's tools in line with the buttons by removing every tool added earlier and
// adding the present ones afresh. Each tool is a rectangle of the toolbar named by the button's
// command, so it goes stale whenever the layout changes.
void SyncTools(HWND h, TbState* st) {
  if (!st->tooltip || !IsWindow(st->tooltip)) return;
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = h;
  // Removal goes by the remembered commands and not by the buttons, since a button may have been
  // deleted or hidden since its tool was added.
  for (int id : st->tools) {
    ti.uId = static_cast<UINT_PTR>(id);
    SendMessageW(st->tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  st->tools.clear();
  for (size_t i = 0; i < st->buttons.size(); ++i) {
    const TBBUTTON& b = st->buttons[i];
    if (Hidden(b) || Separator(b)) continue;
    ti.uId = static_cast<UINT_PTR>(b.idCommand);
    ti.rect = st->rects[i];
    // With the callback value the tip asks for the text when it needs it. That request reaches
    // WM_NOTIFY below, which hands it to the parent.
    ti.lpszText = LPSTR_TEXTCALLBACKW;
    // Only tools the tip accepted are remembered, so the next run deletes just those.
    if (SendMessageW(st->tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti))) st->tools.push_back(b.idCommand);
  }
}

// Places the buttons left to right; hidden ones take no room.
void Layout(HWND h, TbState* st) {
  // Two pixels at the top are left free unless CCS_NODIVIDER is set; AutoSize adds the same two to
  // the height.
  int x = 0, y = (PlatStyleOf(h) & CCS_NODIVIDER) ? 0 : 2;
  // Keeps rects as long as buttons, which everything indexing both relies on. Code that adds or
  // removes buttons must therefore call Layout before the rectangles are used. Hidden buttons keep
  // the empty rectangle set here.
  st->rects.assign(st->buttons.size(), RECT{0, 0, 0, 0});
  for (size_t i = 0; i < st->buttons.size(); ++i) {
    const TBBUTTON& b = st->buttons[i];
    if (Hidden(b)) continue;
    // A separator carries its width in iBitmap when that is positive. With a button 24 wide, a
    // hidden one, and a separator whose iBitmap is 8, the x ranges are 0 to 24, none, and 24 to
    // 32.
    int w = Separator(b) ? (b.iBitmap > 0 ? b.iBitmap : kTbSeparatorWidth) : PlatToolbarButtonWidth(h, st, i);
    st->rects[i] = RECT{x, y, x + w, y + st->button.cy};
    x += w;
  }
  SyncTools(h, st);
  InvalidateRect(h, nullptr, TRUE);
}

// Returns separators too, so callers that want a real button pass the result to Clickable.
// PtInRect leaves out the right and bottom edges: where one button ends at x 24, a point at 24
// belongs to the next.
int HitButton(TbState* st, POINT p) {
  for (size_t i = 0; i < st->buttons.size(); ++i)
    if (!Hidden(st->buttons[i]) && PtInRect(&st->rects[i], p)) return static_cast<int>(i);
  return -1;
}

// Accepts the -1 that HitButton gives for a miss, and tests the index before touching the button,
// so any int may be passed.
bool Clickable(TbState* st, int i) {
  return i >= 0 && Valid(st, static_cast<WPARAM>(i)) && !Separator(st->buttons[i]) &&
         (st->buttons[i].fsState & TBSTATE_ENABLED) && !Hidden(st->buttons[i]);
}

// Ignores -1 and indexes past the end, which lets SetHot pass the old and new hot index without
// testing them.
void RedrawButton(HWND h, TbState* st, int i) {
  if (i >= 0 && Valid(st, static_cast<WPARAM>(i))) InvalidateRect(h, &st->rects[i], TRUE);
}

// Sets a button's state; a change of its hidden bit lays the row out again.
bool SetState(HWND h, TbState* st, int i, BYTE state) {
  // Callers pass the result of IndexOf straight in, so -1 means an unknown command. The index is
  // not checked against the upper end.
  if (i < 0) return false;
  TBBUTTON& b = st->buttons[i];
  if (b.fsState == state) return true;
  bool relayout = ((b.fsState ^ state) & TBSTATE_HIDDEN) != 0;
  b.fsState = state;
  // A button that is disabled or hidden can no longer be hot or pressed. Clearing the indexes here
  // makes a later button-up end without a command.
  if (!(state & TBSTATE_ENABLED) || (state & TBSTATE_HIDDEN)) {
    if (st->hot == i) st->hot = -1;
    if (st->pressed == i) st->pressed = -1;
  }
  if (relayout) Layout(h, st);
  else RedrawButton(h, st, i);
  return true;
}

// Changes one state bit and keeps the others, going through SetState so that hiding lays out again
// and disabling drops the hot and pressed marks.
LRESULT SetBit(HWND h, TbState* st, WPARAM command, BYTE bit, bool on) {
  int i = IndexOf(st, command);
  if (i < 0) return FALSE;
  BYTE s = st->buttons[i].fsState;
  return SetState(h, st, i, on ? static_cast<BYTE>(s | bit) : static_cast<BYTE>(s & ~bit));
}

// Has three answers: -1 for an unknown command, otherwise TRUE or FALSE. A caller that only tests
// for non-zero would take an unknown command for a set bit.
LRESULT HasBit(TbState* st, WPARAM command, BYTE bit) {
  int i = IndexOf(st, command);
  if (i < 0) return -1;
  return (st->buttons[i].fsState & bit) ? TRUE : FALSE;
}

// Records the image size and widens the button to hold it with padding. The button only ever grows
// here: going from a large image to a small one leaves its size as it was, and TB_SETBUTTONSIZE is
// the way to make it smaller.
void SetBitmapSize(TbState* st, int cx, int cy) {
  st->bitmap = SIZE{cx, cy};
  st->button.cx = std::max<LONG>(st->button.cx, cx + kTbButtonPadX);
  st->button.cy = std::max<LONG>(st->button.cy, cy + kTbButtonPadY);
}

// Creates the image list on first need, in the bitmap size current at that moment, so
// SetBitmapSize has to come before the first call. The ownImages flag makes Destroy free the list;
// one given through TB_SETIMAGELIST is left to its giver.
HIMAGELIST EnsureImages(TbState* st) {
  if (!st->images) {
    st->images = ImageList_Create(st->bitmap.cx, st->bitmap.cy, ILC_COLOR32 | ILC_MASK, 16, 16);
    st->ownImages = st->images != nullptr;
  }
  return st->images;
}

// A copy of a bitmap the toolbar may change (masking blackens the
// background) without touching the caller's.
HBITMAP CopyBitmap(HBITMAP src) {
  BITMAP bm{};
  // GetObjectW fails for a handle that is no bitmap, so a bad handle ends here with null, as an
  // empty bitmap does.
  if (!src || !GetObjectW(src, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return nullptr;
  uint32_t* bits = nullptr;
  HBITMAP copy = PlatToolbarDib(bm.bmWidth, bm.bmHeight, &bits);
  if (!copy) return nullptr;
  HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
  HGDIOBJ oldFrom = SelectObject(from, src), oldTo = SelectObject(to, copy);
  BitBlt(to, 0, 0, bm.bmWidth, bm.bmHeight, from, 0, 0, SRCCOPY);
  // Both bitmaps are selected out before the contexts go, since a bitmap can be in only one
  // context at a time and the caller will use the copy with others.
  SelectObject(from, oldFrom);
  SelectObject(to, oldTo);
  DeleteDC(from);
  DeleteDC(to);
  return copy;
}

// True only for the common controls' instance together with an id that names a standard set. The
// size is asked for just as a test and dropped.
bool StandardSet(HINSTANCE inst, UINT_PTR id) {
  SIZE size;
  return inst == HINST_COMMCTRL && PlatStandardImageSize(id, &size);
}

// The first image of a standard set when the toolbar has no images yet
// takes its size from the set.
int AddStandard(TbState* st, UINT_PTR which) {
  SIZE size;
  if (!PlatStandardImageSize(which, &size)) return -1;
  if (!st->images) SetBitmapSize(st, size.cx, size.cy);
  HIMAGELIST list = EnsureImages(st);
  return list ? PlatAddStandardImages(list, which) : -1;
}

// Adds images from a standard set, a resource or a bitmap handle, and returns the index of the
// first new one, or -1 on failure. Buttons refer to images by such indexes.
LRESULT AddBitmap(HWND h, TbState* st, WPARAM count, LPARAM l) {
  auto* ab = reinterpret_cast<const TBADDBITMAP*>(l);
  if (!ab) return -1;
  int first = -1;
  if (ab->hInst == HINST_COMMCTRL) {
    if (!StandardSet(ab->hInst, ab->nID)) return -1;
    first = AddStandard(st, ab->nID);
  } else {
    // With an instance, nID is a resource id and the loaded bitmap is deleted once copied. Without
    // one, nID is itself the caller's bitmap handle, which is copied and never deleted here.
    HBITMAP loaded = ab->hInst ? LoadBitmapW(ab->hInst, MAKEINTRESOURCEW(ab->nID)) : nullptr;
    HBITMAP copy = CopyBitmap(ab->hInst ? loaded : reinterpret_cast<HBITMAP>(ab->nID));
    if (loaded) DeleteObject(loaded);
    if (!copy) return -1;
    // The measured size serves the split below, which runs only while there is no image list. A
    // bitmap 64 wide and 15 high with a count of 4 gives images of 16 by 15; the division drops a
    // remainder. A count above the width is ignored, as it would give a width of zero.
    BITMAP bm{};
    GetObjectW(copy, sizeof bm, &bm);
    // Without a size of their own the images share the bitmap's width out.
    if (!st->images && count > 0 && count <= static_cast<WPARAM>(bm.bmWidth))
      SetBitmapSize(st, bm.bmWidth / static_cast<int>(count), bm.bmHeight);
    HIMAGELIST list = EnsureImages(st);
    first = list ? ImageList_AddMasked(list, copy, kBitmapBackground) : -1;
    DeleteObject(copy);
  }
  // The image size may have enlarged the buttons, so their rectangles are worked out again.
  Layout(h, st);
  return first;
}

LRESULT AddButtons(HWND h, TbState* st, WPARAM count, LPARAM l) {
  // The limit keeps a wild count from reading far past the caller's array. A count of zero with a
  // valid pointer succeeds and adds nothing.
  if (!l || count > kMaxAdd) return FALSE;
  auto* b = reinterpret_cast<const TBBUTTON*>(l);
  st->buttons.insert(st->buttons.end(), b, b + count);
  Layout(h, st);
  return TRUE;
}

// Fits the toolbar to its parent's client width and to one row of buttons. With a button height of
// 22 the result is 26, or 24 with CCS_NODIVIDER. Without a parent the width comes out as zero.
void AutoSize(HWND h, TbState* st) {
  DWORD style = PlatStyleOf(h);
  if (style & CCS_NORESIZE) return;
  HWND parent = GetParent(h);
  RECT pc{0, 0, 0, 0};
  if (parent) GetClientRect(parent, &pc);
  int height = ((style & CCS_NODIVIDER) ? 0 : 2) + st->button.cy + 2;
  // With CCS_NOPARENTALIGN only the size is changed and the toolbar stays where its owner put it.
  if (style & CCS_NOPARENTALIGN) {
    SetWindowPos(h, nullptr, 0, 0, pc.right, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  // CCS_BOTTOM is made of the CCS_TOP and CCS_NOMOVEY bits together, so the full value is
  // compared; a plain bit test would also match a toolbar at the top.
  int y = (style & CCS_BOTTOM) == CCS_BOTTOM ? pc.bottom - height : 0;
  SetWindowPos(h, nullptr, 0, y, pc.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The tip gets no mouse input of its own for these tools, so the toolbar passes each mouse message
// on. The window procedure no longer has the MSG, which is why one is put together again from its
// parts.
void RelayToTip(HWND h, TbState* st, UINT m, WPARAM w, LPARAM l) {
  if (!st->tooltip) return;
  MSG msg{};
  msg.hwnd = h;
  msg.message = m;
  msg.wParam = w;
  msg.lParam = l;
  msg.time = static_cast<DWORD>(GetMessageTime());
  GetCursorPos(&msg.pt);
  SendMessageW(st->tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

void SetHot(HWND h, TbState* st, int i) {
  // Only flat toolbars show a hot button. On others, and over anything that cannot be clicked, the
  // index turns into -1, which clears the mark.
  if (!(PlatStyleOf(h) & TBSTYLE_FLAT) || !Clickable(st, i)) i = -1;
  if (i == st->hot) return;
  RedrawButton(h, st, st->hot);
  st->hot = i;
  RedrawButton(h, st, i);
  // One leave request is enough until WM_MOUSELEAVE arrives and clears the flag. Without that
  // message the last button would stay hot after the pointer left the window.
  if (i >= 0 && !st->trackingLeave) {
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, h, HOVER_DEFAULT};
    st->trackingLeave = TrackMouseEvent(&tme) != FALSE;
  }
}

// A check button turns over; one of a check group is the group's only
// checked one (the group: its neighbours that are check-group buttons too).
void Toggle(TbState* st, int i) {
  TBBUTTON& b = st->buttons[i];
  // TBSTYLE_CHECKGROUP combines the check and group bits, so both must be set. With group buttons
  // at 2, 3 and 4 and a separator at 5, a click on 3 unchecks 2 and 4 and stops at 5. Clicking the
  // checked button again leaves it checked.
  if ((b.fsStyle & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP) {
    auto inGroup = [&](int k) {
      return k >= 0 && k < static_cast<int>(st->buttons.size()) &&
             (st->buttons[k].fsStyle & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP;
    };
    for (int k = i - 1; inGroup(k); --k) st->buttons[k].fsState &= static_cast<BYTE>(~TBSTATE_CHECKED);
    for (int k = i + 1; inGroup(k); ++k) st->buttons[k].fsState &= static_cast<BYTE>(~TBSTATE_CHECKED);
    b.fsState |= TBSTATE_CHECKED;
  } else if (b.fsStyle & TBSTYLE_CHECK) {
    b.fsState ^= TBSTATE_CHECKED;
  }
}

// Ends a press begun in WM_LBUTTONDOWN. The pressed index says which button it began on, and that
// button's TBSTATE_PRESSED bit, kept up by MouseMove, says whether the pointer was still over it.
void ButtonUp(HWND h, TbState* st) {
  int i = st->pressed;
  // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED at
  // once. Were the index still set, that handler would clear the pressed bit and the click would
  // be lost.
  st->pressed = -1;
  if (GetCapture() == h) ReleaseCapture();
  if (i < 0 || !Valid(st, static_cast<WPARAM>(i))) return;
  bool clicked = (st->buttons[i].fsState & TBSTATE_PRESSED) != 0;
  st->buttons[i].fsState &= static_cast<BYTE>(~TBSTATE_PRESSED);
  // The whole window is redrawn, which also covers group neighbours that Toggle may uncheck.
  InvalidateRect(h, nullptr, TRUE);
  PlatToolbarNotify(h, st, TBN_ENDDRAG, i);
  // The parent may have removed buttons while handling the notification, so the index is tested
  // again.
  if (!Valid(st, static_cast<WPARAM>(i))) return;
  if (!clicked || !Clickable(st, i)) return;
  Toggle(st, i);
  // The command is read before the send, and the state is not touched after it, since the parent
  // may change or destroy the toolbar while handling WM_COMMAND.
  int command = st->buttons[i].idCommand;
  if (HWND parent = GetParent(h))
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), BN_CLICKED), reinterpret_cast<LPARAM>(h));
}

void MouseMove(HWND h, TbState* st, POINT p) {
  int i = HitButton(st, p);
  // While a press is held, only the pressed button changes: it pops up when the pointer leaves it
  // and goes down again on return. The hot mark is left alone meanwhile.
  if (st->pressed >= 0 && GetCapture() == h) {
    TBBUTTON& b = st->buttons[st->pressed];
    BYTE s = (i == st->pressed) ? static_cast<BYTE>(b.fsState | TBSTATE_PRESSED)
                                : static_cast<BYTE>(b.fsState & ~TBSTATE_PRESSED);
    if (s != b.fsState) {
      b.fsState = s;
      RedrawButton(h, st, st->pressed);
    }
    return;
  }
  SetHot(h, st, i);
}

void Create(HWND h) {
  auto* st = new TbState;
  // Stored before the tool tip is created, so a message reaching the toolbar meanwhile finds its
  // state.
  SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(st));
  if (PlatStyleOf(h) & TBSTYLE_TOOLTIPS) {
    st->tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, h, nullptr,
                                  reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(h, GWLP_HINSTANCE)), nullptr);
    st->ownTooltip = st->tooltip != nullptr;
  }
}

void Destroy(HWND h, TbState* st) {
  // The tip is a window owned by the toolbar and may already be gone, hence the IsWindow test.
  if (st->ownTooltip && IsWindow(st->tooltip)) DestroyWindow(st->tooltip);
  if (st->ownImages) ImageList_Destroy(st->images);
  delete st;
  // With the slot cleared, a later message goes to DefWindowProcW and not to freed state.
  SetWindowLongPtrW(h, 0, 0);
}

LRESULT CALLBACK ToolbarProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CREATE) Create(h);
  TbState* st = TbStateOf(h);
  // Messages before WM_CREATE, such as WM_NCCREATE, arrive without state and get the default
  // handling.
  if (!st) return DefWindowProcW(h, m, w, l);
  switch (m) {
    case WM_NCDESTROY: Destroy(h, st); return DefWindowProcW(h, m, w, l);
    case TB_BUTTONSTRUCTSIZE:
      // An unknown size leaves structSize unchanged, which is how CreateToolbarEx notices that its
      // caller's structure does not fit.
      if (w != TBBUTTON_SIZE32 && w != sizeof(TBBUTTON)) return 0;
      st->structSize = static_cast<UINT>(w);
      return 0;
    case TB_ADDBUTTONSW: return AddButtons(h, st, w, l);
    case TB_BUTTONCOUNT: return static_cast<LRESULT>(st->buttons.size());
    case TB_GETBUTTON:
      if (!Valid(st, w) || !l) return FALSE;
      *reinterpret_cast<TBBUTTON*>(l) = st->buttons[w];
      return TRUE;
    case TB_GETITEMRECT:
      if (!l) return FALSE;
      *reinterpret_cast<RECT*>(l) = RECT{0, 0, 0, 0};
      if (!Valid(st, w) || Hidden(st->buttons[w])) return FALSE;
      *reinterpret_cast<RECT*>(l) = st->rects[w];
      return TRUE;
    case TB_COMMANDTOINDEX: return IndexOf(st, w);
    case TB_GETSTATE: {
      int i = IndexOf(st, w);
      return i < 0 ? -1 : st->buttons[i].fsState;
    }
    case TB_SETSTATE: return SetState(h, st, IndexOf(st, w), static_cast<BYTE>(LOWORD(l)));
    case TB_ENABLEBUTTON: return SetBit(h, st, w, TBSTATE_ENABLED, LOWORD(l) != 0);
    case TB_CHECKBUTTON: return SetBit(h, st, w, TBSTATE_CHECKED, LOWORD(l) != 0);
    case TB_PRESSBUTTON: return SetBit(h, st, w, TBSTATE_PRESSED, LOWORD(l) != 0);
    case TB_HIDEBUTTON: return SetBit(h, st, w, TBSTATE_HIDDEN, LOWORD(l) != 0);
    case TB_ISBUTTONENABLED: return HasBit(st, w, TBSTATE_ENABLED);
    case TB_ISBUTTONCHECKED: return HasBit(st, w, TBSTATE_CHECKED);
    case TB_ISBUTTONPRESSED: return HasBit(st, w, TBSTATE_PRESSED);
    case TB_ISBUTTONHIDDEN: return HasBit(st, w, TBSTATE_HIDDEN);
    case TB_SETEXTENDEDSTYLE: {
      DWORD old = st->exStyle;
      st->exStyle = static_cast<DWORD>(l);
      // Arrow parts and mixed texts change the buttons' widths.
      Layout(h, st);
      return old;
    }
    case TB_GETEXTENDEDSTYLE: return st->exStyle;
    case TB_LOADIMAGES:
      if (!StandardSet(reinterpret_cast<HINSTANCE>(l), w)) return 0;
      AddStandard(st, w);
      Layout(h, st);
      return st->images ? ImageList_GetImageCount(st->images) : 0;
    case TB_ADDBITMAP: return AddBitmap(h, st, w, l);
    case TB_SETIMAGELIST: {
      HIMAGELIST old = st->images;
      // A list the toolbar made goes to the caller with the answer.
      st->ownImages = false;
      st->images = reinterpret_cast<HIMAGELIST>(l);
      int cx = 0, cy = 0;
      if (st->images && ImageList_GetIconSize(st->images, &cx, &cy)) SetBitmapSize(st, cx, cy);
      Layout(h, st);
      return reinterpret_cast<LRESULT>(old);
    }
    case TB_GETIMAGELIST: return reinterpret_cast<LRESULT>(st->images);
    case TB_AUTOSIZE: AutoSize(h, st); return 0;
    case TB_GETMAXSIZE: {
      if (!l) return FALSE;
      // Adds up the widths of the visible buttons and separators and takes the greatest height,
      // without the space AutoSize leaves above and below.
      SIZE s{0, 0};
      for (size_t i = 0; i < st->buttons.size(); ++i) {
        if (Hidden(st->buttons[i])) continue;
        s.cx += st->rects[i].right - st->rects[i].left;
        s.cy = std::max<LONG>(s.cy, st->rects[i].bottom - st->rects[i].top);
      }
      *reinterpret_cast<SIZE*>(l) = s;
      return TRUE;
    }
    case TB_SETBUTTONSIZE: {
      int cx = LOWORD(l), cy = HIWORD(l);
      if (cx <= 0 || cy <= 0) return FALSE;
      st->button = SIZE{cx, cy};
      Layout(h, st);
      return TRUE;
    }
    case TB_GETBUTTONSIZE: return MAKELRESULT(st->button.cx, st->button.cy);
    case TB_SETBITMAPSIZE: {
      int cx = LOWORD(l), cy = HIWORD(l);
      if (cx <= 0 || cy <= 0) return FALSE;
      SetBitmapSize(st, cx, cy);
      Layout(h, st);
      return TRUE;
    }
    case TB_GETTOOLTIPS: return reinterpret_cast<LRESULT>(st->tooltip);
    case TB_SETTOOLTIPS:
      // The remembered tools belong to the former tip. Forgetting them keeps SyncTools from
      // deleting them in the new one, which it then fills from scratch.
      st->tools.clear();
      st->tooltip = reinterpret_cast<HWND>(w);
      st->ownTooltip = false;
      SyncTools(h, st);
      return 0;
    case TB_GETHOTITEM: return st->hot;
    case TB_CUSTOMIZE: PlatToolbarCustomize(h, st); return 0;
    case WM_NOTIFY: {
      // The tool tip asks for a button's text: the parent has it.
      auto* nm = reinterpret_cast<NMHDR*>(l);
      HWND parent = GetParent(h);
      if (nm && nm->hwndFrom == st->tooltip && parent) return SendMessageW(parent, WM_NOTIFY, w, l);
      return 0;
    }
    case WM_MOUSEMOVE:
      RelayToTip(h, st, m, w, l);
      MouseMove(h, st, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
      return 0;
    case WM_MOUSELEAVE:
      // Leave tracking ends with this message, so the flag must drop for SetHot to ask again.
      st->trackingLeave = false;
      RelayToTip(h, st, m, w, l);
      SetHot(h, st, -1);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      RelayToTip(h, st, m, w, l);
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      int i = HitButton(st, p);
      if (!Clickable(st, i)) return 0;
      const TBBUTTON& b = st->buttons[i];
      // A split button opens its menu only from the strip of kTbDropArrowWidth at its right edge
      // and acts as a plain button elsewhere; other arrow buttons open it wherever they are
      // clicked.
      if (PlatToolbarHasArrow(st, b) &&
          (!PlatToolbarSplitArrow(st, b) || p.x >= st->rects[i].right - kTbDropArrowWidth)) {
        // The arrow part: the parent shows its menu while the button looks pressed.
        st->buttons[i].fsState |= TBSTATE_PRESSED;
        RedrawButton(h, st, i);
        PlatToolbarNotify(h, st, TBN_DROPDOWN, i);
        // The parent may have changed the buttons while its menu was up, so the index is checked
        // again and the reference b is not used any more.
        if (Valid(st, static_cast<WPARAM>(i))) {
          st->buttons[i].fsState &= static_cast<BYTE>(~TBSTATE_PRESSED);
          RedrawButton(h, st, i);
        }
        return 0;
      }
      // From here MouseMove follows the pointer and ButtonUp decides on the click. The capture
      // makes the button-up arrive even when the pointer has left the window.
      st->pressed = i;
      st->buttons[i].fsState |= TBSTATE_PRESSED;
      SetCapture(h);
      RedrawButton(h, st, i);
      PlatToolbarNotify(h, st, TBN_BEGINDRAG, i);
      return 0;
    }
    case WM_LBUTTONUP:
      RelayToTip(h, st, m, w, l);
      ButtonUp(h, st);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      RelayToTip(h, st, m, w, l);
      return DefWindowProcW(h, m, w, l);
    case WM_CAPTURECHANGED:
      // Another window took the capture, so the press is dropped without a command. The toolbar's
      // own release does not get in here, as ButtonUp has already reset the index.
      if (st->pressed >= 0 && reinterpret_cast<HWND>(l) != h) {
        st->buttons[st->pressed].fsState &= static_cast<BYTE>(~TBSTATE_PRESSED);
        RedrawButton(h, st, st->pressed);
        st->pressed = -1;
      }
      return 0;
    case WM_STYLECHANGED: Layout(h, st); return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: return PlatCommonControlPaint(h, w, PlatToolbarPaint);
    default: {
      // A separate flag is needed because zero is also a proper answer to a message.
      bool handled = false;
      LRESULT r = PlatToolbarEditMessage(h, st, m, w, l, &handled);
      return handled ? r : DefWindowProcW(h, m, w, l);
    }
  }
}

}  // namespace

void PlatToolbarLayout(HWND h) {
  if (TbState* st = TbStateOf(h)) Layout(h, st);
}

void PlatRegisterToolbarClass() {
  // CS_DBLCLKS makes the second of two fast clicks come as WM_LBUTTONDBLCLK, which is handled like
  // a first press. The extra bytes hold the TbState pointer.
  PlatRegisterSystemClass(TOOLBARCLASSNAMEW, ToolbarProc, CS_DBLCLKS, sizeof(LONG_PTR),
                          LoadCursorW(nullptr, IDC_ARROW), nullptr);
}

extern "C" HWND CreateToolbarEx(HWND hwnd, DWORD ws, UINT wID, int nBitmaps, HINSTANCE hBMInst, UINT_PTR wBMID,
                                LPCTBBUTTON lpButtons, int iNumButtons, int dxButton, int dyButton, int dxBitmap,
                                int dyBitmap, UINT uStructSize) {
  if (iNumButtons < 0 || (iNumButtons > 0 && !lpButtons)) return nullptr;
  HWND h = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, ws | WS_CHILD, 0, 0, 100, 30, hwnd,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(wID)),
                           reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd, GWLP_HINSTANCE)), nullptr);
  if (!h) return nullptr;
  // Sent first, so that a structure size the toolbar does not know ends the creation before any
  // button is read.
  SendMessageW(h, TB_BUTTONSTRUCTSIZE, uStructSize, 0);
  TbState* st = TbStateOf(h);
  if (!st || st->structSize != uStructSize) {
    DestroyWindow(h);
    return nullptr;
  }
  // The bitmap size goes before the button size: the first may enlarge the buttons, while the
  // second sets them exactly and so has the last word here.
  if (dxBitmap > 0 && dyBitmap > 0) SendMessageW(h, TB_SETBITMAPSIZE, 0, MAKELPARAM(dxBitmap, dyBitmap));
  if (dxButton > 0 && dyButton > 0) SendMessageW(h, TB_SETBUTTONSIZE, 0, MAKELPARAM(dxButton, dyButton));
  if (nBitmaps > 0) {
    TBADDBITMAP ab{hBMInst, wBMID};
    SendMessageW(h, TB_ADDBITMAP, static_cast<WPARAM>(nBitmaps), reinterpret_cast<LPARAM>(&ab));
  }
  if (iNumButtons > 0)
    SendMessageW(h, TB_ADDBUTTONSW, static_cast<WPARAM>(iNumButtons), reinterpret_cast<LPARAM>(lpButtons));
  // Comes last, as the height depends on the button size that the earlier messages settled.
  SendMessageW(h, TB_AUTOSIZE, 0, 0);
  return h;
}
