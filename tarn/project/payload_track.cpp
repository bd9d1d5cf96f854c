// A track with its mixer state, effects, loop, markers, events, groove
// regions and envelopes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "project/payload_checks.h"
#include "project/payloads.h"
#include "project/projprefs.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/paths.h"
#include "tracks/media.h"
#include "tracks/midiobject.h"

namespace {

// Three sizes are read: 64 bytes, 56 without the second path's length at 56, and 48 without the
// media length at 48 either. Only the 64-byte form is written.
constexpr DWORD kTrackBytes = 64;
constexpr DWORD kTrackNoSecondPathBytes = 56;
constexpr DWORD kTrackOldestBytes = 48;
constexpr LONG kTrackTag = -97;
constexpr LONG kTrackOldestTag = -100;
constexpr LONG kTrackNoSecondPathTag = -99;
constexpr DWORD kMixerBytes = 972;
constexpr DWORD kMixerNoStretchBytes = 968;
constexpr DWORD kMixerOldBytes = 484;
constexpr LONG kMixerTag = -97;
constexpr DWORD kFxHeaderBytes = 8;
constexpr DWORD kMarkerMinBytes = 40;
constexpr DWORD kEventMinBytes = 72 + 40;
constexpr DWORD kRegionMinBytes = 40;
static_assert(60 + 4 == kTrackBytes, "a track ends with its reserved word at 60");
static_assert(968 + 4 == kMixerBytes, "a track mixer ends with its stretch mode at 968");
// With 32 bytes before the slots and 12 after them, 928 bytes remain, which is 58 slots of 16. As
// the assignments start at 544, that is 32 sends and 26 assignments; changing either count would
// change the stored layout.
static_assert(32 + 16 * KVTRACK_EFFECTBUSES + 16 * KVTRACK_AUDIOBUSES + 3 * 4 == kMixerBytes, "sends and assignments");

void TrackPayload_PutSlot(BYTE* b, size_t at, const tKVBUSSLOT& s) {
  Payload_Put32(b, at, s.flags);
  for (int i = 0; i < 3; ++i) Payload_Put32(b, at + 4 + 4 * i, s.words[i]);
}

void TrackPayload_GetSlot(const BYTE* b, size_t at, tKVBUSSLOT& s) {
  s.flags = Payload_Get32(b, at);
  for (int i = 0; i < 3; ++i) s.words[i] = Payload_Get32(b, at + 4 + 4 * i);
}

// Refuses a count that the rest of the stream could not hold even at the smallest item size,
// before anything is built for it. For 1000 markers at 40 bytes, 40000 bytes must remain. The
// product is taken in 64 bits so that a huge count cannot wrap round to a small one.
HRESULT TrackPayload_ReadCount(IStream* stream, DWORD minItemBytes, DWORD* count) {
  KV_RETURN_IF_FAILED(Stream_ReadU32(stream, count));
  if (static_cast<ULONGLONG>(*count) * minItemBytes > Stream_Remaining(stream)) return KVERR_FILEREAD;
  return S_OK;
}

// Inserts a new track at index (or appends) and numbers the tracks.
HRESULT Project_CreateTrackAt(tKVPROJECT* project, DWORD kind, LONG index, LPCWSTR name, tKVTRACK** out) {
  *out = nullptr;
  tKVTRACK* track = nullptr;
  KV_RETURN_IF_FAILED(Track_Create(project, &track, kind));
  HRESULT hr = name && name[0] ? Track_SetName(project, track, name) : S_OK;
  if (SUCCEEDED(hr)) hr = KvList_InsertPtr(project->tracks, index, track);
  // Until the insert succeeds no list holds the track, so a failed name or insert has to destroy
  // it here. The caller's pointer stays null.
  if (FAILED(hr)) {
    Track_Destroy(project, track);
    return hr;
  }
  auto** items = static_cast<tKVTRACK**>(project->tracks->items);
  // An insert in the middle shifts the tracks behind it, so all are numbered afresh: index counts
  // from 0 and number from 1, which gives the third track 2 and 3.
  for (LONG i = 0; i < project->tracks->count; ++i) {
    items[i]->index = static_cast<DWORD>(i);
    items[i]->number = static_cast<DWORD>(i + 1);
  }
  Project_SetDirty(project, KVDIRTY_TRACKLIST | KVDIRTY_TRACKORDER);
  *out = track;
  return S_OK;
}

// The media path a track names, found where the project now lies.
void TrackPayload_Locate(tKVPROJECT* project, LPWSTR path, LPWSTR second) {
  if (!path[0]) return;
  // The project's media list has just found and opened this very path: it
  // is where it was saved, and asking the disk again for each track costs
  // an open of the file per track.
  if (KvGetFileNamePtrW(path) != path) {
    // Only a path with a folder is looked up. A media marked offline or missing does not count as
    // found and still goes through the search below.
    const tKVMEDIA* pooled = MediaMap_Lookup(&project->mediaMap, path);
    if (pooled && !(pooled->flags & (KVMEDIA_OFFLINE | KVMEDIA_MISSING))) return;
  }
  WCHAR located[KVPAYLOAD_PATHCHARS];
  int i = 0;
  for (; path[i]; ++i) located[i] = path[i];
  located[i] = 0;
  // The search works on a copy, so the stored name in path is still there for the fallback that
  // joins it to the project's folder.
  Media_LocateFile(located, project->filePath, project->relocateOld, project->relocateNew, second);
  if (KvGetFileNamePtrW(located) == located) {
    // No folder: the second path, or the project's folder.
    if (second[0]) {
      for (i = 0; second[i]; ++i) located[i] = second[i];
      located[i] = 0;
    } else {
      WCHAR folder[KVPAYLOAD_PATHCHARS];
      KvGetPathNameFromFilePath(project->filePath, folder, KVPAYLOAD_PATHCHARS);
      int n = 0;
      for (; folder[n]; ++n) located[n] = folder[n];
      // The name is joined on without adding a separator, and the bound keeps one place free for
      // the terminator.
      for (int k = 0; path[k] && n < KVPAYLOAD_PATHCHARS - 1; ++k) located[n++] = path[k];
      located[n] = 0;
      // With no second path stored, the joined path serves as both, so the caller gets a source
      // path with a folder as well.
      for (i = 0; located[i]; ++i) second[i] = located[i];
      second[i] = 0;
    }
  }
  for (i = 0; located[i]; ++i) path[i] = located[i];
  path[i] = 0;
}

}  // namespace

