/*
 * Checks how a window's placement is saved to, loaded from and repaired after the settings store.
 * Records travel as raw bytes: one test saves a window and compares the bytes, while others plant
 * handmade records and look at the resulting window or structure. A result of 0 means that a
 * stored record was used, 1 that none was usable, and E_FAIL a bad mode or missing window. The
 * fixture points the registry at a temporary folder, so tests start without stored placements.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dlgtest_windows.h"
#include "platform/registry/registry_store.h"
#include "support/test_env.h"
#include "tarnk/core/ui/winplacement.h"

namespace {

using dlgtest::E;
using dlgtest::Edges;
using dlgtest::WindowEdges;

// The record as stored: eleven little-endian 32-bit fields.
std::vector<uint8_t> Record(UINT show, POINT maxPos, RECT normal, size_t bytes = 44) {
  // Follows the field order of WINDOWPLACEMENT: length, flags, show command, minimised position,
  // maximised position, normal rectangle. The minimised position is fixed at -1, -1.
  const int32_t f[11] = {44, 0, static_cast<int32_t>(show), -1, -1, maxPos.x, maxPos.y,
                         normal.left, normal.top, normal.right, normal.bottom};
  std::vector<uint8_t> out;
  for (int32_t v : f)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
  // A size below 44 cuts the record short, which is how the tests make incomplete ones.
  out.resize(bytes);
  return out;
}

class WndPlacement : public dlgtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The folder is set before the metric store is opened, so the store's data lands there;
    // TearDown closes the store before the folder is reset.
    Plat_RegistrySetFolder(dir_.path().c_str());
    ASSERT_EQ(KvMetric_Open(&metric_, u"PlacementTest", 0x05000000, nullptr), S_OK);
  }
  void TearDown() override {
    KvMetric_Close(metric_);
    Plat_RegistrySetFolder(nullptr);
    WindowTest::TearDown();
  }
  void Put(LONG id, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(KvSetMetricBinary(metric_, id, bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
  }
  // The default: the work area less a sixteenth on every side.
  static Edges Default() {
    // With a work area of 1280 by 994 the margins are 80 and 62, which gives 80, 62, 1200, 932.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const LONG dx = (work.right - work.left) / 16, dy = (work.bottom - work.top) / 16;
    return {work.left + dx, work.top + dy, work.right - dx, work.bottom - dy};
  }
  tarn_test::TempDir dir_;
  HKVMETRIC metric_ = nullptr;
};

TEST_F(WndPlacement, SaveWritesTheRecordFieldByField) {
  HWND w = Top(120, 80, 300, 200, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  EXPECT_EQ(KvWindowPlacement(w, metric_, 12, KVWP_SAVE), S_OK);
  std::vector<uint8_t> stored(64);
  // The buffer is larger than the record, so the returned 44 is the stored size and not a limit
  // set by the caller.
  ASSERT_EQ(KvGetMetricBinary(metric_, 12, stored.data(), 64), 44u);
  stored.resize(44);
  // Stored edges are right and bottom, not width and height: 120 + 300 = 420 and 80 + 200 = 280.
  EXPECT_EQ(stored, Record(SW_SHOWNORMAL, POINT{-1, -1}, RECT{120, 80, 420, 280}));

  EXPECT_EQ(KvWindowPlacement(nullptr, metric_, 13, KVWP_SAVE), E_FAIL);
  EXPECT_EQ(KvGetMetricBinary(metric_, 13, stored.data(), 44), 0u);  // nothing written for no window
  EXPECT_EQ(KvWindowPlacement(w, metric_, 12, 3), E_FAIL);
  EXPECT_EQ(KvWindowPlacement(w, metric_, 12, -1), E_FAIL);
}

TEST_F(WndPlacement, RestoreNeedsAWholeRecord) {
  HWND w = Top(10, 20, 300, 200, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  EXPECT_EQ(KvWindowPlacement(w, metric_, 1, KVWP_RESTORE), 1);
  // Four bytes short, the record lacks its last field and is ignored as a whole; the window stays
  // where it was.
  Put(1, Record(SW_SHOWNORMAL, POINT{-1, -1}, RECT{200, 100, 600, 400}, 40));
  EXPECT_EQ(KvWindowPlacement(w, metric_, 1, KVWP_RESTORE), 1);
  EXPECT_EQ(WindowEdges(w), (Edges{10, 20, 310, 220}));

  // A maximised position counts only for the default mode.
  Put(1, Record(SW_SHOWNORMAL, POINT{0, 0}, RECT{200, 100, 600, 400}));
  EXPECT_EQ(KvWindowPlacement(w, metric_, 1, KVWP_RESTORE), 0);
  EXPECT_EQ(WindowEdges(w), (Edges{200, 100, 600, 400}));
}

TEST_F(WndPlacement, RestoredPlacementIsNeverMinimisedAndKeepsItsCaptionReachable) {
  HWND w = Top(10, 20, 300, 200, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // Only two pixels of the caption would show above the screen's bottom.
  Put(2, Record(SW_SHOWMINIMIZED, POINT{-1, -1}, RECT{300, 1022, 700, 1322}));
  EXPECT_EQ(KvWindowPlacement(w, metric_, 2, KVWP_RESTORE), 0);
  EXPECT_FALSE(IsIconic(w));
  // The window moves up until its bottom meets the work area's end at 994, keeping its height of
  // 300: 994 - 300 = 694. The stored minimised state is turned into a normal one.
  EXPECT_EQ(WindowEdges(w), (Edges{300, 694, 700, 994}));

  // A caption that shows is left where it is, even partly off the screen.
  Put(2, Record(SW_SHOWNORMAL, POINT{-1, -1}, RECT{-100, 900, 300, 1200}));
  EXPECT_EQ(KvWindowPlacement(w, metric_, 2, KVWP_RESTORE), 0);
  EXPECT_EQ(WindowEdges(w), (Edges{-100, 900, 300, 1200}));
}

TEST_F(WndPlacement, LoadWithDefault) {
  WINDOWPLACEMENT wp{};
  struct Case {
    std::vector<uint8_t> stored;  // empty: nothing stored
    int result;
  } cases[] = {
      {{}, 1},
      {Record(SW_SHOWMAXIMIZED, POINT{-1, -1}, RECT{1, 2, 301, 202}), 0},
      {Record(SW_SHOWNORMAL, POINT{0, 0}, RECT{1, 2, 301, 202}), 1},
      {Record(SW_SHOWNORMAL, POINT{-5, 10}, RECT{1, 2, 301, 202}), 1},
      {Record(SW_SHOWNORMAL, POINT{10, -5}, RECT{1, 2, 301, 202}), 1},
      {Record(SW_SHOWNORMAL, POINT{-1, -1}, RECT{1, 2, 301, 202}, 43), 1},
  };
  LONG id = 100;
  // In default mode a maximised position other than -1, -1 makes the record unusable, as does a
  // single missing byte; the default placement is then filled in and 1 returned.
  for (const Case& c : cases) {
    // A fresh id per case keeps one case's record from being found by the next.
    ++id;
    if (!c.stored.empty()) Put(id, c.stored);
    // Cleared so that values left by the previous case cannot satisfy the checks.
    wp = WINDOWPLACEMENT{};
    EXPECT_EQ(KvLoadWindowPlacement(metric_, id, KVWP_RESTORE_OR_DEFAULT, &wp), c.result) << id;
    if (c.result == 0) {
      EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
      EXPECT_EQ(E(wp.rcNormalPosition), (Edges{1, 2, 301, 202}));
      continue;
    }
    EXPECT_EQ(wp.length, 44u);
    EXPECT_EQ(wp.flags, 0u);
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_EQ(wp.ptMinPosition.x, -1);
    EXPECT_EQ(wp.ptMaxPosition.y, -1);
    EXPECT_EQ(E(wp.rcNormalPosition), Default()) << id;
  }
  // Other modes take any whole record as it is.
  Put(200, Record(SW_SHOWNORMAL, POINT{0, 0}, RECT{1, 2, 301, 202}));
  EXPECT_EQ(KvLoadWindowPlacement(metric_, 200, KVWP_RESTORE, &wp), 0);
  EXPECT_EQ(wp.ptMaxPosition.x, 0);
  EXPECT_EQ(KvLoadWindowPlacement(metric_, 201, KVWP_RESTORE, &wp), 1);
}

TEST_F(WndPlacement, RestoreWithDefaultAppliesEitherOne) {
  HWND w = Top(10, 20, 300, 200, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // The result 1 tells that nothing was stored, yet the window has still been moved to the default
  // placement.
  EXPECT_EQ(KvWindowPlacement(w, metric_, 3, KVWP_RESTORE_OR_DEFAULT), 1);
  EXPECT_EQ(WindowEdges(w), Default());
  Put(3, Record(SW_SHOWNORMAL, POINT{-1, -1}, RECT{50, 60, 450, 360}));
  EXPECT_EQ(KvWindowPlacement(w, metric_, 3, KVWP_RESTORE_OR_DEFAULT), 0);
  EXPECT_EQ(WindowEdges(w), (Edges{50, 60, 450, 360}));
  EXPECT_EQ(KvWindowPlacement(nullptr, metric_, 3, KVWP_RESTORE_OR_DEFAULT), E_FAIL);
}

TEST_F(WndPlacement, FixOnlyMovesHiddenCaptions) {
  WINDOWPLACEMENT wp{};
  wp.showCmd = SW_SHOWMINIMIZED;
  wp.rcNormalPosition = RECT{-500, 100, -10, 300};  // wholly left of the screen
  KvFixWindowPlacement(&wp);
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
  // The rectangle shifts right by 500 until its left edge is 0; the width of 490 and the vertical
  // position are kept.
  EXPECT_EQ(E(wp.rcNormalPosition), (Edges{0, 100, 490, 300}));
  // A maximised state survives, unlike the minimised one above, and the rectangle already repaired
  // stays put on the second call.
  wp.showCmd = SW_SHOWMAXIMIZED;
  KvFixWindowPlacement(&wp);
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  EXPECT_EQ(E(wp.rcNormalPosition), (Edges{0, 100, 490, 300}));
  KvFixWindowPlacement(nullptr);
}

}  // namespace
