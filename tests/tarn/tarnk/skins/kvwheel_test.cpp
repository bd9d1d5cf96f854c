// Wheel routing, scrolling by the system's settings, the driver's exception
// entry and middle-button auto-scroll on the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/win32.h"
#include "tarnk/core/ui/uicursor.h"
#include "tarnk/skins/kvwheel.h"

namespace {

struct WheelSeen {
  HWND hwnd;
  UINT msg;
  WPARAM w;
};
// A window procedure has no link to the fixture, so what it sees goes into a global that SetUp
// empties for each test.
std::vector<WheelSeen> g_wheelSeen;

LRESULT CALLBACK WheelViewProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_MOUSEWHEEL:
    case WM_MBUTTONDOWN:
      // Wheel messages stop here. DefWindowProcW would pass an unhandled one on to the parent,
      // which has this same procedure and would record it a second time.
      g_wheelSeen.push_back({hwnd, msg, w});
      return msg == WM_MOUSEWHEEL ? KVWHEEL_HANDLED : 0;
    default: return DefWindowProcW(hwnd, msg, w, l);
  }
}

class Wheel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The class outlives the fixture, and registering the same name again would fail, so this is
    // done once per process.
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = WheelViewProc;
      wc.lpszClassName = u"WheelTestView";
      RegisterClassW(&wc);
      registered = true;
    }
    g_wheelSeen.clear();
    // The manual clock goes in before the first window is made. The old one is kept because
    // TearDown has to put it back before clock_ is destroyed.
    before_ = Plat_SetClock(&clock_);
    top_ = CreateWindowExW(0, u"WheelTestView", u"", WS_POPUP | WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr, nullptr,
                           nullptr);
    ASSERT_TRUE(top_);
  }
  void TearDown() override {
    // Routing, wheel lines, capture and the Shift key are state outside the fixture. Each is put
    // back here even if a test stopped half way through, so the next test starts from the same
    // settings.
    KvWheel_UpdatePrefs(1);
    SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, 3, nullptr, 0);
    if (GetCapture()) ReleaseCapture();
    Plat_InjectKey(VK_SHIFT, false);
    DestroyWindow(top_);
    // Messages left by the destroyed windows are drained while the manual clock is still
    // installed.
    Pump();
    Plat_SetClock(before_);
    RegDeleteTreeW(HKEY_CURRENT_USER, u"Control Panel\\Microsoft Input Devices");
  }
  // A child view at (x, y) with the scroll bars asked for, each with a
  // range of 0..100 when present.
  HWND View(int x, int y, DWORD bars) {
    // The child id is 40 plus the x position, so a view at x = 300 has the id 340. Views that need
    // distinct ids need distinct x positions.
    HWND v = CreateWindowExW(0, u"WheelTestView", u"", WS_CHILD | WS_VISIBLE | bars, x, y, 200, 150, top_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(40 + x)), nullptr, nullptr);
    if (bars & WS_VSCROLL) SetScrollRange(v, SB_VERT, 0, 100, FALSE);
    if (bars & WS_HSCROLL) SetScrollRange(v, SB_HORZ, 0, 100, FALSE);
    return v;
  }
  // Dispatches until the queue is empty. The tests call it after injecting input or advancing the
  // clock, before they look at what was recorded.
  static void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  // Wheel messages carry screen coordinates, so a point in a view's client area is converted
  // before it is packed.
  static LPARAM ScreenAt(HWND hwnd, int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    return MAKELPARAM(p.x, p.y);
  }
  // (message, code) of every scroll message seen.
  static std::vector<std::pair<UINT, WPARAM>> Scrolls() {
    std::vector<std::pair<UINT, WPARAM>> out;
    for (const WheelSeen& s : g_wheelSeen)
      if (s.msg == WM_VSCROLL || s.msg == WM_HSCROLL) out.push_back({s.msg, s.w});
    return out;
  }
  PlatManualClock clock_{0};
  PlatClock* before_ = nullptr;
  HWND top_ = nullptr;
};

