// The mixer window's hot paths, with anchors where an outside library does
// the same job in the same run.
//  - 64 strips repainted on a 1920 x 1080 view beside pixman compositing
//    that area (OVER of a full frame): speed_vs_anchor above 1 means the
//    repaint is faster than one composite of the view.
//  - The meters of 64 strips fed from their buses and drawn, as every meter
//    period does: share_of_period is the part of a 50 ms period it takes.
//  - 10,000 surround pan path evaluations over 200 keyframes, one per
//    512-frame block, inside a real-time span: allocations must stay 0.
//  - The track list of 500 tracks scrolled by one row and the view
//    repainted as the scroll asks, beside pixman moving the view's picture
//    by that row: share_of_frame is the part of a 16 ms frame it takes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "anchor_timing.h"
#include "bench_canvas.h"
#include "mixer/mixerwnd_internal.h"
#include "platform/gdi.h"
#include "platform/threads/rtprobe.h"
#include "playback/surroundpath.h"
#include "project/buses.h"
#include "project/project.h"
#include "project/tracklist_items.h"
#include "tarnk/engine/imixerin.h"
#include "tests/support/rt_alloc_probe.h"
#include "tracks/envelope.h"
#include "tracks/track.h"
#include "trackview/eventarea.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"
#include "tarnk/engine/tempoticks.h"

#if TARN_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int kMixBenchW = 1920, kMixBenchH = 1080;
constexpr int kMixBenchStrips = 64;
constexpr double kMixBenchPeriodSec = 0.050;
constexpr int kMixBenchEvaluations = 10000;
constexpr int kMixBenchKeyframes = 200;
constexpr LONGLONG kMixBenchBlockTicks = 512;
constexpr int kMixBenchTracks = 500;
constexpr int kMixBenchRowHeight = 48;
constexpr double kMixBenchFrameSec = 0.016;

