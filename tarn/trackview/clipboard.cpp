// Cut, copy and paste of events and tracks. A copy fills the view's own
// list and only claims the clipboard; the stream is made when another
// window asks for it. A paste reads the clipboard back when another window
// owns it and places the records at the position.
#include "trackview/clipboard.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/com/unknown.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "platform/window/clipboard.h"
#include "platform/window/winuser.h"
#include "prefs/prefs.h"
#include "project/payloads.h"
#include "project/project.h"
#include "project/project_tree_edits.h"
#include "project/projlock.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "res/commandids.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "tracks/tracktree.h"
#include "trackview/clipitem.h"
#include "trackview/cliplist.h"
#include "trackview/envtool_clip.h"
#include "trackview/eventarea.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"
#include "project/undo/undotypes.h"

namespace {

// Moves events and tracks between the project, the view's clip list and the Windows clipboard.
// TrackView_Copy turns the selection into records and promises the clipboard format without data;
// TrackView_RenderClipboard writes the stream when a render message arrives. TrackView_PasteAt
// takes the view's own list, or first refills it from the clipboard, and has
// TrackView_PlaceClipList put the records down once per repeat inside one undo step. Emptying the
// clipboard sends the owner a message that clears its list, so the order of emptying, filling and
// rendering matters throughout.
constexpr DWORD kUndoPasteTracks = 53;
constexpr DWORD kUndoCut = 55;
constexpr DWORD kEventDragged = 0x200000;
constexpr DWORD kFadeFlagsPasted = 0x60;
// The error box's sentence for clipboard operations.
constexpr DWORD_PTR kClipErrorSentence = 8;
constexpr DWORD kClipDirty = 0x4;

// Null means the default, which accepts the values as they stand without asking.
KVPASTEREPEATPROC g_pasteRepeatDialog = nullptr;

// Returns a copy of the pointer list, so a caller can delete tracks while it walks the result. The
// tracks themselves are not copied.
std::vector<tKVTRACK*> Clip_Tracks(tKVPROJECT* p) {
  std::vector<tKVTRACK*> out;
  if (!p || !p->tracks) return out;
  auto** items = static_cast<tKVTRACK**>(p->tracks->items);
  out.assign(items, items + p->tracks->count);
  return out;
}

std::vector<tKVEVENT*> Clip_Events(tKVTRACK* t) {
  std::vector<tKVEVENT*> out;
  if (!t || !t->events) return out;
  auto** items = static_cast<tKVEVENT**>(t->events->items);
  out.assign(items, items + t->events->count);
  return out;
}

void Clip_Error(tKVTRACKVIEW* view, HRESULT hr) {
  // Success codes such as S_FALSE, and the 1 returned when there is nothing to copy or paste, show
  // no box.
  if (FAILED(hr)) KvErrorHandler_MsgBox(view->window, MB_OK | MB_ICONEXCLAMATION, kClipErrorSentence, hr, nullptr, FALSE);
}

void Clip_Repaint(tKVTRACKVIEW* view) {
  TrackView_MarkForRepaint(view);
  if (view->project) Project_SetDirty(view->project, kClipDirty);
  if (view->window) InvalidateRect(view->window, nullptr, FALSE);
}

// The piece of an event inside [start, start + length) as a record.
tKVCLIPITEM Clip_EventRecord(tKVEVENT* e, LONGLONG start, LONGLONG length, bool* overlaps) {
  tKVCLIPITEM r{};
  tKVTRACK* t = e->track;
  const LONGLONG end = Event_GetEnd(e);
  // An unlimited length is not added to the start, which could overflow.
  const LONGLONG rangeEnd = length >= KVCLIP_ALLTIME ? KVCLIP_ALLTIME : start + length;
  *overlaps = e->start < rangeEnd && end > start;
  if (!*overlaps) return r;
  const LONGLONG pieceStart = std::max(e->start, start), pieceEnd = std::min(end, rangeEnd);
  // An event from 100 to 500 copied with the range 200 to 400 gives a cut of 100 and a piece of
  // 200.
  const LONGLONG cut = pieceStart - e->start, piece = pieceEnd - pieceStart;
  r.kind = KVCLIP_EVENTS;
  r.streamKind = t->streamKind;
  r.trackNumber = static_cast<LONG>(t->number);
  r.trackId = static_cast<LONG>(t->id);
  r.eventFlags = e->flags;
  r.start = pieceStart;
  r.length = piece;
  const LONGLONG snap = e->markerOffset - cut;
  // The snap point is kept only if it lies inside the piece: with a cut of 100, an offset of 150
  // becomes 50, while one of 50 falls before the piece and becomes 0.
  r.snapOffset = snap < 0 || snap >= piece ? 0 : snap;
  r.pitch = e->pitch;
  r.rate = e->rate;
  r.fade = e->fade;
  // Each fade loses what was cut at its own end. With 100 cut at both ends, a fade-in of 130 keeps
  // 30 and a fade-out of 150 keeps 50.
  r.fade.fadeIn = std::clamp<LONGLONG>(e->fade.fadeIn - cut, 0, piece);
  if (e->fade.fadeOut) r.fade.fadeOut = std::clamp<LONGLONG>(e->fade.fadeOut - (end - pieceEnd), 0, piece);
  // A piece that starts later in the event must also start later in its media, or it would play
  // the event's beginning.
  r.mediaOffset = cut ? Event_GetMediaPosAt(e, pieceStart) : e->mediaOffset;
  if (t->type == KVTRACKTYPE_ONESHOT && t->streamKind == KVSTREAM_AUDIO) {
    // The piece's own length in time, so that a cut piece pastes as long as it was copied.
    const KvTarn_TempoMap* map = Track_TempoMap(t);
    // An uncut event keeps its exact length, with no round trip through the tempo map.
    r.storedLength = cut || pieceEnd != end ? TempoMapTicksToTime(map, pieceEnd) - TempoMapTicksToTime(map, pieceStart)
                                            : e->length;
  }
  return r;
}

// The track a record lands on; null ends the placement.
struct tKVPLACESTATE {
  // Points into the list being placed, so the list must not change while records are put down.
  const tKVCLIPITEM* lastTrackRecord = nullptr;
  // Used for foreign lists only: the track found or made for the latest track record, on which the
  // events after it land.
  tKVTRACK* fromTrackRecord = nullptr;
  // Old id -> the track made for it.
  std::vector<std::pair<LONG, tKVTRACK*>> made;
};

// Makes a track from its record and records it for undo, both the track and its tree node. Returns
// null if the track cannot be made, and then leaves the row alone.
tKVTRACK* Clip_TrackFromRecord(tKVTRACKVIEW* view, const tKVCLIPITEM* rec, int* row) {
  tKVPROJECT* p = view->project;
  tKVTRACKNODE* node = nullptr;
  if (FAILED(ClipItem_CreateTrack(p, rec, nullptr, &node)) || !node || !node->track) return nullptr;
  tKVTRACK* t = node->track;
  // The new track takes the row the paste aims at.
  const LONG count = p->tracks ? p->tracks->count : 0;
  // A row outside the list leaves the track where ClipItem_CreateTrack put it.
  if (*row >= 0 && *row < count) TrackNode_SetParent(node, p->treeRoot, *row, TRUE);
  Undo_RecordTrack(p, t, kUndoKindTrackAdded, 0);
  Undo_RecordTrackNode(p, node, kUndoKindTrackAdded, 1);
  // Moves on so that several tracks keep their order: a paste aimed at row 2 fills rows 2, 3 and
  // 4.
  ++*row;
  return t;
}

// Tries the targets in a fixed order: the track of the latest foreign track record, a track
// already made for this id, the project's own track with the id, and last a new track from the
// latest track record.
tKVTRACK* Clip_TargetFor(tKVTRACKVIEW* view, const tKVCLIPITEM* rec, tKVPLACESTATE* st, int* row, BOOL foreign) {
  tKVPROJECT* p = view->project;
  if (foreign && st->fromTrackRecord) return st->fromTrackRecord;
  for (const auto& m : st->made)
    if (m.first == rec->trackId) return m.second;
  // Track ids from another program mean nothing in this project, so a match by id counts only for
  // a list that is not foreign.
  if (tKVTRACK* t = Project_FindTrackById(p, static_cast<DWORD>(rec->trackId)); t && !foreign) return t;
  if (!st->lastTrackRecord) return nullptr;
  tKVTRACK* t = Clip_TrackFromRecord(view, st->lastTrackRecord, row);
  // Remembered under the old id, so that the next event from the same source track joins this one
  // and does not make another track.
  if (t) st->made.emplace_back(rec->trackId, t);
  return t;
}

// Puts one record on the track. S_FALSE means that the stream kinds differ and the record was
// passed over, which the caller does not treat as a failure.
HRESULT Clip_PlaceEvent(tKVTRACKVIEW* view, tKVTRACK* t, const tKVCLIPITEM* rec, LONGLONG offset, LONGLONG* end) {
  tKVPROJECT* p = view->project;
  if (rec->streamKind != t->streamKind) return S_FALSE;
  // Recorded before the event is created, so that undo has the track's events as they were.
  Undo_RecordTrack(p, t, kUndoKindTrackEvents, 0);
  tKVEVENT* e = nullptr;
  // A record that would land before the project's start is moved to 0: start 100 with an offset of
  // -300 gives 0, not -200.
  const LONGLONG at = std::max<LONGLONG>(rec->start + offset, 0);
  KV_RETURN_IF_FAILED(Event_Create(&e, p, t, at, rec->length, rec->mediaOffset));
  {
    // The write lock covers the direct changes to the event's fields and is released at the end of
    // the block, before Event_SetPitch is called.
    ProjectLock hold(p, ProjectLock::kWrite);
    e->flags = (rec->eventFlags | KVEVENTF_SELECTED) & ~kEventDragged;
    e->rate = static_cast<float>(std::clamp(rec->rate, 0.25, 4.0));
    e->fade = rec->fade;
    e->fade.flags |= kFadeFlagsPasted;
    Fade_Normalize(&e->fade, rec->length);
    e->markerOffset = rec->snapOffset >= 0 && rec->snapOffset < rec->length ? rec->snapOffset : 0;
    // The length stored in time replaces the one Event_Create set, so that a one-shot piece keeps
    // its duration where the tempo differs.
    if (t->type == KVTRACKTYPE_ONESHOT && t->streamKind == KVSTREAM_AUDIO && rec->storedLength > 0)
      e->length = rec->storedLength;
  }
  Event_SetPitch(e, static_cast<float>(std::clamp(rec->pitch, -24.0, 24.0)));
  *end = std::max(*end, Event_GetEnd(e));
  // The selected flag set above and this list describe the same selection, so they have to be
  // changed together.
  view->selectedEvents.push_back(e);
  return S_OK;
}

BOOL Clip_DefaultRepeatDialog(HWND, tKVPASTEREPEAT*) { return TRUE; }

}  // namespace

