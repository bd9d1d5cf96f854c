// The keyboard page in a property sheet: which keys the Global context
// takes, the conflict lines, Cancel leaving the live tables alone, and an
// exported map imported again.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/gdi/syscolor.h"
#include "platform/modules/module.h"
#include "platform/window/combobox.h"
#include "platform/window/input.h"
#include "platform/window/propsheet.h"
#include "res/commandids.h"
#include "shell/hotkey2.h"
#include "shell/keyspage.h"
#include "shell_support.h"
#include "tarnk/controls/spread.h"
#include "support/test_env.h"

namespace {

// Drives the keyboard page by sending window messages to its controls in a modeless property
// sheet; the last test instead calls the page's functions on a bare page structure with no sheet
// open. The fixture loads the key tables before each test and frees them after it. OpenSheet has
// to run before Item, Press, PickRow, Cell or Conflicts, since they reach the controls through
// page_. Press and Cell return one result and leave a second in shownModifiers_ and cellText_,
// which the next call overwrites. Tables are compared as sets, so the order of bindings doesn't
// matter.
constexpr UINT kKeysPageTestGridRowBand = 0x0447;
constexpr UINT kKeysPageTestGridColumnBand = 0x0448;
constexpr UINT kKeysPageTestGridGetSource = 0x0418;
constexpr UINT kKeysPageTestGridRowCount = 0x041B;

using KeysPageTestBinding = std::tuple<WORD, WORD, WORD, WORD>;

// A null table gives an empty set, and equal bindings collapse into one. The raw flags go through
// Keys_EffectiveModifiers, so two bindings count as different only by key, chord, effective
// modifiers or command.
std::set<KeysPageTestBinding> KeysPageTest_Set(tKVLIST* table) {
  std::set<KeysPageTestBinding> out;
  for (LONG i = 0; table && i < table->count; ++i) {
    const tKVKEYBIND& b = static_cast<const tKVKEYBIND*>(table->items)[i];
    out.insert({b.key, b.chord, Keys_EffectiveModifiers(b.flags), b.command});
  }
  return out;
}

class ShellKeysPage : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_ = std::make_unique<shell_test::ShellFixture>();
    // The path lies in the test's own temporary folder and no test writes the file first, so
    // loading has to succeed without it. The tables then hold the built-in bindings alone.
    ASSERT_EQ(Keys_LoadAllFrom(dir_.winPath("keyboard.ini").c_str()), S_OK);
    // This setting lives outside the fixture, so it goes back to row 0 before each test; a context
    // chosen in one test must not carry over to the next.
    KeysPage_SetKeptContext(0);
  }
  void TearDown() override {
    // sheet_ stays null in a test that opens no sheet, and the window may already be gone after
    // Cancel. The sheet goes before the tables its page shows and before the frame window that
    // owns it.
    if (sheet_ && IsWindow(sheet_)) DestroyWindow(sheet_);
    shell_test::HoldModifiers(0);
    Keys_FreeAll();
    fixture_.reset();
  }
  HWND OpenSheet() {
    KeysPage_FillSheetPage(&sheetPage_, GetModuleHandleW(nullptr));
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    // PSH_MODELESS makes PropertySheetW return the sheet's window at once instead of running its
    // own message loop, which would block the test. PSH_PROPSHEETPAGE makes it read the page from
    // ppsp.
    header.dwFlags = PSH_MODELESS | PSH_PROPSHEETPAGE | PSH_NOCONTEXTHELP;
    header.hwndParent = fixture_->frameWindow();
    header.pszCaption = u"Preferences";
    header.nPages = 1;
    header.ppsp = &sheetPage_;
    sheet_ = reinterpret_cast<HWND>(PropertySheetW(&header));
    page_ = sheet_ ? reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0)) : nullptr;
    return page_;
  }
  HWND Item(int id) { return GetDlgItem(page_, id); }
  // Presses a key (with the modifiers held) in the capture control; the key
  // it then shows.
  WORD Press(WORD vk, WORD modifiers) {
    // The key messages carry no modifiers, so these are set before WM_KEYDOWN and let go only
    // after WM_KEYUP. The read that follows shows what the control kept, not what is still held.
    shell_test::HoldModifiers(modifiers);
    SendMessageW(Item(IDC_KEYS_HOTKEY), WM_KEYDOWN, vk, 0);
    SendMessageW(Item(IDC_KEYS_HOTKEY), WM_KEYUP, vk, 0);
    shell_test::HoldModifiers(0);
    tKVHOTKEY2KEY shown{};
    SendMessageW(Item(IDC_KEYS_HOTKEY), KVHKM_GETKEY, 0, reinterpret_cast<LPARAM>(&shown));
    shownModifiers_ = shown.modifiers;
    // Zero means the control holds no key: Press('K', 0) gives 0 in Global but 'K' once Trackview
    // is chosen.
    return LOWORD(shown.keys);
  }
  void Clear() {
    const tKVHOTKEY2KEY none{};
    SendMessageW(Item(IDC_KEYS_HOTKEY), KVHKM_SETKEY, 0, reinterpret_cast<LPARAM>(&none));
  }
  void ChooseContext(int row) {
    SendMessageW(Item(IDC_KEYS_CONTEXT), CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE to the parent, so the notification is sent by hand;
    // without it the page would not learn of the new context.
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_KEYS_CONTEXT, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(Item(IDC_KEYS_CONTEXT)));
  }
  // The user clicks a grid's row.
  void PickRow(int id, UINT row) {
    HWND grid = Item(id);
    RECT band{};
    // The two messages share one RECT: the row band supplies top and bottom, the column band left
    // and right. The click lands in the middle, so a row from 20 to 36 is clicked at y = 28.
    SendMessageW(grid, kKeysPageTestGridRowBand, row, reinterpret_cast<LPARAM>(&band));
    SendMessageW(grid, kKeysPageTestGridColumnBand, 0, reinterpret_cast<LPARAM>(&band));
    // A fatal assertion in a helper leaves only the helper: the test goes on without the click,
    // though it is marked as failed.
    ASSERT_LT(band.top, band.bottom) << "row " << row << " is in view";
    POINT p{(band.left + band.right) / 2, (band.top + band.bottom) / 2};
    // Taken before ClientToScreen changes p, because the mouse messages want client coordinates
    // while WM_NCHITTEST wants screen coordinates.
    const LPARAM at = MAKELPARAM(p.x, p.y);
    ClientToScreen(grid, &p);
    SendMessageW(grid, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));  // where the pointer is
    SendMessageW(grid, WM_MOUSEMOVE, 0, at);
    SendMessageW(grid, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(grid, WM_LBUTTONUP, 0, at);
  }
  UINT Rows(int id) { return static_cast<UINT>(SendMessageW(Item(id), kKeysPageTestGridRowCount, 0, 0)); }
  // A grid row's cell as its data source hands it to the grid.
  tKVSPREADCELL Cell(int id, UINT row, UINT column) {
    tKVSPREADSOURCE src{};
    // src starts zeroed, so the grid must fill it in before getCell can be called.
    SendMessageW(Item(id), kKeysPageTestGridGetSource, 0, reinterpret_cast<LPARAM>(&src));
    // getCell returns a pointer into the source's storage, so the cell is copied, and its text
    // goes into cellText_ for the caller to read after this call.
    tKVSPREADCELL cell = *src.getCell(&src, row, column, 0);
    cellText_ = cell.text;
    return cell;
  }
  std::u16string Conflicts() {
    WCHAR text[512] = {};
    // The 512 places include the terminator, so text beyond 511 characters would be cut.
    GetDlgItemTextW(page_, 1769, text, 512);
    return text;
  }

  std::unique_ptr<shell_test::ShellFixture> fixture_;
  tarn_test::TempDir dir_;
  PROPSHEETPAGEW sheetPage_{};
  HWND sheet_ = nullptr, page_ = nullptr;
  WORD shownModifiers_ = 0;
  std::u16string cellText_;
};

