// The Chopper's docked window: opening and closing, which track it shows
// and when it reloads, each track's remembered selection and zoom, layout,
// painting and the toolbar.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "docked/chopper.h"
#include "host/services.h"
#include "media/peakjob.h"
#include "platform/gdi.h"
#include "platform/shell/help.h"
#include "platform/win32.h"
#include "platform/window/sysmessages.h"
#include "platform/window/commctrl.h"
#include "playback/playctl.h"
#include "playback/previewctl.h"
#include "playback/trackgraph.h"
#include "tracks/event.h"
#include "project/project.h"
#include "project/project_queries.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_header.h"
#include "shell/frame.h"
#include "shell/keys.h"
#include "shell/strings.h"
#include "shell/toolbar.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/paintlist.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"

namespace {

constexpr UINT kChopTitle = 1963;          // "Chopper"
constexpr UINT kChopNoTrack = 1964;        // "No Track Selected"
constexpr UINT kChopSeveralTracks = 1476;  // "Multiple Tracks Selected"
constexpr UINT kChopInsertText = 1962;     // "Insert"
// NMHDR::code is unsigned, so the negative notification code is cast before Chop_WndProc compares
// the two: -530 becomes 4294966766.
constexpr UINT kChopTooltipRequest = static_cast<UINT>(-530);
constexpr int kChopUiFont = 100;

// Toolbar buttons: image, command, style.
const TBBUTTON kChopButtons[] = {
    {145, KVCMD_CHOPPER_INSERT_SELECTION_AT_CURSOR, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_SHOWTEXT, {}, 0, 0},
    {165, KVCMD_CHOPPER_INSERT_SELECTION_AT_PLAY_CURSOR, TBSTATE_ENABLED, BTNS_AUTOSIZE, {}, 0, 0},
    {143, KVCMD_CHOPPER_MOVE_TRACK_VIEW_CURSOR_LEFT, TBSTATE_ENABLED, BTNS_AUTOSIZE, {}, 0, 0},
    {144, KVCMD_CHOPPER_MOVE_TRACK_VIEW_CURSOR_RIGHT, TBSTATE_ENABLED, BTNS_AUTOSIZE, {}, 0, 0},
    {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
    {146, KVCMD_CHOPPER_LINK_ARROW_TO_SELECTION, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_CHECK, {}, 0, 0},
    {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
    {140, KVCMD_EDIT_SELECTION_HALVE, TBSTATE_ENABLED, BTNS_AUTOSIZE, {}, 0, 0},
    {139, KVCMD_EDIT_SELECTION_DOUBLE, TBSTATE_ENABLED, BTNS_AUTOSIZE, {}, 0, 0},
    {141, KVCMD_EDIT_SELECTION_SHIFT_LEFT, TBSTATE_ENABLED, BTNS_AUTOSIZE, {}, 0, 0},
    {142, KVCMD_EDIT_SELECTION_SHIFT_RIGHT, TBSTATE_ENABLED, BTNS_AUTOSIZE, {}, 0, 0},
};

// Pairs a toolbar command with the string id of its tooltip. Chop_TooltipText searches the table
// by command, so the order of the entries doesn't matter.
struct ChopTip {
  UINT command, text;
};
const ChopTip kChopTips[] = {
    {KVCMD_CHOPPER_INSERT_SELECTION_AT_CURSOR, 1256},      {KVCMD_CHOPPER_INSERT_SELECTION_AT_PLAY_CURSOR, 61147},
    {KVCMD_CHOPPER_MOVE_TRACK_VIEW_CURSOR_LEFT, 1255},     {KVCMD_CHOPPER_MOVE_TRACK_VIEW_CURSOR_RIGHT, 1257},
    {KVCMD_CHOPPER_LINK_ARROW_TO_SELECTION, 1254},         {KVCMD_EDIT_SELECTION_HALVE, 1251},
    {KVCMD_EDIT_SELECTION_DOUBLE, 1250},                   {KVCMD_EDIT_SELECTION_SHIFT_LEFT, 1252},
    {KVCMD_EDIT_SELECTION_SHIFT_RIGHT, 1253},
};

// Answers null both before the frame exists and while the Chopper is closed, because
// Chopper_OnDestroy empties the slot. Callers must test the result.
tKVDOCKWND* Chop_Dock() {
  tKVFRAME* frame = Frame_Context();
  return frame ? frame->slots[KVCHOPPER_DOCKSLOT] : nullptr;
}

// The record is the private block that Chopper_Show asks Dock_CreateWindow to reserve,
// sizeof(tKVCHOPPERWND) bytes, so it belongs to the dock window and must not be used after that
// window is gone. A null dock gives a null record.
tKVCHOPPERWND* Chop_Record(tKVDOCKWND* dock) {
  return dock ? static_cast<tKVCHOPPERWND*>(Dock_Private(dock)) : nullptr;
}

tKVPROJECT* Chop_Project() { return Project_GetCurrent(); }

// The track tree's child at `index`, when it still carries `id`.
tKVTRACK* Chop_TrackOf(LONG index, LONG id) {
  // The id guards against an index gone stale after tracks were moved or removed. With index 3 and
  // id 17 remembered, a node of id 18 now at child 3 gives null, and Chopper_OnUpdate then behaves
  // as if no track were shown.
  if (index < 0) return nullptr;
  tKVTRACKNODE* node = Project_GetTrackNode(Chop_Project(), index);
  return node && static_cast<LONG>(node->id) == id ? node->track : nullptr;
}

// A track's identity in the tree: its child index and node id.
BOOL Chop_IdentityOf(const tKVTRACK* track, LONG* index, LONG* id) {
  *index = *id = -1;
  // Both outputs are already -1 here, so a null or unlisted track leaves a pair that Chop_TrackOf
  // turns down at its index test, even when the caller ignores the result.
  if (!track) return FALSE;
  tKVPROJECT* project = Chop_Project();
  for (LONG i = 0; i < Project_GetTrackNodeCount(project); ++i) {
    tKVTRACKNODE* node = Project_GetTrackNode(project, i);
    if (node && node->track == track) {
      *index = i;
      *id = static_cast<LONG>(node->id);
      return TRUE;
    }
  }
  return FALSE;
}

// Reached through the pointers that Chopper_TrackMemory stores in the record. Restoring goes
// through the view's setters, while saving reads the same four fields directly.
void Chop_MemoryRestore(tKVCHOPPERMEMORY* m, tKVTRACKVIEW* view) {
  TrackView_SetSelection(view, m->cursor, m->selection);
  TrackView_SetVisibleRange(view, m->visibleStart, m->visibleLength, 0);
}
void Chop_MemorySave(tKVCHOPPERMEMORY* m, const tKVTRACKVIEW* view) {
  m->cursor = view->cursor;
  m->selection = view->selection;
  m->visibleStart = view->visibleStart;
  m->visibleLength = view->visibleLength;
}

// The docking state is a value under a mask and must be compared, whereas being torn off is a
// separate bit. Chop_Layout drops the view's margin in both cases.
BOOL Chop_IsTabOrTool(const tKVDOCKWND* dock) {
  return (dock->state & KVDOCK_STATE_MASK) == KVDOCK_STATE_GROUP || (dock->state & KVDOCK_STATE_TORN);
}

// Layout and painting both take the style from here. If they differed, the header drawn by
// Chop_Paint would not match the place Chop_Layout left for it.
DWORD Chop_HeaderStyle() { return KVDOCK_HEADER_SMALL | KVDOCK_HEADER_NOICON; }

// Works in two parts. The child windows are moved and shown only when layoutNeeded was set
// beforehand, so a caller that wants them placed must set it first; the tempo and grid values are
// refreshed on every call with a selected track. Visibility follows the main view's selection, not
// the track recorded as shown.
void Chop_Layout(tKVDOCKWND* dock) {
  tKVCHOPPERWND* self = Chop_Record(dock);
  if (!self || !self->view || !dock->container) return;
  tKVTRACKVIEW* main = TrackView_Main();
  BOOL more = FALSE;
  tKVTRACK* selected = main ? TrackList_GetSingleSelectedTrack(main, &more) : nullptr;
  self->multipleSelected = more;
  if (self->layoutNeeded) {
    self->layoutNeeded = FALSE;
    RECT client{};
    GetClientRect(dock->container, &client);
    const tKVDOCKHEADER header = Dock_HeaderLayout(dock, Chop_HeaderStyle(), client.right, self->toolbarInner);
    const BOOL shown = selected != nullptr;
    if (self->toolbar) {
      const RECT& r = header.toolbar;
      MoveWindow(self->toolbar, r.left, r.top, std::max<LONG>(r.right - r.left, 0), std::max<LONG>(r.bottom - r.top, 0),
                 TRUE);
      ShowWindow(self->toolbar, shown ? SW_SHOWNA : SW_HIDE);
    }
    if (self->viewWindow) {
      // A docked Chopper keeps a 4 pixel margin at the left and right of the view: a client width
      // of 700 gives a view 692 wide. The max calls keep very small windows from producing
      // negative sizes.
      const int inset = Chop_IsTabOrTool(dock) ? 0 : 4;
      MoveWindow(self->viewWindow, inset, header.bar.bottom, std::max<LONG>(client.right - 2 * inset, 0),
                 std::max<LONG>(client.bottom - header.bar.bottom, 0), TRUE);
      ShowWindow(self->viewWindow, shown ? SW_SHOWNA : SW_HIDE);
    }
    InvalidateRect(dock->container, &header.bar, FALSE);
  }
  if (selected) {
    // Taken again on each call because the track's tempo can change while it stays shown, and the
    // view's tempo is what turns ticks into time in ChopView_MediaLength and Chopper_SelectEvent.
    self->view->absoluteTempo = Track_GetDisplayTempo(selected);
    self->view->gridOrigin = Track_GetLoopLength100ns(selected);
    TrackView_Invalidate(self->view, KVTVI_ALL);
  }
}

void Chop_Paint(tKVDOCKWND* dock) {
  tKVCHOPPERWND* self = Chop_Record(dock);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(dock->container, &ps);
  RECT client{};
  GetClientRect(dock->container, &client);
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kChopUiFont));
  tKVTRACK* track = Chopper_GetTrack();
  // Without a track the toolbar is hidden, so the header is measured and painted with no toolbar.
  // Both calls must pass the same choice, or the bar and the area filled below it would not meet.
  const tKVDOCKHEADER header = Dock_HeaderLayout(dock, Chop_HeaderStyle(), client.right, track ? self->toolbarInner : nullptr);
  RECT below{client.left, header.bar.bottom, client.right, client.bottom};
  FillRect(dc, &below, GetSysColorBrush(COLOR_BTNFACE));
  if (!track) {
    Dock_PaintCenteredMessage(dc, &below, App_String(self->multipleSelected ? kChopSeveralTracks : kChopNoTrack));
  }
  Dock_PaintHeader(dock, dc, Chop_HeaderStyle(), client.right, track ? self->toolbarInner : nullptr, nullptr,
                   App_String(kChopTitle), track ? Track_GetName(track) : nullptr);
  // The old font goes back before EndPaint, since a device context must not be released with a
  // foreign font still selected.
  SelectObject(dc, oldFont);
  EndPaint(dock->container, &ps);
}

LRESULT Chop_TooltipText(NMHDR* header) {
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
  const UINT command = static_cast<UINT>(header->idFrom);
  // The tooltip control reads lpszText after this handler has returned, so the buffer has to be
  // static. Its content lasts until the next request; the size of 80 includes the terminating
  // zero.
  static WCHAR text[80];
  text[0] = 0;
  for (const ChopTip& tip : kChopTips)
    if (tip.command == command) lstrcpynW(text, App_String(tip.text), 80);
  tKVLIST* tables[1] = {Keys_Table(KVKEYS_CHOPPER)};
  // Appends to whatever the table search left in the buffer. For a command without an entry that
  // is the empty text, so it must be terminated beforehand.
  Keys_AppendKeyNamesParen(text, 80, static_cast<WORD>(command), tables, 1);
  info->lpszText = text;
  return 0;
}

LRESULT Chop_WndProc(tKVDOCKWND* dock, UINT msg, WPARAM w, LPARAM l) {
  HWND window = dock->container;
  tKVCHOPPERWND* self = Chop_Record(dock);
  switch (msg) {
    case WM_CREATE:
      self->destroying = FALSE;
      // The view record has to exist already, since it is handed to the child window as its
      // creation parameter; ChopView_Setup prepares it through Chopper_OnCreate. The window starts
      // with no size and gets its place from the next Chop_Layout.
      self->viewWindow =
          CreateWindowExW(0, u"Corvane_TrackView", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPCHILDREN, 0, 0, 0, 0,
                          window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVCHOPPER_ID_VIEW)), nullptr, self->view);
      Chopper_CreateToolbar(dock, window);
      self->layoutNeeded = TRUE;
      // Answering -1 to WM_CREATE makes Windows abandon the container, so a Chopper without its
      // view window never opens.
      return self->viewWindow ? 0 : -1;
    case WM_SIZE:
      // Sizes are ignored unless both children exist, which is not so early in creation or once
      // closing has destroyed the toolbar.
      if (self->viewWindow && self->toolbar) {
        self->layoutNeeded = TRUE;
        Chop_Layout(dock);
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case WM_SETFOCUS:
      // Moving the focus to the child sends WM_KILLFOCUS to this window at once, and that case
      // clears the main view's flag. The flag must therefore be set after SetFocus; the other
      // order would leave it off.
      if (self->viewWindow) SetFocus(self->viewWindow);
      // Chop_OnShowHide clears the flag and then sets `destroying`, so focus messages that arrive
      // during closing can't turn the flag on again.
      if (!self->destroying) Project_SetViewFlagAndRefresh(TRUE);
      if (tKVTRACK* track = Chopper_GetTrack(); track && track->streamKind == KVSTREAM_MIDI)
        Track_RefreshSynthPort(track);
      return 0;
    case WM_KILLFOCUS: Project_SetViewFlagAndRefresh(FALSE); return 0;
    case WM_LBUTTONDOWN:
      if (self->viewWindow) SetFocus(self->viewWindow);
      Project_SetViewFlagAndRefresh(TRUE);
      Chopper_UpdateMainMarks();
      return 0;
    case WM_PAINT: Chop_Paint(dock); return 0;
    // Reports the background as erased to avoid flicker: Chop_Paint fills everything below the
    // header and paints the header itself.
    case WM_ERASEBKGND: return 1;
    case WM_MENUSELECT:
    // Menu messages go on to the frame window, whose answer is returned unchanged.
    case WM_ENTERIDLE: return SendMessageW(Host_FrameWindow(), msg, w, l);
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(l);
      if (header && header->code == kChopTooltipRequest) return Chop_TooltipText(header);
      return 0;
    }
    case WM_HELP: {
      auto* info = reinterpret_cast<HELPINFO*>(l);
      if (!info) return 1;
      if (info->iCtrlId == KVCHOPPER_ID_TOOLBAR && self->toolbarInner)
        KvHelp_HitTestToolbar(self->toolbarInner, info);
      KvHelp_ContextPopupHelp(0, window, 0, info->iCtrlId, nullptr, nullptr);
      return 1;
    }
    case WM_COMMAND:
      // Pane -1 marks a command that came from no particular pane, such as a toolbar click.
      // Chop_KeyCommand passes the event pane instead.
      if (self->view) ChopView_OnCommand(self->view, -1, LOWORD(w), HIWORD(w));
      return 0;
    case KVCHOPPER_MSG_DEFAULTSIZE: Chopper_SetDefaultSize(); return 0;
    default: break;
  }
  return DefWindowProcW(window, msg, w, l);
}