HRESULT TrackMixer_Persist(const tKVTRACKMIXER* m, const tKVTRACK*, IStream* stream, BOOL withContents) {
  BYTE b[kMixerBytes] = {};
  Payload_Put32(b, 0, kMixerBytes);
  Payload_Put32(b, 4, static_cast<DWORD>(kMixerTag));
  Payload_Put32(b, 8, static_cast<DWORD>(m->outputBus));
  Payload_PutF32(b, 12, m->volume);
  for (int i = 0; i < 3; ++i) Payload_PutF32(b, 16 + 4 * i, m->mix[i]);
  Payload_Put32(b, 28, m->word);
  for (int i = 0; i < KVTRACK_EFFECTBUSES; ++i) TrackPayload_PutSlot(b, 32 + 16 * i, m->sends[i]);
  // The assignments start where the sends end: 32 + 16 * 32 = 544. They end at 544 + 16 * 26 =
  // 960, where the pan type follows.
  for (int i = 0; i < KVTRACK_AUDIOBUSES; ++i) TrackPayload_PutSlot(b, 544 + 16 * i, m->assigns[i]);
  Payload_Put32(b, 960, m->panType);
  Payload_Put32(b, 964, m->speakerWord);
  Payload_Put32(b, 968, m->stretchMode);
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, b, kMixerBytes));
  // Without contents not even an effect count is written, so the reader has to be called with the
  // same flag.
  if (!withContents) return S_OK;
  const LONG count = m->effects ? m->effects->count : 0;
  KV_RETURN_IF_FAILED(Stream_WriteU32(stream, static_cast<DWORD>(count)));
  for (LONG i = 0; i < count; ++i)
    KV_RETURN_IF_FAILED(FxEntry_Persist(static_cast<tKVFXENTRY**>(m->effects->items)[i], stream));
  return S_OK;
}

