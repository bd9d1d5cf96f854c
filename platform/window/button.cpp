// The "Button" control: push buttons (default or not), check boxes (two or
// three states, automatic or not), radio buttons, group boxes and
// owner-drawn buttons, clicked by mouse or keyboard and telling their parent
// BN_CLICKED.
#include <algorithm>
#include <string>

#include "platform/gdi.h"
#include "platform/window/dialog_internal.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/rect.h"
#include "platform/window/wnd.h"
#include "platform/window/wndclass_internal.h"

namespace {

// Window extra bytes: the state bits (BST_*) and the image.
constexpr int kStateOffset = 0;
// The image follows the state in the extra bytes, so the class must be registered with room for
// two LONG_PTR values.
constexpr int kImageOffset = sizeof(LONG_PTR);
constexpr int kBoxSize = 13;

UINT Type(HWND h) { return static_cast<UINT>(GetWindowLongW(h, GWL_STYLE)) & BS_TYPEMASK; }
// The low two bits hold the check state (0 to 2); BST_PUSHED and BST_FOCUS are separate bits above
// them.
UINT State(HWND h) { return static_cast<UINT>(GetWindowLongPtrW(h, kStateOffset)); }
// Repaints only on a real change, so repeated messages such as mouse moves or held keys cause no
// flicker.
void SetState(HWND h, UINT s) {
  if (s == State(h)) return;
  SetWindowLongPtrW(h, kStateOffset, static_cast<LONG_PTR>(s));
  InvalidateRect(h, nullptr, TRUE);
}

// Owner-drawn buttons count as push buttons here; the WM_GETDLGCODE answer has to leave them out
// again.
bool IsPush(UINT t) { return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_PUSHBOX || t == BS_OWNERDRAW; }
bool IsCheck(UINT t) { return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE; }
bool IsRadio(UINT t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }

// An automatic radio button unchecks the other automatic radio buttons of
// its group.
void CheckInGroup(HWND h) {
  SendMessageW(h, BM_SETCHECK, BST_CHECKED, 0);
  HWND start = h;
  // Walks back to the control that opens the group, or to the first sibling when none has
  // WS_GROUP.
  while (!(GetWindowLongW(start, GWL_STYLE) & WS_GROUP)) {
    HWND prev = GetWindow(start, GW_HWNDPREV);
    if (!prev) break;
    start = prev;
  }
  for (HWND c = start; c; c = GetWindow(c, GW_HWNDNEXT)) {
    // The start carries WS_GROUP itself, so only a later one ends the group. With A and D marked
    // in the order A, B, C, D, checking C clears A and B and stops at D.
    if (c != start && (GetWindowLongW(c, GWL_STYLE) & WS_GROUP)) break;
    if (c != h && Type(c) == BS_AUTORADIOBUTTON) SendMessageW(c, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// Carries out a finished click. The automatic kinds change their check state first, so a parent
// handling BN_CLICKED already reads the new one; the other kinds only notify and leave the state
// to the parent.
void Click(HWND h) {
  UINT t = Type(h);
  UINT check = State(h) & 3;
  if (t == BS_AUTOCHECKBOX) SendMessageW(h, BM_SETCHECK, check ? BST_UNCHECKED : BST_CHECKED, 0);
  else if (t == BS_AUTO3STATE) SendMessageW(h, BM_SETCHECK, (check + 1) % 3, 0);
  else if (t == BS_AUTORADIOBUTTON) CheckInGroup(h);
  PlatNotifyParent(h, BN_CLICKED);
}

// Draws the whole control from its style and state bits. PlatControlDefault is given this function
// and ButtonProc itself never calls it.
void PaintButton(HWND h, HDC dc) {
  RECT r;
  GetClientRect(h, &r);
  const UINT t = Type(h), st = State(h);
  const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
  const bool enabled = IsWindowEnabled(h) != FALSE;
  HWND parent = GetParent(h);
  // The parent draws everything, so this leaves before any font or colour is set on the device
  // context.
  if (t == BS_OWNERDRAW) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = ((st & BST_PUSHED) ? ODS_SELECTED : 0) | ((st & BST_FOCUS) ? ODS_FOCUS : 0) |
                    (enabled ? 0 : ODS_DISABLED);
    dis.hwndItem = h;
    dis.hDC = dc;
    dis.rcItem = r;
    if (parent) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    return;
  }
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  const bool push = IsPush(t) || (style & BS_PUSHLIKE);
  auto brush = reinterpret_cast<HBRUSH>(
      parent ? SendMessageW(parent, push ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                            reinterpret_cast<LPARAM>(h))
             : 0);
  // Push buttons keep the system face colour whatever brush the parent returned.
  if (push) brush = GetSysColorBrush(COLOR_BTNFACE);
  // A group box leaves its inside to the controls it frames.
  if (t != BS_GROUPBOX) FillRect(dc, &r, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  std::u16string text = PlatWindowText(h);
  // BS_CENTER is BS_LEFT and BS_RIGHT together, so both bits must be compared at once. With
  // neither set, push buttons centre their text and the others start at the left.
  UINT align = (style & BS_CENTER) == BS_CENTER ? DT_CENTER
               : (style & BS_CENTER) == BS_RIGHT ? DT_RIGHT
               : (style & BS_CENTER) == BS_LEFT  ? DT_LEFT
               : push                            ? DT_CENTER
                                                 : DT_LEFT;
  UINT format = align | DT_VCENTER | DT_SINGLELINE;
  if (t == BS_GROUPBOX) {
    SIZE ts{0, 0};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &ts);
    RECT frame = r;
    // Lowers the frame by half the caption's height so its upper line meets the middle of the
    // text: a caption 16 high puts it at 8. The fill below then clears the line behind the
    // caption.
    frame.top += ts.cy / 2;
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    if (!text.empty()) {
      RECT tr{r.left + 8, r.top, r.left + 8 + ts.cx + 4, r.top + ts.cy};
      FillRect(dc, &tr, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
      tr.left += 2;
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr, DT_LEFT | DT_TOP | DT_SINGLELINE);
    }
  } else if (push) {
    RECT face = r;
    if (t == BS_DEFPUSHBUTTON) {
      FrameRect(dc, &face, GetSysColorBrush(COLOR_WINDOWFRAME));
      // Shrinks the face by one pixel so that drawing it does not cover the dark border of the
      // default button.
      InflateRect(&face, -1, -1);
    }
    UINT dfcs = DFCS_BUTTONPUSH | ((st & (BST_PUSHED | BST_CHECKED)) ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE);
    DrawFrameControl(dc, &face, DFC_BUTTON, dfcs);
    RECT tr = face;
    // Text or image shifts by one pixel along with the pressed look. A checked push-like box or
    // radio button looks pressed too.
    if (st & (BST_PUSHED | BST_CHECKED)) OffsetRect(&tr, 1, 1);
    auto image = reinterpret_cast<HANDLE>(GetWindowLongPtrW(h, kImageOffset));
    SIZE size;
    const bool icon = (style & BS_ICON) != 0;
    // Without a usable image the button falls back to its text.
    if ((style & (BS_ICON | BS_BITMAP)) && PlatImageSize(image, icon, &size))
      PlatDrawImage(dc, (tr.left + tr.right - size.cx) / 2, (tr.top + tr.bottom - size.cy) / 2, image, icon, size);
    else
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr, format);
    if (st & BST_FOCUS) {
      RECT fr = face;
      InflateRect(&fr, -3, -3);
      DrawFocusRect(dc, &fr);
    }
  } else {
    const bool left = (style & BS_LEFTTEXT) != 0;
    // Centres the 13 pixel box: in a control 21 high it starts 4 below the top.
    int top = r.top + (r.bottom - r.top - kBoxSize) / 2;
    RECT box = left ? RECT{r.right - kBoxSize, top, r.right, top + kBoxSize}
                    : RECT{r.left, top, r.left + kBoxSize, top + kBoxSize};
    UINT dfcs = IsRadio(t) ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
    // This replaces the box or radio shape instead of adding to it, so it must come before the
    // pushed and inactive flags are joined on.
    if ((st & 3) == BST_INDETERMINATE) dfcs = DFCS_BUTTON3STATE | DFCS_CHECKED;
    else if (st & BST_CHECKED) dfcs |= DFCS_CHECKED;
    if (st & BST_PUSHED) dfcs |= DFCS_PUSHED;
    if (!enabled) dfcs |= DFCS_INACTIVE;
    DrawFrameControl(dc, &box, DFC_BUTTON, dfcs);
    RECT tr = left ? RECT{r.left, r.top, r.right - kBoxSize - 4, r.bottom}
                   : RECT{r.left + kBoxSize + 4, r.top, r.right, r.bottom};
    // Measured in a copy because DT_CALCRECT changes the rectangle; tr must keep its full height
    // for centring the text.
    RECT calc = tr;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &calc, format | DT_CALCRECT);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr, format);
    if ((st & BST_FOCUS) && !text.empty()) {
      int h2 = calc.bottom - calc.top;
      // One pixel of room around the text: for text 16 high in a control 21 high, the rectangle
      // runs from 1 to 19.
      RECT fr{tr.left - 1, tr.top + (tr.bottom - tr.top - h2) / 2 - 1, 0, 0};
      fr.right = fr.left + (calc.right - calc.left) + 2;
      fr.bottom = fr.top + h2 + 2;
      DrawFocusRect(dc, &fr);
    }
  }
  // The font belongs to whoever set it, so it must not stay selected in the device context.
  if (oldFont) SelectObject(dc, oldFont);
}

