// The envelope curve control: its messages, point editing by mouse and
// keys, and its look.
#include <random>
#include <vector>

#include "ctl_support.h"
#include "platform/window/modal.h"
#include "tarnk/controls/envcurvectl.h"

using ctl_test::ControlTest;

class EnvCurveCtl : public ControlTest {
 protected:
  // A 200 × 102 control: positions 0..1000 (5 per pixel), values -100..100
  // (2 per pixel), so that pixels and points map exactly.
  HWND Make(DWORD maxPoints = 64) {
    HWND w = Child(KVENVCURVE_CLASS, u"", 0, 0, 0, 200, 102);
    EXPECT_TRUE(w);
    tKVENVCURVERANGE r{-100.0f, 100.0f, 0.0f, 1000};
    SendMessageW(w, KVECM_SETRANGE, 0, reinterpret_cast<LPARAM>(&r));
    SendMessageW(w, KVECM_SETMAXPOINTS, 0, maxPoints);
    return w;
  }
  static void Set(HWND w, std::vector<tKVENVCURVEPT> pts) {
    SendMessageW(w, KVECM_SETPOINTS, pts.size(), reinterpret_cast<LPARAM>(pts.data()));
  }
  static std::vector<tKVENVCURVEPT> Get(HWND w) {
    std::vector<tKVENVCURVEPT> pts(256);
    pts.resize(static_cast<size_t>(SendMessageW(w, KVECM_GETPOINTS, 256, reinterpret_cast<LPARAM>(pts.data()))));
    return pts;
  }
  static void Drag(HWND w, POINT from, POINT to, WPARAM keys = 0) {
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(from.x, from.y));
    SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON | keys, MAKELPARAM((from.x + to.x) / 2, (from.y + to.y) / 2));
    SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON | keys, MAKELPARAM(to.x, to.y));
    SendMessageW(w, WM_LBUTTONUP, keys, MAKELPARAM(to.x, to.y));
  }
  static tKVENVCURVEVIEW& View(HWND w) { return EnvCtl_Record(w)->view; }
  // Pixel of a position and value in the control above.
  static POINT At(LONGLONG pos, double value) {
    return POINT{static_cast<LONG>(pos / 5), static_cast<LONG>(102 - static_cast<LONG>(value / 2 + 50 + 0.5) - 1)};
  }
};

TEST_F(EnvCurveCtl, FreshControlAndAddingOnTheLine) {
  HWND w = Child(KVENVCURVE_CLASS, u"", 0, 0, 0, 200, 102);
  std::vector<tKVENVCURVEPT> pts = Get(w);
  ASSERT_EQ(pts.size(), 1u);
  EXPECT_EQ(pts[0].position, 0);
  EXPECT_EQ(pts[0].value, 0.0f);
  EXPECT_EQ(pts[0].curve, ENVCURVE_LINEAR);
  tKVENVCURVERANGE r{-100.0f, 100.0f, 0.0f, 1000};
  SendMessageW(w, KVECM_SETRANGE, 0, reinterpret_cast<LPARAM>(&r));
  // Shift on the line adds nothing while the maximum point count is 0.
  POINT line = At(500, 0);
  Drag(w, line, line, MK_SHIFT);
  EXPECT_EQ(Get(w).size(), 1u);
  SendMessageW(w, KVECM_SETMAXPOINTS, 0, 2);
  Drag(w, line, line, MK_SHIFT);
  pts = Get(w);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[1].position, 500);
  EXPECT_EQ(pts[1].value, 0.0f);  // the curve's value there, not the mouse's height
  Drag(w, At(700, 0), At(700, 0), MK_SHIFT);
  EXPECT_EQ(Get(w).size(), 2u);  // the maximum reached
}

TEST_F(EnvCurveCtl, DraggingPointsStopsAtNeighboursAndKeepsPointZero) {
  HWND w = Make();
  Set(w, {{0, 0, 1}, {300, 20, 1}, {600, -20, 1}});
  // Point 1 past point 2 stops one position short.
  Drag(w, At(300, 20), At(900, 20));
  std::vector<tKVENVCURVEPT> pts = Get(w);
  EXPECT_EQ(pts[1].position, 599);
  // Point 0 only changes its value.
  Drag(w, At(0, 0), At(400, 60));
  pts = Get(w);
  EXPECT_EQ(pts[0].position, 0);
  EXPECT_EQ(pts[0].value, 60.0f);
  // The last point reaches the length itself.
  Drag(w, At(600, -20), POINT{250, At(600, -20).y});
  EXPECT_EQ(Get(w)[2].position, 1000);
}

