// The Spread's in-place editor and edit commands over a fake source of
// 1,000 rows whose edit texts read "e<row>".
#include <cstring>
#include <string>
#include <vector>

#include "ctl_support.h"
#include "platform/window/clipboard.h"
#include "platform/window/edit.h"
#include "tarnk/controls/spread.h"
#include "tarnk/controls/spread_internal.h"

namespace ctl_test {
namespace {

struct EditStore {
  UINT row, column, kind;
  std::u16string text;
};
std::vector<EditStore> g_editStores;
int g_editMayEdit = 1;
UINT g_editFlags = 1;
LRESULT g_editOpenAnswer = 0;
std::vector<UINT> g_editCommands;

UINT CALLBACK EditRows(tKVSPREADSOURCE*) { return 1000; }

tKVSPREADCELL* CALLBACK EditGetCell(tKVSPREADSOURCE* src, UINT row, UINT, UINT) {
  std::u16string t = u"e";
  for (char c : std::to_string(row)) t += static_cast<char16_t>(c);
  std::memcpy(src->textBuffer, t.c_str(), (t.size() + 1) * sizeof(WCHAR));
  src->cell.text = src->textBuffer;
  src->cell.length = static_cast<DWORD>(t.size());
  return &src->cell;
}

UINT CALLBACK EditSetCell(tKVSPREADSOURCE*, UINT row, UINT column, UINT kind, LPARAM data) {
  g_editStores.push_back({row, column, kind, reinterpret_cast<LPCWSTR>(data)});
  return g_editFlags;
}

int CALLBACK EditMayEdit(tKVSPREADSOURCE*, UINT, UINT, UINT) { return g_editMayEdit; }
int CALLBACK EditFilter(tKVSPREADSOURCE*, const tKVSPREADRANGE*, UINT, WPARAM, LPARAM) { return 0; }

UINT CALLBACK EditFormats(tKVSPREADSOURCE*, const tKVSPREADRANGE*, UINT* formats, UINT capacity, UINT msg) {
  if (msg == WM_UNDO) return 1;
  if (msg == WM_CLEAR || !formats) return 0;
  // More than the control's array holds: it must cut them back.
  for (UINT i = 0; i < capacity; ++i) formats[i] = CF_TEXT;
  return 50;
}

// The parent, subclassed to answer the editor's opening notice.
WNDPROC g_editParentProc = nullptr;
LRESULT CALLBACK EditParentProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  const LRESULT r = CallWindowProcW(g_editParentProc, hwnd, msg, w, l);
  if (msg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(l)->code == 16) return g_editOpenAnswer;
  return r;
}

LRESULT CALLBACK EditCommand(tKVSPREADSOURCE*, const tKVSPREADRANGE*, UINT*, void*, UINT msg) {
  g_editCommands.push_back(msg);
  return msg == WM_UNDO ? 0x1 : 0;
}

class SpreadEdit : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    g_editStores.clear();
    g_editCommands.clear();
    g_editMayEdit = 1;
    g_editFlags = 1;
    g_editOpenAnswer = 0;
    g_editParentProc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditParentProc)));
    grid_ = Child(KVSPREAD_CLASS, u"", KVSPS_EDIT | KVSPS_HEADERROW | KVSPS_HEADERCOLUMN, 0, 0, 400, 200);
    ASSERT_TRUE(grid_);
    tKVSPREADSOURCE src{};
    src.getRowCount = EditRows;
    src.getCell = EditGetCell;
    src.setCell = EditSetCell;
    src.mayEdit = EditMayEdit;
    src.filter = EditFilter;
    src.getFormats = EditFormats;
    src.command = EditCommand;
    SendMessageW(grid_, 0x0419, 0, reinterpret_cast<LPARAM>(&src));
    sp_ = Spread_Record(grid_);
    for (UINT i = 0; i < 4; ++i) cols_[i] = _spreadcol{80, 0, KVSPC_EDITABLE, 0, i, nullptr};
    cols_[3].flags = KVSPC_EDITABLE | KVSPC_NOTYPING;  // a check-box column
    sp_->columns = cols_;
    sp_->columnTitles = titles_;
    sp_->columnCount = 4;
    Spread_RecalcLayout(sp_);
    SetFocus(grid_);
    Pump();
    Clear();
  }
  LRESULT Send(UINT msg, WPARAM w, LPARAM l) { return SendMessageW(grid_, msg, w, l); }
  // Types over the editor's whole text, as the user would.
  void Type(const std::u16string& text) {
    SendMessageW(sp_->editWindow, EM_SETSEL, 0, -1);
    for (char16_t c : text) SendMessageW(sp_->editWindow, WM_CHAR, c, 0);
  }
  std::u16string EditText() {
    WCHAR buf[2048];
    GetWindowTextW(sp_->editWindow, buf, 2048);
    return buf;
  }
  int Count(int code) {
    int n = 0;
    for (const Heard& h : Of(WM_NOTIFY)) n += h.code == code;
    return n;
  }
  HWND grid_ = nullptr;
  tKVSPREAD* sp_ = nullptr;
  _spreadcol cols_[4]{};
  WCHAR titles_[2]{};
};

