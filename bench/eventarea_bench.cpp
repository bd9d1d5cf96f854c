// The event area's per-input costs on a 20,000-event track, each beside an
// anchor in the same run and as a share of a 16-ms frame (frame_share: the
// part of a frame one call takes).
//  - The hit test of one mouse move over a 1920-pixel area, beside a bare
//    binary search over the same event starts.
//  - One drag step of 1,000 selected events (every start moved, the track
//    sorted once), beside a full stable sort of the track's 20,000 starts.
// speed_vs_anchor above 1 means ours is faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "anchor_timing.h"
#include "project/project.h"
#include "project/tracklist_items.h"
#include "tarnk/core/containers/list.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "trackview/eventarea.h"
#include "trackview/trackview.h"

namespace {

constexpr int kEaBenchEvents = 20'000;
constexpr int kEaBenchDragged = 1'000;
constexpr int kEaBenchWidth = 1920;
constexpr LONGLONG kEaBenchLength = 960;
constexpr LONGLONG kEaBenchSpacing = 1'000;
constexpr double kEaBenchFrameSeconds = 0.016;

struct EaBenchProject {
  tKVPROJECT* project = nullptr;
  tKVTRACK* track = nullptr;
  tKVTRACKVIEW view;
  EaBenchProject() {
    project = Project_Create();
    Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"T");
    Track_SetFlags(track, 0, KVTRACKF_MINIMIZED);
    track->height = 40;
    for (int i = 0; i < kEaBenchEvents; ++i) {
      tKVEVENT* e = nullptr;
      Event_CreateSimple(&e, project, track, i * kEaBenchSpacing, kEaBenchLength);
    }
    TrackView_InitData(&view, nullptr);
    view.project = project;
    view.paneRecords[0].rect = RECT{0, 0, kEaBenchWidth, 100};
    view.paneRecords[0].ops = g_kvTvEventTools[0];
    view.mapWidth = kEaBenchWidth;
    // The whole track in view: about ten events a pixel.
    view.visibleLength = kEaBenchEvents * kEaBenchSpacing;
    view.vExtent = view.mapHeight = 100;
    view.projectEnd = view.visibleLength;
    TrackView_LayoutRows(&view);
  }
  ~EaBenchProject() { Project_Destroy(project, 0); }
  tKVEVENT* At(int i) const { return static_cast<tKVEVENT**>(track->events->items)[i]; }
};

// One call's share of a frame from Measure's rate of `units` per call.
void EaBench_FrameShare(benchmark::State& state, double units) {
  const double rate = state.counters["MPix_s"];
  if (rate > 0) state.counters["frame_share"] = units / (rate * 1e6) / kEaBenchFrameSeconds;
}

void BM_HitTestPerMouseMoveVsBinarySearch(benchmark::State& state) {
  EaBenchProject p;
  std::vector<LONGLONG> starts(kEaBenchEvents);
  for (int i = 0; i < kEaBenchEvents; ++i) starts[static_cast<size_t>(i)] = p.At(i)->start;
  int x = 0;
  long long sum = 0;
  tarnbench::Measure(
      state, 1,
      [&] {
        x = (x + 617) % kEaBenchWidth;
        sum += EventArea_HitTest(&p.view, &p.view.paneRecords[0], x, 20);
      },
      [&] {
        const LONGLONG t = TrackView_TimeAtX(&p.view, x);
        sum += std::upper_bound(starts.begin(), starts.end(), t) - starts.begin();
      },
      true);
  benchmark::DoNotOptimize(sum);
  EaBench_FrameShare(state, 1);
}
BENCHMARK(BM_HitTestPerMouseMoveVsBinarySearch)->UseManualTime();

void BM_DragStepOf1000On20000VsFullSort(benchmark::State& state) {
  EaBenchProject p;
  // A run of 1,000 selected events in the middle of the track.
  for (int i = kEaBenchEvents / 2; i < kEaBenchEvents / 2 + kEaBenchDragged; ++i) p.view.dragSet.push_back(p.At(i));
  p.view.dragMin = -(1LL << 40);
  p.view.dragMax = 1LL << 40;
  p.view.dragDelta = 0;
  std::vector<LONGLONG> starts(kEaBenchEvents);
  for (int i = 0; i < kEaBenchEvents; ++i) starts[static_cast<size_t>(i)] = p.At(i)->start;
  // Back and forth over a few neighbours, as a drag across the mouse's path does.
  LONGLONG delta = 0;
  tarnbench::Measure(
      state, kEaBenchDragged,
      [&] {
        delta = delta == 0 ? 3 * kEaBenchSpacing + 17 : 0;
        TrackView_MoveDraggedEvents(&p.view, delta, TRUE);
      },
      [&] {
        std::vector<LONGLONG> copy = starts;
        std::reverse(copy.begin(), copy.end());
        std::stable_sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
      },
      true);
  EaBench_FrameShare(state, kEaBenchDragged);
}
BENCHMARK(BM_DragStepOf1000On20000VsFullSort)->UseManualTime();

}  // namespace
