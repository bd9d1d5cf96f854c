// The tree view: children inserted on demand, expanding and collapsing by
// message, mouse and keys, selection notices, hit-testing, label editing,
// drags and the pixels of the selected item.
#include "platform/window/treeview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/test_env.h"
#include "list_support.h"
#include "win_support.h"

using namespace win_test;
using list_test::Key;

namespace {

constexpr int kTreeId = 11;

// The handles are kept for comparison; after TVN_DELETEITEMW or a collapse with reset they may
// name an item that is gone.
struct TreeNote {
  UINT code;
  UINT action;
  HTREEITEM oldItem;
  HTREEITEM newItem;
};

std::vector<TreeNote> g_tree;
int g_fillCount = 0;  // children each folder gets when first expanded
bool g_refuseSelection = false;
std::u16string g_treeEdit;

// A children value of 1 gives the item a button before it has any child, which is what filling on
// demand rests on. TVI_LAST keeps the items in the order of the calls.
HTREEITEM Insert(HWND tv, HTREEITEM parent, const char16_t* text, int children, LPARAM param = 0) {
  TVINSERTSTRUCTW in{};
  in.hParent = parent;
  in.hInsertAfter = TVI_LAST;
  in.item.mask = TVIF_TEXT | TVIF_CHILDREN | TVIF_PARAM;
  in.item.pszText = const_cast<LPWSTR>(text);
  in.item.cChildren = children;
  in.item.lParam = param;
  return reinterpret_cast<HTREEITEM>(SendMessageW(tv, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
}

// Claims WM_NOTIFY in full and answers 0 unless a case sets something else; other messages are
// left alone.
bool TreeParent(HWND, UINT m, WPARAM, LPARAM l, LRESULT* r) {
  if (m != WM_NOTIFY) return false;
  auto* hdr = reinterpret_cast<NMHDR*>(l);
  *r = 0;
  switch (hdr->code) {
    case TVN_ITEMEXPANDINGW:
    case TVN_ITEMEXPANDEDW:
    case TVN_SELCHANGINGW:
    case TVN_SELCHANGEDW:
    case TVN_BEGINDRAGW:
    case TVN_BEGINRDRAGW:
    case TVN_DELETEITEMW: {
      auto* nm = reinterpret_cast<NMTREEVIEWW*>(l);
      g_tree.push_back(TreeNote{hdr->code, nm->action, nm->itemOld.hItem, nm->itemNew.hItem});
      // A nonzero answer to TVN_SELCHANGINGW keeps the selection where it is.
      if (hdr->code == TVN_SELCHANGINGW) *r = g_refuseSelection;
      // Children on demand: each folder gets its children on its first expansion.
      if (hdr->code == TVN_ITEMEXPANDINGW && nm->action == TVE_EXPAND) {
        TVITEMW it{};
        it.mask = TVIF_CHILDREN;
        it.hItem = nm->itemNew.hItem;
        SendMessageW(hdr->hwndFrom, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
        // This runs inside the expansion, before the tree opens the item, so the children inserted
        // here are there when it does. An item that already has a child is not filled twice.
        if (!SendMessageW(hdr->hwndFrom, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(it.hItem)))
          for (int i = 0; i < g_fillCount; ++i) {
            std::u16string name = u"Child ";
            name += static_cast<char16_t>(u'A' + i);
            // The first child claims children of its own and gets a button; the others do not.
            Insert(hdr->hwndFrom, it.hItem, name.c_str(), i == 0 ? 1 : 0);
          }
      }
      return true;
    }
    case TVN_ENDLABELEDITW: {
      auto* di = reinterpret_cast<NMTVDISPINFOW*>(l);
      // A null text means the edit was cancelled. The TRUE answer accepts the new label; without
      // it the tree would keep the old one.
      g_treeEdit = di->item.pszText ? di->item.pszText : u"<cancel>";
      *r = TRUE;
      return true;
    }
    default: return true;
  }
}

std::vector<UINT> Codes() {
  std::vector<UINT> out;
  for (const TreeNote& n : g_tree) out.push_back(n.code);
  return out;
}

HTREEITEM Next(HWND tv, UINT code, HTREEITEM from = nullptr) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(tv, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(from)));
}

std::u16string TextOf(HWND tv, HTREEITEM item) {
  WCHAR buffer[64] = {};
  TVITEMW it{};
  it.mask = TVIF_TEXT;
  it.hItem = item;
  it.pszText = buffer;
  it.cchTextMax = 64;
  SendMessageW(tv, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  return buffer;
}

// memcpy puts the handle's bytes into the RECT without accessing it as another type. With textOnly
// the answer is the label's rectangle, otherwise the whole row's, in client coordinates.
RECT ItemRect(HWND tv, HTREEITEM item, bool textOnly) {
  RECT r{};
  std::memcpy(&r, &item, sizeof item);  // the item goes in where the rectangle comes back
  SendMessageW(tv, TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(&r));
  return r;
}

POINT Screen(HWND w, int x, int y) {
  POINT p{x, y};
  ClientToScreen(w, &p);
  return p;
}

// Afterwards the pointer is parked in the screen's corner, so that it does not stay over the item
// clicked.
void TreeClickAt(POINT p, int button = 0) {
  Plat_InjectClick(p.x, p.y, button);
  Pump();
  Plat_InjectMouseMove(0, 0);
  Pump();
}

// The parameter names the window backend; the two instantiations at the end run the same tests on
// the headless one and on SDL.
class TreeViews : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    g_tree.clear();
    g_fillCount = 3;
    g_refuseSelection = false;
    g_treeEdit.clear();
    std::string why;
    // The skip comes before any window exists. The test body is then left out, but TearDown still
    // runs.
    if (!UseWindowBackend(GetParam(), &why)) GTEST_SKIP() << why;
    SetHandler(TreeParent);
    const POINT origin = TestOrigin(30, 30);
    top_ = MakeTop(origin.x, origin.y, 320, 300, WS_POPUP | WS_VISIBLE);
    tv_ = CreateWindowExW(0, WC_TREEVIEWW, u"",
                          WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS |
                              TVS_SHOWSELALWAYS,
                          10, 10, 300, 280, top_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTreeId)), nullptr,
                          nullptr);
    ASSERT_NE(tv_, nullptr);
    // Drums and Bass claim children they do not have yet; Effects claims none, so it has no
    // button.
    drums_ = Insert(tv_, TVI_ROOT, u"Drums", 1, 1);
    bass_ = Insert(tv_, TVI_ROOT, u"Bass", 1, 2);
    fx_ = Insert(tv_, TVI_ROOT, u"Effects", 0, 3);
    Pump();
    // Notices from building the tree are dropped, so a test sees its own.
    g_tree.clear();
  }
  void TearDown() override { Reset(); }
  HWND top_ = nullptr, tv_ = nullptr;
  HTREEITEM drums_ = nullptr, bass_ = nullptr, fx_ = nullptr;
};

