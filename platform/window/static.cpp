// The "Static" control: text (left, centred, right, with or without '&'
// prefixes), filled and framed rectangles, etched lines, icons and bitmaps
// (STM_SETIMAGE), and with SS_NOTIFY clicks told to the parent.
#include <string>

#include "platform/gdi.h"
#include "platform/window/dialog_internal.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/wnd.h"
#include "platform/window/wndclass_internal.h"

namespace {

constexpr int kImageOffset = 0;

DWORD Type(HWND h) { return PlatStyleOf(h) & SS_TYPEMASK; }

// The handle lives in the window's extra bytes. The control does not own the image: nothing here
// deletes it.
HANDLE ImageOf(HWND h) { return reinterpret_cast<HANDLE>(GetWindowLongPtrW(h, kImageOffset)); }

void PaintImage(HWND h, HDC dc, const RECT& r) {
  HANDLE image = ImageOf(h);
  const bool icon = Type(h) == SS_ICON;
  SIZE size;
  if (!PlatImageSize(image, icon, &size)) return;
  const bool centre = (PlatStyleOf(h) & SS_CENTERIMAGE) != 0;
  // A client area 100 wide and an icon 32 wide give x = 34. An image larger than the control gets
  // a negative offset, (20 - 32) / 2 = -6, and so loses the same amount on both sides.
  PlatDrawImage(dc, centre ? (r.right - size.cx) / 2 : 0, centre ? (r.bottom - size.cy) / 2 : 0, image, icon, size);
}

void PaintStatic(HWND h, HDC dc) {
  RECT r;
  GetClientRect(h, &r);
  const DWORD type = Type(h), style = PlatStyleOf(h);
  HWND parent = GetParent(h);
  // The question goes to the parent before the type is looked at, so rectangles, frames and
  // owner-drawn controls send it too, although they return without using the brush.
  auto brush = reinterpret_cast<HBRUSH>(
      parent ? SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)) : 0);
  if (!brush) brush = GetSysColorBrush(COLOR_BTNFACE);
  switch (type) {
    case SS_BLACKRECT: FillRect(dc, &r, GetSysColorBrush(COLOR_3DDKSHADOW)); return;
    case SS_GRAYRECT: FillRect(dc, &r, GetSysColorBrush(COLOR_3DSHADOW)); return;
    case SS_WHITERECT: FillRect(dc, &r, GetSysColorBrush(COLOR_3DHILIGHT)); return;
    case SS_BLACKFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_3DDKSHADOW)); return;
    case SS_GRAYFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_3DSHADOW)); return;
    case SS_WHITEFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_3DHILIGHT)); return;
    case SS_ETCHEDHORZ: DrawEdge(dc, &r, EDGE_ETCHED, BF_TOP); return;
    case SS_ETCHEDVERT: DrawEdge(dc, &r, EDGE_ETCHED, BF_LEFT); return;
    case SS_ETCHEDFRAME: DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT); return;
    // The parent does all the drawing here. The background has not been filled at this point, so
    // the handler has to cover the whole of rcItem itself.
    case SS_OWNERDRAW: {
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ODT_STATIC;
      dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState = IsWindowEnabled(h) ? 0 : ODS_DISABLED;
      dis.hwndItem = h;
      dis.hDC = dc;
      dis.rcItem = r;
      if (parent) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      return;
    }
    default: break;
  }
  FillRect(dc, &r, brush);
  if (type == SS_ICON || type == SS_BITMAP) {
    PaintImage(h, dc, r);
    return;
  }
  int n = GetWindowTextLengthW(h);
  // One extra character leaves room for the terminator; the resize then cuts the string to what
  // was really copied. For "OK", n is 2, the buffer holds 3 and the text ends up 2 long.
  std::u16string text(static_cast<size_t>(n) + 1, u'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(h, text.data(), n + 1)));
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
  // With no font set, the one already in the DC is used and there is nothing to put back
  // afterwards.
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  UINT format = DT_EXPANDTABS;
  if (type == SS_CENTER) format |= DT_CENTER | DT_WORDBREAK;
  else if (type == SS_RIGHT) format |= DT_RIGHT | DT_WORDBREAK;
  else if (type == SS_LEFT) format |= DT_LEFT | DT_WORDBREAK;
  else format |= DT_LEFT | DT_SINGLELINE;  // SS_SIMPLE, SS_LEFTNOWORDWRAP
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  if (style & SS_ENDELLIPSIS) format |= DT_END_ELLIPSIS;
  // DrawTextW honours DT_VCENTER for single-line text alone, so SS_CENTERIMAGE has no effect on
  // the three wrapping types.
  if ((style & SS_CENTERIMAGE) && (format & DT_SINGLELINE)) format |= DT_VCENTER;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
  if (oldFont) SelectObject(dc, oldFont);
}