// A bus as the mixer sees it: a name, its word pair for the strip node, a gain
// pair and a level that moves.
struct MixBenchBus : IKVMixerIn {
  explicit MixBenchBus(EBUSTYPE t) : type(t) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR out, DWORD n) override {
    const WCHAR name[] = u"Bus";
    for (DWORD i = 0; i < n && i < 4; ++i) out[i] = name[i];
    return S_OK;
  }
  EBUSTYPE STDMETHODCALLTYPE GetBusType() override { return type; }
  HRESULT STDMETHODCALLTYPE SetUserPair(DWORD_PTR a, DWORD_PTR b) override {
    pair[0] = a;
    pair[1] = b;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUserPair(DWORD_PTR* a, DWORD_PTR* b) override {
    *a = pair[0];
    *b = pair[1];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetChannelGains(double* pair, DWORD) override {
    pair[0] = pair[1] = 0.5;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsNotMuted() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE GetPeaks(int64_t at, float* peaks, LONG* clips, DWORD) override {
    peaks[0] = static_cast<float>(at % 100) / 100.0f;
    peaks[1] = 1.0f - peaks[0];
    clips[0] = clips[1] = 0;
    return S_OK;
  }
  EBUSTYPE type;
  DWORD_PTR pair[2] = {};
};

// A mixer view of 64 strips laid out on the canvas's size, made current.
struct MixBenchView {
  std::vector<std::unique_ptr<MixBenchBus>> buses;
  MwView view;
  MixBenchView() {
    ElementWnd_Construct(&view.ew, &g_kvMixerStripAreaOps, nullptr, KVESB_NOZOOM | KVESB_NOGRIPS | KVESB_AUTOHIDE);
    view.header = tKVVIEWELEMENT{&g_kvMixerHeaderOps, 0, {}, 0, 0, 0x30000, &view.ew};
    view.ew.elements[3] = &view.header;
    Mw_AdoptView(&view);
    for (int i = 0; i < kMixBenchStrips; ++i) {
      buses.push_back(std::make_unique<MixBenchBus>(i == 0 ? KVBUS_MAIN : KVBUS_AUDIO));
      tKVMIXERSTRIP* strip = MixerStrip_Get(buses.back().get(), TRUE);
      if (!strip) continue;
      strip->width = Mw_StripWidth(strip, TRUE);
      view.strips.emplace_back();
      view.strips.back().bus = buses.back().get();
      Mw_MakeControls(nullptr, view.strips.back(), strip, static_cast<UINT>(view.strips.size() - 1));
    }
    ElementWnd_Layout(&view.ew, kMixBenchW, kMixBenchH);
    ElementWnd_SetHExtent(&view.ew, Mw_TotalWidth(&view));
    Mw_LayoutStrips(&view);
  }
  // The first drawing builds every meter's and fader's pictures once, as the
  // window's first paint does; the runs measure the paints after it.
  void WarmUp(HDC dc) {
    ElementWnd_PaintInto(&view.ew, dc, RECT{0, 0, kMixBenchW, kMixBenchH});
    Mw_LayoutStrips(&view);
    Mw_FeedMeters(&view, dc, 0, 2);
  }
  ~MixBenchView() {
    Mw_FreeStrips(&view);
    for (auto& bus : buses) Bus_RemoveAttachment(bus.get(), KVMIXSTRIP_NODEKIND);
    Mw_AdoptView(nullptr);
  }
};

void BM_MixerRepaint64Strips(benchmark::State& state) {
  MixBenchView view;
  tarnbench::Canvas canvas(kMixBenchW, kMixBenchH);
  view.WarmUp(canvas.dc);
  const RECT all{0, 0, kMixBenchW, kMixBenchH};
#if TARN_HAVE_PIXMAN
  std::vector<uint32_t> source(static_cast<size_t>(kMixBenchW) * kMixBenchH, 0x80406080u);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kMixBenchW, kMixBenchH, source.data(), kMixBenchW * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kMixBenchW, kMixBenchH, canvas.bits, kMixBenchW * 4);
  auto anchor = [&] {
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kMixBenchW, kMixBenchH);
  };
  const bool hasAnchor = true;
#else
  auto anchor = [] {};
  const bool hasAnchor = false;
#endif
  tarnbench::Measure(
      state, double(kMixBenchW) * kMixBenchH, [&] { ElementWnd_PaintInto(&view.view.ew, canvas.dc, all); }, anchor,
      hasAnchor);
#if TARN_HAVE_PIXMAN
  pixman_image_unref(src);
  pixman_image_unref(dst);
#endif
  state.counters["strips"] = static_cast<double>(view.view.strips.size());
}
BENCHMARK(BM_MixerRepaint64Strips)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MixerMeters64Strips(benchmark::State& state) {
  MixBenchView view;
  tarnbench::Canvas canvas(kMixBenchW, kMixBenchH);
  view.WarmUp(canvas.dc);
  int64_t position = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // As the play follower feeds them: positions in ticks.
    Mw_FeedMeters(&view.view, canvas.dc, position += 7, 2);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["share_of_period"] = seconds / double(state.iterations()) / kMixBenchPeriodSec;
}
BENCHMARK(BM_MixerMeters64Strips)->Unit(benchmark::kMicrosecond);