TEST_F(Wheel, ScrollWindowChoosesBarAndLines) {
  using S = std::vector<std::pair<UINT, WPARAM>>;
  // Direction 1 scrolls up or left and 2 down or right. With default arguments the vertical bar
  // gets the system's line count, while Shift, or having only a horizontal bar, gives a single
  // horizontal message even at 3 lines. The setting 0xFFFFFFFF turns into one page message and 0
  // falls back to three lines. A count of 9 passed in is cut to 5, a count of 0 sends nothing, and
  // neither does a window without bars.
  struct Case {
    DWORD bars;
    bool shift;
    UINT sysLines, bar, direction, count;
    S want;
  } cases[] = {
      {WS_VSCROLL, false, 3, KVWHEEL_DEFAULT, 2, KVWHEEL_DEFAULT, S(3, {WM_VSCROLL, SB_LINEDOWN})},
      {WS_VSCROLL | WS_HSCROLL, true, 3, KVWHEEL_DEFAULT, 1, KVWHEEL_DEFAULT, S(1, {WM_HSCROLL, SB_LINEUP})},
      {WS_HSCROLL, false, 3, KVWHEEL_DEFAULT, 2, KVWHEEL_DEFAULT, S(1, {WM_HSCROLL, SB_LINEDOWN})},
      {WS_VSCROLL, false, 0xFFFFFFFFu, KVWHEEL_DEFAULT, 1, KVWHEEL_DEFAULT, S(1, {WM_VSCROLL, SB_PAGEUP})},
      {WS_VSCROLL, false, 0, KVWHEEL_DEFAULT, 2, KVWHEEL_DEFAULT, S(3, {WM_VSCROLL, SB_LINEDOWN})},
      {WS_VSCROLL, false, 3, 2, 1, 9, S(5, {WM_VSCROLL, SB_LINEUP})},
      {WS_VSCROLL, false, 3, 2, 1, 0, S()},
      {0, false, 3, KVWHEEL_DEFAULT, 1, 1, S()},
  };
  int i = 0;
  for (const Case& c : cases) {
    // A new window each time: the line setting is read again per window.
    HWND v = View(0, 0, c.bars);
    SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, c.sysLines, nullptr, 0);
    Plat_InjectKey(VK_SHIFT, c.shift);
    Pump();
    // Cleared after the pump, so that only messages caused by the call below are compared.
    g_wheelSeen.clear();
    KvWheel_ScrollWindow(v, c.bar, c.direction, c.count);
    EXPECT_EQ(Scrolls(), c.want) << "case " << i;
    // Shift is let go before the next case; left down it would turn a vertical case into a
    // horizontal one.
    Plat_InjectKey(VK_SHIFT, false);
    Pump();
    DestroyWindow(v);
    ++i;
  }
  // A scroll bar style with an empty range cannot scroll.
  HWND empty = CreateWindowExW(0, u"WheelTestView", u"", WS_CHILD | WS_VSCROLL, 0, 0, 50, 50, top_, nullptr, nullptr,
                               nullptr);
  SetScrollRange(empty, SB_VERT, 0, 0, FALSE);
  g_wheelSeen.clear();
  KvWheel_ScrollWindow(empty, KVWHEEL_DEFAULT, 1, 1);
  EXPECT_TRUE(Scrolls().empty());
}

TEST_F(Wheel, PassToHoverSendsToTheViewUnderThePointerOnce) {
  HWND a = View(0, 0, WS_VSCROLL);
  HWND b = View(300, 0, WS_VSCROLL);
  SetFocus(a);
  // The high word of a wheel WPARAM is the signed distance and the low word holds key flags. -120
  // is one notch towards the user.
  const WPARAM delta = MAKEWPARAM(0, static_cast<WORD>(-120));
  EXPECT_TRUE(KvWheel_PassToHover(a, delta, ScreenAt(b, 10, 10)));
  ASSERT_EQ(g_wheelSeen.size(), 1u);
  EXPECT_EQ(g_wheelSeen[0].hwnd, b);
  // The message arrives with KVWHEEL_FORWARDED added. A view that hands it back to
  // KvWheel_PassToHover is refused, as checked below, so two views cannot send it to and fro.
  EXPECT_EQ(g_wheelSeen[0].w, delta | KVWHEEL_FORWARDED);
  // The pointer over the focused view itself, a forwarded message, a
  // caller without the focus, routing off, or a capture: nothing passes.
  EXPECT_FALSE(KvWheel_PassToHover(a, delta, ScreenAt(a, 10, 10)));
  EXPECT_FALSE(KvWheel_PassToHover(a, delta | KVWHEEL_FORWARDED, ScreenAt(b, 10, 10)));
  EXPECT_FALSE(KvWheel_PassToHover(b, delta, ScreenAt(a, 10, 10)));
  // From here the arguments are those of the call that succeeded above; only the capture, and then
  // the routing setting, stands in the way.
  SetCapture(a);
  EXPECT_FALSE(KvWheel_PassToHover(a, delta, ScreenAt(b, 10, 10)));
  ReleaseCapture();
  // 0 turns routing off. TearDown turns it on again with 1.
  KvWheel_UpdatePrefs(0);
  EXPECT_FALSE(KvWheel_PassToHover(a, delta, ScreenAt(b, 10, 10)));
  // The count is still 1, so the refused calls sent nothing on the side.
  EXPECT_EQ(g_wheelSeen.size(), 1u);

  UINT id = 0;
  // Without KVWHEEL_FROMCHILD no window is returned, even with the point over b. With the flag,
  // the window under the point and its id come back, here 40 + 300 = 340.
  EXPECT_EQ(KvWheel_GetControlWindow(delta, ScreenAt(b, 5, 5), &id), nullptr);
  EXPECT_EQ(KvWheel_GetControlWindow(delta | KVWHEEL_FROMCHILD, ScreenAt(b, 5, 5), &id), b);
  EXPECT_EQ(id, 340u);
}

