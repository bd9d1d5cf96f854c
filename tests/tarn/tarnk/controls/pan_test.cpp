// The pan control: levels from the position, the message table and its
// refusals, the position text, puck drags and mute clicks, the window form
// and painting.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ctl_support.h"
#include "tarnk/controls/pan.h"
#include "tarnk/controls/pan_internal.h"

namespace ctl_test {
namespace {

std::vector<int> g_pnReasons;

int CALLBACK PanLogProc(void*, UINT, UINT, int reason, UINT*, UINT, UINT) {
  g_pnReasons.push_back(reason);
  return 0;
}

class Pan : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    g_pnReasons.clear();
    mem_.reset(new BYTE[PanInst_GetSize()]());
  }
  void TearDown() override {
    if (live_) PanInst_Deinit(P());
    ControlTest::TearDown();
  }
  tKVPAN* P() { return reinterpret_cast<tKVPAN*>(mem_.get()); }
  tKVPAN* Inst(DWORD style, RECT rect = RECT{0, 0, 120, 120}) {
    if (live_) PanInst_Deinit(P());
    std::memset(P(), 0, PanInst_GetSize());
    PanInst_Init(P(), style, &rect, parent, 5, PanLogProc, 0);
    live_ = true;
    return P();
  }
  LRESULT Msg(UINT msg, WPARAM w = 0, LPARAM l = 0) { return PanInst_Message(P(), msg, w, l); }
  void Place(double x, double y, int mode = 0, UINT sounding = 0xFF) {
    tKVPANPOSITION pos{x, y, mode, sounding};
    Msg(0x60B, 0, reinterpret_cast<LPARAM>(&pos));
  }
  std::unique_ptr<BYTE[]> mem_;
  bool live_ = false;
};

TEST_F(Pan, LevelsOfTheLeftAndRightEdgeLoudspeakers) {
  tKVPAN* p = Inst(0);
  Msg(0x606, 0, 0x88);
  EXPECT_EQ(p->channelCount, 2u);
  struct Case {
    double x, y;
    UINT right, left;
  } cases[] = {{-1, 0, 10, 100}, {0, 0, 55, 55}, {1, 0, 100, 10}};
  for (const Case& c : cases) {
    Place(c.x, c.y, 0, 0x88);
    EXPECT_EQ(Msg(0x600, MAKEWPARAM(0, 1)), static_cast<LRESULT>(c.right)) << c.x;
    EXPECT_EQ(Msg(0x600, MAKEWPARAM(0, 2)), static_cast<LRESULT>(c.left)) << c.x;
  }
  // Muting the left one zeroes its slot only; the slot count stays.
  Msg(0x604, 0, 0x80);
  EXPECT_EQ(Msg(0x600, MAKEWPARAM(0, 2)), 0);
  EXPECT_EQ(Msg(0x600, MAKEWPARAM(0, 1)), 100);
  EXPECT_EQ(p->channelCount, 2u);
}

TEST_F(Pan, MessageTableAndRefusals) {
  tKVPAN* p = Inst(0);
  Msg(0x606, 0, 0x3F);
  UINT levels[8];
  std::fill(levels, levels + 8, 0xDEADu);
  Msg(0x600, 0, reinterpret_cast<LPARAM>(levels));
  EXPECT_NE(levels[5], 0xDEADu);
  EXPECT_EQ(levels[6], 0xDEADu);  // six slots only
  // k above the channel count is outside the levels: refused.
  EXPECT_EQ(Msg(0x600, MAKEWPARAM(0, 7)), 0);
  Place(0.5, 0.5, -1);
  EXPECT_EQ(p->mode, 0);  // -1 becomes 0
  for (int bad : {13, -2, 99}) {
    Place(-0.5, -0.5, bad);
    EXPECT_EQ(p->x, 0.5) << bad;
    tKVPANSTATE s{0.1, 0.1, bad, 0, 0xFF, 0, 0};
    Msg(0x602, 0, reinterpret_cast<LPARAM>(&s));
    EXPECT_EQ(p->x, 0.5) << bad;
  }
  tKVPANSTATE s{-0.25, 0.75, 3, 0x01, 0xFF, 0x02, 1};
  Msg(0x602, 1, reinterpret_cast<LPARAM>(&s));
  tKVPANSTATE back{};
  Msg(0x601, 0, reinterpret_cast<LPARAM>(&back));
  EXPECT_EQ(back.x, -0.25);
  EXPECT_EQ(back.mode, 3);
  EXPECT_EQ(back.axisLock, 1u);
  EXPECT_EQ(Msg(0x603), 0x01);
  EXPECT_EQ(Msg(0x608), 0x02);
  EXPECT_EQ(Msg(0x60D), 1);
  EXPECT_EQ(Msg(0x605), 0xFF);
}

