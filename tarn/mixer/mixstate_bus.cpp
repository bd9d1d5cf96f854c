// A bus's surround pan state. Its values ride in the bus's pan record (x,
// y, two values carried through unchanged, the centre, the speaker mask,
// the pan model); its keyframes in the envelope set of its node of kind 3.
#include "mixer/mixstate.h"
#include "mixer/mixstate_internal.h"
#include "mixer/surroundkeys.h"
#include "playback/busmodel.h"
#include "playback/mixerstate.h"
#include "playback/surroundpath.h"
#include "prefs/prefids.h"
#include "project/buses.h"
#include "project/projlock.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"

namespace {

// Reads and edits a bus's surround pan, which lives partly in its pan record and partly in its
// envelopes. The getter starts from the record and lays the keyframed path's values at the cursor
// over it. The setters take the write lock, record the bus in an undo step and only then change
// it. A keyframed edit with no keyframe at the cursor first adds one in a step of its own. The
// record is written as a whole, so a change to one of its values starts from MixBus_Read.
struct MixBusRecord {
  float x = 0.0f, y = 0.0f;
  float carried[2] = {1.0f, 0.0f};
  float center = 1.0f;
  DWORD speakers = 0;
  DWORD model = 0;
};

bool MixBus_Read(IKVMixerIn* bus, MixBusRecord* r) {
  return bus && bus->GetPanRecord(&r->x, &r->y, &r->carried[0], &r->carried[1], &r->center, &r->speakers,
                                  &r->model) == S_OK;
}

void MixBus_Write(IKVMixerIn* bus, const MixBusRecord& r) {
  bus->SetPanRecord(r.x, r.y, r.carried[0], r.carried[1], r.center, r.speakers, r.model);
}

// Smoothness sits in the envelope found under KVENV_CENTRE; the centre itself stays in the pan
// record. The envelope pointers may be null, and the position counts as keyframed only when both x
// and y are there.
struct MixBusEnvs {
  tKVENVELOPESET* set;
  tKVENVELOPE* x;
  tKVENVELOPE* y;
  tKVENVELOPE* smooth;
  bool Keyframed() const { return x && y; }
};

MixBusEnvs MixBus_Envs(IKVMixerIn* bus) {
  tKVENVELOPESET* set = BusRow_GetEnvelopeSet(bus);
  return {set, EnvEdit_FindEnvelope(set, KVENV_PAN), EnvEdit_FindEnvelope(set, KVENV_FRONTREAR),
          EnvEdit_FindEnvelope(set, KVENV_CENTRE)};
}

// The number counts within one bus type, so the undo calls pass the type beside it.
DWORD MixBus_Number(IKVMixerIn* bus) { return static_cast<DWORD>(Bus_GetIndex(bus)); }

HRESULT MixBus_Record(tKVPROJECT* project, IKVMixerIn* bus, DWORD kind) {
  return Undo_RecordMixer(project, bus->GetBusType(), MixBus_Number(bus), kind);
}

MixStateStep MixBus_Step(tKVPROJECT* project, IKVMixerIn* bus, DWORD kind, bool folds) {
  return MixStateStep(project, kind, folds, true, MixBus_Number(bus), bus->GetBusType());
}

bool MixBus_AddKeyframe(tKVPROJECT* project, IKVMixerIn* bus, tKVENVELOPESET* set, LONGLONG tick) {
  // Folding is off, so each added keyframe keeps an undo entry of its own.
  MixStateStep step = MixBus_Step(project, bus, kMixUndoAddKeyframe, false);
  if (!step.Begin([&] { return MixBus_Record(project, bus, kUndoKindBusApplied); })) return false;
  SurroundKeys_InsertAt(set, tick);
  step.End();
  return true;
}

bool MixBus_ShowsEnvelopes() { return ProjPrefs_GetDword(kPrefShowSurroundAutomationEnvelopes) != 0; }

// Writes the speaker mask alone, in a step of its own when asked.
void MixBus_StoreSpeakers(IKVMixerIn* bus, DWORD mask, bool withStep) {
  MixBusRecord r;
  // An unchanged mask returns here, before an undo entry could be made for it.
  if (!MixBus_Read(bus, &r) || r.speakers == mask) return;
  tKVPROJECT* project = Project_GetCurrent();
  ProjectLock lock(project, ProjectLock::kWrite);
  // Bus_SetSurroundPanDefault and Bus_SetLfeOnly come this way and leave no undo entry.
  if (!withStep) {
    r.speakers = mask;
    MixBus_Write(bus, r);
    return;
  }
  MixStateStep step = MixBus_Step(project, bus, kMixUndoBusSpeakers, false);
  // Recording comes before the write, so the step holds the old mask; if it fails, nothing is
  // written.
  if (!step.Begin([&] { return MixBus_Record(project, bus, kUndoKindBusGains); })) return;
  r.speakers = mask;
  MixBus_Write(bus, r);
  step.End();
  lock.Unlock();
  Project_SetDirty(project, KVDIRTY_MIXSTATE);
}

}  // namespace

