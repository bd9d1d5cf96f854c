// The burn progress texts and the progress window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cddrvs/kvcdx/burnprogress.h"
#include "cddrvs/kvcdx/progressdlg.h"
#include "platform/win32.h"
#include "platform/gdi/gdidefs.h"
#include "platform/gdi/shapes.h"
#include "platform/gdi/syscolor.h"
#include "platform/msgbox.h"
#include "platform/window/animate.h"
#include "platform/window/dialog.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "platform/window/winuser.h"
#include "tarnk/controls/donebar.h"
#include "tarnk/controls/kvcontrols.h"

namespace {

// Checks the texts that the track-at-once panel and the disc-at-once window show for a burn
// status, then the windows themselves. The text test needs no window: it passes a made-up status
// and a clock value in milliseconds, so rates and times left come out exact. The window tests
// drive real windows by messages and calls, and read captions, bar positions, visibility and
// pixels back. The progress structures remember earlier updates, so the order of calls within a
// test matters.
std::u16string BurnProgTestRate(DWORD rate) {
  WCHAR text[32];
  TaoPanel_RateText(rate, text, 32);
  return text;
}

tCDBURNSTATUS BurnProgTestStatus(DWORD phase, DWORD done, DWORD total) {
  tCDBURNSTATUS s{};
  s.phase = phase;
  s.done = done;
  s.total = total;
  return s;
}

std::u16string BurnProgTestText(HWND window, int id) {
  WCHAR text[160] = {};
  GetDlgItemTextW(window, id, text, 160);
  return text;
}

}  // namespace

TEST(BurnProgressTexts, RatesPhasesAndTimeLeft) {
  EXPECT_EQ(BurnProgTestRate(0), u"0.0x");
  EXPECT_EQ(BurnProgTestRate(88200), u"0.5x");
  EXPECT_EQ(BurnProgTestRate(176400), u"1.0x");
  EXPECT_EQ(BurnProgTestRate(1058400), u"6.0x");
  // 176400 bytes a second, 44100 frames of 4 bytes, is 1.0x. Tenths are cut off, not rounded:
  // 4294967295 / 176400 is 24347.88. Ten times this rate would not fit in 32 bits.
  EXPECT_EQ(BurnProgTestRate(0xFFFFFFFFu), u"24347.8x");  // no overflow

  WCHAR text[64];
  TaoPanel_PhaseText(KVCDX_PHASE_WRITING, TRUE, text, 64);
  EXPECT_EQ(std::u16string(text), u"Test burning audio");
  TaoPanel_PhaseText(KVCDX_PHASE_WRITING, FALSE, text, 64);
  EXPECT_EQ(std::u16string(text), u"Burning audio");
  TaoPanel_PhaseText(KVCDX_PHASE_PRERENDER, FALSE, text, 64);
  EXPECT_EQ(std::u16string(text), u"Prerendering to file");
  // A phase number without a text of its own gives an empty string.
  TaoPanel_PhaseText(11, FALSE, text, 64);
  EXPECT_EQ(std::u16string(text), u"");

  // One frame a millisecond from the first update on.
  struct Case {
    DWORD left;  // frames, so milliseconds
    const char16_t* text;
  } cases[] = {{61000, u"1 Minute"},   {1000, u"0 Seconds"},  {120000, u"2 Minutes"},
               {125000, u"2 Minutes 5 Seconds"}, {65000, u"1 Minute 5 Seconds"}, {30500, u"30 Seconds"}};
  for (const Case& c : cases) {
    // A fresh panel for each case, since it remembers its first update. The clock starts at 5000
    // with nothing done; at 6000, 1000 frames have taken 1000 ms, so the c.left frames still to go
    // need c.left ms. 61 s reads as 1 Minute and 1 s as 0 Seconds, while 65 s keeps its 5 seconds.
    TaoProgressPanel panel{};
    tCDBURNSTATUS s = BurnProgTestStatus(KVCDX_PHASE_WRITING, 0, 1000 + c.left);
    TaoPanel_TimeLeftText(&panel, &s, 5000, text, 64);
    EXPECT_EQ(std::u16string(text), u"Calculating...");
    TaoPanel_TimeLeftText(&panel, &s, 5000, text, 64);  // no time passed
    EXPECT_EQ(std::u16string(text), u"Calculating...");
    TaoPanel_TimeLeftText(&panel, &s, 6000, text, 64);  // nothing done
    EXPECT_EQ(std::u16string(text), u"Calculating...");
    s.done = 1000;
    TaoPanel_TimeLeftText(&panel, &s, 6000, text, 64);
    EXPECT_EQ(std::u16string(text), c.text) << c.left;
  }

  DaoProgress dao{};
  // No phase seen yet, so the first call counts as a phase change and gives a text although
  // nothing is done.
  dao.lastPhase = -1;
  tCDBURNSTATUS s = BurnProgTestStatus(KVCDX_PHASE_WRITING, 0, 61000);
  s.writeRate = 1058400;
  ASSERT_TRUE(DaoProgress_TimeText(&dao, &s, 100, text, 64));
  EXPECT_EQ(std::u16string(text), u"00:00 (6.0x)");
  // The test moves lastPhase on by hand: with the phase unchanged and done still 0, the next call
  // has no new text to give.
  dao.lastPhase = KVCDX_PHASE_WRITING;
  EXPECT_FALSE(DaoProgress_TimeText(&dao, &s, 5000, text, 64));  // a drive standing still keeps its text
  s.done = 1000;
  ASSERT_TRUE(DaoProgress_TimeText(&dao, &s, 100, text, 64));
  EXPECT_EQ(std::u16string(text), u"Calculating time left:");  // no time passed
  s.done = 2000;
  // 2000 frames in the 2000 ms since the first call at 100 leave 59000 frames, so 59 s.
  ASSERT_TRUE(DaoProgress_TimeText(&dao, &s, 2100, text, 64));
  EXPECT_EQ(std::u16string(text), u"00:59 (6.0x)");
}

