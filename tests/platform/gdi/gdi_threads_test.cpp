// Drawing from several threads at once: each thread has its own DC, while
// stock objects, fonts and glyph caches are shared.
#include "gdi_support.h"

#include <thread>

using gdi_test::MemCanvas;

namespace {

// Paints one fixed scene on a canvas of its own and returns a copy of the 120 x 40 pixels, taken
// before the canvas goes away. The same face must give the same pixels, whichever thread paints.
std::vector<uint32_t> Paint(const char16_t* face) {
  MemCanvas c(120, 40);
  HFONT f = CreateFontW(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, face);
  HGDIOBJ old = SelectObject(c.dc, f);
  HBRUSH b = CreateSolidBrush(RGB(10, 200, 30));
  HRGN clip = CreateEllipticRgn(0, 0, 120, 40);
  SelectClipRgn(c.dc, clip);
  RECT r{5, 5, 60, 30};
  FillRect(c.dc, &r, b);
  SetBkMode(c.dc, TRANSPARENT);
  TextOutW(c.dc, 4, 10, u"Mixer 1: -6.0 dB", 16);
  // The font has to leave the DC before it is deleted, as GDI does not delete a font that is still
  // selected.
  SelectObject(c.dc, old);
  DeleteObject(f);
  DeleteObject(b);
  DeleteObject(clip);
  return std::vector<uint32_t>(c.bits, c.bits + 120 * 40);
}

TEST(GdiThreads, ParallelPaintsMatchASinglePaint) {
  for (const char16_t* face : {u"Arial", u"Tarn Test"}) {
    std::vector<uint32_t> want = Paint(face);
    std::vector<std::thread> threads;
    std::vector<int> same(4, 0);
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        int ok = 0;
        for (int i = 0; i < 10; ++i) ok += Paint(face) == want;
        // Each thread writes its own int, read after the joins, so no lock is needed.
        same[t] = ok;
      });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(same[t], 10) << "thread " << t;
  }
}

}  // namespace