// Runs when docking gives the Chopper another container. The view window is kept and moved over,
// while the toolbar is built anew, Chopper_CreateToolbar destroying the old one first. Both then
// need placing, hence the flag before the layout.
void Chop_OnContainerChanged(tKVDOCKWND* dock, HWND container) {
  tKVCHOPPERWND* self = Chop_Record(dock);
  if (!self || !container) return;
  if (self->viewWindow) SetParent(self->viewWindow, container);
  Chopper_CreateToolbar(dock, container);
  self->layoutNeeded = TRUE;
  Chop_Layout(dock);
}

HRESULT Chop_CreateOp(void*, tKVDOCKWND* dock, WINDOWPLACEMENT*, LPARAM) {
  return Chopper_OnCreate(dock, 0, 0);
}
void Chop_DestroyOp(tKVDOCKWND* dock) { Chopper_OnDestroy(dock); }

// The Chopper takes only its own drags back; it accepts no drops.
LRESULT Chop_DragDrop(tKVDOCKWND*, void*, int, int, int mode) { return mode == KVDOCK_DRAG_OVER ? 32648 : 0; }

// Closing: what WM_DESTROY would do, done as the close begins.
void Chop_OnShowHide(tKVDOCKWND* dock, int tearOff, int phase) {
  // Only a real close passes: tearing off and phase 0 leave everything as it is. The view and its
  // record survive this step and are released in Chopper_OnDestroy, which still needs them to save
  // the track's memory.
  if (!dock || tearOff || !phase) return;
  tKVCHOPPERWND* self = Chop_Record(dock);
  Project_SetViewFlagAndRefresh(FALSE);
  self->destroying = TRUE;
  if (self->view) ChopView_StopPreview(self->view, 0);
  Chopper_DestroyToolbar(dock);
}

