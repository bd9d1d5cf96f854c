// The track view's hot paths beside their anchors in the same run.
//  - A smooth-follow step (the picture moved 64 pixels by a blit and the
//    uncovered 64-pixel strip painted) beside a full 1920 x 1080 repaint of
//    the same view: the step should cost a small fraction of the repaint.
//  - TrackView_RowAtY over 2,000 laid-out rows beside std::upper_bound on
//    the same row tops: the row search against a bare binary search.
// speed_vs_anchor above 1 means ours is faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "anchor_timing.h"
#include "platform/gdi.h"
#include "trackview/eventarea.h"
#include "trackview/trackview.h"

namespace {

constexpr int kTvBenchW = 1920, kTvBenchH = 1080;
constexpr int kTvBenchStep = 64;
constexpr int kTvBenchRows = 2000;
constexpr int kTvBenchRowHeight = 8;

struct TvBenchCanvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  TvBenchCanvas() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kTvBenchW;
    info.bmiHeader.biHeight = -kTvBenchH;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bitmap);
  }
  ~TvBenchCanvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

// A view filling the canvas with the event area's painter, a time
// selection and loop playback on, so that a repaint draws what a real one does.
void TvBench_View(tKVTRACKVIEW* view) {
  TrackView_InitData(view, nullptr);
  view->paneRecords[KVTV_PANE_EVENTS].ops = g_kvTvEventTools[0];
  view->projectEnd = 1'000'000'000;
  TrackView_Layout(view, SIZE_RESTORED, kTvBenchW, kTvBenchH);
  TrackView_SetVisibleRange(view, 0, 64LL * KVTV_TICKS_PER_QUARTER, KVTVR_PROGRAMMATIC);
  view->cursor = 4LL * KVTV_TICKS_PER_QUARTER;
  view->selection = 8LL * KVTV_TICKS_PER_QUARTER;
  view->loopStart = 2LL * KVTV_TICKS_PER_QUARTER;
  view->loopLength = 16LL * KVTV_TICKS_PER_QUARTER;
  view->state |= KVTVS_LOOP;
}

void BM_SmoothFollowStepVsFullRepaint(benchmark::State& state) {
  TvBenchCanvas canvas;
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

}  // namespace