TEST_F(EnvCurveCtl, SelectionsBandsAndKeys) {
  HWND w = Make();
  Set(w, {{0, 0, 1}, {200, 40, 1}, {400, 40, 1}, {600, -40, 1}, {800, 0, 1}});
  // A band from right to left selects the same points as one from left to right.
  Drag(w, POINT{130, 2}, POINT{30, 100});
  EXPECT_EQ(View(w).selFirst, 1);
  EXPECT_EQ(View(w).selCount, 3u);
  Drag(w, POINT{30, 2}, POINT{130, 100});
  EXPECT_EQ(View(w).selFirst, 1);
  EXPECT_EQ(View(w).selCount, 3u);
  // Dragging the selection left past unselected points deletes them; the
  // moved points stay within 1 .. length - 1.
  Drag(w, At(400, 40), At(-400, 40));
  std::vector<tKVENVCURVEPT> pts = Get(w);
  ASSERT_EQ(pts.size(), 5u);
  EXPECT_EQ(pts[1].position, 1);
  // Ctrl+A clears a selection, then selects all; Delete on all points
  // resets the curve.
  SetFocus(w);
  BYTE keys[256] = {};
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  SendMessageW(w, WM_KEYDOWN, 'A', 0);
  EXPECT_EQ(View(w).selCount, 0u);
  SendMessageW(w, WM_KEYDOWN, 'A', 0);
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  EXPECT_EQ(View(w).selCount, 5u);
  SendMessageW(w, WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(Get(w).size(), 1u);
}

TEST_F(EnvCurveCtl, SegmentDragsAndDoubleClicks) {
  HWND w = Make();
  Set(w, {{0, 0, ENVCURVE_HOLD}, {400, 80, 1}, {800, 20, 1}});
  // A hold segment dragged by its line sets its level directly.
  Drag(w, At(200, 0), At(200, 30));
  EXPECT_EQ(Get(w)[0].value, 30.0f);
  // Another segment: its first point follows the mouse and the second keeps
  // its offset; the common change is cut at the range.
  Drag(w, At(600, 50), At(600, 100));
  std::vector<tKVENVCURVEPT> pts = Get(w);
  EXPECT_EQ(pts[1].value, 100.0f);
  EXPECT_EQ(pts[2].value, 40.0f);
  EXPECT_EQ(View(w).selCount, 0u);  // the drag's selection ends with it
  // Shift+double-click on point 0 sets it to the default; on point 2 it deletes.
  SendMessageW(w, WM_LBUTTONDBLCLK, MK_SHIFT, MAKELPARAM(At(0, 30).x, At(0, 30).y));
  EXPECT_EQ(Get(w)[0].value, 0.0f);
  POINT p2 = At(800, 40);
  SendMessageW(w, WM_LBUTTONDBLCLK, MK_SHIFT, MAKELPARAM(p2.x, p2.y));
  EXPECT_EQ(Get(w).size(), 2u);
}

TEST_F(EnvCurveCtl, SeededRandomEditsKeepPositionsIncreasing) {
  HWND w = Make(40);
  std::mt19937 rng(4613);
  SetFocus(w);
  BYTE keys[256] = {};
  for (int step = 0; step < 400; ++step) {
    POINT a{static_cast<LONG>(rng() % 200), static_cast<LONG>(rng() % 102)};
    POINT b{static_cast<LONG>(rng() % 260) - 30, static_cast<LONG>(rng() % 140) - 20};
    switch (rng() % 6) {
      case 0: Drag(w, a, b, MK_SHIFT); break;
      case 1: Drag(w, a, b); break;
      case 2: SendMessageW(w, WM_LBUTTONDBLCLK, (rng() & 1) ? MK_SHIFT : 0, MAKELPARAM(a.x, a.y)); break;
      case 3: {
        keys[VK_SHIFT] = (rng() & 1) ? 0x80 : 0;
        keys[VK_CONTROL] = (rng() & 1) ? 0x80 : 0;
        SetKeyboardState(keys);
        const WPARAM vks[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_INSERT, VK_DELETE, VK_HOME, VK_END, 'A'};
        SendMessageW(w, WM_KEYDOWN, vks[rng() % 9], 0);
        break;
      }
      default: {
        // Drag a selection made by a band.
        Drag(w, a, b);
        Drag(w, a, POINT{a.x + static_cast<LONG>(rng() % 40) - 20, a.y});
        break;
      }
    }
    std::vector<tKVENVCURVEPT> pts = Get(w);
    ASSERT_FALSE(pts.empty());
    ASSERT_EQ(pts[0].position, 0) << step;
    for (size_t i = 1; i < pts.size(); ++i) {
      ASSERT_LT(pts[i - 1].position, pts[i].position) << step;
      ASSERT_LE(pts[i].position, 1000);
    }
    for (const tKVENVCURVEPT& p : pts) ASSERT_TRUE(p.value >= -100.0f && p.value <= 100.0f) << step;
    const tKVENVCURVEVIEW& v = View(w);
    if (v.selFirst >= 0) {
      ASSERT_LE(v.selFirst + static_cast<LONG>(v.selCount), static_cast<LONG>(pts.size()));
    }
  }
  keys[VK_SHIFT] = keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
}

TEST_F(EnvCurveCtl, LooksAfterDrags) {
  HWND w = Make();
  SendMessageW(w, KVECM_SETCOLOR, 0, RGB(0, 96, 192));
  Set(w, {{0, -60, ENVCURVE_SMOOTH}, {200, 60, ENVCURVE_FAST}, {400, -20, ENVCURVE_SLOW}, {600, 80, ENVCURVE_SHARP},
          {800, -80, ENVCURVE_HOLD}, {900, 0, ENVCURVE_LINEAR}});
  Drag(w, At(600, 80), At(650, 40));   // one point moved
  Drag(w, POINT{150, 2}, POINT{195, 100});  // a band selecting the last two
  gdi_test::MemCanvas c(200, 102);
  ctl_test::Snap(w, c);
  gdi_test::ExpectGolden("envcurve_drags", c);
}

TEST_F(EnvCurveCtl, PointAndLineMenusListTheirCommandsInOrder) {
  HWND w = Make();
  Set(w, {{0, 0, 1}, {400, 0, 1}});
  tKVENVCURVEVIEW& v = View(w);
  tKVENVCURVE* c = EnvCtl_Curve(&v, 0);
  // 0 is a separator; the control culls Properties and the separator before it.
  const std::vector<UINT> point = {1637, 1638, 1639, 0, 1640, 0, 1642, 0, 1643, 1644, 1645, 1646, 1647, 1648, 0, 1649, 1650, 1651};
  const std::vector<UINT> line = {1641, 0, 1643, 1644, 1645, 1646, 1647, 1648, 0, 1649, 1650, 1651};
  for (bool onPoint : {true, false}) {
    HMENU menu = EnvCtl_BuildMenu(&v, c, 1, onPoint);
    std::vector<UINT> ids;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      const UINT id = GetMenuItemID(menu, i);
      ids.push_back(id == static_cast<UINT>(-1) ? 0 : id);
    }
    EXPECT_EQ(ids, onPoint ? point : line);
    DestroyMenu(menu);
  }
}

