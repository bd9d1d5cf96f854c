// Game-controller messages on the fader and the pan with a fake controller
// record and a fake spring effect: mapped buttons, axes, the reset and
// centring buttons, the hat and the spring.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ctl_support.h"
#include "fake_effect.h"
#include "platform/threads/clock.h"
#include "platform/window/input.h"
#include "tarnk/controls/controller.h"
#include "tarnk/controls/fader.h"
#include "tarnk/controls/pan.h"
#include "tarnk/controls/valuecontrol.h"

namespace ctl_test {
namespace {

std::vector<int> g_ctlCodes;

int CALLBACK CtlFaderProc(void*, UINT, UINT, int code, INT*, UINT) {
  g_ctlCodes.push_back(code);
  return 0;
}

int CALLBACK CtlPanProc(void*, UINT, UINT, int reason, UINT*, UINT, UINT) {
  g_ctlCodes.push_back(reason);
  return 0;
}

// One controller shared by a windowless fader and a windowless pan. Button
// 0 moves the fader, button 1 resets it; the pan's entries start at 64:
// button 2 steers it, button 3 centres it. The fader's entry of button 2 is
// a reset, which the pan must not see.
class Controller : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    before_ = Plat_SetClock(&clock_);
    map_[KVCTL_FADERBASE + 0] = {KVCTLK_AXIS, 0, 10000, 0, 1, 10000, 0, 0};
    map_[KVCTL_FADERBASE + 1] = {KVCTLK_RESET, 0, 0, 0, 0, 0, 0, 0};
    map_[KVCTL_FADERBASE + 2] = {KVCTLK_RESET, 0, 0, 0, 0, 0, 0, 0};
    map_[KVCTL_PANBASE + 2] = {KVCTLK_PANBUTTON, 0, 10000, 0, 1, 10000, 0, 0};
    map_[KVCTL_PANBASE + 3] = {KVCTLK_PANCENTRE, 0, 0, 0, 0, 0, 0, 0};
    rec_.effect = &effect_;
    rec_.bindingCount = KVCTL_PANBASE + 4;
    rec_.bindings = map_;
    rec_.state.lX = rec_.state.lY = KVCTL_AXISCENTRE;
    fader_.reset(new BYTE[FaderInst_GetSize()]());
    pan_.reset(new BYTE[PanInst_GetSize()]());
    const RECT fr{10, 10, 40, 210}, pr{60, 10, 180, 130};
    FaderInst_Init(F(), KVFS_VERTICAL, &fr, parent, 9, CtlFaderProc, 0);
    PanInst_Init(P(), 0, &pr, parent, 5, CtlPanProc, 0);
    g_ctlCodes.clear();
  }
  void TearDown() override {
    // Both classes forget the record before it goes.
    FaderInst_Message(F(), KVCTLM_RECORD, 0, 0);
    PanInst_Message(P(), KVCTLM_RECORD, 0, 0);
    FaderInst_Deinit(F());
    PanInst_Deinit(P());
    ControlTest::TearDown();
    Plat_SetClock(before_);
  }
  tKVFADER* F() { return reinterpret_cast<tKVFADER*>(fader_.get()); }
  tKVPAN* P() { return reinterpret_cast<tKVPAN*>(pan_.get()); }
  LRESULT Fd(UINT msg, WPARAM w = 0, LPARAM l = 0) { return FaderInst_Message(F(), msg, w, l); }
  LRESULT Pn(UINT msg, WPARAM w = 0, LPARAM l = 0) { return PanInst_Message(P(), msg, w, l); }
  void Hold(UINT button, bool down) { rec_.state.rgbButtons[button] = down ? 0x80 : 0; }
  int NotUsedCount() {
    int n = 0;
    for (const Heard& h : Of(WM_NOTIFY)) n += h.code == KVCTLN_NOTUSED;
    return n;
  }

  PlatManualClock clock_{0};
  PlatClock* before_ = nullptr;
  FakeEffect effect_;
  tKVCONTROLLERMAP map_[KVCTL_PANBASE + 4]{};
  tKVCONTROLLERSTATE rec_{};
  std::unique_ptr<BYTE[]> fader_, pan_;
};