TEST_P(TreeViews, ChildrenComeOnDemandAndExpandOnce) {
  EXPECT_EQ(SendMessageW(tv_, TVM_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(Next(tv_, TVGN_CHILD, drums_), nullptr);
  EXPECT_TRUE(SendMessageW(tv_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(drums_)));
  EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW}));
  HTREEITEM child = Next(tv_, TVGN_CHILD, drums_);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(TextOf(tv_, child), u"Child A");
  EXPECT_EQ(SendMessageW(tv_, TVM_GETCOUNT, 0, 0), 6);
  EXPECT_EQ(Next(tv_, TVGN_NEXTVISIBLE, drums_), child);
  EXPECT_EQ(Next(tv_, TVGN_PARENT, child), drums_);
  EXPECT_TRUE(SendMessageW(tv_, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(drums_), TVIS_EXPANDED));
  // Collapsing hides the children; expanding again does not ask for them again.
  SendMessageW(tv_, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(drums_));
  EXPECT_EQ(Next(tv_, TVGN_NEXTVISIBLE, drums_), bass_);
  g_tree.clear();
  SendMessageW(tv_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(drums_));
  // Not even the expanding and expanded notices come: an item opened once and keeping its children
  // opens silently.
  EXPECT_TRUE(g_tree.empty());
  EXPECT_EQ(SendMessageW(tv_, TVM_GETCOUNT, 0, 0), 6);
  // A collapse that resets drops the children; the next expansion asks again.
  SendMessageW(tv_, TVM_EXPAND, TVE_COLLAPSE | TVE_COLLAPSERESET, reinterpret_cast<LPARAM>(drums_));
  EXPECT_EQ(SendMessageW(tv_, TVM_GETCOUNT, 0, 0), 3);
  TVITEMW stale{};
  stale.mask = TVIF_TEXT;
  stale.hItem = child;
  EXPECT_FALSE(SendMessageW(tv_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&stale)));  // its handle is dead
  // An item whose parent gives it nothing loses its button.
  g_fillCount = 0;
  // The expansion succeeds although nothing was inserted; the claim of children is then dropped.
  EXPECT_TRUE(SendMessageW(tv_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(bass_)));
  TVITEMW it{};
  it.mask = TVIF_CHILDREN;
  it.hItem = bass_;
  SendMessageW(tv_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  EXPECT_EQ(it.cChildren, 0);
  EXPECT_FALSE(SendMessageW(tv_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(fx_)));
}

