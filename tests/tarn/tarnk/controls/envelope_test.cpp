// The envelope control: its fresh state, the point list's rules (marker
// cut, passed-over points, end points, the Ctrl rule, index checks), drags
// with Escape and the right button, and read-only beeps.
#include <vector>

#include "ctl_support.h"
#include "platform/sound/system_sounds.h"
#include "tarnk/controls/envelope.h"

using ctl_test::ControlTest;

namespace {
int g_envlBeeps = 0;
void CALLBACK EnvlTestSound(void*, PlatSystemSoundCall call, LPCWSTR, DWORD) {
  if (call == PlatSystemSoundCall::MessageBeep) ++g_envlBeeps;
}
}  // namespace

class EnvelopeCtl : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    g_envlBeeps = 0;
    Plat_SetSystemSoundHook(EnvlTestSound, nullptr);
  }
  void TearDown() override {
    Plat_SetSystemSoundHook(nullptr, nullptr);
    ControlTest::TearDown();
  }
  // 100 x 100 pixels over 0..100 on both axes: pixel x = x, pixel y = 100 - y.
  HWND Make(DWORD capacity = 0) {
    HWND w = Child(KVENVELOPE_CLASS, u"", 0, 0, 0, 100, 100);
    EXPECT_TRUE(w);
    if (capacity) {
      EXPECT_EQ(SendMessageW(w, KVEM_SETCAPACITY, 0, capacity), static_cast<LRESULT>(capacity));
    }
    SendMessageW(w, KVEM_NOTIFY, 0, reinterpret_cast<LPARAM>(parent));
    return w;
  }
  static tKVENVELOPE* Rec(HWND w) { return reinterpret_cast<tKVENVELOPE*>(GetWindowLongPtrW(w, 0)); }
  static void Set(HWND w, std::vector<POINT> pts) {
    SendMessageW(w, KVEM_SETPOINTS, pts.size(), reinterpret_cast<LPARAM>(pts.data()));
  }
  static std::vector<POINT> Get(HWND w) {
    std::vector<POINT> pts(64);
    pts.resize(static_cast<size_t>(SendMessageW(w, KVEM_GETPOINTS, 64, reinterpret_cast<LPARAM>(pts.data()))));
    return pts;
  }
  static void Mouse(HWND w, UINT msg, POINT p, WPARAM keys = 0) { SendMessageW(w, msg, keys, MAKELPARAM(p.x, p.y)); }
  // The notifications posted to the parent, oldest first.
  std::vector<LPARAM> Notes() {
    std::vector<LPARAM> v;
    MSG m;
    while (PeekMessageW(&m, parent, KVEM_NOTIFY, KVEM_NOTIFY, PM_REMOVE)) v.push_back(m.lParam);
    return v;
  }
};

bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }
std::ostream& operator<<(std::ostream& o, const POINT& p) { return o << "(" << p.x << "," << p.y << ")"; }

TEST_F(EnvelopeCtl, AFreshControlMovesItsTwoPointsTogetherUntilTheCapacityIsRaised) {
  HWND w = Make();
  EXPECT_EQ(Get(w), (std::vector<POINT>{{0, 100}, {100, 100}}));
  EXPECT_EQ(SendMessageW(w, KVEM_GETCAPACITY, 0, 0), 2);
  EXPECT_EQ(SendMessageW(w, KVEM_GETMINCOUNT, 0, 0), 2);
  // A press on the line selects both points; the drag moves them in y only.
  Mouse(w, WM_LBUTTONDOWN, {50, 0}, MK_LBUTTON);
  Mouse(w, WM_MOUSEMOVE, {70, 40}, MK_LBUTTON);
  Mouse(w, WM_LBUTTONUP, {70, 40});
  EXPECT_EQ(Get(w), (std::vector<POINT>{{0, 60}, {100, 60}}));
  EXPECT_EQ(Rec(w)->selFirst, -1) << "the press's selection goes with the release";
  EXPECT_EQ(Notes().size(), 1u);

  EXPECT_EQ(SendMessageW(w, KVEM_SETCAPACITY, 0, 4096), 0) << "beyond 4095";
  EXPECT_EQ(SendMessageW(w, KVEM_SETCAPACITY, 0, 8), 8);
  EXPECT_EQ(Get(w), (std::vector<POINT>{{0, 100}, {100, 100}})) << "a new capacity resets";
  // Now a press on the line adds a point at the mouse and drags it.
  Mouse(w, WM_LBUTTONDOWN, {40, 0}, MK_LBUTTON);
  Mouse(w, WM_MOUSEMOVE, {40, 30}, MK_LBUTTON);
  Mouse(w, WM_LBUTTONUP, {40, 30});
  EXPECT_EQ(Get(w), (std::vector<POINT>{{0, 100}, {40, 70}, {100, 100}}));
  // A second point at the same pixel x beeps.
  SendMessageW(w, KVEM_RESET, 0, 0);
  Set(w, {{0, 50}, {40, 50}, {100, 50}});
  EXPECT_EQ(Env_AddAtPixel(Rec(w), POINT{40, 20}), -1);
  EXPECT_EQ(Env_AddAtPixel(Rec(w), POINT{100, 50}), -1) << "right of every point";
}

