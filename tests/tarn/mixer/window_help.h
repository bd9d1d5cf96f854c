// What the mixer's windows show for context help, seen as the user sees it:
// a help file whose popup for each listed number is that number, and
// WM_HELP sent to a control as F1 sends it (passed up to the window that
// answers it), for a toolbar button under the cursor, or for a point of a
// window. Also a modal window's run with one look at it once it waits for
// input.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/files/pathmap.h"
#include "platform/shell/help.h"
#include "platform/shell/helppopup.h"
#include "platform/window.h"
#include "platform/window/commctrl.h"
#include "platform/window/sysmessages.h"
#include "support/test_env.h"
#include "tarnk/core/help/help.h"

namespace mixer_test {

class HelpProbe {
 public:
  // Numbers that may come up: the expected topics, and the control ids a
  // popup shows in their place when a table leaves them out.
  explicit HelpProbe(std::initializer_list<DWORD> popups) {
    std::string file = "[Popups]\n";
    for (DWORD n : popups) file += std::to_string(n) + "=" + std::to_string(n) + "\n";
    tarn_test::WriteFile(dir_.file("Tarn.chm"), file);
    KvHelp_SetHelpFilePath(KVHELP_HTMLHELP, Plat_LinuxToWinPath(dir_.file("Tarn.chm")).c_str());
  }
  ~HelpProbe() {
    Shown();
    KvHelp_SetHelpFilePath(KVHELP_HTMLHELP, u"");
  }
  HelpProbe(const HelpProbe&) = delete;
  HelpProbe& operator=(const HelpProbe&) = delete;

  // The topic shown for `control` (asked at its centre), 0 for none.
  DWORD ForControl(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    return Ask(control, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  // The topic shown for the button `command` of `toolbar`, the cursor on
  // it; ~0 for a button that is not shown.
  DWORD ForButton(HWND toolbar, int command) {
    RECT r{};
    const LRESULT index = SendMessageW(toolbar, TB_COMMANDTOINDEX, static_cast<WPARAM>(command), 0);
    if (index < 0 || !SendMessageW(toolbar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)) ||
        IsRectEmpty(&r))
      return ~DWORD{0};
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(toolbar, &at);
    return Ask(toolbar, at);
  }
  // The topic shown for a client point of `window` itself.
  DWORD ForPoint(HWND window, POINT client) {
    ClientToScreen(window, &client);
    return Ask(window, client);
  }

 private:
  DWORD Ask(HWND item, POINT at) {
    Shown();
    HELPINFO info{};
    info.cbSize = sizeof info;
    info.iContextType = HELPINFO_WINDOW;
    info.iCtrlId = GetDlgCtrlID(item);
    info.hItemHandle = item;
    info.MousePos = at;
    SendMessageW(item, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    return Shown();
  }
  // The popup's number, the popup closed.
  static DWORD Shown() {
    HWND popup = FindWindowW(PLAT_HELPPOPUP_CLASS, nullptr);
    if (!popup) return 0;
    WCHAR text[32] = {};
    GetWindowTextW(popup, text, 32);
    DestroyWindow(popup);
    DWORD n = 0;
    for (const WCHAR* c = text; *c >= u'0' && *c <= u'9'; ++c) n = n * 10 + static_cast<DWORD>(*c - u'0');
    return n;
  }
  tarn_test::TempDir dir_;
};

// The first window below `root` with the control id `id`, depth first.
inline HWND FindControl(HWND root, int id) {
  for (HWND child = GetWindow(root, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetDlgCtrlID(child) == id) return child;
    if (HWND inner = FindControl(child, id)) return inner;
  }
  return nullptr;
}

// The owner's side of a modal run: the first idle moment shows the window
// to `step`, then Cancel ends it.
struct ModalIdle {
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX && !taken) {
      taken = true;
      auto window = reinterpret_cast<HWND>(lParam);
      step(window);
      PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
      return 0;
    }
    return CallWindowProcW(ownerProc, hwnd, message, wParam, lParam);
  }
  static inline WNDPROC ownerProc = nullptr;
  static inline std::function<void(HWND)> step;
  static inline bool taken = false;
};

// Runs `open`, which runs a modal window owned by `owner`; `look` sees the
// window once it waits for input, then Cancel ends it. False when it never
// waited.
inline bool WhileModal(HWND owner, const std::function<void()>& open, std::function<void(HWND)> look) {
  ShowWindow(owner, SW_SHOWNA);
  ModalIdle::taken = false;
  ModalIdle::step = std::move(look);
  ModalIdle::ownerProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ModalIdle::Proc)));
  open();
  SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ModalIdle::ownerProc));
  ModalIdle::step = nullptr;
  return ModalIdle::taken;
}

}  // namespace mixer_test
