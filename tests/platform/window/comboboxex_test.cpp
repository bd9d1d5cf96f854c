// The extended combo box: entries with image, indent and data; notices
// forwarded under the control's id; the edit field's begin and end of
// editing; entries drawn with their image and indent; the control's height
// is its closed box's.
#include "platform/window/comboboxex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/test_env.h"
#include "list_support.h"
#include "win_support.h"

using namespace win_test;

namespace {

// Drives a WC_COMBOBOXEXW control with window messages and checks what it answers, draws and tells
// its parent. The handler CbexTestParent copies the control's WM_NOTIFY traffic into g_cbexNotes,
// and tests pick entries out of that list by notice code. The fixture makes a new parent, control
// and image list for each test, and empties the list before the control exists so that no notice
// carries over. Tests fill the control through Add, ask it for its edit field or inner combo box,
// and then act on those windows directly.
constexpr int kCbexTestId = 2;

// The parts of a notice that tests look at. The sender's structure is only good while the notice
// is being handled, so the text is copied into a string. Fields that a notice does not carry keep
// their defaults.
struct CbexTestNote {
  UINT code = 0;
  // A CBENF_ reason, filled only for CBEN_ENDEDITW.
  int why = 0;
  std::u16string text;
  BOOL changed = FALSE;
  int newSelection = 0;
  // The lParam of the entry being removed, filled only for CBEN_DELETEITEM.
  LPARAM deleted = 0;
};
std::vector<CbexTestNote> g_cbexNotes;

// Claims only WM_NOTIFY from the control under test. The message is checked first because lParam
// points to an NMHDR for that message alone.
bool CbexTestParent(HWND, UINT m, WPARAM, LPARAM l, LRESULT* r) {
  if (m != WM_NOTIFY) return false;
  auto* hdr = reinterpret_cast<NMHDR*>(l);
  if (hdr->idFrom != kCbexTestId) return false;
  CbexTestNote note;
  note.code = hdr->code;
  if (hdr->code == CBEN_ENDEDITW) {
    auto* e = reinterpret_cast<NMCBEENDEDITW*>(l);
    note.why = e->iWhy;
    note.text = e->szText;
    note.changed = e->fChanged;
    note.newSelection = e->iNewSelection;
  } else if (hdr->code == CBEN_DELETEITEM) {
    note.deleted = reinterpret_cast<NMCOMBOBOXEXW*>(l)->ceItem.lParam;
  }
  g_cbexNotes.push_back(note);
  *r = 0;
  return true;
}

class ComboBoxEx : public ::testing::Test {
 protected:
  void SetUp() override {
    g_cbexNotes.clear();
    SetHandler(CbexTestParent);
    top_ = MakeTop(10, 10, 400, 300, WS_POPUP | WS_VISIBLE);
    // The height of 230 leaves room for the dropped list; the window itself ends up only as high
    // as the closed box. CBS_DROPDOWN gives it the edit field that the tests type in.
    box_ = CreateWindowExW(0, WC_COMBOBOXEXW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0,
                           0, 300, 230, top_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCbexTestId)), nullptr,
                           nullptr);
    ASSERT_TRUE(box_);
    // Image 0 is solid red and image 1 solid blue, so one pixel tells which was drawn.
    images_ = list_test::SolidImageList(16, {RGB(255, 0, 0), RGB(0, 0, 255)});
    SendMessageW(box_, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_));
  }
  void TearDown() override {
    Reset();
    SetHandler(nullptr);
    // CBEM_SETIMAGELIST leaves the list with the caller, so the fixture frees it.
    ImageList_Destroy(images_);
  }

  // Inserts one entry and returns the index it got. With at left at -1 the entry goes to the end,
  // otherwise before the entry now at that index. The same image serves for the selected and the
  // plain state, so selection does not change which one is drawn.
  LRESULT Add(const char16_t* text, int indent, int image, LPARAM data, INT_PTR at = -1) {
    COMBOBOXEXITEMW it{};
    it.mask = CBEIF_TEXT | CBEIF_INDENT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
    it.iItem = at;
    it.pszText = const_cast<LPWSTR>(text);
    it.iIndent = indent;
    it.iImage = image;
    it.iSelectedImage = image;
    it.lParam = data;
    return SendMessageW(box_, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }

  HWND top_ = nullptr, box_ = nullptr;
  HIMAGELIST images_ = nullptr;
};