TEST_F(EnvCurveCtl, PopupMenusByScriptedAnswers) {
  HWND w = Make();
  tKVENVCURVERANGE r{-100.0f, 100.0f, -100.0f, 1000};  // the minimum is the default
  SendMessageW(w, KVECM_SETRANGE, 0, reinterpret_cast<LPARAM>(&r));
  Set(w, {{0, -100, ENVCURVE_FAST}, {400, 0, 1}, {800, 50, 1}});
  tKVENVCURVEVIEW& v = View(w);
  tKVENVCURVE* c = EnvCtl_Curve(&v, 0);
  HMENU menu = EnvCtl_BuildMenu(&v, c, 0, true);
  WCHAR text[64];
  EXPECT_EQ(GetMenuState(menu, 1639, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_EQ(GetMenuState(menu, 1652, MF_BYCOMMAND), static_cast<UINT>(-1));
  GetMenuStringW(menu, 1638, text, 64, MF_BYCOMMAND);
  EXPECT_EQ(std::u16string(text), u"Set to Default");
  GetMenuStringW(menu, 1637, text, 64, MF_BYCOMMAND);
  EXPECT_EQ(std::u16string(text), u"Set to Max");
  GetMenuStringW(menu, 1649, text, 64, MF_BYCOMMAND);
  EXPECT_EQ(std::u16string(text), u"Flip All Points");
  EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), 1638u);
  EXPECT_TRUE(GetMenuState(menu, 1642, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(menu, 1644, MF_BYCOMMAND) & MF_CHECKED);
  DestroyMenu(menu);
  // "Flip All Points" without a selection.
  Plat_PushModalAnswer(PlatModalKind::Menu, 1649);
  POINT p = At(400, 0);
  SendMessageW(w, WM_RBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
  std::vector<tKVENVCURVEPT> pts = Get(w);
  EXPECT_EQ(pts[0].value, 100.0f);
  EXPECT_EQ(pts[1].value, 0.0f);
  EXPECT_EQ(pts[2].value, -50.0f);
  // "Add Point" on the line, then a kind set on the clicked point only.
  Plat_PushModalAnswer(PlatModalKind::Menu, 1641);
  p = POINT{At(600, 0).x, At(600, -25).y};
  SendMessageW(w, WM_RBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
  ASSERT_EQ(Get(w).size(), 4u);
  EXPECT_EQ(Get(w)[2].position, 600);
  Plat_PushModalAnswer(PlatModalKind::Menu, 1648);
  p = At(600, -25);
  SendMessageW(w, WM_RBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
  EXPECT_EQ(Get(w)[2].curve, ENVCURVE_HOLD);
  EXPECT_EQ(Get(w)[1].curve, ENVCURVE_LINEAR);
  Plat_ClearModalAnswers();
}

namespace {
int g_envTipAsked = 0;
LONGLONG g_envTipPosition = -1;
float g_envTipValue = 0;
LRESULT CALLBACK EnvTipOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != KVECM_TIPTEXT) return DefWindowProcW(h, m, w, l);
  auto* req = reinterpret_cast<tKVENVCURVETIPREQ*>(l);
  ++g_envTipAsked;
  g_envTipPosition = req->point ? req->point->position : -1;
  g_envTipValue = req->point ? req->point->value : 0;
  if (req->text && req->capacity > 8) lstrcpynW(req->text, u"Value", static_cast<int>(req->capacity));
  return 0;
}
}  // namespace

TEST_F(EnvCurveCtl, TheTrackingTipAsksTheOwnerDuringADragAndGoesAtTheRelease) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = EnvTipOwnerProc;
  wc.lpszClassName = u"EnvTipOwnerTest";
  RegisterClassW(&wc);
  HWND owner = CreateWindowExW(0, u"EnvTipOwnerTest", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
  ASSERT_TRUE(owner);
  HWND w = Make();
  SendMessageW(w, KVECM_SETOWNER, 0, reinterpret_cast<LPARAM>(owner));
  Set(w, {{0, 0, 1}, {300, 20, 1}, {600, -20, 1}});
  HWND tip = View(w).drag->tooltip;
  ASSERT_TRUE(tip);
  g_envTipAsked = 0;
  SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(At(300, 20).x, At(300, 20).y));
  SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(At(400, 40).x, At(400, 40).y));
  EXPECT_GT(g_envTipAsked, 0);
  EXPECT_EQ(g_envTipPosition, 400) << "the tip describes the dragged point";
  EXPECT_TRUE(View(w).drag->tipActive);
  EXPECT_TRUE(IsWindowVisible(tip));
  SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(At(400, 40).x, At(400, 40).y));
  EXPECT_FALSE(View(w).drag->tipActive);
  EXPECT_FALSE(IsWindowVisible(tip));

  // Reshaping a segment: the tip describes the segment's first point with
  // its new value, not the point under the mouse.
  Set(w, {{0, 0, 1}, {300, 20, 1}, {600, -20, 1}});
  SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(At(450, 0).x, At(450, 0).y));
  SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(At(450, 30).x, At(450, 30).y));
  EXPECT_EQ(g_envTipPosition, 300);
  EXPECT_NEAR(g_envTipValue, Get(w)[1].value, 1e-3);
  EXPECT_NEAR(g_envTipValue, 30.0f, 1.0f) << "the first point follows the mouse";
  SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(At(450, 30).x, At(450, 30).y));

  // Moving a selected run: the tip describes the target position with the
  // dragged segment's value there.
  Set(w, {{0, 0, 1}, {300, 20, 1}, {600, -20, 1}});
  View(w).selFirst = 1;
  View(w).selCount = 2;
  SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(At(300, 20).x, At(300, 20).y));
  SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(At(350, 20).x, At(350, 20).y));
  ASSERT_EQ(Get(w).size(), 3u);
  EXPECT_NEAR(static_cast<double>(g_envTipPosition), 350.0, 3.0);
  EXPECT_NEAR(g_envTipValue, Get(w)[1].value, 0.5f);
  SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(At(350, 20).x, At(350, 20).y));
  DestroyWindow(owner);
  UnregisterClassW(u"EnvTipOwnerTest", nullptr);
}

