// Track type changes and what they do to event units and media offsets, and
// duplicating a track through its persisted form.
#include "project/track_units.h"

#include <atomic>
#include <string>

#include "platform/com/stream.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "project/appupdate.h"
#include "project/payloads.h"
#include "project/projprefs.h"
#include "project/tracklist.h"
#include "project/undo/undo.h"
#include "host/services.h"
#include "tarnk/engine/transport_flat.h"
#include "tracks/event.h"
#include "tracks/loopinfo_media.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"
#include "tracks/track_time.h"

namespace {

constexpr ULONGLONG kRamQuestionUnit = 102400;
constexpr DWORD kTypeChangeStep = 26;

// Null selects the built-in path in Track_BindMedia.
std::atomic<KvTrackMediaBinder> g_trackMediaBinder{nullptr};

// Hands each event to fn for editing in place; a null track or a missing list counts as no events.
// It takes no lock, so callers that need one must hold it.
template <typename Fn>
void TrackUnits_ForEachEvent(tKVTRACK* track, Fn fn) {
  if (!track || !track->events) return;
  auto** items = static_cast<tKVEVENT**>(track->events->items);
  for (LONG i = 0; i < track->events->count; ++i) fn(items[i]);
}

// Values from KVGROOVEREGION_TOEND up are a marker and not a distance, so the converters must not
// do arithmetic on them.
bool TrackUnits_OpenLength(LONGLONG length) { return length >= KVGROOVEREGION_TOEND; }

// The media's first audio stream when it can be loaded: present, online and
// available.
tKVMEDIASTREAM* TrackUnits_LoadableAudio(tKVTRACK* track) {
  // A null result makes Track_ChangeType skip the memory question.
  if (!track->media || (track->media->flags & KVMEDIA_OFFLINE)) return nullptr;
  tKVMEDIASTREAM* s = Media_FindStreamN(track->media, KVMEDIASTREAM_AUDIO, 0);
  return (s && !(s->flags & KVMEDIASTREAMF_UNAVAILABLE)) ? s : nullptr;
}

// Block size times frame count, in 64 bits: 1,000,000 frames of 4 bytes give 4,000,000. A negative
// count is taken as 0. The stream must have its format.
ULONGLONG TrackUnits_AudioBytes(const tKVMEDIASTREAM* s) {
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(s->format);
  const LONGLONG frames = s->audio.frames > 0 ? s->audio.frames : 0;
  return static_cast<ULONGLONG>(format->nBlockAlign) * static_cast<ULONGLONG>(frames);
}

// "The Track %s will use $.1z Megabytes ...": the name is an argument, the
// size one decimal of 102,400-byte units.
bool TrackUnits_AskLoopMemory(tKVTRACK* track, ULONGLONG bytes) {
  const ULONGLONG tenths = bytes * 10 / kRamQuestionUnit;
  // Put together from integers, so further decimals are cut and not rounded: 123 tenths read
  // "12.3".
  const std::string whole = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  std::u16string text = u"The Track ";
  text += Track_GetName(track) ? Track_GetName(track) : u"";
  text += u" will use ";
  text += std::u16string(whole.begin(), whole.end());
  text += u" Megabytes of RAM if you change it to a loop.\n\nAre you sure you want to make this change?";
  // The second button is the default, so confirming without a choice answers No.
  return Host_MessageBox(nullptr, text.c_str(), u"Track Type Change", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
         IDYES;
}

}  // namespace

namespace {

// Converts the track to a type; `unknown` for a type there is none of.
HRESULT TrackUnits_Convert(tKVTRACK* track, DWORD type, HRESULT unknown) {
  BOOL detected = FALSE;
  switch (type) {
    case KVTRACKTYPE_LOOP: return Track_MakeLoop(track);
    case KVTRACKTYPE_ONESHOT: return Track_MakeOneShot(track);
    case KVTRACKTYPE_METERLOOMED: return Track_MakeMeterloomed(track, &detected);
    // Each caller picks its own error here: Track_ChangeType passes E_INVALIDARG and
    // Track_SetTypeWithUndo passes E_FAIL.
    default: return unknown;
  }
}

}  // namespace

void Track_SetMediaBinder(KvTrackMediaBinder binder) { g_trackMediaBinder.store(binder); }

HRESULT Track_BindMedia(tKVTRACK* track, tKVMEDIA* media, DWORD type) {
  // An installed binder replaces everything below, including the lock and the change mark.
  if (KvTrackMediaBinder binder = g_trackMediaBinder.load()) return binder(track, media, type);
  // Track_SetTypeWithUndo already holds this lock when it gets here, so the code relies on one
  // thread being able to take it twice.
  ProjectLock hold(track->project, ProjectLock::kWrite);
  // The loop record keeps what the user set in it (beats, root, tempo);
  // it is rebuilt only when the media's length changed.
  const HRESULT hr = Track_SetMedia(track, media, type, FALSE, FALSE);
  Track_MarkChanged(track, 0);
  return hr;
}

void Track_ShiftVideoWithTrack(tKVTRACK* track, LONGLONG amount) {
  tKVPROJECT* p = track ? track->project : nullptr;
  if (!amount || !p || !p->videoMedia || track->media != p->videoMedia) return;
  const tKVMEDIASTREAM* video = Media_FindStreamN(p->videoMedia, KVMEDIASTREAM_VIDEO, 0);
  const LONGLONG offset = p->videoSource.mediaOffset + amount;
  // A target outside the stream is refused as a whole, not clamped, so offset and length stay as
  // they were.
  if (!video || offset < 0 || offset >= video->length) return;
  p->videoSource.mediaOffset = offset;
  // Offset and length move in opposite directions, which keeps the end in place: offset 3 s and
  // length 10 s, moved by 1 s, become 4 s and 9 s, still ending at 13 s.
  p->videoSource.lengthTime -= amount;
  Host_PostAppUpdate(KVAPPUPDATE_VIDEOENVELOPES);
}

void Track_EventsTicksToTime(tKVTRACK* track) {
  const KvTarn_TempoMap* map = Track_TempoMap(track);
  if (!map) return;
  TrackUnits_ForEachEvent(track, [map](tKVEVENT* e) {
    if (TrackUnits_OpenLength(e->length)) return;
    // Both ends go through the map because the tempo may change within the event. If the start
    // falls at 2 s and the end at 5 s, the length becomes 3 s, or 30,000,000 units.
    e->length = TempoMapTicksToTime(map, e->start + e->length) - TempoMapTicksToTime(map, e->start);
  });
}

void Track_EventsTimeToTicks(tKVTRACK* track) {
  const KvTarn_TempoMap* map = Track_TempoMap(track);
  if (!map) return;
  TrackUnits_ForEachEvent(track, [map](tKVEVENT* e) {
    if (TrackUnits_OpenLength(e->length)) return;
    // The way back: the start is turned into time, the length added, and the end turned into
    // ticks. With a start at tick 1000 (2 s), a length of 3 s and 5 s falling on tick 2500, the
    // result is 1500.
    e->length = TempoMapTimeToTicks(map, TempoMapTicksToTime(map, e->start) + e->length) - e->start;
  });
}

// The types are passed in because Track_ReplaceMediaWithUndo calls this after the bind, when the
// track no longer shows its old type. A change between loop and meterloomed converts nothing, as
// both count in ticks.
void Track_ConvertEventUnits(tKVTRACK* track, DWORD oldType, DWORD newType) {
  if (oldType == newType) return;
  if (oldType == KVTRACKTYPE_ONESHOT) {
    Track_EventsTimeToTicks(track);
  } else if (newType == KVTRACKTYPE_ONESHOT) {
    Track_EventsTicksToTime(track);
  }
}

void Track_AddDownbeatToOffsets(tKVTRACK* track) {
  // The getter returns 0 for other track types, so this must run while the track is still
  // meterloomed.
  const LONGLONG offset = Track_GetDownbeatOffset(track);
  TrackUnits_ForEachEvent(track, [offset](tKVEVENT* e) { e->mediaOffset += offset; });
}

void Track_SubtractFromOffsets(tKVTRACK* track, LONGLONG amount) {
  TrackUnits_ForEachEvent(track, [amount](tKVEVENT* e) { e->mediaOffset -= amount; });
}

void Track_UpdateEventOffsets(tKVTRACK* track) {
  const LONGLONG downbeat = track->type == KVTRACKTYPE_METERLOOMED ? Track_GetDownbeatOffset(track) : 0;
  // Sets the offset outright: a source offset of 5,000,000 with a downbeat of 2,000,000 gives
  // 3,000,000.
  TrackUnits_ForEachEvent(track, [downbeat](tKVEVENT* e) { e->mediaOffset = Event_GetSourceOffset(e) - downbeat; });
}

HRESULT Track_MakeLoop(tKVTRACK* track) {
  if (!track) return E_INVALIDARG;
  // Both tests look at the old type, so the bind that sets the new one has to come last.
  if (track->type == KVTRACKTYPE_ONESHOT) Track_EventsTimeToTicks(track);
  if (track->type == KVTRACKTYPE_METERLOOMED) Track_AddDownbeatToOffsets(track);
  return Track_BindMedia(track, track->media, KVTRACKTYPE_LOOP);
}

HRESULT Track_MakeOneShot(tKVTRACK* track) {
  if (!track || (track->type != KVTRACKTYPE_LOOP && track->type != KVTRACKTYPE_METERLOOMED)) return E_INVALIDARG;
  if (track->type == KVTRACKTYPE_METERLOOMED) Track_AddDownbeatToOffsets(track);
  KV_RETURN_IF_FAILED(Track_BindMedia(track, track->media, KVTRACKTYPE_ONESHOT));
  // Lengths are converted only after a successful bind, so a failed one leaves them in ticks.
  Track_EventsTicksToTime(track);
  return S_OK;
}

HRESULT Track_MakeMeterloomed(tKVTRACK* track, BOOL* detected) {
  if (detected) *detected = FALSE;
  if (!track || (track->type != KVTRACKTYPE_LOOP && track->type != KVTRACKTYPE_ONESHOT)) return E_INVALIDARG;
  // Taken before the bind, while the track still has its old type; a one-shot replaces it below.
  double tempo = Track_GetNativeTempo(track);
  if (track->type == KVTRACKTYPE_ONESHOT) {
    const KvTarn_TempoMap* map = Track_TempoMap(track);
    const DWORD micro = map ? TempoMapGetTempoAt(map, 0) : KVTEMPO_FIXED;
    // Microseconds per beat to beats per minute: 500,000 gives 120. A zero from the map also gives
    // 120 and avoids the division.
    tempo = micro ? 60000000.0 / micro : 120.0;
    Track_EventsTimeToTicks(track);
  }
  KV_RETURN_IF_FAILED(Track_BindMedia(track, track->media, KVTRACKTYPE_METERLOOMED));
  if (ProjPrefs_GetDword(kPrefKeepPitchForNewTracks)) {
    track->flags |= KVTRACKF_KEEPPITCH;
  } else {
    track->flags &= ~KVTRACKF_KEEPPITCH;
  }
  // Beat positions from the media's loop information, when it has usable ones.
  const tKVMEDIASTREAM* audio = track->media ? Media_FindStreamN(track->media, KVMEDIASTREAM_AUDIO, 0) : nullptr;
  // Only a loop block that is present but has zero beats is unusable. Media without audio or
  // without a block still gets the tempo and a zero downbeat.
  const bool usable = !audio || !audio->audio.loopBlock.present || audio->audio.loopBlock.info.beats != 0;
  if (usable) {
    Track_SetLoopTempo(track, static_cast<float>(tempo));
    // FALSE leaves the event offsets alone; the subtraction below takes care of them.
    Track_SetDownbeatOffset(track, 0, FALSE);
    if (detected && audio && audio->audio.loopBlock.present) *detected = TRUE;
  }
  // Takes off 0 when the downbeat was just reset, and otherwise the one the bound loop record
  // carries.
  Track_SubtractFromOffsets(track, Track_GetDownbeatOffset(track));
  return S_OK;
}

HRESULT Track_ChangeType(tKVTRACK* track, DWORD type, BOOL ask, DWORD* out) {
  if (out) *out = 0;
  if (!track || track->type == type) return S_OK;
  if (type == KVTRACKTYPE_LOOP && ask) {
    const tKVMEDIASTREAM* audio = TrackUnits_LoadableAudio(track);
    if (audio) {
      const ULONGLONG bytes = TrackUnits_AudioBytes(audio);
      // Exactly 4,096,000 bytes does not ask, one more does. A refusal returns before anything on
      // the track has changed.
      if (bytes > KVTRACK_LOOPRAMLIMIT && !TrackUnits_AskLoopMemory(track, bytes)) return KVERR_CANCELLED;
    }
  }
  // The loop for the new type is prepared in the background by the media
  // layer when it is there; here the type changes at once.
  const DWORD old = track->type;
  const HRESULT hr = TrackUnits_Convert(track, type, E_INVALIDARG);
  // Compares the type itself, so out reports a real change and not merely a successful call.
  if (SUCCEEDED(hr) && out) *out = old != track->type ? 1u : 0u;
  return hr;
}

HRESULT Track_SetTypeWithUndo(tKVTRACK* track, DWORD type, BOOL asStep) {
  if (!track || !track->project) return E_INVALIDARG;
  tKVPROJECT* p = track->project;
  // The engine must not read the track while its units change.
  const bool suspended = Host_IsTransportBusy() && SUCCEEDED(Transport_SuspendEx());
  ProjectLock projectLock(p, ProjectLock::kWrite);
  if (asStep) {
    // A failed begin owes no end: the edit goes on without its history.
    if (FAILED(Undo_Begin(p, kTypeChangeStep, nullptr))) asStep = FALSE;
  }
  if (asStep) {
    // Both records must be made before the conversion, so that they hold the old lengths, offsets
    // and type.
    Undo_RecordTrack(p, track, kUndoKindTrackEvents, 0);
    Undo_RecordTrack(p, track, kUndoKindTrack, 0);
  }
  auto loopLength = [track] { return track->type == KVTRACKTYPE_METERLOOMED ? Track_GetLoopLength100ns(track) : 0; };
  const LONGLONG before = loopLength();
  const HRESULT hr = TrackUnits_Convert(track, type, E_FAIL);
  if (SUCCEEDED(hr)) {
    Track_UpdateEventOffsets(track);
    // The events' media offsets moved by the downbeat: a video from the
    // same media moves with them.
    Track_ShiftVideoWithTrack(track, before - loopLength());
    track->flags |= KVTRACKF_CHANGED;
  }
  if (asStep) {
    if (SUCCEEDED(hr)) Undo_MarkChanged(p);
    Undo_End(p, FAILED(hr) ? 1 : 0);
  }
  // Unlocked by hand because the transport must not resume while the project is still locked.
  projectLock.Unlock();
  if (suspended) Transport_ResumeEx(0);
  return hr;
}

HRESULT Project_DuplicateTrack(tKVPROJECT* project, tKVTRACK* track, tKVTRACK** copy) {
  if (copy) *copy = nullptr;
  if (!project || !track) return E_INVALIDARG;
  std::u16string name;
  if (track->name && track->name[0]) name = std::u16string(u"Copy of ") + track->name;
  PlatComPtr<IStream> stream;
  // TRUE lets the stream free its memory block on the last release.
  KV_RETURN_IF_FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()));
  ProjectLock projectLock(project, ProjectLock::kWrite);
  HRESULT hr = Track_Persist(track, stream.get(), TRUE, TRUE);
  LARGE_INTEGER zero{};
  // Writing leaves the position at the end, so without this the copy would be read from after the
  // data.
  if (SUCCEEDED(hr)) hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  tKVTRACK* made = nullptr;
  if (SUCCEEDED(hr)) hr = Track_CreateFromStream(stream.get(), TRUE, project, &made, -1, FALSE, TRUE);
  if (SUCCEEDED(hr)) {
    Track_AssignId(project, made);
    if (!name.empty()) {
      // The prefix adds 8 characters and can push a long name over the limit.
      if (name.size() > KVTRACK_NAMECHARS) name.resize(KVTRACK_NAMECHARS);
      Track_SetName(project, made, name.c_str());
    }
  }
  projectLock.Unlock();
  stream = nullptr;
  if (copy) *copy = made;
  return hr;
}
