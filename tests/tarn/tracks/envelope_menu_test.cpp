// The envelope editor's right-button menus on a set 1,000 pixels wide and
// 101 high showing ticks 0..2,000: what each menu offers for the hit (greyed,
// relabelled, checked, removed items), and what the chosen command does:
// Reset All, a value set on every selected point, Flip over the time
// selection only, and nothing at all while the left button drags.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/window/menu.h"
#include "project/projprefs.h"
#include "tracks/envelope.h"
#include "tracks/envelope_draw.h"
#include "tracks/envelope_edit.h"
#include "tracks/envelope_menu.h"

namespace {

// The popups as the program's resource lays them out (the ids that matter here).
const std::vector<std::pair<UINT, const char16_t*>> kLineItems = {
    {40203, u"Cu&t"},         {40204, u"&Copy"},        {40205, u"&Paste"},     {40207, u"&Delete"},
    {41217, u"Add &Point"},   {41218, u"Select &All"},  {50516, u"Fl&ip All Points"},
    {41219, u"&Reset All"},   {41199, u"H&old"},        {41200, u"&Linear Fade"}, {41201, u"&Fast Fade"},
    {41202, u"&Slow Fade"},   {41224, u"S&mooth Fade"}, {41225, u"S&harp Fade"},  {51103, u"Prop&erties"}};
const std::vector<std::pair<UINT, const char16_t*>> kPointItems = {
    {40203, u"Cu&t"},          {40204, u"&Copy"},           {40205, u"&Paste"},        {41216, u"&Delete"},
    {41203, u"Set to Ma&ximum"}, {41204, u"Set to D&efault"}, {41205, u"Set to M&inimum"},
    {41220, u"Set &To ..."},   {41218, u"Select &All"},     {50516, u"Fl&ip All Points"}, {41219, u"&Reset All"},
    {41199, u"H&old"},         {41200, u"&Linear Fade"},    {41201, u"&Fast Fade"},    {41202, u"&Slow Fade"},
    {41224, u"S&mooth Fade"},  {41225, u"S&harp Fade"},     {51103, u"Prop&erties"}};

// What the shown menu held: per id its state (-1 gone) and text; the default.
struct Shown {
  int popup = -1;
  std::map<UINT, UINT> state;
  std::map<UINT, std::u16string> text;
  UINT defaultItem = 0;
};
Shown g_shown;
int g_loadedPopup = -1;
int g_shownCount = 0;
UINT g_pick = 0;
BOOL g_canCopy = FALSE, g_canPaste = FALSE;
LONGLONG g_selStart = 0, g_selLength = 0;

HMENU EmnLoad(int popup) {
  g_loadedPopup = popup;
  HMENU menu = CreatePopupMenu();
  for (const auto& [id, text] : popup == KVENVMENU_POINT ? kPointItems : kLineItems)
    AppendMenuW(menu, MF_STRING, id, text);
  return menu;
}
UINT EmnShow(HWND, HMENU menu, POINT) {
  ++g_shownCount;
  g_shown = Shown{};
  g_shown.popup = g_loadedPopup;
  for (const auto& [id, text] : g_loadedPopup == KVENVMENU_POINT ? kPointItems : kLineItems) {
    g_shown.state[id] = GetMenuState(menu, id, MF_BYCOMMAND);
    WCHAR buffer[80] = {};
    GetMenuStringW(menu, id, buffer, 80, MF_BYCOMMAND);
    g_shown.text[id] = buffer;
  }
  g_shown.defaultItem = GetMenuDefaultItem(menu, FALSE, 0);
  DestroyMenu(menu);
  return g_pick;
}
BOOL EmnCanCopy() { return g_canCopy; }
BOOL EmnCanPaste() { return g_canPaste; }
BOOL EmnTimeSelection(LONGLONG* start, LONGLONG* length) {
  *start = g_selStart;
  *length = g_selLength;
  return g_selLength != 0;
}
// The in-place edit: the value "typed" (NaN: the edit is cancelled).
float g_typed = 0.0f;
BOOL EmnEditValue(HWND, tKVENVELOPE*, LONG, POINT, float* value) {
  if (g_typed != g_typed) return FALSE;
  *value = g_typed;
  return TRUE;
}
// Properties: the effect asked for and the tick it was asked at.
struct {
  int calls;
  LONG fxIndex;
  LONGLONG tick;
} g_effectShown{};
void EmnShowEffect(tKVENVELOPESET*, tKVENVELOPE* envelope, LONGLONG tick) {
  ++g_effectShown.calls;
  g_effectShown.fxIndex = envelope->fxIndex;
  g_effectShown.tick = tick;
}
const tKVENVMENUSERVICES kEmnServices = {EmnLoad,          EmnShow,      EmnCanCopy, EmnCanPaste,
                                         EmnTimeSelection, EmnEditValue, nullptr,    EmnShowEffect};

bool Greyed(UINT id) { return g_shown.state.at(id) != static_cast<UINT>(-1) && (g_shown.state.at(id) & MF_GRAYED); }
bool Gone(UINT id) { return g_shown.state.at(id) == static_cast<UINT>(-1); }
bool Checked(UINT id) { return !Gone(id) && (g_shown.state.at(id) & MF_CHECKED); }

class EnvelopeMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    host.grabbedPoint = -1;
    host.bandCorner = POINT{-1, -1};
    EnvEdit_SetMenuServices(&kEmnServices);
    g_pick = 0;
    g_shownCount = 0;
    g_canCopy = g_canPaste = FALSE;
    g_selStart = g_selLength = 0;
  }
  void TearDown() override {
    EnvEdit_SetMenuServices(nullptr);
    EnvEdit_FreeEnvelopes(&set);
  }
  void Make(DWORD id, float min, float max, float def, std::vector<tKVENVPOINT> points) {
    ASSERT_EQ(Envelope_Create(&env, min, max, def, id, static_cast<LONG>(points.size()), points.data()), S_OK);
    ASSERT_EQ(EnvEdit_AddEnvelope(&set, env, -1), S_OK);
    set.endLimit = LLONG_MAX;
    set.selectionFirst = -1;
    set.activeEffectId = -1;
    set.host = &host;
    set.rect = RECT{0, 0, 1000, 101};
    set.viewStart = 0;
    set.viewLength = 2000;
  }
  POINT At(LONG i) { return EnvEdit_PointToXY(&set, env, i, TRUE); }
  // A point on the curve a third of the way from point i to the next.
  POINT OnLine(LONG i) {
    const POINT a = At(i), b = At(i + 1);
    const LONG x = a.x + (b.x - a.x) / 3;
    LONGLONG tick = 0;
    EnvEdit_XYToPoint(&set, env, x, 0, &tick, nullptr);
    return POINT{x, EnvEdit_ValueToY(&set.rect, env, Envelope_GetValueAt(env, tick, LLONG_MAX))};
  }
  int Right(POINT p, WPARAM keys = MK_RBUTTON) {
    return EnvEdit_WndProc(&set, WM_RBUTTONDOWN, keys, MAKELPARAM(p.x, p.y));
  }
  tKVENVPOINT Point(LONG i) const { return static_cast<const tKVENVPOINT*>(env->points->items)[i]; }
  LONG Count() const { return env->points->count; }

  tKVENVHOST host{};
  tKVENVELOPESET set{};
  tKVENVELOPE* env = nullptr;
};

