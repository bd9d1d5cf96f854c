// The track view's hot paths beside their anchors in the same run.
//  - A smooth-follow step (the picture moved 64 pixels by a blit and the
//    uncovered 64-pixel strip painted) beside a full 1920 x 1080 repaint of
//    the same view: the step should cost a small fraction of the repaint.
//  - TrackView_RowAtY over 2,000 laid-out rows beside std::upper_bound on
//    the same row tops: the row search against a bare binary search.
//  - The event area of 200 tracks of 2,000 events each painted on 1920 x
//    1080 at three zoom levels (a bar, 16 bars and 256 bars across) beside
//    a floor that only fills each visible body's rectangle: what the
//    paint list and its passes add to the bare fills. A frame is 16 ms.
// speed_vs_anchor above 1 means ours is faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "anchor_timing.h"
#include "bench_canvas.h"
#include "platform/gdi.h"
#include "project/project.h"
#include "project/tracklist_items.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "trackview/eventarea.h"
#include "trackview/trackview.h"
#include "tarnk/engine/tempoticks.h"

namespace {

constexpr int kTvBenchW = 1920, kTvBenchH = 1080;
constexpr int kTvBenchStep = 64;
constexpr int kTvBenchRows = 2000;
constexpr int kTvBenchRowHeight = 8;

// A view filling the canvas with the event area's painter, a time
// selection and loop playback on, so that a repaint draws what a real one does.
void TvBench_View(tKVTRACKVIEW* view) {
  TrackView_InitData(view, nullptr);
  view->paneRecords[KVTV_PANE_EVENTS].ops = g_kvTvEventTools[0];
  view->projectEnd = 1'000'000'000;
  TrackView_Layout(view, SIZE_RESTORED, kTvBenchW, kTvBenchH);
  TrackView_SetVisibleRange(view, 0, 64LL * KVTEMPO_TICKSPERQUARTER, KVTVR_PROGRAMMATIC);
  view->cursor = 4LL * KVTEMPO_TICKSPERQUARTER;
  view->selection = 8LL * KVTEMPO_TICKSPERQUARTER;
  view->loopStart = 2LL * KVTEMPO_TICKSPERQUARTER;
  view->loopLength = 16LL * KVTEMPO_TICKSPERQUARTER;
  view->state |= KVTVS_LOOP;
}

void BM_SmoothFollowStepVsFullRepaint(benchmark::State& state) {
  tarnbench::Canvas canvas(kTvBenchW, kTvBenchH);
  tKVTRACKVIEW view;
  TvBench_View(&view);
  const RECT full{0, 0, kTvBenchW, kTvBenchH};
  const RECT strip{kTvBenchW - kTvBenchStep, 0, kTvBenchW, kTvBenchH};
  tarnbench::Measure(
      state, static_cast<double>(kTvBenchW) * kTvBenchH,
      [&] {
        BitBlt(canvas.dc, 0, 0, kTvBenchW - kTvBenchStep, kTvBenchH, canvas.dc, kTvBenchStep, 0, SRCCOPY);
        TrackView_Paint(&view, canvas.dc, &strip, FALSE);
      },
      [&] { TrackView_Paint(&view, canvas.dc, &full, FALSE); }, true);
}
BENCHMARK(BM_SmoothFollowStepVsFullRepaint)->UseManualTime();

void BM_RowAtYVsUpperBound(benchmark::State& state) {
  tKVTRACKVIEW view;
  TrackView_InitData(&view, nullptr);
  view.paneRecords[KVTV_PANE_EVENTS].rect = RECT{0, 0, 100, kTvBenchRows * kTvBenchRowHeight};
  std::vector<int> tops(kTvBenchRows);
  view.rows.resize(kTvBenchRows);
  for (int i = 0; i < kTvBenchRows; ++i) {
    tops[static_cast<size_t>(i)] = i * kTvBenchRowHeight;
    view.rows[static_cast<size_t>(i)].full = RECT{0, i * kTvBenchRowHeight, 100, (i + 1) * kTvBenchRowHeight};
  }
  // Every row once, in a scattered order.
  std::vector<int> ys(kTvBenchRows);
  for (int i = 0; i < kTvBenchRows; ++i) ys[static_cast<size_t>(i)] = (i * 7919 % kTvBenchRows) * kTvBenchRowHeight + 3;
  long long sum = 0;
  tarnbench::Measure(
      state, kTvBenchRows,
      [&] {
        for (int y : ys) sum += TrackView_RowAtY(&view, y);
      },
      [&] {
        for (int y : ys) sum += std::upper_bound(tops.begin(), tops.end(), y) - tops.begin() - 1;
      },
      true);
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_RowAtYVsUpperBound)->UseManualTime();

// 200 audio tracks of 12-pixel rows (a screenful of them
// with 1080 pixels is 90), 2,000 events each, a beat long and a beat apart.
struct TvBenchProject {
  tKVPROJECT* project = nullptr;
  TvBenchProject() {
    project = Project_Create();
    for (int t = 0; t < 200; ++t) {
      tKVTRACK* track = nullptr;
      if (FAILED(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"T"))) break;
      Track_SetFlags(track, 0, KVTRACKF_MINIMIZED);
      track->height = 12;
      for (int i = 0; i < 2000; ++i) {
        tKVEVENT* e = nullptr;
        Event_CreateSimple(&e, project, track, (2LL * i + (t & 1)) * KVTEMPO_TICKSPERQUARTER, KVTEMPO_TICKSPERQUARTER);
      }
    }
  }
  ~TvBenchProject() { Project_Destroy(project, 0); }
};