namespace {
UINT g_envEditKey = VK_RETURN;
LRESULT CALLBACK EnvEditOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto* vt = reinterpret_cast<tKVENVCURVEVALUETEXT*>(l);
  if (m == KVECM_VALUETOTEXT) {
    lstrcpynW(vt->text, vt->value == 20.0 ? u"20 dB" : u"?", 80);
    return 0;
  }
  if (m == KVECM_TEXTTOVALUE) {
    vt->value = vt->text[0] == u'5' ? 55.0 : 500.0;
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}
// Types into the focused edit once it is up, then ends it with the key.
void CALLBACK EnvEditType(HWND, UINT, UINT_PTR id, DWORD) {
  HWND edit = GetFocus();
  WCHAR cls[16] = {};
  if (!edit || !GetClassNameW(edit, cls, 16) || lstrcmpiW(cls, u"Edit") != 0) return;
  KillTimer(nullptr, id);
  SetWindowTextW(edit, g_envEditKey == VK_TAB ? u"999" : u"5");
  PostMessageW(edit, WM_KEYDOWN, g_envEditKey, 0);
}
}  // namespace

TEST_F(EnvCurveCtl, SetToTypesAValueInPlaceThroughTheOwnersTextForm) {
  HWND w = Make();
  Set(w, {{0, 0, 1}, {300, 20, 1}, {600, -20, 1}});
  tKVENVCURVE* c = EnvCtl_Curve(&View(w), 0);
  // Without an owner there is no text form: the value stays.
  EXPECT_FALSE(EnvCtl_ApplyCommand(&View(w), c, 1, 1640, At(300, 20)));
  EXPECT_EQ(Get(w)[1].value, 20.0f);

  WNDCLASSW wc{};
  wc.lpfnWndProc = EnvEditOwnerProc;
  wc.lpszClassName = u"EnvEditOwnerTest";
  RegisterClassW(&wc);
  HWND owner = CreateWindowExW(0, u"EnvEditOwnerTest", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
  SendMessageW(w, KVECM_SETOWNER, 0, reinterpret_cast<LPARAM>(owner));
  struct Case {
    const char* what;
    UINT key;
    float after;
  } cases[] = {
      {"Enter accepts", VK_RETURN, 55.0f},
      {"Escape cancels", VK_ESCAPE, 55.0f},
      {"Tab accepts, clamped to the maximum", VK_TAB, 100.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    g_envEditKey = k.key;
    SetTimer(nullptr, 0, 10, EnvEditType);
    EnvCtl_ApplyCommand(&View(w), c, 1, 1640, At(300, 20));
    EXPECT_EQ(Get(w)[1].value, k.after);
    EXPECT_EQ(FindWindowExW(w, nullptr, u"Edit", nullptr), nullptr) << "the edit is gone";
  }
  DestroyWindow(owner);
  UnregisterClassW(u"EnvEditOwnerTest", nullptr);
}