TEST_F(ComboBoxEx, EntriesKeepTextImageIndentAndDataAndDeletionsAreTold) {
  EXPECT_EQ(Add(u"Desktop", 0, 0, 100), 0);
  EXPECT_EQ(Add(u"Music", 1, 1, 101), 1);
  EXPECT_EQ(Add(u"Computer", 0, 0, 102, 1), 1);  // inserted before Music
  EXPECT_EQ(SendMessageW(box_, CB_GETCOUNT, 0, 0), 3);
  WCHAR text[32] = {};
  COMBOBOXEXITEMW it{};
  it.mask = CBEIF_TEXT | CBEIF_INDENT | CBEIF_IMAGE | CBEIF_LPARAM;
  // The order is now Desktop, Computer, Music, so index 2 must give back what Music was added
  // with.
  it.iItem = 2;
  it.pszText = text;
  it.cchTextMax = 32;
  ASSERT_TRUE(SendMessageW(box_, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)));
  EXPECT_EQ(std::u16string(text), u"Music");
  EXPECT_EQ(it.iIndent, 1);
  EXPECT_EQ(it.iImage, 1);
  EXPECT_EQ(it.lParam, 101);
  // The ordinary combo box message reads the same data: entry 1 is Computer, added with 102.
  EXPECT_EQ(SendMessageW(box_, CB_GETITEMDATA, 1, 0), 102);
  // Selecting shows the entry's text in the edit field.
  SendMessageW(box_, CB_SETCURSEL, 2, 0);
  HWND edit = reinterpret_cast<HWND>(SendMessageW(box_, CBEM_GETEDITCONTROL, 0, 0));
  ASSERT_TRUE(edit);
  GetWindowTextW(edit, text, 32);
  EXPECT_EQ(std::u16string(text), u"Music");
  // Renaming keeps the selection.
  it.mask = CBEIF_TEXT;
  // The structure still names entry 2. With the mask cut down to the text, its image, indent and
  // data are left alone.
  it.pszText = const_cast<LPWSTR>(u"Loops");
  ASSERT_TRUE(SendMessageW(box_, CBEM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it)));
  EXPECT_EQ(SendMessageW(box_, CB_GETCURSEL, 0, 0), 2);
  // The answer is the number of entries left, 3 - 1 = 2.
  EXPECT_EQ(SendMessageW(box_, CBEM_DELETEITEM, 0, 0), 2);
  SendMessageW(box_, CB_RESETCONTENT, 0, 0);
  std::vector<LPARAM> deleted;
  for (const CbexTestNote& n : g_cbexNotes)
    if (n.code == CBEN_DELETEITEM) deleted.push_back(n.deleted);
  // Deleting Desktop tells 100. Computer (102) and Music (101) remain in that order, and 101 is
  // told first, so the reset clears from the last entry to the first.
  EXPECT_EQ(deleted, (std::vector<LPARAM>{100, 101, 102}));
  EXPECT_EQ(SendMessageW(box_, CB_GETCOUNT, 0, 0), 0);
  // Plain strings are refused; entries go in through CBEM_INSERTITEMW.
  EXPECT_EQ(SendMessageW(box_, CB_ADDSTRING, 0, list_test::Str(u"plain")), CB_ERR);
}

TEST_F(ComboBoxEx, IsAsHighAsItsClosedBoxAndForwardsNoticesUnderItsId) {
  RECT r{};
  GetWindowRect(box_, &r);
  HWND inner = reinterpret_cast<HWND>(SendMessageW(box_, CBEM_GETCOMBOCONTROL, 0, 0));
  RECT ir{};
  GetWindowRect(inner, &ir);
  EXPECT_LT(r.bottom - r.top, 60);
  EXPECT_EQ(r.bottom - r.top, ir.bottom - ir.top);
  EXPECT_EQ(ir.right - ir.left, 300);
  Add(u"Desktop", 0, 0, 1);
  Add(u"Music", 1, 1, 2);
  // Drops what creating and filling the control logged, so the notices found below come from the
  // key press.
  ClearLog();
  HWND edit = reinterpret_cast<HWND>(SendMessageW(box_, CBEM_GETEDITCONTROL, 0, 0));
  SetFocus(edit);
  list_test::Key(VK_DOWN);  // the list's next entry: a selection change
  std::vector<int> notes = list_test::NotesOf(top_, kCbexTestId);
  EXPECT_NE(std::find(notes.begin(), notes.end(), CBN_SELCHANGE), notes.end());
  // The parent must see the outer control as the sender, not the inner combo box that raised the
  // notice.
  for (const Logged& l : Log())
    if (l.hwnd == top_ && l.msg == WM_COMMAND && LOWORD(l.wParam) == kCbexTestId) {
      EXPECT_EQ(reinterpret_cast<HWND>(l.lParam), box_);
    }
}