TEST(BurnProgressWindow, BarsPercentagesAndCancel) {
  KvControls_Initialize(nullptr, FALSE);
  HWND w = ProgressDlg_Create(nullptr, u"Reading", 200, TRUE);
  ASSERT_NE(w, nullptr);
  HWND bar = GetDlgItem(w, KVCDXPROG_BAR);
  EXPECT_EQ(BurnProgTestText(w, KVCDXPROG_TITLE), u"Reading");
  EXPECT_EQ(SendMessageW(bar, KVDBM_GETMAX, 0, 0), 200);
  // FALSE means go on; TRUE tells the caller that Cancel was pressed.
  EXPECT_FALSE(ProgressDlg_SetPos(w, 100));
  EXPECT_EQ(SendMessageW(bar, KVDBM_GETPOS, 0, 0), 100);
  EXPECT_EQ(BurnProgTestText(w, KVCDXPROG_BAR), u"50 %");
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(w, IDCANCEL)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(w, KVCDXPROG_BUFFER)));
  ProgressDlg_ShowBuffer(w, TRUE);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(w, KVCDXPROG_BUFFER)));
  EXPECT_FALSE(ProgressDlg_SetBufferRange(w, 0));  // a range of 0 counts as 1
  // The percentage is not capped: 3 out of 1 is 300 %.
  ProgressDlg_SetBufferPos(w, 3);
  EXPECT_EQ(BurnProgTestText(w, KVCDXPROG_BUFFER), u"300 %");

  // Cancel only sets the flag; pressed twice it stays set.
  SendMessageW(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  SendMessageW(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_TRUE(IsWindow(w));
  // The bar still moves after Cancel; only the return value changes, until ProgressDlg_ResetCancel
  // clears the flag.
  EXPECT_TRUE(ProgressDlg_SetPos(w, 150));
  EXPECT_EQ(SendMessageW(bar, KVDBM_GETPOS, 0, 0), 150);
  ProgressDlg_ResetCancel(w);
  // A new range also puts the position back to 0.
  EXPECT_FALSE(ProgressDlg_SetRange(w, 10));
  EXPECT_EQ(SendMessageW(bar, KVDBM_GETPOS, 0, 0), 0);
  ProgressDlg_SetAnimation(w, 202);
  EXPECT_TRUE(SendMessageW(GetDlgItem(w, KVCDXPROG_ANIMATION), ACM_ISPLAYING, 0, 0));
  ProgressDlg_Destroy(w);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_TRUE(ProgressDlg_SetPos(w, 1));  // no window: as if cancelled

  // The disc-at-once window asks first: No goes on, Yes cancels, then
  // further presses ask nothing.
  static std::vector<int> answers;
  // The answers and the counter are static so that the hook can use them without captures, and are
  // set here as well as declared so that a repeated run starts afresh.
  answers = {IDNO, IDYES};
  static int asked = 0;
  asked = 0;
  PLAT_MSGBOX_HOOK previous = Plat_SetMessageBoxHook([](HWND, LPCWSTR text, LPCWSTR, UINT) -> int {
    EXPECT_NE(std::u16string(text).find(u"unfinished track"), std::u16string::npos);
    return answers[static_cast<size_t>(asked++)];
  });
  DaoProgress dao{};
  ASSERT_TRUE(DaoProgress_Create(&dao, nullptr));
  // Press 0 is answered No and leaves the flag clear, press 1 is answered Yes and sets it, and
  // press 2 finds it set and must not ask, as there is no third answer to give.
  for (int press = 0; press < 3; ++press) {
    SendMessageW(dao.window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(ProgressDlg_GetCancel(dao.window), press > 0) << press;
  }
  EXPECT_EQ(asked, 2);
  tCDBURNSTATUS writing = BurnProgTestStatus(KVCDX_PHASE_WRITING, 50, 100);
  // Cancelling does not end the window's work: updates go on returning FALSE until the finished
  // phase arrives.
  EXPECT_FALSE(DaoProgress_Update(&dao, &writing, FALSE));
  EXPECT_EQ(BurnProgTestText(dao.window, KVCDXPROG_TITLE), u"Canceled. Waiting for drive...");
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(dao.window, KVCDXPROG_BUFFER)));
  tCDBURNSTATUS finished = BurnProgTestStatus(KVCDX_PHASE_FINISHED, 0, 0);
  EXPECT_TRUE(DaoProgress_Update(&dao, &finished, FALSE));
  DaoProgress_Finish(&dao);
  EXPECT_EQ(BurnProgTestText(dao.window, KVCDXPROG_TITLE), u"Completed");
  EXPECT_EQ(BurnProgTestText(dao.window, KVCDXPROG_TIME), u"00:00");
  DaoProgress_Destroy(&dao);
  // Put back so that later tests do not get their answers from this hook.
  Plat_SetMessageBoxHook(previous);

  HWND quiet = ProgressDlg_Create(nullptr, u"Erase CD", 100, FALSE);
  ASSERT_NE(quiet, nullptr);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(quiet, IDCANCEL)));
  ProgressDlg_Destroy(quiet);
}