HRESULT TrackMixer_Create(IStream* stream, tKVTRACKMIXER* m, tKVTRACK* track, BOOL withContents) {
  DWORD size = 0;
  KV_RETURN_IF_FAILED(Stream_PeekSize(stream, &size));
  // The size only peeked at here is still part of the block: the read below takes it again as
  // bytes 0 to 3, which keeps all offsets counted from the block's start.
  if (size != kMixerBytes && size != kMixerNoStretchBytes && size != kMixerOldBytes) return KVPAYLOAD_BADSIZE;
  BYTE b[kMixerBytes] = {};
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, size));
  m->tag = KVTRACKMIXER_TAG;
  // The 484-byte form has one mix value, 16 sends from 20 and 12 assignments from 284. Slots
  // beyond those are not touched, so they keep what the mixer already held. The settings this form
  // lacks come from the preferences.
  if (size == kMixerOldBytes) {
    m->outputBus = Payload_GetI32(b, 8);
    m->volume = Payload_GetF32(b, 12);
    m->mix[0] = Payload_GetF32(b, 16);
    m->mix[1] = m->mix[2] = 0.0f;
    m->word = 0;
    for (int i = 0; i < 16; ++i) TrackPayload_GetSlot(b, 20 + 16 * i, m->sends[i]);
    for (int i = 0; i < 12; ++i) TrackPayload_GetSlot(b, 284 + 16 * i, m->assigns[i]);
    m->panType = ProjPrefs_GetDword(kPrefDefaultTrackPanType);
    m->speakerWord = ProjPrefs_GetDword(kPrefTrackSpeakerWord);
    m->stretchMode = ProjPrefs_GetDword(kPrefDefaultStretchMode);
  } else {
    m->outputBus = Payload_GetI32(b, 8);
    m->volume = Payload_GetF32(b, 12);
    for (int i = 0; i < 3; ++i) m->mix[i] = Payload_GetF32(b, 16 + 4 * i);
    m->word = Payload_Get32(b, 28);
    for (int i = 0; i < KVTRACK_EFFECTBUSES; ++i) TrackPayload_GetSlot(b, 32 + 16 * i, m->sends[i]);
    for (int i = 0; i < KVTRACK_AUDIOBUSES; ++i) TrackPayload_GetSlot(b, 544 + 16 * i, m->assigns[i]);
    m->panType = Payload_Get32(b, 960);
    m->speakerWord = Payload_Get32(b, 964);
    // The 968-byte form stops just before the stretch mode, so the preference stands in for it.
    m->stretchMode = size == kMixerBytes ? Payload_Get32(b, 968) : ProjPrefs_GetDword(kPrefDefaultStretchMode);
  }
  // Gains that are not numbers would make the whole mix one: the file is
  // damaged.
  if (!std::isfinite(m->volume) || !std::isfinite(m->mix[0]) || !std::isfinite(m->mix[1]) ||
      !std::isfinite(m->mix[2]))
    return KVERR_FILECORRUPT;
  if (!withContents) return S_OK;
  DWORD count = 0;
  KV_RETURN_IF_FAILED(TrackPayload_ReadCount(stream, kFxHeaderBytes, &count));
  if (count > KVTRACK_MAXEFFECTS) return KVERR_FILEREAD;
  // The list is emptied only after the count has passed both checks; loaded effects then replace
  // the old ones instead of joining them.
  Track_ClearFxList(track);
  KV_RETURN_IF_FAILED(FxOwner_EnsureFxList(track));
  for (DWORD i = 0; i < count; ++i) {
    tKVFXENTRY* entry = FxEntry_New();
    if (!entry) return E_OUTOFMEMORY;
    const HRESULT hr = FxEntry_CreateFromStream(stream, entry, nullptr, 0);
    // The entry belongs to this loop until Track_AppendLoadedFx succeeds, so both failure paths
    // free it. Entries appended earlier stay on the track.
    if (FAILED(hr)) {
      FxEntry_Free(entry);
      return hr;
    }
    const HRESULT inserted = Track_AppendLoadedFx(track, entry);
    if (FAILED(inserted)) {
      FxEntry_Free(entry);
      return inserted;
    }
  }
  return S_OK;
}

