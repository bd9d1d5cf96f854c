// What's This mode: starting and ending it, the key filter, and the frame's
// messages while it is on (a click, a menu command, Esc, a caption or
// border click, losing the capture or the activation).
#include "shell/whatsthis.h"

#include "platform/shell/help.h"
#include "platform/unicode.h"
#include "platform/window/commctrl.h"
#include "platform/window/sysmessages.h"
#include "project/appupdate.h"
#include "res/commandids.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "tarnk/core/ui/uicursor.h"

namespace {

constexpr int kWhatsThisArrow = 32512;
// The last of the system keys' messages (WM_SYSKEYDOWN 0x104 to this).
constexpr UINT kWhatsThisSysDeadChar = 0x0107;
// The help file's start page, opened by a click on the caption.
constexpr DWORD kWhatsThisContentsTopic = 1;

struct WhatsThisRange {
  UINT first, last;
  DWORD topic;
};

constexpr WhatsThisRange kWhatsThisTopics[] = {
    {6512, 6767, 11450},
    {6768, 7023, 11400},
    {7027, 7282, 11200},
    {7539, 7794, 11550},
    {7795, 8050, 11600},
    {8300, 8499, 11950},
    {KVCMD_FILE_RECENT_FIRST, KVCMD_FILE_RECENT_LAST, 1450},
    {KVCMD_TOOLBAR_SHOW_FX_1_ENVELOPES, KVCMD_TOOLBAR_SHOW_FX_ENVELOPES_LAST, 3150},
    {KVCMD_TOOLBAR_SHOW_BUS_A_ENVELOPES, KVCMD_TOOLBAR_SHOW_BUS_ENVELOPES_LAST, 3200},
    {KVCMD_TRACK_COMMANDS_FIRST, KVCMD_TRACK_COMMANDS_LAST, 3801},
    {KVCMD_TRACK_COMMANDS2_FIRST, KVCMD_TRACK_COMMANDS2_LAST, 3802},
};

struct WhatsThisSysTopic {
  UINT command;
  DWORD topic;
};

constexpr UINT kWhatsThisScDefault = 0xF160;

constexpr WhatsThisSysTopic kWhatsThisSysTopics[] = {
    {SC_SIZE, 1052},  {SC_MOVE, 1051},    {SC_MINIMIZE, 1053},         {SC_MAXIMIZE, 1054},
    {SC_CLOSE, 1055}, {SC_RESTORE, 1050}, {kWhatsThisScDefault, 1055},
};

bool WhatsThisOn(const tKVFRAME* frame) { return frame && (frame->contextHelpMode & KVWHATSTHIS_ON) != 0; }
bool WhatsThisCaptured(const tKVFRAME* frame) { return (frame->contextHelpMode & KVWHATSTHIS_CAPTURED) != 0; }

void WhatsThisRemoveFilter() {
  if (App_State().idle == WhatsThis_FilterKeyMsg) App_SetIdleCallback(nullptr, nullptr);
}

bool WhatsThisIsKeyMessage(UINT msg) {
  return msg == WM_KEYF1 || msg == WM_KEYDOWN || msg == WM_KEYUP || (msg >= WM_SYSKEYDOWN && msg <= kWhatsThisSysDeadChar);
}

void WhatsThisOpenTopic(tKVFRAME* frame, DWORD topic) {
  KvHelp_ContextHelp(KVHELP_HTMLHELP, frame->frameWindow, topic, HH_HELP_CONTEXT, nullptr);
}

// A menu command picked in the mode: its topic, or the pop-up help of the
// command id itself. The command is not carried out.
void WhatsThisCommand(tKVFRAME* frame, UINT command, const tKVHELPMAP* helpMap) {
  WhatsThis_End(frame);
  if (command == KVCMD_HELP_WHATS_THIS) {
    MSG pending;
    PeekMessageW(&pending, frame->frameWindow, WM_KEYF1, WM_KEYF1, PM_REMOVE);
    return;
  }
  if (DWORD topic = WhatsThis_TopicOfCommand(command)) {
    WhatsThisOpenTopic(frame, topic);
    return;
  }
  const tKVHELPMAP ownId[] = {{command, command}, {0, 0}};
  KvHelp_ContextPopupHelp(KVHELP_HTMLHELP, frame->frameWindow, 0, static_cast<int>(command),
                          helpMap ? helpMap : ownId, nullptr);
}

BOOL WhatsThisNcButtonDown(tKVFRAME* frame, WPARAM hit) {
  if (hit == HTCAPTION) {
    WhatsThis_End(frame);
    WhatsThisOpenTopic(frame, kWhatsThisContentsTopic);
  } else if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) {
    WhatsThis_End(frame);
  }
  return FALSE;  // moving and sizing follow as usual
}

