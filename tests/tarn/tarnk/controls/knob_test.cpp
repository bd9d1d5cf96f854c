// The knob: its pointer and arc at chosen values, image-list frames, drags
// with the cursor held, wheel, keys, double-click and notifications.
#include <cstring>
#include <memory>
#include <vector>

#include "ctl_support.h"
#include "platform/window/input.h"
#include "tarnk/controls/knob.h"

namespace ctl_test {
namespace {

// Drives a knob by handing it messages directly and checks its value, its callback reports and its
// pixels. The fixture builds the knob in a raw byte buffer, KnobLog appends each report to
// g_knobCalls, and KnobReasons reduces that log to its reason codes for comparison. The log is
// shared by the whole suite, so it is cleared wherever a test must count only what follows. The
// last two tests use real knob windows instead, for parent notifications and for the golden image.
struct KnobCall {
  int reason;
  float value;
};
std::vector<KnobCall> g_knobCalls;

void CALLBACK KnobLog(tKVKNOB*, UINT, UINT, int reason, float value) { g_knobCalls.push_back({reason, value}); }

std::vector<int> KnobReasons() {
  std::vector<int> out;
  for (const KnobCall& c : g_knobCalls) out.push_back(c.reason);
  return out;
}

class Knob : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // The record's size comes from the knob's own code, and the trailing parentheses zero the
    // buffer before Knob_Init sees it.
    mem_.reset(new BYTE[Knob_GetSizeInBytes()]());
    const RECT r{20, 20, 31, 31};
    Knob_Init(K(), 0, &r, parent, 4, 77, KnobLog);
    // Cleared after Knob_Init, so that a report made during set-up could not count towards a test.
    g_knobCalls.clear();
  }
  tKVKNOB* K() { return reinterpret_cast<tKVKNOB*>(mem_.get()); }
  LRESULT Msg(UINT msg, WPARAM w = 0, LPARAM l = 0) { return Knob_HandleMessage(K(), msg, w, l); }
  // The knob drawn alone at (0, 0) of an 11 x 11 canvas.
  std::string Art(float value) {
    Knob_SetLogPos(K(), value, FALSE);
    // The home rectangle is copied before the move, because the canvas covers only (0, 0) to (11,
    // 11) and the knob must return to its place afterwards.
    const RECT at{0, 0, 11, 11}, home = K()->rect;
    Knob_Move(K(), &at);
    gdi_test::MemCanvas c(11, 11);
    Knob_Paint(K(), c.dc, TRUE);
    Knob_Move(K(), &home);
    return c.art(RGB(0, 0, 0));
  }
  std::unique_ptr<BYTE[]> mem_;
};

TEST_F(Knob, PointerAndArcFollowTheValue) {
  // An 11-pixel knob: centre (5, 5), radius 5. The pointer is checked two
  // or three pixels out, the arc at the compass points of its circle.
  struct Case {
    // Angles run clockwise from straight up. Start 225 and range 270 at value 0.5 give 225 + 135 =
    // 360, so the pointer is upright at (5, 2). At value 1 they give 495, which is 135 degrees, so
    // it points down and right at (7, 7).
    float start, range, minimum, maximum, value;
    POINT pointer;
    bool top, right, bottom, left;
  } cases[] = {
      {0, 360, 0, 1, 0, {5, 2}, false, false, false, false},       // the pointer alone, straight up
      {0, 360, 0, 1, 1, {5, 2}, true, true, true, true},           // a full circle
      {0, 360, 0, 1, 0.25f, {8, 5}, false, true, false, false},    // a quarter clockwise (the end pixel left out)
      {225, 270, 0, 1, 0.5f, {5, 2}, true, false, false, true},    // halfway up, back to half past seven
      {225, 270, 0, 1, 1, {7, 7}, true, true, false, true},        // half past four
      {0, 360, 1, 1, 1, {5, 2}, false, false, false, false},       // an empty range rests at the start
  };
  for (const Case& c : cases) {
    // One knob serves all cases, so each case sets all four parameters, or it would inherit those
    // of the case before.
    Knob_SetStartAngle(K(), c.start, FALSE);
    Knob_SetVisRange(K(), c.range, FALSE);
    Knob_SetLogMin(K(), c.minimum, FALSE);
    Knob_SetLogMax(K(), c.maximum, FALSE);
    const std::string art = Art(c.value);
    // A row of the art takes 12 characters, 11 pixels and a separator, so the centre (5, 5) is at
    // index 5 * 12 + 5 = 65.
    auto inked = [&](int x, int y) { return art[static_cast<size_t>(y) * 12 + x] == '#'; };
    SCOPED_TRACE(art);
    EXPECT_TRUE(inked(5, 5)) << "centre";
    EXPECT_TRUE(inked(c.pointer.x, c.pointer.y)) << "pointer";
    EXPECT_EQ(inked(5, 0), c.top);
    EXPECT_EQ(inked(10, 5), c.right);
    EXPECT_EQ(inked(5, 10), c.bottom);
    EXPECT_EQ(inked(0, 5), c.left);
  }
}

