// The tab control: items with their values, selection by message (silent)
// and by click (asked and told, refusable), and the display area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/win32.h"
#include "win_support.h"

namespace {

// The handler filters on this id. The outer and the nested tab control both carry it, so the
// notices of either are recorded.
constexpr int kTabsId = 412;

// Notification codes in order of arrival. Tests clear it between steps to see what one click
// caused.
std::vector<UINT> g_tabHeard;
bool g_tabRefuse = false;

// Stands in for the parent's window procedure. The answer goes into *result, where TRUE to
// TCN_SELCHANGING forbids the change, while the returned bool says whether the message was taken
// at all.
bool TabNoteHandler(HWND, UINT m, WPARAM, LPARAM l, LRESULT* result) {
  if (m != WM_NOTIFY) return false;
  auto* nm = reinterpret_cast<NMHDR*>(l);
  if (nm->idFrom != kTabsId) return false;
  g_tabHeard.push_back(nm->code);
  *result = (nm->code == TCN_SELCHANGING && g_tabRefuse) ? TRUE : FALSE;
  return true;
}

class TabControl : public ::testing::Test {
 protected:
  void SetUp() override {
    // Time stands still at 0 unless a test advances it, so clicks do not depend on how fast the
    // machine runs.
    previous_ = Plat_SetClock(&clock_);
    g_tabHeard.clear();
    g_tabRefuse = false;
    win_test::SetHandler(TabNoteHandler);
    top_ = win_test::MakeTop(40, 40, 400, 300, WS_POPUP | WS_VISIBLE);
    tabs_ = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, top_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTabsId)), nullptr, nullptr);
    ASSERT_NE(tabs_, nullptr);
  }
  void TearDown() override {
    win_test::SetHandler(nullptr);
    win_test::Reset();
    // clock_ is a member of the fixture, so it must not stay installed once the fixture is gone.
    Plat_SetClock(previous_);
  }
  // Returns the index the item landed at, which can differ from the one asked for: 99 with two
  // items present gives 2. The const_cast is there because TCITEMW serves both setting and
  // getting, and an insert reads the text.
  LRESULT Insert(int at, const char16_t* text, LPARAM value) {
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = const_cast<LPWSTR>(text);
    item.lParam = value;
    return SendMessageW(tabs_, TCM_INSERTITEMW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item));
  }
  // Reads through a deliberately small buffer: eight units hold seven characters and the
  // terminator, so "A longer name" comes back as "A longe". An index out of range gives "?" and
  // leaves *value alone.
  std::u16string Text(int i, LPARAM* value = nullptr) {
    WCHAR buffer[8] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = buffer;
    item.cchTextMax = 8;
    if (!SendMessageW(tabs_, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item))) return u"?";
    if (value) *value = item.lParam;
    return buffer;
  }
  // Clicks the centre of a tab through injected input, which takes screen coordinates. A failed
  // ASSERT_TRUE leaves this helper but not the test that called it.
  void ClickTab(int i) {
    RECT r{};
    ASSERT_TRUE(SendMessageW(tabs_, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)));
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(tabs_, &p);
    Plat_InjectClick(p.x, p.y, 0);
    win_test::Pump();
  }
  LRESULT Current() { return SendMessageW(tabs_, TCM_GETCURSEL, 0, 0); }
  PlatManualClock clock_{0};
  PlatClock* previous_ = nullptr;
  HWND top_ = nullptr;
  HWND tabs_ = nullptr;
};