HRESULT Track_Persist(tKVTRACK* t, IStream* stream, BOOL withContents, BOOL withEvents) {
  const LPCWSTR mediaPath = t->media ? t->media->path : nullptr;
  // The second path is the media's source path, or its ordinary path when no source path is set.
  // Without media both are null.
  const LPCWSTR secondPath = t->media ? (t->media->sourcePath[0] ? t->media->sourcePath : t->media->path) : nullptr;
  BYTE b[kTrackBytes] = {};
  Payload_Put32(b, 0, kTrackBytes);
  Payload_Put32(b, 4, static_cast<DWORD>(kTrackTag));
  Payload_Put32(b, 8, t->flags);
  Payload_Put32(b, 12, t->height);
  Payload_Put32(b, 16, t->streamKind);
  Payload_Put32(b, 20, t->colour);
  Payload_Put32(b, 24, t->type);
  Payload_Put32(b, 28, t->id);
  // The text lengths are in bytes and are read back from the block when the strings are written,
  // so header and strings cannot disagree. The strings follow the block in the order path, name,
  // second path.
  Payload_Put32(b, 32, Payload_TextBytes(mediaPath, KVPAYLOAD_PATHCHARS));
  Payload_Put32(b, 36, Payload_TextBytes(t->name, KVTRACK_NAMECHARS + 1));
  Payload_PutF32(b, 40, t->pitch);
  Payload_Put64(b, 48, static_cast<ULONGLONG>(t->mediaLength));
  Payload_Put32(b, 56, Payload_TextBytes(secondPath, KVPAYLOAD_PATHCHARS));
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, b, kTrackBytes));
  KV_RETURN_IF_FAILED(Stream_WriteWideString(stream, mediaPath, Payload_Get32(b, 32)));
  KV_RETURN_IF_FAILED(Stream_WriteWideString(stream, t->name, Payload_Get32(b, 36)));
  KV_RETURN_IF_FAILED(Stream_WriteWideString(stream, secondPath, Payload_Get32(b, 56)));
  if (withContents) {
    // Mixer and loop are written for audio tracks only, and stretch data only when the type is
    // loop. Nothing in the stream marks their absence; the reader makes the same choices from the
    // track's stream kind and type.
    if (t->streamKind == KVSTREAM_AUDIO) {
      KV_RETURN_IF_FAILED(TrackMixer_Persist(&t->mixer, t, stream, TRUE));
      KV_RETURN_IF_FAILED(Loop_Persist(&t->loop, stream, t->type == KVTRACKTYPE_LOOP));
    }
    const LONG markers = t->markers ? t->markers->count : 0;
    KV_RETURN_IF_FAILED(Stream_WriteU32(stream, static_cast<DWORD>(markers)));
    for (LONG i = 0; i < markers; ++i)
      KV_RETURN_IF_FAILED(static_cast<_kvtarnmarker**>(t->markers->items)[i]->Persist(stream, 0));
  }
  // Events, groove regions and envelopes come in this fixed order. The first two carry a count,
  // and the reader must be given the same withEvents.
  if (withEvents) {
    KV_RETURN_IF_FAILED(Stream_WriteU32(stream, static_cast<DWORD>(t->events->count)));
    for (LONG i = 0; i < t->events->count; ++i)
      KV_RETURN_IF_FAILED(Event_Persist(static_cast<tKVEVENT**>(t->events->items)[i], stream, TRUE));
    KV_RETURN_IF_FAILED(Stream_WriteU32(stream, static_cast<DWORD>(t->grooveRegions->count)));
    for (LONG i = 0; i < t->grooveRegions->count; ++i)
      KV_RETURN_IF_FAILED(GrooveRegion_Persist(static_cast<tKVGROOVEREGION**>(t->grooveRegions->items)[i], stream));
    KV_RETURN_IF_FAILED(EnvelopeSet_Persist(&t->envelopes, stream, TRUE));
  }
  return S_OK;
}