TEST_F(ShellKeysPage, GlobalTakesOnlyKeysThatCannotBeTyped) {
  ASSERT_NE(OpenSheet(), nullptr);
  ASSERT_NE(Item(IDC_KEYS_HOTKEY), nullptr);
  EXPECT_EQ(Press('K', 0), 0) << "K alone is refused";
  EXPECT_EQ(Press(VK_F5, 0), VK_F5);
  Clear();  // else the next key would be F5's chord
  EXPECT_EQ(Press('K', KVKEY_CTRL), 'K');
  EXPECT_EQ(shownModifiers_, KVKEY_CTRL);
  // Ctrl pressed and let go without a key leaves nothing once the focus goes.
  Clear();
  shell_test::HoldModifiers(KVKEY_CTRL);
  SendMessageW(Item(IDC_KEYS_HOTKEY), WM_KEYDOWN, VK_CONTROL, 0);
  tKVHOTKEY2KEY shown{};
  SendMessageW(Item(IDC_KEYS_HOTKEY), KVHKM_GETKEY, 0, reinterpret_cast<LPARAM>(&shown));
  EXPECT_EQ(shown.modifiers, KVKEY_CTRL) << "shown while held";
  shell_test::HoldModifiers(0);
  SendMessageW(Item(IDC_KEYS_HOTKEY), WM_KEYUP, VK_CONTROL, 0);
  SendMessageW(Item(IDC_KEYS_HOTKEY), WM_KILLFOCUS, 0, 0);
  SendMessageW(Item(IDC_KEYS_HOTKEY), KVHKM_GETKEY, 0, reinterpret_cast<LPARAM>(&shown));
  // shown still held KVKEY_CTRL from the read above, so the zero must come from the control.
  EXPECT_EQ(shown.modifiers, 0);
  ChooseContext(1);  // Trackview takes every key
  EXPECT_EQ(Press('K', 0), 'K');
}

