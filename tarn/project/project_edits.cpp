// Project edits as undo steps: each records what it is about to change,
// changes it under the write lock and marks the step only when something
// really changed.
#include "project/project_edits.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "project/appupdate.h"
#include "project/groovepool.h"
#include "project/undo/undo.h"
#include "host/services.h"
#include "tracks/event.h"
#include "tracks/groove_region.h"
#include "tracks/tempomap.h"
#include "project/undo/undotypes.h"

namespace {

// Edits to tempo, track pitch, grooves and groove regions take one path: open an undo step, record
// the old state, change the project, mark the step if something changed, and end it. The record
// has to come before the change, or undo would restore the new values. Tempo, pitch and region
// edits carry on without history when the step cannot be opened, while the removal of unused
// grooves gives up. The tempo limits that typed tempos are checked against are shared by the whole
// process and guarded by their own mutex.
constexpr DWORD kUnusedGroovesStep = 908;
constexpr DWORD kPitchDirty = 0x4u;

// Both ranges start at 40..300 BPM. There is one instance for all projects, so the project pair
// describes the map that was recomputed last. The lock covers all four values, so a low and its
// high are stored together.
struct EditTempoRanges {
  std::mutex lock;
  double projectLow = KVTEMPO_CLAMPLOWBPM, projectHigh = KVTEMPO_CLAMPHIGHBPM;
  double sliderLow = KVTEMPO_CLAMPLOWBPM, sliderHigh = KVTEMPO_CLAMPHIGHBPM;
};
EditTempoRanges& Edit_TempoRanges() {
  static EditTempoRanges ranges;
  return ranges;
}

// The event a value of one kind lands in (the last at or before the tick
// that sets a value of that kind), -1 for the map's default.
LONG Edit_TempoTarget(const KvTarn_TempoMap* map, LONGLONG tick, DWORD KvTarn_TempoEvent::*field) {
  // The scan stops at the first event past the tick, so it relies on the events being sorted by
  // tick. It then walks back over events whose field is 0, since those set no value of that kind.
  // With a tempo at tick 0 and only a key at 960, a tempo asked for at tick 1000 starts from event
  // 1 and lands in event 0.
  const LONG count = map->events ? map->events->count : 0;
  const auto* events = count ? static_cast<const KvTarn_TempoEvent*>(map->events->items) : nullptr;
  LONG last = -1;
  for (LONG i = 0; i < count && events[i].tick <= tick; ++i) last = i;
  for (LONG i = last; i >= 0; --i)
    if (events[i].*field) return i;
  return -1;
}

// Only groove regions on tracks count as use here; the use count in the pool is not consulted.
bool Edit_GrooveUsedByTracks(tKVPROJECT* project, const tKVGROOVEREC* g) {
  for (LONG i = 0; project->tracks && i < project->tracks->count; ++i) {
    const tKVTRACK* t = static_cast<tKVTRACK**>(project->tracks->items)[i];
    for (LONG r = 0; t->grooveRegions && r < t->grooveRegions->count; ++r)
      if (static_cast<tKVGROOVEREGION**>(t->grooveRegions->items)[r]->groove == g) return true;
  }
  return false;
}

// Every use the pool holds goes, and with the last the entry.
HRESULT Edit_RemoveGroove(tKVGROOVEPOOL* pool, tKVGROOVEPOOLENTRY* entry) {
  // The name is copied because the entry may go away with its last use, and the loop still needs
  // the name to look it up.
  const std::u16string name = entry->groove->name;
  // Each pass looks the entry up again instead of trusting the old pointer; the loop ends when the
  // name is no longer found.
  while ((entry = GroovePool_Lookup(pool, name.c_str()))) {
    // An entry with no uses left has nothing to release, so it is removed directly.
    if (!entry->count) return GroovePool_Remove(pool, entry);
    LONG left = 0;
    KV_RETURN_IF_FAILED(GroovePool_Release(pool, entry, FALSE, &left));
  }
  return S_OK;
}

// A KVTRACKTYPE_METERLOOMED track passes only with KVTRACKF_KEEPPITCH set; tracks of other types
// pass regardless.
bool Edit_PitchChangeAllowed(const tKVTRACK* t) {
  return t->type != KVTRACKTYPE_METERLOOMED || (t->flags & KVTRACKF_KEEPPITCH);
}

}  // namespace

// The quotient is in thousandths of a BPM, so rounding it before dividing by 1000 keeps three
// decimals: 461538 gives 130000.13, then 130000, then 130.0. Zero returns 0 instead of dividing by
// it.
double Tempo_UsPerQuarterToBpm(DWORD microseconds) {
  if (!microseconds) return 0.0;
  return std::round(60000000000.0 / microseconds) / 1000.0;
}

LONGLONG Tempo_BpmToUsPerQuarter(double bpm) {
  if (!(bpm > 0)) return 0;
  return static_cast<LONGLONG>(60000000.0 / bpm + 0.5);
}

void Tempo_SetSliderRange(double low, double high) {
  EditTempoRanges& r = Edit_TempoRanges();
  std::lock_guard<std::mutex> hold(r.lock);
  r.sliderLow = low;
  r.sliderHigh = high;
}

