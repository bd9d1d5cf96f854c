// The envelope editor of the view: bound to the view's window, it asks the
// main view through four callbacks which envelope set its current and its
// second target stand for, and tells it which owner a set belongs to. A
// target keeps the owner's kind and index, so a track removed since gives
// no envelopes instead of a stale pointer.
#include "project/project.h"
#include "tracks/track.h"
#include "trackview/busheader.h"
#include "trackview/trackview.h"

namespace {

constexpr int kTvEnvTrackOwner = 32;
constexpr int kTvEnvBusOwner = 5;

tKVENVELOPESET* TvEnv_Targeted(int which) {
  tKVTRACKVIEW* view = TrackView_Main();
  if (!view) return nullptr;
  auto& target = view->envTargets[which];
  if (!target.valid) return nullptr;
  if (target.ownerKind == kTvEnvTrackOwner && view->project) {
    tKVLIST* tracks = Project_GetTrackList(view->project);
    if (tracks && target.index >= 0 && target.index < tracks->count) {
      target.valid = 1;
      return &static_cast<tKVTRACK**>(tracks->items)[target.index]->envelopes;
    }
  }
  if (target.ownerKind == kTvEnvBusOwner) {
    tKVBUSENVHOLDER* holder = BusEnvHolder_Get(TrackView_GetBus(view, target.index));
    if (holder) return &holder->envelopes;
  }
  return nullptr;
}

void TvEnv_Target(int which, tKVENVELOPESET* set) {
  tKVTRACKVIEW* view = TrackView_Main();
  if (!view) return;
  auto& target = view->envTargets[which];
  target = {};
  if (!set || !set->owner || !view->project) return;
  if (*static_cast<const DWORD*>(set->owner) == kTvEnvBusOwner) {
    const LONG index = TrackView_GetBusIndex(static_cast<const tKVBUSENVOWNER*>(set->owner)->bus);
    if (index < 0) return;
    target.valid = 1;
    target.ownerKind = kTvEnvBusOwner;
    target.index = index;
    return;
  }
  if (*static_cast<const DWORD*>(set->owner) != kTvEnvTrackOwner) return;
  tKVLIST* tracks = Project_GetTrackList(view->project);
  for (LONG i = 0; tracks && i < tracks->count; ++i) {
    if (static_cast<tKVTRACK**>(tracks->items)[i] == set->owner) {
      target.valid = 1;
      target.ownerKind = kTvEnvTrackOwner;
      target.index = i;
      return;
    }
  }
}

tKVENVELOPESET* TvEnv_GetCurrent() { return TvEnv_Targeted(0); }
tKVENVELOPESET* TvEnv_GetSecond() { return TvEnv_Targeted(1); }
void TvEnv_SetCurrent(tKVENVELOPESET* set) { TvEnv_Target(0, set); }
void TvEnv_SetSecond(tKVENVELOPESET* set) { TvEnv_Target(1, set); }

}  // namespace

void TrackView_BindEnvelopeEditor(tKVTRACKVIEW* view, HWND window) {
  EnvEdit_SetCallbacks(&view->envHost, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (window) TrackView_InstallEnvelopeMenus();
  if (window)
    EnvEdit_SetCallbacks(&view->envHost, window, view->project, nullptr, TvEnv_GetCurrent, TvEnv_SetCurrent,
                         TvEnv_GetSecond, TvEnv_SetSecond);
}

LRESULT TrackView_ContainerChanged(tKVTRACKVIEW* view, HWND window) {
  if (!view) return 0;
  if (!window) {
    TrackView_BindEnvelopeEditor(view, nullptr);
    view->window = nullptr;
    return 0;
  }
  TrackView_BindEnvelopeEditor(view, window);
  view->window = window;
  return 0;
}