LRESULT Chop_KeyCommand(tKVDOCKWND* dock, UINT command, DWORD modifiers, LPARAM) {
  tKVCHOPPERWND* self = Chop_Record(dock);
  if (!self || !self->view) return 0;
  // Packs command and modifiers into one value for the hook, with the modifiers from bit 17 up:
  // modifiers 1 adds 0x20000 to the command number.
  const WPARAM wParam = (static_cast<WPARAM>(modifiers) << 17) | command;
  tKVTRACKVIEW* view = self->view;
  tKVTVPANE* pane = view->panes[KVTV_PANE_EVENTS];
  // The event pane's hook has the first claim on a key command, and its answer is final.
  // ChopView_OnCommand is called directly only when the pane has no hook.
  if (pane->ops && pane->ops->hook) return pane->ops->hook(view, pane, KVTV_HOOK_KEYCOMMAND, wParam, 0);
  return ChopView_OnCommand(view, KVTV_PANE_EVENTS, command, 0);
}

const tKVDOCKOPS kChopOps = {Chop_WndProc, Chop_OnContainerChanged, Chop_CreateOp,   Chop_DestroyOp, nullptr,
                             Chop_DragDrop, Chop_OnShowHide,        Chop_KeyCommand, nullptr};

}  // namespace

tKVCHOPPERWND* Chopper_Record() { return Chop_Record(Chop_Dock()); }

