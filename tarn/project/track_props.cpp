/*
 * Reads and writes the single properties of a track, and builds its tree node. The setters for
 * flags, pitch, loop tempo and downbeat share one pattern: compare and leave early when nothing
 * changes, take the project's write lock, store the value, then pass the matching KVDIRTY bits to
 * Project_SetDirty. Volume and pitch depend on streamKind, since a MIDI track hands them to its
 * midi object. Return values differ between setters, so check each one before testing for a
 * change.
 */
#include <cmath>
#include <new>

#include "platform/gdi/object.h"
#include "project/track_units.h"
#include "project/project.h"
#include "tracks/midiobject.h"
#include "tracks/track.h"
#include "tarnk/core/text/numbers.h"
#include "tracks/event.h"
#include "tracks/tracktree.h"

namespace {


const WCHAR kTrackDefaultName[] = u"Untitled Track";

// Rewrites both positions from the list order: the third track gets index 2 and number 3. It takes
// no lock itself; Track_SetFlags calls it while holding the write lock.
void Track_Renumber(tKVPROJECT* project) {
  if (!project || !project->tracks) return;
  auto** items = static_cast<tKVTRACK**>(project->tracks->items);
  for (LONG i = 0; i < project->tracks->count; ++i) {
    items[i]->index = static_cast<DWORD>(i);
    items[i]->number = static_cast<DWORD>(i + 1);
  }
}

}  // namespace

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
LONG Track_RoundSemitone(float semitones) { return static_cast<LONG>(std::lround(semitones)); }

// The track owns its name as a heap string. A null name clears it, after which Track_GetName falls
// back to the default; other text is cut to KVTRACK_NAMECHARS, cleaned, and copied.
HRESULT Track_SetName(tKVPROJECT* project, tKVTRACK* track, LPCWSTR name) {
  ProjectLock hold(project, ProjectLock::kWrite);
  if (!name) {
    delete[] track->name;
    track->name = nullptr;
    return S_OK;
  }
  WCHAR cut[KVTRACK_NAMECHARS + 1];
  int n = 0;
  for (; name[n] && n < KVTRACK_NAMECHARS; ++n) cut[n] = name[n];
  cut[n] = 0;
  WCHAR prepared[KVTRACK_NAMECHARS + 1];
  // Text that cannot be prepared becomes an empty name, which is not null, so Track_GetName
  // returns it as it is.
  if (!KvPrepareName(cut, prepared, KVTRACK_NAMECHARS + 1)) prepared[0] = 0;
  int length = 0;
  while (prepared[length]) ++length;
  auto* copy = new (std::nothrow) WCHAR[length + 1];
  if (!copy) return E_OUTOFMEMORY;
  for (int i = 0; i <= length; ++i) copy[i] = prepared[i];
  // The old string goes only once the new one exists, so running out of memory leaves the track's
  // name as it was.
  delete[] track->name;
  track->name = copy;
  Project_SetDirty(project, KVDIRTY_TRACKNAME);
  return S_OK;
}

LPCWSTR Track_GetName(const tKVTRACK* track) { return track->name ? track->name : kTrackDefaultName; }

// Returns 1 when the masked bits already match and 0 after a change, the reverse of
// Track_SetOutputBus. Bits outside the mask survive: flags 0101 with value 0010 and mask 0011
// become 0110, and changed is 0011.
int Track_SetFlags(tKVTRACK* track, DWORD value, DWORD mask) {
  if ((track->flags & mask) == (value & mask)) return 1;
  ProjectLock hold(track->project, ProjectLock::kWrite);
  const DWORD changed = (track->flags ^ value) & mask;
  track->flags = (track->flags & ~mask) | (value & mask);
  DWORD dirty = KVDIRTY_TRACKPROPS;
  if (changed & (KVTRACKF_MUTE | KVTRACKF_SOLO)) dirty |= KVDIRTY_TRACKLIST;
  if (changed & KVTRACKF_RENUMBER) {
    Track_Renumber(track->project);
    dirty |= KVDIRTY_TRACKORDER;
  }
  Project_SetDirty(track->project, dirty);
  return 0;
}

void Track_SetFlag17(tKVTRACK* track, BOOL on) {
  Track_SetFlags(track, on ? KVTRACKF_OPTION17 : 0, KVTRACKF_OPTION17);
  // The result above is ignored, so the MIDI object is told even when the flag already had this
  // value.
  if (track->streamKind == KVSTREAM_MIDI && track->midi) track->midi->OnTrackOption(on);
}

int Track_SetOutputBus(tKVTRACK* track, LONG bus) {
  if (track->mixer.outputBus == bus) return 0;
  // Only tracks on the main output take the surround panner.
  const bool panner = (track->mixer.outputBus == 0) != (bus == 0) && track->project &&
                      Project_GetMixerType(track->project) == KVMIXER_SURROUND;
  // The test above needs the old bus, so the store comes after it. It is true only for a move onto
  // or off bus 0: from 0 to 2 counts, from 2 to 3 does not.
  track->mixer.outputBus = bus;
  Project_SetDirty(track->project, KVDIRTY_TRACKPROPS | (panner ? KVDIRTY_TRACKNAME : 0));
  return 1;
}

float Track_GetVolume(tKVTRACK* track, DWORD arg) {
  if (track->streamKind == KVSTREAM_AUDIO) return track->mixer.volume;
  if (track->streamKind == KVSTREAM_MIDI && track->midi) return track->midi->GetVolumeTrim(static_cast<LONG>(arg));
  return 1.0f;
}