tKVENVELOPESET* BusRow_GetEnvelopeSet(IKVMixerIn* bus) { return Bus_GetEnvelopeSet(bus); }

void Bus_GetSurroundPanState(IKVMixerIn* bus, SurroundPanState* state) {
  if (!bus || !state) return;
  ProjectLock lock(Project_GetCurrent(), ProjectLock::kRead);
  MixBusRecord r;
  // When the read fails, these four fields keep whatever the caller had put in them.
  if (MixBus_Read(bus, &r)) {
    state->x = r.x;
    state->y = r.y;
    state->center = r.center;
    state->speakers = r.speakers;
  }
  state->smoothness = 0.0f;
  const MixBusEnvs env = MixBus_Envs(bus);
  // Without a path the record's position stands and the smoothness stays 0.
  if (!SurroundKeys_HasPath(env.set)) return;
  const LONGLONG t = MixState_CursorTick();
  SurroundKeys_EvaluateAt(env.set, &state->x, &state->y, &state->smoothness, t);
  // The smoothness envelope's own value wins over the one the path evaluation gave.
  if (env.smooth) state->smoothness = Envelope_GetValueAt(env.smooth, t, -1);
}

BOOL Bus_HasSurroundPan(IKVMixerIn* bus) {
  MixBusRecord r;
  // Only a mask of exactly LFE counts as no surround pan; LFE together with other speakers still
  // has one. A failed read answers false.
  return MixBus_Read(bus, &r) && r.speakers != KVSPEAKER_LFE;
}

BOOL BusRow_ShowsSurroundKeys(IKVMixerIn* bus) {
  return bus && Project_BusMatchesRouting(Project_GetCurrent(), bus) && Bus_HasSurroundPan(bus);
}