TEST_F(Wheel, DriverExceptionIsWrittenOnce) {
  const WCHAR* key = u"Control Panel\\Microsoft Input Devices\\Mouse\\Exceptions";
  HKEY other = nullptr;
  // Entry 1004 is already taken by another program, so the new entry is expected at 1005.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Microsoft Input Devices\\Mouse\\Exceptions\\1004", 0,
                            nullptr, 0, KEY_WRITE, nullptr, &other, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(other, u"Filename", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"other.exe"), 18);
  RegCloseKey(other);
  // Names outside 1001..1999 are not counted.
  RegCreateKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Microsoft Input Devices\\Mouse\\Exceptions\\2500", 0, nullptr,
                  0, KEY_WRITE, nullptr, &other, nullptr);
  RegCloseKey(other);

  EXPECT_EQ(KvWheel_Initialize(reinterpret_cast<HINSTANCE>(1), 1), ERROR_SUCCESS);
  // This second call finds the entry in place and still reports success; the subkey count below
  // shows that it added nothing.
  EXPECT_EQ(KvWheel_ExcludeIntelliPointScrolling(), ERROR_SUCCESS);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &k), ERROR_SUCCESS);
  DWORD subkeys = 0;
  WCHAR name[16];
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    // RegEnumKeyExW overwrites the size with the length of the name, so it is set again on each
    // pass.
    DWORD cch = 16;
    if (RegEnumKeyExW(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(name);
    ++subkeys;
  }
  RegCloseKey(k);
  // The two keys made above, 1004 and 2500, and one new one.
  EXPECT_EQ(subkeys, 3u);
  HKEY ours = nullptr;
  // One above 1004. Had 2500 been counted as the highest number, this key would not exist.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Microsoft Input Devices\\Mouse\\Exceptions\\1005", 0,
                          KEY_READ, &ours),
            ERROR_SUCCESS);
  WCHAR text[64] = {};
  // Leaving out the last two bytes keeps the final WCHAR zero, so the text ends even if the stored
  // value has no terminator.
  DWORD type = 0, bytes = sizeof(text) - 2;
  ASSERT_EQ(RegQueryValueExW(ours, u"Description", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(text), u"Halvern Application");
  DWORD version = 0;
  bytes = sizeof(version);
  RegQueryValueExW(ours, u"Version", nullptr, &type, reinterpret_cast<BYTE*>(&version), &bytes);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(version, 0xFFFFFFFFu);
  bytes = sizeof(text) - 2;
  // The buffer still holds the description. Without clearing it, a failed or unterminated read
  // could pass off old text as the file name.
  std::fill(std::begin(text), std::end(text), 0);
  RegQueryValueExW(ours, u"Filename", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
  RegCloseKey(ours);
  std::u16string file(text);
  EXPECT_FALSE(file.empty());
  // The entry holds a bare file name, without a path.
  EXPECT_EQ(file.find(u'\\'), std::u16string::npos);
}

TEST_F(Wheel, AutoScrollSpeedAndEndings) {
  HWND v = View(100, 100, WS_VSCROLL);
  tKVAUTOSCROLL rec{};
  rec.target = v;
  rec.module = reinterpret_cast<HINSTANCE>(1);
  rec.originX = 100;
  rec.originY = 50;
  rec.active = 1;
  // KVWHEEL_DEFAULT asks for the built-in values. The checks below show two of them at work: a
  // half size of 16 and a tick within 75 ms.
  rec.halfSize = rec.periodMs = KVWHEEL_DEFAULT;
  rec.divisor = rec.hTickDivider = KVWHEEL_DEFAULT;
  // Not active: refused.
  tKVAUTOSCROLL idle = rec;
  idle.active = 0;
  EXPECT_FALSE(KvWheel_AutoScrollInit(&idle));

  ASSERT_TRUE(KvWheel_AutoScrollInit(&rec));
  EXPECT_TRUE(KvWheel_AutoScrollInProgress(&rec));
  // The directions follow from the target's scroll bars, and this view has only a vertical one.
  EXPECT_EQ(rec.vertical, 1u);
  EXPECT_EQ(rec.horizontal, 0u);
  // The origin square is the start point plus and minus the half size: 50 - 16 = 34 and 50 + 16 =
  // 66.
  EXPECT_EQ(rec.origin.top, 34);
  EXPECT_EQ(rec.origin.bottom, 66);
  EXPECT_TRUE(KvWheel_AutoScrollPtInOrigin(&rec, 100, 65));
  // The bottom edge is outside, as with PtInRect: 65 is in and 66 is out.
  EXPECT_FALSE(KvWheel_AutoScrollPtInOrigin(&rec, 100, 66));

  // Inside the origin nothing scrolls.
  POINT in = {100, 50};
  ClientToScreen(v, &in);
  Plat_InjectMouseMove(in.x, in.y);
  Pump();
  g_wheelSeen.clear();
  // One step of 75 ms brings one tick, as the two lines counted further down show. The pump after
  // it delivers the tick.
  clock_.AdvanceMs(75);
  Pump();
  EXPECT_TRUE(Scrolls().empty());

  // 66 pixels below the origin, 50 beyond its area: 2 lines a tick.
  POINT below = {100, 116};
  ClientToScreen(v, &below);
  Plat_InjectMouseMove(below.x, below.y);
  Pump();
  g_wheelSeen.clear();
  clock_.AdvanceMs(75);
  Pump();
  using S = std::vector<std::pair<UINT, WPARAM>>;
  EXPECT_EQ(Scrolls(), S(2, {WM_VSCROLL, SB_LINEDOWN}));

  // The release of the starting middle click inside the origin keeps it
  // running; the next press ends it.
  Plat_InjectMouseMove(in.x, in.y);
  Plat_InjectMouseButton(2, false);
  Pump();
  EXPECT_TRUE(KvWheel_AutoScrollInProgress(&rec));
  Plat_InjectMouseButton(2, true);
  Pump();
  EXPECT_FALSE(KvWheel_AutoScrollInProgress(&rec));
  // Ending clears the target, which marks the record as idle, and gives the capture back.
  EXPECT_EQ(rec.target, nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
  g_wheelSeen.clear();
  // Twice the earlier step passes without a scroll message, so no timer is left running.
  clock_.AdvanceMs(150);
  Pump();
  EXPECT_TRUE(Scrolls().empty());
  // Pairs the press above, so the middle button is not left down.
  Plat_InjectMouseButton(2, false);
  Pump();

  // The wheel ends it too.
  rec = {};
  // The record is filled in again from zero, since the first run resolved its defaults and then
  // cleared its target.
  rec.target = v;
  rec.module = reinterpret_cast<HINSTANCE>(1);
  rec.originX = 100;
  rec.originY = 50;
  rec.active = 1;
  rec.halfSize = rec.periodMs = rec.divisor = rec.hTickDivider = KVWHEEL_DEFAULT;
  ASSERT_TRUE(KvWheel_AutoScrollInit(&rec));
  // The marker is cut to its picture: its corner lets the mouse through.
  HRGN shape = CreateRectRgn(0, 0, 0, 0);
  // GetWindowRgn copies into a region that already exists, hence the empty one made first.
  // COMPLEXREGION means more than a single rectangle.
  EXPECT_EQ(GetWindowRgn(rec.marker, shape), COMPLEXREGION);
  EXPECT_FALSE(PtInRegion(shape, 0, 0));
  EXPECT_TRUE(PtInRegion(shape, 15, 8));
  DeleteObject(shape);
  // SendMessageW returns after the marker has dealt with the message, so the result can be checked
  // without pumping.
  SendMessageW(rec.marker, WM_MOUSEWHEEL, 0, 0);
  EXPECT_FALSE(KvWheel_AutoScrollInProgress(&rec));
}

// The auto-scroll cursors and markers and the fader's channel cursors are
// the kernel's own pictures; a marker drawn on magenta keeps magenta round
// its shape, which is what the marker window is cut to.
TEST(WheelCursors, KernelPicturesLoadAndLeaveMagentaOutside) {
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  std::vector<HCURSOR> seen;
  for (int id : {27, 28, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52}) {
    HCURSOR c = KvGetUICursor(id);
    EXPECT_NE(c, arrow) << id;
    // Each id must give a cursor not seen before, so two ids sharing one picture fail as well as
    // an id that gives the plain arrow.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), c), 0) << id;
    seen.push_back(c);
  }
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 32, 32);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bmp);
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
  RECT all{0, 0, 32, 32};
  FillRect(dc, &all, magenta);
  DeleteObject(magenta);
  // Drawn at 32 x 32, the size of the bitmap. Two opposite corners must keep the magenta, and (15,
  // 8), the point tested in the marker's region above, must be covered.
  DrawIconEx(dc, 0, 0, KvGetUICursor(52), 32, 32, 0, nullptr, DI_NORMAL);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 255));
  EXPECT_EQ(GetPixel(dc, 31, 31), RGB(255, 0, 255));
  EXPECT_NE(GetPixel(dc, 15, 8), RGB(255, 0, 255));
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
}

}  // namespace
