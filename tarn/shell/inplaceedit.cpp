// The in-place edit's own loop: the edit keeps the keyboard while the rest
// of the program goes on (periodic work, mouse leave, keys of other views).
#include "shell/inplaceedit.h"

#include "platform/gdi.h"
#include "platform/window/edit.h"
#include "shell/appstate.h"
#include "tarnk/core/ui/uifont.h"

namespace {

constexpr DWORD kInPlaceEditStyle = 0x40800080u;  // child, border, auto horizontal scroll
constexpr int kInPlaceEditUiFont = 100;

bool InPlaceEdit_IsButtonDown(UINT m) {
  return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_NCLBUTTONDOWN || m == WM_NCRBUTTONDOWN ||
         m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDBLCLK;
}

// The next message, keeping the periodic work going while none waits;
// false on WM_QUIT.
bool InPlaceEdit_Next(MSG* msg) {
  tKVAPPSTATE& s = App_State();
  for (;;) {
    if (App_WaitMouseLeave(msg, PM_REMOVE)) return msg->message != WM_QUIT;
    if (PeekMessageW(msg, nullptr, 0, 0, PM_REMOVE)) return msg->message != WM_QUIT;
    if (s.timed) App_WaitPeriodic();
    else WaitMessage();
  }
}

}  // namespace

int UI_InPlaceEditEx(HWND parent, UINT id, const RECT* rect, HFONT font, LPWSTR text, int capacity, DWORD style) {
  if (!parent || !rect || !text || capacity <= 0) return 0;
  HFONT shown = font ? font : KvGetUIFont(kInPlaceEditUiFont);
  LONG fontHeight = 0;
  if (HDC dc = GetDC(parent)) {
    HGDIOBJ old = SelectObject(dc, shown);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    fontHeight = tm.tmHeight;
    SelectObject(dc, old);
    ReleaseDC(parent, dc);
  }
  const LONG height = fontHeight + 4;
  const LONG top = rect->top + (rect->bottom - rect->top - height) / 2;
  HWND edit = CreateWindowExW(0, u"Edit", text, kInPlaceEditStyle | style, rect->left, top, rect->right - rect->left,
                              height, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
  if (!edit) return 0;
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(shown), FALSE);
  SendMessageW(edit, EM_LIMITTEXT, static_cast<WPARAM>(capacity - 1), 0);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  ShowWindow(edit, SW_SHOW);
  SetFocus(edit);
  int result = 0;
  bool ended = false;
  MSG msg{};
  MSG pendingClick{};
  bool clickPending = false;
  while (!ended) {
    if (!InPlaceEdit_Next(&msg)) {
      // The program's own loop must still see the quit.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    const UINT m = msg.message;
    if (m == WM_CANCELMODE || m == WM_MBUTTONDOWN || m == WM_MOUSEWHEEL) break;
    if (InPlaceEdit_IsButtonDown(m) && msg.hwnd != edit) {
      // The click that ended the edit still reaches its window afterwards.
      pendingClick = msg;
      clickPending = true;
      result = 1;
      break;
    }
    if (m == WM_KEYDOWN && msg.hwnd == edit) {
      if (msg.wParam == VK_ESCAPE) {
        result = 2;
        break;
      }
      if (msg.wParam == VK_RETURN || msg.wParam == VK_TAB) {
        result = 1;
        break;
      }
    }
    App_PreTranslateMessage(&msg);
    if (GetFocus() != edit) {
      result = 1;
      ended = true;
    }
  }
  if (result == 1) GetWindowTextW(edit, text, capacity);
  DestroyWindow(edit);
  if (clickPending) App_PreTranslateMessage(&pendingClick);
  return result;
}

int UI_InPlaceEdit(HWND parent, UINT id, const RECT* rect, HFONT font, LPWSTR text, int capacity) {
  if (!rect) return 0;
  RECT moved = *rect;
  OffsetRect(&moved, -2, -1);
  return UI_InPlaceEditEx(parent, id, &moved, font, text, capacity, 0);
}
