// The element window's scroll state and its scroll bar without a window:
// extents, pages and offsets clamped, zoom levels, the bar hidden while all
// fits, arrows dropped from a narrow bar, a right-arrow click scrolling by a
// twentieth of the page, a thumb drag, and a click routed to the element
// under it.
#include "mixer/elementwnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/window.h"
#include "platform/window/metrics.h"

namespace {

struct ElemTestSeen {
  std::vector<UINT> messages;  // input reaching the content
  std::vector<POINT> helpAsked;  // points the content was asked the help topic of
  std::vector<DWORD> topics;     // what the view's help found
};
ElemTestSeen g_elemTestSeen;

DWORD ElemTest_ContentHit(tKVVIEWELEMENT*, int, int, LPWSTR tip, int) {
  tip[0] = u'T';
  tip[1] = 0;
  return 7;
}
LRESULT ElemTest_ContentInput(tKVVIEWELEMENT*, UINT msg, WPARAM, LPARAM) {
  g_elemTestSeen.messages.push_back(msg);
  return 0;
}
const tKVELEMENTOPS kElemTestContent = {nullptr, nullptr, ElemTest_ContentHit, nullptr, nullptr, ElemTest_ContentInput,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
DWORD ElemTest_ContentHelp(tKVVIEWELEMENT*, int x, int y) {
  g_elemTestSeen.helpAsked.push_back(POINT{x, y});
  return 4711;
}
const tKVELEMENTOPS kElemTestHelpedContent = {nullptr, nullptr, ElemTest_ContentHit, nullptr, nullptr,
                                              ElemTest_ContentInput, nullptr, nullptr, ElemTest_ContentHelp,
                                              nullptr, nullptr, nullptr};
// The view's help: the topic of the request's point (taken as a client point).
void ElemTest_ViewHelp(tKVELEMENTWND* w, const HELPINFO* info) {
  g_elemTestSeen.topics.push_back(ElementWnd_HelpAt(w, info->MousePos.x, info->MousePos.y));
}
const tKVELEMENTWNDOPS kElemTestHelpedView = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              ElemTest_ViewHelp};

class ElementWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_elemTestSeen = ElemTestSeen{};
    ElementWnd_Construct(&w, &kElemTestContent, nullptr, KVESB_NOZOOM | KVESB_NOGRIPS | KVESB_AUTOHIDE);
  }
  // Lays out a client area and gives the content an extent.
  void Place(LONG cx, LONG cy, LONG extent) {
    ElementWnd_Layout(&w, cx, cy);
    ElementWnd_SetHExtent(&w, extent);
    ElementWnd_Layout(&w, cx, cy);
  }
  static LPARAM At(LONG x, LONG y) { return MAKELPARAM(x, y); }
  tKVELEMENTWND w{};
};

TEST_F(ElementWndTest, OffsetsPagesAndExtentsStayInRange) {
  Place(500, 200, 2000);
  EXPECT_EQ(w.availWidth, 500);
  EXPECT_EQ(w.hPage, 500);
  const struct {
    LONG delta, offset;
  } scrolls[] = {{100, 100}, {10000, 1500}, {-99999, 0}, {-1, 0}};
  for (const auto& s : scrolls) {
    ElementWnd_ScrollBy(&w, s.delta);
    EXPECT_EQ(w.hOffset, s.offset) << "by " << s.delta;
  }
  // An extent past the limit is clamped; one that shrinks pulls the offset in.
  ElementWnd_SetHExtent(&w, 0x2000000);
  EXPECT_EQ(w.hbar.extent, KVEW_MAXEXTENT);
  ElementWnd_SetHPos(&w, 1400, 500, 0);
  ElementWnd_SetHExtent(&w, 1200);
  EXPECT_EQ(w.hOffset, 700);
  // A page wider than the extent puts the offset at 0.
  ElementWnd_SetHPos(&w, 300, 5000, 0);
  EXPECT_EQ(w.hOffset, 0);
  EXPECT_EQ(w.hPage, 1200);
  // A requested page narrower than the window is the window's width.
  ElementWnd_SetHPos(&w, 10, 50, 0);
  EXPECT_EQ(w.hPage, 500);
  EXPECT_EQ(w.hOffset, 10);
}

TEST_F(ElementWndTest, ZoomLevelsOfWidths) {
  Place(400, 200, 4000);
  const struct {
    LONG width, level;
  } cases[] = {{100, 0}, {400, 0}, {600, 1}, {800, 2}, {1600, 4}, {3200, 6}, {4000, 7}};
  for (const auto& c : cases) EXPECT_EQ(ElementWnd_LevelOfWidth(&w, c.width), c.level) << c.width;
  EXPECT_EQ(ElementWnd_WidthOfLevel(&w, 3), 600);
  EXPECT_EQ(ElementWnd_WidthOfLevel(&w, 100), 4000) << "never past the extent";
}

