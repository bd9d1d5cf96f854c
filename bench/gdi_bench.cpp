// Filling, blitting and text drawing on a 1920 x 1080 32-bit surface, each
// beside its anchor measured in the same process: pixman's fill, SRC copy
// and OVER composite, and a plain bitwise XOR loop for the inverting
// operations (pixman's XOR is a compositing operator, not a bitwise one).
// The "x_anchor" counter is our time over the anchor's: 2 means half its
// speed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

#include "platform/gdi.h"

#ifdef TARN_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

// Measures full-surface drawing through GDI calls, with a reference doing the same job beside the
// fills, copies, inversions and blends. A Canvas supplies a memory DC over a 32-bit bitmap. An
// AnchorClock starts right before the timed loop and afterwards divides the time per pass by the
// median time of the anchor it is given. The XOR anchors are always built, while pixman's, with
// its stand-alone benchmarks, need TARN_HAVE_PIXMAN. Text drawing has no anchor and reports only
// its rate.
constexpr int kW = 1920, kH = 1080;
constexpr size_t kPixels = static_cast<size_t>(kW) * kH;

// Processor time in milliseconds: ours and the anchor's are timed by the
// processor time they take, so a core shared with other work does not tilt
// their ratio.
double CpuMillis() { return static_cast<double>(std::clock()) * (1e3 / CLOCKS_PER_SEC); }

// Milliseconds of one run of op: the median of five timed groups of runs.
double MedianMillis(const std::function<void()>& op) {
  constexpr int kReps = 10;
  double runs[5];
  for (double& r : runs) {
    const double t0 = CpuMillis();
    for (int i = 0; i < kReps; ++i) {
      op();
      // Makes the compiler treat the pixels as read here, so repeated passes over one buffer are
      // not merged or dropped.
      benchmark::ClobberMemory();
    }
    r = (CpuMillis() - t0) / kReps;
  }
  // The middle value ignores odd groups: 1.0, 1.1, 1.1, 1.3 and 9.0 ms give 1.1.
  std::sort(runs, runs + 5);
  return runs[2];
}

// Times the state loop and reports it over the anchor's time.
class AnchorClock {
 public:
  // Timing starts with construction, so setup that should not count belongs above it.
  AnchorClock() : t0_(CpuMillis()) {}
  void Report(benchmark::State& state, const std::function<void()>& anchor) const {
    // Our time is read before the anchor runs, or its 50 passes would count as ours. 30 ms over 10
    // iterations against an anchor median of 2 ms gives 1.5. The floor of 1 avoids dividing by
    // zero.
    const double ms = (CpuMillis() - t0_) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["x_anchor"] = ms / MedianMillis(anchor);
  }

 private:
  double t0_;
};

// The plain loops the inverting operations are judged against.
void PlainXor(uint32_t* d, const uint32_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] ^= s[i];
}
void PlainXorConstant(uint32_t* d, uint32_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] ^= v;
}

struct Canvas {
  Canvas() {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = kW;
    // A negative height puts the top row first in memory, the order the pixman images use too.
    bi.bmiHeader.biHeight = -kH;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    // The bitmap has to leave the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  HBITMAP bitmap;
  HDC dc;
  HGDIOBJ old;
  void* bits = nullptr;
};

#ifdef TARN_HAVE_PIXMAN
// pixman neither copies nor owns the pixels given to it, so px is declared before img and outlives
// it. Copying is barred because two objects would release one image. The stride is in bytes: 1,920
// x 4 = 7,680.
struct PixCanvas {
  PixCanvas() : px(kPixels), img(pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, px.data(), kW * 4)) {}
  ~PixCanvas() { pixman_image_unref(img); }
  PixCanvas(const PixCanvas&) = delete;
  PixCanvas& operator=(const PixCanvas&) = delete;
  std::vector<uint32_t> px;
  pixman_image_t* img;
};

void PixmanFill(PixCanvas& c) {
  // pixman takes 16 bits a channel, with the 8-bit value in the high byte: 0x1e00, 0x3c00 and
  // 0x5a00 are the 30, 60 and 90 of the GDI brush.
  pixman_color_t colour{0x1e00, 0x3c00, 0x5a00, 0xffff};
  pixman_box32_t box{0, 0, kW, kH};
  pixman_image_fill_boxes(PIXMAN_OP_SRC, c.img, &colour, 1, &box);
}

// A full-size source composited onto a canvas.
struct PixComposite {
  PixComposite(pixman_format_code_t format, uint32_t fill)
      : spx(kPixels, fill), src(pixman_image_create_bits(format, kW, kH, spx.data(), kW * 4)) {}
  ~PixComposite() { pixman_image_unref(src); }
  PixComposite(const PixComposite&) = delete;
  PixComposite& operator=(const PixComposite&) = delete;
  void Run(pixman_op_t op) { pixman_image_composite32(op, src, nullptr, dst.img, 0, 0, 0, 0, 0, 0, kW, kH); }
  std::vector<uint32_t> spx;
  pixman_image_t* src;
  PixCanvas dst;
};

