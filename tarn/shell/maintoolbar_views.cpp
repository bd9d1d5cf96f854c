// What the main toolbar and the Edit menu show of the views: the track
// view's selection and edit state, its loop, the sync states and what can
// be rendered or burned. The mixer's and MIDI's buttons stay unchecked
// until those views report them.
#include "shell/appstate.h"
#include "shell/standins/neighbours.h"
#include "tracks/envelope.h"
#include "tracks/envelope_shown.h"
#include "tracks/track.h"
#include "trackview/clipitem.h"
#include "trackview/trackview.h"
#include "video/cdglue.h"

namespace {
constexpr int kMtvTimeSelectionTool = 5;
constexpr DWORD kMtvFirstBusSend = 4;  // the send to bus A
}  // namespace

void MainToolbar_QueryViews(tKVMAINTOOLSTATE* state) {
  *state = tKVMAINTOOLSTATE{};
  state->canRender = App_State().project != nullptr;
  // A project of any length opens the track-at-once burn.
  state->canBurnTrackAtOnce = state->canRender;
  // Only CD track markers make the tracks of a disc burned at once.
  state->canBurnDiscAtOnce = CdGlue_HasTrackMarkers();
  Sync_ComputeStates(&state->sync);
  // Shown envelopes: volume, pan, and the sends to buses A-D.
  state->envelopeWord = (Envelope_IsShown(KVENV_VOLUME, nullptr) ? 0x1u : 0u) |
                        (Envelope_IsShown(KVENV_PAN, nullptr) ? 0x2u : 0u);
  for (DWORD bus = 0; bus < 4; ++bus)
    if (Envelope_IsShown(kMtvFirstBusSend + bus, nullptr)) state->envelopeWord |= 0x10u << bus;
  tKVTRACKVIEW* view = TrackView_Main();
  if (!view) return;
  state->loopPlayback = TrackView_IsLoopOn(view);
  state->eventsSelected = !view->selectedEvents.empty();
  state->canCut = TrackView_CanCopy(view, nullptr);
  LONGLONG start = 0, length = 0;
  TrackView_GetTimeSelection(view, &start, &length);
  state->canCrop = length > 0 && view->tool == kMtvTimeSelectionTool;
}