// The answers become the new defaults as soon as the dialog is accepted, even with a count of 0,
// which still returns FALSE and pastes nothing.
BOOL TrackView_AskPasteRepeat(tKVTRACKVIEW* view, tKVPASTEREPEAT* values) {
  const KVPASTEREPEATPROC ask = g_pasteRepeatDialog ? g_pasteRepeatDialog : Clip_DefaultRepeatDialog;
  if (!ask(view ? view->window : nullptr, values)) return FALSE;
  g_kvPrefs.pasteRepeatObjectCount = values->count;
  g_kvPrefs.pasteRepeatSpacing = values->spacing;
  g_kvPrefs.pasteRepeatDefaultFormat = values->format;
  g_kvPrefs.pasteRepeatEvenSpacing = values->endToEnd;
  return values->count > 0;
}

void TrackView_SetPasteRepeatDialog(KVPASTEREPEATPROC dialog) { g_pasteRepeatDialog = dialog; }

tKVCLIPLIST* TrackView_ClipList(tKVTRACKVIEW* view) {
  if (!view) return nullptr;
  // Made on first use; the result is null when memory runs out, and callers check for that.
  if (!view->clipList) view->clipList = new (std::nothrow) tKVCLIPLIST;
  return view->clipList;
}

void TrackView_FreeClipList(tKVTRACKVIEW* view) {
  if (!view || !view->clipList) return;
  ClipList_Clear(view->clipList);
  delete view->clipList;
  view->clipList = nullptr;
}