void BM_EventAreaVsFillFloor(benchmark::State& state) {
  static TvBenchProject data;
  tarnbench::Canvas canvas(kTvBenchW, kTvBenchH);
  tKVTRACKVIEW view;
  TrackView_InitData(&view, nullptr);
  view.project = data.project;
  view.paneRecords[KVTV_PANE_EVENTS].rect = RECT{0, 0, kTvBenchW, kTvBenchH};
  view.mapWidth = kTvBenchW;
  view.visibleStart = 100LL * KVTEMPO_TICKSPERQUARTER;
  view.visibleLength = state.range(0) * 4LL * KVTEMPO_TICKSPERQUARTER;
  view.vExtent = view.mapHeight = kTvBenchH;
  TrackView_LayoutRows(&view);
  const RECT full{0, 0, kTvBenchW, kTvBenchH};
  HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
  tarnbench::Measure(
      state, static_cast<double>(kTvBenchW) * kTvBenchH,
      [&] { TrackView_PaintEventArea(&view, &view.paneRecords[KVTV_PANE_EVENTS], canvas.dc, &full); },
      [&] {
        FillRect(canvas.dc, &full, brush);
        for (size_t r = 0; r < view.rows.size() && view.rows[r].full.top < kTvBenchH; ++r) {
          const tKVTRACK* t = TrackView_GetRowTrack(&view, static_cast<LONG>(r));
          auto** events = static_cast<tKVEVENT**>(t->events->items);
          const LONGLONG from = view.visibleStart - KVTEMPO_TICKSPERQUARTER;
          const LONG first = static_cast<LONG>(
              std::lower_bound(events, events + t->events->count, from,
                               [](const tKVEVENT* e, LONGLONG v) { return e->start < v; }) -
              events);
          for (LONG i = first; i < t->events->count; ++i) {
            const int l = TrackView_XAtTime(&view, events[i]->start);
            if (l > kTvBenchW) break;
            const int rr = TrackView_XAtTime(&view, events[i]->start + events[i]->length);
            if (rr < 0) continue;
            const RECT body{l, view.rows[r].full.top, rr, view.rows[r].full.bottom - 1};
            FillRect(canvas.dc, &body, brush);
          }
        }
      },
      true);
  DeleteObject(brush);
}
BENCHMARK(BM_EventAreaVsFillFloor)->Arg(1)->Arg(16)->Arg(256)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
