// The tab control's tooltip window: every mouse message is relayed to it,
// and the right scroll button is a tool while tabs are hidden on the right.
#include "platform/window.h"
#include "platform/window/commctrl.h"
#include "tarnk/controls/tabcontrol_internal.h"
#include "tarnk/core/startup/kernelstate.h"

namespace {

// A tip stays up for one and a half seconds.
constexpr int kAutoPopMs = 1500;

}  // namespace

void Tab_TooltipCreate(HWND hwnd, tKVTABCTRL* rec) {
  rec->tooltip =
      CreateWindowExW(WS_EX_NOPARENTNOTIFY, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd, nullptr, KvKernel_State()->module, nullptr);
  if (!rec->tooltip) return;
  SendMessageW(rec->tooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(kAutoPopMs, 0));
  SendMessageW(rec->tooltip, TTM_ACTIVATE, FALSE, 0);
  SendMessageW(rec->tooltip, WM_SETFONT, reinterpret_cast<WPARAM>(rec->boldFont), 0);
}

void Tab_TooltipRelay(HWND hwnd, tKVTABCTRL* rec, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!rec->tooltip) return;
  MSG relayed{};
  relayed.hwnd = hwnd;
  relayed.message = msg;
  relayed.wParam = wParam;
  relayed.lParam = lParam;
  SendMessageW(rec->tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

bool Tab_TooltipText(tKVTABCTRL* rec, LPARAM lParam) {
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
  if (!rec->tooltip || !info || info->hdr.hwndFrom != rec->tooltip || info->hdr.code != TTN_GETDISPINFOW) return false;
  // The tip over the right scroll button names the tabs hidden behind it.
  const int limit = rec->leftButton.left - rec->pieceWidth / 2;
  constexpr int room = static_cast<int>(sizeof info->szText / sizeof info->szText[0]) - 1;
  int n = 0;
  for (UINT i = 0; i < rec->count && n < room; ++i) {
    if (rec->tabs[i].rect.right <= limit) continue;
    if (n) {
      for (const WCHAR* sep = u", "; *sep && n < room; ++sep) info->szText[n++] = *sep;
    }
    for (const WCHAR* t = rec->tabs[i].text; *t && n < room; ++t) info->szText[n++] = *t;
  }
  info->szText[n] = 0;
  info->lpszText = info->szText;
  return true;
}

void Tab_TooltipUpdate(HWND hwnd, tKVTABCTRL* rec) {
  if (!rec->tooltip) return;
  if (rec->scroll & KVTC_SCROLL_CANRIGHT) {
    TOOLINFOW ti{};
    ti.cbSize = TTTOOLINFOW_V2_SIZE32;
    ti.hwnd = hwnd;
    ti.uId = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    ti.rect = rec->rightButton;
    ti.hinst = KvKernel_State()->module;
    ti.lpszText = LPSTR_TEXTCALLBACKW;
    // Positioning runs often: the tool is replaced, not added again.
    SendMessageW(rec->tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageW(rec->tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  SendMessageW(rec->tooltip, TTM_ACTIVATE, TRUE, 0);
}