void BM_SurroundPathBlocks(benchmark::State& state) {
  std::vector<tKVENVPOINT> points(kMixBenchKeyframes);
  tKVENVELOPE* env[3] = {};
  const DWORD ids[3] = {KVENV_PAN, 2, 30};
  for (int e = 0; e < 3; ++e) {
    for (int i = 0; i < kMixBenchKeyframes; ++i)
      points[i] = tKVENVPOINT{LONGLONG(i) * kMixBenchEvaluations * kMixBenchBlockTicks / kMixBenchKeyframes,
                              static_cast<float>((i * (e + 3)) % 17) / 17.0f - 0.5f, KVENVCURVE_SMOOTH};
    if (FAILED(Envelope_Create(&env[e], -1.0f, 1.0f, 0.0f, ids[e], kMixBenchKeyframes, points.data()))) {
      state.SkipWithError("no envelope");
      return;
    }
  }
  Plat_RtProbeReset();
  float sum = 0;
  for (auto _ : state) {
    PlatRtSpan span;
    for (int i = 0; i < kMixBenchEvaluations; ++i) {
      float x = 0, y = 0, smooth = 0;
      SurroundPath_Evaluate(env[0], env[1], env[2], &x, &y, &smooth, LONGLONG(i) * kMixBenchBlockTicks);
      sum += x + y;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.counters["allocations"] = static_cast<double>(Plat_RtProbeTotals().allocations);
  state.counters["evaluations_s"] =
      benchmark::Counter(double(state.iterations()) * kMixBenchEvaluations, benchmark::Counter::kIsRate);
  for (tKVENVELOPE* e : env) Envelope_Destroy(e);
}
BENCHMARK(BM_SurroundPathBlocks)->Unit(benchmark::kMillisecond);

// 500 audio tracks of 48-pixel rows in the main view's track list beside
// its event area, laid out on the canvas.
struct MixBenchTrackView {
  tKVPROJECT* project = Project_Create();
  tKVTRACKVIEW view;
  bool ready = false;
  MixBenchTrackView() {
    for (int t = 0; t < kMixBenchTracks; ++t) {
      tKVTRACK* track = nullptr;
      if (FAILED(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"Track"))) return;
      Track_SetFlags(track, 0, KVTRACKF_MINIMIZED);
      track->height = kMixBenchRowHeight;
    }
    TrackView_InitData(&view, nullptr);
    view.project = project;
    view.paneRecords[KVTV_PANE_EVENTS].ops = g_kvTvEventTools[0];
    view.panes[KVTV_PANE_TRACKLIST]->ops = &g_kvTvTrackListPane;
    if (g_kvTvTrackListPane.create(&view, view.panes[KVTV_PANE_TRACKLIST], 0) != 1) return;
    view.projectEnd = 1'000'000'000;
    TrackView_Layout(&view, SIZE_RESTORED, kMixBenchW, kMixBenchH);
    TrackView_SetVisibleRange(&view, 0, 64LL * KVTEMPO_TICKSPERQUARTER, KVTVR_PROGRAMMATIC);
    TrackList_RefreshScroll(&view);
    ready = true;
  }
  ~MixBenchTrackView() {
    if (ready) g_kvTvTrackListPane.create(&view, view.panes[KVTV_PANE_TRACKLIST], 1);
    Project_Destroy(project, 0);
  }
};

void BM_TrackListScroll500Tracks(benchmark::State& state) {
  MixBenchTrackView tv;
  if (!tv.ready) {
    state.SkipWithError("no track view");
    return;
  }
  tarnbench::Canvas canvas(kMixBenchW, kMixBenchH);
  const RECT all{0, 0, kMixBenchW, kMixBenchH};
  TrackView_Paint(&tv.view, canvas.dc, &all, FALSE);
  // Down one row at a time, back to the top before the last page.
  const int last = (kMixBenchTracks - 30) * kMixBenchRowHeight;
  double seconds = 0;
  auto ours = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    const int top = tv.view.vStart + kMixBenchRowHeight;
    TrackList_VerticalScroll(&tv.view, top > last ? 0 : top, tv.view.vExtent, 0);
    TrackView_Paint(&tv.view, canvas.dc, &all, FALSE);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
#if TARN_HAVE_PIXMAN
  pixman_image_t* img = pixman_image_create_bits(PIXMAN_a8r8g8b8, kMixBenchW, kMixBenchH, canvas.bits, kMixBenchW * 4);
  auto anchor = [&] {
    pixman_image_composite32(PIXMAN_OP_SRC, img, nullptr, img, 0, kMixBenchRowHeight, 0, 0, 0, 0, kMixBenchW,
                             kMixBenchH - kMixBenchRowHeight);
  };
  const bool hasAnchor = true;
#else
  auto anchor = [] {};
  const bool hasAnchor = false;
#endif
  tarnbench::Measure(state, double(kMixBenchW) * kMixBenchH, ours, anchor, hasAnchor);
#if TARN_HAVE_PIXMAN
  pixman_image_unref(img);
#endif
  state.counters["rows"] = static_cast<double>(tv.view.trackCount);
  state.counters["share_of_frame"] = seconds / double(state.iterations()) / kMixBenchFrameSec;
}
BENCHMARK(BM_TrackListScroll500Tracks)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