// The red part differs by 10 from one frame to the next, so a single pixel tells which frame was
// drawn.
COLORREF KnobFrameColour(int i) { return RGB(10 * i, 100, 200); }

// Builds a list of n plain 4 x 4 frames. The caller owns the list and must destroy it.
HIMAGELIST KnobFrames(int n) {
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR32, n, 0);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  for (int i = 0; i < n; ++i) {
    // Made compatible with the screen, because a fresh memory DC holds a monochrome bitmap and
    // would yield a bitmap without colour.
    HBITMAP b = CreateCompatibleBitmap(screen, 4, 4);
    HGDIOBJ old = SelectObject(mem, b);
    HBRUSH brush = CreateSolidBrush(KnobFrameColour(i));
    const RECT r{0, 0, 4, 4};
    FillRect(mem, &r, brush);
    DeleteObject(brush);
    // The bitmap must leave the DC before ImageList_Add reads it and before it is deleted.
    SelectObject(mem, old);
    ImageList_Add(list, b, nullptr);
    DeleteObject(b);
  }
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return list;
}

TEST_F(Knob, ImageFramesFollowTheValueAndTheLastMarksNeutral) {
  HIMAGELIST five = KnobFrames(5), one = KnobFrames(1);
  const RECT at{0, 0, 4, 4};
  Knob_Move(K(), &at);
  Knob_SetNeutralLogPos(K(), 0.5f);
  // With five images, 0 to 3 cover the range and image 4 appears at the neutral value 0.5. The
  // values 0.3, 0.7 and 1 give frames 1, 2 and 3, and an empty range gives 0. A list of one image
  // shows it even at the neutral value.
  struct Case {
    HIMAGELIST list;
    float minimum, maximum, value;
    int frame;
  } cases[] = {{five, 0, 1, 0, 0},       {five, 0, 1, 0.3f, 1},   {five, 0, 1, 0.5f, 4},
               {five, 0, 1, 1, 3},       {five, 0, 1, 0.7f, 2},  {five, 2, 2, 2, 0},
               {one, 0, 1, 0.5f, 0},     {one, 0, 1, 1, 0}};
  for (const Case& c : cases) {
    Knob_SetImageList(K(), c.list, FALSE);
    Knob_SetLogMin(K(), c.minimum, FALSE);
    Knob_SetLogMax(K(), c.maximum, FALSE);
    Knob_SetLogPos(K(), c.value, FALSE);
    gdi_test::MemCanvas canvas(4, 4);
    Knob_Paint(K(), canvas.dc, FALSE);
    EXPECT_EQ(canvas.at(1, 1), KnobFrameColour(c.frame)) << c.value;
  }
  ImageList_Destroy(five);
  ImageList_Destroy(one);
}

TEST_F(Knob, DragsStepByPixelsHoldTheCursorAndEscapeRestores) {
  POINT anchor{25, 25};
  // The anchor is turned into screen coordinates because GetCursorPos reports in those.
  ClientToScreen(parent, &anchor);
  Msg(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(25, 25));
  EXPECT_EQ(GetCapture(), parent);
  Msg(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(25, 22));
  EXPECT_FLOAT_EQ(K()->value, 1.0f) << "three pixels up by the big step, clamped";
  POINT cursor{};
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, anchor.x);
  EXPECT_EQ(cursor.y, anchor.y);
  // The move counts from the press point, not from the last position: 28 is three below 25, so 1.0
  // loses three steps of 0.1. Counted from 22 it would be six steps and end at 0.4.
  Msg(WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, MAKELPARAM(25, 28));
  EXPECT_NEAR(K()->value, 0.7f, 1e-6) << "Ctrl: three small steps down";
  Msg(WM_KEYDOWN, '5', 0);
  EXPECT_NEAR(K()->value, 0.7f, 1e-6) << "digits wait while dragging";
  Msg(WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(K()->value, 0.0f);
  EXPECT_EQ(GetCapture(), nullptr);
  // Comparing the whole list fixes the number and the order of the reports.
  EXPECT_EQ(KnobReasons(), (std::vector<int>{10, 8, 8, 8, 7, 9}));
  EXPECT_EQ(g_knobCalls.back().value, 0.0f);
}