void BM_PixmanFill(benchmark::State& state) {
  PixCanvas c;
  for (auto _ : state) {
    PixmanFill(c);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_PixmanFill);

void PixmanComposite(benchmark::State& state, pixman_op_t op, pixman_format_code_t format, uint32_t fill) {
  PixComposite c(format, fill);
  for (auto _ : state) {
    c.Run(op);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK_CAPTURE(PixmanComposite, BltCopy, PIXMAN_OP_SRC, PIXMAN_x8r8g8b8, 0x00FFFFFFu);
BENCHMARK_CAPTURE(PixmanComposite, Over, PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, 0x80402010u);
#endif

void BM_GdiFillRect(benchmark::State& state) {
  Canvas c;
  HBRUSH b = CreateSolidBrush(RGB(30, 60, 90));
  RECT r{0, 0, kW, kH};
  const AnchorClock clock;
  for (auto _ : state) {
    FillRect(c.dc, &r, b);
    benchmark::ClobberMemory();
  }
#ifdef TARN_HAVE_PIXMAN
  PixCanvas anchor;
  clock.Report(state, [&] { PixmanFill(anchor); });
#endif
  DeleteObject(b);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_GdiFillRect);

void BM_GdiPatInvert(benchmark::State& state) {
  Canvas c;
  HBRUSH b = CreateSolidBrush(RGB(30, 60, 90));
  SelectObject(c.dc, b);
  const AnchorClock clock;
  for (auto _ : state) {
    PatBlt(c.dc, 0, 0, kW, kH, PATINVERT);
    benchmark::ClobberMemory();
  }
  std::vector<uint32_t> plain(kPixels);
  // RGB(30, 60, 90) is stored as the pixel 0x1E3C5A, with red in bits 16 to 23, so both loops XOR
  // the same value.
  clock.Report(state, [&] { PlainXorConstant(plain.data(), 0x1E3C5Au, kPixels); });
  // A selected brush cannot be deleted, so a stock one takes its place first.
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(b);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_GdiPatInvert);

void BM_GdiBitBltCopy(benchmark::State& state) {
  Canvas src, dst;
  const AnchorClock clock;
  for (auto _ : state) {
    BitBlt(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, SRCCOPY);
    benchmark::ClobberMemory();
  }
#ifdef TARN_HAVE_PIXMAN
  PixComposite anchor(PIXMAN_x8r8g8b8, 0x00FFFFFFu);
  clock.Report(state, [&] { anchor.Run(PIXMAN_OP_SRC); });
#endif
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_GdiBitBltCopy);

void BM_GdiBitBltSrcInvert(benchmark::State& state) {
  Canvas src, dst;
  const AnchorClock clock;
  for (auto _ : state) {
    BitBlt(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, SRCINVERT);
    benchmark::ClobberMemory();
  }
  std::vector<uint32_t> a(kPixels, 0x123456u), b(kPixels);
  clock.Report(state, [&] { PlainXor(b.data(), a.data(), kPixels); });
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_GdiBitBltSrcInvert);

void BM_GdiAlphaBlend(benchmark::State& state) {
  Canvas src, dst;
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  auto* p = static_cast<uint32_t*>(src.bits);
  // Colours are premultiplied, as AC_SRC_ALPHA and pixman's a8r8g8b8 both expect, so none exceeds
  // the alpha of 0x80. Red 100 underneath becomes 64 + 100 x 127 / 255, about 114. The fill ends
  // before the clock starts.
  for (int i = 0; i < kW * kH; ++i) p[i] = 0x80402010u;
  const AnchorClock clock;
  for (auto _ : state) {
    AlphaBlend(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, kW, kH, bf);
    benchmark::ClobberMemory();
  }
#ifdef TARN_HAVE_PIXMAN
  PixComposite anchor(PIXMAN_a8r8g8b8, 0x80402010u);
  clock.Report(state, [&] { anchor.Run(PIXMAN_OP_OVER); });
#endif
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_GdiAlphaBlend);

void BM_GdiTextOut(benchmark::State& state) {
  Canvas c;
  // A negative height asks for 13-pixel characters rather than a 13-pixel cell.
  HFONT f = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  SelectObject(c.dc, f);
  // With a transparent background, later passes draw over the earlier text without clearing it.
  SetBkMode(c.dc, TRANSPARENT);
  const char16_t line[] = u"Track 1 - Drums (loop) 120.000 BPM 4/4 C#m";
  int n = static_cast<int>(std::char_traits<char16_t>::length(line));
  for (auto _ : state) {
    for (int y = 0; y < kH; y += 16) TextOutW(c.dc, 8, y, line, n);
    benchmark::ClobberMemory();
  }
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
  state.SetItemsProcessed(state.iterations() * (kH / 16) * n);
}
BENCHMARK(BM_GdiTextOut);

}  // namespace
