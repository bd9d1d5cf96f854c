// Bus envelope commands.
#include "mixer/busenvelopes.h"

#include "mixer/mixstate.h"
#include "project/buses.h"
#include "project/projlock.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "tarnk/engine/imixerin.h"
#include "tracks/envelope.h"
#include "tracks/envelope_shown.h"

namespace {

// Adds envelopes to a bus's set and takes them out, and switches the shown state of envelope
// kinds. The toggle chooses the path: a missing envelope goes on to the insert, a hidden one is
// just shown, a shown one is hidden or removed. Both edits record the bus in an open undo step
// before they touch the set, hold the project write lock just around the change, and mark the
// project dirty after the step has ended.
constexpr DWORD kBeRoutingChanged = 0x1000;
constexpr DWORD kBeVideoOpacity = 32;
constexpr DWORD kBeVideoFade = 64;

bool BeSurround(tKVPROJECT* project) { return Project_GetChannelCount(project) > 2; }
bool BePanKind(DWORD id) { return id == KVENV_PAN || id == KVENV_FRONTREAR || id == KVENV_CENTRE; }
// The id is unsigned, so 0 passes without a lower bound; 31, 32 and 35 to 64 fall outside.
bool BeInTable(DWORD id) { return id <= 30 || id == 33 || id == 34 || (id >= 65 && id <= 96); }

HRESULT BeRecord(tKVPROJECT* project, IKVMixerIn* bus) {
  return Undo_RecordMixer(project, bus->GetBusType(), static_cast<DWORD>(Bus_GetIndex(bus)), kUndoKindBusApplied);
}

// One envelope of the id's range with its anchor; the set keeps it.
HRESULT BeCreate(tKVPROJECT* project, tKVENVELOPESET* set, DWORD id) {
  // S_FALSE counts as success, so the surround loop in Bus_InsertEnvelope goes on past a kind that
  // is already there.
  if (EnvEdit_FindEnvelope(set, id)) return S_FALSE;
  float min = 0, max = 0, def = 0;
  Envelope_RangeOf(id, &min, &max, &def);
  tKVENVELOPE* envelope = nullptr;
  KV_RETURN_IF_FAILED(Envelope_Create(&envelope, min, max, def, id, 0, nullptr));
  ProjectLock lock(project, ProjectLock::kWrite);
  const HRESULT hr = EnvEdit_AddEnvelope(set, envelope, -1);
  // The set takes ownership on a successful add; after a failed one the envelope still belongs to
  // this function.
  if (FAILED(hr)) Envelope_Destroy(envelope);
  return hr;
}

void BeRemove(tKVPROJECT* project, tKVENVELOPESET* set, DWORD id) {
  ProjectLock lock(project, ProjectLock::kWrite);
  // With more than two channels, any one of the three pan ids takes out the whole position.
  if (BeSurround(project) && BePanKind(id)) {
    EnvEdit_RemoveEnvelope(set, KVENV_PAN);
    EnvEdit_RemoveEnvelope(set, KVENV_FRONTREAR);
    EnvEdit_RemoveEnvelope(set, KVENV_CENTRE);
  } else {
    EnvEdit_RemoveEnvelope(set, id);
  }
}

}  // namespace

HRESULT Bus_InsertEnvelope(tKVPROJECT* project, IKVMixerIn* bus, tKVENVELOPESET* set, DWORD id) {
  if (!project || !bus || !set) return E_POINTER;
  // Must come before the table test, which would answer E_INVALIDARG for both ids.
  if (id == kBeVideoOpacity || id == kBeVideoFade) return S_FALSE;
  if (!BeInTable(id)) return E_INVALIDARG;
  KV_RETURN_IF_FAILED(Undo_Begin(project, KVBUSENV_INSERTSTEP, nullptr));
  BeRecord(project, bus);
  HRESULT hr = S_OK;
  if (BeSurround(project) && BePanKind(id)) {
    for (DWORD kind : {KVENV_PAN, KVENV_FRONTREAR, KVENV_CENTRE}) {
      hr = BeCreate(project, set, kind);
      if (FAILED(hr)) break;
    }
    if (SUCCEEDED(hr)) {
      // The new position starts where the bus's panner stands.
      SurroundPanState state{};
      Bus_GetSurroundPanState(bus, &state);
      ProjectLock lock(project, ProjectLock::kWrite);
      if (tKVENVELOPE* lr = EnvEdit_FindEnvelope(set, KVENV_PAN)) Envelope_SetPointValue(lr, 0, state.x);
      if (tKVENVELOPE* fr = EnvEdit_FindEnvelope(set, KVENV_FRONTREAR)) Envelope_SetPointValue(fr, 0, state.y);
    }
  } else {
    hr = BeCreate(project, set, id);
  }
  if (SUCCEEDED(hr)) Undo_MarkChanged(project);
  Undo_End(project, 0);
  Project_SetDirty(project, kBeRoutingChanged);
  return hr;
}

HRESULT Bus_ToggleEnvelope(tKVPROJECT* project, IKVMixerIn* bus, tKVENVELOPESET* set, DWORD id, BOOL remove) {
  if (!project || !bus || !set) return E_POINTER;
  // Read before the next line changes it, so the later tests see the state from before the call.
  const BOOL shown = Envelope_IsShown(id, EnvEdit_FindEnvelope(set, id));
  if (!shown && id <= 96) Envelope_SetShown(id, TRUE);
  if (!EnvEdit_FindEnvelope(set, id)) return Bus_InsertEnvelope(project, bus, set, id);
  if (!shown) return S_OK;
  if (!remove) {
    Envelope_SetShown(id, FALSE);
    return S_OK;
  }
  KV_RETURN_IF_FAILED(Undo_Begin(project, KVBUSENV_DELETESTEP, nullptr));
  BeRecord(project, bus);
  BeRemove(project, set, id);
  Undo_MarkChanged(project);
  Undo_End(project, 0);
  Project_SetDirty(project, kBeRoutingChanged);
  return S_OK;
}
