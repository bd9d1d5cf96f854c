// The panner's own edits of its target: the "LFE Only" toggle, the pan
// model, and the centre and smoothness rows' values with their texts.
#include <algorithm>

#include "mixer/busmenus.h"
#include "mixer/mixstate_internal.h"
#include "mixer/surroundpanner.h"
#include "platform/unicode.h"
#include "platform/window/menu.h"
#include "prefs/prefids.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/projlock.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "tarnk/core/text/format.h"
#include "tracks/track.h"

namespace {

// In tenths of a decibel. Clamping, conversion and text share this floor, so they agree on which
// value is the lowest.
constexpr LONG kSpeFloor = KVLEVEL_HEADERFLOOR;
constexpr DWORD kSpeNameChanged = KVDIRTY_TRACKNAME;
constexpr DWORD kSpeBusChanged = 0x2000u;
constexpr UINT kSpeModeFree = 0, kSpeModeX = 1, kSpeModeY = 2;

// Gives null for a null target or another kind, as Spe_Bus does. At most one of the two answers
// for a target, so callers can try them in turn.
tKVTRACK* Spe_Track(const tKVSURROUNDSOURCE* t) {
  return t && t->kind == KVSURROUNDPAN_TRACK ? static_cast<tKVTRACK*>(t->object) : nullptr;
}
IKVMixerIn* Spe_Bus(const tKVSURROUNDSOURCE* t) {
  return t && t->kind == KVSURROUNDPAN_BUS ? static_cast<IKVMixerIn*>(t->object) : nullptr;
}

// The speakers the toggle gives: LFE alone, or the default track speakers
// (the bus too takes the track default here).
DWORD Spe_LfeMask(bool lfeOnly) { return lfeOnly ? KVSPEAKER_LFE : ProjPrefs_GetDword(kPrefTrackSpeakerWord); }

bool Spe_ToggleTrack(tKVTRACK* track, bool lfeOnly) {
  const DWORD mask = Spe_LfeMask(lfeOnly);
  // An unchanged mask leaves before the lock and the undo step, so no empty step is made.
  if (track->mixer.speakerWord == mask) return false;
  ProjectLock lock(track->project, ProjectLock::kWrite);
  MixStateStep step(track->project, kMixUndoTrackSpeakers, false, false, track->index);
  // The track is recorded before the new mask is written; otherwise undo would hold the new value
  // instead of the old. If the recording fails, the mask stays as it was.
  if (!step.Begin([&] { return Undo_RecordTrack(track->project, track, kUndoKindTrackMixer, 0); })) return false;
  track->mixer.speakerWord = mask;
  step.End();
  lock.Unlock();
  Project_SetDirty(track->project, KVDIRTY_MIXSTATE | kSpeNameChanged);
  return true;
}

bool Spe_ToggleBus(IKVMixerIn* bus, bool lfeOnly) {
  float x = 0, y = 0, v2 = 1, v3 = 0, c = 1;
  DWORD speakers = 0, model = 0;
  // SetPanRecord takes the whole record, so the other six values are read here and written back
  // unchanged with the new mask.
  if (bus->GetPanRecord(&x, &y, &v2, &v3, &c, &speakers, &model) != S_OK) return false;
  const DWORD mask = Spe_LfeMask(lfeOnly);
  if (speakers == mask) return false;
  tKVPROJECT* project = Project_GetCurrent();
  const DWORD number = static_cast<DWORD>(std::max<LONG>(Bus_GetIndex(bus), 0));
  ProjectLock lock(project, ProjectLock::kWrite);
  MixStateStep step(project, kMixUndoBusSpeakers, false, true, number, bus->GetBusType());
  if (!step.Begin([&] { return Undo_RecordMixer(project, bus->GetBusType(), number, kUndoKindBusGains); }))
    return false;
  bus->SetPanRecord(x, y, v2, v3, c, mask, model);
  step.End();
  lock.Unlock();
  Project_SetDirty(project, kSpeNameChanged | kSpeBusChanged);
  return true;
}

}  // namespace

// The wanted state is the opposite of the target's flag, not of its mask: a clear flag asks for
// LFE alone. If the target already holds that mask, nothing is written and FALSE is returned, but
// the flag is still brought into line.
BOOL SurroundPanner_ToggleLfe(SurroundPannerRecord* p) {
  if (!p) return FALSE;
  tKVSURROUNDSOURCE& target = p->hooks.source;
  const bool lfeOnly = !target.lfeOnly;
  bool changed = false;
  if (tKVTRACK* track = Spe_Track(&target)) changed = Spe_ToggleTrack(track, lfeOnly);
  else if (IKVMixerIn* bus = Spe_Bus(&target)) changed = Spe_ToggleBus(bus, lfeOnly);
  else return FALSE;
  // The flag follows what the target holds, also when the step failed.
  if (tKVTRACK* track = Spe_Track(&target)) target.lfeOnly = track->mixer.speakerWord == KVSPEAKER_LFE;
  else target.lfeOnly = SurroundPan_BusIsLfeOnly(target.object);
  return changed ? TRUE : FALSE;
}

