// The envelope editor's mouse and keys on a set 1,000 pixels wide and 101
// high showing ticks 0..2,000: a point dragged, the anchor dragged (its
// value only), Esc putting a drag back, double clicks that reset or
// delete but never delete the anchor, and Ctrl's fine steps (a unit per
// pixel for an integer parameter).
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/window/input.h"
#include "project/projprefs.h"
#include "tracks/envelope.h"
#include "tracks/envelope_draw.h"
#include "tracks/envelope_edit.h"
#include "tracks/envelope_menu.h"

namespace {

// Drives the envelope editor with mouse messages and key calls, then reads the points back. Make
// builds a one-envelope set tied to a host record that carries the drag state, At turns a point
// into pixels, and Send passes a message to EnvEdit_WndProc. Modifier keys can be seen in two
// places, the message's key flags and the thread's keyboard state, so the tests that hold Ctrl or
// Shift set both. This helper replaces the whole keyboard state, so passing false twice releases
// every key.
void EmtKeys(bool ctrl, bool shift) {
  BYTE keys[256] = {};
  // The high bit of an entry marks the key as down.
  if (ctrl) keys[VK_CONTROL] = 0x80;
  if (shift) keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
}

class EnvelopeMouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    // Point indices start at 0 with the anchor, so a zeroed host would name the anchor as grabbed;
    // -1 means none.
    host.grabbedPoint = -1;
    host.bandCorner = POINT{-1, -1};
  }
  void TearDown() override {
    EmtKeys(false, false);
    // The set owns the envelope once Make has added it, so env is not destroyed separately.
    EnvEdit_FreeEnvelopes(&set);
    ProjPrefs_Reset();
  }
  void Make(DWORD id, float min, float max, float def, std::vector<tKVENVPOINT> points) {
    // Overwrites the curve of each point, so the third number in the tests' point lists has no
    // effect.
    for (tKVENVPOINT& p : points) p.curve = KVENVCURVE_LINEAR;
    ASSERT_EQ(Envelope_Create(&env, min, max, def, id, static_cast<LONG>(points.size()), points.data()), S_OK);
    ASSERT_EQ(EnvEdit_AddEnvelope(&set, env, -1), S_OK);
    set.endLimit = LLONG_MAX;
    set.selectionFirst = -1;
    set.activeEffectId = -1;
    set.host = &host;
    // With 2,000 ticks across 1,000 pixels, a pixel is two ticks. The 101 rows span 100 steps, so
    // in a 0 to 2 range a pixel is 0.02.
    set.rect = RECT{0, 0, 1000, 101};
    set.viewStart = 0;
    set.viewLength = 2000;
  }
  POINT At(LONG i) { return EnvEdit_PointToXY(&set, env, i, TRUE); }
  int Send(UINT msg, POINT p, WPARAM keys = 0) { return EnvEdit_WndProc(&set, msg, keys, MAKELPARAM(p.x, p.y)); }
  tKVENVPOINT Point(LONG i) const { return static_cast<const tKVENVPOINT*>(env->points->items)[i]; }
  LONG Count() const { return env->points->count; }

  tKVENVHOST host{};
  tKVENVELOPESET set{};
  tKVENVELOPE* env = nullptr;
};

TEST_F(EnvelopeMouseTest, APointFollowsTheMouseAndTheAnchorOnlyChangesItsValue) {
  Make(KVENV_VOLUME, 0.0f, 2.0f, 1.0f, {{0, 1.0f, 1}, {1000, 0.5f, 1}, {1600, 0.5f, 1}});
  const POINT p = At(1);
  ASSERT_EQ(Send(WM_LBUTTONDOWN, p, MK_LBUTTON), 1);
  EXPECT_EQ(host.dragFlags & KVENVDRAG_POINT, KVENVDRAG_POINT);
  Send(WM_MOUSEMOVE, POINT{p.x + 100, p.y - 25}, MK_LBUTTON);
  // Past the next point it stops one tick short of it.
  Send(WM_MOUSEMOVE, POINT{p.x + 400, p.y - 25}, MK_LBUTTON);
  // 400 pixels would take the point from tick 1000 to 1800, past its neighbour at 1600, hence
  // 1599. The 25 pixels upwards add 0.5 to its value.
  Send(WM_LBUTTONUP, POINT{p.x + 400, p.y - 25});
  EXPECT_EQ(Point(1).position, 1599);
  EXPECT_NEAR(Point(1).value, 1.0f, 0.03f);
  EXPECT_EQ(host.dragFlags, 0u);

  const POINT a = At(0);
  Send(WM_LBUTTONDOWN, a, MK_LBUTTON);
  Send(WM_MOUSEMOVE, POINT{a.x + 200, a.y + 25}, MK_LBUTTON);
  Send(WM_LBUTTONUP, POINT{a.x + 200, a.y + 25});
  EXPECT_EQ(Point(0).position, 0);
  EXPECT_NEAR(Point(0).value, 0.5f, 0.03f);
}