// The track-at-once panel half way through a track: the done bar's fill
// covers half of what a full one does.
TEST(BurnProgressWindow, TheTrackPanelsDoneBarIsHalfFilledHalfWay) {
  KvControls_Initialize(nullptr, FALSE);
  HWND parent = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 100, nullptr, nullptr, nullptr, nullptr);
  HWND bar = CreateWindowExW(0, KVDONEBAR_CLASS, u"", WS_CHILD | WS_VISIBLE, 0, 0, 201, 20, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVTAOX_DONEBAR)), nullptr, nullptr);
  ASSERT_NE(bar, nullptr);
  // Setup is given only the parent, so the bar has to exist already, under the id KVTAOX_DONEBAR.
  TaoProgressPanel* panel = TaoPanel_Setup(parent, FALSE);
  ASSERT_NE(panel, nullptr);
  auto filled = [&](DWORD done) {
    tCDBURNSTATUS s = BurnProgTestStatus(KVCDX_PHASE_WRITING, done, 588 * 750);
    EXPECT_FALSE(TaoPanel_Update(panel, &s));
    // Makes the bar paint at once, so the pixels read below belong to this status.
    InvalidateRect(bar, nullptr, TRUE);
    UpdateWindow(bar);
    HDC dc = GetDC(bar);
    int count = 0;
    // A row above the caption, whose letters change colour where the fill passes.
    for (int x = 0; x < 201; ++x) count += GetPixel(dc, x, 2) == GetSysColor(COLOR_HIGHLIGHT);
    ReleaseDC(bar, dc);
    return count;
  };
  // Evaluated from left to right, so the fill also has to shrink, from full to half to empty.
  const int full = filled(588 * 750), half = filled(588 * 375), none = filled(0);
  // Guards the next check, which a bar without any fill would pass as well.
  EXPECT_GT(full, 150);
  EXPECT_NEAR(half, full / 2, 1);
  EXPECT_EQ(none, 0);
  WCHAR caption[64];
  GetWindowTextW(bar, caption, 64);
  EXPECT_EQ(std::u16string(caption), u"Burning audio");
  TaoPanel_Reset(panel);
  GetWindowTextW(bar, caption, 64);
  EXPECT_EQ(std::u16string(caption), u"Completed");
  TaoPanel_Free(panel);
  DestroyWindow(parent);
}
