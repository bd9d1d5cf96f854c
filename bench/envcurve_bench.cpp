// Painting an envelope curve control holding 10,000 points (every curve
// kind in turn) in an 800 x 200 window: "refresh_share" is the paint's time
// as a share of the 33 ms display refresh. The anchor is cairo stroking the
// same segments (lines and Bézier curves) into an image of the same size,
// in the same run; "speed_vs_anchor" above 1 means ours is faster.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "platform/gdi.h"
#include "platform/modules/module.h"
#include "platform/window.h"
#include "tarnk/controls/envcurvectl.h"

#ifdef TARN_BENCH_CAIRO
#include <cairo.h>
#endif

namespace {

constexpr int kEnvBenchPoints = 10000, kEnvBenchW = 800, kEnvBenchH = 200;

std::vector<tKVENVCURVEPT> EnvBenchPoints() {
  static const LONG kinds[] = {ENVCURVE_LINEAR, ENVCURVE_FAST, ENVCURVE_SLOW, ENVCURVE_SMOOTH, ENVCURVE_SHARP,
                               ENVCURVE_HOLD};
  std::vector<tKVENVCURVEPT> pts(kEnvBenchPoints);
  for (int i = 0; i < kEnvBenchPoints; ++i)
    pts[i] = {static_cast<LONGLONG>(i) * 10, static_cast<float>((i * 37) % 200 - 100), kinds[i % 6]};
  return pts;
}

void BM_EnvelopeCurvePaint10k(benchmark::State& state) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  EnvelopeCurveInitialize(module, u"EnvBenchCurve");
  HWND w = CreateWindowExW(0, u"EnvBenchCurve", u"", WS_POPUP | WS_VISIBLE, 0, 0, kEnvBenchW, kEnvBenchH, nullptr,
                           nullptr, module, nullptr);
  std::vector<tKVENVCURVEPT> pts = EnvBenchPoints();
  tKVENVCURVERANGE range{-100.0f, 100.0f, 0.0f, static_cast<LONGLONG>(kEnvBenchPoints) * 10};
  SendMessageW(w, KVECM_SETRANGE, 0, reinterpret_cast<LPARAM>(&range));
  SendMessageW(w, KVECM_SETPOINTS, pts.size(), reinterpret_cast<LPARAM>(pts.data()));
  tKVENVCURVECTL* ctl = EnvCtl_Record(w);
  HDC dc = GetDC(w);
  RECT all{0, 0, kEnvBenchW, kEnvBenchH};
  GetClientRect(w, &ctl->client);
  ctl->view.area = ctl->client;
  ctl->view.span = ctl->view.length;
  // The segments' pixels as the control draws them, for the anchor.
  std::vector<POINT> px(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) px[i] = EnvCtl_PointToPixel(&ctl->view, EnvCtl_Curve(&ctl->view, 0), i);
  using Clock = std::chrono::steady_clock;
  double ours = 0, anchor = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    EnvCtl_Paint(ctl, dc, &all, TRUE);
    auto t1 = Clock::now();
#ifdef TARN_BENCH_CAIRO
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kEnvBenchW, kEnvBenchH);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, px[0].x, px[0].y);
    for (size_t i = 1; i < px.size(); ++i) {
      const POINT a = px[i - 1], b = px[i];
      if (pts[i - 1].curve == ENVCURVE_LINEAR || pts[i - 1].curve == ENVCURVE_HOLD)
        cairo_line_to(cr, b.x, b.y);
      else
        cairo_curve_to(cr, (2 * a.x + b.x) / 3.0, a.y, (a.x + 2 * b.x) / 3.0, b.y, b.x, b.y);
    }
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
#endif
    auto t2 = Clock::now();
    const double o = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(o);
    ours += o;
    anchor += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["refresh_share"] = ours / n / 0.033;
#ifdef TARN_BENCH_CAIRO
  state.counters["speed_vs_anchor"] = anchor / ours;
#endif
  ReleaseDC(w, dc);
  DestroyWindow(w);
  EnvelopeCurveTerminate(module, u"EnvBenchCurve");
}
BENCHMARK(BM_EnvelopeCurvePaint10k)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
