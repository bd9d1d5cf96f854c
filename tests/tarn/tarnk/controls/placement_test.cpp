// The placement control: its message table within the minimum and maximum
// counts, drags with and without the clamp flag, the edge arrow, key nudges,
// Escape, Tab walking, double-click adds, and the painted field.
#include <vector>

#include "ctl_support.h"
#include "tarnk/controls/placement.h"
#include "tarnk/controls/placement_internal.h"

namespace ctl_test {
namespace {

// What the owner saw: code, index and the two items, copied during the call.
struct PltSeen {
  int code;
  INT index;
  tKVPLACEITEM before;
  tKVPLACEITEM after;
};
std::vector<PltSeen> g_pltSeen;

void PltRecord(const Heard& h) {
  if (h.msg != WM_NOTIFY) return;
  const auto* p = reinterpret_cast<const tKVPLACEMENT*>(h.lParam);
  g_pltSeen.push_back(PltSeen{h.code, p->index, p->before, p->after});
}

class Placement : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    g_pltSeen.clear();
    onHeard = PltRecord;
    hwnd_ = Child(KVPLACEMENT_CLASS, u"", 0, 10, 10, 200, 150);
    ASSERT_NE(hwnd_, nullptr);
  }
  LRESULT Msg(UINT msg, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(hwnd_, msg, w, l); }
  tKVPLACEMENT* P() { return Pl_Record(hwnd_); }
  tKVPLACEITEM Item(LONG i) {
    tKVPLACEITEM out{};
    Msg(KVPM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&out));
    return out;
  }
  void Put(LONG i, double x, double y, UINT clamp = 1, UINT arrow = 0) {
    tKVPLACEITEM item = Item(i);
    item.x = x;
    item.y = y;
    item.clamp = clamp;
    item.edgeArrow = arrow;
    Msg(KVPM_SETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  HWND hwnd_ = nullptr;
};

TEST_F(Placement, FreshControlAndItsCounts) {
  tKVPLACEMENT* p = P();
  EXPECT_EQ(Msg(KVPM_GETCOUNT), 1);
  tKVPLACEITEM first = Item(0);
  EXPECT_EQ(first.x, 0.5);
  EXPECT_EQ(first.kind, static_cast<UINT>(KVPK_SQUARE));
  EXPECT_EQ(first.ownerValue, -1);
  EXPECT_EQ(first.textColour, RGB(255, 255, 255));
  EXPECT_EQ(p->margin, 6);  // 200 / 30
  EXPECT_EQ(p->hdr.idFrom, 77u);
  EXPECT_EQ(Item(0).clamp, 1u);
  // Out of range: a default item instead of the given one.
  tKVPLACEITEM far = first;
  far.x = 1.5;
  far.kind = KVPK_CIRCLE;
  Msg(KVPM_ADDITEM, 0, reinterpret_cast<LPARAM>(&far));
  EXPECT_EQ(Item(1).kind, static_cast<UINT>(KVPK_SQUARE));
  far.kind = 9;  // above 4 becomes a circle
  EXPECT_EQ(Msg(KVPM_SETITEM, 1, reinterpret_cast<LPARAM>(&far)), 1);
  EXPECT_EQ(far.kind, static_cast<UINT>(KVPK_CIRCLE));
  EXPECT_EQ(Msg(KVPM_SETITEM, 5, reinterpret_cast<LPARAM>(&far)), 0);
  EXPECT_EQ(Msg(KVPM_GETITEM, 2, reinterpret_cast<LPARAM>(&far)), 0);
  EXPECT_EQ(Msg(KVPM_GETITEM, 0, 0), 0);
  struct Case {
    UINT msg;
    WPARAM w;
    LRESULT want;  // then the count
    LONG count;
  } cases[] = {
      {KVPM_SETMINCOUNT, 4, 4, 4},     // filled up to the minimum
      {KVPM_DELETEITEM, 0, 0, 4},      // not below the minimum
      {KVPM_SETCOUNT, 2, 4, 4},        // below the minimum ends at it
      {KVPM_SETMINCOUNT, 0, 4, 4},
      {KVPM_SETCOUNT, 7, 7, 7},
      {KVPM_SETMAXCOUNT, 3, 3, 3},     // items from index 3 on go
      {KVPM_SETCOUNT, 9, 3, 3},        // at most the maximum
      {KVPM_SETMAXCOUNT, 5000, 3, 3},  // never above 1000
      {KVPM_DELETEITEM, 2, 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Msg(c.msg, c.w), c.want) << std::hex << c.msg;
    EXPECT_EQ(Msg(KVPM_GETCOUNT), c.count) << std::hex << c.msg;
  }
  EXPECT_EQ(p->maxCount, 1000);
  Msg(KVPM_SELECT, 1);
  EXPECT_EQ(Msg(KVPM_GETSELECTED), 1);
  Msg(KVPM_SELECT, 9);  // a bad index is ignored
  EXPECT_EQ(Msg(KVPM_GETSELECTED), 1);
  Msg(KVPM_DELETEITEM, 1);
  EXPECT_EQ(Msg(KVPM_GETSELECTED), 0);  // lowered to the last index
  Msg(KVPM_SETXSTEPS, 20, static_cast<LPARAM>(-100));
  EXPECT_DOUBLE_EQ(p->xSteps[0], 0.02);
  EXPECT_DOUBLE_EQ(p->xSteps[1], -0.1);
  UINT cursors[3] = {};
  EXPECT_EQ(Msg(KVPM_GETCURSORS, 0, reinterpret_cast<LPARAM>(cursors)), 1);
  EXPECT_EQ(cursors[0], 55u);
  EXPECT_EQ(cursors[1], 54u);
  EXPECT_EQ(cursors[2], 32512u);
  Msg(KVPM_SETFLAGS, KVPF_OWNERMENU);
  DWORD flags = 0;
  EXPECT_EQ(Msg(KVPM_GETFLAGS, 0, reinterpret_cast<LPARAM>(&flags)), 1);
  EXPECT_EQ(flags, static_cast<DWORD>(KVPF_OWNERMENU));
}

TEST_F(Placement, DragReportsEveryStepAndEscapeRestores) {
  // The item at (100, 75); pressing 3 pixels off its point keeps that offset.
  Msg(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(103, 76));
  ASSERT_EQ(g_pltSeen.size(), 1u);
  EXPECT_EQ(g_pltSeen[0].code, KVPN_PICKED);
  EXPECT_EQ(GetCapture(), hwnd_);
  Msg(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(153, 106));
  ASSERT_EQ(g_pltSeen.size(), 2u);
  EXPECT_EQ(g_pltSeen[1].code, KVPN_MOVED);
  EXPECT_EQ(g_pltSeen[1].before.x, 0.5);
  EXPECT_DOUBLE_EQ(g_pltSeen[1].after.x, 150.0 / 200);
  EXPECT_DOUBLE_EQ(g_pltSeen[1].after.y, 105.0 / 150);
  Msg(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(400, -50));  // clamped to the field
  EXPECT_EQ(Item(0).x, 1.0);
  EXPECT_EQ(Item(0).y, 0.0);
  Msg(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_EQ(Item(0).x, 0.5);
  EXPECT_EQ(g_pltSeen.back().code, KVPN_MOVED);
  EXPECT_EQ(g_pltSeen.back().after.x, 0.5);
  EXPECT_EQ(GetCapture(), hwnd_);  // kept until the release
  Msg(WM_LBUTTONUP, 0, MAKELPARAM(400, -50));
  EXPECT_EQ(GetCapture(), nullptr);
  // A release after a real drag reports the pick again.
  g_pltSeen.clear();
  Msg(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 75));
  Msg(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(110, 75));
  Msg(WM_LBUTTONUP, 0, MAKELPARAM(110, 75));
  ASSERT_EQ(g_pltSeen.size(), 3u);
  EXPECT_EQ(g_pltSeen[2].code, KVPN_PICKED);
  EXPECT_DOUBLE_EQ(g_pltSeen[2].after.x, 110.0 / 200);
}

// An unclamped item leaves the field; its arrow at the nearest edge takes a
// press, and the item jumps under the mouse.
TEST_F(Placement, UnclampedItemShowsAnEdgeArrowThatDrags) {
  Put(0, 0.5, 0.5, 0, 1);
  Msg(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 75));
  Msg(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-60, 75));
  Msg(WM_LBUTTONUP, 0, MAKELPARAM(-60, 75));
  EXPECT_DOUBLE_EQ(Item(0).x, -0.3);
  RECT box{};
  int edge = -1;
  ASSERT_TRUE(Pl_ArrowBox(P(), Item(0), &box, &edge));
  EXPECT_EQ(edge, 0);  // the left edge
  EXPECT_EQ(box.left, 6);
  EXPECT_EQ(box.right, 18);  // margin + 2 x margin
  POINT inArrow{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
  Msg(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(inArrow.x, inArrow.y));
  EXPECT_EQ(P()->dragging, 1u);
  Msg(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(inArrow.x, inArrow.y));
  EXPECT_DOUBLE_EQ(Item(0).x, inArrow.x / 200.0);  // under the mouse
  Msg(WM_LBUTTONUP, 0, 0);
  // Near the other edges the arrow turns: top, right, bottom.
  struct Case {
    double x, y;
    int edge;
  } cases[] = {{0.5, -0.2, 1}, {1.3, 0.5, 2}, {0.5, 1.4, 3}};
  for (const Case& c : cases) {
    Put(0, c.x, c.y, 0, 1);
    ASSERT_TRUE(Pl_ArrowBox(P(), Item(0), &box, &edge));
    EXPECT_EQ(edge, c.edge);
  }
  Put(0, 0.5, 0.5, 0, 1);
  EXPECT_FALSE(Pl_ArrowBox(P(), Item(0), &box, &edge));
}