TEST_F(ElementWndTest, TheBarHidesWhileAllFitsAndDropsArrowsWhenNarrow) {
  const LONG barHeight = std::max(GetSystemMetrics(SM_CYHSCROLL), 14);
  Place(600, 300, 400);
  EXPECT_EQ(w.hbar.base.height, 0) << "everything fits";
  EXPECT_EQ(w.content.bottom, 300) << "the strips use the whole height";
  Place(600, 300, 2000);
  EXPECT_EQ(w.hbar.base.height, barHeight);
  EXPECT_EQ(w.content.bottom, 300 - barHeight);
  EXPECT_EQ(w.hbar.edges[0], GetSystemMetrics(SM_CXHSCROLL)) << "a left arrow";
  // Narrower than the least thumb and two arrows: no arrows.
  const LONG narrow = std::max(GetSystemMetrics(SM_CXHTHUMB), 12) + 2 * GetSystemMetrics(SM_CXHSCROLL) - 1;
  Place(narrow, 300, 2000);
  EXPECT_EQ(w.hbar.edges[0], 0);
  EXPECT_EQ(w.hbar.edges[1], narrow);
  // A bar too low for the window keeps out of the way.
  Place(600, barHeight - 1, 2000);
  EXPECT_EQ(w.hbar.base.height, 0);
}

TEST_F(ElementWndTest, ArrowClicksScrollByATwentiethOfThePageAndTheThumbDrags) {
  Place(610, 300, 3000);
  const tKVVIEWELEMENT& bar = w.hbar.base;
  const LONG y = bar.rect.top + 2;
  const LONG rightArrow = w.hbar.edges[1] + 1;
  ASSERT_EQ(ElemScroll_HitTest(&w.hbar, rightArrow, y), static_cast<DWORD>(KVESB_RIGHTARROW));
  ElementWnd_Proc(&w, nullptr, WM_LBUTTONDOWN, MK_LBUTTON, At(rightArrow, y));
  ElementWnd_Proc(&w, nullptr, WM_LBUTTONUP, 0, At(rightArrow, y));
  EXPECT_EQ(w.hOffset, 610 / 20);
  // Page areas move half a page.
  const RECT thumb = ElemScroll_ThumbRect(&w.hbar);
  ElementWnd_Proc(&w, nullptr, WM_LBUTTONDOWN, MK_LBUTTON, At(thumb.right + 20, y));
  ElementWnd_Proc(&w, nullptr, WM_LBUTTONUP, 0, At(thumb.right + 20, y));
  EXPECT_EQ(w.hOffset, 610 / 20 + 610 / 2);
  // The thumb follows the pointer in content units.
  const RECT now = ElemScroll_ThumbRect(&w.hbar);
  const LONG grab = (now.left + now.right) / 2;
  const LONG before = w.hOffset;
  ElementWnd_Proc(&w, nullptr, WM_LBUTTONDOWN, MK_LBUTTON, At(grab, y));
  ElementWnd_Proc(&w, nullptr, WM_MOUSEMOVE, MK_LBUTTON, At(grab + 50, y));
  ElementWnd_Proc(&w, nullptr, WM_LBUTTONUP, 0, At(grab + 50, y));
  EXPECT_EQ(w.hOffset, before + 50 * 3000 / w.hbar.trackLength);
  EXPECT_EQ(w.hbar.pressed, 0);
  EXPECT_TRUE(g_elemTestSeen.messages.empty()) << "the content saw none of the bar's clicks";
  // A click above the bar goes to the content, with its code and tip.
  ElementWnd_Proc(&w, nullptr, WM_LBUTTONDOWN, MK_LBUTTON, At(50, 50));
  EXPECT_EQ(w.hitCode, 7u);
  EXPECT_EQ(w.tipText[0], u'T');
  EXPECT_EQ(g_elemTestSeen.messages, (std::vector<UINT>{WM_LBUTTONDOWN}));
}

TEST_F(ElementWndTest, AMinimisedOrEmptySizeKeepsTheLastLayout) {
  Place(600, 300, 2000);
  const RECT content = w.content;
  ElementWnd_Proc(&w, nullptr, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
  ElementWnd_Proc(&w, nullptr, WM_SIZE, SIZE_RESTORED, MAKELPARAM(0, 0));
  EXPECT_TRUE(EqualRect(&content, &w.content));
  EXPECT_EQ(w.clientWidth, 600);
}

// WM_HELP goes to the view's help operation, which asks the element under
// the point for its topic; without that operation the request is passed on.
TEST_F(ElementWndTest, HelpGoesToTheViewAndTheElementUnderThePointGivesTheTopic) {
  HELPINFO info{};
  info.cbSize = sizeof info;
  info.MousePos = POINT{50, 50};
  EXPECT_EQ(ElementWnd_Proc(&w, nullptr, WM_HELP, 0, reinterpret_cast<LPARAM>(&info)), 0);
  ElementWnd_Construct(&w, &kElemTestHelpedContent, &kElemTestHelpedView, KVESB_NOZOOM | KVESB_NOGRIPS);
  Place(600, 300, 3000);
  const LONG barY = w.hbar.base.rect.top + 2;
  ASSERT_GT(w.hbar.base.height, 0);
  for (const POINT at : {POINT{50, 50}, POINT{300, barY}, POINT{700, 50}}) {
    info.MousePos = at;
    EXPECT_EQ(ElementWnd_Proc(&w, nullptr, WM_HELP, 0, reinterpret_cast<LPARAM>(&info)), 1);
  }
  EXPECT_EQ(g_elemTestSeen.topics, (std::vector<DWORD>{4711, 0, 0})) << "the content, the bar, outside";
  ASSERT_EQ(g_elemTestSeen.helpAsked.size(), 1u);
  EXPECT_EQ(g_elemTestSeen.helpAsked[0].x, 50);
  EXPECT_EQ(g_elemTestSeen.helpAsked[0].y, 50);
}

}  // namespace
