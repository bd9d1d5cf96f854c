// The time bars' hot paths beside their anchors in the same run.
//  - The beat ruler, the beat grid and the tempo bar of a 1,920-pixel pane
//    over a song with 1,000 tempo changes, at five zooms, beside FillRect of
//    the same areas: what the marks and flags cost over a bare fill.
//  - Snap_Nearest to markers over 10,000 marker times beside std::lower_bound
//    on the same times.
// speed_vs_anchor above 1 means ours is faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "anchor_timing.h"
#include "bench_canvas.h"
#include "platform/gdi.h"
#include "project/project.h"
#include "tracks/tempomap.h"
#include "trackview/tempobar.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"

namespace {

constexpr int kTbBenchW = 1920, kTbBenchH = 200;
constexpr int kTbBenchTempoEvents = 1000;
constexpr int kTbBenchMarkers = 10000;
constexpr LONGLONG kTbBenchMeasure = 4 * KVTEMPO_TICKSPERQUARTER;

BOOL TbBench_Snapping(DWORD* mode) {
  *mode = KVSNAP_MARKERS;
  return TRUE;
}
const tKVTVSERVICES kTbBenchServices = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, TbBench_Snapping};

// A 1,920-pixel view over a project whose map changes tempo every measure.
void TbBench_View(tKVTRACKVIEW* view, tKVPROJECT* project) {
  TrackView_InitData(view, nullptr);
  view->project = project;
  KvTarn_TempoMap* map = Project_GetTempoMap(project);
  for (int i = 1; i <= kTbBenchTempoEvents; ++i)
    TempoMapSetEvent(map, i * kTbBenchMeasure, 60'000'000 / (100 + i % 60), 0, 0);
  TempoMapRecalc(map);
  view->paneRecords[0].rect = RECT{0, 60, kTbBenchW, kTbBenchH};
  view->mapWidth = kTbBenchW;
  const int tops[] = {0, 20, 40};
  const int panes[] = {KVTV_PANE_TEMPO, KVTV_PANE_RULER1, KVTV_PANE_RULER2};
  for (int k = 0; k < 3; ++k) {
    tKVTVPANE* pane = view->panes[panes[k]];
    pane->rect = RECT{0, tops[k], kTbBenchW, tops[k] + 18};
    pane->width = kTbBenchW;
    pane->height = 18;
  }
  view->panes[KVTV_PANE_RULER1]->flags = KVRULER_MUSICAL;
  view->panes[KVTV_PANE_RULER2]->flags = KVRULER_BOTTOM;
}

void BM_TimeBarsPaintFiveZoomsOver1000TempoChanges(benchmark::State& state) {
  tKVPROJECT* project = Project_Create();
  tKVTRACKVIEW view;
  TbBench_View(&view, project);
  tarnbench::Canvas canvas(kTbBenchW, kTbBenchH);
  const RECT all{0, 0, kTbBenchW, kTbBenchH};
  const LONGLONG lengths[] = {kTbBenchMeasure, 8 * kTbBenchMeasure, 64 * kTbBenchMeasure, 256 * kTbBenchMeasure,
                              1000 * kTbBenchMeasure};
  HBRUSH brush = CreateSolidBrush(RGB(212, 208, 200));
  // The platform's first drawing sets up its screen: outside the timing.
  FillRect(canvas.dc, &all, brush);
  TimeRuler_Paint(&view, view.panes[KVTV_PANE_RULER2], canvas.dc, &all);
  tarnbench::Measure(
      state, 5.0 * kTbBenchW * kTbBenchH,
      [&] {
        for (LONGLONG length : lengths) {
          view.visibleStart = length / 4;
          view.visibleLength = length;
          TempoBar_Paint(&view, view.panes[KVTV_PANE_TEMPO], canvas.dc, &all);
          Ruler_PaintBeats(&view, view.panes[KVTV_PANE_RULER1], canvas.dc, &all);
          TimeRuler_Paint(&view, view.panes[KVTV_PANE_RULER2], canvas.dc, &all);
          TimeRuler_DrawBeatGrid(&view, canvas.dc, &view.paneRecords[0].rect, 0);
        }
      },
      [&] {
        for (int k = 0; k < 5; ++k) FillRect(canvas.dc, &all, brush);
      },
      true);
  DeleteObject(brush);
  Project_Destroy(project, 0);
}
BENCHMARK(BM_TimeBarsPaintFiveZoomsOver1000TempoChanges)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SnapNearestOver10000Markers(benchmark::State& state) {
  TrackView_SetServices(&kTbBenchServices);
  tKVTRACKVIEW view;
  TrackView_InitData(&view, nullptr);
  TrackView_RebuildMarkerBars(&view);
  std::vector<LONGLONG> times;
  for (int i = 0; i < kTbBenchMarkers; ++i) {
    times.push_back(static_cast<LONGLONG>(i) * 9973);
    TrackView_AddSnapTime(&view, times.back());
  }
  constexpr int kQueries = 10000;
  LONGLONG sum = 0;
  tarnbench::Measure(
      state, kQueries,
      [&] {
        for (int q = 0; q < kQueries; ++q) sum += Snap_Nearest(&view, nullptr, q * 9967LL, KVSNAP_MARKERS);
      },
      [&] {
        for (int q = 0; q < kQueries; ++q) sum += *std::lower_bound(times.begin(), times.end() - 1, q * 9967LL);
      },
      true);
  benchmark::DoNotOptimize(sum);
  KvList_Destroy(view.snapTimes);
  TrackView_SetServices(nullptr);
}
BENCHMARK(BM_SnapNearestOver10000Markers)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