TEST_F(EnvelopeMenuTest, TheLineMenuOffersWhatTheClipboardAllowsAndResetAllLeavesTheAnchor) {
  Make(KVENV_VOLUME, 0.0f, 2.0f, 1.0f, {{0, 0.5f, KVENVCURVE_FAST}, {1000, 1.5f, KVENVCURVE_LINEAR}, {1600, 0.2f, 1}});
  g_canPaste = TRUE;
  ASSERT_EQ(Right(OnLine(0)), 1);
  ASSERT_EQ(g_shownCount, 1);
  EXPECT_EQ(g_shown.popup, KVENVMENU_LINE);
  EXPECT_TRUE(Greyed(40203));
  EXPECT_TRUE(Greyed(40204));
  EXPECT_TRUE(Greyed(40207));
  EXPECT_FALSE(Greyed(40205));
  EXPECT_EQ(g_shown.defaultItem, 41217u) << "Add Point";
  EXPECT_TRUE(Checked(41201)) << "the segment's own curve";
  EXPECT_FALSE(Checked(41200));
  EXPECT_TRUE(Gone(51103)) << "Properties is for plug-in parameters";
  EXPECT_EQ(Count(), 3) << "a menu closed without a choice changes nothing";

  g_canCopy = TRUE;
  g_pick = 41219;
  set.selectionFirst = 1;
  set.selectionCount = 2;
  ASSERT_EQ(Right(OnLine(1)), 1);
  EXPECT_FALSE(Greyed(40203));
  EXPECT_EQ(g_shown.text[41218], u"Select None");
  EXPECT_EQ(g_shown.text[50516], u"Fl&ip Selected Points");
  ASSERT_EQ(Count(), 1);
  EXPECT_EQ(Point(0).position, 0);
  EXPECT_FLOAT_EQ(Point(0).value, 1.0f);
  EXPECT_EQ(set.selectionCount, 0);
}