TEST_F(ShellKeysPage, AKeyGlobalUsesShowsOneConflictLineAndCancelKeepsTheLiveTables) {
  // Taken before the sheet opens, so it also catches a change made merely by opening the page or
  // pressing a key.
  const auto liveBefore = KeysPageTest_Set(Keys_Table(KVKEYS_TRACKVIEW));
  ASSERT_NE(OpenSheet(), nullptr);
  ChooseContext(1);
  ASSERT_EQ(Press(VK_F1, KVKEY_SHIFT), VK_F1);
  const std::u16string conflicts = Conflicts();
  EXPECT_EQ(conflicts, u"(Global) Help.WhatsThis");

  // Assign Shift+F1 to a Trackview command, then leave with Cancel.
  // The first command (one that takes Shift as it is) is chosen as the
  // context opens; a click elsewhere and back chooses it again.
  ASSERT_GT(Rows(IDC_KEYS_COMMANDS), 1u);
  PickRow(IDC_KEYS_COMMANDS, 1);
  PickRow(IDC_KEYS_COMMANDS, 0);
  ASSERT_TRUE(IsWindowEnabled(Item(IDC_KEYS_ASSIGN)));
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_KEYS_ASSIGN, BN_CLICKED), reinterpret_cast<LPARAM>(Item(IDC_KEYS_ASSIGN)));
  EXPECT_TRUE(IsWindowEnabled(Item(IDC_KEYS_REMOVE))) << "the key now runs a Trackview command";
  EXPECT_EQ(KeysPageTest_Set(Keys_Table(KVKEYS_TRACKVIEW)), liveBefore) << "edits wait for Apply";
  SendMessageW(sheet_, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  EXPECT_EQ(KeysPageTest_Set(Keys_Table(KVKEYS_TRACKVIEW)), liveBefore);
}

TEST_F(ShellKeysPage, TheBindingsGridGreysBuiltInsAndAPickedRowFillsTheCaptureControl) {
  ASSERT_NE(OpenSheet(), nullptr);
  const UINT rows = Rows(IDC_KEYS_BINDINGS);
  ASSERT_GT(rows, 1u);
  // Counts the rows whose first cell isn't drawn in the grey of built-in bindings. It asks for the
  // row count afresh each time, so it stays right after a binding is added.
  const auto userRows = [&] {
    int n = 0;
    for (UINT r = 0; r < Rows(IDC_KEYS_BINDINGS); ++r)
      if (Cell(IDC_KEYS_BINDINGS, r, 0).colour != GetSysColor(COLOR_GRAYTEXT)) ++n;
    return n;
  };
  EXPECT_EQ(userRows(), 0) << "a fresh keyboard file holds only the built-in bindings";
  // Called only for the text it leaves in cellText_.
  Cell(IDC_KEYS_BINDINGS, 1, 1);
  EXPECT_FALSE(cellText_.empty()) << "the second column names the command";

  PickRow(IDC_KEYS_BINDINGS, 1);  // row 0 is selected as the page opens
  tKVHOTKEY2KEY shown{};
  SendMessageW(Item(IDC_KEYS_HOTKEY), KVHKM_GETKEY, 0, reinterpret_cast<LPARAM>(&shown));
  EXPECT_NE(LOWORD(shown.keys), 0) << "the picked binding's key is shown";
  EXPECT_TRUE(IsWindowEnabled(Item(IDC_KEYS_REMOVE)));
  EXPECT_TRUE(IsWindowEnabled(Item(IDC_KEYS_ASSIGN))) << "its command is chosen too";

  Clear();
  ASSERT_EQ(Press(VK_F9, KVKEY_CTRL), VK_F9);
  PickRow(IDC_KEYS_COMMANDS, 1);
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_KEYS_ASSIGN, BN_CLICKED), reinterpret_cast<LPARAM>(Item(IDC_KEYS_ASSIGN)));
  // One more row shows that Ctrl+F9 was added as a new binding and took no existing row's place.
  EXPECT_EQ(Rows(IDC_KEYS_BINDINGS), rows + 1);
  EXPECT_EQ(userRows(), 1) << "the new binding is drawn as the user's";
}