TEST_F(Knob, WheelKeysAndDoubleClick) {
  Knob_SetLogMin(K(), -1, FALSE);
  Knob_SetLogMax(K(), 1, FALSE);
  // The range is -1 to 1, a big step is 0.5 and a small one 0.1. A wheel turn of 120 is one big
  // step, and -240 is two, from 0 to -1. Half a notch moves nothing but still reports. Page Up
  // from -0.8 would reach -1.3 and stops at -1.
  struct Case {
    UINT msg;
    WPARAM w;
    float before, after;
    int reason;  // 0: none
  } cases[] = {
      {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0, 0.5f, 7},
      {WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), 0, 0.1f, 7},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, 60), 0, 0, 7},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), 0, -1, 7},
      {WM_KEYDOWN, '5', 0.7f, 0, 7},
      {WM_KEYDOWN, '0', 0.7f, -1, 7},
      {WM_KEYDOWN, VK_NUMPAD0 + 5, 0.7f, 0.7f, 0},
      {WM_KEYDOWN, VK_HOME, 0.3f, -1, 1},
      {WM_KEYDOWN, VK_END, 0.3f, 1, 2},
      {WM_KEYDOWN, VK_RIGHT, 0.3f, 0.4f, 3},
      {WM_KEYDOWN, VK_UP, 0.3f, 0.2f, 4},
      {WM_KEYDOWN, VK_PRIOR, -0.8f, -1, 5},
      {WM_KEYDOWN, VK_NEXT, 0.3f, 0.8f, 6},
      {WM_KEYDOWN, VK_F9, 5, 1, 3},  // an unclamped value set from outside clamps at the next step
      {WM_KEYUP, VK_NEXT, 0.3f, 0.3f, 9},
      {WM_LBUTTONDBLCLK, 0, 0.9f, 0, 7},
  };
  for (const Case& c : cases) {
    Knob_SetLogPos(K(), c.before, FALSE);
    EXPECT_FLOAT_EQ(Knob_GetLogPos(K()), c.before);
    // Cleared after the starting value is set, so only the message under test is counted.
    g_knobCalls.clear();
    const LRESULT r = Msg(c.msg, c.w, 0);
    if (c.msg == WM_MOUSEWHEEL) {
      EXPECT_EQ(r, 105);
    }
    EXPECT_NEAR(K()->value, c.after, 1e-6) << c.msg << " " << c.w;
    // An expected reason of 0 means an empty list, so a silent key must make no call at all.
    const std::vector<int> want = c.reason ? std::vector<int>{c.reason} : std::vector<int>{};
    EXPECT_EQ(KnobReasons(), want) << c.msg << " " << c.w;
  }
  // A key the knob does not use reaches the owner; a disabled knob ignores keys.
  Clear();
  Msg(WM_KEYDOWN, 'Q', MAKELPARAM(3, 0x10));
  const std::vector<Heard> keys = Of(WM_NOTIFY);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].code, KVKN_KEYDOWN);
  Msg(WM_ENABLE, FALSE);
  Knob_SetLogPos(K(), 0, FALSE);
  Msg(WM_KEYDOWN, VK_END);
  Msg(WM_MOUSEWHEEL, MAKEWPARAM(0, 120));
  EXPECT_EQ(K()->value, 0.0f);
  // The step functions are called directly here, to show that the disabled state stops them too
  // and not only the messages.
  Knob_BigStep(K(), 1);
  Knob_SmallStep(K(), 1);
  EXPECT_EQ(K()->value, 0.0f);
}

TEST_F(Knob, AWindowReportsToItsParentWhenAsked) {
  HWND w = Child(KVKNOB_CLASS, u"", KVKS_NOTIFY, 100, 100, 21, 21, reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(55)));
  ASSERT_TRUE(w);
  Clear();
  SendMessageW(w, WM_KEYDOWN, VK_END, 0);
  const auto notes = Of(WM_NOTIFY);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].code, KVKN_VALUE);
  EXPECT_EQ(SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0), 105);
  // These codes keep a dialog from taking the arrow keys and characters for its own navigation.
  EXPECT_EQ(SendMessageW(w, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS | DLGC_WANTCHARS);
  DestroyWindow(w);
}

// Knob windows of 31 pixels in a row: the defaults at a quarter, then the
// 225-degree start with a 270-degree sweep at 0, 50 and 100 %, and an even
// width, whose radius is one less.
TEST_F(Knob, PaintingsLookLikeTheirGolden) {
  struct Look {
    float start, range, value;
    int width;
  } looks[] = {{0, 360, 0.25f, 31}, {225, 270, 0, 31}, {225, 270, 0.5f, 31}, {225, 270, 1, 31}, {0, 360, 0.6f, 30}};
  // Five slots of 36 pixels: the knobs start at x = 2, 38, 74, 110 and 146, and the last, 30 wide,
  // ends at 176 of 180.
  gdi_test::MemCanvas canvas(5 * 36, 36);
  int x = 2;
  for (const Look& l : looks) {
    const int w = l.width;
    HWND knob = Child(KVKNOB_CLASS, u"", 0, 0, 0, w, w);
    ASSERT_TRUE(knob);
    // A knob window keeps the pointer to its record in its extra bytes at offset 0. The record is
    // adjusted before Snap, while the window still exists.
    auto* rec = reinterpret_cast<tKVKNOB*>(GetWindowLongPtrW(knob, 0));
    Knob_SetStartAngle(rec, l.start, FALSE);
    Knob_SetVisRange(rec, l.range, FALSE);
    Knob_SetLogPos(rec, l.value, FALSE);
    Snap(knob, canvas, x, 2);
    DestroyWindow(knob);
    x += 36;
  }
  gdi_test::ExpectGolden("knob_looks", canvas);
}

}  // namespace
}  // namespace ctl_test