LONG SurroundPanner_PanModel(const tKVSURROUNDSOURCE* target) {
  if (tKVTRACK* track = Spe_Track(target)) return static_cast<LONG>(track->mixer.panType);
  if (IKVMixerIn* bus = Spe_Bus(target)) return static_cast<LONG>(bus->GetPanMode());
  return -1;
}

BOOL SurroundPanner_SetPanModel(const tKVSURROUNDSOURCE* target, DWORD model) {
  if (model > KVPANMODEL_BALANCE6DB) return FALSE;
  // The bus function takes a menu command instead of a model number, so the base is added: model 2
  // goes out as 50623. Undo is left to that function; the steps below are for tracks.
  if (IKVMixerIn* bus = Spe_Bus(target)) return MixerBus_SetPanModel(Project_GetCurrent(), bus, KVSPW_MODEL_FIRST + model);
  tKVTRACK* track = Spe_Track(target);
  if (!track || track->mixer.panType == model) return FALSE;
  tKVPROJECT* project = track->project;
  if (FAILED(Undo_Begin(project, kMixUndoTrackPanType, nullptr))) return FALSE;
  if (FAILED(Undo_RecordTrack(project, track, kUndoKindTrackMixer, 0))) {
    // The step has been begun, so it must be ended on this path too. It gets 1 here, where the
    // successful path passes 0.
    Undo_End(project, 1);
    return FALSE;
  }
  {
    // The block limits the write lock to the assignment, so it is released before the undo step is
    // closed and the project marked.
    ProjectLock lock(project, ProjectLock::kWrite);
    track->mixer.panType = model;
  }
  Undo_MarkChanged(project);
  Undo_End(project, 0);
  Project_SetDirty(project, KVDIRTY_MIXSTATE);
  return TRUE;
}

HMENU SurroundPanner_BuildPanModelMenu(const tKVSURROUNDSOURCE* target) {
  const LONG model = SurroundPanner_PanModel(target);
  // A null target gives -1 and leaves here, which is why target can be read below without a test.
  if (model < 0) return nullptr;
  HMENU models = PanModel_BuildMenu(static_cast<DWORD>(model));
  if (!models) return nullptr;
  if (target->lfeOnly)
    for (UINT i = 0; i < 5; ++i) EnableMenuItem(models, KVSPW_MODEL_FIRST + i, MF_BYCOMMAND | MF_GRAYED);
  HMENU menu = CreatePopupMenu();
  if (!menu) {
    // Until it is appended, the model menu belongs to nobody and must be destroyed by hand. Once
    // appended, it goes when the caller destroys the outer menu.
    DestroyMenu(models);
    return nullptr;
  }
  AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(models), u"Pan Models");
  return menu;
}

void SurroundPanner_CenterText(LONG tenths, LPWSTR out, int size) {
  lstrcpynW(out, KvGetLabeledStringFixed(tenths, 1, kSpeFloor, u" dB"), size);
}

void SurroundPanner_SmoothnessText(LONG percent, LPWSTR out, int size) { KvPrintF(out, size, u"%d %%", percent); }

BOOL SurroundPanner_SetCenterTenths(SurroundPannerRecord* p, LONG tenths) {
  if (!p) return FALSE;
  tenths = std::clamp<LONG>(tenths, kSpeFloor, KVLEVEL_CEILING);
  // Compared in tenths, not as gains, so a trackbar message that repeats the shown value starts no
  // edit.
  if (tenths == Gain_ToDbTenths(p->shown.center, kSpeFloor)) return FALSE;
  p->shown.center = static_cast<float>(Gain_FromDbTenths(tenths, kSpeFloor));
  if (p->ops.setCentre) p->ops.setCentre(&p->hooks.source, p->shown.center);
  return TRUE;
}

BOOL SurroundPanner_SetSmoothnessPercent(SurroundPannerRecord* p, LONG percent) {
  if (!p) return FALSE;
  percent = std::clamp<LONG>(percent, 0, 100);
  if (percent == static_cast<LONG>(p->shown.smoothness * 100.0f)) return FALSE;
  // The small addition keeps the truncation above from falling one percent short. 29 is stored as
  // about 0.290005, which times 100 is 29.0005 and reads back as 29.
  p->shown.smoothness = static_cast<float>(percent * 0.01 + 0.000005);
  if (p->ops.setSmoothness) p->ops.setSmoothness(&p->hooks.source, p->shown.smoothness);
  return TRUE;
}

// Pressing the key of the active mode returns to free movement, while the other key switches
// straight over: X in mode Y gives mode X. Other keys leave the mode alone.
UINT SurroundPanner_KeyMoveMode(UINT mode, UINT key) {
  if (key == 'X') return mode == kSpeModeX ? kSpeModeFree : kSpeModeX;
  if (key == 'Y') return mode == kSpeModeY ? kSpeModeFree : kSpeModeY;
  return mode;
}