TEST_F(ShellKeysPage, ApplyCommitsAndAnExportedMapImportsWhole) {
  tKVKEYSPAGE page;
  KeysPage_Init(&page);
  // Rows of the page match contexts: 0 is Global and 1 is Trackview, as the comparisons after
  // Apply show.
  page.current = 1;
  page.key = VK_F9;
  page.modifiers = KVKEY_CTRL | KVKEY_SHIFT;
  page.command = KVCMD_EDIT_SELECT_LOOP;
  ASSERT_EQ(KeysPage_Assign(&page), S_OK);
  page.current = 0;
  page.key = VK_F12;  // F12 plays in Global: removed
  page.modifiers = 0;
  ASSERT_EQ(KeysPage_Remove(&page), S_OK);
  // The snapshot is taken after both edits but before Export and Apply, so it serves as the
  // reference for the live tables and for the file.
  std::vector<std::set<KeysPageTestBinding>> exported;
  for (int r = 0; r < KVKEYSPAGE_ROWS; ++r) exported.push_back(KeysPageTest_Set(KeysPage_Working(&page, r)));
  const std::u16string file = dir_.winPath("exported.ini");
  ASSERT_EQ(KeysPage_Export(&page, file.c_str()), S_OK);
  ASSERT_EQ(KeysPage_Apply(&page), S_OK);
  EXPECT_EQ(KeysPageTest_Set(Keys_Table(KVKEYS_TRACKVIEW)), exported[1]);
  EXPECT_EQ(KeysPageTest_Set(Keys_Table(KVKEYS_GLOBAL)), exported[0]);

  // Bindings changed and removed since: the file brings every one back.
  tKVKEYSPAGE again;
  KeysPage_Init(&again);
  again.current = 1;
  again.key = VK_F9;
  again.modifiers = KVKEY_CTRL | KVKEY_SHIFT;
  // The same key now gets another command, so the import has to restore the exported command, not
  // just find the key bound.
  again.command = KVCMD_TRANSPORT_LOOP_PLAYBACK;
  ASSERT_EQ(KeysPage_Assign(&again), S_OK);
  again.current = 2;
  again.key = VK_PRIOR;
  again.modifiers = 0;
  ASSERT_EQ(KeysPage_Remove(&again), S_OK);
  // Rows 1 and 2 must differ from the snapshot before the import, or the match afterwards would
  // prove nothing about the file.
  EXPECT_NE(KeysPageTest_Set(KeysPage_Working(&again, 1)), exported[1]);
  EXPECT_NE(KeysPageTest_Set(KeysPage_Working(&again, 2)), exported[2]);
  ASSERT_EQ(KeysPage_Import(&again, file.c_str()), S_OK);
  // Every exported binding is back (the file's "Num 5" also names the
  // keypad's Clear key, which reads back beside it).
  for (int r = 0; r < KVKEYSPAGE_ROWS; ++r) {
    const auto imported = KeysPageTest_Set(KeysPage_Working(&again, r));
    // std::includes needs both ranges sorted, which std::set guarantees. It allows extra imported
    // bindings but no lost one.
    EXPECT_TRUE(std::includes(imported.begin(), imported.end(), exported[r].begin(), exported[r].end())) << "row " << r;
  }
  // This page's edits are never applied, so it is ended with Discard.
  KeysPage_Discard(&again);
}

}  // namespace