// Appends to the list without clearing it, so that calls for several tracks add up. Events without
// a track, or outside the range, leave no record.
HRESULT ClipList_AddEvents(tKVPROJECT* project, const std::vector<tKVEVENT*>& events, tKVCLIPLIST* list,
                           LONGLONG start, LONGLONG length) {
  if (!list) return E_POINTER;
  ProjectLock hold(project, ProjectLock::kRead);
  for (tKVEVENT* e : events) {
    if (!e || !e->track) continue;
    bool overlaps = false;
    const tKVCLIPITEM r = Clip_EventRecord(e, start, length, &overlaps);
    if (overlaps) list->items.push_back(r);
  }
  return S_OK;
}

HRESULT ClipList_AddTrack(tKVPROJECT* project, tKVTRACK* track, tKVCLIPLIST* list) {
  if (!project || !track || !list) return E_POINTER;
  tKVCLIPITEM r{};
  r.kind = KVCLIP_TRACKS;
  r.streamKind = track->streamKind;
  r.trackNumber = static_cast<LONG>(track->number);
  r.trackId = static_cast<LONG>(track->id);
  if (track->media && track->media->path[0]) {
    // Counts the terminating null: a path of 5 characters gives 6, and so a size of 12 bytes.
    const DWORD chars = static_cast<DWORD>(lstrlenW(track->media->path)) + 1;
    r.name = static_cast<WCHAR*>(calloc(chars, sizeof(WCHAR)));
    if (!r.name) return E_OUTOFMEMORY;
    lstrcpynW(r.name, track->media->path, static_cast<int>(chars));
    r.nameSize = chars * 2;
  }
  PlatComPtr<IStream> s;
  // FALSE keeps the memory block alive when the stream is released. From then on it belongs to
  // this code, which hands it to the record or frees it.
  HRESULT hr = CreateStreamOnHGlobal(nullptr, FALSE, s.put());
  if (SUCCEEDED(hr)) {
    hr = Track_Persist(track, s.get(), TRUE, FALSE);
    ULONGLONG size = 0;
    // The position after writing is the true size of the data; the block behind the stream may be
    // larger.
    if (SUCCEEDED(hr)) hr = Stream_GetPosition(s.get(), &size);
    HGLOBAL g = nullptr;
    GetHGlobalFromStream(s.get(), &g);
    s = nullptr;
    if (SUCCEEDED(hr)) {
      r.block = g;
      r.blockSize = static_cast<DWORD>(size);
    } else if (g) {
      GlobalFree(g);
    }
  }
  if (FAILED(hr)) {
    // The name is already allocated here and has to go with the record.
    ClipItem_Free(&r);
    return hr;
  }
  // The list takes over the name and the block with the record, so they are not freed here.
  list->items.push_back(r);
  return S_OK;
}