// The memory lives in the track's global block 0, so it outlasts the Chopper window and is found
// again when the track is shown later. It comes from calloc: the positions start at zero, and it
// has to be released with free. With `create` false, null also means that the track was not shown
// before.
tKVCHOPPERMEMORY* Chopper_TrackMemory(tKVTRACK* track, BOOL create) {
  if (!track) return nullptr;
  auto* memory = static_cast<tKVCHOPPERMEMORY*>(track->globalBlocks[0]);
  if (!memory && create) {
    memory = static_cast<tKVCHOPPERMEMORY*>(std::calloc(1, sizeof(tKVCHOPPERMEMORY)));
    if (!memory) return nullptr;
    memory->restore = Chop_MemoryRestore;
    memory->save = Chop_MemorySave;
    track->globalBlocks[0] = memory;
  }
  return memory;
}

// With `close` set this works as a switch: an open window is destroyed, and a closed one is opened
// just as without it. The result is 1 for each of these and 0 when there is no frame or the window
// could not be made.
int Chopper_Show(BOOL close) {
  tKVFRAME* frame = Frame_Context();
  if (!frame) return 0;
  if (tKVDOCKWND* dock = Chop_Dock()) {
    if (close) Dock_DestroyWindow(dock);
    else Dock_Activate(dock);
    return 1;
  }
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = SW_SHOWNORMAL;
  placement.rcNormalPosition = RECT{60, 60, 700, 360};
  tKVDOCKWND* dock = Dock_CreateWindow(KVDOCK_STATE_DOCKED, frame, &kChopOps, App_String(kChopTitle), &placement,
                                       KVCHOPPER_DOCKSLOT, 0, sizeof(tKVCHOPPERWND), 0);
  if (!dock) return 0;
  // The track selected now is shown at once.
  Chopper_OnUpdate(0, 0);
  return 1;
}

