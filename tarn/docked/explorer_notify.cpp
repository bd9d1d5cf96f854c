// The docked Explorer's answers to the notifications of its explorer control.
#include "docked/explorer_notify.h"

#include "dialogs/previewplayer.h"
#include "docked/explorer_fileinfo.h"
#include "docked/explorer_inuse.h"
#include "docked/explorer_menus.h"
#include "docked/explorer_rename.h"
#include "docked/explorerwnd.h"
#include "host/services.h"
#include "platform/win32.h"
#include "shell/appskin.h"
#include "prefs/prefs.h"
#include "res/commandids.h"
#include "shell/appservices.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/openlist.h"
#include "shell/strings.h"
#include "tarnk/browse/explorer/expstorage.h"
#include "tarnk/browse/explorer/expwindow.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/messagebox.h"
#include "trackview/trackview.h"

namespace {

// Notification codes the control's drags, menus and summary pane send.
enum : UINT {
  // The drag codes come in two sets with the same steps, the second 5 higher: start is 1 and 6,
  // drop is 3 and 8. Both sets share their handling, and only the drop passes on which of them it
  // was.
  kExpNfyDragStart = 1,
  kExpNfyDragOver = 2,
  kExpNfyDrop = 3,
  kExpNfyDragCancel = 4,
  kExpNfyMayDrop = 5,
  kExpNfyDragStartChoice = 6,
  kExpNfyDragOverChoice = 7,
  kExpNfyDropChoice = 8,
  kExpNfyDragCancelChoice = 9,
  kExpNfyToolTip = 13,
  kExpNfyViews = 14,
  kExpNfySummaryMenu = 16,
  kExpNfyDropMenu = 19,
  kExpNfyToolbarImages = 32,
  kExpNfyFileInfo = 40,
  kExpNfyFileInfoDone = 41,
  kExpNfySequence = 63,
};
// Compared with the masked dock state before the window title is changed.
constexpr DWORD kExpNfyHomeState = 1;
// Counts the terminating null, so a tip keeps at most 79 characters. The control's buffer must
// have room for all 80.
constexpr int kExpNfyTipChars = 80;
// Compared before the counter is raised: calls start at depths 0 to 8, so nine can be nested and a
// tenth is refused.
constexpr int kExpNfyMaxOpenDepth = 8;
constexpr int kExpNfyTrackViewId = 99;
// The file type cannot go into a project.

tKVEXPPREVIEW* g_expNfyRequest = nullptr;
// Counts the Explorer_OpenFiles calls in progress. A new return placed between its raising and
// lowering would leave it too high, and in the end every open would be refused.
int g_expNfyOpenDepth = 0;

// Pairs a button's command with the number of its text in the program's strings.
struct ExpNfyTip {
  UINT command;
  UINT text;
};
constexpr ExpNfyTip kExpNfyTips[] = {
    {KVEXPCMD_UP, 1123},           {KVEXPCMD_REFRESH, 1124},
    {KVEXPCMD_NEWFOLDER, 1125},    {KVEXPCMD_DELETE, 1126},
    {KVEXPCMD_ADDFAVORITES, 1127}, {KVEXPCMD_STARTPREVIEW, 1128},
    {KVEXPCMD_STOPPREVIEW, 1129},  {KVEXPCMD_AUTOPREVIEW, 1130},
    {KVEXPCMD_VIEWS, 1131},        {KVCMD_FILE_GET_MEDIA_FROM_WEB, 1132},
};

// Steps by the list's own item size. The index is not checked, so callers keep it below the count.
const tKVEXPFILE* ExpNfy_File(tKVLIST* files, LONG i) {
  return reinterpret_cast<const tKVEXPFILE*>(static_cast<const BYTE*>(files->items) + i * files->itemSize);
}

// Sends the storage a message with just a window and a value; the other fields stay zero. With no
// storage it gives E_FAIL, which the preview sequence ignores.
HRESULT ExpNfy_Storage(UINT message, HWND window, DWORD_PTR value) {
  IExpStorage* storage = Explorer_Storage();
  if (!storage) return E_FAIL;
  _EXPMSG m{};
  m.message = message;
  m.window = window;
  m.value = value;
  return storage->Message(&m);
}

// True only with the preference on and a request of at least two files. The player calls this as a
// hook and passes nothing, hence the use of the stored request.
BOOL ExpNfy_IsMultiple() {
  return g_kvPrefs.previewNotify && g_expNfyRequest && g_expNfyRequest->count > 1 ? TRUE : FALSE;
}

// The player started the request's file: the control's sequence runs.
void ExpNfy_MarkStarted() {
  if (g_expNfyRequest) g_expNfyRequest->active = 0;
}

// Loads the request's file into the preview player and plays it; the
// player's answer.
HRESULT ExpNfy_Preview(tKVEXPPREVIEW* request) {
  // Stored before loading, so that the hooks already find this request if the player calls them
  // during the load. The pointer is borrowed from the control and is dropped again when the
  // preview stops. Callers have checked that `playing` is set.
  g_expNfyRequest = request;
  WCHAR path[260] = {};
  Explorer_ResolveShortcut(request->playing->path, path);
  const HRESULT hr = PreviewPlayer_Load(path);
  // Needs exactly S_OK: any other success code is returned without playing, and the sequence
  // treats it as a file that cannot be previewed.
  if (hr == S_OK) PreviewPlayer_PlayDefault();
  return hr;
}

// A sequence's next file; one that cannot be previewed is skipped when
// multiple-selection preview is on.
LRESULT ExpNfy_Sequence(HWND control, tKVEXPPREVIEW* request) {
  if (!request || !request->playing) return 0;
  // While the program is not the active application the sequence is stopped instead of going on to
  // the next file.
  if (!App_HasMode(APPMODE_APP_ACTIVE)) {
    ExpNfy_Storage(EXPMSG_STOPPREVIEW, control, 0);
    return 0;
  }
  // Ends here when the file plays, and also when it does not but the preference is off; then
  // nothing is skipped.
  if (ExpNfy_Preview(request) == S_OK || !g_kvPrefs.previewNotify) return 0;
  if (request->count > 1) {
    // The entry is marked before the storage is asked to move on. With a single file there is
    // nothing to move on to, so the branch below stops the preview instead.
    request->playing->kindData = 1;
    ExpNfy_Storage(EXPMSG_PREVIEWNEXT, control, 0);
  } else if (request->count == 1) {
    ExpNfy_Storage(EXPMSG_STOPPREVIEW, control, 1);
  }
  return 0;
}

// A drag out of the control: the frame judges the files and routes the drag
// to the view under the pointer.
LRESULT ExpNfy_Drag(tKVEXPLORERWND* self, tKVEXPNOTIFY* n) {
  // Two lists are in play. The control's `files` is only read at the start and becomes ours to
  // destroy on drop or cancel; `dragList` is our converted copy, kept from the start to the end of
  // the drag.
  tKVFRAME* frame = Frame_Context();
  if (!frame) return 0;
  tKVLIST* files = static_cast<tKVLIST*>(n->pointer);
  const POINT at{n->x, n->y};
  switch (n->code) {
    case kExpNfyDragStart:
    case kExpNfyDragStartChoice: {
      self->dragging = 1;
      PreviewPlayer_Stop(0);
      // The views read open-list entries; the control's own list has
      // records of another size, so they get the list judged here.
      OpenList_Destroy(self->dragList);
      self->dragList = Explorer_MakeOpenList(files);
      DWORD kinds = 0;
      if (self->dragList) OpenList_Normalize(self->dragList, TRUE, &kinds, TRUE);
      // A refused drag is put back to the idle state, with no list and the flag cleared, and
      // answers 0.
      if (!self->dragList || !Frame_CheckFileIoResults(frame, self->dragList)) {
        OpenList_Destroy(self->dragList);
        self->dragList = nullptr;
        self->dragging = 0;
        return 0;
      }
      return Frame_DragOver(frame, self->dragList, at);
    }
    case kExpNfyDragOver:
    // Uses the list judged at the start, so shortcuts are not resolved again for every pointer
    // move.
    case kExpNfyDragOverChoice: return Frame_DragOver(frame, self->dragList, at);
    case kExpNfyDrop:
    case kExpNfyDropChoice: {
      self->dragging = 0;
      // The drag's own list is not reused for the drop; the files are converted afresh below from
      // what the control sends.
      OpenList_Destroy(self->dragList);
      self->dragList = nullptr;
      if (!files) return 1;
      // Dropped inside the control, the files went to a folder there: the
      // project takes nothing.
      RECT inside{};
      // The rectangle is in screen coordinates, so the notification's point has to be as well.
      // PtInRect leaves out the right and bottom edges: with a right edge of 400, x = 399 is
      // inside and x = 400 is outside.
      GetWindowRect(self->control, &inside);
      if (!PtInRect(&inside, at)) {
        tKVLIST* names = Explorer_MakeOpenList(files);
        Frame_OpenDroppedList(frame, names, at, n->code == kExpNfyDropChoice);
        OpenList_Destroy(names);
        if (tKVTRACKVIEW* view = TrackView_Main()) TrackView_SetFocusPane(view, 0);
        Frame_SetActiveView(frame, kExpNfyTrackViewId);
      }
      KvList_Destroy(files);
      // Cleared so that the notification does not keep a pointer to the destroyed list.
      n->pointer = nullptr;
      // Answered nonzero: the list was ours, and is gone.
      return 1;
    }
    case kExpNfyDragCancel:
    case kExpNfyDragCancelChoice:
      self->dragging = 0;
      OpenList_Destroy(self->dragList);
      self->dragList = nullptr;
      Frame_DragLeave(frame);
      if (files) KvList_Destroy(files);
      n->pointer = nullptr;
      return 1;
    case kExpNfyMayDrop: return Frame_DragEnterWindow(frame, self->dragList, at);
    default: return 0;
  }
}

// A list of the control's selected entries (message 1541), or its current
// folder (1550); null when none can be made.
tKVLIST* ExpNfy_Entries(HWND control, UINT message) {
  tKVLIST* list = nullptr;
  if (FAILED(KvList_CreateExZ(&list, sizeof(tKVEXPFILE), 16, 16, KVLIST_INPLACE, 0, 0, 0)) || !list) return nullptr;
  // The answer for the selection is not checked, so the list may come back empty; the item menu
  // then shows its version for no selection. A folder request answered with 0 gives null, and no
  // menu opens. The caller destroys the list.
  if (message == KVEXPM_GETSELECTION) SendMessageW(control, message, 1, reinterpret_cast<LPARAM>(list));
  else if (!SendMessageW(control, message, 0, reinterpret_cast<LPARAM>(list))) {
    KvList_Destroy(list);
    return nullptr;
  }
  return list;
}

}  // namespace

