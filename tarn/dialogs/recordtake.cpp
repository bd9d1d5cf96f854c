// A finished take becomes a new track at the end of the track list with
// one event over the recorded range, all as one undo step. An audio take
// also gets its loop information and its regions (one per loop pass, else
// one per measure) written into the file.
#include <cmath>
#include <cstdlib>
#include <string>

#include "dialogs/recorddlg.h"
#include "media/trackopen.h"
#include "project/mediamaps.h"
#include "project/mediamarkers.h"
#include "project/project.h"
#include "project/projlock.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/event.h"
#include "tracks/loopinfo.h"
#include "tracks/loopinfo_media.h"
#include "tracks/marker.h"
#include "tracks/media.h"
#include "tracks/media_open.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "trackview/trackview.h"

namespace {

// Builds a track from a recorded file: it acquires the media, converts the recorded time range to
// ticks, adds a track of the media's kind, attaches the media and creates one event. Audio first
// gets loop information and regions saved through the media, while MIDI may replace the given
// length with its own. An outer undo step spans the work, with one inner step for the track and
// one for the event. The project's write lock covers the changes to the track list and is released
// before the outer step ends and the track's open job starts.
constexpr LONGLONG kRecordMinEventTicks = KVTEMPO_TICKSPERQUARTER;  // one quarter note
constexpr DWORD kRecordMeterloomedFlags = 0x1C;    // tempo-mapped, disk-based, downbeat offset valid
constexpr DWORD kRecordOneShotFlags = 0x01;

std::u16string RecordTake_Name(LPCWSTR path) {
  std::u16string name(path);
  const size_t slash = name.find_last_of(u"\\/");
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  const size_t dot = name.find_last_of(u'.');
  // Only the last dot counts, so "Take.1.wav" becomes "Take.1". A name whose only dot comes first
  // is kept whole.
  if (dot != std::u16string::npos && dot > 0) name.erase(dot);
  return name;
}

void RecordTake_FreeTakes(tKVLIST* takes) {
  if (!takes) return;
  // The list holds pointers to separately allocated takes, so these are freed while its item array
  // can still be read.
  for (LONG i = 0; i < takes->count; ++i) std::free(static_cast<tKVTAKE**>(takes->items)[i]);
  KvList_Destroy(takes);
}

// The takes as regions of the file: positions are times from its start.
HRESULT RecordTake_WriteRegions(tKVMEDIA* media, tKVLIST* takes) {
  // The first failure ends the loop and skips the save, so a partial set of regions is not
  // written.
  tKVLIST* markers = nullptr;
  HRESULT hr = MarkerList_Create(&markers);
  for (LONG i = 0; SUCCEEDED(hr) && i < takes->count; ++i) {
    const tKVTAKE* take = static_cast<tKVTAKE**>(takes->items)[i];
    hr = MarkerList_Add(markers, take->start, take->length, static_cast<DWORD>(i),
                        KVMARKER_REGION | KVMARKER_ABSOLUTETIME, take->name, nullptr);
  }
  if (SUCCEEDED(hr)) hr = Media_SaveMarkers(media, markers);
  MarkerList_Destroy(markers);
  return hr;
}

// One region per loop pass when the main view loops over more than one
// pass, else one per measure of the recorded range.
void RecordTake_AddRegions(tKVPROJECT* project, tKVMEDIA* media, LONGLONG takeStart, LONGLONG takeLength,
                           LONGLONG startTicks, LONGLONG endTicks) {
  tKVLIST* takes = nullptr;
  if (FAILED(KvList_CreateExZ(&takes, sizeof(void*), 8, 8, 0, 0, 0, 0))) return;
  const KvTarn_TempoMap* map = Project_GetTempoMap(project);
  const tKVTRACKVIEW* view = TrackView_Main();
  if (view && TrackView_IsLoopOn(view)) {
    LONGLONG loopStart = 0, loopLength = 0;
    TrackView_GetLoopRegion(view, &loopStart, &loopLength);
    const LONGLONG loopStartTime = TempoMapTicksToTime(map, loopStart);
    // Both loop ends are converted and subtracted because ticks map to time by position:
    // converting the length alone would use the tempo at the start of the project, not at the
    // loop.
    const LONGLONG loopLengthTime = TempoMapTicksToTime(map, loopStart + loopLength) - loopStartTime;
    if (loopLengthTime > 0) Record_SplitIntoTakes(takeStart, takeLength, loopStartTime, loopLengthTime, takes);
  }
  // One pass or none says nothing about loops, so the takes are freed, the list is emptied and the
  // same list is filled again by measures.
  if (takes->count <= 1) {
    for (LONG i = 0; i < takes->count; ++i) std::free(static_cast<tKVTAKE**>(takes->items)[i]);
    KvList_DeleteList(takes, 0, takes->count, FALSE);
    Record_SplitIntoMeasures(project, takeStart, startTicks, endTicks, takes);
  }
  if (takes->count > 0) RecordTake_WriteRegions(media, takes);
  RecordTake_FreeTakes(takes);
}

void RecordTake_WriteLoopInfo(tKVPROJECT* project, tKVMEDIA* media, BOOL meterloomed, LONGLONG startTicks) {
  tKVLOOPINFO info;
  LoopInfo_InitDefaults(&info);
  // The tempo is the one at the take's start; later tempo changes within the take are not
  // reflected in this single value.
  info.tempo = static_cast<float>(Project_GetTempoBPMAt(Project_GetTempoMap(project), startTicks));
  info.flags = meterloomed ? kRecordMeterloomedFlags : kRecordOneShotFlags;
  if (SUCCEEDED(Media_SaveLoopInfo(media, &info))) Media_LoadLoopInfo(media);
}

}  // namespace

