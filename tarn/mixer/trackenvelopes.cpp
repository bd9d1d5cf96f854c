// Track envelope commands: insert, remove and toggle on one track or the
// selected tracks, with the surround pan position made of three envelopes.
#include "mixer/trackenvelopes.h"

#include <climits>
#include <vector>

#include "host/services.h"
#include "mixer/mixstate.h"
#include "project/buses.h"
#include "project/projlock.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "tracks/envelope.h"
#include "tracks/envelope_shown.h"
#include "tracks/track.h"

namespace {

constexpr DWORD kTeVideoOpacity = 32;
constexpr DWORD kTeVideoFade = 64;
constexpr DWORD kTeLastMasked = 96;
// The frame redraws the views that show envelopes.
constexpr DWORD kTeRedrawViews = 0x4;

void (*g_teSendHook)(tKVPROJECT*, tKVTRACK*, DWORD) = nullptr;

bool TeSurround(tKVPROJECT* project) { return Project_GetChannelCount(project) > 2; }
bool TePanKind(DWORD id) { return id == KVENV_PAN || id == KVENV_FRONTREAR || id == KVENV_CENTRE; }
bool TeAudioId(DWORD id) { return id <= 30 || id == 33 || id == 34 || (id >= 65 && id <= 96); }
bool TeVideoId(DWORD id) { return id == kTeVideoOpacity || id == kTeVideoFade; }
bool TeSendId(DWORD id) { return (id >= 3 && id <= 29) || (id >= 65 && id <= 96); }
bool TeSelected(const tKVTRACK* track) { return (track->flags & KVTRACKF_SELECTED) != 0; }
bool TeHas(tKVTRACK* track, DWORD id) { return EnvEdit_FindEnvelope(&track->envelopes, id) != nullptr; }

// Selected tracks take part in an id their kind accepts.
bool TeCounted(const tKVTRACK* track, DWORD id) {
  if (!TeSelected(track)) return false;
  if ((id <= 30 || (id >= 65 && id <= 96)) && track->streamKind == KVSTREAM_AUDIO) return true;
  return TeVideoId(id) && track->streamKind == KVSTREAM_VIDEO;
}

std::vector<tKVTRACK*> TeTracks(tKVPROJECT* project) {
  std::vector<tKVTRACK*> out;
  tKVLIST* list = project ? Project_GetTrackList(project) : nullptr;
  for (LONG i = 0; list && i < list->count; ++i) out.push_back(static_cast<tKVTRACK**>(list->items)[i]);
  return out;
}

bool TeOneTrack(const tKVTRACK* track) { return track && !TeSelected(track); }

// The tracks a command reaches: `track` alone when it is not selected, else
// the selected tracks; of those only the ones that have the envelope `id`
// (`having`) or lack it.
std::vector<tKVTRACK*> TeTargets(tKVPROJECT* project, tKVTRACK* track, DWORD id, bool having) {
  std::vector<tKVTRACK*> targets;
  if (TeOneTrack(track)) {
    if (TeHas(track, id) == having) targets.push_back(track);
    return targets;
  }
  for (tKVTRACK* t : TeTracks(project))
    if (TeSelected(t) && TeHas(t, id) == having) targets.push_back(t);
  return targets;
}

// The surround position: three envelopes whose anchors start at the panner.
HRESULT TeCreateSurroundPan(tKVPROJECT* project, tKVTRACK* track) {
  SurroundPanState state{};
  Track_GetSurroundPanState(track, &state, 0);
  HRESULT hr = S_FALSE;
  bool made = false;
  for (DWORD kind : {KVENV_PAN, KVENV_FRONTREAR, KVENV_CENTRE}) {
    hr = Track_CreateEnvelope(project, &track->envelopes, track->streamKind, kind);
    if (FAILED(hr)) return hr;
    made = made || hr == S_OK;
  }
  if (!made) return S_FALSE;
  ProjectLock lock(project, ProjectLock::kWrite);
  if (tKVENVELOPE* lr = EnvEdit_FindEnvelope(&track->envelopes, KVENV_PAN)) Envelope_SetPointValue(lr, 0, state.x);
  if (tKVENVELOPE* fr = EnvEdit_FindEnvelope(&track->envelopes, KVENV_FRONTREAR)) Envelope_SetPointValue(fr, 0, state.y);
  return S_OK;
}

HRESULT TeInsertOn(tKVPROJECT* project, tKVTRACK* track, DWORD id) {
  if (TeSurround(project) && TePanKind(id)) return TeCreateSurroundPan(project, track);
  return Track_CreateEnvelopeAndShowSend(project, id, track);
}

void TeRemoveFrom(tKVPROJECT* project, tKVTRACK* track, DWORD id) {
  ProjectLock lock(project, ProjectLock::kWrite);
  if (TeSurround(project) && TePanKind(id)) {
    EnvEdit_RemoveEnvelope(&track->envelopes, KVENV_PAN);
    EnvEdit_RemoveEnvelope(&track->envelopes, KVENV_FRONTREAR);
    EnvEdit_RemoveEnvelope(&track->envelopes, KVENV_CENTRE);
  } else {
    EnvEdit_RemoveEnvelope(&track->envelopes, id);
  }
}

}  // namespace

void Track_SetEnvelopeSendHook(void (*hook)(tKVPROJECT*, tKVTRACK*, DWORD)) { g_teSendHook = hook; }