TEST_F(SpreadEdit, TypingOpensOverTheFocusCellScrolledIntoView) {
  Send(0x040F, 500, 1);
  Send(0x041D, 0, 0);  // the focus cell is now far below the visible rows
  ASSERT_GT(sp_->rowScroll.position + sp_->rowScroll.page, 0u);
  ASSERT_LT(sp_->rowScroll.position + sp_->rowScroll.page, 500u);
  Send(WM_KEYDOWN, 'A', 0);
  ASSERT_EQ(sp_->editState, static_cast<DWORD>(KVSPE_EDITING));
  EXPECT_TRUE(IsWindowVisible(sp_->editWindow));
  EXPECT_EQ(GetFocus(), sp_->editWindow);
  EXPECT_EQ(EditText(), u"e500");
  EXPECT_EQ(Count(16), 1);
  // The cell is on screen and the editor covers it, one pixel larger.
  RECT column{}, band{};
  ASSERT_TRUE(Spread_GetColumnBand(sp_, 1, &column));
  ASSERT_TRUE(Spread_GetRowBand(sp_, 500, &band));
  EXPECT_LT(band.bottom, sp_->cellArea.bottom + 1);
  RECT er{};
  GetWindowRect(sp_->editWindow, &er);
  POINT o{0, 0};
  ClientToScreen(grid_, &o);
  EXPECT_EQ(er.left - o.x, column.left - 1);
  EXPECT_EQ(er.top - o.y, band.top - 1);
  // The whole text is selected, so the typed character replaces it.
  DWORD a = 1, b = 0;
  SendMessageW(sp_->editWindow, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 4u);
}

