// A track's surround pan state: read at a tick, changed at the main track
// view's cursor in undo steps. With keyframe envelopes a change goes into the
// keyframe at the cursor, which is added first when there is none.
#include "mixer/mixstate.h"
#include "mixer/mixstate_internal.h"
#include "mixer/surroundkeys.h"
#include "playback/surroundpath.h"
#include "prefs/prefids.h"
#include "project/projlock.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "tracks/track.h"

namespace {

// Reads and edits a track's surround pan, held in the track's mixer fields and, when keyframed, in
// its envelope set. The getter evaluates the path at the caller's tick, while the setters work at
// the cursor tick. Each setter takes the write lock and records the track in an undo step before
// changing it. Position and smoothness edits may first open a separate step that adds the missing
// keyframe, and that step must end before the edit's own step begins.
struct MixTrackEnvs {
  tKVENVELOPE* x;
  tKVENVELOPE* y;
  tKVENVELOPE* smooth;
  bool Keyframed() const { return x && y; }
};

// The set is part of the track itself, so its address is valid as long as the track is. Smoothness
// is looked up under KVENV_CENTRE, while the centre value is in mix[2].
MixTrackEnvs MixTrack_Envs(tKVTRACK* track) {
  tKVENVELOPESET* set = &track->envelopes;
  return {EnvEdit_FindEnvelope(set, KVENV_PAN), EnvEdit_FindEnvelope(set, KVENV_FRONTREAR),
          EnvEdit_FindEnvelope(set, KVENV_CENTRE)};
}

HRESULT MixTrack_Record(tKVTRACK* track, DWORD kind) { return Undo_RecordTrack(track->project, track, kind, 0); }

// Adds a keyframe at the tick in a step of its own; false when the step failed.
bool MixTrack_AddKeyframe(tKVTRACK* track, LONGLONG tick) {
  // A track is identified by its index alone; the second id, which buses use for their type, keeps
  // its default of 0.
  MixStateStep step(track->project, kMixUndoAddKeyframe, false, false, track->index);
  if (!step.Begin([&] { return MixTrack_Record(track, kUndoKindTrackEnvelopes); })) return false;
  SurroundKeys_InsertAt(&track->envelopes, tick);
  step.End();
  return true;
}

bool MixTrack_ShowsEnvelopes() { return ProjPrefs_GetDword(kPrefShowSurroundAutomationEnvelopes) != 0; }

}  // namespace

void Track_GetSurroundPanState(tKVTRACK* track, SurroundPanState* state, LONGLONG tick) {
  if (!track || !state) return;
  ProjectLock lock(track->project, ProjectLock::kRead);
  state->x = track->mixer.mix[0];
  state->y = track->mixer.mix[1];
  state->center = track->mixer.mix[2];
  state->smoothness = 0.0f;
  state->speakers = track->mixer.speakerWord;
  state->layoutWord = track->mixer.word;
  // The path replaces x, y and smoothness only; centre and speakers come from the mixer fields
  // even on a keyframed track.
  if (SurroundKeys_HasPath(&track->envelopes))
    SurroundKeys_EvaluateAt(&track->envelopes, &state->x, &state->y, &state->smoothness, tick);
}

// LFE as the only speaker means no surround pan. A null track answers false.
BOOL Track_HasSurroundPan(const tKVTRACK* track) { return track && track->mixer.speakerWord != KVSPEAKER_LFE; }

BOOL TrackRow_ShowsSurroundKeys(tKVTRACK* track) {
  return track && track->streamKind == KVSTREAM_AUDIO && !track->midi && Track_HasSurroundPan(track);
}