// The system menu or a menu of the bar, run by the default procedure; what
// the user picked comes back as a posted command.
BOOL WhatsThisSysCommand(tKVFRAME* frame, WPARAM wParam, LPARAM lParam, const tKVHELPMAP* helpMap) {
  const UINT sc = static_cast<UINT>(wParam & 0xFFF0);
  if (sc != SC_MOUSEMENU && sc != SC_KEYMENU) return FALSE;
  DefWindowProcW(frame->frameWindow, WM_SYSCOMMAND, wParam, lParam);
  MSG posted;
  if (PeekMessageW(&posted, frame->frameWindow, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
    WhatsThisCommand(frame, LOWORD(posted.wParam), helpMap);
    return TRUE;
  }
  UINT command = 0;
  if (PeekMessageW(&posted, frame->frameWindow, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE))
    command = static_cast<UINT>(posted.wParam & 0xFFF0);
  WhatsThis_End(frame);
  if (DWORD topic = WhatsThis_TopicOfSysCommand(command)) WhatsThisOpenTopic(frame, topic);
  return TRUE;
}

bool WhatsThisIsToolbar(HWND window) {
  WCHAR name[64] = {};
  GetClassNameW(window, name, 64);
  return lstrcmpW(name, TOOLBARCLASSNAMEW) == 0;
}

// Whether the window is the frame's or one of its docked windows' (a
// floating docked window is owned by the frame).
bool WhatsThisBelongsToFrame(tKVFRAME* frame, HWND window) {
  for (HWND w = window; w; w = GetAncestor(w, GA_PARENT) ? GetAncestor(w, GA_PARENT) : GetWindow(w, GW_OWNER))
    if (w == frame->frameWindow) return true;
  return false;
}

// A click in the mode: the window under the point gets its help.
BOOL WhatsThisClick(tKVFRAME* frame, LPARAM lParam) {
  POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ClientToScreen(frame->frameWindow, &screen);
  HWND target = WindowFromPoint(screen);
  if (target == frame->frameWindow) {
    const LRESULT hit = SendMessageW(frame->frameWindow, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    if (hit != HTCLIENT) {
      const LPARAM at = MAKELPARAM(screen.x, screen.y);
      if (!WhatsThisNcButtonDown(frame, static_cast<WPARAM>(hit)))
        DefWindowProcW(frame->frameWindow, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), at);
      return TRUE;
    }
  }
  if (!target || !WhatsThisBelongsToFrame(frame, target)) {
    WhatsThis_End(frame);
    return TRUE;
  }
  HELPINFO info{};
  info.cbSize = sizeof info;
  info.iContextType = HELPINFO_WINDOW;
  info.iCtrlId = GetDlgCtrlID(target);
  info.hItemHandle = target;
  info.dwContextId = 0;
  info.MousePos = screen;
  WhatsThis_End(frame);
  // A toolbar's button is the frame's to explain: its help is the command's.
  if (WhatsThisIsToolbar(target) && KvHelp_HitTestToolbar(target, &info)) {
    SendMessageW(frame->frameWindow, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    return TRUE;
  }
  SendMessageW(target, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
  return TRUE;
}

}  // namespace

DWORD WhatsThis_TopicOfCommand(UINT command) {
  for (const WhatsThisRange& r : kWhatsThisTopics)
    if (command >= r.first && command <= r.last) return r.topic;
  return 0;
}

DWORD WhatsThis_TopicOfSysCommand(UINT command) {
  for (const WhatsThisSysTopic& t : kWhatsThisSysTopics)
    if (t.command == command) return t.topic;
  return 0;
}

void WhatsThis_Begin(tKVFRAME* frame) {
  if (!frame || !frame->frameWindow) return;
  SetCapture(frame->frameWindow);
  frame->contextHelpMode = KVWHATSTHIS_ON | KVWHATSTHIS_CAPTURED;
  SetCursor(KvGetUICursor(KVWHATSTHIS_CURSOR));
  App_SetIdleCallback(WhatsThis_FilterKeyMsg, frame);
  App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
}

void WhatsThis_End(tKVFRAME* frame) {
  if (!WhatsThisOn(frame)) return;
  frame->contextHelpMode &= ~KVWHATSTHIS_ON;
  WhatsThisRemoveFilter();
  if (GetCapture() == frame->frameWindow) ReleaseCapture();
  frame->contextHelpMode = 0;
  SetCursor(KvGetUICursor(kWhatsThisArrow));
  App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
}

int WhatsThis_FilterKeyMsg(MSG* msg, void* data) {
  auto* frame = static_cast<tKVFRAME*>(data);
  if (!WhatsThisOn(frame)) {
    WhatsThisRemoveFilter();
    return 0;
  }
  if (msg && WhatsThisIsKeyMessage(msg->message)) msg->hwnd = frame->frameWindow;
  return 0;
}

BOOL WhatsThis_FrameMessage(tKVFRAME* frame, UINT msg, WPARAM wParam, LPARAM lParam, const tKVHELPMAP* helpMap) {
  if (!WhatsThisOn(frame)) return FALSE;
  switch (msg) {
    case WM_CLOSE:
    case WM_ACTIVATEAPP:
    case WM_CANCELMODE:
      WhatsThis_End(frame);
      return FALSE;
    case WM_SETCURSOR:
      SetCursor(KvGetUICursor(KVWHATSTHIS_CURSOR));
      return TRUE;
    case WM_NCLBUTTONDOWN:
      return WhatsThisNcButtonDown(frame, wParam);
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) WhatsThis_End(frame);
      return TRUE;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case kWhatsThisSysDeadChar:
      DefWindowProcW(frame->frameWindow, msg, wParam, lParam);
      return TRUE;
    case WM_KEYF1:
    case WM_KEYUP:
      return TRUE;
    case WM_COMMAND:
      WhatsThisCommand(frame, LOWORD(wParam), helpMap);
      return TRUE;
    case WM_SYSCOMMAND:
      return WhatsThisSysCommand(frame, wParam, lParam, helpMap);
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      return WhatsThisCaptured(frame) ? TRUE : FALSE;
    case WM_LBUTTONDOWN:
      if (!WhatsThisCaptured(frame)) return FALSE;
      return WhatsThisClick(frame, lParam);
    case WM_CAPTURECHANGED:
      // Another window took the mouse: the mode cannot see the next click.
      frame->contextHelpMode &= ~KVWHATSTHIS_CAPTURED;
      WhatsThisRemoveFilter();
      WhatsThis_End(frame);
      return TRUE;
    default:
      return FALSE;
  }
}
