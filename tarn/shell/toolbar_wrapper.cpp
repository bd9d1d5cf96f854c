/*
 * Creates toolbar controls, either bare or inside a wrapper window, and offers helpers that
 * change, measure and destroy them. The wrapper keeps its control's handle in its extra window
 * bytes, sizes the control to fill itself, passes notifications and commands up to its own parent
 * and sends a range of toolbar messages down to the control. The image lists are shared by all
 * toolbars made here and are attached at creation, so Toolbar_SetImageLists has to be called
 * first; a later call does not reach controls that already exist.
 */
#include "platform/gdi/shapes.h"
#include "platform/gdi/syscolor.h"
#include "platform/window.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "shell/toolbar.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/ui/toolbar.h"

namespace {

const WCHAR kToolbarWrapperClass[] = u"TARN.ToolbarWrapper";
// Child, visible, clipping, list, flat, tips, no divider, adjustable, placed
// and sized by its host.
constexpr DWORD kToolbarControlStyle = 0x5600196C;
constexpr DWORD kToolbarControlExStyle = TBSTYLE_EX_DRAWDDARROWS | TBSTYLE_EX_MIXEDBUTTONS;

// Carries the arguments of Toolbar_CreateWrapper into WM_CREATE. It sits on that function's stack,
// which works because WM_CREATE is handled before CreateWindowExW returns; the pointer must not be
// kept beyond that.
struct ToolbarWrapperCreate {
  UINT id;
  const TBBUTTON* buttons;
  int count;
  HWND* tip;
};

struct ToolbarImageLists {
  HIMAGELIST normal, hot, disabled;
};
ToolbarImageLists& ToolbarLists() {
  // Starts with null lists, so asking for them before they are set gives nulls.
  static ToolbarImageLists lists{};
  return lists;
}

LRESULT CALLBACK ToolbarWrapperProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Zero until WM_CREATE has stored the handle. Messages that arrive earlier see null, which is
  // why sizing and forwarding test it.
  HWND toolbar = reinterpret_cast<HWND>(GetWindowLongPtrW(h, 0));
  switch (m) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
      auto* p = static_cast<ToolbarWrapperCreate*>(cs->lpCreateParams);
      if (!p) return -1;
      toolbar = Toolbar_CreateControl(h, p->id, p->buttons, p->count, p->tip);
      // Answering WM_CREATE with -1 makes CreateWindowExW destroy the window and return null, so
      // no caller receives a wrapper without a toolbar.
      if (!toolbar) return -1;
      SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(toolbar));
      return 0;
    }
    case WM_SIZE:
      if (toolbar) MoveWindow(toolbar, 0, 0, LOWORD(l), HIWORD(l), TRUE);
      return 0;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(h, &r);
      FillRect(reinterpret_cast<HDC>(w), &r, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_MOUSEACTIVATE:
      // A click while the program is in the background brings the frame up.
      if (!App_HasMode(APPMODE_APP_ACTIVE) && App_State().frameWindow) SetFocus(App_State().frameWindow);
      return MA_ACTIVATE;
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMHDR*>(l);
      if (nm && static_cast<int>(nm->code) == -521)  // the tip is about to show: on top, not active
        SetWindowPos(nm->hwndFrom, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      // The parent's answer goes back to the control, which needs it for notifications such as
      // custom draw, where the return value steers the drawing.
      return SendMessageW(GetParent(h), WM_NOTIFY, w, l);
    }
    case WM_COMMAND: return SendMessageW(GetParent(h), WM_COMMAND, w, l);
    default:
      // Lets callers send common toolbar messages to the wrapper's handle. The range has an end:
      // TB_GETSTATE at WM_USER + 18 is passed on, TB_SETEXTENDEDSTYLE at WM_USER + 84 is not and
      // must go to the control itself.
      if (m >= WM_USER + 1 && m <= WM_USER + 70 && toolbar) return SendMessageW(toolbar, m, w, l);
      return DefWindowProcW(h, m, w, l);
  }
}

bool ToolbarWrapperRegister() {
  WNDCLASSW existing{};
  if (GetClassInfoW(nullptr, kToolbarWrapperClass, &existing)) return true;
  WNDCLASSW wc{};
  wc.lpfnWndProc = ToolbarWrapperProc;
  // Room for the one handle kept at offset 0; without it SetWindowLongPtrW would have nowhere to
  // store it.
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kToolbarWrapperClass;
  return RegisterClassW(&wc) != 0;
}

}  // namespace

void Toolbar_SetImageLists(HIMAGELIST normal, HIMAGELIST hot, HIMAGELIST disabled) {
  ToolbarLists() = ToolbarImageLists{normal, hot, disabled};
}

void Toolbar_GetImageLists(HIMAGELIST* normal, HIMAGELIST* hot, HIMAGELIST* disabled) {
  const ToolbarImageLists& lists = ToolbarLists();
  if (normal) *normal = lists.normal;
  if (hot) *hot = lists.hot;
  if (disabled) *disabled = lists.disabled;
}