// Copies in one of three ways: selected tracks over the whole time, the selected events, or, with
// only a time range, each track together with its events in the range. Returns 1 when there is
// nothing that can be copied.
HRESULT TrackView_Copy(tKVTRACKVIEW* view, BOOL tracks) {
  if (!view || !view->project || !TrackView_CanCopy(view, nullptr)) return 1;
  tKVCLIPLIST* own = TrackView_ClipList(view);
  if (!own) return E_OUTOFMEMORY;
  LONGLONG start = 0, length = 0;
  TrackView_GetTimeSelection(view, &start, &length);
  bool useEvents = !tracks && !view->selectedEvents.empty();
  bool explicitRange = false;
  if (tracks) {
    start = 0;
    length = KVCLIP_ALLTIME;
  } else {
    if (length == 0 && view->selectedEvents.empty()) return 0;
    explicitRange = length != 0;
    // Without a time range the whole time is used, so that the selected events are copied uncut.
    if (length == 0) {
      start = 0;
      length = KVCLIP_ALLTIME;
    }
  }
  const bool opened = OpenClipboard(view->window) != FALSE;
  // Must come before the list is filled: if this view owns the clipboard, emptying it sends
  // WM_DESTROYCLIPBOARD here, and that clears the same list.
  if (opened) EmptyClipboard();
  ClipList_Clear(own);
  tKVPROJECT* p = view->project;
  HRESULT hr = S_OK;
  if (useEvents) {
    hr = ClipList_AddEvents(p, view->selectedEvents, own, start, length);
  } else {
    for (tKVTRACK* t : Clip_Tracks(p)) {
      if (tracks && !(t->flags & KVTRACKF_SELECTED) && !TrackNode_IsSelected(t->treeNode)) continue;
      // The track record goes in ahead of its events, which lets a paste build the track when the
      // project has none for them.
      hr = ClipList_AddTrack(p, t, own);
      if (SUCCEEDED(hr)) hr = ClipList_AddEvents(p, Clip_Events(t), own, start, length);
      if (FAILED(hr)) break;
    }
  }
  const LONGLONG range[2] = {start, length};
  // The header gets a range only if there was a real time selection, not the whole time put in
  // above.
  if (SUCCEEDED(hr)) ClipList_AddHeader(own, tracks, explicitRange ? range : nullptr);
  if (opened) {
    // Needs the clipboard open and emptied by this window, so it is skipped when opening failed;
    // the list is filled either way.
    if (SUCCEEDED(hr)) TrackView_ClaimClipboard(view);
    CloseClipboard();
  }
  Clip_Repaint(view);
  Clip_Error(view, hr);
  return hr;
}

HRESULT TrackView_Cut(tKVTRACKVIEW* view, BOOL tracks) {
  const HRESULT hr = TrackView_Copy(view, tracks);
  // Nothing is deleted unless the copy worked; a result of 1 means there was nothing to take.
  if (FAILED(hr) || hr == 1 || !view->project) return hr;
  LONGLONG start = 0, length = 0;
  TrackView_GetTimeSelection(view, &start, &length);
  if (tracks) {
    const int focus = view->focusTrack;
    // Walks a copy of the track list, since the deletions change the project's own.
    for (tKVTRACK* t : Clip_Tracks(view->project))
      if (t->flags & KVTRACKF_SELECTED) Project_DeleteTracks(view->project, t);
    if (view->project->tracks && view->project->tracks->count > 0)
      TrackList_SetFocusTrack(view, std::min(focus, static_cast<int>(view->project->tracks->count) - 1), 0, TRUE);
  } else if (length) {
    TrackView_DeleteTimeRange(view, start, length, FALSE, kUndoCut);
  } else {
    TrackView_DeleteSelectedEvents(view);
  }
  Clip_Repaint(view);
  return hr;
}

