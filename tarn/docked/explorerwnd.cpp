// The docked Explorer window around the kernel's explorer control.
#include "docked/explorerwnd.h"

#include <cstring>

#include "dialogs/previewplayer.h"
#include "docked/explorer_files.h"
#include "docked/explorer_notify.h"
#include "host/services.h"
#include "platform/com/unknown.h"
#include "platform/shell/help.h"
#include "platform/win32.h"
#include "platform/unicode.h"
#include "platform/window/devicechange.h"
#include "prefs/prefs.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/openlist.h"
#include "shell/strings.h"
#include "tarnk/browse/explorer/expsettings.h"
#include "tarnk/browse/explorer/expstorage.h"
#include "tarnk/browse/explorer/expwindow.h"
#include "tarnk/browse/favorites.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// Docks the explorer control in a view of the frame and carries its settings between the
// preferences and the control. Explorer_FrameCreated has to run before Explorer_Show, because the
// view is refused without the storage object it makes. On WM_CREATE the favourites go to the
// storage, then the control is created with the stored state, the filter and the extension list.
// From then on, requests reach the control as window messages or go through the storage object.
// Closing, destruction and Explorer_SaveState write favourites, patterns and state back.
constexpr UINT kExpWndCaption = 1122;  // "Explorer"
// The place the Explorer is made in; there its caption is the view's own.
constexpr DWORD kExpWndHomeState = 1;
// The control's toolbar, and the frame's message for a view without a saved placement.
constexpr int kExpWndToolbarId = 1;
constexpr UINT kExpWndDefaultSize = 1565;
// Holds one reference from Explorer_FrameCreated to Explorer_FrameDestroyed. While it is null,
// messages to the storage are dropped and the view cannot be made.
IExpStorage* g_expWndStorage = nullptr;
// Lent to the control through its creation settings, so it is destroyed only after the final save
// in Explorer_FrameDestroyed.
tKVLIST* g_expWndExtensions = nullptr;
// Set by Explorer_FrameCreated; Explorer_BroadcastChange drops calls made on another thread.
DWORD g_expWndGuiThread = 0;

tKVDOCKWND* ExpWnd_Dock() {
  tKVFRAME* frame = Frame_Context();
  return frame ? frame->slots[KVEXPLORER_DOCKSLOT] : nullptr;
}

// The private area is this record because Explorer_Show asks the dock for sizeof(tKVEXPLORERWND)
// bytes. A null dock gives null.
tKVEXPLORERWND* ExpWnd_Record(tKVDOCKWND* dock) {
  return dock ? static_cast<tKVEXPLORERWND*>(Dock_Private(dock)) : nullptr;
}

HKVMETRIC ExpWnd_Metric() { return Host_Root(); }

// The message lives on the stack with unset fields zero, and the storage's answer is dropped.
// ExpWnd_SaveFavorites builds its own message because it needs that answer.
void ExpWnd_Message(UINT message, HWND window, DWORD_PTR value) {
  if (!g_expWndStorage) return;
  _EXPMSG m{};
  m.message = message;
  m.window = window;
  m.value = value;
  g_expWndStorage->Message(&m);
}

// The storage object's favourites for the view into the preferences.
void ExpWnd_SaveFavorites(HWND window) {
  if (!g_expWndStorage) return;
  tKVLIST* favorites = nullptr;
  if (FAILED(KvExpFav_CreateList(&favorites, 4))) return;
  _EXPMSG m{};
  m.message = EXPMSG_GETFAVORITES;
  m.window = window;
  m.items = favorites;
  // Only S_OK writes. Another answer leaves the stored favourites as they were instead of
  // replacing them with an unfilled list.
  if (g_expWndStorage->Message(&m) == S_OK) Explorer_SaveFavorites(favorites);
  KvList_Destroy(favorites);
}

// The control's state, its patterns and the favourites into the preferences.
void ExpWnd_Save(HWND window, HWND control) {
  // Favourites come from the storage, not the control, so they are saved even when the control is
  // already gone. The rest needs a live window to ask.
  ExpWnd_SaveFavorites(window);
  if (!control || !IsWindow(control)) return;
  tKVEXPSETTINGS state{};
  SendMessageW(control, KVEXPM_GETSETTINGS, 0, reinterpret_cast<LPARAM>(&state));
  Explorer_SaveFilterPatterns(ExpWnd_Metric(), state.patterns);
  BYTE stored[KVEXPSETTINGS_BYTES];
  KvExpSettings_Store(&state, stored);
  KvSetMetricBinary(ExpWnd_Metric(), KVEXPLORER_METRIC_STATE, stored, sizeof stored);
}