// Opens the Chopper on the event's track and selects the piece of media the event plays. The track
// is chosen by moving the main view's focus, so the main selection and the Chopper agree
// afterwards and the next Chopper_OnUpdate does not switch away.
void Chopper_SelectEvent(tKVEVENT* event) {
  if (!event) return;
  const BOOL existed = Chop_Dock() != nullptr;
  if (!Chopper_Show(FALSE)) return;
  tKVCHOPPERWND* self = Chopper_Record();
  tKVTRACKVIEW* main = TrackView_Main();
  if (!self || !self->view) return;
  LONG index = -1, id = -1;
  Chop_IdentityOf(event->track, &index, &id);
  // An open Chopper whose main view already has its focus on this track skips the reload. A window
  // opened just now always goes through it.
  if (main && (!existed || TrackView_GetRowTrack(main, main->focusTrack) != event->track)) {
    if (event->track && event->track->treeNode) TrackList_SetFocusTrack(main, event->track->treeNode->rowIndex, 0, TRUE);
    BOOL more = FALSE;
    Chopper_ShowTrack(TrackList_GetSingleSelectedTrack(main, &more));
    Chopper_Refresh();
  }
  if (self->viewWindow) SetFocus(self->viewWindow);
  LONGLONG offset = 0, mediaLength = 0;
  Event_GetOffsetAndMediaLength(event, &offset, &mediaLength);
  // The view's selection is in time. A one-shot event's length is used as it stands, while other
  // events store ticks, converted at the view's tempo, or at 120 when the view has none.
  const LONGLONG length = event->track && event->track->type == KVTRACKTYPE_ONESHOT
                              ? event->length
                              : TicksToTimeAtBpm(self->view->absoluteTempo > 0 ? self->view->absoluteTempo : 120.0,
                                                 event->length);
  // Must come after Chopper_ShowTrack, which restores the track's remembered selection and would
  // otherwise overwrite this one.
  TrackView_SetSelection(self->view, offset, length);
  TrackView_ZoomToRange(self->view, FALSE);
}

tKVTRACKVIEW* Chopper_GetView() {
  tKVCHOPPERWND* self = Chopper_Record();
  return self ? self->view : nullptr;
}

// Looks the track up in the tree on every call instead of keeping a pointer, so a removed track
// gives null rather than a dangling pointer. Hold the result only briefly.
tKVTRACK* Chopper_GetTrack() {
  tKVCHOPPERWND* self = Chopper_Record();
  return self ? Chop_TrackOf(self->trackIndex, self->trackId) : nullptr;
}

