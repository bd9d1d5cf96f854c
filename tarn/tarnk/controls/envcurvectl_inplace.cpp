// "Set To...": a point's value typed in place. The owner turns the value
// into text (0x616) and the typed text back into a value (0x617); without
// an owner there is no text form, so the value stays as it is.
#include <algorithm>

#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/edit.h"
#include "platform/window/message.h"
#include "tarnk/controls/envcurvectl.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// Opens a small edit box over the curve, runs a private message loop until the user accepts or
// leaves it, and writes the typed number into one point. The owner window does both conversions by
// filling a record handed to it by pointer in a sent message, so no number format is known here.
// The loop dispatches other messages meanwhile, so the curve can change while the box is open. The
// result is true only when the point's value really changed, which the menu code uses to decide on
// a redraw.
constexpr int kEnvEditFont = 100;

// Runs the edit's own loop; true when accepted with Enter or Tab.
bool EnvEditLoop(HWND edit) {
  MSG m;
  // Losing the focus or the window ends the loop as a cancel.
  while (GetFocus() == edit && IsWindow(edit)) {
    // The message is only looked at first, so one that ends the edit can stay queued and act
    // normally afterwards.
    if (!PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) {
      WaitMessage();
      continue;
    }
    const bool press = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_NCLBUTTONDOWN ||
                       m.message == WM_NCRBUTTONDOWN;
    if ((press && m.hwnd != edit) || m.message == WM_MOUSEWHEEL || m.message == WM_MBUTTONDOWN ||
        m.message == WM_QUIT || m.message == WM_CANCELMODE ||
        (m.message == WM_SYSKEYDOWN && m.wParam != VK_BACK))
      return false;  // left in the queue for the program
    PeekMessageW(&m, nullptr, m.message, m.message, PM_REMOVE);
    if (m.message == WM_KEYDOWN && m.hwnd == edit) {
      // Caught before TranslateMessage, so the key makes no character message for the edit.
      if (m.wParam == VK_RETURN || m.wParam == VK_TAB) return true;
      if (m.wParam == VK_ESCAPE) return false;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return false;
}

}  // namespace

bool EnvCtl_InPlaceEdit(tKVENVCURVEVIEW* view, tKVENVCURVE* c, LONG index, POINT mouse) {
  tKVENVCURVEDRAG* d = view->drag;
  if (!d || !d->owner || index < 0 || index >= EnvCurve_Count(c)) return false;
  tKVENVCURVEVALUETEXT vt{};
  vt.value = EnvCurve_Points(c)[index].value;
  SendMessageW(d->owner, KVECM_VALUETOTEXT, 0, reinterpret_cast<LPARAM>(&vt));
  // The owner wrote into this buffer, so the end is forced before lstrlenW reads it.
  vt.text[KVENVCURVE_TIP_MAX - 1] = 0;
  HFONT font = KvGetUIFont(kEnvEditFont);
  TEXTMETRICW tm{};
  HDC dc = GetDC(d->window);
  HGDIOBJ old = SelectObject(dc, font);
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(d->window, dc);
  const int len = lstrlenW(vt.text);
  // Room for one character more than the text, and for at least 10. With an average width of 6,
  // "0.5" gives 6 * 10 + 2 = 62 pixels and a 14 character text 6 * 15 + 2 = 92.
  const int w = static_cast<int>(tm.tmAveCharWidth) * std::max(len + 1, 10) + 2;
  const int h = static_cast<int>(tm.tmHeight) + 4;
  // The box ends 2 pixels below the mouse and is kept inside the top edge: y 10 with height 20
  // gives -8, so 0.
  const int top = std::max(0, static_cast<int>(mouse.y) + 2 - h);
  HWND edit = CreateWindowExW(WS_EX_NOPARENTNOTIFY, u"Edit", vt.text, WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, mouse.x,
                              top, w, h, d->window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(-1)), nullptr,
                              nullptr);
  if (!edit) return false;
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  SendMessageW(edit, EM_LIMITTEXT, KVENVCURVE_TIP_MAX, 0);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  ShowWindow(edit, SW_SHOW);
  SetFocus(edit);
  const bool accepted = EnvEditLoop(edit);
  WCHAR typed[KVENVCURVE_TIP_MAX] = {};
  // The text has to be read before the window is destroyed.
  if (accepted) GetWindowTextW(edit, typed, KVENVCURVE_TIP_MAX);
  DestroyWindow(edit);
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  // The index is tested again because messages handled in the loop may have removed points. An
  // empty text counts as a cancel.
  if (!accepted || !typed[0] || index >= EnvCurve_Count(c)) return false;
  tKVENVCURVEVALUETEXT back{};
  lstrcpynW(back.text, typed, KVENVCURVE_TIP_MAX);
  SendMessageW(d->owner, KVECM_TEXTTOVALUE, 0, reinterpret_cast<LPARAM>(&back));
  const float value = static_cast<float>(std::clamp(back.value, static_cast<double>(c->minimum),
                                                    static_cast<double>(c->maximum)));
  tKVENVCURVEPT& p = EnvCurve_Points(c)[index];
  if (p.value == value) return false;
  p.value = value;
  return true;
}