LPCWSTR Explorer_GetToolTip(UINT command) {
  for (const ExpNfyTip& t : kExpNfyTips)
    if (t.command == command) return App_String(t.text);
  // An unknown command gives an empty text, so the tip handler overwrites whatever the buffer
  // held.
  return u"";
}

tKVEXPPREVIEW* Explorer_CurrentPreviewRequest() { return g_expNfyRequest; }

void Explorer_InstallPreviewHooks() {
  // The player is handed a bare path when loading, so these two functions are its link back to the
  // request.
  const tKVPREVIEWREQUESTHOOKS hooks{ExpNfy_IsMultiple, ExpNfy_MarkStarted};
  PreviewPlayer_SetRequestHooks(&hooks);
}

// Follows shortcuts, so the entries name the targets and not the link files. A null or empty input
// gives null, and the caller destroys what it gets.
tKVLIST* Explorer_MakeOpenList(tKVLIST* files) {
  tKVLIST* list = nullptr;
  for (LONG i = 0; files && i < files->count; ++i) {
    WCHAR path[260] = {};
    Explorer_ResolveShortcut(ExpNfy_File(files, i)->path, path);
    OpenList_Add(&list, path, nullptr);
  }
  return list;
}

LRESULT Explorer_OpenFiles(tKVLIST* files) {
  // On this early 0 the files are left untouched and still belong to the sender. Once past it, the
  // list is destroyed and 1 is answered, whatever the opening gave.
  if (!files || g_expNfyOpenDepth > kExpNfyMaxOpenDepth) return 0;
  ++g_expNfyOpenDepth;
  tKVLIST* list = nullptr;
  // Takes the paths as they are, without resolving shortcuts as Explorer_MakeOpenList does.
  for (LONG i = 0; i < files->count; ++i) OpenList_Add(&list, ExpNfy_File(files, i)->path, nullptr);
  if (list) {
    DWORD kinds = 0;
    OpenList_Normalize(list, TRUE, &kinds, FALSE);
    const HRESULT opened = OpenList_Open(list, 0, 0);
    // Read straight after opening, before another call can replace it. An unsupported format is
    // recognised from either value, since one may carry it without the other.
    const HRESULT last = KvErrorHandler_GetLastError();
    const HWND frame = Host_FrameWindow();
    if (last == KVERR_UNSUPPORTEDFORMAT || opened == KVERR_UNSUPPORTEDFORMAT) {
      KvErrorHandler_DetailsInit();
      // On yes, all entries of the list go to the shell, not just the one that was refused.
      if (KvMessageBox(frame, App_String(1933), Host_DisplayName(), MB_YESNO | MB_ICONQUESTION) == IDYES)
        for (LONG i = 0; i < OpenList_Count(list); ++i) App_ShellOpenFile(OpenList_At(list, i)->path);
    } else if (FAILED(opened) && opened != KVERR_CANCELLED) {
      // Reached for real failures only; a cancelled open ends without a message.
      KvErrorHandler_MsgBox(frame, MB_ICONEXCLAMATION, 22, opened, nullptr, FALSE);
    }
    OpenList_Destroy(list);
  }
  --g_expNfyOpenDepth;
  // Answered: the list is ours to let go.
  KvList_Destroy(files);
  return 1;
}