LRESULT ExpWnd_OnCreate(tKVDOCKWND* dock, HWND window) {
  // Answering WM_CREATE with -1 refuses the window.
  if (!g_expWndStorage) return -1;
  tKVEXPLORERWND* self = ExpWnd_Record(dock);
  tKVLIST* favorites = nullptr;
  // The storage has the favourites before the control is created. The list is only a carrier and
  // is destroyed right after the message.
  if (SUCCEEDED(KvExpFav_CreateList(&favorites, 4))) {
    Explorer_LoadFavorites(favorites);
    _EXPMSG m{};
    m.message = EXPMSG_SETFAVORITES;
    m.window = window;
    m.items = favorites;
    g_expWndStorage->Message(&m);
    KvList_Destroy(favorites);
  }
  tKVEXPSETTINGS state{};
  BYTE stored[KVEXPSETTINGS_BYTES] = {};
  DWORD bytes = 0;
  RECT client{};
  GetClientRect(window, &client);
  // A failed read, a block of another size and a block the loader rejects all lead to the
  // defaults. The state is cleared first so that nothing from a half-finished load survives.
  if (FAILED(KvGetMetricBinaryEx(ExpWnd_Metric(), KVEXPLORER_METRIC_STATE, stored, sizeof stored, &bytes)) ||
      bytes != KVEXPSETTINGS_BYTES || KvExpSettings_Load(stored, sizeof stored, &state) != S_OK) {
    // A first start: media files only, with the tree and the summary.
    state = tKVEXPSETTINGS{};
    state.flags = KVEXPF_MEDIAONLY | KVEXPF_AUTOPREVIEW | KVEXPF_TREE | KVEXPF_SUMMARY;
    const SIZE* unit = KvGetUIFontSize(100);
    // The tree starts 30 font units wide, which is 240 pixels with the fallback unit of 8. The
    // region split starts at half the client height.
    state.treeWidth = 30 * (unit ? unit->cx : 8);
    state.regionSplit = client.bottom / 2;
    KvExpSettings_Normalise(&state);
  }
  // These fields belong to the running program, not to the stored block. They are set after both
  // the load and the defaults, so neither can overwrite them.
  state.storage = g_expWndStorage;
  state.extensions = g_expWndExtensions;
  state.filter = Explorer_FilterFile;
  state.patterns = Explorer_LoadFilterPatterns(ExpWnd_Metric());
  // The preference decides this flag, whatever the stored state said.
  if (g_kvPrefs.previewNotify) state.flags |= KVEXPF_SEQUENCE;
  else state.flags &= ~KVEXPF_SEQUENCE;
  // The settings travel as the creation parameter and live on this stack frame, so the pointer is
  // good only until this function returns.
  self->control = CreateWindowExW(0, KVEXPLORER_CLASS, u"", 0x500024D0, 0, 0, client.right, client.bottom, window,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVEXPLORER_CONTROLID)), nullptr, &state);
  if (!self->control) {
    // With no control to take them, the patterns loaded above are destroyed here. After a
    // successful creation this function does not touch the list again.
    if (state.patterns) KvList_Destroy(state.patterns);
    return -1;
  }
  const DWORD margins[4] = {4, 2, 0, 4};
  SendMessageW(self->control, KVEXPM_SETBANDMARGIN, 0, reinterpret_cast<LPARAM>(margins));
  SendMessageW(self->control, KVEXPM_SETPREVIEWDELAY, 0, 100);
  Explorer_ApplyRelatedFilesPref();
  return 0;
}