LONG Chopper_GetTrackIndex() {
  tKVCHOPPERWND* self = Chopper_Record();
  return self ? self->trackIndex : -1;
}

HWND Chopper_GetToolbar(tKVDOCKWND* dock) {
  tKVCHOPPERWND* self = Chop_Record(dock ? dock : Chop_Dock());
  return self ? self->toolbar : nullptr;
}

// Chooses among three sources. Online MIDI takes its ticks at the view's tempo, or at the track's
// when the view has none; other online media take the length of the stream matching the track's
// kind; offline media or a missing stream fall back on the length stored in the track.
LONGLONG ChopView_MediaLength(const tKVTRACKVIEW* chop, tKVTRACK* track) {
  if (!track) return 0;
  tKVMEDIA* media = track->media;
  const bool offline = !media || (media->flags & KVMEDIA_OFFLINE);
  if (track->streamKind == KVSTREAM_MIDI && !offline) {
    const double tempo = chop && chop->absoluteTempo > 0 ? chop->absoluteTempo : Track_GetDisplayTempo(track);
    return TicksToTimeAtBpm(tempo, Track_GetLengthTicks(track));
  }
  if (!offline)
    if (tKVMEDIASTREAM* stream = Media_FindStream(media, track->streamKind)) return stream->length;
  return track->mediaLength;
}

void Chopper_ShowTrack(tKVTRACK* track) {
  tKVCHOPPERWND* self = Chopper_Record();
  if (!self || !self->view) return;
  tKVTRACKVIEW* view = self->view;
  tKVTRACK* shown = Chop_TrackOf(self->trackIndex, self->trackId);
  // The outgoing track's position must be saved before Chop_IdentityOf overwrites the record and
  // the view is refilled. Showing the same track again saves nothing here.
  if (shown && shown != track)
    if (tKVCHOPPERMEMORY* memory = Chopper_TrackMemory(shown, FALSE)) memory->save(memory, view);
  if (track && track->media) {
    Chop_IdentityOf(track, &self->trackIndex, &self->trackId);
    // A preview this view follows ends before the media changes.
    if (view->following) {
      PlayCtl_StopPreview(1);
      AudioReader_CancelAll();
    }
    // Set before the length is asked for, because ChopView_MediaLength converts a MIDI track's
    // ticks at this tempo; the previous track's tempo would give a wrong length.
    view->absoluteTempo = Track_GetDisplayTempo(track);
    // Peaks are wanted only for an audio stream of online media. Offline media is tested first, so
    // its streams are never looked up.
    if (tKVMEDIASTREAM* stream = track->media->flags & KVMEDIA_OFFLINE
                                     ? nullptr
                                     : Media_FindStream(track->media, track->streamKind);
        stream && stream->kind == KVMEDIASTREAM_AUDIO)
      MediaStream_BuildPeaks(stream);
    TrackView_SetProjectLength(view, ChopView_MediaLength(view, track));
    // The length is already that of the new track, which matters since the remembered cursor and
    // visible range are positions in its media. On a first visit the selection is cleared, the
    // view zoomed and that state stored at once; if memory runs out the track is still shown, just
    // not remembered.
    if (tKVCHOPPERMEMORY* memory = Chopper_TrackMemory(track, FALSE)) {
      memory->restore(memory, view);
    } else {
      TrackView_SetSelection(view, 0, 0);
      TrackView_ZoomToRange(view, FALSE);
      if (tKVCHOPPERMEMORY* made = Chopper_TrackMemory(track, TRUE)) made->save(made, view);
    }
  } else {
    // A track without media is treated like no track. Index and id become -1, so Chopper_GetTrack
    // answers null and Chop_Paint draws a message instead of the view.
    view->cursor = view->selection = 0;
    TrackView_SetProjectLength(view, 0);
    self->trackIndex = self->trackId = -1;
  }
  TrackView_Invalidate(view, KVTVI_ALL);
  self->layoutNeeded = TRUE;
  if (tKVDOCKWND* dock = Chop_Dock()) Chop_Layout(dock);
}

// Places and repaints everything without reloading the track; a change of media needs
// Chopper_ShowTrack instead.
void Chopper_Refresh() {
  tKVDOCKWND* dock = Chop_Dock();
  tKVCHOPPERWND* self = Chop_Record(dock);
  if (!self) return;
  self->layoutNeeded = TRUE;
  if (self->view) TrackView_Invalidate(self->view, KVTVI_ALL);
  if (dock->container) InvalidateRect(dock->container, nullptr, FALSE);
  Chop_Layout(dock);
}

