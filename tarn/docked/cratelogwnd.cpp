// The media database window: created through the dock framework in slot 5,
// its child either the component's window or a clickable message line.
#include "docked/cratelogwnd.h"

#include "dialogs/prefs_program.h"
#include "dialogs/prefsheet.h"
#include "docked/cratelog_host.h"
#include "host/services.h"
#include "platform/sound/system_sounds.h"
#include "platform/window/message.h"
#include "platform/window/sysmessages.h"
#include "prefs/prefs.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/strings.h"
#include "tarnk/controls/static.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// Fills one dock slot with either a hosted component's window or a line of text that opens the
// preferences when clicked. Cratelog_Show creates, activates or closes the dock window; the dock
// then drives Cratelog_WndProc and the other callbacks in kCratelogOps, with a small record kept
// in the dock's private memory. WM_CREATE chooses the child, WM_SIZE places it, and
// Cratelog_RefreshMessage rewrites the line later. The host and the preference switch are read
// afresh each time, not stored in the record, and a close asks the component first.
constexpr DWORD kCratelogDockFlags = 0x10001;
constexpr UINT kCratelogDefaultSize = 1565;
constexpr int kCratelogUiFont = 100;
// WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS with the control's mouse input,
// its click report and centred text.
constexpr DWORD kCratelogMessageStyle = 0x54000000 | KVSS_HITTEST | KVSS_LINK | KVSS_CENTER;

struct tKVCRATELOGWND {
  // TRUE from creation until the first WM_SIZE that finds a child; that one calls ShowWindow,
  // later ones just move and repaint.
  BOOL notShown;
  HWND child;
};

KVCRATELOGPREFSPROC g_cratelogPrefs = nullptr;

tKVDOCKWND* Cratelog_Dock() {
  tKVFRAME* frame = Frame_Context();
  return frame ? frame->slots[KVCRATELOG_DOCKSLOT] : nullptr;
}

tKVCRATELOGWND* Cratelog_Record(tKVDOCKWND* dock) {
  return dock ? static_cast<tKVCRATELOGWND*>(Dock_Private(dock)) : nullptr;
}

// Without a component registered the database counts as off, whatever the
// switch says: no restart would bring one.
UINT Cratelog_CurrentMessage() {
  return Cratelog_MessageId(Cratelog_Host() != nullptr, g_kvPrefs.cratelog && Cratelog_Registered(),
                            Cratelog_StartupFailed());
}

LRESULT Cratelog_OnCreate(tKVDOCKWND* dock, HWND window) {
  tKVCRATELOGWND* self = Cratelog_Record(dock);
  self->notShown = TRUE;
  self->child = nullptr;
  CCratelogHost* host = Cratelog_Host();
  if (host && g_kvPrefs.cratelog) {
    HWND child = nullptr;
    // Answering WM_CREATE with -1 tells Windows to abandon the window, so a component that fails
    // here does not fall back to the message line.
    if (FAILED(Cratelog_CreateWindow(host, &child)) || !child) return -1;
    SetParent(child, window);
    self->child = child;
    return 0;
  }
  // The size is final, but the position 0,0 lasts only until WM_SIZE centres the line. The id -1
  // is not used to find the control: WM_NOTIFY recognises it by its handle.
  self->child = CreateWindowExW(WS_EX_NOPARENTNOTIFY, KVSTATIC_CLASS, App_String(Cratelog_CurrentMessage()),
                                kCratelogMessageStyle, 0, 0, KVCRATELOG_MESSAGE_W, KVCRATELOG_MESSAGE_H, window,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(-1)), nullptr, nullptr);
  if (self->child) SendMessageW(self->child, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kCratelogUiFont)), 0);
  return 0;
}

void Cratelog_OnSize(tKVDOCKWND* dock, int width, int height) {
  tKVCRATELOGWND* self = Cratelog_Record(dock);
  if (!self->child) return;
  const bool embedded = Cratelog_Host() && g_kvPrefs.cratelog;
  // The component fills the client area, while the message keeps 350 by 20 and is centred: in a
  // 550 by 220 client it lands at x = (550 - 350) / 2 = 100 and y = (220 - 20) / 2 = 100.
  if (embedded) MoveWindow(self->child, 0, 0, width, height, FALSE);
  else
    MoveWindow(self->child, (width - KVCRATELOG_MESSAGE_W) / 2, (height - KVCRATELOG_MESSAGE_H) / 2,
               KVCRATELOG_MESSAGE_W, KVCRATELOG_MESSAGE_H, FALSE);
  if (self->notShown) {
    ShowWindow(self->child, SW_SHOWNORMAL);
    self->notShown = FALSE;
  }
  // The moves above pass FALSE for repainting, so the child is invalidated here, background
  // included.
  RedrawWindow(self->child, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
}

void Cratelog_OnContainerChanged(tKVDOCKWND* dock, HWND container) {
  tKVCRATELOGWND* self = Cratelog_Record(dock);
  // IsWindow catches a handle whose window is already gone. A null container leaves the child
  // where it is.
  if (container && self->child && IsWindow(self->child)) SetParent(self->child, container);
}

HRESULT Cratelog_OnDockCreate(void*, tKVDOCKWND*, WINDOWPLACEMENT*, LPARAM) { return S_OK; }

void Cratelog_OnDockDestroy(tKVDOCKWND* dock) {
  tKVFRAME* frame = dock ? dock->frame : nullptr;
  // The slot is cleared only while it still holds this dock, so another window registered there is
  // kept.
  if (frame && frame->slots[KVCRATELOG_DOCKSLOT] == dock) frame->slots[KVCRATELOG_DOCKSLOT] = nullptr;
  Cratelog_WindowClosed(Cratelog_Host());
}

const tKVDOCKOPS kCratelogOps = {Cratelog_WndProc, Cratelog_OnContainerChanged, Cratelog_OnDockCreate,
                                 Cratelog_OnDockDestroy, nullptr, nullptr, nullptr, nullptr, nullptr};

int Cratelog_OpenPrefs(HWND owner) {
  if (g_cratelogPrefs) return g_cratelogPrefs(owner, KVPREFPAGE_GENERAL);
  return Prefs_ShowProgram(owner, KVPREFPAGE_GENERAL);
}

}  // namespace

