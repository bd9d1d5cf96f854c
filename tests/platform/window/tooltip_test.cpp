// The tool-tip control on the manual clock: tools and their record sizes,
// the delays, where the texts come from, and what hides a tip.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/resmodule/resmodule_ids.h"
#include "tests/platform/gdi/gdi_support.h"
#include "platform/files/pathmap.h"
#include "support/test_env.h"
#include "platform/threads/clock.h"
#include "platform/win32.h"
#include "win_support.h"

using namespace win_test;

namespace {

constexpr UINT_PTR kToolId = 42;
// In client coordinates of the tool's window. The right and bottom edges lie outside, so (20, 20)
// and (25, 22) hit the tool while (60, 60) and (200, 150) miss it.
const RECT kToolRect{10, 10, 60, 40};
// Where the window's client area starts on the screen (a popup: no frame).
constexpr int kTipLeft = 100, kTipTop = 100;

// What the test's window answers to TTN_GETDISPINFOW.
struct Answer {
  std::u16string inBuffer;      // copied into szText
  LPWSTR pointer = nullptr;     // else given as lpszText
  HINSTANCE hinst = nullptr;    // with pointer: a string resource of this module
  int asked = 0;
  NMTTDISPINFOW last{};
} g_answer;

// Returns true with *result set when it has answered, false for a message it leaves alone. It runs
// inside the control's own call, while the control waits for the text.
bool AnswerTooltip(HWND, UINT m, WPARAM, LPARAM l, LRESULT* result) {
  if (m != WM_NOTIFY) return false;
  auto* di = reinterpret_cast<NMTTDISPINFOW*>(l);
  if (di->hdr.code != TTN_GETDISPINFOW) return false;
  ++g_answer.asked;
  // Copied before the answer is filled in, so the tests see the header and lParam as the control
  // sent them.
  g_answer.last = *di;
  di->hinst = g_answer.hinst;
  // With a pointer, szText stays as it came. Otherwise at most 80 units are written, the size of
  // szText, and the terminating zero goes in when the text is shorter than that.
  if (g_answer.pointer) di->lpszText = g_answer.pointer;
  else
    for (size_t i = 0; i <= g_answer.inBuffer.size() && i < 80; ++i)
      di->szText[i] = i < g_answer.inBuffer.size() ? g_answer.inBuffer[i] : u'\0';
  *result = 0;
  return true;
}

class Tooltips : public ::testing::Test {
 public:
  void SetUp() override {
    // The manual clock goes in before the windows exist, so the delays run on it from the start.
    previous_ = Plat_SetClock(&clock_);
    g_answer = Answer{};
    g_answer.inBuffer = u"Save the template";
    SetHandler(AnswerTooltip);
    top_ = MakeTop(kTipLeft, kTipTop, 300, 200, WS_POPUP | WS_VISIBLE);
    tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, top_, nullptr, nullptr, nullptr);
    ASSERT_NE(tip_, nullptr);
    // The times in the tests rest on these two values: 299 + 1 ms brings the tip up, 1999 + 1 ms
    // more takes it down.
    SendMessageW(tip_, TTM_SETDELAYTIME, TTDT_INITIAL, 300);
    SendMessageW(tip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, 2000);
  }
  // The tip goes while its parent and the manual clock are still in place. The old clock comes
  // back last; clock_ is a member and dies with the fixture, so it must not stay installed.
  void TearDown() override {
    DestroyWindow(tip_);
    SetHandler(nullptr);
    Reset();
    Plat_SetClock(previous_);
  }
  // Returns the control's own answer. The record is the full native struct whatever size says:
  // size goes into cbSize alone, so a test can claim a size that does not match the memory.
  BOOL Add(UINT size = TTTOOLINFOW_V2_SIZE32, LPWSTR text = LPSTR_TEXTCALLBACKW, UINT_PTR id = kToolId,
           UINT flags = 0, HWND hwnd = nullptr) {
    TOOLINFOW ti{};
    ti.cbSize = size;
    ti.uFlags = flags;
    ti.hwnd = hwnd ? hwnd : top_;
    ti.uId = id;
    ti.rect = kToolRect;
    ti.lpszText = text;
    ti.lParam = 77;
    return static_cast<BOOL>(SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  }
  // The pointer moves to a client point of `hwnd` and the move is relayed.
  void MoveTo(int x, int y, HWND hwnd = nullptr) {
    hwnd = hwnd ? hwnd : top_;
    POINT s{x, y};
    ClientToScreen(hwnd, &s);
    // The injection takes screen coordinates and the relayed message client ones: (20, 20) in top_
    // is injected as (120, 120). Pumping before the relay lets the real move arrive first, so the
    // pointer already stands there when the control gets the message.
    Plat_InjectMouseMove(s.x, s.y);
    Pump();
    Relay(WM_MOUSEMOVE, x, y, hwnd);
  }
  // Hands the control a message as an owner's message loop would, without moving the pointer. The
  // time and pt of the MSG stay zero; the position is in lParam.
  void Relay(UINT msg, int x, int y, HWND hwnd = nullptr) {
    MSG m{};
    m.hwnd = hwnd ? hwnd : top_;
    m.message = msg;
    m.lParam = MAKELPARAM(x, y);
    SendMessageW(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
  }
  // Steps the clock, then pumps so that timers now due are handled before the look. Steps add up
  // across calls: 299 and then 1 make 300 ms since the hover began.
  bool ShownAfter(int ms) {
    clock_.AdvanceMs(ms);
    Pump();
    return IsWindowVisible(tip_) != FALSE;
  }
  PlatManualClock clock_{0};
  PlatClock* previous_ = nullptr;
  HWND top_ = nullptr, tip_ = nullptr;
};

TEST_F(Tooltips, ToolRecordsOfThe32BitAndTheNativeSizesAreTakenOthersRefused) {
  struct Case {
    UINT size;
    BOOL taken;
  } cases[] = {{TTTOOLINFOW_V1_SIZE32, TRUE},
               {TTTOOLINFOW_V2_SIZE32, TRUE},
               {TTTOOLINFOW_V3_SIZE32, TRUE},
               {static_cast<UINT>(offsetof(TOOLINFOW, lParam)), TRUE},
               {static_cast<UINT>(offsetof(TOOLINFOW, lpReserved)), TRUE},
               {static_cast<UINT>(sizeof(TOOLINFOW)), TRUE},
               {0, FALSE},
               {12, FALSE},
               {sizeof(TOOLINFOW) + 4, FALSE}};
  // The id goes up for refused sizes too, so the six accepted tools get ids 1 to 6 and the refused
  // records 7 to 9.
  UINT_PTR id = 1;
  LRESULT count = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(Add(c.size, LPSTR_TEXTCALLBACKW, id++), c.taken) << c.size;
    if (c.taken) ++count;
    EXPECT_EQ(SendMessageW(tip_, TTM_GETTOOLCOUNT, 0, 0), count) << c.size;
  }
  EXPECT_FALSE(SendMessageW(tip_, TTM_ADDTOOLW, 0, 0));

  // A tool is found by its hwnd and uId; the rest of the record can stay zero. Id 2 is one of the
  // accepted ones, so the count goes from 6 to 5.
  TOOLINFOW del{};
  del.cbSize = TTTOOLINFOW_V2_SIZE32;
  del.hwnd = top_;
  del.uId = 2;
  SendMessageW(tip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&del));
  EXPECT_EQ(SendMessageW(tip_, TTM_GETTOOLCOUNT, 0, 0), count - 1);
}