void Bus_SetSurroundPosition(IKVMixerIn* bus, float x, float y) {
  MixBusRecord r;
  if (!MixBus_Read(bus, &r)) return;
  tKVPROJECT* project = Project_GetCurrent();
  const LONGLONG t = MixState_CursorTick();
  MixBusEnvs env = MixBus_Envs(bus);
  // The x envelope holds the position with its sign reversed: x = 0.25 is stored as -0.25 and
  // negated back here.
  const float nowX = env.x ? -Envelope_GetValueAt(env.x, t, -1) : r.x;
  const float nowY = env.y ? Envelope_GetValueAt(env.y, t, -1) : r.y;
  // Returning before any step means that no keyframe is added where the path already passes
  // through the wanted position.
  if (nowX == x && nowY == y) return;
  ProjectLock lock(project, ProjectLock::kWrite);
  bool added = false;
  // The added keyframe is the newest step, so the position step below does not fold into an
  // earlier drag. The next edit at this tick finds the point, adds nothing and can fold.
  if (env.Keyframed() && !Envelope_HasPointAt(env.x, t)) {
    if (!MixBus_AddKeyframe(project, bus, env.set, t)) return;
    added = true;
  }
  MixStateStep step = MixBus_Step(project, bus, kMixUndoBusPosition, true);
  // The recorded kind must match what is changed below: envelope points for a keyframed bus, the
  // pan record otherwise.
  const DWORD kind = env.Keyframed() ? kUndoKindBusApplied : kUndoKindBusGains;
  if (!step.Begin([&] { return MixBus_Record(project, bus, kind); })) return;
  if (env.x)
    Envelope_SetPointValue(env.x, t, -x);
  else
    r.x = x;
  if (env.y)
    Envelope_SetPointValue(env.y, t, y);
  else
    r.y = y;
  // The record is needed only when at least one coordinate has no envelope to hold it.
  if (!env.x || !env.y) MixBus_Write(bus, r);
  step.End();
  lock.Unlock();
  Project_SetDirty(project, KVDIRTY_MIXSTATE);
  // A bus position outside keyframes shows in the track view's bus rows.
  if (added || !env.Keyframed() || MixBus_ShowsEnvelopes()) MixState_InvalidateTrackView();
}

void Bus_SetSurroundCenter(IKVMixerIn* bus, float center) {
  MixBusRecord r;
  if (!MixBus_Read(bus, &r) || r.center == center) return;
  tKVPROJECT* project = Project_GetCurrent();
  ProjectLock lock(project, ProjectLock::kWrite);
  MixStateStep step = MixBus_Step(project, bus, kMixUndoBusCenter, true);
  // The centre is not keyframed, so the record's undo kind fits even on a bus with a path.
  if (!step.Begin([&] { return MixBus_Record(project, bus, kUndoKindBusGains); })) return;
  r.center = center;
  MixBus_Write(bus, r);
  step.End();
}

void Bus_SetSurroundSmoothness(IKVMixerIn* bus, float smoothness) {
  if (!bus) return;
  tKVPROJECT* project = Project_GetCurrent();
  const LONGLONG t = MixState_CursorTick();
  ProjectLock lock(project, ProjectLock::kWrite);
  const MixBusEnvs env = MixBus_Envs(bus);
  // Smoothness has no place in the pan record, so without its envelope the change is dropped.
  if (!env.smooth) return;
  bool added = false;
  if (!Envelope_HasPointAt(env.smooth, t)) {
    if (!MixBus_AddKeyframe(project, bus, env.set, t)) return;
    added = true;
  }
  MixStateStep step = MixBus_Step(project, bus, kMixUndoBusSmoothness, true);
  if (!step.Begin([&] { return MixBus_Record(project, bus, kUndoKindBusApplied); })) return;
  SurroundKeys_InsertAt(env.set, t);
  Envelope_SetPointValue(env.smooth, t, smoothness);
  step.End();
  lock.Unlock();
  if (added || MixBus_ShowsEnvelopes()) MixState_InvalidateTrackView();
}

void Bus_SetSpeakerMask(IKVMixerIn* bus, DWORD speakers) {
  MixBusRecord r;
  if (!MixBus_Read(bus, &r)) return;
  // LFE is switched on its own: a speaker-mute change keeps it as it was.
  MixBus_StoreSpeakers(bus, speakers | (r.speakers & KVSPEAKER_LFE), true);
}

void Bus_SetSurroundPanDefault(IKVMixerIn* bus) {
  MixBus_StoreSpeakers(bus, ProjPrefs_GetDword(kPrefNewBusPan4), false);
}

// Afterwards Bus_HasSurroundPan answers false, and so the bus row shows no surround keys.
void Bus_SetLfeOnly(IKVMixerIn* bus) { MixBus_StoreSpeakers(bus, KVSPEAKER_LFE, false); }
