// The list view and its header: a report view of 10,000 items driven by
// keys, clicks and the wheel; the notices its parent hears; columns resized,
// reordered and clicked to sort; label editing; drags; and the pixels of the
// selected row and the header.
#include "platform/window/listview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/test_env.h"
#include "list_support.h"
#include "win_support.h"

using namespace win_test;
using list_test::Key;

namespace {

constexpr int kListId = 9;
constexpr int kItems = 10000;

struct LvNote {
  UINT code;
  int item;
  int sub;
  UINT newState;
  UINT oldState;
};

std::vector<LvNote> g_lvNotes;
bool g_acceptEdit = true;
bool g_refuseChanges = false;
std::u16string g_editText;
bool g_editCancelled = false;

int CALLBACK ByParamDescending(LPARAM a, LPARAM b, LPARAM) { return a > b ? -1 : a < b ? 1 : 0; }

bool ListParent(HWND, UINT m, WPARAM, LPARAM l, LRESULT* r) {
  if (m != WM_NOTIFY) return false;
  auto* hdr = reinterpret_cast<NMHDR*>(l);
  LvNote n{hdr->code, -1, 0, 0, 0};
  *r = 0;
  switch (hdr->code) {
    case LVN_ITEMCHANGING:
    case LVN_ITEMCHANGED:
    case LVN_INSERTITEM:
    case LVN_DELETEITEM:
    case LVN_COLUMNCLICK:
    case LVN_BEGINDRAG:
    case LVN_BEGINRDRAG: {
      auto* lv = reinterpret_cast<NMLISTVIEW*>(l);
      n = LvNote{hdr->code, lv->iItem, lv->iSubItem, lv->uNewState, lv->uOldState};
      if (hdr->code == LVN_ITEMCHANGING) *r = g_refuseChanges;
      if (hdr->code == LVN_COLUMNCLICK)
        SendMessageW(hdr->hwndFrom, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(ByParamDescending));
      break;
    }
    case LVN_KEYDOWN: n.item = reinterpret_cast<NMLVKEYDOWN*>(l)->wVKey; break;
    case LVN_ENDLABELEDITW: {
      auto* di = reinterpret_cast<NMLVDISPINFOW*>(l);
      n.item = di->item.iItem;
      g_editCancelled = di->item.pszText == nullptr;
      g_editText = di->item.pszText ? di->item.pszText : u"";
      *r = g_acceptEdit;
      break;
    }
    default: break;
  }
  g_lvNotes.push_back(n);
  return true;
}

std::vector<LvNote> NotesOf(UINT code) {
  std::vector<LvNote> out;
  for (const LvNote& n : g_lvNotes)
    if (n.code == code) out.push_back(n);
  return out;
}

LRESULT Lv(HWND lv, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(lv, m, w, l); }

std::u16string Label(int i) {
  std::u16string s = u"Item ";
  std::string digits = std::to_string(i);
  s += std::u16string(5 - digits.size(), u'0');
  for (char c : digits) s += static_cast<char16_t>(c);
  return s;
}

std::u16string TextOf(HWND lv, int item, int sub = 0) {
  WCHAR buffer[64] = {};
  LVITEMW it{};
  it.iSubItem = sub;
  it.pszText = buffer;
  it.cchTextMax = 64;
  Lv(lv, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
  return buffer;
}

std::vector<int> ListviewTestSelected(HWND lv) {
  std::vector<int> out;
  for (int i = static_cast<int>(Lv(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)); i >= 0;
       i = static_cast<int>(Lv(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED)))
    out.push_back(i);
  return out;
}

POINT ScreenPoint(HWND w, int x, int y) {
  POINT p{x, y};
  ClientToScreen(w, &p);
  return p;
}

// The screen centre of an item's part (LVIR_LABEL, LVIR_BOUNDS...).
POINT LvItemPoint(HWND lv, int item, int code = LVIR_LABEL) {
  RECT r{};
  r.left = code;
  Lv(lv, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&r));
  return ScreenPoint(lv, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void ListClickAt(POINT p, int button = 0) {
  Plat_InjectClick(p.x, p.y, button);
  Pump();
  Plat_InjectMouseMove(0, 0);  // far away, so that the next click is no double-click
  Pump();
}

void ListviewTestKeyWith(UINT mod, UINT vk) {
  Plat_InjectKey(mod, true);
  Key(vk);
  Plat_InjectKey(mod, false);
  Pump();
}

void Drag(POINT from, POINT to, int button = 0) {
  Plat_InjectMouseMove(from.x, from.y);
  Plat_InjectMouseButton(button, true);
  Pump();
  Plat_InjectMouseMove((from.x + to.x) / 2, (from.y + to.y) / 2);
  Pump();
  Plat_InjectMouseMove(to.x, to.y);
  Pump();
  Plat_InjectMouseButton(button, false);
  Pump();
  Plat_InjectMouseMove(0, 0);
  Pump();
}

std::string Rgb(COLORREF c) {
  return std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," + std::to_string(GetBValue(c));
}

class ListViews : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    g_lvNotes.clear();
    g_acceptEdit = true;
    g_refuseChanges = false;
    g_editText.clear();
    g_editCancelled = false;
    std::string why;
    if (!UseWindowBackend(GetParam(), &why)) GTEST_SKIP() << why;
    SetHandler(ListParent);
    const POINT origin = TestOrigin(20, 20);
    top_ = MakeTop(origin.x, origin.y, 440, 340, WS_POPUP | WS_VISIBLE);
  }
  void TearDown() override { Reset(); }

  HWND MakeReport(DWORD style = 0, int items = kItems) {
    HWND lv = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | style, 10, 10, 400, 300,
                              top_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), nullptr, nullptr);
    EXPECT_NE(lv, nullptr);
    const struct {
      const char16_t* title;
      int width;
      int fmt;
    } columns[] = {{u"Name", 150, LVCFMT_LEFT}, {u"Size", 80, LVCFMT_RIGHT}, {u"Type", 100, LVCFMT_LEFT}};
    for (int c = 0; c < 3; ++c) {
      LVCOLUMNW col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
      col.pszText = const_cast<LPWSTR>(columns[c].title);
      col.cx = columns[c].width;
      col.fmt = columns[c].fmt;
      EXPECT_EQ(Lv(lv, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col)), c);
    }
    Lv(lv, LVM_SETITEMCOUNT, static_cast<WPARAM>(items));
    for (int i = 0; i < items; ++i) {
      std::u16string label = Label(i);
      LVITEMW it{};
      it.mask = LVIF_TEXT | LVIF_PARAM;
      it.iItem = i;
      it.pszText = label.data();
      it.lParam = i;
      EXPECT_EQ(Lv(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)), i);
      std::u16string size = std::u16string(u"") + static_cast<char16_t>(u'0' + i % 10) + u" KB";
      it.mask = LVIF_TEXT;
      it.iSubItem = 1;
      it.pszText = size.data();
      Lv(lv, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    }
    Pump();
    g_lvNotes.clear();
    return lv;
  }

  HWND top_ = nullptr;
};