TEST_F(Tooltips, TipShowsAfterTheInitialDelayWithTheCallbackTextNearThePointer) {
  ASSERT_TRUE(Add());
  MoveTo(20, 20);
  EXPECT_FALSE(ShownAfter(299));
  MoveTo(25, 22);  // moving within the tool does not start the delay again
  // This is 300 ms after the first move but 1 ms after the second, so a restarted delay would keep
  // the tip hidden.
  EXPECT_TRUE(ShownAfter(1));
  EXPECT_EQ(g_answer.asked, 1);
  EXPECT_EQ(g_answer.last.hdr.hwndFrom, tip_);
  EXPECT_EQ(g_answer.last.hdr.idFrom, kToolId);
  EXPECT_EQ(g_answer.last.lParam, 77) << "the 44-byte record carries lParam";

  RECT r;
  GetWindowRect(tip_, &r);
  // The tip takes the pointer's latest place, x = 100 + 25, not the 20 where the hover began. Its
  // top lies below the pointer, between 122 and 162.
  EXPECT_EQ(r.left, kTipLeft + 25);
  EXPECT_GT(r.top, kTipTop + 22);
  EXPECT_LT(r.top, kTipTop + 22 + 40);
  // Sized to its text in the tip's font.
  HDC dc = GetDC(tip_);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SIZE text{};
  GetTextExtentPoint32W(dc, g_answer.inBuffer.c_str(), static_cast<int>(g_answer.inBuffer.size()), &text);
  SelectObject(dc, old);
  ReleaseDC(tip_, dc);
  EXPECT_GE(r.right - r.left, text.cx + 2);
  EXPECT_LE(r.right - r.left, text.cx + 16);
  EXPECT_GE(r.bottom - r.top, text.cy + 2);
  EXPECT_LE(r.bottom - r.top, text.cy + 10);

  // Painted: a frame, the tip's background and the text.
  gdi_test::MemCanvas c(r.right - r.left, r.bottom - r.top, RGB(1, 2, 3));
  // WM_PAINT with a DC in wParam draws into that canvas instead of the window. The canvas starts
  // in RGB(1, 2, 3), so a spot left unpainted would keep that colour and fail the checks.
  SendMessageW(tip_, WM_PAINT, reinterpret_cast<WPARAM>(c.dc), 0);
  EXPECT_EQ(c.at(0, 0), GetSysColor(COLOR_WINDOWFRAME));
  EXPECT_EQ(c.at(c.w - 1, c.h / 2), GetSysColor(COLOR_WINDOWFRAME));
  EXPECT_EQ(c.at(2, 2), GetSysColor(COLOR_INFOBK));
  EXPECT_NE(c.art(GetSysColor(COLOR_INFOTEXT)).find('#'), std::string::npos);
}