// The range starts at the map's default tempo and widens with each event that sets one. Events
// with tempo 0 are skipped, or they would pull the low end down to 0 BPM.
void Tempo_RecomputeRange(tKVPROJECT* project) {
  if (!project) return;
  const KvTarn_TempoMap* map = &project->tempoMap;
  double low = Tempo_UsPerQuarterToBpm(map->tempo), high = low;
  const LONG count = map->events ? map->events->count : 0;
  for (LONG i = 0; i < count; ++i) {
    const DWORD tempo = static_cast<const KvTarn_TempoEvent*>(map->events->items)[i].tempo;
    if (!tempo) continue;
    const double bpm = Tempo_UsPerQuarterToBpm(tempo);
    low = std::min(low, bpm);
    high = std::max(high, bpm);
  }
  EditTempoRanges& r = Edit_TempoRanges();
  std::lock_guard<std::mutex> hold(r.lock);
  r.projectLow = low;
  r.projectHigh = high;
}

// The wider of the two ranges wins at each end, so a tempo is out of range only when it lies
// outside both.
double Tempo_RangeLow() {
  EditTempoRanges& r = Edit_TempoRanges();
  std::lock_guard<std::mutex> hold(r.lock);
  return std::min(r.projectLow, r.sliderLow);
}

double Tempo_RangeHigh() {
  EditTempoRanges& r = Edit_TempoRanges();
  std::lock_guard<std::mutex> hold(r.lock);
  return std::max(r.projectHigh, r.sliderHigh);
}

HRESULT Project_ChangeTempoEvent(tKVPROJECT* project, LONGLONG tick, DWORD tempo, DWORD key, DWORD timeSignature,
                                 BOOL asStep) {
  if (!project) return E_INVALIDARG;
  KvTarn_TempoMap* map = &project->tempoMap;
  bool clamped = false;
  if (tempo) {
    const double bpm = Tempo_UsPerQuarterToBpm(tempo);
    // The test uses the combined range, but the clamp uses the fixed limits. If the project
    // already reaches 320 BPM, 310 passes unchanged, while 350 becomes 300 BPM, or 200000
    // microseconds.
    if (bpm < Tempo_RangeLow() || bpm > Tempo_RangeHigh()) {
      const double kept = std::clamp(bpm, KVTEMPO_CLAMPLOWBPM, KVTEMPO_CLAMPHIGHBPM);
      tempo = static_cast<DWORD>(std::llround(60000000.0 / kept));
      clamped = true;
    }
  }
  LONG index = -1;
  TempoMapFindEventIndex(map, tick, &index);
  if (asStep) {
    // A failed begin owes no end: the edit goes on without its history.
    if (FAILED(Undo_Begin(project, kUndoTypeModifyTempoKeyChange, nullptr))) asStep = FALSE;
  }
  if (asStep) {
    // A negative index means there is no event to record, so the map's defaults are recorded
    // instead.
    Undo_RecordTempo(project, index < 0 ? 0 : static_cast<DWORD>(index), index < 0 ? kUndoKindTempoHeader : kUndoKindTempoEvent);
    // A value that lands in an earlier event or in the map's defaults is
    // kept too, or undo would leave it changed.
    bool elsewhere = false;
    // Each value given is checked by itself, since tempo, key and time signature can come from
    // different events. If the index is 2 but the tempo in force was set by event 0, all events
    // and the header are recorded as well.
    if (tempo) elsewhere |= Edit_TempoTarget(map, tick, &KvTarn_TempoEvent::tempo) != index;
    if (key) elsewhere |= Edit_TempoTarget(map, tick, &KvTarn_TempoEvent::key) != index;
    if (timeSignature) elsewhere |= Edit_TempoTarget(map, tick, &KvTarn_TempoEvent::timeSignature) != index;
    if (elsewhere) {
      Undo_RecordTempo(project, 0, kUndoKindTempoEvents);
      Undo_RecordTempo(project, 0, kUndoKindTempoHeader);
    }
  }
  ProjectLock projectLock(project, ProjectLock::kWrite);
  const HRESULT hr = TempoMapSetEventValues(map, -1, tick, tempo, key, timeSignature);
  Project_SetDirty(project, KVDIRTY_TEMPOEVENT | KVDIRTY_TEMPOMAP);
  // The lock is let go before the update is posted, so a receiver that needs the project does not
  // meet it still held.
  projectLock.Unlock();
  Host_PostAppUpdate(KVAPPUPDATE_VIDEOENVELOPES);
  if (asStep) {
    // Only a successful change marks the step, but an opened step is ended either way.
    if (SUCCEEDED(hr)) Undo_MarkChanged(project);
    Undo_End(project, 0);
  }
  if (clamped) Tempo_RecomputeRange(project);
  return hr;
}