// If this window owns the clipboard, its list answers directly, unless the preference asks for the
// Windows clipboard. Otherwise only the format is tested, and the kind stays 0.
BOOL TrackView_CanPaste(tKVTRACKVIEW* view, DWORD* kind) {
  if (kind) *kind = 0;
  if (!view) return FALSE;
  if (view->window && GetClipboardOwner() == view->window && !g_kvPrefs.alwaysUseWindowsClipboard) {
    const tKVCLIPLIST* own = view->clipList;
    if (ClipList_IsEmpty(own)) return FALSE;
    const DWORD k = ClipList_GetKind(own);
    if (kind) *kind = k;
    // With the Envelope tool active, an own list is accepted only if it holds envelope points.
    return view->tool != KVTV_TOOL_ENVELOPE || k == KVCLIP_ENVPOINTS ? TRUE : FALSE;
  }
  return IsClipboardFormatAvailable(TrackView_ClipboardFormat());
}

// Puts all records of the list down once, starting at the position. After a failure the records
// already placed stay, and changed tells the caller whether there is something to undo.
HRESULT TrackView_PlaceClipList(tKVTRACKVIEW* view, tKVCLIPLIST* list, LONGLONG position, LONGLONG* end,
                                int targetRow, DWORD mode, BOOL foreign, BOOL* changed) {
  if (changed) *changed = FALSE;
  if (!view || !view->project || !list) return E_POINTER;
  tKVPROJECT* p = view->project;
  ClipList_Sort(list);
  LONGLONG rangeStart = 0, rangeLength = 0;
  ClipList_GetTimeExtent(list, &rangeStart, &rangeLength);
  // Shifts the list so that its earliest time meets the position: a list from 400 pasted at 1000
  // gives 600, so a record at 450 lands at 1050. Track pastes keep their original times.
  const LONGLONG offset = mode == KVCLIP_TRACKS ? 0 : position - rangeStart;
  // Starts from the whole extent of the list, so an empty stretch at its end still counts for the
  // next repeat.
  LONGLONG last = position + rangeLength;
  tKVPLACESTATE st;
  HRESULT hr = S_OK;
  int row = targetRow;
  for (const tKVCLIPITEM& rec : list->items) {
    if (rec.kind == KVCLIP_TRACKS) {
      // For an event paste from the own list this is all that happens; Clip_TargetFor makes a
      // track from it only if the original is gone.
      st.lastTrackRecord = &rec;
      st.fromTrackRecord = nullptr;
      if (mode == KVCLIP_TRACKS) {
        if (tKVTRACK* t = Clip_TrackFromRecord(view, &rec, &row)) {
          st.made.emplace_back(rec.trackId, t);
          if (changed) *changed = TRUE;
        }
      } else if (foreign) {
        // Another program's track: its media path names ours, searched from the target row.
        tKVTRACK* t = rec.name ? Project_FindTrackByMediaPath(p, rec.name, std::max(row, 0)) : nullptr;
        if (!t) {
          t = Clip_TrackFromRecord(view, &rec, &row);
          if (t && changed) *changed = TRUE;
        }
        st.fromTrackRecord = t;
      }
      continue;
    }
    if (rec.kind != KVCLIP_EVENTS) continue;
    tKVTRACK* t = Clip_TargetFor(view, &rec, &st, &row, foreign);
    if (!t) {
      // An event with no track to land on ends the placement.
      hr = E_FAIL;
      break;
    }
    hr = Clip_PlaceEvent(view, t, &rec, offset, &last);
    if (FAILED(hr)) break;
    // S_FALSE, a record of another stream kind, is not a change and does not stop the loop.
    if (hr == S_OK && changed) *changed = TRUE;
    hr = S_OK;
  }
  if (end) *end = last;
  TrackView_LayoutRows(view);
  TrackView_MarkForRepaint(view);
  return hr;
}