// Compares the track shown with the main view's single selected one. If nothing valid is shown,
// the selected track is loaded; if both are the same, the flags decide between reload, layout and
// repaint; if they differ, the Chopper switches. The toolbar states are set last in each case,
// from the outcome.
void Chopper_OnUpdate(DWORD flags, DWORD flags2) {
  tKVDOCKWND* dock = Chop_Dock();
  tKVCHOPPERWND* self = Chop_Record(dock);
  if (!self || !self->view) return;
  tKVTRACKVIEW* main = TrackView_Main();
  BOOL more = FALSE;
  tKVTRACK* selected = main ? TrackList_GetSingleSelectedTrack(main, &more) : nullptr;
  tKVTRACK* shown = Chop_TrackOf(self->trackIndex, self->trackId);
  // Chop_Layout, run by the refresh, stores the new multipleSelected, so the comparison has to
  // come first. The refresh changes the message shown between no track and several tracks.
  if (more != self->multipleSelected) Chopper_Refresh();
  if (!shown) {
    if (selected) Chopper_ShowTrack(selected);
  } else if (shown == selected) {
    if ((flags & 0x20) || (flags2 & 0x300)) Chopper_ShowTrack(shown);
    if (flags & 0x2) {
      if (tKVTRACKVIEW* main = TrackView_Main()) self->view->posFormat = main->posFormat;
      Chop_Layout(dock);
    }
    if (flags2 & 0x80) TrackView_Invalidate(self->view, KVTVI_ALL);
    bool refresh = (flags & (0x100 | 0x4000)) || (flags2 & 0x4000000);
    if ((flags & 0x200) && shown->streamKind == KVSTREAM_AUDIO && shown->media &&
        Media_FindStream(shown->media, KVMEDIASTREAM_AUDIO))
      refresh = true;
    if ((flags2 & 0x200000) && shown->type == KVTRACKTYPE_ONESHOT) refresh = true;
    if (refresh) Chopper_Refresh();
  } else {
    // The preview is stopped before the switch, so it does not go on playing the track being left.
    // `selected` may be null here, and Chopper_ShowTrack then empties the view.
    if (PlayCtl_IsPreviewing()) {
      PlayCtl_StopPreview(0);
      AudioReader_CancelAll();
    }
    Chopper_ShowTrack(selected);
    Chopper_Refresh();
  }
  // The toolbar's states.
  HWND bar = self->toolbarInner;
  if (!bar) return;
  // Looked up again because Chopper_ShowTrack may have replaced or cleared the track since `shown`
  // was read.
  tKVTRACK* now = Chop_TrackOf(self->trackIndex, self->trackId);
  // Tests for non-zero rather than positive, so a selection of negative length also enables the
  // commands. State 0 greys a button.
  const BYTE enabled = now && self->view->selection != 0 ? TBSTATE_ENABLED : 0;
  ViewCtl_SetButtonState(bar, KVCMD_CHOPPER_INSERT_SELECTION_AT_CURSOR, TBSTATE_ENABLED);
  ViewCtl_SetButtonState(bar, KVCMD_CHOPPER_INSERT_SELECTION_AT_PLAY_CURSOR, TBSTATE_ENABLED);
  for (UINT command : {KVCMD_CHOPPER_MOVE_TRACK_VIEW_CURSOR_LEFT, KVCMD_CHOPPER_INSERT_SELECTION_UP_TO_CURSOR,
                       KVCMD_CHOPPER_MOVE_TRACK_VIEW_CURSOR_RIGHT, KVCMD_EDIT_SELECTION_SHIFT_LEFT,
                       KVCMD_EDIT_SELECTION_SHIFT_RIGHT, KVCMD_EDIT_SELECTION_DOUBLE, KVCMD_EDIT_SELECTION_HALVE})
    ViewCtl_SetButtonState(bar, static_cast<int>(command), enabled);
  // The state replaces the button's whole state, so the enabled bit has to accompany the checked
  // one. The link is one setting for the process, not one per track.
  ViewCtl_SetButtonState(bar, KVCMD_CHOPPER_LINK_ARROW_TO_SELECTION,
                         ChopView_IsLinked() ? TBSTATE_ENABLED | TBSTATE_CHECKED : TBSTATE_ENABLED);
}

void Chopper_SetDefaultSize() {
  tKVDOCKWND* dock = Chop_Dock();
  if (!dock || !dock->container) return;
  RECT desk{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &desk, 0);
  const SIZE* unit = KvGetUIFontSize(kChopUiFont);
  const int cw = unit ? unit->cx : 8, ch = unit ? unit->cy : 16;
  const int width = std::max<int>(desk.right - desk.left - 10 * cw, 1);
  const int height = std::max<int>(desk.bottom - desk.top - 8 * ch, 1);
  RECT client{};
  GetClientRect(dock->container, &client);
  // Switches between two sizes, judged by the current client width. For a 1920 by 1040 work area
  // and an 8 by 16 font, width is 1840 and height 912: the first call gives 1226 by 613, and the
  // next finds 1226 and gives 1840 by 912. Any other width leads to the smaller size.
  if (client.right - client.left == 2 * width / 3) Dock_SetClientSize(dock, width, std::min(height, width / 2));
  else Dock_SetClientSize(dock, 2 * width / 3, std::min(height, width / 3));
}