void Track_SetSurroundPosition(tKVTRACK* track, float x, float y) {
  if (!track) return;
  const LONGLONG t = MixState_CursorTick();
  SurroundPanState now{};
  // The getter's read lock ends when it returns, before the write lock is taken below. On a
  // keyframed track this compares with the path's value at the cursor, not with the mixer fields.
  Track_GetSurroundPanState(track, &now, t);
  if (now.x == x && now.y == y) return;
  ProjectLock lock(track->project, ProjectLock::kWrite);
  const MixTrackEnvs env = MixTrack_Envs(track);
  bool added = false;
  // One keyframe covers the whole set, so testing the x envelope decides for both coordinates.
  if (env.Keyframed() && !Envelope_HasPointAt(env.x, t)) {
    if (!MixTrack_AddKeyframe(track, t)) return;
    added = true;
  }
  MixStateStep step(track->project, kMixUndoTrackPosition, true, false, track->index);
  // Undo has to save the part that changes: the envelopes when both coordinates are keyframed, the
  // mixer fields otherwise.
  const DWORD kind = env.Keyframed() ? kUndoKindTrackEnvelopes : kUndoKindTrackMixer;
  if (!step.Begin([&] { return MixTrack_Record(track, kind); })) return;
  // Envelope 1 holds the position with its sign reversed.
  if (env.x)
    Envelope_SetPointValue(env.x, t, -x);
  else
    track->mixer.mix[0] = x;
  if (env.y)
    Envelope_SetPointValue(env.y, t, y);
  else
    track->mixer.mix[1] = y;
  step.End();
  lock.Unlock();
  Project_SetDirty(track->project, KVDIRTY_MIXSTATE);
  // Without keyframes nothing in the track view needs repainting. A new keyframe repaints it even
  // when the envelopes are hidden.
  if (added || (MixTrack_ShowsEnvelopes() && env.Keyframed())) MixState_InvalidateTrackView();
}

void Track_SetSurroundCenter(tKVTRACK* track, float center) {
  if (!track) return;
  ProjectLock lock(track->project, ProjectLock::kWrite);
  // Equal values are not filtered out here; folding makes a run of centre edits on one track count
  // as a single change.
  MixStateStep step(track->project, kMixUndoTrackCenter, true, false, track->index);
  if (!step.Begin([&] { return MixTrack_Record(track, kUndoKindTrackMixer); })) return;
  track->mixer.mix[2] = center;
  step.End();
}

void Track_SetSurroundSmoothness(tKVTRACK* track, float smoothness) {
  if (!track) return;
  const LONGLONG t = MixState_CursorTick();
  ProjectLock lock(track->project, ProjectLock::kWrite);
  const MixTrackEnvs env = MixTrack_Envs(track);
  // The mixer fields have no smoothness, so without the envelope there is nothing to change.
  if (!env.smooth) return;
  bool added = false;
  if (!Envelope_HasPointAt(env.smooth, t)) {
    if (!MixTrack_AddKeyframe(track, t)) return;
    added = true;
  }
  MixStateStep step(track->project, kMixUndoTrackSmoothness, true, false, track->index);
  if (!step.Begin([&] { return MixTrack_Record(track, kUndoKindTrackEnvelopes); })) return;
  Envelope_SetPointValue(env.smooth, t, smoothness);
  step.End();
  lock.Unlock();
  // The envelope is known to exist by now, so the preference alone decides when no keyframe was
  // added.
  if (added || MixTrack_ShowsEnvelopes()) MixState_InvalidateTrackView();
}

void Track_SetSpeakerMask(tKVTRACK* track, DWORD speakers) {
  if (!track) return;
  // LFE is switched on its own: a speaker-mute change keeps it as it was.
  const DWORD mask = speakers | (track->mixer.speakerWord & KVSPEAKER_LFE);
  // A request that differs from the stored word only by lacking LFE ends here, because LFE was
  // just put back.
  if (mask == track->mixer.speakerWord) return;
  ProjectLock lock(track->project, ProjectLock::kWrite);
  // Speaker changes do not fold: each one can be undone separately.
  MixStateStep step(track->project, kMixUndoTrackSpeakers, false, false, track->index);
  if (!step.Begin([&] { return MixTrack_Record(track, kUndoKindTrackMixer); })) return;
  track->mixer.speakerWord = mask;
  step.End();
  lock.Unlock();
  Project_SetDirty(track->project, KVDIRTY_MIXSTATE);
}