HRESULT TrackView_ReadClipboard(tKVTRACKVIEW* view) {
  if (!view) return E_POINTER;
  // A clipboard that cannot be opened gives 1, which is not a failure code, so no error box
  // follows.
  if (!OpenClipboard(view->window)) return 1;
  // Into a new list first: while the view still owns the clipboard, the
  // read below asks it to render from its own list.
  tKVCLIPLIST read;
  HRESULT hr = E_FAIL;
  if (HGLOBAL data = static_cast<HGLOBAL>(GetClipboardData(TrackView_ClipboardFormat()))) {
    IStream* s = nullptr;
    // FALSE leaves the memory alone when the stream is released, because it belongs to the
    // clipboard.
    hr = Stream_CreateOnHGlobal(data, FALSE, &s);
    if (SUCCEEDED(hr)) {
      hr = ClipList_ReadStream(view->project, &read, s);
      Stream_Release(s);
    }
  }
  CloseClipboard();
  if (FAILED(hr)) {
    ClipList_Clear(&read);
    return hr;
  }
  tKVCLIPLIST* own = TrackView_ClipList(view);
  if (!own) {
    ClipList_Clear(&read);
    return E_OUTOFMEMORY;
  }
  // The old list is dropped only now that the new one has been read completely; a failed read
  // leaves it in place. The swap then hands the records over without copying them.
  ClipList_Clear(own);
  own->hasHeader = read.hasHeader;
  own->header = read.header;
  own->items.swap(read.items);
  return S_OK;
}

// A positive count pastes that many times end to end; 0 or less asks for count and spacing first.
// With insert set, time is opened up at the position before anything is placed.
HRESULT TrackView_PasteAt(tKVTRACKVIEW* view, LONGLONG position, BOOL insert, int count) {
  if (!view || !view->project) return E_POINTER;
  if (!TrackView_CanPaste(view, nullptr)) return 1;
  const bool ours = view->window && GetClipboardOwner() == view->window;
  BOOL foreign = FALSE;
  if (!ours || g_kvPrefs.alwaysUseWindowsClipboard) {
    const HRESULT read = TrackView_ReadClipboard(view);
    if (FAILED(read)) {
      Clip_Error(view, read);
      return read;
    }
    // Foreign lists match tracks by media path and not by id, so this holds only when another
    // window supplied the data.
    foreign = !ours;
  }
  tKVCLIPLIST* list = view->clipList;
  if (ClipList_IsEmpty(list)) return S_OK;
  const DWORD kind = ClipList_GetKind(list);
  const DWORD mode = kind == KVCLIP_ENVPOINTS || kind == KVCLIP_TRACKS ? kind : KVCLIP_EVENTS;
  LONGLONG listStart = 0, listLength = 0;
  ClipList_GetTimeExtent(list, &listStart, &listLength);
  tKVPASTEREPEAT repeat{static_cast<DWORD>(count > 0 ? count : 1), 0, 0, TRUE};
  if (count <= 0) {
    repeat = {g_kvPrefs.pasteRepeatObjectCount, g_kvPrefs.pasteRepeatSpacing, g_kvPrefs.pasteRepeatDefaultFormat,
              g_kvPrefs.pasteRepeatEvenSpacing};
    if (!TrackView_AskPasteRepeat(view, &repeat)) return S_OK;
  }
  // Must come before the placement, which adds each new event to the selection.
  TrackView_DeselectAllEvents(view);
  tKVPROJECT* p = view->project;
  const LONG tracks = p->tracks ? p->tracks->count : 0;
  const int targetRow = view->focusTrack >= 0 && view->focusTrack < tracks ? view->focusTrack : 0;
  ClipList_Sort(list);
  // The length to open for an insert: 3 repeats of a list 480 long need 1440 end to end, or 1500
  // with a spacing of 500.
  const LONGLONG total = repeat.endToEnd ? static_cast<LONGLONG>(repeat.count) * listLength
                                         : static_cast<LONGLONG>(repeat.count * repeat.spacing + 0.5);
  // From here to Undo_End there is no early return; a failure leaves the loop with break so that
  // the step is still closed.
  Undo_Begin(p, mode == KVCLIP_TRACKS ? kUndoPasteTracks : kUndoTypePasteEvent, nullptr);
  bool anyChange = false;
  if (insert && TrackView_InsertTime(view, 0, position, total, TRUE) > 0) anyChange = true;
  HRESULT hr = S_OK;
  LONGLONG at = position;
  for (DWORD i = 0; i < repeat.count; ++i) {
    LONGLONG end = at;
    BOOL changed = FALSE;
    hr = TrackView_PlaceClipList(view, list, at, &end, targetRow, mode, foreign, &changed);
    // Whatever landed before a failure stays in the one step.
    if (changed) anyChange = true;
    if (FAILED(hr)) break;
    // End to end, the next repeat starts where this one ended; otherwise repeats start a fixed
    // spacing apart, whatever their length, and can overlap.
    const LONGLONG next = repeat.endToEnd ? end : at + static_cast<LONGLONG>(repeat.spacing);
    if (end > view->projectEnd) TrackView_SetProjectLength(view, end);
    if (mode != KVCLIP_TRACKS) {
      TrackView_SetCursor(view, repeat.endToEnd ? end : next, 0);
      TrackView_ScrollPage(view, 15);
    }
    at = next;
  }
  // A paste that placed nothing and opened no time is not marked as a change.
  if (anyChange) Undo_MarkChanged(p);
  Undo_End(p, 0);
  for (tKVEVENT* e : view->selectedEvents) e->flags |= KVEVENTF_SELECTED;
  Project_UpdateLength(p, TRUE);
  TrackView_UpdateProjectLength(view);
  Clip_Repaint(view);
  Clip_Error(view, hr);
  return hr;
}