LRESULT CALLBACK StaticProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    // The icon messages carry the handle in wParam, while STM_SETIMAGE wants the kind there and
    // the handle in lParam, hence the move.
    case STM_SETICON: return StaticProc(h, STM_SETIMAGE, IMAGE_ICON, static_cast<LPARAM>(w));
    case STM_GETICON: return StaticProc(h, STM_GETIMAGE, IMAGE_ICON, 0);
    case STM_SETIMAGE: {
      DWORD type = Type(h);
      // A kind that does not match the style is refused with the slot untouched, because
      // PaintImage decides from the style alone whether to treat the handle as an icon or a
      // bitmap.
      if ((w == IMAGE_ICON && type != SS_ICON) || (w == IMAGE_BITMAP && type != SS_BITMAP) ||
          (w != IMAGE_ICON && w != IMAGE_BITMAP))
        return 0;
      // The previous handle goes back to the sender, who can then free it. A null l clears the
      // image and leaves the control's size as it was.
      LONG_PTR old = SetWindowLongPtrW(h, kImageOffset, l);
      // The control takes the image's size unless it centres the image.
      SIZE size;
      const bool fixed = (PlatStyleOf(h) & (SS_CENTERIMAGE | SS_REALSIZECONTROL)) != 0;
      if (l && !fixed && PlatImageSize(ImageOf(h), type == SS_ICON, &size))
        SetWindowPos(h, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case STM_GETIMAGE: {
      DWORD type = Type(h);
      if ((w == IMAGE_ICON && type != SS_ICON) || (w == IMAGE_BITMAP && type != SS_BITMAP)) return 0;
      return GetWindowLongPtrW(h, kImageOffset);
    }
    case WM_LBUTTONDOWN:
      if (PlatStyleOf(h) & SS_NOTIFY) PlatNotifyParent(h, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (PlatStyleOf(h) & SS_NOTIFY) PlatNotifyParent(h, STN_DBLCLK);
      return 0;
    // The parent is told first; the shared default then repaints, since disabled text is drawn
    // grey.
    case WM_ENABLE:
      if (PlatStyleOf(h) & SS_NOTIFY) PlatNotifyParent(h, w ? STN_ENABLE : STN_DISABLE);
      [[fallthrough]];
    default: return PlatControlDefault(h, m, w, l, PaintStatic);
  }
}

}  // namespace

// The extra bytes hold the one image handle at kImageOffset. CS_DBLCLKS is needed for
// WM_LBUTTONDBLCLK to arrive at all, and the redraw flags repaint the whole control on a resize,
// which centred content depends on.
void PlatRegisterStaticClass() {
  PlatRegisterSystemClass(u"Static", StaticProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, sizeof(LONG_PTR),
                          LoadCursorW(nullptr, IDC_ARROW), nullptr);
}

// Fallback for control procedures that have no state of their own for these messages; paint draws
// the whole client area between BeginPaint and EndPaint.
LRESULT PlatControlDefault(HWND h, UINT m, WPARAM w, LPARAM l, void (*paint)(HWND, HDC)) {
  switch (m) {
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_SETTEXT: {
      // The new text has to be stored before the repaint that will read it.
      LRESULT r = DefWindowProcW(h, m, w, l);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case WM_SETFONT:
      DefWindowProcW(h, m, w, l);
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    // Claims the background as erased, which avoids flicker and leaves the filling to paint.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      paint(h, dc);
      EndPaint(h, &ps);
      return 0;
    }
    default: return DefWindowProcW(h, m, w, l);
  }
}

// On false, *size is left unset, so callers must test the result before using it.
bool PlatImageSize(HANDLE image, bool icon, SIZE* size) {
  if (!image) return false;
  BITMAP bm{};
  if (!icon) {
    if (!GetObjectW(image, sizeof bm, &bm)) return false;
    *size = SIZE{bm.bmWidth, bm.bmHeight};
    return true;
  }
  ICONINFO ii{};
  if (!GetIconInfo(static_cast<HICON>(image), &ii)) return false;
  // GetIconInfo hands out copies of the bitmaps, which are deleted below. An icon without a colour
  // bitmap stacks two masks in one, so a 32 x 64 mask means a 32 x 32 icon and the height is
  // halved.
  GetObjectW(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof bm, &bm);
  *size = SIZE{bm.bmWidth, ii.hbmColor ? bm.bmHeight : bm.bmHeight / 2};
  if (ii.hbmColor) DeleteObject(ii.hbmColor);
  if (ii.hbmMask) DeleteObject(ii.hbmMask);
  return true;
}

void PlatDrawImage(HDC dc, int x, int y, HANDLE image, bool icon, SIZE size) {
  if (icon) {
    DrawIconEx(dc, x, y, static_cast<HICON>(image), size.cx, size.cy, 0, nullptr, DI_NORMAL);
    return;
  }
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, image);
  BitBlt(dc, x, y, size.cx, size.cy, mem, 0, 0, SRCCOPY);
  // A bitmap can be selected into one DC at a time, so it is released here before the DC goes,
  // leaving it free for the next paint.
  SelectObject(mem, old);
  DeleteDC(mem);
}