TEST_P(ListViews, ItemsSubItemsAndFinds) {
  HWND lv = MakeReport(0, 50);
  EXPECT_EQ(Lv(lv, LVM_GETITEMCOUNT), 50);
  EXPECT_EQ(TextOf(lv, 7), u"Item 00007");
  EXPECT_EQ(TextOf(lv, 7, 1), u"7 KB");
  EXPECT_EQ(TextOf(lv, 7, 2), u"");
  LVFINDINFOW find{};
  find.flags = LVFI_STRING;
  find.psz = u"item 00031";  // case does not matter
  EXPECT_EQ(Lv(lv, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 31);
  find.flags = LVFI_PARAM;
  find.lParam = 12;
  EXPECT_EQ(Lv(lv, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 12);
  find.flags = LVFI_PARTIAL | LVFI_STRING | LVFI_WRAP;
  find.psz = u"Item 0000";
  EXPECT_EQ(Lv(lv, LVM_FINDITEMW, 45, reinterpret_cast<LPARAM>(&find)), 0);  // wraps past the end
  // Deleting tells the parent and moves the focus with the items after it.
  LVITEMW st{};
  st.state = st.stateMask = LVIS_FOCUSED;
  Lv(lv, LVM_SETITEMSTATE, 20, reinterpret_cast<LPARAM>(&st));
  g_lvNotes.clear();
  EXPECT_TRUE(Lv(lv, LVM_DELETEITEM, 3));
  ASSERT_EQ(NotesOf(LVN_DELETEITEM).size(), 1u);
  EXPECT_EQ(NotesOf(LVN_DELETEITEM)[0].item, 3);
  EXPECT_EQ(Lv(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 19);
  EXPECT_EQ(TextOf(lv, 3), u"Item 00004");
  // Bad indices change nothing.
  EXPECT_FALSE(Lv(lv, LVM_DELETEITEM, 500));
  LVITEMW bad{};
  bad.mask = LVIF_TEXT;
  bad.iItem = 500;
  EXPECT_FALSE(Lv(lv, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&bad)));
  EXPECT_EQ(Lv(lv, LVM_GETITEMCOUNT), 49);
}

TEST_P(ListViews, KeyboardMovesSelectionAndScrollsTenThousandItems) {
  HWND lv = MakeReport(LVS_SHOWSELALWAYS);
  SetFocus(lv);
  Pump();
  Key(VK_DOWN);  // nothing focused yet: the first item
  EXPECT_EQ(ListviewTestSelected(lv), std::vector<int>{0});
  Key(VK_DOWN);
  Key(VK_DOWN);
  EXPECT_EQ(ListviewTestSelected(lv), std::vector<int>{2});
  // Each key is told first, then the state changes: the old item loses the selection, the new one gains it.
  ASSERT_FALSE(g_lvNotes.empty());
  const std::vector<LvNote> keys = NotesOf(LVN_KEYDOWN);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[2].item, VK_DOWN);
  g_lvNotes.clear();
  Key(VK_END);
  EXPECT_EQ(NotesOf(LVN_KEYDOWN).size(), 1u);
  EXPECT_EQ(g_lvNotes.front().code, LVN_KEYDOWN);
  const std::vector<LvNote> changed = NotesOf(LVN_ITEMCHANGED);
  ASSERT_GE(changed.size(), 2u);
  EXPECT_EQ(changed[0].item, 2);
  EXPECT_FALSE(changed[0].newState & LVIS_SELECTED);
  EXPECT_EQ(changed.back().item, kItems - 1);
  EXPECT_TRUE(changed.back().newState & LVIS_SELECTED);
  EXPECT_EQ(ListviewTestSelected(lv), std::vector<int>{kItems - 1});
  const int page = static_cast<int>(Lv(lv, LVM_GETCOUNTPERPAGE));
  EXPECT_GT(page, 10);
  EXPECT_EQ(Lv(lv, LVM_GETTOPINDEX), kItems - page);
  // Page Up goes to the first row shown, then a page further.
  Key(VK_PRIOR);
  EXPECT_EQ(ListviewTestSelected(lv), std::vector<int>{kItems - page});
  Key(VK_PRIOR);
  EXPECT_EQ(ListviewTestSelected(lv), std::vector<int>{kItems - 2 * page + 1});
  EXPECT_EQ(Lv(lv, LVM_GETTOPINDEX), kItems - 2 * page + 1);
  // Shift extends from the mark; Home goes to the top.
  ListviewTestKeyWith(VK_SHIFT, VK_UP);
  ListviewTestKeyWith(VK_SHIFT, VK_UP);
  EXPECT_EQ(ListviewTestSelected(lv), (std::vector<int>{kItems - 2 * page - 1, kItems - 2 * page, kItems - 2 * page + 1}));
  Key(VK_HOME);
  EXPECT_EQ(ListviewTestSelected(lv), std::vector<int>{0});
  EXPECT_EQ(Lv(lv, LVM_GETTOPINDEX), 0);
  // Type-ahead: letters within a second make a prefix.
  for (char16_t c : std::u16string(u"item 00420")) {
    Plat_InjectChar(c);
    Pump();
  }
  EXPECT_EQ(ListviewTestSelected(lv), std::vector<int>{420});
  // A parent that refuses changes keeps the selection where it is.
  g_refuseChanges = true;
  Key(VK_DOWN);
  EXPECT_EQ(ListviewTestSelected(lv), std::vector<int>{420});
  EXPECT_TRUE(NotesOf(LVN_ITEMCHANGED).empty() || NotesOf(LVN_ITEMCHANGED).back().item != 421);
}

TEST_P(ListViews, MouseSelectsWithCtrlAndShiftAndTheWheelScrolls) {
  HWND lv = MakeReport();
  ListClickAt(LvItemPoint(lv, 5));
  EXPECT_EQ(ListviewTestSelected(lv), std::vector<int>{5});
  EXPECT_EQ(GetFocus(), lv);
  EXPECT_FALSE(NotesOf(NM_CLICK).empty());
  Plat_InjectKey(VK_CONTROL, true);
  ListClickAt(LvItemPoint(lv, 7));
  Plat_InjectKey(VK_CONTROL, false);
  EXPECT_EQ(ListviewTestSelected(lv), (std::vector<int>{5, 7}));
  Plat_InjectKey(VK_SHIFT, true);
  ListClickAt(LvItemPoint(lv, 9));
  Plat_InjectKey(VK_SHIFT, false);
  EXPECT_EQ(ListviewTestSelected(lv), (std::vector<int>{7, 8, 9}));
  // A click on a sub-item selects only with whole-row selection.
  ListClickAt(LvItemPoint(lv, 3, LVIR_BOUNDS));  // the middle of the row lies in the second column
  EXPECT_TRUE(ListviewTestSelected(lv).empty());
  Lv(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  POINT sub = LvItemPoint(lv, 3, LVIR_BOUNDS);
  ListClickAt(POINT{sub.x + 20, sub.y});  // not where the last click was, or it would be a double-click
  EXPECT_EQ(ListviewTestSelected(lv), std::vector<int>{3});
  // The wheel scrolls three rows a notch.
  POINT p = LvItemPoint(lv, 3);
  Plat_InjectMouseMove(p.x, p.y);
  Plat_InjectMouseWheel(-2 * WHEEL_DELTA);
  Pump();
  EXPECT_EQ(Lv(lv, LVM_GETTOPINDEX), 6);
  // A click in the empty part clears the selection.
  Lv(lv, LVM_DELETEALLITEMS);
  ListClickAt(ScreenPoint(lv, 50, 100));
  EXPECT_TRUE(ListviewTestSelected(lv).empty());
}

// Check boxes: items start unchecked, with their own state images; a press
// on an item's box turns it over and says so, one on its label does not; a
// quick second press turns it back.
TEST_P(ListViews, CheckBoxesStartEmptyAndAPressOnOneTurnsItOver) {
  HWND lv = MakeReport(0, 5);
  Lv(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  EXPECT_NE(Lv(lv, LVM_GETIMAGELIST, LVSIL_STATE), 0);
  auto checkOf = [&](int item) {
    return static_cast<UINT>(Lv(lv, LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_STATEIMAGEMASK)) >> 12;
  };
  EXPECT_EQ(checkOf(2), 1u);
  std::u16string label = Label(5);
  LVITEMW added{};
  added.mask = LVIF_TEXT;
  added.iItem = 5;
  added.pszText = label.data();
  ASSERT_EQ(Lv(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&added)), 5);
  EXPECT_EQ(checkOf(5), 1u);
  Pump();
  RECT icon{};
  icon.left = LVIR_ICON;
  Lv(lv, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&icon));
  const POINT box = ScreenPoint(lv, icon.left - 8, (icon.top + icon.bottom) / 2);
  struct Press {
    POINT at;
    UINT check;
  } presses[] = {{box, 2}, {LvItemPoint(lv, 2), 2}, {box, 1}};
  for (const Press& p : presses) {
    g_lvNotes.clear();
    ListClickAt(p.at);
    EXPECT_EQ(checkOf(2), p.check);
    bool told = false;
    for (const LvNote& n : NotesOf(LVN_ITEMCHANGED))
      told |= n.item == 2 && ((n.newState ^ n.oldState) & LVIS_STATEIMAGEMASK) != 0;
    EXPECT_EQ(told, p.at.x == box.x) << p.check;
  }
  EXPECT_EQ(checkOf(3), 1u);
  // Two quick presses on the box, the second a double-click: both count.
  Plat_InjectClick(box.x, box.y, 0);
  Pump();
  EXPECT_EQ(checkOf(2), 2u);
  Plat_InjectClick(box.x, box.y, 0);
  Pump();
  EXPECT_EQ(checkOf(2), 1u) << "the second press of a double-click was lost";
  Plat_InjectMouseMove(0, 0);
  Pump();
}

TEST_P(ListViews, ColumnsResizeReorderAndSortOnClick) {
  HWND lv = MakeReport(0, 30);
  Lv(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_HEADERDRAGDROP, LVS_EX_HEADERDRAGDROP);
  HWND header = reinterpret_cast<HWND>(Lv(lv, LVM_GETHEADER));
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(IsWindowVisible(header));
  RECT name{};
  ASSERT_TRUE(SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&name)));
  EXPECT_EQ(name.right, 150);
  // Drag the divider after "Name" 40 pixels right.
  const int midY = (name.top + name.bottom) / 2;
  Drag(ScreenPoint(header, 150, midY), ScreenPoint(header, 190, midY));
  EXPECT_EQ(Lv(lv, LVM_GETCOLUMNWIDTH, 0), 190);
  // The second column's text moved with it.
  RECT size{};
  size.top = 1;
  size.left = LVIR_BOUNDS;
  ASSERT_TRUE(Lv(lv, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&size)));
  EXPECT_EQ(size.left, 190);
  // Drag "Type" in front of "Name".
  RECT type{};
  SendMessageW(header, HDM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&type));
  Drag(ScreenPoint(header, (type.left + type.right) / 2, midY), ScreenPoint(header, 5, midY));
  int order[3] = {};
  ASSERT_TRUE(Lv(lv, LVM_GETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(order)));
  EXPECT_EQ(std::vector<int>(order, order + 3), (std::vector<int>{2, 0, 1}));
  size = RECT{LVIR_BOUNDS, 1, 0, 0};
  ASSERT_TRUE(Lv(lv, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&size)));
  EXPECT_EQ(size.left, 100 + 190);  // "Size" now stands after "Type" and "Name"
  EXPECT_TRUE(NotesOf(LVN_COLUMNCLICK).empty());  // a drag is no click
  // A click on "Size" tells LVN_COLUMNCLICK; this parent sorts by descending value.
  RECT sizeHeader{};
  SendMessageW(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&sizeHeader));
  ListClickAt(ScreenPoint(header, (sizeHeader.left + sizeHeader.right) / 2, midY));
  const std::vector<LvNote> clicks = NotesOf(LVN_COLUMNCLICK);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].sub, 1);
  EXPECT_EQ(TextOf(lv, 0), u"Item 00029");
  EXPECT_EQ(TextOf(lv, 29), u"Item 00000");
  EXPECT_EQ(TextOf(lv, 0, 1), u"9 KB");  // sub-items travel with their items
}