TEST_F(Controller, FaderFollowsAMappedAxisWhileItsButtonIsHeldAndTheSpringFollows) {
  EXPECT_EQ(Fd(KVCTLM_AXIS, 1, 0), 0) << "no record: passed on";
  Clear();
  EXPECT_EQ(Fd(KVCTLM_RECORD, 7, reinterpret_cast<LPARAM>(&rec_)), 0);
  EXPECT_EQ(NotUsedCount(), 1) << "attaching also reaches the owner";
  Clear();
  // The passed-on record carries the message and its words.
  ControlTest::onHeard = [](const Heard& h) {
    const auto* n = reinterpret_cast<const tKVCTRLMSGNOTIFY*>(h.lParam);
    EXPECT_EQ(n->msg, static_cast<UINT>(KVCTLM_HAT));
    EXPECT_EQ(n->wParam, 3u);
    EXPECT_EQ(n->lParam, 4);
  };
  EXPECT_EQ(Fd(KVCTLM_HAT, 3, 4), 0);
  ControlTest::onHeard = nullptr;

  // Press with the stick up, two moves, release: 9, 5, 5, 5, 4, 8.
  Hold(0, true);
  rec_.state.lY = 65535;
  EXPECT_EQ(Fd(KVCTLM_BUTTON, 0, 0x80), 1);
  EXPECT_EQ(F()->positions[0], 100);
  EXPECT_EQ(rec_.bound, F());
  EXPECT_EQ(effect_.Y().lOffset, 10000);
  EXPECT_EQ(effect_.Y().dwPositiveSaturation, 0u) << "the spring lets go while steering";
  EXPECT_EQ(effect_.X().lOffset, 0);
  EXPECT_EQ(effect_.X().dwPositiveSaturation, 0u) << "the other axis' record is empty";
  EXPECT_EQ(effect_.flags.back(), static_cast<DWORD>(DIEP_TYPESPECIFICPARAMS | DIEP_NORESTART));
  rec_.state.lY = KVCTL_AXISCENTRE;
  EXPECT_EQ(Fd(KVCTLM_AXIS, 1), 1);
  EXPECT_EQ(F()->positions[0], 50);
  rec_.state.lY = 0;
  EXPECT_EQ(Fd(KVCTLM_AXIS, 1), 1);
  EXPECT_EQ(F()->positions[0], 0);
  Clear();
  EXPECT_EQ(Fd(KVCTLM_AXIS, 0), 0) << "a horizontal axis does not move a vertical fader";
  EXPECT_EQ(NotUsedCount(), 1);
  Hold(0, false);
  EXPECT_EQ(Fd(KVCTLM_BUTTON, 0, 0), 1);
  EXPECT_EQ(g_ctlCodes, (std::vector<int>{9, 5, 5, 5, 4, 8}));
  EXPECT_EQ(effect_.Y().lOffset, -10000);
  EXPECT_EQ(effect_.Y().dwPositiveSaturation, 10000u);
  Clear();
  EXPECT_EQ(Fd(KVCTLM_AXIS, 1), 0) << "idle: passed on";
  EXPECT_EQ(Fd(KVCTLM_RECENTRE), 1);
  EXPECT_EQ(effect_.Y().dwPositiveSaturation, 5000u);
}

TEST_F(Controller, FaderResetScaleNeutralMappingAndRefusedEntries) {
  Fd(KVCTLM_RECORD, 0, reinterpret_cast<LPARAM>(&rec_));
  Fd(KVVM_SETPOS, 0, 80);
  g_ctlCodes.clear();
  EXPECT_EQ(Fd(KVCTLM_BUTTON, 1, 0x80), 1);
  EXPECT_EQ(F()->positions[0], F()->neutral);
  EXPECT_EQ(g_ctlCodes, (std::vector<int>{4}));

  // Scale 2.0 saturates the axis before the range applies.
  map_[KVCTL_FADERBASE + 0].vScale = 20000;
  Hold(0, true);
  rec_.state.lY = 49152;
  Fd(KVCTLM_BUTTON, 0, 0x80);
  EXPECT_EQ(F()->positions[0], 100);
  rec_.state.lY = 24576;
  Fd(KVCTLM_AXIS, 1);
  EXPECT_EQ(F()->positions[0], 25);
  Hold(0, false);
  Fd(KVCTLM_BUTTON, 0, 0);

  // A kind-2 mapping on a tapered fader reaches the neutral value, not the top.
  map_[KVCTL_FADERBASE + 0] = {KVCTLK_AXISTONEUTRAL, 0, 10000, 0, 1, 10000, 0, 0};
  tKVFADERSETTINGS s{-1000, 120, 0, 1, 0, KVFS_TAPER, KVFS_TAPER, 0, nullptr};
  INT positions[2] = {0, 0};
  s.positions = positions;
  Fd(KVFM_SETALL, 0, reinterpret_cast<LPARAM>(&s));
  Hold(0, true);
  rec_.state.lY = 65535;
  Fd(KVCTLM_BUTTON, 0, 0x80);
  EXPECT_NEAR(F()->positions[0], F()->neutral, 1);
  Hold(0, false);
  Fd(KVCTLM_BUTTON, 0, 0);
  // A range set without the taper style renews the taper all the same, so a
  // kind-2 mapping never reads one left from an older range.
  s = {-600, 60, 0, 1, 0, 0, KVFS_TAPER, 0, positions};
  Fd(KVFM_SETALL, 0, reinterpret_cast<LPARAM>(&s));
  INT offset = 0, span = 0;
  KvValue_ComputeTaper(false, -600, 60, &offset, &span);
  EXPECT_EQ(F()->taperOffset, offset);
  EXPECT_EQ(F()->taperSpan, std::max(span, 1));

  // Entries past the table, buttons past 31 and too few mappings go to the owner.
  Clear();
  EXPECT_EQ(Fd(KVCTLM_BUTTON, 40, 0x80), 0);
  rec_.bindingCount = KVCTL_FADERBASE + 1;
  EXPECT_EQ(Fd(KVCTLM_BUTTON, 1, 0x80), 0);
  rec_.bindingCount = 1;
  EXPECT_EQ(Fd(KVCTLM_BUTTON, 0, 0x80), 0);
  EXPECT_EQ(NotUsedCount(), 3);
}

