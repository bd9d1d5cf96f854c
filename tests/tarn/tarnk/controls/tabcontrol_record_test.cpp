// The tab control's setup block, capacity and messages.
#include <cstring>

#include "tab_support.h"

namespace tab_test {
namespace {

using Messages = TabTest;

// Writes the lowest byte first, so 0x12345678 is stored as 78 56 34 12. Working on bytes tests the
// layout itself and not just the structure's declaration.
void Put32(std::vector<BYTE>& b, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}
DWORD Get32(const std::vector<BYTE>& b, size_t at) {
  // The top byte is widened to DWORD before the shift, because as a plain int a value of 0x80 or
  // more would be shifted into the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<DWORD>(b[at + 3]) << 24;
}

TEST_F(Messages, SetupBlockBytesAreReadAndWrittenAtTheirOffsets) {
  // Two entries written byte by byte: header 12 bytes, entries of 72.
  std::vector<BYTE> in(12 + 2 * 72, 0);
  Put32(in, 0, static_cast<DWORD>(in.size()));
  Put32(in, 4, 2);
  Put32(in, 8, KVTCF_REORDER | KVTCF_CHECKBOXES);
  const char16_t* names[2] = {u"Kick", u"Snare"};
  for (int e = 0; e < 2; ++e) {
    const size_t base = 12 + 72 * e;
    // Only the low byte of each character is stored, which is enough for these ASCII names. The
    // high bytes and the terminator come from the zero fill.
    for (size_t i = 0; names[e][i]; ++i) in[base + 2 * i] = static_cast<BYTE>(names[e][i]);
    Put32(in, base + 64, 0xABCD0000u + e);
    // The check value equals the entry index: 0, meaning checked, for the first and 1 for the
    // second.
    Put32(in, base + 68, e);  // entry 0 checked
  }
  ASSERT_TRUE(MakeFrom(in.data(), 0, 400, 24));
  EXPECT_EQ(Send(KVTCM_GETCOUNT), 2);
  EXPECT_TRUE(Rec()->reorder);
  EXPECT_TRUE(Rec()->checkBoxes);
  EXPECT_EQ(Rec()->tabs[0].check, 0u);
  EXPECT_EQ(Rec()->tabs[1].check, 1u);
  EXPECT_EQ(Send(KVTCM_GETITEMDATA, 1), 0xABCD0001);

  // The 0xEE filler makes untouched bytes recognisable, which is how the last check proves that
  // the check field was not written.
  std::vector<BYTE> out(12 + 2 * 72, 0xEE);
  Put32(out, 0, static_cast<DWORD>(out.size()));
  Put32(out, 4, 0);
  EXPECT_EQ(Send(KVTCM_GETITEMS, 0, reinterpret_cast<LPARAM>(out.data())), 2);
  EXPECT_EQ(Get32(out, 4), 2u);
  // 12 + 72 is the start of the second entry. Its text takes two bytes per character, so the
  // terminator after five letters is at offset 10.
  EXPECT_EQ(out[12 + 72 + 0], 'S');
  EXPECT_EQ(out[12 + 72 + 1], 0);
  EXPECT_EQ(out[12 + 72 + 10], 0);  // terminator after "Snare"
  EXPECT_EQ(Get32(out, 12 + 64), 0xABCD0000u);
  EXPECT_EQ(Get32(out, 12 + 72 + 64), 0xABCD0001u);
  // Check values are not written back.
  EXPECT_EQ(Get32(out, 12 + 68), 0xEEEEEEEEu);
}

TEST_F(Messages, CapacityComesFromTheCreationBlockAndCutsLaterSets) {
  std::vector<std::u16string> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(u"T" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
  ASSERT_TRUE(Make({u"A", u"B", u"C"}));
  // Eight is the smallest capacity, so three entries still get room for eight. Twelve entries at
  // creation raise it to twelve, as the second control shows.
  EXPECT_EQ(Rec()->capacity, 8u);
  std::vector<BYTE> big = Block(twelve);
  // The block holds twelve entries, but the capacity fixed at creation does not grow, so the
  // answer is the eight that were taken.
  EXPECT_EQ(Send(KVTCM_SETITEMS, 0, reinterpret_cast<LPARAM>(big.data())), 8);
  EXPECT_EQ(Send(KVTCM_GETCOUNT), 8);
  DestroyWindow(tab_);

  ASSERT_TRUE(Make(twelve));
  EXPECT_EQ(Rec()->capacity, 12u);
  EXPECT_EQ(Send(KVTCM_GETCOUNT), 12);
  // A block's count is also cut to the room its size gives.
  auto* block = reinterpret_cast<tKVTABSETUP*>(big.data());
  // Room is counted as (size - 8) / 72, here 360 / 72 = 5. The header really takes 12 bytes, so
  // the fifth entry runs to 372 and its check value, at 368, falls just outside the stated size.
  block->cbSize = 8 + 72 * 5;
  EXPECT_EQ(Send(KVTCM_SETITEMS, 0, reinterpret_cast<LPARAM>(big.data())), 5);
  // The last entry's check value lies past the stated size: taken as unchecked.
  block->entries[4].check = 0;
  Send(KVTCM_SETITEMS, 0, reinterpret_cast<LPARAM>(big.data()));
  EXPECT_EQ(Rec()->tabs[4].check, 1u);
}

TEST_F(Messages, BlockSizesBelowTheMinimaAreRefused) {
  ASSERT_TRUE(Make({u"A", u"B"}));
  std::vector<BYTE> block = Block({u"X"});
  auto* b = reinterpret_cast<tKVTABSETUP*>(block.data());
  EXPECT_EQ(Send(KVTCM_SETITEMS, 0, 0), -1);
  // Seven is one below the smallest size accepted for setting. A refused block leaves the two
  // existing tabs in place.
  b->cbSize = 7;
  EXPECT_EQ(Send(KVTCM_SETITEMS, 0, reinterpret_cast<LPARAM>(b)), -1);
  EXPECT_EQ(Send(KVTCM_GETCOUNT), 2);

  // Without a block the message only returns the number of tabs.
  EXPECT_EQ(Send(KVTCM_GETITEMS, 0, 0), 2);
  // Reading back needs a whole entry, 12 + 72 = 84 bytes, so 83 is refused. The count of 9 is a
  // marker that must survive the refusal.
  b->cbSize = 83;
  b->count = 9;
  EXPECT_EQ(Send(KVTCM_GETITEMS, 0, reinterpret_cast<LPARAM>(b)), -1);
  EXPECT_EQ(b->count, 9u);
  b->cbSize = 84;  // room for one entry
  // The return value is the number of tabs in the control, while the block's count is set to the
  // number actually copied.
  EXPECT_EQ(Send(KVTCM_GETITEMS, 0, reinterpret_cast<LPARAM>(b)), 2);
  EXPECT_EQ(b->count, 1u);
  EXPECT_EQ(std::u16string(b->entries[0].text), u"A");

  // With no tabs the block's count is left alone.
  b->cbSize = 8;
  // A size of 8 is valid but has room for no entry, so the count of 1 still in the block is cut to
  // 0 and the control is emptied.
  EXPECT_EQ(Send(KVTCM_SETITEMS, 0, reinterpret_cast<LPARAM>(b)), 0);
  b->cbSize = 84;
  b->count = 5;
  EXPECT_EQ(Send(KVTCM_GETITEMS, 0, reinterpret_cast<LPARAM>(b)), 0);
  EXPECT_EQ(b->count, 5u);
}

TEST_F(Messages, SelectionSetsTheWindowTextAndSendsNothing) {
  ASSERT_TRUE(Make({u"Kick", u"Snare", u"Hat"}));
  EXPECT_EQ(Send(KVTCM_GETCURSEL), -1);
  EXPECT_EQ(Text(), u"");
  EXPECT_EQ(Send(KVTCM_SETCURSEL, 1), -1);
  EXPECT_EQ(Text(), u"Snare");
  EXPECT_TRUE(EqualRect(&Rec()->selectedRect, &TabRect(1)));
  // An index outside the tabs clears the selection and the window text. The loop selects tab 1
  // again each time so that every bad value starts from a real selection, and the old index is
  // what the message returns.
  for (WPARAM bad : {WPARAM{3}, static_cast<WPARAM>(-1), WPARAM{1000}}) {
    Send(KVTCM_SETCURSEL, 1);
    EXPECT_EQ(Send(KVTCM_SETCURSEL, bad), 1);
    EXPECT_EQ(Send(KVTCM_GETCURSEL), -1);
    EXPECT_EQ(Text(), u"");
  }
  EXPECT_TRUE(notes.empty());
}

TEST_F(Messages, ItemTextAndDataCheckTheirIndex) {
  ASSERT_TRUE(Make({u"Kick", u"Snare"}));
  WCHAR buf[32];
  EXPECT_EQ(Send(KVTCM_GETITEMTEXT, 1, reinterpret_cast<LPARAM>(buf)), 5);
  EXPECT_EQ(std::u16string(buf), u"Snare");
  EXPECT_EQ(Send(KVTCM_GETITEMTEXT, 2, reinterpret_cast<LPARAM>(buf)), -1);
  const std::u16string forty(40, u'x');
  const LONG before = TabRect(1).right;
  // Forty characters are cut to the 31 that fit beside the terminator, and the stored length is
  // returned. The 32-character buffer above is therefore just large enough.
  EXPECT_EQ(Send(KVTCM_SETITEMTEXT, 0, reinterpret_cast<LPARAM>(forty.c_str())), 31);
  EXPECT_EQ(Send(KVTCM_GETITEMTEXT, 0, reinterpret_cast<LPARAM>(buf)), 31);
  EXPECT_EQ(std::u16string(buf), std::u16string(31, u'x'));
  EXPECT_GT(TabRect(1).right, before);  // laid out again
  EXPECT_EQ(Send(KVTCM_SETITEMTEXT, 2, reinterpret_cast<LPARAM>(u"y")), -1);
  EXPECT_EQ(Send(KVTCM_GETITEMDATA, 0), 100);
  // Success is 0 here, not the previous data; a bad index gives -1.
  EXPECT_EQ(Send(KVTCM_SETITEMDATA, 0, 7), 0);
  EXPECT_EQ(Send(KVTCM_GETITEMDATA, 0), 7);
  EXPECT_EQ(Send(KVTCM_GETITEMDATA, 5), -1);
  EXPECT_EQ(Send(KVTCM_SETITEMDATA, 5, 7), -1);
}

TEST_F(Messages, HitTestTakesScreenPointsWithInclusiveLeftAndTop) {
  ASSERT_TRUE(Make({u"Kick", u"Snare"}));
  const RECT r = TabRect(1);
  // The right and bottom edges are exclusive, so neighbouring tabs never both claim a pixel. The
  // point just left of tab 1 hits nothing because the tabs have a gap between them.
  struct Case {
    int x, y, want;
  } cases[] = {{r.left, r.top, 1},     {r.right - 1, r.bottom - 1, 1}, {r.right, r.top, -1},
               {r.left, r.bottom, -1}, {r.left - 1, r.top, -1},        {TabRect(0).left, r.top, 0}};
  for (const Case& c : cases) EXPECT_EQ(Send(KVTCM_HITTEST, 0, ScreenPoint(c.x, c.y)), c.want) << c.x << "," << c.y;
}

TEST_F(Messages, ItemRectIsFoundByDataAndClippedToTheVisibleArea) {
  ASSERT_TRUE(Make({u"Kick", u"Snare"}));
  RECT r{};
  // The low word is the entry data to look for, 101 for the second tab. The value 555 below
  // matches no entry and gives 0.
  EXPECT_EQ(Send(KVTCM_GETITEMRECT, MAKEWPARAM(101, 1), reinterpret_cast<LPARAM>(&r)), 1);
  EXPECT_TRUE(EqualRect(&r, &TabRect(1)));
  EXPECT_EQ(Send(KVTCM_GETITEMRECT, MAKEWPARAM(555, 1), reinterpret_cast<LPARAM>(&r)), 0);
  // Only the first tab's data counts on its own: nothing is clipped.
  EXPECT_EQ(Send(KVTCM_GETITEMRECT, 100, reinterpret_cast<LPARAM>(&r)), 1);
}

TEST_F(Messages, SmallMessagesAnswerAsDocumented) {
  ASSERT_TRUE(Make({u"Kick", u"Snare"}));
  // Like the reorder setter below, this returns the previous setting, so each pair shows that the
  // first call took effect.
  EXPECT_EQ(Send(KVTCM_SETDEFERPAINT, 1), 0);
  EXPECT_EQ(Send(KVTCM_SETDEFERPAINT, 0), 1);
  EXPECT_EQ(Send(KVTCM_SETREORDER, 1), 0);
  EXPECT_EQ(Send(KVTCM_SETREORDER, 0), 1);
  EXPECT_EQ(Send(KVTCM_ISDRAGGING), 0);
  EXPECT_EQ(Send(KVTCM_SETUSERVALUE, 0, 99), 0);
  EXPECT_EQ(Rec()->userValue, 99u);
  EXPECT_EQ(Send(0x0600), 0);
  EXPECT_EQ(Send(0x0664), 0);
  EXPECT_EQ(Send(KVTCM_SETSTYLE, 0, KVTCS_FLAT | KVTCS_NOBOLD), GetWindowLongW(tab_, GWL_STYLE));
  // A style change at run time must also reach the record's own flags.
  EXPECT_EQ(Rec()->flags & (KVTCF_REC_FLAT | KVTCF_REC_NOBOLD), static_cast<DWORD>(KVTCF_REC_FLAT | KVTCF_REC_NOBOLD));
  EXPECT_EQ(Send(WM_GETDLGCODE), DLGC_WANTARROWS | DLGC_WANTCHARS);
  EXPECT_EQ(Send(WM_CANCELMODE), 0);
}

// A null creation parameter is valid and gives the smallest capacity, so tabs can be set later.
TEST_F(Messages, ControlsFromTemplatesWithoutABlockStartEmpty) {
  ASSERT_TRUE(MakeFrom(nullptr, 0, 200, 24));
  EXPECT_EQ(Send(KVTCM_GETCOUNT), 0);
  EXPECT_EQ(Rec()->capacity, 8u);
}

}  // namespace
}  // namespace tab_test

namespace tab_test {
namespace {

TEST_F(Messages, StripLiesAlongTheTopOrTheBottomWithItsButtons) {
  std::vector<std::u16string> many(12, u"Tab");
  ASSERT_TRUE(Make(many, KVTCS_BOTTOM, 0, 200, 30));
  const int t = Rec()->stripHeight;
  // The client area is 30 high, so a strip at the bottom runs from 30 less its height down to 30,
  // and hit points must be taken from there.
  EXPECT_EQ(TabRect(0).bottom, 30);
  EXPECT_EQ(TabRect(0).top, 30 - t);
  // Classic buttons span the client height less two pixels at each end.
  EXPECT_TRUE(EqualRect(&Rec()->rightButton, &(const RECT&)RECT{200 - 26, 2, 200, 28}));
  // The buttons are squares of 30 - 4 = 26 pixels placed against the right edge, so the right one
  // covers 174 to 200 and the left one 148 to 174.
  EXPECT_TRUE(EqualRect(&Rec()->leftButton, &(const RECT&)RECT{200 - 52, 2, 200 - 26, 28}));
  DestroyWindow(tab_);

  ASSERT_TRUE(Make(many, KVTCS_FLAT, 0, 200, 30));
  const int ft = Rec()->stripHeight;
  EXPECT_EQ(TabRect(0).top, 0);
  EXPECT_EQ(TabRect(0).bottom, ft);
  // Flat buttons are strip-high squares.
  EXPECT_TRUE(EqualRect(&Rec()->rightButton, &(const RECT&)RECT{200 - ft, 0, 200, ft}));
}

TEST_F(Messages, FocusOnClickTakesTheFocus) {
  ASSERT_TRUE(Make({u"Kick", u"Snare"}, KVTCS_FOCUSONCLICK | KVTCS_FOCUSRECT));
  // The focus is first put on the parent, so the check after the click cannot pass merely because
  // the control already had it.
  SetFocus(parent_);
  Click(TabRect(1).left + 3, TabRect(1).top + 3);
  EXPECT_EQ(GetFocus(), tab_);
  EXPECT_TRUE(Rec()->flags & KVTCF_REC_HASFOCUS);
  SetFocus(parent_);
  // The record's flag has to follow the loss of focus as well as its arrival.
  EXPECT_FALSE(Rec()->flags & KVTCF_REC_HASFOCUS);
}

}  // namespace
}  // namespace tab_test

namespace tab_test {
namespace {

TEST_F(Messages, ASingleTabsVisibleRectangleIsClippedToTheClientArea) {
  // 31 is the longest text an entry holds, and that many wide letters go far beyond 60 pixels.
  // Only the right edge is cut to the client width; the left and bottom edges stay those of the
  // tab.
  ASSERT_TRUE(Make({std::u16string(31, u'W')}, 0, 0, 60, 24));
  RECT r{};
  ASSERT_EQ(Send(KVTCM_GETITEMRECT, 100, reinterpret_cast<LPARAM>(&r)), 1);
  EXPECT_EQ(r.left, TabRect(0).left);
  EXPECT_EQ(r.right, 60);
  EXPECT_EQ(r.bottom, TabRect(0).bottom);
}

}  // namespace
}  // namespace tab_test