HRESULT TrackView_PasteAtCursor(tKVTRACKVIEW* view, BOOL insert, int count) {
  if (!view) return E_POINTER;
  return TrackView_PasteAt(view, view->cursor, insert, count);
}

HRESULT TrackView_PasteAtPlayCursor(tKVTRACKVIEW* view) {
  if (!view) return E_POINTER;
  // While playing, the paste goes to the play position and not to the edit cursor; either one is
  // snapped to the grid first.
  const LONGLONG at = TrackView_IsPlaying(view) ? view->playPosition : view->cursor;
  return TrackView_PasteAt(view, TrackView_SnapTickToGrid(view, at), FALSE, 1);
}

// Copies events by a time offset through a list of its own, so the clipboard and the view's list
// are untouched. An empty selection means the events of all tracks.
HRESULT TrackView_DuplicateEvents(tKVTRACKVIEW* view, const std::vector<tKVEVENT*>& events, LONGLONG offset) {
  if (!view || !view->project) return E_POINTER;
  tKVPROJECT* p = view->project;
  tKVCLIPLIST list;
  HRESULT hr = S_OK;
  if (events.empty()) {
    for (tKVTRACK* t : Clip_Tracks(p))
      if (SUCCEEDED(hr)) hr = ClipList_AddEvents(p, Clip_Events(t), &list, 0, KVCLIP_ALLTIME);
  } else {
    hr = ClipList_AddEvents(p, events, &list, 0, KVCLIP_ALLTIME);
  }
  if (SUCCEEDED(hr) && !list.items.empty()) {
    ClipList_AddHeader(&list, FALSE, nullptr);
    LONGLONG start = 0;
    ClipList_GetTimeExtent(&list, &start, nullptr);
    LONG low = 0;
    ClipList_GetTrackSpan(&list, &low, nullptr);
    TrackView_DeselectAllEvents(view);
    Undo_Begin(p, kUndoTypePasteEvent, nullptr);
    BOOL changed = FALSE;
    // The placement subtracts the list's start again, so the events move by exactly the offset:
    // start 400 and offset 100 give position 500 and a shift of 100. The list has no track
    // records, so each event needs its original track.
    hr = TrackView_PlaceClipList(view, &list, start + offset, nullptr, low - 1, KVCLIP_EVENTS, FALSE, &changed);
    if (changed) Undo_MarkChanged(p);
    Undo_End(p, 0);
    for (tKVEVENT* e : view->selectedEvents) e->flags |= KVEVENTF_SELECTED;
    Clip_Repaint(view);
  }
  // Runs after success and failure alike, since the list lives only in this call.
  ClipList_Clear(&list);
  Clip_Error(view, hr);
  return hr;
}

// Writes the own list to global memory for the clipboard. Format 0 stands for WM_RENDERALLFORMATS,
// where this view opens the clipboard itself.
HRESULT TrackView_RenderClipboard(tKVTRACKVIEW* view, UINT format) {
  const UINT ours = TrackView_ClipboardFormat();
  if (!view || (format != 0 && format != ours)) return S_OK;
  tKVCLIPLIST* own = view->clipList;
  if (ClipList_IsEmpty(own)) return S_OK;
  // Only a starting size, and at least the header's; names and track blocks are not counted in it.
  const SIZE_T size = std::max<SIZE_T>(own->items.size() * KVCLIPITEM_BYTES, KVCLIPHEADER_BYTES);
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, size);
  if (!g) return E_OUTOFMEMORY;
  IStream* s = nullptr;
  HRESULT hr = Stream_CreateOnHGlobal(g, FALSE, &s);
  if (SUCCEEDED(hr)) {
    hr = ClipList_WriteStream(own, s);
    Stream_Release(s);
  }
  if (FAILED(hr)) {
    GlobalFree(g);
    return hr;
  }
  if (format == ours) {
    // During WM_RENDERFORMAT the window asking for the data already has the clipboard open, so it
    // must not be opened here. Windows owns the memory after a successful call.
    SetClipboardData(ours, g);
    return S_OK;
  }
  // Made before the clipboard is emptied: emptying tells the owner (this
  // view) to drop its list.
  if (!OpenClipboard(view->window)) {
    // Not handed over yet, so the memory is still this code's to free.
    GlobalFree(g);
    return E_FAIL;
  }
  EmptyClipboard();
  SetClipboardData(ours, g);
  CloseClipboard();
  return S_OK;
}