// Answers 0 for anything that is not from the explorer control or has no handler here. Some cases
// reply through the notification record instead of the return value, so the record must be
// writable.
LRESULT Explorer_OnNotify(tKVDOCKWND* dock, WPARAM id, tKVEXPNOTIFY* n) {
  if (id != KVEXPLORER_CONTROLID || !n || !dock) return 0;
  auto* self = static_cast<tKVEXPLORERWND*>(Dock_Private(dock));
  const HWND view = dock->container;
  const HWND control = self->control;
  switch (n->code) {
    case kExpNfyDragStart:
    case kExpNfyDragOver:
    case kExpNfyDrop:
    case kExpNfyDragCancel:
    case kExpNfyMayDrop:
    case kExpNfyDragStartChoice:
    case kExpNfyDragOverChoice:
    case kExpNfyDropChoice:
    case kExpNfyDragCancelChoice: return ExpNfy_Drag(self, n);
    case KVEXPN_PREVIEW: {
      auto* request = static_cast<tKVEXPPREVIEW*>(n->pointer);
      // The outcome is ignored here: a file that fails to load is skipped only within a sequence.
      if (request && request->playing) ExpNfy_Preview(request);
      return 0;
    }
    case KVEXPN_PREVIEWSTOP: {
      const int stopped = PreviewPlayer_Stop(FALSE);
      // Cleared after the stop, so the request is still known while the player shuts down and no
      // old pointer remains afterwards.
      g_expNfyRequest = nullptr;
      return stopped;
    }
    case kExpNfySequence: return ExpNfy_Sequence(control, static_cast<tKVEXPPREVIEW*>(n->pointer));
    case KVEXPN_LISTMENU:
      if (tKVLIST* selection = ExpNfy_Entries(control, KVEXPM_GETSELECTION)) {
        Explorer_ShowItemMenu(view, control, selection, n->x, n->y);
        KvList_Destroy(selection);
      }
      return 0;
    case kExpNfyToolTip:
      if (n->pointer) lstrcpynW(static_cast<LPWSTR>(n->pointer), Explorer_GetToolTip(static_cast<UINT>(n->id)), kExpNfyTipChars);
      return 0;
    case kExpNfyViews: Explorer_ShowViewsMenu(view, control, n->x, n->y); return 0;
    case kExpNfyToolbarImages:
      // The program's glyphs for the control's buttons: normal, hot, disabled.
      for (int i = 0; i < 3; ++i) n->images[i] = AppSkin_ExplorerGlyphList(i);
      return 0;
    case KVEXPN_TREEMENU:
      if (tKVLIST* folder = ExpNfy_Entries(control, KVEXPM_GETFOLDER)) {
        Explorer_ShowFolderMenu(view, control, folder, n->x, n->y);
        KvList_Destroy(folder);
      }
      return 0;
    case kExpNfySummaryMenu: Explorer_ShowSummaryMenu(view, control, n->x, n->y); return 0;
    case kExpNfyDropMenu:
      // The choice goes back in the code field, overwriting the notification's own code; the
      // return value stays 0.
      n->code = Explorer_ShowDropMenu(view, control, n->x, n->y);
      return 0;
    case KVEXPN_OPEN: return Explorer_OpenFiles(static_cast<tKVLIST*>(n->pointer));
    case kExpNfyFileInfo: return Explorer_GetFileInfo(static_cast<tKVEXPINFO*>(n->pointer));
    case kExpNfyFileInfoDone: return Explorer_FreeFileInfo(static_cast<tKVEXPINFO*>(n->pointer));
    case KVEXPN_TITLE:
      if (n->pointer) {
        // The caption is stored in every dock state, but the window's title is set only in the one
        // state tested below.
        lstrcpynW(self->caption, static_cast<LPCWSTR>(n->pointer), 260);
        if ((dock->state & KVDOCK_STATE_MASK) == kExpNfyHomeState) SetWindowTextW(view, self->caption);
      }
      return 0;
    case KVEXPN_BEFOREDELETE:
      // The command field tells what the pointer is: a list of items or a single one. Exactly one
      // of the two arguments is therefore set, and the answer, 1 to go on or 3 for declined,
      // returns to the control.
      return n->command == KVEXPOP_LIST
                 ? Explorer_ReleaseMediaInUse(nullptr, static_cast<tKVLIST*>(n->pointer), control)
                 : Explorer_ReleaseMediaInUse(static_cast<const tKVEXPOPITEM*>(n->pointer), nullptr, control);
    case KVEXPN_DELETED:
      // Makes the same distinction as before the delete, so the pointer is read as the right type.
      return n->command == KVEXPOP_LIST ? Explorer_RestoreMediaInUse(nullptr, static_cast<tKVLIST*>(n->pointer))
                                        : Explorer_RestoreMediaInUse(static_cast<const tKVEXPOPITEM*>(n->pointer), nullptr);
    case KVEXPN_RENAME: return Explorer_RenameFile(static_cast<tKVEXPRENAME*>(n->pointer));
    // Buttons the control does not run itself are the frame's commands
    // (the web-media button gets media from the web).
    case KVEXPN_COMMAND:
      if (n->command == KVCMD_FILE_GET_MEDIA_FROM_WEB) SendMessageW(Host_FrameWindow(), WM_COMMAND, n->command, 0);
      return 0;
    default: return 0;
  }
}