TEST_F(EnvelopeMenuTest, ThePointMenuNamesTheRangeGuardsTheAnchorAndActsOnTheSelection) {
  Make(KVENV_VOLUME, 0.0f, 2.0f, 1.0f, {{0, 0.5f, 1}, {500, 0.5f, 1}, {1000, 0.7f, 1}, {1500, 0.9f, 1}});
  g_canCopy = TRUE;
  Right(At(0));
  EXPECT_EQ(g_shown.popup, KVENVMENU_POINT);
  EXPECT_TRUE(Greyed(41216)) << "the anchor cannot be deleted";
  EXPECT_TRUE(Greyed(40203)) << "nor cut";
  EXPECT_FALSE(Greyed(40204));
  EXPECT_EQ(g_shown.defaultItem, 41204u);
  EXPECT_NE(g_shown.text[41203], u"Set to Ma&ximum") << "relabelled with the range";
  EXPECT_EQ(g_shown.text[41203].rfind(u"Set to ", 0), 0u);

  // The clicked point is selected: the value goes to every selected point.
  set.selectionFirst = 1;
  set.selectionCount = 2;
  g_pick = 41203;
  Right(At(2));
  EXPECT_FALSE(Greyed(41216));
  EXPECT_FLOAT_EQ(Point(0).value, 0.5f);
  EXPECT_FLOAT_EQ(Point(1).value, 2.0f);
  EXPECT_FLOAT_EQ(Point(2).value, 2.0f);
  EXPECT_FLOAT_EQ(Point(3).value, 0.9f);
  // Delete runs once, on the clicked point, though it is selected.
  set.selectionFirst = -1;
  set.selectionCount = 0;
  g_pick = 41216;
  Right(At(3));
  EXPECT_EQ(Count(), 3);

  // A range whose minimum is the default has no separate minimum item.
  EnvEdit_FreeEnvelopes(&set);
  set = tKVENVELOPESET{};
  Make(KVENV_MAINSEND, 0.0f, 1.0f, 0.0f, {{0, 0.5f, 1}, {1000, 0.2f, 1}});
  g_pick = 0;
  Right(At(1));
  EXPECT_TRUE(Gone(41205));
  EXPECT_FALSE(Gone(41203));
}

