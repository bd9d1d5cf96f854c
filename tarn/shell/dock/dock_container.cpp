// The container window procedure of docked windows ("Tarn.Class.Doc").
#include <algorithm>

#include "platform/gdi.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_group.h"
#include "shell/dock/dock_move.h"
#include "shell/frame.h"
#include "tarnk/skins/menuman.h"

namespace {

// Handles the messages of a docked window's container and forwards what it does not finish to the
// view's own procedure. WM_NCCREATE ties the window to its tKVDOCKWND record and WM_NCDESTROY
// unties them; in between, each message finds the record through GWLP_USERDATA. Docked containers
// get their border, hit testing and painting from the record's insets, while groups and floating
// windows leave these to the default path. Moves and sizes are written back to the record, and
// dragging goes to the Dock_On functions.
constexpr int kAttachInset = 4;
constexpr int kButtonBox = 14;

// Null for messages that arrive before WM_NCCREATE, after WM_NCDESTROY, or when the window was
// created without a record.
tKVDOCKWND* DockOf(HWND hwnd) { return reinterpret_cast<tKVDOCKWND*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

bool DrawsOwnBorder(const tKVDOCKWND* d) {
  DWORD index = d->state & KVDOCK_STATE_MASK;
  return !(d->state & KVDOCK_IS_GROUP) && (index == KVDOCK_STATE_DOCKED || index == KVDOCK_STATE_GROUP);
}

bool IsTabMember(const tKVDOCKWND* d) {
  return !(d->state & KVDOCK_IS_GROUP) && (d->state & KVDOCK_STATE_MASK) == KVDOCK_STATE_GROUP;
}

// The close and column buttons of a tab member's caption strip, window
// coordinates.
RECT StripButton(const tKVDOCKWND* d, int which) {
  // Centred in the left inset: with an inset of 20, x runs from 3 to 17. Button 0 spans y 1 to 15
  // and button 1 spans y 17 to 31. Hit testing and painting both use this, so they agree.
  const int x = (d->insets.left - kButtonBox) / 2;
  const int y = 1 + which * (kButtonBox + 2);
  return RECT{x, y, x + kButtonBox, y + kButtonBox};
}

LRESULT NcHitTest(tKVDOCKWND* d, LPARAM lParam) {
  RECT w{};
  GetWindowRect(d->container, &w);
  // The signed macros matter: screen coordinates are negative on a monitor left of or above the
  // primary one.
  POINT pt{GET_X_LPARAM(lParam) - w.left, GET_Y_LPARAM(lParam) - w.top};
  if (pt.x < 0 || pt.y < 0 || pt.x >= w.right - w.left || pt.y >= w.bottom - w.top) return HTNOWHERE;
  const RECT& in = d->insets;
  if (pt.x >= in.left && pt.y >= in.top && pt.x < w.right - w.left - in.right && pt.y < w.bottom - w.top - in.bottom)
    return HTCLIENT;
  if (IsTabMember(d)) {
    RECT close = StripButton(d, 0), column = StripButton(d, 1);
    if (PtInRect(&close, pt)) return HTCLOSE;
    if (PtInRect(&column, pt)) return HTMAXBUTTON;
  }
  // The rest of the border counts as caption, so the window can be dragged by any edge.
  return HTCAPTION;
}

void NcPaint(tKVDOCKWND* d) {
  HDC dc = GetWindowDC(d->container);
  if (!dc) return;
  RECT w{};
  GetWindowRect(d->container, &w);
  // Moves the rectangle to the origin, so right and bottom become the width and height that the
  // window DC's coordinates need.
  OffsetRect(&w, -w.left, -w.top);
  const RECT& in = d->insets;
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  // Four bands, one per inset, are filled instead of the whole window, which would paint over the
  // view.
  RECT band{0, 0, w.right, in.top};
  FillRect(dc, &band, face);
  band = RECT{0, 0, in.left, w.bottom};
  FillRect(dc, &band, face);
  band = RECT{w.right - in.right, 0, w.right, w.bottom};
  FillRect(dc, &band, face);
  band = RECT{0, w.bottom - in.bottom, w.right, w.bottom};
  FillRect(dc, &band, face);
  if (IsTabMember(d)) {
    RECT close = StripButton(d, 0), column = StripButton(d, 1);
    DrawFrameControl(dc, &close, DFC_CAPTION, DFCS_CAPTIONCLOSE);
    DrawFrameControl(dc, &column, DFC_CAPTION,
                     (d->state & KVDOCK_MAXIMIZED_COLUMN) ? DFCS_CAPTIONRESTORE : DFCS_CAPTIONMAX);
  } else {
    RECT edge = w;
    DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
  }
  ReleaseDC(d->container, dc);
}

LRESULT ToView(tKVDOCKWND* d, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (d->ops && d->ops->wndProc) return d->ops->wndProc(d, msg, wParam, lParam);
  return DefWindowProcW(d->container, msg, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK Doc_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* dock = static_cast<tKVDOCKWND*>(create->lpCreateParams);
    // Stored this early because messages sent while CreateWindowExW is still running already need
    // the record and its container handle.
    if (dock) {
      dock->container = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(dock));
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  tKVDOCKWND* d = DockOf(hwnd);
  // A window without a record gets a plain border of 4 pixels per side, so a width of 200 leaves a
  // client width of 192.
  if (!d) {
    if (msg == WM_NCCALCSIZE) {
      // With wParam set, lParam points to NCCALCSIZE_PARAMS, whose first rectangle is the proposed
      // window; otherwise it points to a bare RECT.
      RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
      InflateRect(r, -kAttachInset, -kAttachInset);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  // Keys redirected here never reach this container's view, nor the handling below.
  if ((d->state & KVDOCK_KEYS_TO_TRACKVIEW) && msg >= WM_KEYFIRST && msg <= WM_KEYLAST && d->frame &&
      d->frame->trackViewWindow)
    return SendMessageW(d->frame->trackViewWindow, msg, wParam, lParam);
  // The menu manager draws the container's popups like the frame's.
  if (CKvMenuManager* menus = d->frame ? d->frame->menuManager : nullptr) {
    switch (msg) {
      case WM_DRAWITEM:
        if (menus->OnDrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return TRUE;
        break;
      case WM_MEASUREITEM:
        if (menus->OnMeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam))) return TRUE;
        break;
      case WM_INITMENUPOPUP:
        // A nonzero high word marks the window menu, which gets no buttons. Adding and freeing use
        // the same test to stay paired, and both go on to the view.
        if (!HIWORD(lParam)) menus->AddButtons(reinterpret_cast<HMENU>(wParam), 1);
        break;
      case WM_UNINITMENUPOPUP:
        if (!HIWORD(lParam)) menus->FreeButtons(reinterpret_cast<HMENU>(wParam), 1);
        break;
      default:
        break;
    }
  }
  switch (msg) {
    case WM_NCDESTROY:
      // The container went with its parent: the record goes with it.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      // Both links are cut before the record is destroyed, so later messages cannot find it and
      // Dock_DestroyWindow sees no container handle.
      d->container = nullptr;
      if (!d->creatingContainer) Dock_DestroyWindow(d);
      return 0;
    case WM_CLOSE:
      if (d->state & KVDOCK_IS_GROUP && d->id == KVDOCK_ID_MAIN_AREA) return 0;
      // The view may refuse (its content cannot go now).
      if (!(d->state & KVDOCK_IS_GROUP) && ToView(d, KVDOCK_QUERYCLOSE, 0, 0)) return 0;
      // The record must not be used after this call, so the case returns instead of falling
      // through to ToView.
      Dock_DestroyWindow(d);
      return 0;
    case WM_NCCALCSIZE:
      if (DrawsOwnBorder(d)) {
        RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
        r->left += d->insets.left;
        r->top += d->insets.top;
        // Stops the rectangle from turning inside out when the window is narrower than its insets:
        // with left 0, right 10 and insets 20 and 4, both edges end at 20.
        r->right = std::max(r->left, r->right - d->insets.right);
        r->bottom = std::max(r->top, r->bottom - d->insets.bottom);
        return 0;
      }
      break;
    case WM_NCHITTEST:
      if (DrawsOwnBorder(d)) return NcHitTest(d, lParam);
      break;
    case WM_NCPAINT:
      if (DrawsOwnBorder(d)) {
        NcPaint(d);
        return 0;
      }
      break;
    case WM_NCLBUTTONDOWN:
      if (IsTabMember(d) && (wParam == HTCLOSE || wParam == HTMAXBUTTON)) {
        // The strip buttons act on the press, not the release, and go through WM_SYSCOMMAND so
        // that Dock_SysCommand handles them like menu commands.
        SendMessageW(hwnd, WM_SYSCOMMAND, wParam == HTCLOSE ? SC_CLOSE : KVDOCK_CMD_MAXCOLUMN, lParam);
        return 0;
      }
      if (DrawsOwnBorder(d)) return Dock_OnNcLButtonDown(d, wParam, lParam);
      break;
    case WM_NCLBUTTONDBLCLK:
      // A floating tool window has no maximised state: its caption
      // double-clicked asks the view for its natural size instead.
      if (wParam == HTCAPTION && !(d->state & KVDOCK_IS_GROUP) &&
          (d->state & KVDOCK_STATE_MASK) == KVDOCK_STATE_FLOATING) {
        ToView(d, KVDOCK_MSG_FIT, 0, 0);
        return 0;
      }
      break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (Dock_OnTearOffMouse(d, msg, lParam)) return 0;
      break;
    case WM_MOVE:
      if ((d->state & KVDOCK_STATE_MASK) <= KVDOCK_STATE_FLOATING && !(d->state & KVDOCK_STATE_TORN)) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        d->floatLeft = r.left;
        d->floatTop = r.top;
      }
      break;
    case WM_SIZE:
      if (d->overlay) SetWindowPos(d->overlay, nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam), SWP_NOZORDER);
      // Only the restored size is kept; a minimised or maximised one would overwrite the size to
      // return to. It is the outer window size, not the client size in lParam.
      if ((d->state & KVDOCK_STATE_MASK) <= KVDOCK_STATE_FLOATING && wParam == SIZE_RESTORED) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        d->floatWidth = r.right - r.left;
        d->floatHeight = r.bottom - r.top;
      }
      if (d->view && !(d->state & KVDOCK_IS_GROUP))
        SetWindowPos(d->view, nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam), SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    case WM_MOUSEACTIVATE:
      // A toolbar must not take activation from the window being worked in.
      if (d->state & KVDOCK_TOOLBAR) return MA_NOACTIVATE;
      if (d->frame && !(d->state & KVDOCK_IS_GROUP)) Frame_SetActiveView(d->frame, d->id);
      break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && d->frame && !(d->state & KVDOCK_IS_GROUP))
        Frame_SetActiveView(d->frame, d->id);
      break;
    case WM_SETFOCUS:
      // While an overlay covers the view, focus goes to the frame instead.
      if (d->overlay && d->frame && d->frame->frameWindow) {
        SetFocus(d->frame->frameWindow);
        return 0;
      }
      break;
    case WM_CANCELMODE:
      if (d->moveState) {
        // Cleared before the view is told, so a layout done in response no longer sees a move in
        // progress.
        d->moveState = 0;
        if (d->ops && d->ops->wndProc) d->ops->wndProc(d, WM_FRAME_DOCK_LAYOUT, 0, 0);
      }
      break;
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lParam);
      ToView(d, msg, wParam, lParam);  // a view may need more room than the insets
      // Applied after the view has answered, so it can raise the minimum but not go below it:
      // insets of 4 and 4 give at least 28.
      mm->ptMinTrackSize.x = std::max<LONG>(mm->ptMinTrackSize.x, d->insets.left + d->insets.right + 20);
      mm->ptMinTrackSize.y = std::max<LONG>(mm->ptMinTrackSize.y, d->insets.top + d->insets.bottom + 20);
      return 0;
    }
    case WM_SYSCOMMAND:
      return Dock_SysCommand(d, static_cast<UINT>(wParam), lParam);
    // An lParam of -1 means the menu was asked for from the keyboard, with no mouse position to
    // hit test.
    case WM_CONTEXTMENU:
      // A right click on a floating window's own caption opens its system
      // menu; the view's children keep their own menus.
      if (reinterpret_cast<HWND>(wParam) == hwnd && !(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) &&
          lParam != -1 && SendMessageW(hwnd, WM_NCHITTEST, 0, lParam) == HTCAPTION)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
      break;
    case WM_ENTERSIZEMOVE:
      Dock_OnEnterSizeMove(d);
      return ToView(d, msg, wParam, lParam);
    case WM_MOVING:
      // The rectangle is the system's own drag rectangle, so changes made to it move the window;
      // TRUE reports the message as handled.
      Dock_OnMoving(d, reinterpret_cast<RECT*>(lParam));
      return TRUE;
    case WM_EXITSIZEMOVE:
      Dock_OnExitSizeMove(d);
      return 0;
    default:
      break;
  }
  // Cases that end in break also arrive here, so the view still sees messages such as WM_SIZE and
  // WM_ACTIVATE after the container has done its part.
  return ToView(d, msg, wParam, lParam);
}