LRESULT Explorer_WndProc(tKVDOCKWND* dock, UINT msg, WPARAM w, LPARAM l) {
  HWND window = dock->container;
  tKVEXPLORERWND* self = ExpWnd_Record(dock);
  switch (msg) {
    case WM_CREATE: return ExpWnd_OnCreate(dock, window);
    case WM_DESTROY:
      // A parent gets WM_DESTROY before its children are destroyed, so the control can still
      // report its state. If ExpWnd_OnShowHide has already cleared the handle, only the favourites
      // are saved again.
      ExpWnd_Save(window, self->control);
      self->control = nullptr;
      return 0;
    case WM_SIZE: {
      const int width = LOWORD(l), height = HIWORD(l);
      // Leaves two pixels free above and below: a height of 100 gives the control 96. Under 4 the
      // height becomes 0 instead of negative.
      if (self->control) MoveWindow(self->control, 0, 2, width, height >= 4 ? height - 4 : 0, TRUE);
      return 0;
    }
    case WM_SETFOCUS:
      if (self->control) SetFocus(self->control);
      return 0;
    case WM_CLOSE:
      // Swallows the close while the control is disabled, so the view stays until its modal
      // operation ends.
      if (self->control && !IsWindowEnabled(self->control)) return 0;
      break;
    case WM_NOTIFY: return Explorer_OnNotify(dock, w, reinterpret_cast<tKVEXPNOTIFY*>(l));
    case WM_HELP: {
      auto* info = reinterpret_cast<HELPINFO*>(l);
      if (!info) return 1;
      // The toolbar's buttons each have their own topic.
      if (info->iCtrlId == kExpWndToolbarId && self->control)
        KvHelp_HitTestToolbar(GetDlgItem(self->control, kExpWndToolbarId), info);
      // The control id is read after the hit test has had the record, so an id written there
      // selects the topic.
      KvHelp_ContextPopupHelp(0, window, 0, info->iCtrlId, nullptr, nullptr);
      return 1;
    }
    case kExpWndDefaultSize: {
      WINDOWPLACEMENT placement{};
      placement.length = sizeof placement;
      Dock_SetDefaultSize(dock, &placement);
      return 0;
    }
    case WM_COMMAND:
      // Cancel ends a mode inside the control, such as a capture, and does not close the view.
      if (LOWORD(w) == IDCANCEL && self->control) {
        SendMessageW(self->control, WM_CANCELMODE, 0, 0);
        return 0;
      }
      break;
    case WM_MENUSELECT:
    case WM_ENTERIDLE: return SendMessageW(Host_FrameWindow(), msg, w, l);
    default: break;
  }
  return DefWindowProcW(window, msg, w, l);
}

// The control moves into the view's new container and builds its toolbar
// there; the container is captioned as its place calls for.
void Explorer_OnContainerChanged(tKVDOCKWND* dock, HWND container) {
  tKVEXPLORERWND* self = ExpWnd_Record(dock);
  if (!container || !self->control || !IsWindow(self->control)) return;
  // The window is moved first, so it already sits in the new container when the message tells the
  // control about it.
  SetParent(self->control, container);
  SendMessageW(self->control, KVEXPM_SETPARENT, 0, reinterpret_cast<LPARAM>(container));
  // The stock caption is also used while no title of the control has been recorded.
  SetWindowTextW(container, (dock->state & KVDOCK_STATE_MASK) == kExpWndHomeState || !self->caption[0]
                                ? App_String(kExpWndCaption)
                                : self->caption);
}

// The control's own entries for the paths of an open list (the views'
// drags carry open lists); null when there are none.
tKVLIST* ExpWnd_EntriesOf(tKVLIST* files) {
  // The caller owns the returned list and destroys it. Items are stored in place, so one local
  // entry can be reused for each path.
  tKVLIST* list = nullptr;
  if (OpenList_Count(files) <= 0) return nullptr;
  if (FAILED(KvList_CreateExZ(&list, sizeof(tKVEXPFILE), 4, 16, KVLIST_INPLACE, 0, 0, 0)) || !list) return nullptr;
  for (LONG i = 0; i < OpenList_Count(files); ++i) {
    tKVEXPFILE entry{};
    // Cuts a path to 259 characters and always terminates it.
    lstrcpynW(entry.path, OpenList_At(files, i)->path, MAX_PATH);
    KvList_InsertOne(list, list->count, &entry);
  }
  return list;
}

