// The envelope curve control's tracking tooltip: made with the control,
// shown during drags with a text the owner writes (request 0x615) and hidden
// at every release.
#include <algorithm>

#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/commctrl.h"
#include "tarnk/controls/envcurvectl.h"
#include "tarnk/core/ui/uifont.h"

namespace {
// Runs the tooltip that follows a drag. EnvTip_Create makes the tooltip window in a switched-off
// state; EnvTip_Describe asks the owner for a text and passes it to EnvTip_Show, which adds the
// tracking tool on first use and afterwards only updates it. EnvTip_Hide removes the tool again.
// The tipActive flag in the drag record ties these together, so adding and removing the tool stay
// in pairs.
constexpr UINT_PTR kEnvTipPlainTool = 1, kEnvTipTrackTool = 2;
constexpr int kEnvTipFont = 100;
constexpr DWORD kEnvTipRequestCapacity = 256;
// Every control's tip shows this one buffer.
WCHAR g_envTipText[KVENVCURVE_TIP_MAX];

// A tooltip knows a tool by its window and id together, so adding, updating and deleting must all
// start from the same pair.
TOOLINFOW EnvTipTool(HWND control, UINT_PTR id) {
  TOOLINFOW ti{};
  ti.cbSize = TTTOOLINFOW_V2_SIZE32;
  ti.hwnd = control;
  ti.uId = id;
  return ti;
}
}  // namespace

void EnvTip_Create(tKVENVCURVECTL* ctl, HINSTANCE module) {
  // The drag record must already exist; the control's creation allocates it first.
  tKVENVCURVEDRAG* d = ctl->view.drag;
  d->tooltip = CreateWindowExW(WS_EX_NOPARENTNOTIFY, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, ctl->window, nullptr, module,
                               nullptr);
  // The control works without its tip.
  if (!d->tooltip) return;
  SendMessageW(d->tooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 60000);
  // Stays inactive until the first EnvTip_Show.
  SendMessageW(d->tooltip, TTM_ACTIVATE, FALSE, 0);
  TOOLINFOW plain = EnvTipTool(ctl->window, kEnvTipPlainTool);
  plain.lpszText = const_cast<LPWSTR>(u"");
  SendMessageW(d->tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&plain));
  SendMessageW(d->tooltip, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
}

// Works for the first call of a drag and for the later ones. The point is in client coordinates,
// and a null text shows as an empty one.
void EnvTip_Show(tKVENVCURVECTL* ctl, POINT client, LPCWSTR text) {
  tKVENVCURVEDRAG* d = ctl->view.drag;
  if (!d->tooltip) return;
  lstrcpynW(g_envTipText, text ? text : u"", KVENVCURVE_TIP_MAX);
  TOOLINFOW track = EnvTipTool(ctl->window, kEnvTipTrackTool);
  // Tracking with absolute placing puts the tip exactly where it is told, and the transparent flag
  // lets mouse messages through to the control, so a tip under the pointer does not disturb the
  // drag.
  track.uFlags = TTF_TRACK | TTF_ABSOLUTE | TTF_TRANSPARENT;
  track.rect = ctl->view.area;
  track.lpszText = g_envTipText;
  // The tip's size: the text in the UI font and 16 pixels more.
  SIZE size{0, 0};
  HDC dc = GetDC(ctl->window);
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kEnvTipFont));
  GetTextExtentPoint32W(dc, g_envTipText, lstrlenW(g_envTipText), &size);
  SelectObject(dc, old);
  ReleaseDC(ctl->window, dc);
  POINT at = client;
  ClientToScreen(ctl->window, &at);
  // The virtual screen spans the monitors and may begin at negative coordinates, so its origin is
  // read too.
  const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int vr = vx + GetSystemMetrics(SM_CXVIRTUALSCREEN), vb = vy + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  // With a right edge of 1920 and a text 84 wide, x is at most 1820. The left limit is applied
  // last and wins if the tip is too wide.
  at.x = std::max<LONG>(vx, std::min<LONG>(at.x, vr - (size.cx + 16)));
  at.y = std::max<LONG>(vy, std::min<LONG>(at.y, vb - size.cy));
  if (!d->tipActive) {
    SendMessageW(d->tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&track));
    d->tipActive = 1;
    // Placed before it is activated, so it does not appear first at an old position.
    SendMessageW(d->tooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
    SendMessageW(d->tooltip, TTM_ACTIVATE, TRUE, 0);
    SendMessageW(d->tooltip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&track));
    return;
  }
  SendMessageW(d->tooltip, TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&track));
  SendMessageW(d->tooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
}

void EnvTip_Hide(tKVENVCURVECTL* ctl) {
  tKVENVCURVEDRAG* d = ctl->view.drag;
  // Does nothing when no tip is showing, so presses and releases can call it without checking.
  if (!d || !d->tooltip || !d->tipActive) return;
  TOOLINFOW track = EnvTipTool(ctl->window, kEnvTipTrackTool);
  SendMessageW(d->tooltip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&track));
  SendMessageW(d->tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&track));
  d->tipActive = 0;
}

// The request points to a local buffer, which works because SendMessageW returns only after the
// owner has handled it. Without an owner, or if it writes nothing, the text is empty.
void EnvTip_Describe(tKVENVCURVECTL* ctl, POINT client, const tKVENVCURVEPT* point) {
  tKVENVCURVEDRAG* d = ctl->view.drag;
  WCHAR text[kEnvTipRequestCapacity] = {};
  if (d->owner) {
    tKVENVCURVETIPREQ req{text, kEnvTipRequestCapacity, point};
    SendMessageW(d->owner, KVECM_TIPTEXT, 0, reinterpret_cast<LPARAM>(&req));
    text[kEnvTipRequestCapacity - 1] = 0;
  }
  EnvTip_Show(ctl, client, text);
}
