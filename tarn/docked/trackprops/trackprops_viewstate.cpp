// Each audio track's cursor, selection and zoom in the Track Properties
// waveform view, kept while the user switches pages or tracks. States are
// found by project and track id, never by a pointer to a track that may be
// gone; a project that is not the current one forgets its states.
#include <map>
#include <utility>

#include "docked/trackprops/trackprops.h"
#include "tracks/track.h"

namespace {

struct TpvsState {
  LONGLONG cursor = 0, selection = 0, visibleStart = 0, visibleLength = 0;
};

struct TpvsStore {
  const tKVPROJECT* project = nullptr;
  std::map<DWORD, TpvsState> states;
};

TpvsStore& TpvsTheStore() {
  static TpvsStore store;
  return store;
}

std::map<DWORD, TpvsState>& TpvsStatesOf(const tKVTRACK* track) {
  TpvsStore& store = TpvsTheStore();
  if (store.project != track->project) {
    store.states.clear();
    store.project = track->project;
  }
  return store.states;
}

}  // namespace

BOOL TrackProps_HasViewState(const tKVTRACK* track) {
  if (!track) return FALSE;
  auto& states = TpvsStatesOf(track);
  return states.find(track->id) != states.end();
}

void TrackProps_SaveViewState(tKVTRACK* track) {
  tKVTRACKPROPSAUDIO* pages = TrackProps_Audio();
  if (!pages || !track || track->streamKind != KVSTREAM_AUDIO) return;
  TpvsState state;
  TrackView_GetCursorAndSelection(&pages->view, &state.cursor, &state.selection);
  state.visibleStart = pages->view.visibleStart;
  state.visibleLength = pages->view.visibleLength;
  TpvsStatesOf(track)[track->id] = state;
}

void TrackProps_RestoreViewState(tKVTRACK* track) {
  tKVTRACKPROPSAUDIO* pages = TrackProps_Audio();
  if (!pages || !track) return;
  auto& states = TpvsStatesOf(track);
  const auto found = states.find(track->id);
  if (found == states.end()) return;
  const TpvsState& s = found->second;
  TrackView_SetSelection(&pages->view, s.cursor, s.selection);
  if (s.visibleLength > 0) TrackView_SetVisibleRange(&pages->view, s.visibleStart, s.visibleLength, KVTVR_PROGRAMMATIC);
  TrackView_Invalidate(&pages->view, KVTVI_ALL);
}

void TrackProps_ForgetViewStates() {
  TpvsTheStore().states.clear();
  TpvsTheStore().project = nullptr;
}