// Drags from other docked windows: the control is asked over and on a
// drop; nothing else is taken.
LRESULT Explorer_OnDragDrop(tKVDOCKWND* dock, void* files, int x, int y, int mode) {
  tKVEXPLORERWND* self = ExpWnd_Record(dock);
  if (!self->control) return 0;
  // The control takes screen points.
  const LPARAM at = MAKELPARAM(x, y);
  // The entries are built for a single synchronous message and destroyed after it, so the control
  // cannot rely on them later.
  switch (mode) {
    case KVDOCK_DRAG_OVER: {
      tKVLIST* entries = ExpWnd_EntriesOf(static_cast<tKVLIST*>(files));
      // An empty open list arrives as null, which is the same message the control gets when the
      // drag leaves.
      const LRESULT answer = SendMessageW(self->control, KVEXPM_DRAGOVER, reinterpret_cast<WPARAM>(entries), at);
      if (entries) KvList_Destroy(entries);
      return answer;
    }
    case KVDOCK_DRAG_LEAVE: return SendMessageW(self->control, KVEXPM_DRAGOVER, 0, at);
    case KVDOCK_DROP_MOVE: {
      tKVLIST* entries = ExpWnd_EntriesOf(static_cast<tKVLIST*>(files));
      SendMessageW(self->control, KVEXPM_DROP, reinterpret_cast<WPARAM>(entries), at);
      if (entries) KvList_Destroy(entries);
      return 1;
    }
    case KVDOCK_DROP_COPY: return 1;
    default: return 0;
  }
}

// The dock closes a view without a WM_DESTROY reaching it: what closing
// saves is saved as the close begins, while the control still answers.
void ExpWnd_OnShowHide(tKVDOCKWND* dock, int tearOff, int phase) {
  // Acts only on a real close: a tear-off keeps the control, and a zero phase is ignored.
  if (!dock || tearOff || !phase) return;
  tKVEXPLORERWND* self = ExpWnd_Record(dock);
  ExpWnd_Save(dock->container, self->control);
  // With the handle cleared, later sizing, focus and drag calls skip the control, and
  // Explorer_GetBrowser reports the Explorer as closed.
  self->control = nullptr;
}

// The entries are positional and must follow the member order of tKVDOCKOPS; null marks a hook
// this view does not supply.
const tKVDOCKOPS kExpWndOps = {Explorer_WndProc,       Explorer_OnContainerChanged, nullptr, nullptr, nullptr,
                               Explorer_OnDragDrop, ExpWnd_OnShowHide,         nullptr, nullptr};

}  // namespace

// A repeated call keeps the existing list and storage and only renews the thread id and the
// preview hooks.
void Explorer_FrameCreated() {
  g_expWndGuiThread = GetCurrentThreadId();
  Explorer_InstallPreviewHooks();
  if (!g_expWndExtensions) g_expWndExtensions = Explorer_BuildMediaExtensionList();
  if (!g_expWndStorage) {
    g_expWndStorage = GetCExpStorageFS(nullptr, 0, nullptr);
    // This reference is the one PlatComClear gives up in Explorer_FrameDestroyed.
    if (g_expWndStorage) g_expWndStorage->AddRef();
  }
}

void Explorer_FrameDestroyed() {
  // What an open Explorer keeps is saved while its storage still answers.
  Explorer_SaveState();
  PlatComClear(g_expWndStorage);
  if (g_expWndExtensions) KvList_Destroy(g_expWndExtensions);
  g_expWndExtensions = nullptr;
}

IExpStorage* Explorer_Storage() { return g_expWndStorage; }
tKVLIST* Explorer_Extensions() { return g_expWndExtensions; }

void Explorer_LoadFavorites(tKVLIST* list) {
  KvExplorer_GetMyFavorites(ExpWnd_Metric(), KVEXPLORER_METRIC_FAVORITES, nullptr, list);
}
void Explorer_SaveFavorites(tKVLIST* list) {
  KvExplorer_SaveMyFavorites(ExpWnd_Metric(), KVEXPLORER_METRIC_FAVORITES, nullptr, list);
}

int Explorer_Show(BOOL close) {
  tKVFRAME* frame = Frame_Context();
  if (!frame) return 0;
  if (tKVDOCKWND* dock = ExpWnd_Dock()) {
    // The 1 returned below means the request was delivered. The view may stay open, since WM_CLOSE
    // is ignored while the control is disabled.
    if (close) SendMessageW(dock->container, WM_CLOSE, 0, 0);
    else Dock_Activate(dock);
    return 1;
  }
  // Without the storage the window could not be made.
  if (!g_expWndStorage) return 0;
  WINDOWPLACEMENT placement{};
  placement.length = 44;
  placement.showCmd = SW_SHOWNORMAL;
  // The first placement is 600 by 400 pixels.
  placement.rcNormalPosition = RECT{140, 120, 740, 520};
  // The slot number is what ExpWnd_Dock later uses to find this view again.
  tKVDOCKWND* dock = Dock_CreateWindow(1, frame, &kExpWndOps, App_String(kExpWndCaption), &placement,
                                       KVEXPLORER_DOCKSLOT, 0, sizeof(tKVEXPLORERWND), 0);
  return dock ? 1 : 0;
}