TEST_F(ComboBoxEx, EditingBeginsWithTheFocusAndEndsWithEnterEscOrLeaving) {
  Add(u"Desktop", 0, 0, 1);
  Add(u"Z:\\music", 1, 1, 2);
  HWND edit = reinterpret_cast<HWND>(SendMessageW(box_, CBEM_GETEDITCONTROL, 0, 0));
  SetFocus(edit);
  Pump();
  SetWindowTextW(edit, u"");
  // The text is typed one character at a time and ends up equal to entry 1, which is why Enter
  // reports 1 as the new selection.
  for (char16_t c : std::u16string(u"Z:\\music")) SendMessageW(edit, WM_CHAR, c, 0);
  EXPECT_TRUE(SendMessageW(box_, CBEM_HASEDITCHANGED, 0, 0));
  list_test::Key(VK_RETURN);
  // Esc after new typing puts the text back.
  SendMessageW(edit, WM_CHAR, u'x', 0);
  list_test::Key(VK_ESCAPE);
  WCHAR text[64] = {};
  // Read here because the next typed character changes the text again.
  GetWindowTextW(edit, text, 64);
  // Leaving the field ends editing too.
  SendMessageW(edit, WM_CHAR, u'y', 0);
  SetFocus(top_);
  Pump();
  std::vector<CbexTestNote> edits;
  for (const CbexTestNote& n : g_cbexNotes)
    if (n.code == CBEN_BEGINEDIT || n.code == CBEN_ENDEDITW) edits.push_back(n);
  // Three rounds of one begin and one end each: Enter at 0 and 1, Esc at 2 and 3, leaving at 4 and
  // 5. The later rounds begin with typing alone, without another SetFocus on the field.
  ASSERT_EQ(edits.size(), 6u);
  EXPECT_EQ(edits[0].code, CBEN_BEGINEDIT);
  EXPECT_EQ(edits[1].code, CBEN_ENDEDITW);
  EXPECT_EQ(edits[1].why, CBENF_RETURN);
  EXPECT_EQ(edits[1].text, u"Z:\\music");
  EXPECT_TRUE(edits[1].changed);
  EXPECT_EQ(edits[1].newSelection, 1);
  EXPECT_EQ(edits[2].code, CBEN_BEGINEDIT);
  EXPECT_EQ(edits[3].why, CBENF_ESCAPE);
  // Esc chooses nothing, so no entry index is reported.
  EXPECT_EQ(edits[3].newSelection, CB_ERR);
  EXPECT_EQ(std::u16string(text), u"Z:\\music");
  EXPECT_EQ(edits[5].why, CBENF_KILLFOCUS);
}

TEST_F(ComboBoxEx, DroppedEntriesAreDrawnWithTheirImageAtTheirIndent) {
  Add(u"Desktop", 0, 0, 1);
  Add(u"Music", 2, 1, 2);
  HWND inner = reinterpret_cast<HWND>(SendMessageW(box_, CBEM_GETCOMBOCONTROL, 0, 0));
  SendMessageW(inner, CB_SHOWDROPDOWN, TRUE, 0);
  Pump();
  // The dropped list: the window under the dropped area's top entry.
  RECT box{};
  GetWindowRect(inner, &box);
  // A point 5 pixels below the closed box falls in the first dropped entry. The two checks after
  // it stop the test if the list did not open there.
  HWND list = WindowFromPoint(POINT{box.left + 10, box.bottom + 5});
  ASSERT_TRUE(list);
  ASSERT_NE(list, inner);
  UpdateWindow(list);
  tarn_test::TempDir dir;
  ASSERT_TRUE(Plat_SaveWindowPng(list, dir.winPath("drop.png").c_str()));
  RECT first{}, second{};
  SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
  const int y0 = (first.top + first.bottom) / 2, y1 = (second.top + second.bottom) / 2;
  EXPECT_EQ(PixelOfPng(dir.file("drop.png"), 2 + 8, y0), "255,0,0");
  // The image starts after a margin of 2 and two indent steps of 10, and 8 more reaches the middle
  // of its 16 pixels: x = 30.
  EXPECT_EQ(PixelOfPng(dir.file("drop.png"), 2 + 2 * 10 + 8, y1), "0,0,255");
  EXPECT_NE(PixelOfPng(dir.file("drop.png"), 2 + 8, y1), "0,0,255");  // indented, so not at the left
  SendMessageW(inner, CB_SHOWDROPDOWN, FALSE, 0);
}

}  // namespace
