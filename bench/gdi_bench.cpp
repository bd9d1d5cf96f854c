// Filling, blitting and text drawing on a 1920 x 1080 32-bit surface, with
// pixman doing the same fills and blits for comparison.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/gdi.h"

#ifdef TARN_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int kW = 1920, kH = 1080;

struct Canvas {
  Canvas() {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = kW;
    bi.bmiHeader.biHeight = -kH;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  HBITMAP bitmap;
  HDC dc;
  HGDIOBJ old;
  void* bits = nullptr;
};

void BM_GdiFillRect(benchmark::State& state) {
  Canvas c;
  HBRUSH b = CreateSolidBrush(RGB(30, 60, 90));
  RECT r{0, 0, kW, kH};
  for (auto _ : state) {
    FillRect(c.dc, &r, b);
    benchmark::ClobberMemory();
  }
  DeleteObject(b);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_GdiFillRect);

void BM_GdiPatInvert(benchmark::State& state) {
  Canvas c;
  HBRUSH b = CreateSolidBrush(RGB(30, 60, 90));
  SelectObject(c.dc, b);
  for (auto _ : state) {
    PatBlt(c.dc, 0, 0, kW, kH, PATINVERT);
    benchmark::ClobberMemory();
  }
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(b);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_GdiPatInvert);

void BM_GdiBitBltCopy(benchmark::State& state) {
  Canvas src, dst;
  for (auto _ : state) {
    BitBlt(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, SRCCOPY);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_GdiBitBltCopy);

void BM_GdiBitBltSrcInvert(benchmark::State& state) {
  Canvas src, dst;
  for (auto _ : state) {
    BitBlt(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, SRCINVERT);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_GdiBitBltSrcInvert);

void BM_GdiAlphaBlend(benchmark::State& state) {
  Canvas src, dst;
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  auto* p = static_cast<uint32_t*>(src.bits);
  for (int i = 0; i < kW * kH; ++i) p[i] = 0x80402010u;
  for (auto _ : state) {
    AlphaBlend(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, kW, kH, bf);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_GdiAlphaBlend);

void BM_GdiTextOut(benchmark::State& state) {
  Canvas c;
  HFONT f = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  SelectObject(c.dc, f);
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

#ifdef TARN_HAVE_PIXMAN
struct PixCanvas {
  PixCanvas() : px(static_cast<size_t>(kW) * kH), img(pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, px.data(), kW * 4)) {}
  ~PixCanvas() { pixman_image_unref(img); }
  std::vector<uint32_t> px;
  pixman_image_t* img;
};

void BM_PixmanFill(benchmark::State& state) {
  PixCanvas c;
  pixman_color_t colour{0x1e00, 0x3c00, 0x5a00, 0xffff};
  pixman_box32_t box{0, 0, kW, kH};
  for (auto _ : state) {
    pixman_image_fill_boxes(PIXMAN_OP_SRC, c.img, &colour, 1, &box);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_PixmanFill);

// One composite of a full-size source onto the canvas.
void PixmanComposite(benchmark::State& state, pixman_op_t op, pixman_format_code_t format, uint32_t fill) {
  std::vector<uint32_t> spx(static_cast<size_t>(kW) * kH, fill);
  pixman_image_t* src = pixman_image_create_bits(format, kW, kH, spx.data(), kW * 4);
  PixCanvas dst;
  for (auto _ : state) {
    pixman_image_composite32(op, src, nullptr, dst.img, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK_CAPTURE(PixmanComposite, BltCopy, PIXMAN_OP_SRC, PIXMAN_x8r8g8b8, 0x00FFFFFFu);
BENCHMARK_CAPTURE(PixmanComposite, Xor, PIXMAN_OP_XOR, PIXMAN_x8r8g8b8, 0x00FFFFFFu);
BENCHMARK_CAPTURE(PixmanComposite, Over, PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, 0x80402010u);
#endif

}  // namespace