void TrackView_ClaimClipboard(tKVTRACKVIEW* view) {
  (void)view;
  // A null handle promises the format without data, and Windows sends WM_RENDERFORMAT when the
  // data is needed. The clipboard must already be open and owned by the view's window, which
  // TrackView_Copy sees to.
  SetClipboardData(TrackView_ClipboardFormat(), nullptr);
}

void TrackView_DropClipboard(tKVTRACKVIEW* view) {
  if (!view) return;
  if (view->clipList) ClipList_Clear(view->clipList);
  // The clipboard is emptied only while this window owns it; what another window put there stays.
  if (view->window && GetClipboardOwner() == view->window && OpenClipboard(view->window)) {
    EmptyClipboard();
    CloseClipboard();
  }
}

LRESULT TrackView_ClipboardMessage(tKVTRACKVIEW* view, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!view) return 0;
  // The Envelope tool takes the edit messages; the clipboard's own stay here.
  const bool clipboardOwn = msg == WM_RENDERFORMAT || msg == WM_RENDERALLFORMATS || msg == WM_DESTROYCLIPBOARD ||
                            msg == WM_UNDO || msg == 0x7F03 || msg == 0x7F05 || msg == 0x7F06;
  if (view->tool == KVTV_TOOL_ENVELOPE && !clipboardOwn) return EnvelopeTool_ClipboardMessage(view, msg, wParam, lParam);
  // The focus pane decides what the edit messages act on: events in the event and bus panes,
  // tracks elsewhere.
  const BOOL tracks = view->focusPane != KVTV_PANE_EVENTS && view->focusPane != KVTV_PANE_BUSES;
  // An edit in the middle of a drag would change what is being dragged, so the drag is cancelled
  // first. The clipboard's own messages can come at any time and leave it running.
  if (view->dragMode != 0 && msg != WM_RENDERFORMAT && msg != WM_RENDERALLFORMATS && msg != WM_DESTROYCLIPBOARD &&
      view->window)
    SendMessageW(view->window, WM_CANCELMODE, 0, 0);
  switch (msg) {
    case WM_CUT: TrackView_Cut(view, tracks); return 0;
    case WM_COPY: TrackView_Copy(view, tracks); return 0;
    case WM_PASTE:
      if (TrackView_CanPaste(view, nullptr)) TrackView_PasteAtCursor(view, FALSE, 1);
      return 0;
    case WM_CLEAR:
      // The selection is a signed length from the cursor: cursor 1000 with selection -200 deletes
      // 200 from 800 on.
      if (view->selection) TrackView_DeleteTimeRange(view, view->selection < 0 ? view->cursor + view->selection : view->cursor,
                                                     view->selection < 0 ? -view->selection : view->selection, FALSE, kUndoCut);
      else TrackView_DeleteSelectedEvents(view);
      return 0;
    case WM_UNDO:
      if (HWND frame = view->window ? GetParent(view->window) : nullptr)
        SendMessageW(frame, WM_COMMAND, wParam ? KVCMD_EDIT_UNDO + 1 : KVCMD_EDIT_UNDO, 0);
      return 0;
    case WM_RENDERFORMAT: TrackView_RenderClipboard(view, static_cast<UINT>(wParam)); return 0;
    case WM_RENDERALLFORMATS: TrackView_RenderClipboard(view, 0); return 0;
    case WM_DESTROYCLIPBOARD:
      // Another window emptying the clipboard ends up here too, so the own list lasts only as long
      // as the ownership.
      if (view->clipList) ClipList_Clear(view->clipList);
      return 0;
    case 0x7F01:
    case 0x7F02:
    case 0x7F04: return TrackView_CanCopy(view, nullptr);
    case 0x7F03:
    case 0x7F06: {
      DWORD kind = 0;
      return TrackView_CanPaste(view, &kind);
    }
    case 0x7F05: return view->project && Undo_HasUnsavedChanges(view->project) ? 1 : 0;
    case 0x7F07:
      // A count of -1 makes TrackView_PasteAt ask for the repeat values; without wParam it is a
      // single paste that inserts time.
      if (wParam) TrackView_PasteAtCursor(view, FALSE, -1);
      else TrackView_PasteAtCursor(view, TRUE, 1);
      return 0;
    case 0x7F08: return !view->selectedEvents.empty() || view->selection != 0 ? 1 : 0;
    case 0x7F09:
      if (wParam) TrackView_DeselectAllEvents(view);
      else TrackView_SelectEveryEvent(view);
      return 0;
    default: return 0;
  }
}