// A closed Explorer counts as enabled; only an open, disabled control gives FALSE.
BOOL Explorer_IsEnabled() {
  const HWND control = Explorer_GetBrowser();
  return control && !IsWindowEnabled(control) ? FALSE : TRUE;
}

// The IsWindow test keeps a handle whose window has been destroyed from reaching callers.
HWND Explorer_GetBrowser() {
  tKVEXPLORERWND* self = ExpWnd_Record(ExpWnd_Dock());
  return self && self->control && IsWindow(self->control) ? self->control : nullptr;
}

void Explorer_BroadcastChange(LPCWSTR path) {
  if (GetCurrentThreadId() != g_expWndGuiThread) return;
  const HWND control = Explorer_GetBrowser();
  if (!control || !g_kvPrefs.shellChangeRefresh) return;
  // A server's path waits unless network drives refresh too.
  if (path && path[0] == u'\\' && path[1] == u'\\' && path[2] && !g_kvPrefs.refreshNetworkDriveIfAutoRefreshOn) return;
  // A null path skips the server test and is passed on as 0. A path like \\server\share stops
  // above unless the network preference is on, while a mapped drive letter passes.
  SendMessageW(control, KVEXPM_PATHCHANGED, 0, reinterpret_cast<LPARAM>(path));
}

// With no view open there is no control state to read, so only the favourites are saved, with the
// frame window standing as the message's window.
void Explorer_SaveState() {
  tKVDOCKWND* dock = ExpWnd_Dock();
  tKVEXPLORERWND* self = ExpWnd_Record(dock);
  if (self) ExpWnd_Save(dock->container, self->control);
  else ExpWnd_SaveFavorites(Host_FrameWindow());
}

void Explorer_ApplyPreviewPref() {
  if (const HWND control = Explorer_GetBrowser())
    ExpWnd_Message(EXPMSG_SETSEQUENCEPREVIEW, control, g_kvPrefs.previewNotify ? 1 : 0);
}

// Goes to the storage rather than the control, so it takes effect while the Explorer is closed
// too.
void Explorer_ApplyRelatedFilesPref() {
  ExpWnd_Message(EXPMSG_SETRELATEDFILES, Host_FrameWindow(), g_kvPrefs.explorerHandlesRelatedFiles ? 1 : 0);
}

void Explorer_ApplyColors() {
  const HWND control = Explorer_GetBrowser();
  const HWND toolbar = control ? GetDlgItem(control, kExpWndToolbarId) : nullptr;
  if (!toolbar) return;
  // The program's toolbars draw in the system's button colours.
  SendMessageW(toolbar, 1072, 0, static_cast<LPARAM>(GetSysColor(COLOR_BTNFACE)));
  SendMessageW(toolbar, 1076, 0, static_cast<LPARAM>(GetSysColor(COLOR_BTNSHADOW)));
  SendMessageW(toolbar, 1078, 0, static_cast<LPARAM>(GetSysColor(COLOR_BTNHIGHLIGHT)));
}

void Explorer_OnDeviceChange(WPARAM event, const void* header) {
  // Only a removed medium (an ejected CD) matters: what it held stops playing.
  constexpr WPARAM kRemoveComplete = 0x8004;
  constexpr DWORD kVolume = 2;
  constexpr WORD kMediaFlag = 1;
  if (event != kRemoveComplete || !header) return;
  const auto* volume = static_cast<const DEV_BROADCAST_VOLUME*>(header);
  // The device type sits at the same offset in every device broadcast header, so it can be read
  // before the kind is known. The flags exist only in the volume form and are read after that
  // test.
  if (volume->dbcv_devicetype != kVolume || !(volume->dbcv_flags & kMediaFlag)) return;
  // The player is stopped even with the Explorer closed; the storage is told only when a control
  // is open.
  PreviewPlayer_Stop(TRUE);
  if (const HWND control = Explorer_GetBrowser()) ExpWnd_Message(EXPMSG_STOPPREVIEW, control, 1);
}