// The switch is tested first, so "off" wins over a present host and a failed start. With it on, a
// host gives 0, no host after a failed start gives 16593, and no host otherwise gives 16592.
UINT Cratelog_MessageId(BOOL hostPresent, BOOL enabled, BOOL startupFailed) {
  if (!enabled) return KVCRATELOG_TEXT_OFF;
  if (hostPresent) return 0;
  return startupFailed ? KVCRATELOG_TEXT_FAILED : KVCRATELOG_TEXT_RESTART;
}

void Cratelog_SetPrefsOpener(KVCRATELOGPREFSPROC opener) { g_cratelogPrefs = opener; }

void Cratelog_RefreshMessage() {
  tKVCRATELOGWND* self = Cratelog_Record(Cratelog_Dock());
  // With a host present the child may be the component's own window, whose title must not be
  // overwritten.
  if (!self || !self->child || Cratelog_Host()) return;
  SetWindowTextW(self->child, App_String(Cratelog_CurrentMessage()));
  RedrawWindow(self->child, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
}

int Cratelog_Show(void*, BOOL close) {
  if (tKVDOCKWND* dock = Cratelog_Dock()) {
    if (!close) {
      Dock_Activate(dock);
      SetFocus(dock->container);
      return 1;
    }
    if (!Cratelog_CanClose(Cratelog_Host())) {
      MessageBeep(MB_OK);
      return 0;
    }
    Dock_DestroyWindow(dock);
    return 1;
  }
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = SW_SHOWNORMAL;
  placement.rcNormalPosition = RECT{160, 140, 440, 410};
  tKVDOCKWND* dock = Dock_CreateWindow(kCratelogDockFlags, nullptr, &kCratelogOps, App_String(KVCRATELOG_TITLE),
                                       &placement, KVCRATELOG_DOCKSLOT, 0, sizeof(tKVCRATELOGWND), 0);
  if (!dock) return 0;
  Dock_Activate(dock);
  return 1;
}

LRESULT Cratelog_WndProc(tKVDOCKWND* dock, UINT msg, WPARAM w, LPARAM l) {
  HWND window = dock->container;
  tKVCRATELOGWND* self = Cratelog_Record(dock);
  switch (msg) {
    case WM_CREATE: return Cratelog_OnCreate(dock, window);
    case WM_SIZE: Cratelog_OnSize(dock, static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))); return 0;
    // Both messages ask the same question but answer differently. For KVDOCK_QUERYCLOSE, 1 refuses
    // and 0 allows; a refused WM_CLOSE is swallowed, and an accepted one goes on to
    // DefWindowProcW, which destroys the window.
    case WM_CLOSE:
    case KVDOCK_QUERYCLOSE:
      // The host may refuse: a beep, and the window stays.
      if (!Cratelog_CanClose(Cratelog_Host())) {
        MessageBeep(MB_OK);
        return msg == KVDOCK_QUERYCLOSE ? 1 : 0;
      }
      if (msg == KVDOCK_QUERYCLOSE) return 0;
      break;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(l);
      if (hdr && hdr->code == static_cast<UINT>(KVSTN_CLICKED) && self->child && hdr->hwndFrom == self->child) {
        Cratelog_OpenPrefs(Host_FrameWindow() ? Host_FrameWindow() : window);
        // The preferences may have changed the switch, so the line is worked out again.
        Cratelog_RefreshMessage();
        return 0;
      }
      break;
    }
    // Ends the help request here; DefWindowProcW would pass it up to the parent.
    case WM_HELP: return 1;
    case WM_MENUSELECT:
      SendMessageW(Host_FrameWindow(), msg, w, l);
      return 1;
    case kCratelogDefaultSize: {
      WINDOWPLACEMENT placement{};
      placement.length = sizeof placement;
      Dock_SetDefaultSize(dock, &placement);
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(window, msg, w, l);
}
