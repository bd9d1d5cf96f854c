// View fields: values as text and back by kind, and the field grid, list
// view and check list over the spread grid.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "ctl_support.h"
#include "platform/window/input.h"
#include "tarnk/controls/viewfield.h"
#include "tarnk/core/containers/list.h"

namespace ctl_test {
namespace {

// One member for each kind of field. The field table reaches them by offset and size alone, so
// members may move but their types must fit the kinds named there.
struct VfRecordT {
  WCHAR name[8];
  signed char s8;
  SHORT s16;
  LONG s32;
  BYTE u8;
  DWORD u32;
  BYTE hex8;
  BYTE flag;
  DWORD notFlag;
  BYTE bits;
  float f;
  double d;
  LONGLONG s64;
  ULONGLONG u64;
  LONG custom;
};

// Serves both directions, chosen by the code. Reading returns the length of the text written;
// writing returns 1 if the value changed and 0 if not, the same answer the tests expect from
// KvViewSetFieldText.
int CALLBACK VfTestCustom(DWORD context, LPWSTR text, int length, void* field, int, int code) {
  auto* v = static_cast<LONG*>(field);
  if (code == KVVF_CUSTOM_GETTEXT) {
    const std::u16string t = *v ? u"on" : u"off";
    // One place is held back for the terminator, so a short buffer gets a cut text that still ends
    // in a zero.
    const int n = std::min<int>(static_cast<int>(t.size()), length - 1);
    std::memcpy(text, t.data(), n * sizeof(WCHAR));
    text[n] = 0;
    return n;
  }
  // "on" stores the context given in the field table, here 7, and other text stores 0. The length
  // is checked first, so the two characters are read only when they are there.
  const LONG want = (length == 2 && text[0] == u'o' && text[1] == u'n') ? static_cast<LONG>(context) : 0;
  if (*v == want) return 0;
  *v = want;
  return 1;
}

#define VF_FIELD(label, member, type) {label, offsetof(VfRecordT, member), sizeof(VfRecordT::member), type, nullptr, 0}

// For the two bit kinds the third entry is a bit number, not a size: both fields share the byte
// `bits`. The order matters, because the grid tests name rows by index (3 is S32, 4 is U8) and the
// list view's columns refer to fields the same way.
const _kvviewfield kVfFields[] = {
    VF_FIELD(u"Name", name, KVVF_TEXT),
    VF_FIELD(u"S8", s8, KVVF_INT),
    VF_FIELD(u"S16", s16, KVVF_INT),
    VF_FIELD(u"S32", s32, KVVF_INT | KVVF_READONLY),
    VF_FIELD(u"U8", u8, KVVF_UINT),
    VF_FIELD(u"U32", u32, KVVF_UINT),
    VF_FIELD(u"Hex", hex8, KVVF_HEX),
    VF_FIELD(u"Flag", flag, KVVF_BOOL),
    VF_FIELD(u"Not flag", notFlag, KVVF_NOTBOOL),
    {u"Bit 3", offsetof(VfRecordT, bits), 3, KVVF_BIT, nullptr, 0},
    {u"Not bit 0", offsetof(VfRecordT, bits), 0, KVVF_NOTBIT, nullptr, 0},
    VF_FIELD(u"Float", f, KVVF_FLOAT),
    VF_FIELD(u"Double", d, KVVF_DOUBLE),
    VF_FIELD(u"S64", s64, KVVF_INT64),
    VF_FIELD(u"U64", u64, KVVF_UINT64),
    {u"Custom", offsetof(VfRecordT, custom), 4, KVVF_CUSTOM, VfTestCustom, 7},
};

// An unknown label yields the first entry, Name, and no error, so a label in a test must match the
// table exactly.
const _kvviewfield& VfField(const char16_t* label) {
  for (const _kvviewfield& f : kVfFields)
    if (std::u16string(f.label) == label) return f;
  return kVfFields[0];
}

// Checks on every read that the returned count equals the length of the terminated text.
std::u16string VfText(const VfRecordT& r, const char16_t* label) {
  WCHAR buffer[80];
  const int n = KvViewGetFieldText(buffer, 80, &r, &VfField(label));
  EXPECT_EQ(n, static_cast<int>(std::u16string(buffer).size()));
  return buffer;
}

TEST(ViewFieldText, EachKindRoundTripsItsTextAndReportsChanges) {
  struct Case {
    const char16_t* label;
    const char16_t* set;
    BOOL changed;
    const char16_t* shown;
  } cases[] = {
      {u"Name", u"abc", TRUE, u"abc"},
      {u"Name", u"abc", FALSE, u"abc"},                // the same text is no change
      {u"Name", u"abcdefghijk", TRUE, u"abcdefg"},     // cut to the field's room
      {u"S8", u"-5", TRUE, u"-5"},
      {u"S16", u"-300", TRUE, u"-300"},
      {u"S16", u"x", FALSE, u"-300"},                  // not a number
      {u"U8", u"200", TRUE, u"200"},
      {u"U32", u"4000000000", TRUE, u"4000000000"},
      {u"Hex", u"1F", TRUE, u"1F"},
      {u"Hex", u"FF", TRUE, u"FF"},
      {u"Flag", u"yes", TRUE, u"TRUE"},
      {u"Flag", u"maybe", FALSE, u"TRUE"},             // not a truth word
      {u"Flag", u"0", TRUE, u"FALSE"},
      {u"Flag", u"  t", TRUE, u"TRUE"},
      {u"Not flag", u"TRUE", FALSE, u"TRUE"},          // zero reads as TRUE
      {u"Not flag", u"false", TRUE, u"FALSE"},
      {u"Bit 3", u"1", TRUE, u"TRUE"},
      {u"Bit 3", u"Y", FALSE, u"TRUE"},
      {u"Not bit 0", u"n", TRUE, u"FALSE"},
      {u"Double", u"2.5", TRUE, u"2.50000000"},
      {u"Float", u"0.25", TRUE, u"0.25000000"},
      {u"S64", u"-9000000000", TRUE, u"-9000000000"},
      {u"U64", u"18000000000000000000", TRUE, u"18000000000000000000"},
      {u"Custom", u"on", TRUE, u"on"},
      {u"Custom", u"on", FALSE, u"on"},
  };
  // One record serves all the cases, so their order matters: the second "abc" is no change because
  // the first one stored it, and "x" leaves the -300 of the row before.
  VfRecordT r{};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label, c.label + std::u16string(c.label).size()));
    EXPECT_EQ(KvViewSetFieldText(&r, &VfField(c.label), c.set), c.changed);
    EXPECT_EQ(VfText(r, c.label), c.shown);
  }
  EXPECT_EQ(r.hex8, 255);
  EXPECT_EQ(r.bits, 0x09);  // bit 3 set, bit 0 set by the inverted "n"
  // The stored value is the context from the field table, which shows that it reached the custom
  // procedure.
  EXPECT_EQ(r.custom, 7);
}