TEST_P(ListViews, LabelEditingCommitsCancelsAndAsksTheParent) {
  HWND lv = MakeReport(LVS_EDITLABELS, 20);
  SetFocus(lv);
  HWND edit = reinterpret_cast<HWND>(Lv(lv, LVM_EDITLABELW, 4));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(Lv(lv, LVM_GETEDITCONTROL), reinterpret_cast<LRESULT>(edit));
  EXPECT_EQ(GetFocus(), edit);
  for (char16_t c : std::u16string(u"Kick")) {
    Plat_InjectChar(c);
    Pump();
  }
  Key(VK_RETURN);
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(g_editText, u"Kick");
  EXPECT_EQ(TextOf(lv, 4), u"Kick");
  EXPECT_EQ(GetFocus(), lv);
  // Escape cancels: the parent hears of no text and the label stays.
  edit = reinterpret_cast<HWND>(Lv(lv, LVM_EDITLABELW, 5));
  ASSERT_NE(edit, nullptr);
  Plat_InjectChar(u'x');
  Pump();
  Key(VK_ESCAPE);
  EXPECT_TRUE(g_editCancelled);
  EXPECT_EQ(TextOf(lv, 5), u"Item 00005");
  // A parent answering FALSE keeps the old text.
  g_acceptEdit = false;
  edit = reinterpret_cast<HWND>(Lv(lv, LVM_EDITLABELW, 6));
  Plat_InjectChar(u'y');
  Pump();
  Key(VK_RETURN);
  EXPECT_EQ(g_editText, u"y");
  EXPECT_EQ(TextOf(lv, 6), u"Item 00006");
  // A second click on the one selected item's label starts editing; a click elsewhere commits.
  g_acceptEdit = true;
  POINT label = LvItemPoint(lv, 8);
  ListClickAt(label);
  EXPECT_EQ(Lv(lv, LVM_GETEDITCONTROL), 0);
  ListClickAt(POINT{label.x + 10, label.y});
  edit = reinterpret_cast<HWND>(Lv(lv, LVM_GETEDITCONTROL));
  ASSERT_NE(edit, nullptr);
  Plat_InjectChar(u'z');
  Pump();
  ListClickAt(LvItemPoint(lv, 12));
  EXPECT_EQ(TextOf(lv, 8), u"z");
  EXPECT_EQ(ListviewTestSelected(lv), std::vector<int>{12});
}