// The flag is the main view's chopperFocus, not something stored in the project. The whole main
// view is repainted on each call, even when the flag keeps its value.
void Project_SetViewFlagAndRefresh(BOOL flag) {
  tKVTRACKVIEW* main = TrackView_Main();
  if (!main) return;
  main->chopperFocus = flag ? 1 : 0;
  TrackView_Invalidate(main, KVTVI_ALL);
}

HRESULT Chopper_OnCreate(tKVDOCKWND* dock, WPARAM, LPARAM) {
  dock->keys = &Keys_Table(KVKEYS_CHOPPER);
  tKVCHOPPERWND* self = Chop_Record(dock);
  // Index 0 is a valid track, so "none" has to be written as -1 explicitly before anything looks
  // the track up.
  self->trackIndex = self->trackId = -1;
  return ChopView_Setup(dock) == 0 ? S_OK : E_FAIL;
}

int Chopper_OnDestroy(tKVDOCKWND* dock) {
  tKVCHOPPERWND* self = Chop_Record(dock);
  if (self && self->view) {
    // Saving comes first, while the view still holds its selection and range; then the panes are
    // taken down, and only then is the view deleted. Clearing the pointer makes the view tests
    // elsewhere fail from here on.
    if (tKVTRACK* shown = Chop_TrackOf(self->trackIndex, self->trackId))
      if (tKVCHOPPERMEMORY* memory = Chopper_TrackMemory(shown, FALSE)) memory->save(memory, self->view);
    TrackView_TeardownPanes(self->view);
    delete self->view;
    self->view = nullptr;
  }
  if (tKVFRAME* frame = Frame_Context())
    if (frame->slots[KVCHOPPER_DOCKSLOT] == dock) frame->slots[KVCHOPPER_DOCKSLOT] = nullptr;
  return 0;
}

// Can be called repeatedly: an existing toolbar is destroyed first, and both handles are cleared
// before the new one is made. If that fails they stay null, which the layout and update code test
// for.
void Chopper_CreateToolbar(tKVDOCKWND* dock, HWND parent) {
  tKVCHOPPERWND* self = Chop_Record(dock);
  if (!self) return;
  if (self->toolbar) ViewCtl_DestroyToolbar(self->toolbar);
  self->toolbar = self->toolbarInner = nullptr;
  self->toolbar = Toolbar_CreateWrapper(parent, KVCHOPPER_ID_TOOLBAR, kChopButtons,
                                        static_cast<int>(sizeof kChopButtons / sizeof kChopButtons[0]), nullptr);
  if (!self->toolbar) return;
  self->toolbarInner = Toolbar_WrapperToolbar(self->toolbar);
  ViewCtl_SetButtonTextId(self->toolbarInner, KVCMD_CHOPPER_INSERT_SELECTION_AT_CURSOR, kChopInsertText);
  Chopper_UpdateToolbarImages(dock, 0);
}

// Harmless to call twice, since the handles are null after the first time. The record and the view
// remain.
void Chopper_DestroyToolbar(tKVDOCKWND* dock) {
  tKVCHOPPERWND* self = Chop_Record(dock);
  if (!self) return;
  // A preview the view runs ends with its toolbar.
  if (self->view) ChopView_StopPreview(self->view, 0);
  if (self->toolbar) ViewCtl_DestroyToolbar(self->toolbar);
  self->toolbar = self->toolbarInner = nullptr;
}

// A null dock means the open Chopper, and nothing happens when it is closed or has no toolbar. The
// toolbar does not own the image lists it is given, so they must stay alive as long as it uses
// them.
void Chopper_UpdateToolbarImages(tKVDOCKWND* dock, WPARAM) {
  tKVCHOPPERWND* self = Chop_Record(dock ? dock : Chop_Dock());
  if (!self || !self->toolbarInner) return;
  HIMAGELIST normal = nullptr, hot = nullptr, disabled = nullptr;
  Toolbar_GetImageLists(&normal, &hot, &disabled);
  SendMessageW(self->toolbarInner, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(disabled));
  SendMessageW(self->toolbarInner, TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(hot));
  SendMessageW(self->toolbarInner, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(normal));
  if (self->view) TrackView_Invalidate(self->view, KVTVI_ALL);
}