// A given track is changed whatever its selection or type; with a null track, the selected ones
// that pass Edit_PitchChangeAllowed are changed. With semitones 2, a track at pitch 3 goes to 5
// when relative and to 2 when not.
HRESULT Track_ChangePitch(tKVPROJECT* project, tKVTRACK* track, float semitones, BOOL relative) {
  if (!project || !project->tracks) return E_INVALIDARG;
  const bool asStep = SUCCEEDED(Undo_Begin(project, kUndoTypeTrackPitchChange, nullptr));
  bool changed = false;
  auto change = [&](tKVTRACK* t) {
    const float value = relative ? t->pitch + semitones : semitones;
    // An unchanged pitch leaves before anything is recorded, so it adds nothing to the step.
    if (value == t->pitch) return;
    if (asStep) Undo_RecordTrack(project, t, kUndoKindTrackHeader, 0);
    if (Track_SetPitchShift(t, value)) changed = true;
  };
  if (track) {
    change(track);
  } else {
    for (LONG i = 0; i < project->tracks->count; ++i) {
      tKVTRACK* t = static_cast<tKVTRACK**>(project->tracks->items)[i];
      if ((t->flags & KVTRACKF_SELECTED) && Edit_PitchChangeAllowed(t)) change(t);
    }
  }
  if (changed) {
    Project_SetDirty(project, kPitchDirty);
    if (asStep) Undo_MarkChanged(project);
  }
  if (asStep) Undo_End(project, 0);
  return S_OK;
}

HRESULT Project_DeleteUnusedGrooves(tKVPROJECT* project) {
  if (!project) return E_INVALIDARG;
  KV_RETURN_IF_FAILED(Undo_Begin(project, kUnusedGroovesStep, u"ProjUI_DeleteUnusedGrooves"));
  // If the pool cannot be recorded, hr keeps the loop from starting, so no groove is removed that
  // undo could not bring back.
  HRESULT hr = Undo_RecordGroove(project, kUndoKindGroovePool, nullptr);
  tKVGROOVEPOOL* pool = &project->groovePool;
  ProjectLock projectLock(project, ProjectLock::kWrite);
  const LONG before = pool->count;
  // The index moves on only past an entry that is kept. After a removal the next entry has moved
  // into the same position, and advancing would skip it.
  for (LONG i = 0; SUCCEEDED(hr);) {
    tKVGROOVEPOOLENTRY* entry = GroovePool_EntryAt(pool, i);
    if (!entry) break;
    if (Edit_GrooveUsedByTracks(project, entry->groove)) {
      ++i;
      continue;
    }
    hr = Edit_RemoveGroove(pool, entry);
  }
  const bool changed = pool->count != before;
  projectLock.Unlock();
  if (SUCCEEDED(hr) && changed) Undo_MarkChanged(project);
  Undo_End(project, FAILED(hr) ? 1 : 0);
  return hr;
}

HRESULT Project_EraseGrooveRegions(tKVPROJECT* project, tKVTRACK* track) {
  if (!project || !project->tracks) return E_INVALIDARG;
  const bool asStep = SUCCEEDED(Undo_Begin(project, kUndoTypeEraseGrooveEvent, nullptr));
  bool erased = false;
  auto erase = [&](tKVTRACK* t) {
    if (!t->grooveRegions || !t->grooveRegions->count) return;
    if (asStep) Undo_RecordTrack(project, t, kUndoKindGrooveRegions, 0);
    Track_DeleteAllGrooveRegions(project, t, TRUE);
    t->flags |= KVTRACKF_CHANGED;
    erased = true;
  };
  // A track outside the selection is erased alone. A selected track stands for the whole
  // selection, just as a null track does.
  if (track && !(track->flags & KVTRACKF_SELECTED)) {
    erase(track);
  } else {
    for (LONG i = 0; i < project->tracks->count; ++i) {
      tKVTRACK* t = static_cast<tKVTRACK**>(project->tracks->items)[i];
      if (t->flags & KVTRACKF_SELECTED) erase(t);
    }
  }
  if (erased) {
    Project_SetDirty(project, KVDIRTY_TRACKCONTENTS);
    if (asStep) Undo_MarkChanged(project);
  }
  if (asStep) Undo_End(project, 0);
  return S_OK;
}

// Any index outside 1..6 gets format 6 at 30 frames. Index 5 has the same format number at 29.97,
// so timeFormat alone does not tell the rate.
void TimeFormat_InitFrameRate(tKVFRAMERATE* record, int index) {
  if (!record) return;
  switch (index) {
    case 1: *record = {7, 30.0}; break;
    case 2: *record = {8, 30000.0 / 1001.0}; break;
    case 3: *record = {9, 25.0}; break;
    case 4: *record = {10, 24.0}; break;
    case 5: *record = {6, 30000.0 / 1001.0}; break;
    case 6: *record = {18, 24000.0 / 1001.0}; break;
    default: *record = {6, 30.0}; break;
  }
}

// A null source gives an empty string. With n = 4, "abcde" is cut to "abc" and 3 is returned.
int Str_CopyN(LPWSTR dst, LPCWSTR src, int n) {
  if (!dst || n <= 0) return 0;
  int i = 0;
  for (; src && i < n - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return i;
}