TEST_P(ListViews, DragsStartFromAnItemAndMakeAnImage) {
  HWND lv = MakeReport(0, 20);
  POINT from = LvItemPoint(lv, 2);
  Drag(from, POINT{from.x + 30, from.y + 40});
  std::vector<LvNote> drags = NotesOf(LVN_BEGINDRAG);
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0].item, 2);
  Drag(LvItemPoint(lv, 4), POINT{from.x + 30, from.y + 40}, 1);
  drags = NotesOf(LVN_BEGINRDRAG);
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0].item, 4);
  // A press without moving is a click, not a drag.
  g_lvNotes.clear();
  ListClickAt(LvItemPoint(lv, 6));
  EXPECT_TRUE(NotesOf(LVN_BEGINDRAG).empty());
  POINT upperLeft{};
  HIMAGELIST image = reinterpret_cast<HIMAGELIST>(Lv(lv, LVM_CREATEDRAGIMAGE, 2, reinterpret_cast<LPARAM>(&upperLeft)));
  ASSERT_NE(image, nullptr);
  int cx = 0, cy = 0;
  ImageList_GetIconSize(image, &cx, &cy);
  RECT label{};
  label.left = LVIR_LABEL;
  Lv(lv, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&label));
  EXPECT_EQ(cy, label.bottom - label.top);
  EXPECT_EQ(upperLeft.y, label.top);
  EXPECT_EQ(ImageList_GetImageCount(image), 1);
  ImageList_Destroy(image);
}