TEST_F(Pan, ModesMuteThroughTheirTables) {
  tKVPAN* p = Inst(KVPS_MODESMUTE);
  Place(0, 0, 9, 0x01);  // pinned on loudspeaker 0, which alone sounds
  tKVPANPOSITION pos{};
  Msg(0x60A, 0, reinterpret_cast<LPARAM>(&pos));
  EXPECT_EQ(pos.sounding, 0x01u);
  EXPECT_EQ(pos.mode, 9);
  EXPECT_EQ(Pn_EffectiveMuted(p), 0xFEu);
  // What 0x60A reports comes back unchanged through 0x60B.
  for (int mode : {1, 5, 12}) {
    Place(0.2, -0.3, mode, 0x5A);
    Msg(0x60A, 0, reinterpret_cast<LPARAM>(&pos));
    EXPECT_EQ(pos.sounding, 0x5Au) << mode;
  }
}

TEST_F(Pan, PositionText) {
  tKVPAN* p = Inst(0);
  struct Case {
    double x, y;
    const char16_t* want;
  } cases[] = {{-0.005, 0.5, u"Center, Front: 50 %"},
               {-0.25, -0.5, u"Left: 25 %, Rear: 50 %"},
               {0.3, 0, u"Right: 30 %, Center"},
               {0, 0, u"Center, Center"}};
  for (const Case& c : cases) {
    p->x = c.x;
    p->y = c.y;
    WCHAR text[64];
    Msg(0x607, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::u16string(text), c.want);
  }
}

TEST_F(Pan, PuckDragsAndLoudspeakerClicksMute) {
  tKVPAN* p = Inst(KVPS_NOFOCUS);
  POINT c{(p->puckRect.left + p->puckRect.right) / 2, (p->puckRect.top + p->puckRect.bottom) / 2};
  Msg(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
  Msg(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p->travel.left, c.y));
  Msg(WM_LBUTTONUP, 0, MAKELPARAM(p->travel.left, c.y));
  EXPECT_EQ(g_pnReasons, (std::vector<int>{9, 5, 4, 8}));
  EXPECT_DOUBLE_EQ(p->x, -1.0);
  EXPECT_NEAR(p->y, 0.0, 0.05);
  g_pnReasons.clear();
  const RECT& r = p->speakers[1].rect;
  LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  for (int i = 0; i < 2; ++i) {
    Msg(WM_LBUTTONDOWN, MK_LBUTTON, at);
    Msg(WM_LBUTTONUP, 0, at);
    EXPECT_EQ(Msg(0x603), i == 0 ? 0x02 : 0x00);
  }
  EXPECT_EQ(g_pnReasons, (std::vector<int>{9, 4, 8, 9, 4, 8}));
  // An inactive pan ignores the mouse.
  Msg(0x611, 0);
  Msg(WM_LBUTTONDOWN, MK_LBUTTON, at);
  Msg(WM_LBUTTONUP, 0, at);
  EXPECT_EQ(Msg(0x603), 0);
}

TEST_F(Pan, WindowFormReportsToItsParent) {
  HWND w = Child(KVPAN_CLASS, u"", 0x59 | WS_TABSTOP, 10, 10, 100, 100);
  ASSERT_TRUE(w);
  auto* p = reinterpret_cast<tKVPAN*>(GetWindowLongPtrW(w, 0));
  ASSERT_TRUE(p);
  POINT c{(p->puckRect.left + p->puckRect.right) / 2, (p->puckRect.top + p->puckRect.bottom) / 2};
  SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
  SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
  auto n = Of(WM_NOTIFY);
  ASSERT_GE(n.size(), 1u);
  EXPECT_EQ(n[0].code, KVPN_SCROLL);
  DestroyWindow(w);
}

TEST_F(Pan, PaintingLooksLikeItsGolden) {
  gdi_test::MemCanvas canvas(250, 120, RGB(255, 0, 255));
  tKVPAN* p = Inst(KVPS_BORDER, RECT{4, 4, 116, 116});
  Place(-0.4, 0.6);
  Msg(0x604, 0, 0x22);
  PanInst_Draw(p, canvas.dc);
  tKVPAN second{};
  RECT r{130, 4, 246, 116};
  PanInst_Init(&second, KVPS_CIRCLE, &r, parent, 6, PanLogProc, 0);
  PanInst_Message(&second, 0x611, 0, 0);  // inactive: drawn dim
  PanInst_Draw(&second, canvas.dc);
  PanInst_Deinit(&second);
  EXPECT_EQ(canvas.at(248, 60), RGB(255, 0, 255));  // nothing beyond the control
  gdi_test::ExpectGolden("pan_looks", canvas);
}

}  // namespace
}  // namespace ctl_test
