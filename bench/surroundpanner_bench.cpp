// The surround panner's field repainted once per puck move, as a drag does:
// speaker wedges and figures, the level lines (the pan law's bisections) and
// a keyframe path of 40 keys around the cursor, on a 400 x 400 field, beside
// the floor of any paint of that area (one FillRect) timed in the same run.
// speed_vs_anchor below 1 is how many floors one repaint costs.
#include <benchmark/benchmark.h>

#include <vector>

#include "anchor_timing.h"
#include "mixer/surroundpanner.h"
#include "platform/gdi.h"
#include "tracks/envelope.h"

namespace {

constexpr int kSpBenchSide = 400;
constexpr int kSpBenchKeys = 40;
constexpr LONGLONG kSpBenchKeyTicks = 1000;

tKVENVELOPE* SpBench_Envelope(tKVENVELOPESET* set, DWORD id, float (*value)(int)) {
  float min = 0, max = 0, def = 0;
  Envelope_RangeOf(id, &min, &max, &def);
  std::vector<tKVENVPOINT> points;
  for (int k = 0; k < kSpBenchKeys; ++k) points.push_back(tKVENVPOINT{k * kSpBenchKeyTicks, value(k), KVENVCURVE_LINEAR});
  tKVENVELOPE* e = nullptr;
  Envelope_Create(&e, min, max, def, id, static_cast<LONG>(points.size()), points.data());
  EnvEdit_AddEnvelope(set, e, -1);
  return e;
}

void BM_SurroundPannerFieldRepaint(benchmark::State& state) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = kSpBenchSide;
  bi.bmiHeader.biHeight = -kSpBenchSide;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP surface = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, surface);
  tKVENVELOPESET keys{};
  tKVENVELOPESET* set = &keys;
  // A zig-zag path over the room: x stored negated, y and the smoothness.
  SpBench_Envelope(set, KVENV_PAN, [](int k) { return (k % 2) ? 0.8f : -0.8f; });
  SpBench_Envelope(set, KVENV_FRONTREAR, [](int k) { return -0.9f + 1.8f * static_cast<float>(k) / kSpBenchKeys; });
  SpBench_Envelope(set, KVENV_CENTRE, [](int) { return 1.0f; });
  const RECT field{0, 0, kSpBenchSide, kSpBenchSide};
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  SurroundPanState shown{};
  shown.speakers = 0x37;
  int move = 0;
  tarnbench::Measure(
      state, double(kSpBenchSide) * kSpBenchSide,
      [&] {
        // Each move places the puck elsewhere, as a drag does.
        shown.x = static_cast<float>((move % 21) - 10) / 10.0f;
        shown.y = static_cast<float>(((move * 7) % 21) - 10) / 10.0f;
        ++move;
        FillRect(dc, &field, face);
        SurroundPanner_PaintFieldFor(dc, field, shown, KVPANMODEL_CONSTANTPOWER, set, 20 * kSpBenchKeyTicks);
      },
      [&] { FillRect(dc, &field, face); }, true);
  EnvEdit_FreeEnvelopes(set);
  SelectObject(dc, old);
  DeleteObject(surface);
  DeleteDC(dc);
}
BENCHMARK(BM_SurroundPannerFieldRepaint)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