TEST_F(EnvelopeMenuTest, FlipActsOnTheTimeSelectionElseOnEveryPoint) {
  Make(KVENV_PAN, -1.0f, 1.0f, 0.0f, {{0, 0.5f, 1}, {500, 0.5f, 1}, {1000, 0.5f, 1}, {1500, 0.5f, 1}});
  g_pick = 50516;
  g_selStart = 400;
  g_selLength = 700;
  Right(OnLine(0));
  EXPECT_EQ(g_shown.text[50516], u"Fl&ip Selected Points");
  EXPECT_FLOAT_EQ(Point(0).value, 0.5f);
  EXPECT_FLOAT_EQ(Point(1).value, -0.5f);
  EXPECT_FLOAT_EQ(Point(2).value, -0.5f);
  EXPECT_FLOAT_EQ(Point(3).value, 0.5f);
  g_selLength = 0;
  Right(OnLine(0));
  EXPECT_FLOAT_EQ(Point(0).value, -0.5f);
  EXPECT_FLOAT_EQ(Point(1).value, 0.5f);
}

TEST_F(EnvelopeMenuTest, ASwitchThatOnlyJumpsShowsNoFadesAndARightPressDuringADragDoesNothing) {
  Make(KVENV_FIRSTPARAM, 0.0f, 1.0f, 0.0f, {{0, 0.0f, 0}, {1000, 1.0f, 0}});
  env->paramType = 2;
  env->paramCaps = 1;
  Right(At(1));
  for (UINT id : {41199u, 41200u, 41201u, 41202u, 41224u, 41225u, 41220u}) EXPECT_TRUE(Gone(id)) << id;
  EXPECT_FALSE(Gone(51103));

  g_shownCount = 0;
  EXPECT_EQ(Right(At(1), MK_RBUTTON | MK_LBUTTON), 1);
  EXPECT_EQ(g_shownCount, 0);
  // Away from the envelope the press is not the editor's.
  EXPECT_EQ(Right(POINT{990, 50}), 0);
  EXPECT_EQ(g_shownCount, 0);
}

}  // namespace

namespace {

// "Set To ..." edits the clicked point's value in place: a typed value is
// kept within the range, a cancelled edit changes nothing.
TEST_F(EnvelopeMenuTest, SetToTakesTheTypedValueWithinTheRange) {
  Make(KVENV_VOLUME, 0.0f, 2.0f, 1.0f, {{0, 1.0f, 1}, {1000, 0.5f, 1}});
  g_pick = 41220;
  struct Case {
    float typed, value;
  } const cases[] = {{0.25f, 0.25f}, {5.0f, 2.0f}, {std::nanf(""), 2.0f}};
  for (const Case& c : cases) {
    g_typed = c.typed;
    Right(At(1));
    EXPECT_FLOAT_EQ(Point(1).value, c.value) << c.typed;
  }
}

// Properties on a point of an automated effect parameter shows that effect
// with the cursor at the point; an envelope bound to no effect (or a
// volume envelope, whose menu lacks the item) shows nothing.
TEST_F(EnvelopeMenuTest, PropertiesShowsTheAutomatedEffectAtThePoint) {
  Make(KVENV_FIRSTPARAM, 0.0f, 1.0f, 0.0f, {{0, 0.0f, 1}, {1000, 1.0f, 1}});
  set.origin = 500;
  struct Case {
    const char* what;
    DWORD id;
    LONG fxIndex;
    int calls;
  } const cases[] = {
      {"a parameter of effect 2", KVENV_FIRSTPARAM, 2, 1},
      {"a parameter of no effect", KVENV_FIRSTPARAM, -1, 0},
      {"volume", KVENV_VOLUME, 2, 0},
  };
  for (const Case& c : cases) {
    g_effectShown = {};
    env->id = c.id;
    env->fxIndex = c.fxIndex;
    EXPECT_EQ(EnvEdit_RunMenuCommand(&set, env, 51103, 1, 0, 0), 0) << c.what << ": nothing changes";
    EXPECT_EQ(g_effectShown.calls, c.calls) << c.what;
    if (c.calls) {
      EXPECT_EQ(g_effectShown.fxIndex, 2);
      EXPECT_EQ(g_effectShown.tick, 1500) << "the point's tick past the set's origin";
    }
  }
}

}  // namespace
