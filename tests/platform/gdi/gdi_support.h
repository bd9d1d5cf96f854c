// Shared helpers of the drawing tests: a surface the tests own, memory DCs
// on 32-bit bitmaps, pixel reads and golden PNG files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi.h"

namespace gdi_test {

// A window surface: 0x00RRGGBB pixels, filled with one colour.
class TestSurface : public GdiSurface {
 public:
  TestSurface(int w, int h, uint32_t fill = 0xFFFFFF, POINT origin = {0, 0}, SIZE size = {0, 0})
      : w_(w), h_(h), px_(static_cast<size_t>(w) * h, fill), origin_(origin),
        size_(size.cx ? size : SIZE{w, h}) {}
  GdiRaster pixels() override {
    GdiRaster r;
    r.bits = reinterpret_cast<uint8_t*>(px_.data());
    r.width = w_;
    r.height = h_;
    r.stride = w_ * 4;
    return r;
  }
  POINT origin() override { return origin_; }
  SIZE size() override { return size_; }
  uint32_t at(int x, int y) const { return px_[static_cast<size_t>(y) * w_ + x] & 0xFFFFFF; }
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  int w_, h_;
  std::vector<uint32_t> px_;
  POINT origin_;
  SIZE size_;
};

// A memory DC holding a 32-bit top-down DIB section filled with `fill`.
struct MemCanvas {
  MemCanvas(int w, int h, COLORREF fill = RGB(255, 255, 255));
  ~MemCanvas();
  MemCanvas(const MemCanvas&) = delete;
  MemCanvas& operator=(const MemCanvas&) = delete;
  // Pixel as COLORREF.
  COLORREF at(int x, int y) const;
  uint32_t raw(int x, int y) const { return bits[static_cast<size_t>(y) * w + x]; }
  // Rows of characters: '#' where the pixel equals `ink`, '.' elsewhere.
  std::string art(COLORREF ink, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) const;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
  int w, h;
};

// A 1-bit memory bitmap in its own DC.
struct MonoCanvas {
  MonoCanvas(int w, int h);
  ~MonoCanvas();
  MonoCanvas(const MonoCanvas&) = delete;
  MonoCanvas& operator=(const MonoCanvas&) = delete;
  bool bit(int x, int y) const;  // true = 1 (white)
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
};

// Golden images: tests/data/gdi/<name>.png. With TARN_UPDATE_GOLDEN=1 in
// the environment the image is written instead of compared.
bool WritePng(const std::string& path, const uint32_t* px, int w, int h);
bool ReadPng(const std::string& path, std::vector<uint32_t>& px, int& w, int& h);
// Exact comparison (no anti-aliasing involved).
void ExpectGolden(const std::string& name, const MemCanvas& c);
// Comparison by ImageMagick: at most `maxPixels` pixels may differ by more
// than `fuzzPercent`.
void ExpectGoldenFuzzy(const std::string& name, const MemCanvas& c, int fuzzPercent, int maxPixels);

}  // namespace gdi_test