TEST_P(ListViews, SelectedRowAndHeaderPixels) {
  HWND lv = MakeReport(LVS_SHOWSELALWAYS, 40);
  Lv(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  ListClickAt(LvItemPoint(lv, 3));
  Pump();
  RECT row{};
  row.left = LVIR_BOUNDS;
  Lv(lv, LVM_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&row));
  tarn_test::TempDir dir;
  ASSERT_TRUE(Plat_SaveWindowPng(top_, dir.winPath("focused.png").c_str()));
  // Window coordinates: the list stands at (10, 10) in the top-level window.
  const int y = 10 + (row.top + row.bottom) / 2;
  EXPECT_EQ(PixelOfPng(dir.file("focused.png"), 10 + 300, y), Rgb(GetSysColor(COLOR_HIGHLIGHT)));
  EXPECT_EQ(PixelOfPng(dir.file("focused.png"), 10 + 300, y + row.bottom - row.top), Rgb(GetSysColor(COLOR_WINDOW)));
  // The header's face, between the edges of its first button.
  HWND header = reinterpret_cast<HWND>(Lv(lv, LVM_GETHEADER));
  RECT h{};
  GetClientRect(header, &h);
  EXPECT_EQ(PixelOfPng(dir.file("focused.png"), 10 + 140, 10 + h.bottom / 2), Rgb(GetSysColor(COLOR_BTNFACE)));
  if (OnSdl()) {  // what the display shows
    RECT at{};
    GetWindowRect(top_, &at);
    const std::string hi = Rgb(GetSysColor(COLOR_HIGHLIGHT)), face = Rgb(GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(ScreenPixelOnceShown(at.left + 10 + 300, at.top + y, hi), hi);
    EXPECT_EQ(ScreenPixelOnceShown(at.left + 10 + 140, at.top + 10 + h.bottom / 2, face), face);
  }
  // Without the focus the selection stays shown, in the face colour.
  SetFocus(nullptr);
  Pump();
  ASSERT_TRUE(Plat_SaveWindowPng(top_, dir.winPath("unfocused.png").c_str()));
  EXPECT_EQ(PixelOfPng(dir.file("unfocused.png"), 10 + 300, y), Rgb(GetSysColor(COLOR_BTNFACE)));
}

TEST_P(ListViews, ListAndIconViewsPlaceAndHitItems) {
  HWND lv = MakeReport(0, 100);
  for (DWORD view : {static_cast<DWORD>(LVS_LIST), static_cast<DWORD>(LVS_ICON)}) {
    SetWindowLongW(lv, GWL_STYLE, (GetWindowLongW(lv, GWL_STYLE) & ~LVS_TYPEMASK) | view);
    Pump();
    HWND header = reinterpret_cast<HWND>(Lv(lv, LVM_GETHEADER));
    EXPECT_FALSE(IsWindowVisible(header));
    for (int item : {0, 1, 17}) {
      RECT r{};
      r.left = LVIR_LABEL;
      ASSERT_TRUE(Lv(lv, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&r)));
      LVHITTESTINFO hit{};
      hit.pt = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      EXPECT_EQ(Lv(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), item) << view;
      EXPECT_EQ(hit.flags, static_cast<UINT>(LVHT_ONITEMLABEL));
    }
    SetFocus(lv);
    ListClickAt(LvItemPoint(lv, 0));
    Key(VK_RIGHT);
    const int across = view == LVS_ICON ? 1 : static_cast<int>(Lv(lv, LVM_GETCOUNTPERPAGE)) / 3;
    (void)across;
    EXPECT_EQ(ListviewTestSelected(lv).size(), 1u);
    EXPECT_GT(ListviewTestSelected(lv)[0], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Headless, ListViews, ::testing::Values(kHeadless));
INSTANTIATE_TEST_SUITE_P(Sdl, ListViews, ::testing::Values(kSdl));

}  // namespace
