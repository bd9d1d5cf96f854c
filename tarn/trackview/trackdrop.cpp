// Files dropped on the track view through its docked window's drop slot:
// media files become new tracks at the row under the point, each with an
// event at the drop time, or replace a track's media when dropped on its
// name; a right-button drop asks how to add them. Grooves apply to the
// track under the point; a chopper selection becomes an event on its own
// track or a new track. Plug-ins and packages from the plug-in manager go
// onto the track under the point.
#include "trackview/trackdrop.h"

#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "project/project.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/videoslots.h"
#include "shell/dock/dock.h"
#include "shell/openlist.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"
#include "trackview/eventarea.h"
#include "trackview/timebars.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"
#include "res/commandids.h"

namespace {

constexpr DWORD kUndoMediaDrop = 892;
// Kind bits of the open list (bit kind - 1).
constexpr DWORD kDropBitsPlugins = 0x80;
constexpr DWORD kDropBitsPackage = 0x100;
constexpr DWORD kDropBitsChopper = 0x20000;
constexpr DWORD kDropBitsGroove = 0x80000;
// A point this close left of the event area counts as on its edge.
constexpr int kDropEdgeSlack = 4;
// The right-button drop's popup and its choices.
constexpr UINT kDropMenuResource = 125;
constexpr int kDropMenuPopup = 5;

// The zone of a track-list hit: a track's name box (its media), another
// part of a row, or the room below the rows.
DWORD TrackDrop_ListZone(const tKVTRACKVIEW* view, DWORD hot, int y) {
  const int row = TrackView_RowAtY(view, y);
  if (row < 0) return 9u;
  return (hot & 0xFFFFu) == KVTLH_NAME && TrackView_GetRowTrack(view, row) ? 10u : 8u;
}

struct tKVDROPPOINT {
  POINT client;
  DWORD zone;
  LONGLONG time;
  BOOL inList;      // over the track list
  tKVTRACK* track;  // the track of the row under the point
};

tKVDROPPOINT TrackDrop_PointAt(tKVTRACKVIEW* view, int x, int y) {
  tKVDROPPOINT at{};
  at.client = POINT{x, y};
  if (view->window) ScreenToClient(view->window, &at.client);
  const RECT& area = view->panes[KVTV_PANE_EVENTS]->rect;
  if (at.client.x < area.left && at.client.x >= area.left - kDropEdgeSlack) at.client.x = area.left;
  const DWORD hot = TrackView_CodeAt(view, at.client.x, at.client.y);
  at.zone = TrackView_DropZone(view, hot);
  at.inList = ((hot >> 16) & 0xF) == KVTV_PANE_TRACKLIST;
  if (at.inList) at.zone = TrackDrop_ListZone(view, hot, at.client.y);
  const int row = TrackView_RowAtY(view, at.client.y);
  at.track = row >= 0 ? TrackView_GetRowTrack(view, row) : nullptr;
  LONGLONG t = TrackView_TimeAtX(view, at.client.x);
  if (!(GetKeyState(VK_SHIFT) & 0x8000)) t = TrackView_SnapTickToGrid(view, t);
  at.time = t < 0 ? 0 : t;
  return at;
}

// The row a new track takes and its parent node: the track list says where
// between rows; over the events, the row under the point.
int TrackDrop_Row(tKVTRACKVIEW* view, const tKVDROPPOINT& at, tKVTRACKNODE** parent) {
  *parent = nullptr;
  if (at.zone == 8 || at.zone == 9) return TrackList_DropTarget(view, at.client.y, parent);
  const int row = TrackView_RowAtY(view, at.client.y);
  if (row >= 0 && row < static_cast<int>(view->rows.size()) && view->project && view->project->tracks &&
      row < view->project->tracks->count)
    if (tKVTRACK* t = static_cast<tKVTRACK**>(view->project->tracks->items)[row]; t && t->treeNode) *parent = t->treeNode->parent;
  return row;
}

// The dropped file's event: at the drop time, the whole media long.
HRESULT TrackDrop_PlaceEvent(tKVPROJECT* p, tKVTRACK* t, LONGLONG time) {
  tKVEVENT* e = nullptr;
  KV_RETURN_IF_FAILED(Event_Create(&e, p, t, time, 0, 0));
  LONGLONG length = 0;
  Event_GetOffsetAndMediaLength(e, nullptr, &length);
  if (length <= 0) return KVERR_FILEOPEN;
  Event_SetLength(e, length);
  return S_OK;
}

// One media entry's streams as tracks from `row` on; the number made.
int TrackDrop_Entry(tKVTRACKVIEW* view, const tKVOPENENTRY* entry, int* row, tKVTRACKNODE* parent, LONGLONG time,
                    DWORD addFlags) {
  tKVPROJECT* p = view->project;
  tKVMEDIA* media = nullptr;
  if (FAILED(MediaPool_OpenMedia(&p->mediaMap, entry->path, &media, 0)) || !media) return 0;
  int made = 0;
  BOOL whole = FALSE;
  for (DWORD kind : {KVMEDIASTREAM_VIDEO, KVMEDIASTREAM_AUDIO, KVSTREAM_MIDI}) {
    tKVMEDIASTREAM* s = Media_FindStreamN(media, kind, 0);
    if (!s || (s->flags & (KVMEDIASTREAMF_UNAVAILABLE | KVMEDIASTREAMF_ERROR))) continue;
    if (kind == KVMEDIASTREAM_VIDEO) {
      // The video becomes the project's; its sound plays whole from 0.
      BOOL ask = TRUE, answer = FALSE;
      if (Project_SetVideoSource(p, media, 0, s, &ask, &answer, FALSE) == 0) {
        whole = TRUE;
        ++made;
      }
      continue;
    }
    tKVTRACK* t = nullptr;
    HRESULT hr = TrackView_CreateTrackForStream(p, view, media, kind, 0, parent, *row, addFlags, whole, &t);
    if (SUCCEEDED(hr) && t && !whole) hr = TrackDrop_PlaceEvent(p, t, time);
    if (t) {
      ++made;
      if (*row >= 0) ++*row;
    }
  }
  MediaPool_ReleaseMedia(&p->mediaMap, media);
  return made;
}

// The right-button drop's question; the add flags chosen, or -1 (cancel).
int TrackDrop_AskAddFlags(tKVTRACKVIEW* view, const tKVDROPPOINT& at) {
  const tKVRULERSERVICES& s = Ruler_Services();
  HMENU menu = s.loadPopupAt ? s.loadPopupAt(kDropMenuResource, kDropMenuPopup) : nullptr;
  if (!menu || !s.showPopup) {
    if (menu) DestroyMenu(menu);
    return -1;
  }
  SetMenuDefaultItem(menu, KVCMD_DROP_ADD_AS_AUTODETECTED_TYPE, FALSE);
  POINT screen = at.client;
  if (view->window) ClientToScreen(view->window, &screen);
  switch (s.showPopup(view, menu, screen)) {
    case KVCMD_DROP_ADD_AS_AUTODETECTED_TYPE: return 0;
    case KVCMD_DROP_ADD_AS_LOOP_TRACK: return static_cast<int>(KVTVADD_LOOP);
    case KVCMD_DROP_ADD_AS_ONE_SHOT_TRACK: return static_cast<int>(KVTVADD_ONESHOT);
    case KVCMD_DROP_ADD_AS_METERLOOMED_TRACK: return static_cast<int>(KVTVADD_METERLOOMED);
    default: return -1;
  }
}

// The media entries of a drop.
int TrackDrop_MediaCount(tKVLIST* files) {
  int n = 0;
  for (LONG i = 0; i < OpenList_Count(files); ++i)
    if (const tKVOPENENTRY* entry = OpenList_At(files, i); entry && OpenKind_IsMedia(entry->kind)) ++n;
  return n;
}

LRESULT TrackDrop_Media(tKVTRACKVIEW* view, tKVLIST* files, const tKVDROPPOINT& at, int phase, DWORD addFlags) {
  if (phase == KVTVDROP_LEAVE) return KVTVDROP_REFUSE;
  if (phase == KVTVDROP_OVER) return at.zone ? KVTVDROP_ACCEPT : KVTVDROP_REFUSE;
  // A view not yet bound to the current project takes nothing.
  if (!at.zone || !view->project || view->project != Project_GetCurrent()) return 0;
  if (phase == KVTVDROP_RIGHT) {
    const int chosen = TrackDrop_AskAddFlags(view, at);
    if (chosen < 0) return 0;
    addFlags = static_cast<DWORD>(chosen);
  } else if (at.zone == 10 && at.track && TrackDrop_MediaCount(files) == 1) {
    for (LONG i = 0; i < OpenList_Count(files); ++i)
      if (const tKVOPENENTRY* entry = OpenList_At(files, i); entry && OpenKind_IsMedia(entry->kind))
        return SUCCEEDED(TrackView_ReplaceTrackMedia(view, at.track, entry->path)) ? 1 : 0;
  }
  tKVPROJECT* p = view->project;
  tKVTRACKNODE* parent = nullptr;
  int row = TrackDrop_Row(view, at, &parent);
  Undo_Begin(p, kUndoMediaDrop, u"DropOpDrop");
  int made = 0;
  for (LONG i = 0; i < OpenList_Count(files); ++i) {
    const tKVOPENENTRY* entry = OpenList_At(files, i);
    if (entry && OpenKind_IsMedia(entry->kind)) made += TrackDrop_Entry(view, entry, &row, parent, at.time, addFlags);
  }
  if (made) Undo_MarkChanged(p);
  Undo_End(p, made ? 0 : 1);
  if (made) {
    Project_UpdateLength(p, TRUE);
    TrackView_UpdateProjectLength(view);
    TrackView_LayoutRows(view);
    if (view->window) InvalidateRect(view->window, nullptr, FALSE);
  }
  return made ? 1 : 0;
}

// The chopper's drag: its one entry names the selection as an event of a
// track of this view's project.
bool TrackDrop_ChopperItem(tKVTRACKVIEW* view, tKVLIST* files, tKVCHOPPERDROP* item) {
  tKVPROJECT* p = view->project;
  for (LONG i = 0; p && p->tracks && i < OpenList_Count(files); ++i) {
    const tKVOPENENTRY* entry = OpenList_At(files, i);
    if (!entry || entry->kind != KVOPEN_KIND_CHOPPER) continue;
    if (entry->target >= static_cast<DWORD>(p->tracks->count) || entry->length <= 0) return false;
    item->track = static_cast<tKVTRACK**>(p->tracks->items)[entry->target];
    item->offset = entry->start;
    item->length = entry->length;
    return true;
  }
  return false;
}

LRESULT TrackDrop_Chopper(tKVTRACKVIEW* view, tKVLIST* files, const tKVDROPPOINT& at, int phase) {
  tKVCHOPPERDROP item{};
  const bool known = TrackDrop_ChopperItem(view, files, &item);
  if (phase == KVTVDROP_LEAVE) return KVTVDROP_REFUSE;
  if (phase == KVTVDROP_OVER) return known && at.zone ? KVTVDROP_ACCEPT : KVTVDROP_REFUSE;
  if (!known || !at.zone || view->project != Project_GetCurrent()) return 0;
  if (TrackView_IsNewTrackZone(at.zone)) {
    tKVTRACKNODE* parent = nullptr;
    item.row = TrackDrop_Row(view, at, &parent);
  }
  return TrackView_DropChopperSelection(view, &item, at.time, at.zone) == S_OK ? 1 : 0;
}

const tKVOPENENTRY* TrackDrop_FirstOfKind(tKVLIST* files, DWORD kind) {
  for (LONG i = 0; i < OpenList_Count(files); ++i)
    if (const tKVOPENENTRY* entry = OpenList_At(files, i); entry && entry->kind == kind) return entry;
  return nullptr;
}

LRESULT TrackDrop_DockSlot(tKVDOCKWND* dock, void* files, int x, int y, int phase) {
  return TrackView_OnDrop(dock, files, x, y, phase);
}

const tKVDOCKOPS kTrackDropOps = {nullptr, nullptr, nullptr, nullptr, nullptr, TrackDrop_DockSlot, nullptr, nullptr, nullptr};

}  // namespace