TEST(ViewFieldText, SmallBuffersAndOversizedFieldsAreSafe) {
  VfRecordT r{};
  r.u32 = 123456;
  // Filled with 'x' so that a missing terminator would show. Four places hold three digits and the
  // zero, so 123456 reads as "123".
  WCHAR tiny[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(KvViewGetFieldText(tiny, 4, &r, &VfField(u"U32")), 3);
  EXPECT_EQ(std::u16string(tiny), u"123");
  const _kvviewfield huge{u"big", 0, KVVF_MAXTEXTBYTES + 2, KVVF_TEXT, nullptr, 0};
  EXPECT_FALSE(KvViewSetFieldText(&r, &huge, u"a"));
  // Type 77 matches none of the kinds in the table. Reading must return 0 and also empty the
  // buffer, which still holds "123" from above.
  const _kvviewfield unknown{u"?", 0, 4, 77, nullptr, 0};
  EXPECT_EQ(KvViewGetFieldText(tiny, 4, &r, &unknown), 0);
  EXPECT_EQ(tiny[0], 0);
}

class ViewFieldGrid : public ControlTest {
 protected:
  // The grid copies out its source, a set of callbacks that take the source itself as first
  // argument. Tests can then ask for cells and edit them without going through the keyboard.
  tKVSPREADSOURCE Source(HWND grid) {
    tKVSPREADSOURCE s{};
    SendMessageW(grid, 0x0418, 0, reinterpret_cast<LPARAM>(&s));
    return s;
  }
  // The text is taken by its length, not by a terminator, and copied at once, so the result does
  // not depend on the cell after the next getCell.
  static std::u16string CellText(tKVSPREADSOURCE& s, UINT row, UINT column, DWORD* format = nullptr,
                                 COLORREF* colour = nullptr) {
    const tKVSPREADCELL* c = s.getCell(&s, row, column, 0);
    if (format) *format = c->format;
    if (colour) *colour = c->colour;
    return std::u16string(c->text, c->length);
  }
  void Shot(HWND grid, const char* golden) {
    InvalidateRect(grid, nullptr, TRUE);
    UpdateWindow(grid);
    RECT rc;
    GetClientRect(grid, &rc);
    gdi_test::MemCanvas c(rc.right, rc.bottom);
    Snap(grid, c);
    gdi_test::ExpectGolden(golden, c);
  }
};

TEST_F(ViewFieldGrid, FieldGridShowsValuesGreysReadOnlyAndDefaultsAndEditsOnlyValues) {
  VfRecordT r{}, defaults{};
  KvViewSetFieldText(&r, &VfField(u"Name"), u"Lead");
  r.s32 = 42;
  defaults.s32 = 7;
  const RECT place{0, 0, 360, 200};
  // Eight fields make rows 0 to 7, Name to Flag. Column 0 is the label and column 1 the value;
  // passing a defaults record adds column 2.
  HWND grid = KvViewField_CreateSpread(parent, &place, 5, &r, kVfFields, 8, &defaults);
  ASSERT_TRUE(grid);
  tKVSPREADSOURCE s = Source(grid);
  EXPECT_EQ(s.getRowCount(&s), 8u);
  EXPECT_EQ(CellText(s, 0, 0), u"Name");
  EXPECT_EQ(CellText(s, 0, 1), u"Lead");
  DWORD format = 0;
  COLORREF colour = 0;
  EXPECT_EQ(CellText(s, 3, 1, &format, &colour), u"42");
  EXPECT_EQ(format >> 16, 0x2u) << "read-only values are grey";
  EXPECT_EQ(colour, GetSysColor(COLOR_GRAYTEXT));
  EXPECT_EQ(CellText(s, 3, 2, &format), u"7");
  EXPECT_EQ(format >> 16, 0x2u) << "the default column is always grey";
  // Row 1 is S8, which is writable, so only its value column may be edited; row 3 is S32, which is
  // read-only even there.
  EXPECT_EQ(s.mayEdit(&s, 1, 1, 0), 1);
  EXPECT_EQ(s.mayEdit(&s, 3, 1, 0), 0);
  EXPECT_EQ(s.mayEdit(&s, 1, 0, 0), 0);
  EXPECT_EQ(s.mayEdit(&s, 1, 2, 0), 0);
  EXPECT_NE(s.setCell(&s, 1, 1, 3, reinterpret_cast<LPARAM>(u"-9")), 0u);
  EXPECT_EQ(r.s8, -9);
  // A refused edit answers 0 and must leave the 42 in place.
  EXPECT_EQ(s.setCell(&s, 3, 1, 3, reinterpret_cast<LPARAM>(u"1")), 0u);
  EXPECT_EQ(r.s32, 42);
  Shot(grid, "viewfield_grid");
}

TEST_F(ViewFieldGrid, ListViewShowsAndEditsTheFieldEachColumnNames) {
  VfRecordT a{}, b{};
  KvViewSetFieldText(&a, &VfField(u"Name"), u"Kick");
  KvViewSetFieldText(&b, &VfField(u"Name"), u"Snare");
  a.u8 = 1;
  b.u8 = 2;
  a.s32 = 100;
  tKVLIST* list = nullptr;
  // The list holds bare pointers and does not own them: both records stay on this test's stack.
  ASSERT_EQ(KvList_CreateExZ(&list, sizeof(void*), 4, 4, 0, 0, 0, 0), S_OK);
  ASSERT_EQ(KvList_InsertPtr(list, -1, &a), S_OK);
  ASSERT_EQ(KvList_InsertPtr(list, -1, &b), S_OK);
  // The columns list the fields out of table order: U8, S32, Name.
  _spreadcol columns[3] = {{64, 0, 1, 0, 4, nullptr}, {64, 0, 1, 3, 3, nullptr}, {-1000, 0, 1, 7, 0, nullptr}};
  // Each title ends in its own zero and the next follows directly, one for each of the three
  // columns.
  WCHAR titles[] = u"U8\0S32\0Name";
  const RECT place{0, 0, 300, 120};
  HWND grid = KvListView_Create(parent, &place, 6, list, kVfFields, columns, titles, 3);
  ASSERT_TRUE(grid);
  tKVSPREADSOURCE s = Source(grid);
  EXPECT_EQ(s.getRowCount(&s), 2u);
  EXPECT_EQ(CellText(s, 1, 0), u"2");
  EXPECT_EQ(CellText(s, 0, 1), u"100");
  EXPECT_EQ(CellText(s, 1, 2), u"Snare");
  EXPECT_EQ(s.mayEdit(&s, 0, 1, 0), 0) << "S32 is read-only";
  EXPECT_EQ(s.mayEdit(&s, 2, 0, 0), 0) << "no such row";
  EXPECT_EQ(s.setCell(&s, 1, 0, 3, reinterpret_cast<LPARAM>(u"9")), 2u);
  EXPECT_EQ(b.u8, 9);
  EXPECT_EQ(b.s8, 0) << "the column's own field is written, not the one at its position";
  // The same text again is no change, so the answer drops from 2 to 0.
  EXPECT_EQ(s.setCell(&s, 1, 0, 3, reinterpret_cast<LPARAM>(u"9")), 0u);
  Shot(grid, "viewfield_list");
  // The window goes first because the grid draws its rows from the list.
  DestroyWindow(grid);
  KvList_Destroy(list);
}

TEST_F(ViewFieldGrid, CheckListTogglesRowsAndAsksItsOwnerOnEnterAndSpace) {
  VfRecordT r{};
  r.flag = 1;
  const _kvviewfield checks[] = {VF_FIELD(u"Loop playback", flag, KVVF_BOOL),
                                 VF_FIELD(u"Snap to grid", notFlag, KVVF_NOTBOOL),
                                 {u"Show meters", offsetof(VfRecordT, bits), 2, KVVF_BIT, nullptr, 0},
                                 VF_FIELD(u"Locked", u8, KVVF_BOOL | KVVF_READONLY)};
  const RECT place{0, 0, 200, 100};
  HWND grid = KvCheckList_Create(parent, &place, 9, &r, checks, 4);
  ASSERT_TRUE(grid);
  tKVSPREADSOURCE s = Source(grid);
  EXPECT_EQ(s.getRowCount(&s), 4u);
  DWORD format = 0;
  EXPECT_EQ(CellText(s, 0, 0, &format), u"Loop playback");
  EXPECT_EQ(format >> 16, 0x409u) << "checked box";
  CellText(s, 2, 0, &format);
  // Only the bit 0x400 differs between a checked and an unchecked box.
  EXPECT_EQ(format >> 16, 0x009u) << "unchecked box";
  // The owner toggles the focused row with "set focus cell value".
  SendMessageW(grid, 0x040F, 2, 0);
  SendMessageW(grid, 0x0411, 3, 0);
  // The third check is bit 2, so toggling it gives 1 << 2 = 0x04, and a second toggle takes it
  // back to 0.
  EXPECT_EQ(r.bits, 0x04);
  SendMessageW(grid, 0x0411, 3, 0);
  EXPECT_EQ(r.bits, 0x00);
  SendMessageW(grid, 0x040F, 3, 0);
  SendMessageW(grid, 0x0411, 3, 0);
  EXPECT_EQ(r.u8, 0) << "read-only rows stay";
  // Drops the notes made so far, so that the count below covers just the two keys.
  Clear();
  SetFocus(grid);
  SendMessageW(grid, WM_KEYDOWN, VK_SPACE, 0);
  SendMessageW(grid, WM_KEYDOWN, VK_RETURN, 0);
  int asks = 0;
  for (const Heard& h : Of(WM_NOTIFY))
    if (h.code == KVVF_CHECK_TOGGLE_NOTIFY) ++asks;
  EXPECT_EQ(asks, 2);
  KvViewSetFieldText(&r, &checks[2], u"T");
  Shot(grid, "viewfield_checklist");
}

TEST_F(ViewFieldGrid, TheModelessDialogShowsTheGridAndEndsOnApplyOrCancel) {
  VfRecordT r{};
  r.u8 = 5;
  for (UINT button : {IDOK, IDCANCEL}) {
    HWND dialog = KvViewField_ShowDialog(parent, u"Track", &r, kVfFields, 6, nullptr, nullptr, nullptr);
    ASSERT_TRUE(dialog);
    WCHAR title[16];
    GetDlgItemTextW(dialog, KVVF_DLG_TITLE, title, 16);
    EXPECT_EQ(std::u16string(title), u"Track");
    HWND grid = GetDlgItem(dialog, KVVF_DLG_GRID);
    ASSERT_TRUE(grid);
    WCHAR cls[32];
    GetClassNameW(grid, cls, 32);
    EXPECT_EQ(std::u16string(cls), KVSPREAD_CLASS);
    EXPECT_EQ(GetFocus(), grid);
    tKVSPREADSOURCE s = Source(grid);
    // Row 4 is U8, the fifth of the six fields shown, and holds the 5 set above.
    EXPECT_EQ(CellText(s, 4, 1), u"5");
    SendMessageW(dialog, WM_COMMAND, button, 0);
    Pump();
    EXPECT_FALSE(IsWindow(dialog)) << button;
  }
}

}  // namespace
}  // namespace ctl_test