TEST_F(Controller, PanSteersOnBothAxesCentresAndKeepsItsBindingsApart) {
  Pn(KVCTLM_RECORD, 0, reinterpret_cast<LPARAM>(&rec_));
  Hold(2, true);
  rec_.state.lX = 65535;
  rec_.state.lY = 0;
  EXPECT_EQ(Pn(KVCTLM_BUTTON, 2, 0x80), 1) << "the pan's entry at button + 64, not the fader's reset";
  EXPECT_NEAR(P()->x, 1.0, 1e-9);
  EXPECT_NEAR(P()->y, -1.0, 1e-9);
  EXPECT_EQ(rec_.bound, P());
  EXPECT_EQ(effect_.X().lOffset, 10000);
  EXPECT_EQ(effect_.Y().lOffset, -10000);
  EXPECT_EQ(effect_.X().dwPositiveSaturation, 0u);
  rec_.state.lX = KVCTL_AXISCENTRE + 16384;
  EXPECT_EQ(Pn(KVCTLM_AXIS, 0), 1);
  EXPECT_NEAR(P()->x, 16384.0 / 32767.0, 1e-9);
  EXPECT_EQ(effect_.X().lOffset, static_cast<LONG>(std::floor(16384.0 / 32767.0 * 10000 + 0.5)));
  Hold(2, false);
  EXPECT_EQ(Pn(KVCTLM_AXIS, 0), 1) << "the held button let go ends the gesture";
  EXPECT_EQ(g_ctlCodes, (std::vector<int>{9, 5, 5, 8}));
  EXPECT_EQ(effect_.X().dwPositiveSaturation, 10000u);

  g_ctlCodes.clear();
  EXPECT_EQ(Pn(KVCTLM_BUTTON, 3, 0x80), 1);
  EXPECT_EQ(P()->x, 0.0);
  EXPECT_EQ(P()->y, 0.0);
  EXPECT_EQ(effect_.X().lOffset, 0);
  EXPECT_EQ(effect_.X().dwPositiveSaturation, 5000u);
  EXPECT_EQ(g_ctlCodes, (std::vector<int>{4}));

  // The spring follows the puck moved by the keys.
  Pn(WM_KEYDOWN, VK_NUMPAD0 + 3, 1);
  EXPECT_EQ(effect_.X().lOffset, 10000);
  EXPECT_EQ(effect_.Y().lOffset, -10000);

  // The fader's button 2 is its own reset; the pan's state is untouched.
  Fd(KVCTLM_RECORD, 0, reinterpret_cast<LPARAM>(&rec_));
  Fd(KVVM_SETPOS, 0, 90);
  EXPECT_EQ(Fd(KVCTLM_BUTTON, 2, 0x80), 1);
  EXPECT_EQ(F()->positions[0], F()->neutral);
  EXPECT_NEAR(P()->x, 1.0, 1e-9);

  Clear();
  rec_.bindingCount = 2;
  EXPECT_EQ(Pn(KVCTLM_BUTTON, 2, 0x80), 0) << "fewer than three mappings";
  EXPECT_EQ(Pn(KVCTLM_AXIS, 0), 0) << "no button held";
  EXPECT_EQ(NotUsedCount(), 2);
}

TEST_F(Controller, HatLetGoThroughAStraightDirectionKeepsTheDiagonal) {
  Pn(KVCTLM_RECORD, 0, reinterpret_cast<LPARAM>(&rec_));
  struct Step {
    int advanceMs;
    LPARAM angle;
    double x, y;
  } quick[] = {{0, 4500, 1, 1}, {100, 0, 0, 1}, {100, 65535, 1, 1}},
    slow[] = {{0, 13500, 1, -1}, {20, 18000, 0, -1}, {300, 65535, 0, -1}},
    around[] = {{0, 27000, -1, 0}, {10, 35999, 0, 1}, {10, 65535, 0, 1}};
  for (const auto* steps : {quick, slow, around}) {
    for (int i = 0; i < 3; ++i) {
      clock_.AdvanceMs(steps[i].advanceMs);
      EXPECT_EQ(Pn(KVCTLM_HAT, 0, steps[i].angle), 1);
      EXPECT_NEAR(P()->x, steps[i].x, 1e-9) << steps[i].angle;
      EXPECT_NEAR(P()->y, steps[i].y, 1e-9) << steps[i].angle;
    }
  }
}

}  // namespace
}  // namespace ctl_test