TEST_P(TreeViews, HitTestsButtonsLabelsAndEmptySpace) {
  RECT label = ItemRect(tv_, bass_, true);
  TVHITTESTINFO hit{};
  hit.pt = POINT{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(tv_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))), bass_);
  EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_ONITEMLABEL));
  hit.pt = POINT{label.right + 20, label.top + 2};
  SendMessageW(tv_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_ONITEMRIGHT));
  const int indent = static_cast<int>(SendMessageW(tv_, TVM_GETINDENT, 0, 0));
  // With lines at the root, the first indent of a root row holds its button; its middle is the
  // spot to hit.
  hit.pt = POINT{indent / 2, label.top + (label.bottom - label.top) / 2};
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(tv_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))), bass_);
  EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_ONITEMBUTTON));
  // Inside the 280-pixel tree but below its three rows.
  hit.pt = POINT{20, 250};
  EXPECT_EQ(SendMessageW(tv_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
  EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_NOWHERE));
  hit.pt = POINT{-5, 10};
  SendMessageW(tv_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_TOLEFT));
  // A click on the button expands (asking for children); a click on the label selects.
  TreeClickAt(Screen(tv_, indent / 2, (label.top + label.bottom) / 2));
  EXPECT_NE(Next(tv_, TVGN_CHILD, bass_), nullptr);
  // The button expands without selecting: no item has the caret yet.
  EXPECT_EQ(Next(tv_, TVGN_CARET), nullptr);
  // Measured after the expansion; Drums lies above Bass, so the new rows did not move it.
  RECT drums = ItemRect(tv_, drums_, true);
  TreeClickAt(Screen(tv_, drums.left + 5, (drums.top + drums.bottom) / 2));
  EXPECT_EQ(Next(tv_, TVGN_CARET), drums_);
  EXPECT_EQ(GetFocus(), tv_);
}

TEST_P(TreeViews, KeysMoveExpandAndCollapseWithSelectionNotices) {
  SetFocus(tv_);
  // Selecting by message sends notices too, so they are cleared before the keys are watched.
  SendMessageW(tv_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(drums_));
  g_tree.clear();
  Key(VK_RIGHT);  // expands
  EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW}));
  g_tree.clear();
  Key(VK_RIGHT);  // to the first child
  HTREEITEM child = Next(tv_, TVGN_CHILD, drums_);
  EXPECT_EQ(Next(tv_, TVGN_CARET), child);
  ASSERT_EQ(Codes(), (std::vector<UINT>{TVN_SELCHANGINGW, TVN_SELCHANGEDW}));
  EXPECT_EQ(g_tree[1].action, static_cast<UINT>(TVC_BYKEYBOARD));
  EXPECT_EQ(g_tree[1].oldItem, drums_);
  EXPECT_EQ(g_tree[1].newItem, child);
  // From Child A through Child B and Child C to Bass; the Up below goes back to Child C, and Left
  // from there to Drums.
  Key(VK_DOWN);
  Key(VK_DOWN);
  Key(VK_DOWN);
  EXPECT_EQ(Next(tv_, TVGN_CARET), bass_);
  Key(VK_UP);
  Key(VK_LEFT);  // from a child to its parent
  EXPECT_EQ(Next(tv_, TVGN_CARET), drums_);
  Key(VK_LEFT);  // collapses
  EXPECT_EQ(Next(tv_, TVGN_NEXTVISIBLE, drums_), bass_);
  Key(VK_END);
  EXPECT_EQ(Next(tv_, TVGN_CARET), fx_);
  // Type-ahead and a refused change.
  Plat_InjectChar(u'b');
  Pump();
  // Effects was the last item, so the search for 'b' had to start over from the top.
  EXPECT_EQ(Next(tv_, TVGN_CARET), bass_);
  g_refuseSelection = true;
  Key(VK_HOME);
  // Home would go to Drums; the refused TVN_SELCHANGINGW leaves Bass selected.
  EXPECT_EQ(Next(tv_, TVGN_CARET), bass_);
}