HRESULT Record_MakeTrackFromTake(tKVPROJECT* project, LPCWSTR takePath, LONGLONG takeStart, LONGLONG takeLength,
                                 BOOL meterloomed, LONG thruTarget) {
  if (!project || !takePath) return E_INVALIDARG;
  // From here on, each way out has to pass an Undo_End for this outer step.
  HRESULT hr = Undo_Begin(project, kUndoTypeAddFiles, u"Track_AddNewlyRecorded");
  if (FAILED(hr)) return hr;
  Undo_RecordMedia(project, nullptr, kUndoKindMediaPool);
  tKVMEDIA* media = nullptr;
  hr = MediaPool_Acquire(takePath, project, &media, TRUE);
  if (FAILED(hr) || !media) {
    Undo_End(project, 0);
    // A call that succeeds without giving media is turned into an error, so the caller does not
    // take it for a finished track.
    return FAILED(hr) ? hr : KVERR_FILEOPEN;
  }
  const KvTarn_TempoMap* map = Project_GetTempoMap(project);
  LONGLONG startTicks = TempoMapTimeToTicksEx(map, takeStart);
  // The end is converted as a position of its own, so tempo changes during the take count towards
  // the length in ticks.
  LONGLONG endTicks = TempoMapTimeToTicksEx(map, takeStart + takeLength);
  const std::u16string name = RecordTake_Name(takePath);

  ProjectLock hold(project, ProjectLock::kWrite);
  bool done = false;
  tKVTRACK* track = nullptr;
  const DWORD kind = Media_GetPrimaryStreamKind(media);
  if ((kind == KVSTREAM_AUDIO || kind == KVSTREAM_MIDI) &&
      SUCCEEDED(Project_AddTrack(&track, project, kind, project->tracks, -1, name.c_str())) && track) {
    DWORD type = KVTRACKTYPE_ONESHOT;
    if (kind == KVSTREAM_MIDI) {
      type = 3;
      // The MIDI data's own length stands for the placeholder.
      if (tKVMEDIASTREAM* midi = Media_FindStreamN(media, KVMEDIASTREAM_MIDI, 0)) {
        // A missing stream or a length of zero keeps the caller's length. The tick range is then
        // worked out again, since the end computed above used the old length.
        if (midi->length > 0) takeLength = midi->length;
      }
      startTicks = TempoMapTimeToTicksEx(map, takeStart);
      endTicks = TempoMapTimeToTicksEx(map, takeStart + takeLength);
    } else {
      type = meterloomed ? KVTRACKTYPE_METERLOOMED : KVTRACKTYPE_ONESHOT;
      // The thru target is a MIDI output: an audio track has no MIDI
      // object, so it is not kept there.
      RecordTake_WriteLoopInfo(project, media, meterloomed, startTicks);
      // The regions are saved before Track_SetMedia hands the media to the track. They need the
      // time range for loop passes and the tick range for measures.
      RecordTake_AddRegions(project, media, takeStart, takeLength, startTicks, endTicks);
    }
    hr = Track_SetMedia(track, media, type, TRUE, TRUE);
    if (SUCCEEDED(hr) && kind == KVSTREAM_MIDI) Track_SyncMidiPort(track, thruTarget);
    // The track's inner step is closed before the event's begins, so the event is recorded against
    // a track that is already in the undo data.
    if (SUCCEEDED(hr)) hr = Undo_Begin(project, kUndoTypeAddTrack, u"RecordMakeTrack");
    if (SUCCEEDED(hr)) {
      Undo_RecordTrack(project, track, kUndoKindTrackAdded, 1);
      Undo_RecordTrackNode(project, track->treeNode, kUndoKindTrackAdded, 1);
      Undo_MarkChanged(project);
      Undo_End(project, 0);
      hr = Undo_Begin(project, kUndoTypeAddEvent, nullptr);
    }
    if (SUCCEEDED(hr)) {
      Undo_RecordTrack(project, track, kUndoKindTrackEvents, 0);
      LONGLONG length = endTicks - startTicks;
      // An empty or very short take still gets an event one quarter note long; a longer one keeps
      // its own length.
      if (length <= kRecordMinEventTicks) length = kRecordMinEventTicks;
      tKVEVENT* event = nullptr;
      hr = Event_Create(&event, project, track, startTicks, length, 0);
      if (SUCCEEDED(hr) && event) Undo_MarkChanged(project);
      // Ends the event's step whether or not the event was created; only a created event marks it
      // as changed.
      Undo_End(project, 0);
    }
    done = SUCCEEDED(hr);
  }
  hold.Unlock();
  // The outer step is marked as changed only when the track, its media and its event all
  // succeeded.
  if (done) Undo_MarkChanged(project);
  Undo_End(project, 0);
  if (done && track) Track_StartOpenJob(track, FALSE);
  return S_OK;
}