TEST_F(EnvelopeCtl, ThePointListKeepsItsRules) {
  struct Case {
    const char* what;
    std::vector<POINT> points;
    LONG first, last;
    LONG dx, dy;
    BOOL xNeedsCtrl, ctrl;
    std::vector<POINT> after;
  } cases[] = {
      {"moved right past two points deletes both", {{0, 50}, {20, 50}, {30, 50}, {40, 50}, {50, 50}, {100, 50}}, 1, 1,
       25, 0, FALSE, FALSE, {{0, 50}, {45, 50}, {50, 50}, {100, 50}}},
      {"moved left past a point deletes it", {{0, 50}, {20, 50}, {30, 50}, {60, 50}, {100, 50}}, 3, 3, -35, 0, FALSE,
       FALSE, {{0, 50}, {20, 50}, {25, 50}, {100, 50}}},
      {"point 0 in the selection: y only", {{0, 50}, {50, 50}, {100, 50}}, 0, 1, 10, -10, FALSE, FALSE,
       {{0, 40}, {50, 40}, {100, 50}}},
      {"the last point in it: y only", {{0, 50}, {50, 50}, {100, 50}}, 1, 2, -10, 60, FALSE, FALSE,
       {{0, 50}, {50, 100}, {100, 100}}},
      {"x needs Ctrl, Ctrl up: y only", {{0, 50}, {50, 50}, {100, 50}}, 1, 1, 10, 5, TRUE, FALSE,
       {{0, 50}, {50, 55}, {100, 50}}},
      {"x needs Ctrl, Ctrl down", {{0, 50}, {50, 50}, {100, 50}}, 1, 1, 10, 5, TRUE, TRUE,
       {{0, 50}, {60, 55}, {100, 50}}},
      {"x stays strictly inside the range", {{0, 50}, {50, 50}, {100, 50}}, 1, 1, 80, 0, FALSE, FALSE,
       {{0, 50}, {99, 50}, {100, 50}}},
  };
  HWND w = Make(10);
  tKVENVELOPE* e = Rec(w);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set(w, c.points);
    e->selFirst = c.first;
    e->selLast = c.last;
    e->xNeedsCtrl = c.xNeedsCtrl;
    EXPECT_TRUE(Env_MoveSelection(e, c.dx, c.dy, c.ctrl));
    EXPECT_EQ(Get(w), c.after);
  }
  e->xNeedsCtrl = FALSE;

  // A locked point in the selection keeps it still; a locked neighbour stops it.
  Set(w, {{0, 50}, {30, 50}, {60, 50}, {100, 50}});
  EXPECT_EQ(SendMessageW(w, KVEM_LOCK, 1, 4), 0) << "index 4 names no point";
  EXPECT_EQ(SendMessageW(w, KVEM_LOCK, 1, 2), 1);
  e->selFirst = e->selLast = 2;
  EXPECT_FALSE(Env_MoveSelection(e, 5, 0, FALSE));
  e->selFirst = e->selLast = 1;
  EXPECT_TRUE(Env_MoveSelection(e, 50, 0, FALSE));
  EXPECT_EQ(Get(w)[1].x, 60) << "lands on the locked point's x";
  EXPECT_FALSE(Env_DeletePoint(e, 0));
  EXPECT_FALSE(Env_DeletePoint(e, static_cast<LONG>(e->count) - 1));

  // Limits need an existing point; they hold a point's y.
  Set(w, {{0, 50}, {50, 50}, {100, 50}});
  EXPECT_EQ(SendMessageW(w, KVEM_LIMITYMAX, 3, 60), 0) << "index 3 names no point";
  EXPECT_EQ(SendMessageW(w, KVEM_LIMITYMAX, 1, 60), 1);
  e->selFirst = e->selLast = 1;
  EXPECT_FALSE(Env_MoveSelection(e, 0, 20, FALSE));
  EXPECT_TRUE(Env_MoveSelection(e, 0, 5, FALSE));
  EXPECT_EQ(SendMessageW(w, KVEM_UNLIMIT, 1, 0), 1);
  EXPECT_EQ(SendMessageW(w, KVEM_UNLIMIT, 1, 0), 0);

  // The marker at 60 cuts the envelope there.
  SendMessageW(w, KVEM_MARKERON, 1, 0);
  SendMessageW(w, KVEM_SETMARKER, 0, 60);
  Set(w, {{0, 10}, {30, 20}, {80, 30}, {100, 40}});
  EXPECT_EQ(Get(w), (std::vector<POINT>{{0, 10}, {30, 20}, {60, 40}}));
  LONG marker = 0;
  SendMessageW(w, KVEM_GETMARKER, 0, reinterpret_cast<LPARAM>(&marker));
  EXPECT_EQ(marker, 60);

  // Normalising drops points that do not increase and clamps into range.
  SendMessageW(w, KVEM_MARKERON, 0, 0);
  Set(w, {{5, 10}, {40, 20}, {40, 30}, {150, 40}, {90, 50}});
  SendMessageW(w, KVEM_NORMALISE, 0, 0);
  EXPECT_EQ(Get(w), (std::vector<POINT>{{0, 10}, {40, 20}, {100, 40}})) << "the first point at the x maximum stays";
}