HWND Toolbar_CreateControl(HWND parent, UINT id, const TBBUTTON* buttons, int count, HWND* tip) {
  if (tip) *tip = nullptr;
  HWND toolbar = KvCreateToolbarEmpty(App_State().lang, parent, kToolbarControlStyle, id);
  if (!toolbar) return nullptr;
  SendMessageW(toolbar, TB_SETEXTENDEDSTYLE, 0, kToolbarControlExStyle);
  if (buttons && count > 0) SendMessageW(toolbar, TB_ADDBUTTONSW, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buttons));
  HWND tips = reinterpret_cast<HWND>(SendMessageW(toolbar, TB_GETTOOLTIPS, 0, 0));
  // Makes the tips appear even while the toolbar's top-level window is inactive.
  if (tips) SetWindowLongW(tips, GWL_STYLE, GetWindowLongW(tips, GWL_STYLE) | TTS_ALWAYSTIP);
  const ToolbarImageLists& lists = ToolbarLists();
  SendMessageW(toolbar, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(lists.disabled));
  SendMessageW(toolbar, TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(lists.hot));
  if (lists.normal) SendMessageW(toolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(lists.normal));
  if (tip) *tip = tips;
  return toolbar;
}

HWND Toolbar_CreateWrapper(HWND parent, UINT id, const TBBUTTON* buttons, int count, HWND* tip) {
  if (tip) *tip = nullptr;
  if (!parent || !ToolbarWrapperRegister()) return nullptr;
  ToolbarWrapperCreate params{id, buttons, count, tip};
  // Created with no size; the toolbar gets its size when the host first resizes the wrapper and
  // WM_SIZE arrives.
  return CreateWindowExW(WS_EX_CONTROLPARENT, kToolbarWrapperClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                         0, 0, 0, parent, nullptr, nullptr, &params);
}

HWND Toolbar_WrapperToolbar(HWND wrapper) {
  return wrapper ? reinterpret_cast<HWND>(GetWindowLongPtrW(wrapper, 0)) : nullptr;
}

void ViewCtl_SetButtonState(HWND toolbar, int command, BYTE state) {
  if (!toolbar) return;
  LRESULT current = SendMessageW(toolbar, TB_GETSTATE, static_cast<WPARAM>(command), 0);
  if (current == -1) return;
  // The pressed bit comes from the control and the rest from the caller, so an update during a
  // click does not release the button. Asking for enabled (4) while the button is enabled and
  // pressed (6) sets 6.
  BYTE next = static_cast<BYTE>((state & ~TBSTATE_PRESSED) | (current & TBSTATE_PRESSED));
  SendMessageW(toolbar, TB_SETSTATE, static_cast<WPARAM>(command), MAKELPARAM(next, 0));
}

void ViewCtl_SetButtonText(HWND toolbar, int command, LPCWSTR text) {
  if (!toolbar) return;
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  // The style is read first so that only BTNS_SHOWTEXT changes in it below. A negative answer
  // means the toolbar has no such command.
  info.dwMask = TBIF_STYLE;
  if (SendMessageW(toolbar, TB_GETBUTTONINFOW, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(&info)) < 0) return;
  bool shown = text && *text;
  info.dwMask = TBIF_STYLE | TBIF_TEXT;
  info.fsStyle = static_cast<BYTE>(shown ? (info.fsStyle | BTNS_SHOWTEXT) : (info.fsStyle & ~BTNS_SHOWTEXT));
  info.pszText = const_cast<LPWSTR>(shown ? text : u"");
  SendMessageW(toolbar, TB_SETBUTTONINFOW, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(&info));
}

void ViewCtl_SetButtonTextId(HWND toolbar, int command, UINT stringId) {
  ViewCtl_SetButtonText(toolbar, command, stringId ? App_String(stringId) : nullptr);
}

BOOL ViewCtl_SetParent(HWND toolbar, HWND parent) {
  SetParent(toolbar, parent);
  return TRUE;
}

void ViewCtl_DestroyToolbar(HWND toolbar) {
  if (!toolbar) return;
  // The lists belong to the skin set-up: detach them before the control goes.
  SendMessageW(toolbar, TB_SETDISABLEDIMAGELIST, 0, 0);
  SendMessageW(toolbar, TB_SETHOTIMAGELIST, 0, 0);
  SendMessageW(toolbar, TB_SETIMAGELIST, 0, 0);
  DestroyWindow(toolbar);
}

HRESULT Toolbar_GetButtonRect(HWND toolbar, int command, RECT* rect) {
  if (!rect) return KVERR_COMPONENTINIT;
  *rect = RECT{0, 0, 0, 0};
  if (!toolbar) return E_INVALIDARG;
  // TB_GETITEMRECT takes a position, not a command, hence the conversion. The rectangle is in the
  // toolbar's client coordinates, and one without area counts as a failure.
  LRESULT i = SendMessageW(toolbar, TB_COMMANDTOINDEX, static_cast<WPARAM>(command), 0);
  if (i < 0 || !SendMessageW(toolbar, TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(rect)) ||
      IsRectEmpty(rect))
    return E_INVALIDARG;
  return S_OK;
}