TEST_F(TabControl, ItemsKeepTheirValuesWhereInsertedAndDeleted) {
  EXPECT_EQ(Insert(0, u"Beta", 2), 0);
  // Inserted at the same index as Beta, so Beta moves to 1 and Alpha takes 0.
  EXPECT_EQ(Insert(0, u"Alpha", 1), 0);
  EXPECT_EQ(Insert(99, u"A longer name", 3), 2);  // past the end appends
  EXPECT_EQ(SendMessageW(tabs_, TCM_GETITEMCOUNT, 0, 0), 3);
  LPARAM value = 0;
  EXPECT_EQ(Text(0, &value), u"Alpha");
  EXPECT_EQ(value, 1);
  EXPECT_EQ(Text(2, &value), u"A longe");  // cut to the caller's buffer
  EXPECT_EQ(value, 3);
  EXPECT_EQ(Text(3), u"?");

  // The selection follows its item across inserts and deletes.
  EXPECT_EQ(SendMessageW(tabs_, TCM_SETCURSEL, 1, 0), -1);
  // Beta is selected at index 1. Zero inserted before it makes that 2, deleting Zero makes it 1
  // again, and deleting Beta itself leaves no selection, -1.
  Insert(0, u"Zero", 0);
  EXPECT_EQ(Current(), 2);
  SendMessageW(tabs_, TCM_DELETEITEM, 0, 0);
  EXPECT_EQ(Current(), 1);
  SendMessageW(tabs_, TCM_DELETEITEM, 1, 0);
  EXPECT_EQ(Current(), -1);
  // Two items are left, so index 7 is out of range. The selection stays empty.
  EXPECT_EQ(SendMessageW(tabs_, TCM_SETCURSEL, 7, 0), -1);
  SendMessageW(tabs_, TCM_DELETEALLITEMS, 0, 0);
  EXPECT_EQ(SendMessageW(tabs_, TCM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_TRUE(g_tabHeard.empty());  // messages select silently
}

TEST_F(TabControl, AClickAsksThenTellsAndARefusalKeepsTheSelection) {
  Insert(0, u"One", 0);
  Insert(1, u"Two", 0);
  // Starts from a known tab. The message is silent, so g_tabHeard is still empty when the click
  // comes.
  SendMessageW(tabs_, TCM_SETCURSEL, 0, 0);
  ClickTab(1);
  EXPECT_EQ(Current(), 1);
  EXPECT_EQ(g_tabHeard, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
  g_tabHeard.clear();
  ClickTab(1);  // the current tab: nothing to tell
  EXPECT_TRUE(g_tabHeard.empty());
  // With a refusal the parent is asked, but the second notice does not follow, since no change
  // took place.
  g_tabRefuse = true;
  ClickTab(0);
  EXPECT_EQ(Current(), 1);
  EXPECT_EQ(g_tabHeard, (std::vector<UINT>{TCN_SELCHANGING}));

  // A tab control inside another: its notices reach the outer one's parent.
  g_tabRefuse = false;
  g_tabHeard.clear();
  // Insert and ClickTab work on tabs_, so it is pointed at the inner control from here on. The
  // inner one's direct parent is the outer tab control, yet the handler of the top window must
  // still hear the click.
  HWND outer = tabs_;
  tabs_ = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE, 10, 30, 200, 100, outer,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTabsId)), nullptr, nullptr);
  Insert(0, u"Inner", 0);
  Insert(1, u"Other", 0);
  ClickTab(1);
  EXPECT_EQ(g_tabHeard, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
}

TEST_F(TabControl, AdjustRectConvertsBetweenWindowAndDisplayArea) {
  const RECT window{10, 20, 210, 170};
  RECT r = window;
  // FALSE turns a window rectangle into the display area inside it, and TRUE below goes the other
  // way. The same r is passed to both, so the second call must undo the first exactly, on all four
  // sides.
  SendMessageW(tabs_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  EXPECT_GT(r.left, window.left);
  EXPECT_GT(r.top, window.top + 10);  // below the tab row
  EXPECT_LT(r.right, window.right);
  EXPECT_LT(r.bottom, window.bottom);
  SendMessageW(tabs_, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.left, window.left);
  EXPECT_EQ(r.top, window.top);
  EXPECT_EQ(r.right, window.right);
  EXPECT_EQ(r.bottom, window.bottom);
}

}  // namespace