DWORD TrackView_DropZone(const tKVTRACKVIEW* view, DWORD hot) {
  (void)view;
  switch ((hot >> 16) & 0xF) {
    case KVTV_PANE_EVENTS: return static_cast<DWORD>(TrackView_EdgeKind(hot & 0xFFFFu));
    case KVTV_PANE_TRACKLIST: return 8;
    case KVTV_PANE_MARKERS:
    case KVTV_PANE_TEMPO:
    case KVTV_PANE_RULER1:
    case KVTV_PANE_RULER2:
    case KVTV_PANE_VIDEO:
    case KVTV_PANE_TIMEMARKERS:
    case 12:
    case 13: return 11;
    default: return 0;
  }
}

LRESULT TrackView_DropOnView(tKVTRACKVIEW* view, tKVLIST* files, int x, int y, int phase) {
  if (!view || !view->panes[KVTV_PANE_EVENTS]) return phase == KVTVDROP_OVER ? KVTVDROP_REFUSE : 0;
  DWORD kinds = 0;
  if (files) OpenList_Normalize(files, TRUE, &kinds, TRUE);
  const tKVDROPPOINT at = TrackDrop_PointAt(view, x, y);
  if (kinds & kDropBitsChopper) return TrackDrop_Chopper(view, files, at, phase);
  // The plug-in manager's drags: the first entry of the kind carries them.
  if (kinds & kDropBitsPackage) {
    const tKVOPENENTRY* entry = TrackDrop_FirstOfKind(files, KVOPEN_KIND_FXPACKAGE);
    return TrackView_DropPackage(view, entry ? entry->package : nullptr, at.track, phase);
  }
  if (kinds & kDropBitsPlugins) {
    const tKVOPENENTRY* entry = TrackDrop_FirstOfKind(files, KVOPEN_KIND_FXPLUGINS);
    return TrackView_DropPlugIns(view, entry ? entry->plugIns : nullptr, at.track, phase);
  }
  if (kinds == kDropBitsGroove) {
    const tKVDROPGROOVE groove{at.track, at.time, at.inList};
    return TrackView_DropGroove(view, files, &groove, phase);
  }
  if (phase != KVTVDROP_LEAVE && !files) return phase == KVTVDROP_OVER ? KVTVDROP_REFUSE : 0;
  return TrackDrop_Media(view, files, at, phase, 0);
}

LRESULT TrackView_OnDrop(tKVDOCKWND* dock, void* files, int x, int y, int phase) {
  auto* view = dock ? static_cast<tKVTRACKVIEW*>(dock->owner) : nullptr;
  return TrackView_DropOnView(view, static_cast<tKVLIST*>(files), x, y, phase);
}

tKVDOCKWND* TrackView_DropDock(tKVTRACKVIEW* view) {
  // The main view is no docked window of its own: one record stands for it.
  static tKVDOCKWND s_dock{};
  if (!view) return nullptr;
  s_dock.ops = &kTrackDropOps;
  s_dock.owner = view;
  s_dock.container = view->window;
  s_dock.view = view->window;
  s_dock.state = KVDOCK_STATE_DOCKED;
  s_dock.id = -1;
  return &s_dock;
}