TEST_F(SpreadEdit, WhatKeepsTheEditorShut) {
  struct Case {
    const char* what;
    UINT column;
    UINT key;
    WORD columnFlags;
    DWORD askEvery;
    int mayEdit;
    LRESULT openAnswer;
  } cases[] = {
      {"a letter on a check-box column", 3, 'A', KVSPC_EDITABLE | KVSPC_NOTYPING, 0, 1, 0},
      {"F2 on a check-box column", 3, 0x71, KVSPC_EDITABLE | KVSPC_NOTYPING, 0, 1, 0},
      {"a column that is not editable", 1, 'A', 0, 0, 1, 0},
      {"may-edit answering 2", 1, 'A', KVSPC_EDITABLE, KVSPS_ASKEDIT, 2, 0},
      {"the owner refusing with -1", 1, 'A', KVSPC_EDITABLE, 0, 1, -1},
      {"a key that types nothing", 1, 0x74 /* F5 */, KVSPC_EDITABLE, 0, 1, 0},
  };
  for (const Case& c : cases) {
    cols_[c.column].flags = c.columnFlags;
    Send(0x0436, KVSPS_EDIT | KVSPS_HEADERROW | KVSPS_HEADERCOLUMN | c.askEvery, 0);
    g_editMayEdit = c.mayEdit;
    g_editOpenAnswer = c.openAnswer;
    Send(0x040F, 2, c.column);
    Send(WM_KEYDOWN, c.key, 0);
    EXPECT_EQ(sp_->editState, static_cast<DWORD>(KVSPE_IDLE)) << c.what;
    EXPECT_FALSE(IsWindowVisible(sp_->editWindow)) << c.what;
    cols_[c.column].flags = KVSPC_EDITABLE;
  }
  // The same control opens once nothing stands in the way.
  g_editOpenAnswer = 0;
  g_editMayEdit = 1;
  Send(0x0436, KVSPS_EDIT | KVSPS_HEADERROW | KVSPS_HEADERCOLUMN | KVSPS_ASKEDIT, 0);
  Send(WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(sp_->editState, static_cast<DWORD>(KVSPE_EDITING));
}

TEST_F(SpreadEdit, EnterStoresEscapeCancelsKeypadEnterMovesDown) {
  Send(0x040F, 4, 1);
  Send(0x042F, 0, 0);
  ASSERT_EQ(sp_->editState, static_cast<DWORD>(KVSPE_EDITING));
  // Unchanged text: nothing stored, no 7, even on OK.
  Send(WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(g_editStores.empty());
  EXPECT_EQ(Count(7), 0);
  EXPECT_EQ(sp_->editState, static_cast<DWORD>(KVSPE_IDLE));
  EXPECT_EQ(GetFocus(), grid_);

  // The main Enter stores and stays.
  Send(0x042F, 0, 0);
  Type(u"new");
  Send(WM_COMMAND, IDOK, 0);
  Pump();
  ASSERT_EQ(g_editStores.size(), 1u);
  EXPECT_EQ(g_editStores[0].row, 4u);
  EXPECT_EQ(g_editStores[0].kind, 3u);
  EXPECT_EQ(g_editStores[0].text, u"new");
  EXPECT_EQ(Count(7), 1);
  EXPECT_EQ(sp_->focusRow, 4u);

  // Escape cancels.
  Send(0x042F, 0, 0);
  Type(u"dropped");
  Send(WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(g_editStores.size(), 1u);
  EXPECT_FALSE(IsWindowVisible(sp_->editWindow));

  // The keypad's Enter (extended key) stores and moves down a row; a
  // source answering 0 gets no 7.
  g_editFlags = 0;
  Clear();
  Send(0x042F, 0, 0);
  Type(u"kp");
  Send(WM_COMMAND, IDOK, 0x1000000);
  Pump();
  ASSERT_EQ(g_editStores.size(), 2u);
  EXPECT_EQ(g_editStores[1].row, 4u);
  EXPECT_EQ(Count(7), 0);
  EXPECT_EQ(sp_->focusRow, 5u);
}

TEST_F(SpreadEdit, StoredTextIsCutAt1023AndMovingTheFocusStores) {
  Send(0x040F, 2, 0);
  Send(0x042F, 0, 0);
  std::u16string long_(1500, u'x');
  SendMessageW(sp_->editWindow, EM_LIMITTEXT, 0, 0);
  Type(long_);
  Send(WM_KEYDOWN, VK_DOWN, 0);  // the focus moves: the open edit is stored first
  ASSERT_EQ(g_editStores.size(), 1u);
  EXPECT_EQ(g_editStores[0].row, 2u);
  EXPECT_EQ(g_editStores[0].text.size(), 1023u);
  EXPECT_EQ(sp_->focusRow, 3u);
  // Suspending painting stores too.
  Send(0x042F, 0, 0);
  Type(u"s");
  Send(0x0438, 1, 0);
  ASSERT_EQ(g_editStores.size(), 2u);
  EXPECT_EQ(sp_->editState, static_cast<DWORD>(KVSPE_SUSPENDED));
  Send(0x0438, 0, 0);
  // A null data source cancels without storing.
  Send(0x042F, 0, 0);
  Type(u"gone");
  Send(0x0419, 0, 0);
  EXPECT_EQ(g_editStores.size(), 2u);
  EXPECT_FALSE(IsWindowVisible(sp_->editWindow));
}

TEST_F(SpreadEdit, UndoAndEditCapabilitiesFollowTheOpenEditor) {
  Send(0x040F, 1, 1);
  // Closed: the data source answers.
  EXPECT_EQ(Send(0x041E, 0, 0), 1);
  EXPECT_EQ(Send(0x041F, 0, 0), 1);
  ASSERT_FALSE(g_editCommands.empty());
  EXPECT_EQ(g_editCommands.back(), static_cast<UINT>(WM_UNDO));
  const LRESULT caps = Send(0x0413, 0, 0);
  EXPECT_EQ(caps & 0x1B, 0x10 | 0x2 | 0x1);  // undo, copy, cut; no clear
  // Open: the editor's own undo.
  Send(0x042F, 0, 0);
  EXPECT_EQ(Send(0x041E, 0, 0), 0);
  SendMessageW(sp_->editWindow, WM_CHAR, 'q', 0);
  EXPECT_EQ(Send(0x041E, 0, 0), 1);
  EXPECT_EQ(Send(0x0413, 0, 0) & 0x1B, 0x10);  // nothing selected after typing
  EXPECT_EQ(Send(0x041F, 0, 0), 1);
  EXPECT_EQ(EditText(), u"e1");
  // Suspended: nothing to undo.
  Send(0x0438, 1, 0);
  EXPECT_EQ(Send(0x041E, 0, 0), 0);
  Send(0x0438, 0, 0);
}

}  // namespace
}  // namespace ctl_test