TEST_F(Tooltips, TextComesFromTheRecordTheCallbackPointerOrItsBuffer) {
  std::u16string fixed = u"Delete";
  ASSERT_TRUE(Add(TTTOOLINFOW_V2_SIZE32, fixed.data()));
  fixed[0] = u'X';  // the control keeps its own copy
  MoveTo(20, 20);
  ASSERT_TRUE(ShownAfter(300));
  EXPECT_EQ(g_answer.asked, 0);

  // A tip whose text is empty does not show.
  SendMessageW(tip_, TTM_POP, 0, 0);
  EXPECT_FALSE(IsWindowVisible(tip_));
  HWND child = MakeChild(top_, 100, 100, 50, 50, 5);
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  // With this flag uId is a window handle and the window's area is the tool, so rect stays empty.
  // hwnd still names the window that is asked for the text.
  ti.uFlags = TTF_IDISHWND;
  ti.hwnd = top_;
  ti.uId = reinterpret_cast<UINT_PTR>(child);
  ti.lpszText = LPSTR_TEXTCALLBACKW;
  ASSERT_TRUE(SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  g_answer.inBuffer.clear();
  MoveTo(5, 5, child);
  EXPECT_FALSE(ShownAfter(300));
  // The question was asked, so it is the empty answer that kept the tip hidden.
  EXPECT_EQ(g_answer.asked, 1);
  EXPECT_EQ(g_answer.last.hdr.idFrom, reinterpret_cast<UINT_PTR>(child)) << "a window tool is named by its handle";

  // A pointer given back in lpszText.
  std::u16string given = u"From a pointer";
  g_answer.pointer = given.data();
  MoveTo(60, 60);  // off every tool
  MoveTo(6, 6, child);
  EXPECT_TRUE(ShownAfter(300));
  EXPECT_EQ(g_answer.asked, 2);
}

// New text for a shown tool's tip shows at once where the tip stands, and
// the tip is sized to it; an unknown tool changes nothing.
TEST_F(Tooltips, UpdatedTextOfAShownToolTakesEffectInPlace) {
  std::u16string first = u"Red";
  ASSERT_TRUE(Add(TTTOOLINFOW_V2_SIZE32, first.data()));
  MoveTo(20, 20);
  ASSERT_TRUE(ShownAfter(300));
  RECT before{}, after{};
  GetWindowRect(tip_, &before);
  std::u16string second = u"Hue and luminance";
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = top_;
  // No tool has this id, so the message must leave the shown tip alone although hwnd matches.
  ti.uId = kToolId + 1;
  ti.lpszText = second.data();
  SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  GetWindowRect(tip_, &after);
  EXPECT_EQ(after.right, before.right) << "another tool's text";
  ti.uId = kToolId;
  SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  GetWindowRect(tip_, &after);
  EXPECT_TRUE(IsWindowVisible(tip_));
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_GT(after.right - after.left, before.right - before.left);
  EXPECT_EQ(g_answer.asked, 0) << "the record's own text, no callback";
}

// TTM_UPDATE asks a shown callback tool for its text again and shows it in
// place; with no tip shown it asks nothing.
TEST_F(Tooltips, UpdateAsksTheShownToolAgainAndResizesInPlace) {
  ASSERT_TRUE(Add());
  SendMessageW(tip_, TTM_UPDATE, 0, 0);
  EXPECT_EQ(g_answer.asked, 0);
  MoveTo(20, 20);
  ASSERT_TRUE(ShownAfter(300));
  ASSERT_EQ(g_answer.asked, 1);
  RECT before{}, after{};
  GetWindowRect(tip_, &before);
  g_answer.inBuffer = u"Save the template and its folder";
  SendMessageW(tip_, TTM_UPDATE, 0, 0);
  EXPECT_EQ(g_answer.asked, 2);
  GetWindowRect(tip_, &after);
  EXPECT_TRUE(IsWindowVisible(tip_));
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_GT(after.right - after.left, before.right - before.left);
}

// Every way of naming "Hello, world" gives a tip of the same size.
TEST_F(Tooltips, ResourceStringsOfTheRecordOrTheCallbackAreLoaded) {
  HMODULE module = LoadLibraryW(Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/resmodule.so").c_str());
  ASSERT_NE(module, nullptr);
  std::u16string hello = u"Hello, world";
  // A small number in the shape of a pointer. It must not be read as text; together with a module
  // handle it names a string to load.
  LPWSTR resource = MAKEINTRESOURCEW(IDS_GREETING);
  struct Case {
    const char* what;
    HINSTANCE hinst;
    LPWSTR text;          // in the tool's record
    HINSTANCE answerInst;  // in the callback's answer
    LPWSTR answer;
  } cases[] = {
      {"text of the record", nullptr, hello.data(), nullptr, nullptr},
      {"resource of the record", module, resource, nullptr, nullptr},
      {"pointer of the callback", nullptr, LPSTR_TEXTCALLBACKW, nullptr, hello.data()},
      {"resource of the callback", nullptr, LPSTR_TEXTCALLBACKW, module, resource},
  };
  LONG width = 0;
  for (const Case& c : cases) {
    TOOLINFOW ti{};
    ti.cbSize = TTTOOLINFOW_V2_SIZE32;
    ti.hwnd = top_;
    ti.uId = kToolId;
    ti.rect = kToolRect;
    ti.hinst = c.hinst;
    ti.lpszText = c.text;
    // The rows share one hwnd and uId, so the former row's tool has to go first. On the first row
    // there is none, and the result is not looked at.
    SendMessageW(tip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    ASSERT_TRUE(SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti))) << c.what;
    g_answer.hinst = c.answerInst;
    g_answer.pointer = c.answer;
    MoveTo(200, 150);
    MoveTo(20, 20);
    ASSERT_TRUE(ShownAfter(300)) << c.what;
    RECT r;
    GetWindowRect(tip_, &r);
    if (!width) width = r.right - r.left;
    EXPECT_EQ(r.right - r.left, width) << c.what;
  }
  // The tip comes down before the module that holds its string is unloaded.
  SendMessageW(tip_, TTM_POP, 0, 0);
  FreeLibrary(module);
}

TEST_F(Tooltips, TipHidesAfterAutopopAndStaysHiddenUntilThePointerLeavesTheTool) {
  ASSERT_TRUE(Add());
  MoveTo(20, 20);
  ASSERT_TRUE(ShownAfter(300));
  // The 2000 ms count from the showing, not from the start of the hover: on the clock the tip is
  // up at 300 and gone at 2300.
  EXPECT_TRUE(ShownAfter(1999));
  EXPECT_FALSE(ShownAfter(1));
  MoveTo(21, 21);
  EXPECT_FALSE(ShownAfter(1000)) << "not again while the pointer stays on the tool";
  MoveTo(200, 150);  // off the tool
  MoveTo(20, 20);
  EXPECT_TRUE(ShownAfter(300));
}

TEST_F(Tooltips, PressLeavingInactivityAndPopHideTheTip) {
  ASSERT_TRUE(Add());
  struct Case {
    const char* what;
    void (*hide)(Tooltips*);
  } cases[] = {
      {"button press", [](Tooltips* t) { t->Relay(WM_LBUTTONDOWN, 20, 20); }},
      {"pointer leaves by a relayed move", [](Tooltips* t) { t->MoveTo(200, 150); }},
      {"pointer leaves without a relayed move",
       [](Tooltips*) {
         // This is client point (250, 150): outside the tool, still over top_. No relay follows,
         // so the control has to find out for itself where the pointer is.
         Plat_InjectMouseMove(kTipLeft + 250, kTipTop + 150);
         Pump();
       }},
      {"deactivated", [](Tooltips* t) { SendMessageW(t->tip_, TTM_ACTIVATE, FALSE, 0); }},
      {"popped", [](Tooltips* t) { SendMessageW(t->tip_, TTM_POP, 0, 0); }},
  };
  for (const Case& c : cases) {
    SendMessageW(tip_, TTM_ACTIVATE, TRUE, 0);
    MoveTo(200, 150);
    MoveTo(20, 20);
    ASSERT_TRUE(ShownAfter(300)) << c.what;
    c.hide(this);
    // 100 ms is far below the 2000 of the autopop, so it is the action that hid the tip.
    EXPECT_FALSE(ShownAfter(100)) << c.what;
  }
  // While inactive nothing shows.
  SendMessageW(tip_, TTM_ACTIVATE, FALSE, 0);
  MoveTo(200, 150);
  MoveTo(20, 20);
  EXPECT_FALSE(ShownAfter(5000));
  // A press before the delay ran out cancels it.
  SendMessageW(tip_, TTM_ACTIVATE, TRUE, 0);
  MoveTo(200, 150);
  MoveTo(20, 20);
  EXPECT_FALSE(ShownAfter(100));
  // 200 of the 300 ms are still to run; the following 1000 would bring up the tip if the press had
  // not ended the hover.
  Relay(WM_LBUTTONDOWN, 20, 20);
  EXPECT_FALSE(ShownAfter(1000));
}

TEST_F(Tooltips, AutomaticDelayDerivesTheOthersAndMinusOneRestoresTheDefault) {
  ASSERT_TRUE(Add());
  SendMessageW(tip_, TTM_SETDELAYTIME, TTDT_AUTOMATIC, 100);  // initial 100, autopop 1000
  MoveTo(20, 20);
  EXPECT_FALSE(ShownAfter(99));
  EXPECT_TRUE(ShownAfter(1));
  EXPECT_TRUE(ShownAfter(999));
  EXPECT_FALSE(ShownAfter(1));

  // The delay is the low word, read as signed: -1 arrives as 0xFFFF with a zero high word, not as
  // an LPARAM of -1.
  SendMessageW(tip_, TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELPARAM(static_cast<WORD>(-1), 0));
  MoveTo(200, 150);
  MoveTo(20, 20);
  const int initial = static_cast<int>(GetDoubleClickTime());
  EXPECT_FALSE(ShownAfter(initial - 1));
  EXPECT_TRUE(ShownAfter(1));
}

TEST_F(Tooltips, WithoutAlwaysTipOnlyTheActiveWindowsToolsShowTips) {
  // Taken off the living window, so the control must look at its style when a tip is due and not
  // just at creation.
  SetWindowLongW(tip_, GWL_STYLE, GetWindowLongW(tip_, GWL_STYLE) & ~TTS_ALWAYSTIP);
  ASSERT_TRUE(Add());
  HWND other = MakeTop(600, 600, 100, 100, WS_POPUP | WS_VISIBLE);
  SetActiveWindow(other);
  MoveTo(20, 20);
  EXPECT_FALSE(ShownAfter(300));
  SetActiveWindow(top_);
  MoveTo(200, 150);
  MoveTo(20, 20);
  EXPECT_TRUE(ShownAfter(300));
}

TEST_F(Tooltips, ATrackingTipStaysWhereItsOwnerPutsItAndTakesNewTextInPlace) {
  constexpr UINT kTrack = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE | TTF_TRANSPARENT;
  WCHAR first[] = u"The whole cell text";
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = kTrack;
  ti.hwnd = top_;
  // The tool is top_ itself, so a hover at (20, 20) does lie on it and it is the tracking flag
  // that keeps the tip away.
  ti.uId = reinterpret_cast<UINT_PTR>(top_);
  ti.lpszText = first;
  ASSERT_TRUE(SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  // Hovering never shows a tracking tool.
  MoveTo(20, 20);
  EXPECT_FALSE(ShownAfter(300));
  // The position comes before the activation, so the tip appears in its place at once.
  // TTF_ABSOLUTE makes it exactly this point, in screen coordinates.
  SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(140, 130));
  SendMessageW(tip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
  ASSERT_TRUE(IsWindowVisible(tip_));
  RECT r{};
  GetWindowRect(tip_, &r);
  EXPECT_EQ(r.left, 140);
  EXPECT_EQ(r.top, 130);
  const int wide = r.right - r.left;
  // Moves with the position, and neither the delays nor pointer moves nor
  // clicks hide it.
  SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(150, 160));
  MoveTo(200, 150);
  Relay(WM_LBUTTONDOWN, 200, 150);
  EXPECT_TRUE(ShownAfter(5000));
  GetWindowRect(tip_, &r);
  EXPECT_EQ(r.left, 150);
  EXPECT_EQ(r.top, 160);
  // A shorter text in place: the tip shrinks around it.
  WCHAR second[] = u"Short";
  ti.lpszText = second;
  SendMessageW(tip_, TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti));
  GetWindowRect(tip_, &r);
  EXPECT_LT(r.right - r.left, wide);
  EXPECT_EQ(r.left, 150);
  SendMessageW(tip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&ti));
  EXPECT_FALSE(IsWindowVisible(tip_));
}

}  // namespace