TEST_F(Placement, KeysNudgeWithinTheField) {
  Put(0, 0.5, 0.5, 0);
  struct Step {
    WPARAM key;
    double x, y;
  } steps[] = {
      {VK_LEFT, 0.49, 0.5}, {VK_DOWN, 0.49, 0.51}, {VK_HOME, 0.0, 0.51}, {VK_LEFT, 0.0, 0.51},  // clamped even unclamped
      {VK_NEXT, 0.0, 1.0},  {VK_DOWN, 0.0, 1.0},   {VK_END, 1.0, 1.0},   {VK_PRIOR, 1.0, 0.0},
  };
  for (const Step& s : steps) {
    g_pltSeen.clear();
    Msg(WM_KEYDOWN, s.key);
    EXPECT_NEAR(Item(0).x, s.x, 1e-9) << s.key;
    EXPECT_NEAR(Item(0).y, s.y, 1e-9) << s.key;
    ASSERT_EQ(g_pltSeen.size(), 1u);
    EXPECT_EQ(g_pltSeen[0].code, KVPN_MOVED);
  }
}

TEST_F(Placement, TabWalksTheItemsThenLeaves) {
  Msg(KVPM_SETCOUNT, 3);
  tKVPLACEITEM fixed = Item(1);
  fixed.selectable = 0;
  Msg(KVPM_SETITEM, 1, reinterpret_cast<LPARAM>(&fixed));
  MSG tab{hwnd_, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
  EXPECT_EQ(Msg(WM_GETDLGCODE, VK_TAB, reinterpret_cast<LPARAM>(&tab)), DLGC_WANTALLKEYS);
  Msg(WM_KEYDOWN, VK_TAB);
  EXPECT_EQ(Msg(KVPM_GETSELECTED), 2);  // item 1 cannot be selected
  EXPECT_EQ(g_pltSeen.back().code, KVPN_PICKED);
  EXPECT_EQ(g_pltSeen.back().index, 2);
  EXPECT_EQ(Msg(WM_GETDLGCODE, VK_TAB, reinterpret_cast<LPARAM>(&tab)), 0);  // the dialog moves on
  EXPECT_EQ(Msg(WM_GETDLGCODE, VK_LEFT, 0), DLGC_WANTALLKEYS);
}

TEST_F(Placement, DoubleClickAddsUntilTheListIsFull) {
  Msg(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(40, 30));
  ASSERT_EQ(Msg(KVPM_GETCOUNT), 2);
  EXPECT_DOUBLE_EQ(Item(1).x, 0.2);
  EXPECT_DOUBLE_EQ(Item(1).y, 0.2);
  EXPECT_EQ(Msg(KVPM_GETSELECTED), 1);
  EXPECT_EQ(g_pltSeen.back().code, KVPN_ADDED);
  EXPECT_EQ(g_pltSeen.back().index, 1);
  Msg(KVPM_SETMAXCOUNT, 2);
  Msg(KVPM_SELECT, 0);
  g_pltSeen.clear();
  Msg(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(170, 130));
  EXPECT_EQ(Msg(KVPM_GETCOUNT), 2);
  EXPECT_TRUE(g_pltSeen.empty());
  EXPECT_EQ(Msg(KVPM_GETSELECTED), 1);  // still moved to the last selectable item
  // A right-click with the owner's menu flag goes to the owner.
  Msg(KVPM_SETFLAGS, KVPF_OWNERMENU);
  Msg(WM_RBUTTONDOWN, 0, MAKELPARAM(5, 5));
  ASSERT_EQ(g_pltSeen.size(), 1u);
  EXPECT_EQ(g_pltSeen[0].code, KVPN_RIGHTCLICK);
}

// Items of every kind with labels beside and inside them, the selected one
// drawn last, and an unclamped item's arrow at the right edge.
TEST_F(Placement, PaintingLooksLikeItsGolden) {
  Msg(KVPM_SETCOUNT, 5);
  struct Look {
    double x, y;
    UINT kind;
    float r, g, b;
    const char16_t* label;
    UINT position;
    float size;
  } looks[] = {
      {0.2, 0.3, KVPK_CIRCLE, 1.0f, 0.0f, 0.0f, u"Left", KVPL_BELOW, 1.5f},
      {0.5, 0.5, KVPK_SQUARE, 0.0f, 0.5f, 1.0f, u"C", KVPL_ABOVE, 2.0f},
      {0.8, 0.25, KVPK_CROSSHAIR, 0.0f, 0.0f, 0.0f, u"Right side", KVPL_RIGHT, 1.0f},
      {0.3, 0.8, KVPK_DOTTED, 0.0f, 0.0f, 0.0f, u"", KVPL_NONE, 1.0f},
      {1.4, 0.7, KVPK_SQUARE, 1.0f, 1.0f, 0.0f, u"", KVPL_NONE, 1.0f},
  };
  for (LONG i = 0; i < 5; ++i) {
    const Look& l = looks[i];
    tKVPLACEITEM item = Item(i);
    item.x = l.x;
    item.y = l.y;
    item.kind = l.kind;
    item.red = l.r;
    item.green = l.g;
    item.blue = l.b;
    int k = 0;
    for (; l.label[k]; ++k) item.label[k] = l.label[k];
    item.label[k] = 0;
    item.labelPosition = l.position;
    item.textColour = RGB(0, 0, 0);
    item.size = l.size;
    item.clamp = i == 4 ? 0 : 1;
    item.edgeArrow = i == 4 ? 1 : 0;
    Msg(KVPM_SETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  Msg(KVPM_SELECT, 1);
  InvalidateRect(hwnd_, nullptr, FALSE);
  UpdateWindow(hwnd_);
  gdi_test::MemCanvas canvas(200, 150);
  Snap(hwnd_, canvas);
  // The selected square keeps its own colour while blink is on.
  EXPECT_EQ(canvas.at(92, 70), RGB(0, 127, 255));
  EXPECT_EQ(canvas.at(40, 39), RGB(255, 0, 0));  // the circle's inside, above its label
  gdi_test::ExpectGolden("placement_looks", canvas);
}

}  // namespace
}  // namespace ctl_test
