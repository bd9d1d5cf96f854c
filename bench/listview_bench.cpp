// Painting a report view of 1,000 rows and four columns that fills a
// 1920 x 1080 window (the rows a screen shows, header included), beside
// the floor of any paint of that window: one FillRect of the whole surface,
// timed in the same run. speed_vs_anchor below 1 is how many floors one
// paint of the list costs (0.25: four).
#include <benchmark/benchmark.h>

#include <string>

#include "anchor_timing.h"
#include "platform/gdi.h"
#include "platform/win32.h"
#include "platform/window/listview.h"

namespace {

constexpr int kLvBenchWidth = 1920, kLvBenchHeight = 1080;
constexpr int kLvBenchRows = 1000;

HWND LvBenchMakeList(HWND top) {
  HWND lv = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0,
                            kLvBenchWidth, kLvBenchHeight, top, nullptr, nullptr, nullptr);
  SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  const char16_t* titles[] = {u"Name", u"Length", u"Tempo", u"Key"};
  for (int c = 0; c < 4; ++c) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = const_cast<LPWSTR>(titles[c]);
    col.cx = c == 0 ? 900 : 300;
    SendMessageW(lv, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
  }
  SendMessageW(lv, LVM_SETITEMCOUNT, kLvBenchRows, 0);
  for (int i = 0; i < kLvBenchRows; ++i) {
    std::u16string name = u"Loop ";
    for (char ch : std::to_string(i)) name += static_cast<char16_t>(ch);
    std::u16string subs[] = {u"4 bars", u"120 bpm", u"A minor"};
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    it.iItem = i;
    it.pszText = name.data();
    SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    for (int s = 1; s < 4; ++s) {
      it.iSubItem = s;
      it.pszText = subs[s - 1].data();
      SendMessageW(lv, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    }
  }
  LVITEMW sel{};
  sel.state = sel.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(lv, LVM_SETITEMSTATE, 7, reinterpret_cast<LPARAM>(&sel));
  return lv;
}

void BM_ReportViewPaint1080p(benchmark::State& state) {
  Plat_SetVirtualScreenSize(kLvBenchWidth, kLvBenchHeight);
  HWND top = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, kLvBenchWidth, kLvBenchHeight, nullptr,
                             nullptr, nullptr, nullptr);
  HWND lv = LvBenchMakeList(top);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = kLvBenchWidth;
  bi.bmiHeader.biHeight = -kLvBenchHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP surface = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, surface);
  const RECT all{0, 0, kLvBenchWidth, kLvBenchHeight};
  HBRUSH face = GetSysColorBrush(COLOR_WINDOW);
  int scroll = 0;
  tarnbench::Measure(
      state, double(kLvBenchWidth) * kLvBenchHeight,
      [&] {
        // Scrolled a row each time, so every paint draws other rows' text.
        SendMessageW(lv, LVM_SCROLL, 0, (scroll++ % 2) ? -20 : 20);
        SendMessageW(lv, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
      },
      [&] { FillRect(dc, &all, face); }, true);
  SelectObject(dc, old);
  DeleteObject(surface);
  DeleteDC(dc);
  DestroyWindow(top);
}
BENCHMARK(BM_ReportViewPaint1080p)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