void Track_SetVolume(tKVTRACK* track, float value, DWORD arg) {
  if (track->streamKind == KVSTREAM_AUDIO)
    track->mixer.volume = value;
  else if (track->streamKind == KVSTREAM_MIDI && track->midi)
    track->midi->SetVolumeTrim(value, static_cast<LONG>(arg));
}

int Track_SetPitchShift(tKVTRACK* track, float semitones) {
  // NaN fails both comparisons and passes through the clamp unchanged, which is why the next line
  // has to catch it; 30 becomes 24.
  float value = semitones < -24.0f ? -24.0f : (semitones > 24.0f ? 24.0f : semitones);
  if (value != value) value = 0.0f;  // NaN
  if (track->streamKind == KVSTREAM_MIDI) {
    // MIDI pitch is kept in whole semitones, so 3.6 is both sent and stored as 4. The object gets
    // its transpose before the no-change test below.
    value = static_cast<float>(Track_RoundSemitone(value));
    if (track->midi) track->midi->SetTranspose(-1, static_cast<LONG>(value));
  }
  if (value == track->pitch) return 0;
  ProjectLock hold(track->project, ProjectLock::kWrite);
  track->pitch = value;
  track->flags |= KVTRACKF_CHANGED;
  Project_SetDirty(track->project, KVDIRTY_TRACKPROPS | KVDIRTY_TRACKPITCH | KVDIRTY_TRACKCONTENTS);
  return 1;
}

float Track_GetLoopTempo(const tKVTRACK* track) { return track->loop.info.tempo; }

void Track_SetLoopTempo(tKVTRACK* track, float bpm) {
  if (track->loop.info.tempo == bpm) return;
  ProjectLock hold(track->project, ProjectLock::kWrite);
  track->loop.info.tempo = bpm;
  track->loop.info.flags |= KVLOOPINFO_TEMPOSET | KVLOOPINFO_TEMPOSET2;
  track->flags |= KVTRACKF_CHANGED;
  Project_SetDirty(track->project, KVDIRTY_TRACKCONTENTS);
}

LONGLONG Track_GetDownbeatOffset(const tKVTRACK* track) {
  if (track->type != KVTRACKTYPE_METERLOOMED || !(track->loop.info.flags & KVLOOPINFO_OFFSET)) return 0;
  // With KVLOOPINFO_OFFSET set, the beats field holds microseconds; 250,000 there becomes
  // 2,500,000 units of 100 ns.
  return static_cast<LONGLONG>(track->loop.info.beats) * 10;
}

void Track_SetDownbeatOffset(tKVTRACK* track, LONGLONG offset100ns, BOOL shiftEvents) {
  const DWORD micro = static_cast<DWORD>(offset100ns / 10);
  // Without the flag even an offset of 0 goes on, so that it is recorded as set.
  if ((track->loop.info.flags & KVLOOPINFO_OFFSET) && track->loop.info.beats == micro) return;
  ProjectLock hold(track->project, ProjectLock::kWrite);
  // Read before beats is overwritten, because the getter works from that field.
  const LONGLONG before = Track_GetDownbeatOffset(track);
  track->loop.info.beats = micro;
  track->loop.info.flags |= KVLOOPINFO_OFFSET;
  if (shiftEvents && track->events) {
    const LONGLONG change = static_cast<LONGLONG>(micro) * 10 - before;
    auto** items = static_cast<tKVEVENT**>(track->events->items);
    for (LONG i = 0; i < track->events->count; ++i) items[i]->mediaOffset += change;
    // A video from the same media stays in step with the events.
    Track_ShiftVideoWithTrack(track, change);
  }
  track->flags |= KVTRACKF_CHANGED;
  Project_SetDirty(track->project, KVDIRTY_TRACKCONTENTS);
}

IKVMidiTrack* Track_GetMidiObject(tKVTRACK* track) {
  if (track->streamKind != KVSTREAM_MIDI || !track->midi) return nullptr;
  // The caller gets a reference of its own and must release it.
  track->midi->AddRef();
  return track->midi;
}

void Track_FreeGdiObjects(tKVTRACK* track) {
  for (HANDLE& h : track->gdi) {
    if (h) DeleteObject(static_cast<HGDIOBJ>(h));
    // Clearing the handle keeps a second call from deleting it again.
    h = nullptr;
  }
}

HRESULT Track_CreateTreeNode(tKVTRACK* track, tKVTRACKNODE* parent, LONG index) {
  tKVPROJECT* project = track->project;
  if (!project || !parent) return E_INVALIDARG;
  tKVTRACKNODE* node = nullptr;
  KV_RETURN_IF_FAILED(TrackNode_CreateTrack(project, track->id, &node));
  const HRESULT hr = TrackNode_SetParent(node, parent, index, TRUE);
  if (FAILED(hr)) {
    // Until the parent accepts the node nothing else refers to it, so it is destroyed here; track
    // and node are linked only after that.
    TrackNode_Destroy(node);
    return hr;
  }
  node->track = track;
  track->treeNode = node;
  Project_RefreshTrackTree(project);
  return S_OK;
}

HRESULT Track_CreateTreeNodeAt(tKVTRACK* track, LONG index) {
  // A track without a project passes a null parent and gets E_INVALIDARG from the call.
  return Track_CreateTreeNode(track, track->project ? track->project->treeRoot : nullptr, index);
}

void Track_ClearEventMarks(tKVTRACK* track) {
  ProjectLock hold(track->project, ProjectLock::kWrite);
  auto** items = static_cast<tKVEVENT**>(track->events->items);
  // Clears bits 7 and 8 and keeps the rest; the track must have an event list.
  for (LONG i = 0; i < track->events->count; ++i) items[i]->flags &= ~0x180u;
}

