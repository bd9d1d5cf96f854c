// Strip metrics, the transition pieces, painting (golden images) and the
// themed paths with a hand-filled theme record.
#include <cstring>
#include <map>

#include "tests/platform/gdi/gdi_support.h"
#include "tab_support.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/skins/xptheme.h"

namespace tab_test {
namespace {

using Painting = TabTest;

int ZeroHeight(int fontId) {
  SIZE s{};
  EXPECT_TRUE(KvGetTextExtent(KvGetUIFont(fontId), u"0", 1, &s));
  return s.cy;
}

// Adding one and clearing the lowest bit rounds odd values up and keeps even ones: 19 becomes 20
// and 20 stays 20.
int EvenUp(int v) { return (v + 1) & ~1; }

TEST_F(Painting, StripHeightAndPieceWidthComeFromTheHeightOfZero) {
  const int h = ZeroHeight(104);
  ASSERT_GT(h, 0);
  for (int look : {0, 1}) {
    SIZE size{};
    HIMAGELIST list = TabControl_GenerateTransitions(look, &size);
    ASSERT_NE(list, nullptr);
    // A character height of 15 gives 19, rounded to 20, for the classic look and 21, rounded to
    // 22, for the flat one. The pieces are then 13 and 14 pixels wide.
    const int t = EvenUp(h + (look ? 6 : 4));
    EXPECT_EQ(size.cy, t) << look;
    EXPECT_EQ(size.cx, t / 2 + 3) << look;
    EXPECT_EQ(ImageList_GetImageCount(list), 11);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list, &cx, &cy);
    EXPECT_EQ(cx, size.cx);
    EXPECT_EQ(cy, size.cy);
    // The caller owns the generated list, so each pass has to destroy its own.
    ImageList_Destroy(list);
  }
  ASSERT_TRUE(Make({u"Kick"}, KVTCS_FLAT));
  EXPECT_EQ(Rec()->stripHeight, EvenUp(h + 6));
  EXPECT_EQ(Rec()->pieceWidth, EvenUp(h + 6) / 2 + 3);
}

TEST_F(Painting, ClassicCellsSevenToTenAreTransparent) {
  SIZE size{};
  HIMAGELIST list = TabControl_GenerateTransitions(0, &size);
  ASSERT_NE(list, nullptr);
  const COLORREF ground = RGB(1, 2, 3);
  gdi_test::MemCanvas c(size.cx * 11, size.cy, ground);
  // Each cell is drawn side by side over a ground colour that serves as a marker: a pixel that
  // still has it afterwards was transparent in the cell.
  for (int i = 0; i < 11; ++i) ImageList_Draw(list, i, c.dc, i * size.cx, 0, ILD_TRANSPARENT);
  for (int i = 0; i < 11; ++i) {
    int changed = 0;
    for (int y = 0; y < size.cy; ++y)
      for (int x = 0; x < size.cx; ++x) changed += c.at(i * size.cx + x, y) != ground;
    if (i >= 7)
      EXPECT_EQ(changed, 0) << "cell " << i;
    else
      EXPECT_GT(changed, 0) << "cell " << i;
  }
  ImageList_Destroy(list);
}

// The control's client area as drawn on the screen.
void Snapshot(HWND tab, gdi_test::MemCanvas& c) {
  // UpdateWindow paints the invalidated area before it returns, so the copy below already sees the
  // finished strip without a message loop.
  InvalidateRect(tab, nullptr, TRUE);
  UpdateWindow(tab);
  HDC dc = GetDC(tab);
  BitBlt(c.dc, 0, 0, c.w, c.h, dc, 0, 0, SRCCOPY);
  ReleaseDC(tab, dc);
}

TEST_F(Painting, ClassicStripLooksLikeItsGolden) {
  ASSERT_TRUE(Make({u"Kick", u"Snare", u"Hat"}, 0, 0, 260, 22));
  Send(KVTCM_SETCURSEL, 1);
  gdi_test::MemCanvas c(260, 22);
  Snapshot(tab_, c);
  // The selected tab's body is the face colour, the others the light blend.
  const RECT sel = TabRect(1);
  EXPECT_EQ(c.at((sel.left + sel.right) / 2, sel.top + 2), GetSysColor(COLOR_BTNFACE));
  gdi_test::ExpectGolden("tabcontrol_classic", c);
}

TEST_F(Painting, FlatStripWithCheckBoxesLooksLikeItsGolden) {
  // A check value of 0 means checked, so only the first of these three boxes carries a mark.
  ASSERT_TRUE(Make({u"Kick", u"Snare", u"Hat"}, KVTCS_FLAT | KVTCS_NOBOLD | KVTCS_DOUBLEBUFFER, KVTCF_CHECKBOXES, 260,
                   24, {0, 1, 1}));
  Send(KVTCM_SETCURSEL, 0);
  gdi_test::MemCanvas c(260, 24);
  Snapshot(tab_, c);
  gdi_test::ExpectGolden("tabcontrol_flat", c);
}

TEST_F(Painting, ADisabledControlDrawsInactiveButtonsAndGreyText) {
  std::vector<std::u16string> many;
  for (int i = 0; i < 12; ++i) many.push_back(u"Tab" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
  ASSERT_TRUE(Make(many, 0, 0, 200, 24));
  EnableWindow(tab_, FALSE);
  gdi_test::MemCanvas c(200, 24);
  Snapshot(tab_, c);
  // The scan stops at the left scroll button so that the colours of the arrows cannot affect the
  // result. The tab text must show the grey colour and nowhere the normal text colour.
  bool grey = false, black = false;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < Rec()->leftButton.left; ++x) {
      grey |= c.at(x, y) == GetSysColor(COLOR_GRAYTEXT);
      black |= c.at(x, y) == GetSysColor(COLOR_BTNTEXT);
    }
  EXPECT_TRUE(grey);
  EXPECT_FALSE(black);
}

TEST_F(Painting, PiecesFollowTheSystemColours) {
  ASSERT_TRUE(Make({u"Kick", u"Snare"}));
  Send(KVTCM_SETCURSEL, 0);
  const INT index = COLOR_BTNFACE;
  const COLORREF old = GetSysColor(COLOR_BTNFACE);
  const COLORREF mint = RGB(150, 220, 180);
  // This changes the colour for the whole system. It is put back right after the snapshot and
  // before the check, so a failed expectation cannot leave it changed.
  SetSysColors(1, &index, &mint);
  // The transition pieces are ready-made images holding the old face colour. This message has to
  // make the control build them again, or the sampled pixel would not be mint.
  Send(WM_SYSCOLORCHANGE);
  gdi_test::MemCanvas c(400, 24);
  Snapshot(tab_, c);
  SetSysColors(1, &index, &old);
  // The leading piece of the selected first tab is drawn in the new face.
  const RECT first = TabRect(0);
  EXPECT_EQ(c.at(first.left - 2, first.top + 2), mint);
}

// A theme record whose entry points are fakes that log their calls.
struct FakeTheme {
  // Static because the theme record holds plain function pointers, which carry no object. The log
  // therefore outlives each FakeTheme, and the constructor empties it.
  static std::vector<std::pair<int, int>> drawn;  // (part, state)
  static int contentInset;
  static HRESULT WINAPI Draw(HTHEME, HDC, int part, int state, const RECT*, const RECT*) {
    // Nothing is painted and the theme handle is not logged. Buttons and scroll arrows share part
    // 1 and are told apart by their state alone.
    drawn.emplace_back(part, state);
    return S_OK;
  }
  static HRESULT WINAPI Content(HTHEME, HDC, int, int, const RECT* r, RECT* out) {
    *out = *r;
    out->left += contentInset;
    out->right -= contentInset;
    return S_OK;
  }
  static BOOL WINAPI Active() { return TRUE; }
  FakeTheme() {
    // Entry points not filled in below stay null.
    std::memset(&record, 0, sizeof record);
    record.active = 1;
    record.enabled = 1;
    // The handles only have to be non-null and different; the fakes never use them.
    record.themes[KVTHEME_BUTTON] = reinterpret_cast<HTHEME>(1);
    record.themes[KVTHEME_SCROLLBAR] = reinterpret_cast<HTHEME>(2);
    record.DrawThemeBackground = Draw;
    record.GetThemeBackgroundContentRect = Content;
    record.IsThemeActive = Active;
    drawn.clear();
    XPTheme_SetInForce(&record);
  }
  // A FakeTheme local to a test body goes away before TearDown runs, so the control is destroyed
  // with no theme in force. Without this reset the global pointer would outlive the record.
  ~FakeTheme() { XPTheme_SetInForce(nullptr); }
  tKVXPTHEME record;
};
std::vector<std::pair<int, int>> FakeTheme::drawn;
int FakeTheme::contentInset = 5;

TEST_F(Painting, ThemedFlatTabsDrawButtonsCheckBoxesAndArrowsThroughTheTheme) {
  FakeTheme theme;
  std::vector<std::u16string> many;
  for (int i = 0; i < 12; ++i) many.push_back(u"Tab" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
  // The theme is already in force here, so the first layout uses its margins. Only tab 0 gets
  // check value 0; Block gives the others 1, which means unchecked.
  ASSERT_TRUE(Make(many, KVTCS_FLAT, KVTCF_CHECKBOXES, 200, 24, {0}));
  // The text margin is the theme's content margins (5 + 5), not 6.
  const int t = Rec()->stripHeight;
  const RECT r0 = TabRect(0);
  SIZE text{};
  KvGetTextExtent(KvGetUIFont(104), u"TabA", 4, &text);
  // The width is the text, 5 pixels of margin on each side and a check box zone as wide as the
  // strip is high. A text of 28 and a height of 22 make 60.
  EXPECT_EQ(r0.right - r0.left, text.cx + 10 + t);
  Send(KVTCM_SETCURSEL, 0);
  Send(KVTCM_SETCURSEL, 1);
  // Drops the calls made during creation and selection, so the counts below belong to the
  // snapshot's painting.
  FakeTheme::drawn.clear();
  gdi_test::MemCanvas c(200, 24);
  Snapshot(tab_, c);
  std::map<std::pair<int, int>, int> seen;
  for (auto d : FakeTheme::drawn) ++seen[d];
  // Indexing the map yields 0 for a pair that was never logged. The extra parentheses keep the
  // comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((seen[{1, 9}]),
            0);                   // left arrow normal: the strip can scroll left now
  EXPECT_EQ((seen[{1, 13}]), 1);  // right arrow, normal
  EXPECT_EQ((seen[{1, 2}]), 1);   // the selected tab, hot
  EXPECT_GE((seen[{1, 1}]), 1);   // other tabs, normal
  EXPECT_GE((seen[{3, 5}]), 1);   // tab 0's box, checked
  EXPECT_GE((seen[{3, 1}]), 1);   // unchecked boxes
}

}  // namespace
}  // namespace tab_test