TEST_F(EnvelopeMouseTest, EscPutsADragBackAsItWas) {
  Make(KVENV_VOLUME, 0.0f, 2.0f, 1.0f, {{0, 1.0f, 1}, {1000, 0.5f, 1}});
  const POINT p = At(1);
  Send(WM_LBUTTONDOWN, p, MK_LBUTTON);
  Send(WM_MOUSEMOVE, POINT{p.x + 150, p.y - 30}, MK_LBUTTON);
  // Proves that the drag really moved the point; otherwise the checks after Esc would pass without
  // anything being restored.
  ASSERT_NE(Point(1).position, 1000);
  EXPECT_EQ(EnvEdit_OnKey(&set, VK_ESCAPE, TRUE), 1);
  EXPECT_EQ(Point(1).position, 1000);
  EXPECT_FLOAT_EQ(Point(1).value, 0.5f);
  EXPECT_EQ(host.dragFlags, 0u);
  EXPECT_EQ(EnvEdit_OnKey(&set, VK_ESCAPE, TRUE), 0) << "without a drag Esc is not the editor's";
}

TEST_F(EnvelopeMouseTest, DoubleClicksResetValuesAndShiftDeletesButNeverTheAnchor) {
  struct Case {
    const char* what;
    LONG point;
    bool shift;
    LONG count;
    float anchor;
  } const cases[] = {
      {"a point: its default", 1, false, 2, 0.25f},
      {"Shift on a point: deleted", 1, true, 1, 0.25f},
      {"the anchor: its default", 0, false, 2, 1.0f},
      {"Shift on the anchor: its default, kept", 0, true, 2, 1.0f},
  };
  for (const Case& c : cases) {
    EnvEdit_FreeEnvelopes(&set);
    // Each case starts from a fresh set, since the one before may have deleted a point or changed
    // a value.
    set = tKVENVELOPESET{};
    Make(KVENV_VOLUME, 0.0f, 2.0f, 1.0f, {{0, 0.25f, 1}, {1000, 0.5f, 1}});
    EmtKeys(false, c.shift);
    Send(WM_LBUTTONDBLCLK, At(c.point), MK_LBUTTON | (c.shift ? MK_SHIFT : 0));
    EXPECT_EQ(Count(), c.count) << c.what;
    EXPECT_FLOAT_EQ(Point(0).value, c.anchor) << c.what;
    // Point 1 is read only where it still exists and should have been reset; after the Shift case
    // index 1 is gone.
    if (!c.shift && c.point == 1) {
      EXPECT_FLOAT_EQ(Point(1).value, 1.0f) << c.what;
    }
  }
}

TEST_F(EnvelopeMouseTest, CtrlMovesAnIntegerParameterOneUnitPerPixelWithTimeLocked) {
  Make(KVENV_FIRSTPARAM, 0.0f, 100.0f, 50.0f, {{0, 50.0f, 1}, {1000, 40.0f, 1}});
  env->paramType = 0;
  const POINT p = At(1);
  // The button goes down before Ctrl does, so the modifier takes effect in the middle of the drag.
  Send(WM_LBUTTONDOWN, p, MK_LBUTTON);
  EmtKeys(true, false);
  Send(WM_MOUSEMOVE, POINT{p.x + 30, p.y - 10}, MK_LBUTTON | MK_CONTROL);
  Send(WM_MOUSEMOVE, POINT{p.x + 30, p.y - 17}, MK_LBUTTON | MK_CONTROL);
  // The value follows the total distance from the press: 40 + 17 = 57, not 40 + 10 + 17. The 30
  // pixels sideways would be 60 ticks, yet the position stays at 1000.
  Send(WM_LBUTTONUP, POINT{p.x + 30, p.y - 17});
  EXPECT_FLOAT_EQ(Point(1).value, 57.0f);
  EXPECT_EQ(Point(1).position, 1000);
}

}  // namespace

namespace {

// The host snaps a dragged point to its grid (every 100 ticks here); Shift
// drags it freely.
LONGLONG EmtSnap(LONGLONG tick) { return (tick + 50) / 100 * 100; }
// Only the snap entry is filled in; the others are null, so these services suit drags but not the
// menus.
const tKVENVMENUSERVICES kEmtSnapServices = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, EmtSnap};

TEST_F(EnvelopeMouseTest, ADraggedPointSnapsAsTheHostSnapsUnlessShiftIsHeld) {
  EnvEdit_SetMenuServices(&kEmtSnapServices);
  Make(KVENV_VOLUME, 0.0f, 2.0f, 1.0f, {{0, 1.0f, 1}, {1000, 0.5f, 1}});
  struct Case {
    bool shift;
    int dx;  // pixels; two ticks each
    LONGLONG position;
  } const cases[] = {{false, 37, 1100}, {true, 37, 1074}};
  for (const Case& c : cases) {
    EmtKeys(false, c.shift);
    const POINT p = At(1);
    Send(WM_LBUTTONDOWN, p, MK_LBUTTON | (c.shift ? MK_SHIFT : 0));
    Send(WM_MOUSEMOVE, POINT{p.x + c.dx, p.y}, MK_LBUTTON | (c.shift ? MK_SHIFT : 0));
    Send(WM_LBUTTONUP, POINT{p.x + c.dx, p.y});
    EXPECT_EQ(Point(1).position, c.position) << c.shift;
    EnvEdit_FreeEnvelopes(&set);
    set = tKVENVELOPESET{};
    // The Shift case needs its point back at tick 1000, so the set is rebuilt after the first case
    // only.
    if (!c.shift) Make(KVENV_VOLUME, 0.0f, 2.0f, 1.0f, {{0, 1.0f, 1}, {1000, 0.5f, 1}});
  }
  // The services are registered globally and this fixture's TearDown does not clear them.
  EnvEdit_SetMenuServices(nullptr);
}

}  // namespace