HRESULT Track_CreateFromStream(IStream* stream, BOOL withContents, tKVPROJECT* project, tKVTRACK** out, LONG index,
                               BOOL replace, BOOL withEvents) {
  if (out) *out = nullptr;
  DWORD size = 0;
  KV_RETURN_IF_FAILED(Stream_PeekSize(stream, &size));
  if (size != kTrackBytes && size != kTrackNoSecondPathBytes && size != kTrackOldestBytes) return KVPAYLOAD_BADSIZE;
  BYTE b[kTrackBytes] = {};
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, size));
  const LONG tag = Payload_GetI32(b, 4);
  // Tags from -100 to -1 are accepted, the current one being -97.
  if (tag < kTrackOldestTag || tag > -1) return E_UNEXPECTED;
  // Size and tag must both allow a field. A 64-byte record tagged -99 has a media length but no
  // second path; one tagged -100 has neither, whatever its size.
  const bool hasSecond = size >= kTrackBytes && tag != kTrackNoSecondPathTag && tag != kTrackOldestTag;
  const bool hasLength = size >= kTrackNoSecondPathBytes && tag != kTrackOldestTag;
  // A pitch that is not a number, or a media length out of reach, is damage;
  // a finite pitch is kept in the range the pitch command keeps.
  const float storedPitch = Payload_GetF32(b, 40);
  if (!Payload_Finite(storedPitch) || (hasLength && !Payload_TimeWithin(Payload_GetI64(b, 48), kPayloadMediaReach)))
    return KVERR_FILECORRUPT;
  WCHAR path[KVPAYLOAD_PATHCHARS], name[KVTRACK_NAMECHARS + 1], second[KVPAYLOAD_PATHCHARS];
  KV_RETURN_IF_FAILED(Stream_ReadWideString(stream, path, KVPAYLOAD_PATHCHARS, Payload_Get32(b, 32)));
  KV_RETURN_IF_FAILED(Stream_ReadWideString(stream, name, KVTRACK_NAMECHARS + 1, Payload_Get32(b, 36)));
  second[0] = 0;
  if (hasSecond) KV_RETURN_IF_FAILED(Stream_ReadWideString(stream, second, KVPAYLOAD_PATHCHARS, Payload_Get32(b, 56)));

  tKVMEDIA* media = nullptr;
  if (path[0]) {
    TrackPayload_Locate(project, path, second);
    const HRESULT opened = MediaPool_OpenMedia(&project->mediaMap, path, &media, 1);
    // A file that is not found does not stop the load: the media is kept and marked missing. Any
    // other failure does, and at this point the project's track list is still unchanged.
    if (FAILED(opened) && opened != KVERR_NOTFOUND) return opened;
    if (opened == KVERR_NOTFOUND && media) media->flags |= KVMEDIA_MISSING;
    // The second path counts as the source only when it has a folder; a bare name gives way to the
    // located path.
    if (media) Media_SetSourcePath(media, KvGetFileNamePtrW(second) != second ? second : path);
  }

  const DWORD kind = Payload_Get32(b, 16);
  const DWORD storedFlags = Payload_Get32(b, 8);
  tKVTRACK* t = nullptr;
  // Replacing needs an index that exists; otherwise a new track is made, even when replace was
  // asked for.
  if (replace && index >= 0 && index < project->tracks->count) {
    t = static_cast<tKVTRACK**>(project->tracks->items)[index];
    // The name is cleared first, so a record without one leaves the track unnamed instead of
    // keeping its old name.
    Track_SetName(project, t, nullptr);
    if (name[0]) Track_SetName(project, t, name);
    // A replaced track keeps its own flags except the keep-pitch bit, which comes from the record.
    t->flags = (t->flags & ~KVTRACKF_KEEPPITCH) | (storedFlags & KVTRACKF_KEEPPITCH);
    // The open above added one use of the media, and the track holds exactly one. A different
    // media releases the old use and passes the new one to the track; the same media gives the
    // extra use back.
    if (t->media != media) {
      if (t->media) MediaPool_ReleaseMedia(&project->mediaMap, t->media);
      t->media = media;
    } else if (media) {
      MediaPool_ReleaseMedia(&project->mediaMap, media);  // the use this read added
    }
  } else {
    // Cleared so that the marker step below does not treat the new track as one being replaced.
    replace = FALSE;
    const HRESULT hr = Project_CreateTrackAt(project, kind, index, name, &t);
    if (FAILED(hr)) {
      if (media) MediaPool_ReleaseMedia(&project->mediaMap, media);
      return hr;
    }
    t->media = media;
    // The type is in place when Track_Setup runs. Flags and height are written after it, so the
    // stored values stand over whatever it set.
    t->type = Payload_Get32(b, 24);
    KV_RETURN_IF_FAILED(Track_Setup(project, t, FALSE));
    t->flags = storedFlags | KVTRACKF_CHANGED;
    t->height = Payload_Get32(b, 12);
  }
  if (out) *out = t;
  t->colour = Payload_Get32(b, 20);
  // A stored pitch of 30 becomes 24 and one of -30 becomes -24; values that are not finite were
  // refused earlier.
  t->pitch = std::clamp(storedPitch, -24.0f, 24.0f);
  t->id = Payload_Get32(b, 28);
  t->type = Payload_Get32(b, 24);
  const LONGLONG length = hasLength ? Payload_GetI64(b, 48) : 0;
  // A zero length, stored or for want of the field, means the default length.
  t->mediaLength = length ? length : KVTRACK_DEFAULTMEDIALENGTH;

  if (withContents) {
    // The track's own stream kind decides what is read, and replacing does not change it. The
    // record must therefore come from a track of the same kind, or the reads fall out of step with
    // the stream.
    if (t->streamKind == KVSTREAM_AUDIO) {
      KV_RETURN_IF_FAILED(TrackMixer_Create(stream, &t->mixer, t, TRUE));
      KV_RETURN_IF_FAILED(Loop_CreateFromStream(stream, &t->loop, t->type == KVTRACKTYPE_LOOP));
    }
    // Without this a replaced track would hold its old markers beside the stored ones.
    if (replace) MarkerList_Clear(t->markers);
    DWORD count = 0;
    KV_RETURN_IF_FAILED(TrackPayload_ReadCount(stream, kMarkerMinBytes, &count));
    for (DWORD i = 0; i < count; ++i) {
      LONG at = -1;
      KV_RETURN_IF_FAILED(_kvtarnmarker::Create(stream, 0, t->markers, &at));
    }
  }
  if (withEvents) {
    DWORD count = 0;
    KV_RETURN_IF_FAILED(TrackPayload_ReadCount(stream, kEventMinBytes, &count));
    for (DWORD i = 0; i < count; ++i)
      KV_RETURN_IF_FAILED(Event_CreateFromStream(stream, TRUE, project, t, -1, nullptr));
    KV_RETURN_IF_FAILED(TrackPayload_ReadCount(stream, kRegionMinBytes, &count));
    for (DWORD i = 0; i < count; ++i)
      KV_RETURN_IF_FAILED(GrooveRegion_CreateFromStream(stream, project, t, -1, nullptr));
    KV_RETURN_IF_FAILED(EnvelopeSet_CreateFromStream(stream, TRUE, t));
  }
  // Set after the loop data is read; only audio tracks of loop type are marked.
  if (t->type == KVTRACKTYPE_LOOP && t->streamKind == KVSTREAM_AUDIO) t->loadPending = 1;
  // The MIDI object is given the clamped pitch as a whole number of semitones, so this must follow
  // the assignment of pitch above.
  if (t->streamKind == KVSTREAM_MIDI && t->midi) t->midi->SetTranspose(-1, Track_RoundSemitone(t->pitch));
  return S_OK;
}