LRESULT CALLBACK ButtonProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_GETDLGCODE: {
      UINT t = Type(h);
      if (t == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      // Tells the dialog code that this push button can be made the default one.
      if (IsPush(t) && t != BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (IsRadio(t)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (t == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    }
    case BM_GETCHECK: return IsCheck(Type(h)) || IsRadio(Type(h)) ? (State(h) & 3) : 0;
    case BM_SETCHECK: {
      UINT t = Type(h);
      if (!IsCheck(t) && !IsRadio(t)) return 0;
      UINT v = static_cast<UINT>(w) & 3;
      // Two-state boxes and radio buttons cannot show the third state, so it becomes a plain
      // check.
      if (v == BST_INDETERMINATE && t != BS_3STATE && t != BS_AUTO3STATE) v = BST_CHECKED;
      SetState(h, (State(h) & ~3u) | v);
      // A checked radio button is the group's tab stop.
      if (t == BS_AUTORADIOBUTTON) {
        LONG style = GetWindowLongW(h, GWL_STYLE);
        // Tab then lands on the chosen button of a group rather than on its first one.
        SetWindowLongW(h, GWL_STYLE, v ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP));
      }
      return 0;
    }
    case BM_GETSTATE: return State(h);
    case BM_SETSTATE: {
      UINT s = State(h);
      bool was = (s & BST_PUSHED) != 0;
      SetState(h, w ? (s | BST_PUSHED) : (s & ~static_cast<UINT>(BST_PUSHED)));
      // Notifies only when the pushed bit really changed and the style has BS_NOTIFY; the new
      // state is already stored by then.
      if (was != (w != 0) && (GetWindowLongW(h, GWL_STYLE) & BS_NOTIFY)) PlatNotifyParent(h, w ? BN_HILITE : BN_UNHILITE);
      return 0;
    }
    case BM_SETSTYLE: {
      LONG style = GetWindowLongW(h, GWL_STYLE);
      // Only the low 16 bits, the button's own styles, are replaced; WS_TABSTOP, WS_GROUP,
      // WS_VISIBLE and the other window styles above them stay.
      SetWindowLongW(h, GWL_STYLE, static_cast<LONG>((static_cast<DWORD>(style) & ~0xFFFFu) | (w & 0xFFFF)));
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      if (!IsWindowEnabled(h)) return 0;
      // Pressing and releasing first gives the parent the same BN_HILITE and BN_UNHILITE as a real
      // click when BS_NOTIFY is set.
      SendMessageW(h, BM_SETSTATE, TRUE, 0);
      SendMessageW(h, BM_SETSTATE, FALSE, 0);
      Click(h);
      return 0;
    case BM_GETIMAGE: return GetWindowLongPtrW(h, kImageOffset);
    case BM_SETIMAGE: {
      LONG_PTR old = SetWindowLongPtrW(h, kImageOffset, l);
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case WM_LBUTTONDOWN:
    // The class has CS_DBLCLKS, so the second of two quick presses arrives as a double click;
    // without this case it would be lost.
    case WM_LBUTTONDBLCLK:
      if (Type(h) == BS_GROUPBOX) return 0;
      SetFocus(h);
      SetCapture(h);
      SendMessageW(h, BM_SETSTATE, TRUE, 0);
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == h) {
        RECT r;
        GetClientRect(h, &r);
        POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        // While the mouse is held, the button springs up when the pointer leaves it and goes down
        // again when it returns.
        SendMessageW(h, BM_SETSTATE, PtInRect(&r, p), 0);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (GetCapture() != h) return 0;
      // Read before ReleaseCapture, because the WM_CAPTURECHANGED it causes clears the pushed bit
      // and the click would be lost. A release outside finds the bit already clear and does
      // nothing.
      bool pushed = (State(h) & BST_PUSHED) != 0;
      ReleaseCapture();
      SendMessageW(h, BM_SETSTATE, FALSE, 0);
      if (pushed) Click(h);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window may take the capture in the middle of a press; the button comes up without
      // a click.
      if (State(h) & BST_PUSHED) SendMessageW(h, BM_SETSTATE, FALSE, 0);
      return 0;
    case WM_KEYDOWN:
      if (w == VK_SPACE && Type(h) != BS_GROUPBOX) SendMessageW(h, BM_SETSTATE, TRUE, 0);
      return 0;
    case WM_KEYUP:
      // Counts only if the press began here and still holds; losing the focus in between clears
      // the bit and cancels the click.
      if (w == VK_SPACE && (State(h) & BST_PUSHED)) {
        SendMessageW(h, BM_SETSTATE, FALSE, 0);
        Click(h);
      }
      return 0;
    case WM_SETFOCUS:
      SetState(h, State(h) | BST_FOCUS);
      if (GetWindowLongW(h, GWL_STYLE) & BS_NOTIFY) PlatNotifyParent(h, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // The pushed bit goes before the capture is released, so the WM_CAPTURECHANGED that follows
      // finds nothing to undo.
      SetState(h, State(h) & ~static_cast<UINT>(BST_FOCUS | BST_PUSHED));
      if (GetCapture() == h) ReleaseCapture();
      if (GetWindowLongW(h, GWL_STYLE) & BS_NOTIFY) PlatNotifyParent(h, BN_KILLFOCUS);
      return 0;
    default: return PlatControlDefault(h, m, w, l, PaintButton);
  }
}

}  // namespace

void PlatRegisterButtonClass() {
  // The two LONG_PTR of extra bytes match kStateOffset and kImageOffset. The redraw styles repaint
  // the whole button on a size change, since its contents are placed relative to its edges.
  PlatRegisterSystemClass(u"Button", ButtonProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, 2 * sizeof(LONG_PTR),
                          LoadCursorW(nullptr, IDC_ARROW), nullptr);
}