TEST_P(TreeViews, LabelEditAndDragAndSelectedPixels) {
  SetFocus(tv_);
  HWND edit = reinterpret_cast<HWND>(SendMessageW(tv_, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(fx_)));
  ASSERT_NE(edit, nullptr);
  // No clearing first: the typed text replaces "Effects" as a whole, because the edit opens with
  // its text selected.
  for (char16_t c : std::u16string(u"Reverb")) {
    Plat_InjectChar(c);
    Pump();
  }
  Key(VK_RETURN);
  EXPECT_EQ(g_treeEdit, u"Reverb");
  EXPECT_EQ(TextOf(tv_, fx_), u"Reverb");
  EXPECT_FALSE(IsWindow(edit));
  // A drag from an item tells TVN_BEGINDRAGW with the item.
  RECT r = ItemRect(tv_, bass_, true);
  POINT from = Screen(tv_, r.left + 4, (r.top + r.bottom) / 2);
  Plat_InjectMouseMove(from.x, from.y);
  Plat_InjectMouseButton(0, true);
  Pump();
  // The button stays down and the way is longer than the drag threshold, so the press turns into a
  // drag and not a click.
  Plat_InjectMouseMove(from.x + 20, from.y + 30);
  Pump();
  Plat_InjectMouseButton(0, false);
  Pump();
  // The press may send other notices as well, so the drag is looked for in the list and not
  // expected at a fixed place.
  bool dragged = false;
  for (const TreeNote& n : g_tree)
    if (n.code == TVN_BEGINDRAGW && n.newItem == bass_) dragged = true;
  EXPECT_TRUE(dragged);
  HIMAGELIST image = reinterpret_cast<HIMAGELIST>(SendMessageW(tv_, TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(bass_)));
  ASSERT_NE(image, nullptr);
  // The image list made for the drag belongs to the caller.
  ImageList_Destroy(image);
  // The selected item's label is drawn in the highlight colour while the tree has the focus.
  SendMessageW(tv_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(drums_));
  SetFocus(tv_);
  Pump();
  r = ItemRect(tv_, drums_, true);
  tarn_test::TempDir dir;
  ASSERT_TRUE(Plat_SaveWindowPng(top_, dir.winPath("tree.png").c_str()));
  const COLORREF hi = GetSysColor(COLOR_HIGHLIGHT);
  // The decimal "r,g,b" form in which PixelOfPng answers.
  const std::string want =
      std::to_string(GetRValue(hi)) + "," + std::to_string(GetGValue(hi)) + "," + std::to_string(GetBValue(hi));
  // The tree sits at (10, 10) in top_. Two pixels in from the label's top right corner lies on its
  // background, not on a letter.
  EXPECT_EQ(PixelOfPng(dir.file("tree.png"), 10 + r.right - 2, 10 + r.top + 2), want);
  if (OnSdl()) {  // what the display shows
    // The display is read in screen coordinates, so the place of top_ is added to the same point.
    RECT at{};
    GetWindowRect(top_, &at);
    EXPECT_EQ(ScreenPixelOnceShown(at.left + 10 + r.right - 2, at.top + 10 + r.top + 2, want), want);
  }
}

INSTANTIATE_TEST_SUITE_P(Headless, TreeViews, ::testing::Values(kHeadless));
INSTANTIATE_TEST_SUITE_P(Sdl, TreeViews, ::testing::Values(kSdl));

}  // namespace