TEST_F(EnvelopeCtl, EscapePutsADraggedPointBackAndTheRightButtonLeavesIt) {
  HWND w = Make(4);
  Set(w, {{0, 50}, {50, 50}, {100, 50}});
  Notes();
  Mouse(w, WM_LBUTTONDOWN, {50, 50}, MK_LBUTTON);
  Mouse(w, WM_MOUSEMOVE, {52, 20}, MK_LBUTTON);
  EXPECT_EQ(Get(w)[1], (POINT{52, 80}));
  SendMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(Get(w)[1], (POINT{50, 50}));
  EXPECT_EQ(Notes(), std::vector<LPARAM>{-1});
  EXPECT_NE(GetCapture(), w);

  Mouse(w, WM_LBUTTONDOWN, {50, 50}, MK_LBUTTON);
  Mouse(w, WM_MOUSEMOVE, {50, 10}, MK_LBUTTON);
  Mouse(w, WM_RBUTTONDOWN, {50, 10}, MK_RBUTTON);
  EXPECT_EQ(Get(w)[1], (POINT{50, 90}));
  EXPECT_NE(GetCapture(), w);
  // Not during a drag, the right button deletes the point under it.
  Mouse(w, WM_RBUTTONDOWN, {50, 10}, MK_RBUTTON);
  EXPECT_EQ(Get(w).size(), 2u);
  EXPECT_EQ(g_envlBeeps, 0);
  Mouse(w, WM_RBUTTONDOWN, {30, 30}, MK_RBUTTON);
  EXPECT_EQ(g_envlBeeps, 1) << "beside the points";
}

TEST_F(EnvelopeCtl, ReadOnlyBeepsAtEveryInputAndChangesNothing) {
  HWND w = Make(4);
  SendMessageW(w, KVEM_READONLY, 1, 0);
  Mouse(w, WM_LBUTTONDOWN, {50, 0}, MK_LBUTTON);
  Mouse(w, WM_LBUTTONUP, {50, 0});
  Mouse(w, WM_RBUTTONDOWN, {0, 0}, MK_RBUTTON);
  SendMessageW(w, WM_KEYDOWN, VK_DELETE, 0);
  SendMessageW(w, WM_KEYUP, VK_DELETE, 0);
  EXPECT_EQ(g_envlBeeps, 4);
  EXPECT_EQ(Get(w), (std::vector<POINT>{{0, 100}, {100, 100}}));
  EXPECT_NE(GetCapture(), w);
}

TEST_F(EnvelopeCtl, LooksAfterABandAndAMarkerDrag) {
  HWND w = Make(8);
  SendMessageW(w, KVEM_DIAGONAL, 1, 0);
  SendMessageW(w, KVEM_MARKERON, 1, 0);
  Set(w, {{0, 20}, {25, 80}, {50, 40}, {75, 60}, {100, 30}});
  // The marker dragged from the right edge to 90 cuts the last point there;
  // a band then selects the middle points.
  Mouse(w, WM_LBUTTONDOWN, {98, 50}, MK_LBUTTON);
  Mouse(w, WM_MOUSEMOVE, {90, 50}, MK_LBUTTON);
  Mouse(w, WM_LBUTTONUP, {90, 50});
  EXPECT_EQ(Get(w).back(), (POINT{90, 30}));
  Mouse(w, WM_LBUTTONDOWN, {40, 5}, MK_LBUTTON);
  Mouse(w, WM_MOUSEMOVE, {80, 70}, MK_LBUTTON);
  Mouse(w, WM_LBUTTONUP, {80, 70});
  EXPECT_EQ(Rec(w)->selFirst, 2);
  EXPECT_EQ(Rec(w)->selLast, 3);
  gdi_test::MemCanvas c(100, 100);
  ctl_test::Snap(w, c);
  gdi_test::ExpectGolden("envelope_looks", c);
}