HRESULT Track_CreateEnvelope(tKVPROJECT* project, tKVENVELOPESET* set, DWORD trackKind, DWORD id) {
  if (!set) return E_POINTER;
  if (!TeAudioId(id) && !TeVideoId(id)) return E_INVALIDARG;
  if (TeAudioId(id) && trackKind != KVSTREAM_AUDIO) return S_FALSE;
  if (TeVideoId(id) && trackKind != KVSTREAM_VIDEO) return S_FALSE;
  if (EnvEdit_FindEnvelope(set, id)) return S_FALSE;
  tKVENVELOPE* envelope = nullptr;
  KV_RETURN_IF_FAILED(Envelope_Create(&envelope, id, 0, nullptr));
  ProjectLock lock(project, ProjectLock::kWrite);
  const HRESULT hr = EnvEdit_AddEnvelope(set, envelope, -1);
  if (FAILED(hr)) {
    Envelope_Destroy(envelope);
    return hr;
  }
  // A track's first envelope starts the set at the project's start with no
  // end (a limit left at 0 pinned every point placed to the start).
  if (set->envelopes->count == 1) {
    set->origin = 0;
    set->endLimit = LLONG_MAX;
  }
  return hr;
}

HRESULT Track_CreateEnvelopeAndShowSend(tKVPROJECT* project, DWORD id, tKVTRACK* track) {
  if (!track) return E_POINTER;
  const HRESULT hr = Track_CreateEnvelope(project, &track->envelopes, track->streamKind, id);
  if (hr == S_OK && TeSendId(id) && g_teSendHook) g_teSendHook(project, track, id);
  return hr;
}

BOOL Track_HasEnvelope(tKVPROJECT* project, tKVTRACK* track, DWORD id) {
  if (TeOneTrack(track)) return TeHas(track, id) ? TRUE : FALSE;
  const std::vector<tKVTRACK*> tracks = TeTracks(project);
  if (tracks.empty()) return FALSE;
  for (tKVTRACK* t : tracks)
    if (TeCounted(t, id) && !TeHas(t, id)) return FALSE;
  return TRUE;
}

BOOL Track_LacksEnvelope(tKVPROJECT* project, tKVTRACK* track, DWORD id) {
  if (TeOneTrack(track)) return TeHas(track, id) ? FALSE : TRUE;
  for (tKVTRACK* t : TeTracks(project))
    if (TeCounted(t, id) && TeHas(t, id)) return FALSE;
  return TRUE;
}

HRESULT Track_InsertEnvelope(tKVPROJECT* project, tKVTRACK* track, DWORD id) {
  if (!project) return E_POINTER;
  const std::vector<tKVTRACK*> targets = TeTargets(project, track, id, false);
  if (targets.empty()) return S_FALSE;
  const DWORD step = TeOneTrack(track) ? KVTRACKENV_INSERTSTEP : KVTRACKENV_INSERTSTEPS;
  KV_RETURN_IF_FAILED(Undo_Begin(project, step, nullptr));
  // The mixer too, for the send a send envelope turns up; only an audio
  // track has one, and a mixer record of another track would fail the step
  // and clear the history.
  for (tKVTRACK* t : targets)
    Undo_RecordTrack(project, t,
                     t->streamKind == KVSTREAM_AUDIO ? kUndoKindTrackMixerEnvelopes : kUndoKindTrackEnvelopes, 0);
  HRESULT hr = S_FALSE;
  bool changed = false;
  for (tKVTRACK* t : targets) {
    hr = TeInsertOn(project, t, id);
    changed = changed || hr == S_OK;
    if (FAILED(hr)) break;
  }
  // Tracks done before a failure keep their envelopes: the step holds them.
  if (changed) Undo_MarkChanged(project);
  Undo_End(project, 0);
  // A last track that took nothing does not make the whole insert nothing.
  return SUCCEEDED(hr) && changed ? S_OK : hr;
}

HRESULT Track_RemoveEnvelope(tKVPROJECT* project, tKVTRACK* track, DWORD id) {
  if (!project) return E_POINTER;
  const std::vector<tKVTRACK*> targets = TeTargets(project, track, id, true);
  if (targets.empty()) return S_FALSE;
  const DWORD step = TeOneTrack(track) ? KVTRACKENV_DELETESTEP : KVTRACKENV_DELETESTEPS;
  KV_RETURN_IF_FAILED(Undo_Begin(project, step, nullptr));
  for (tKVTRACK* t : targets) {
    Undo_RecordTrack(project, t, kUndoKindTrackEnvelopes, 0);
    TeRemoveFrom(project, t, id);
  }
  Undo_MarkChanged(project);
  Undo_End(project, 0);
  return S_OK;
}

HRESULT Track_ToggleEnvelope(tKVPROJECT* project, tKVTRACK* track, DWORD id, DWORD flags) {
  if (!project) return E_POINTER;
  const bool masked = id <= kTeLastMasked;
  const bool shown = masked && Envelope_IsShown(id, nullptr);
  if (!shown && masked) Envelope_SetShown(id, TRUE);
  HRESULT hr = S_OK;
  if (Track_HasEnvelope(project, track, id)) {
    if (shown) {
      if (flags & KVTRACKENV_HIDE) Envelope_SetShown(id, FALSE);
      else hr = Track_RemoveEnvelope(project, track, id);
    }
  } else if (!(flags & KVTRACKENV_NOINSERT)) {
    hr = Track_InsertEnvelope(project, track, id);
  }
  Host_PostAppUpdate(kTeRedrawViews);
  return hr;
}
