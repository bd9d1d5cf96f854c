// Toolbars: the master table, default and stored items, command tips and
// the Skip buttons' held/released codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/gdi/imagelist.h"
#include "shell/dock/dock.h"
#include "shell/keys.h"
#include "shell/toolbar.h"
#include "support/test_env.h"
#include "shell_support.h"
#include "tarnk/core/errors/kvresult.h"

namespace {
// The same product and version pair is used to open the store and to delete it, so TearDown
// removes exactly the settings that SetUp opened.
constexpr DWORD kToolbarTestVersion = 0x05000109;
const char16_t kToolbarTestProduct[] = u"TARN Toolbar Test";
}  // namespace

// Gives each test its own open settings store. A test writes raw item bytes with store() or a list
// with Toolbar_SaveItemsTo, then reads the outcome through commands(), which shows what the
// toolbar code accepted.
class ShellToolbar : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KvMetric_Open(&metric_, kToolbarTestProduct, kToolbarTestVersion, nullptr), S_OK); }
  // The handle is closed before the whole product tree is deleted, so an item list stored by one
  // test cannot change the defaults the next one reads.
  void TearDown() override {
    KvMetric_Close(metric_);
    KvMetric_DeleteAll(kToolbarTestProduct, kToolbarTestVersion);
  }
  // Turns a toolbar's items into command ids. The items hold indexes into the master table, so
  // index 22 comes out as 40301 and index 0, the separator, as 0. The lookup relies on
  // Toolbar_GetItemsFrom returning only indexes inside the table.
  std::vector<int> commands(int id) {
    tKVTBITEM items[KVTB_MAX_ITEMS];
    int n = Toolbar_GetItemsFrom(metric_, id, items, KVTB_MAX_ITEMS);
    const TBBUTTON* master = nullptr;
    Toolbar_GetMasterTable(&master, nullptr);
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(master[items[i].index].idCommand);
    return out;
  }
  // Writes each word as four bytes, low byte first, whatever the host's byte order. Two words make
  // one item, its index and its reserved field, so {22, 0, 0, 0, 24, 0} becomes 24 bytes, or three
  // items. A failed assert here ends only this helper, not the calling test.
  void store(int id, const std::vector<DWORD>& words) {
    std::vector<BYTE> bytes;
    for (DWORD w : words)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(w >> (8 * i)));
    ASSERT_EQ(KvSetMetricBinary(metric_, KVTB_ITEMS_METRIC(id), bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
  }
  HKVMETRIC metric_ = nullptr;
};

// Stored toolbars refer to buttons by position in the master table, so inserting or moving an
// entry would change what saved lists mean. The fixed positions here catch that.
TEST_F(ShellToolbar, MasterTableAndDefaultSets) {
  const TBBUTTON* master = nullptr;
  int count = 0;
  Toolbar_GetMasterTable(&master, &count);
  // Valid indexes are therefore 0 to 77, which is why the stored-items test uses 78 as its first
  // index out of range.
  ASSERT_EQ(count, 78);
  EXPECT_EQ(master[0].fsStyle, BTNS_SEP);
  EXPECT_EQ(master[14].idCommand, 40503);
  EXPECT_EQ(master[14].fsStyle, 0x1A);
  EXPECT_EQ(master[77].idCommand, 41216);
  EXPECT_EQ(master[77].fsStyle, BTNS_AUTOSIZE);
  EXPECT_EQ(Toolbar_PublishButtonIndex(), 39);
  EXPECT_EQ(Toolbar_FindImage(40227), 162);
  // Both the separator's command id 0 and an unknown command give -1, since 0 is a valid image
  // index.
  EXPECT_EQ(Toolbar_FindImage(0), -1);
  EXPECT_EQ(Toolbar_FindImage(12345), -1);

  EXPECT_EQ(commands(101).size(), 26u);
  EXPECT_EQ(commands(101)[4], 0) << "separators are index 0";
  EXPECT_EQ(commands(102), (std::vector<int>{40310, 0, 40314, 0, 40308, 40301, 40303, 40302, 0, 40305, 40306}));
  EXPECT_EQ(commands(107), (std::vector<int>{40301, 40302, 0, 42950, 42949}));
  // An id without a default set gives an empty list, not an error.
  EXPECT_TRUE(commands(108).empty());
}

// A stored list is taken whole or not at all: one bad item brings back the full default set, not
// the remaining good items.
TEST_F(ShellToolbar, StoredItemsOverrideTheDefaultsOnlyWhenSound) {
  // Read before anything is stored, so it is the list that every refused case must fall back to.
  const std::vector<int> defaults = commands(102);
  // The words are index and reserved pairs. 0xFFFFFFFF is -1 when read as a signed index, and 176
  // words make 88 items.
  struct Case {
    const char* what;
    std::vector<DWORD> words;
    bool used;
  } cases[] = {
      {"two buttons and a separator", {22, 0, 0, 0, 24, 0}, true},
      {"a duplicated button", {22, 0, 24, 0, 22, 0}, false},
      {"index past the master table", {22, 0, 78, 0}, false},
      {"a negative index", {22, 0, 0xFFFFFFFF, 0}, false},
      {"fewer than 8 bytes", {22}, false},
      {"88 items", std::vector<DWORD>(176, 0), false},
  };
  for (const Case& c : cases) {
    // Each case overwrites the value of the one before, so a refused list cannot pass by leaving
    // an earlier result in place.
    store(102, c.words);
    std::vector<int> got = commands(102);
    if (c.used)
      EXPECT_EQ(got, (std::vector<int>{40301, 0, 40302})) << c.what;
    else
      EXPECT_EQ(got, defaults) << c.what;
  }
  // Separators may repeat; 87 of them are still a list.
  store(102, std::vector<DWORD>(174, 0));
  // 174 words are 87 items, one fewer than the refused 88. The duplicate rule that refuses index
  // 22 twice does not count index 0.
  EXPECT_EQ(commands(102).size(), 87u);
}

TEST_F(ShellToolbar, SavingTheDefaultsDeletesTheValueAndOthersAreReadByAnOutsideReader) {
  tKVTBITEM items[KVTB_MAX_ITEMS];
  int n = Toolbar_GetDefaultItems(101, items, KVTB_MAX_ITEMS);
  // The first default item is command 40128. Replacing it makes the list differ from the defaults,
  // without which the save would store nothing.
  items[0].index = Toolbar_FindMasterIndex(40104);
  items[0].reserved = 77;  // written as 0
  Toolbar_SaveItemsTo(metric_, 101, items, n);
  // Metric 300 is where the items of toolbar 101 are found.
  ASSERT_EQ(KvDoesMetricExist(metric_, 300, REG_BINARY), S_OK);
  EXPECT_EQ(commands(101)[0], 40104);

  BYTE bytes[KVTB_MAX_ITEMS * 8];
  DWORD size = KvGetMetricBinary(metric_, 300, bytes, sizeof bytes);
  ASSERT_EQ(size, 26u * 8);
  // The outside check runs only where python3 is installed. Elsewhere it is skipped and the size
  // and command checks still count.
  if (std::system("command -v python3 >/dev/null 2>&1") == 0) {
    tarn_test::TempDir dir;
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("items.bin"), std::string(reinterpret_cast<char*>(bytes), size)));
    // Unpacks pairs of signed 32-bit little-endian integers, then prints the item count, both
    // fields of the first item, and the indexes of the fifth and the last.
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("read.py"),
                                     "import struct,sys\n"
                                     "b=open(sys.argv[1],'rb').read()\n"
                                     "v=list(struct.iter_unpack('<ii',b))\n"
                                     "print(len(v), v[0][0], v[0][1], v[4][0], v[25][0])\n"));
    FILE* p = popen(("python3 " + dir.file("read.py") + " " + dir.file("items.bin")).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[128] = {};
    fgets(line, sizeof line, p);
    pclose(p);
    // 26 items; the first has index 4, the place of 40104, and reserved 0 although 77 was passed
    // in. The fifth is the separator. fgets keeps the newline, so the expected text has one too.
    EXPECT_EQ(std::string(line), "26 4 0 0 37\n");
  }

  // Customised back to exactly the defaults: the value goes.
  n = Toolbar_GetDefaultItems(101, items, KVTB_MAX_ITEMS);
  Toolbar_SaveItemsTo(metric_, 101, items, n);
  EXPECT_NE(KvDoesMetricExist(metric_, 300, REG_BINARY), S_OK);
  // With the value gone, the first item is the default 40128 again.
  EXPECT_EQ(commands(101)[0], 40128);
}

// Texts are looked up by command id, and an id without a text gives an empty string. A tip is that
// text followed by the command's key in brackets when a key table has one.
TEST(ShellToolbarText, CommandTextsAndTheSaveTipWithItsKeys) {
  struct Case {
    int command;
    const char16_t* text;
  } cases[] = {
      {40103, u"Save"},
      {40503, u"Enable Snapping (Hold Shift to Override)"},
      {41552, u"Show Bus C Envelopes"},
      {41478, u"Show FX 4 Envelopes"},
      {40142, u"Edit in Audio or MIDI Editor"},
      {40129, u""},
      {12345, u""},
  };
  for (const Case& c : cases) {
    WCHAR text[KVTB_TEXT_MAX + 1];
    Frame_GetCommandText(c.command, text, KVTB_TEXT_MAX + 1);
    EXPECT_EQ(std::u16string(text), c.text) << c.command;
  }
  tKVLIST* global = nullptr;
  ASSERT_EQ(Keys_CreateTable(&global), S_OK);
  ASSERT_EQ(Keys_InsertDefaults(global, Keys_GetDefaultTable(u"Global")), S_OK);
  // Only the third slot holds a table, so finding Ctrl+S also shows that the empty slots before it
  // are passed over.
  tKVLIST* tables[3] = {nullptr, nullptr, global};
  WCHAR tip[KVKEYS_VALUE_MAX];
  Toolbar_TipText(40103, tip, KVKEYS_VALUE_MAX, tables, 3);
  EXPECT_EQ(std::u16string(tip), u"Save (Ctrl+S)");
  // The buffer still holds the Save tip, so the empty result shows that it is cleared for an
  // unknown command.
  Toolbar_TipText(12345, tip, KVKEYS_VALUE_MAX, tables, 3);
  EXPECT_EQ(std::u16string(tip), u"");
  KvList_Destroy(global);
}

// The skip record carries the held button from one notification to the next, so the order of the
// calls below decides each result.
TEST(ShellToolbarSkip, HeldSendsTwoAndReleaseSendsThreeOnce) {
  tKVTBSKIP skip{};
  // The toolbar codes are unsigned constants, while the notifier takes an int.
  const int begin = static_cast<int>(TBN_BEGINDRAG), end = static_cast<int>(TBN_ENDDRAG);
  std::vector<int> sent;
  // Keeps only codes other than 0, so the list shows both what was sent and how often.
  auto note = [&](int code, int command, BOOL pressed) {
    if (int c = Toolbar_SkipNotify(&skip, code, command, pressed)) sent.push_back(c);
  };
  note(begin, 40307, TRUE);
  note(NM_CUSTOMDRAW, 40307, TRUE);
  note(NM_CUSTOMDRAW, 40307, TRUE);
  note(NM_CUSTOMDRAW, 40307, FALSE);
  note(end, 40307, FALSE);
  note(NM_CUSTOMDRAW, 40307, FALSE);
  // The three pressed notifications give 2 each. The three after the release give a single 3
  // between them, so a release is not reported twice.
  EXPECT_EQ(sent, (std::vector<int>{2, 2, 2, 3}));

  // A quick click with no drawing in between: the end of the drag must still report the release.
  sent.clear();
  note(begin, 40304, TRUE);
  note(end, 40304, FALSE);
  EXPECT_EQ(sent, (std::vector<int>{2, 3}));

  sent.clear();
  note(begin, 40301, TRUE);  // Play is no Skip button
  note(NM_CUSTOMDRAW, 40301, TRUE);
  note(begin, 40307, TRUE);
  note(static_cast<int>(TBN_QUERYINSERT), 0, FALSE);  // any other notification forgets it
  note(NM_CUSTOMDRAW, 40307, TRUE);
  // Only the begin on 40307 sends a code. Once the button is forgotten, a pressed draw is not
  // enough to start it again without a new begin.
  EXPECT_EQ(sent, (std::vector<int>{2}));
}

TEST(ShellToolbarWrapper, WrapsAToolbarOfTheProgramsStyleAndEditsItsButtons) {
  shell_test::ShellFixture fixture;
  const TBBUTTON* master = nullptr;
  Toolbar_GetMasterTable(&master, nullptr);
  TBBUTTON buttons[] = {master[3], master[0], master[27], master[56]};  // Save | Skip Forward, Metronome
  // The starting value is not a real window, so the tooltip style check below depends on the call
  // writing the handle.
  HWND tip = reinterpret_cast<HWND>(1);
  HWND wrapper = Toolbar_CreateWrapper(fixture.frameWindow(), 101, buttons, 4, &tip);
  ASSERT_NE(wrapper, nullptr);
  HWND toolbar = Toolbar_WrapperToolbar(wrapper);
  ASSERT_NE(toolbar, nullptr);
  EXPECT_NE(tip, nullptr);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(toolbar, GWL_STYLE)), 0x5600196Cu);
  EXPECT_EQ(SendMessageW(toolbar, TB_GETEXTENDEDSTYLE, 0, 0), 9);
  EXPECT_TRUE(GetWindowLongW(tip, GWL_STYLE) & TTS_ALWAYSTIP);
  EXPECT_EQ(GetDlgCtrlID(toolbar), 101);
  EXPECT_EQ(SendMessageW(wrapper, TB_BUTTONCOUNT, 0, 0), 4) << "toolbar messages pass through";
  MoveWindow(wrapper, 0, 0, 300, 28, TRUE);
  RECT client{};
  GetClientRect(toolbar, &client);
  // Only the wrapper was moved, so the toolbar's size shows that it is stretched to fill it.
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 28);

  // Text on turns the text style on; empty text turns it off again.
  auto style = [&](int command) {
    TBBUTTON b{};
    // TB_GETBUTTON takes a position, so the command id is converted first.
    SendMessageW(toolbar, TB_GETBUTTON, static_cast<WPARAM>(SendMessageW(toolbar, TB_COMMANDTOINDEX, command, 0)),
                 reinterpret_cast<LPARAM>(&b));
    return b.fsStyle;
  };
  ViewCtl_SetButtonText(toolbar, 51111, u"Click");
  EXPECT_EQ(style(51111), 0x12 | BTNS_SHOWTEXT);
  ViewCtl_SetButtonTextId(toolbar, 51111, 0);
  // Only the text bit has gone; the style 0x12 from before is intact.
  EXPECT_EQ(style(51111), 0x12);

  // A new state keeps the button's pressed bit.
  SendMessageW(toolbar, TB_SETSTATE, 40307, MAKELPARAM(TBSTATE_ENABLED | TBSTATE_PRESSED, 0));
  ViewCtl_SetButtonState(toolbar, 40307, TBSTATE_CHECKED);
  // The new state replaces everything except the pressed bit, so enabled is dropped and checked
  // comes in beside pressed.
  EXPECT_EQ(SendMessageW(toolbar, TB_GETSTATE, 40307, 0), TBSTATE_CHECKED | TBSTATE_PRESSED);
  ViewCtl_SetButtonState(toolbar, 40307, TBSTATE_ENABLED | TBSTATE_PRESSED);
  // Clears the pressed bit in the control itself, so the next call asks for a bit that the control
  // does not have.
  SendMessageW(toolbar, TB_SETSTATE, 40307, MAKELPARAM(TBSTATE_ENABLED, 0));
  ViewCtl_SetButtonState(toolbar, 40307, TBSTATE_ENABLED | TBSTATE_PRESSED);
  EXPECT_EQ(SendMessageW(toolbar, TB_GETSTATE, 40307, 0), TBSTATE_ENABLED) << "the pressed bit is the control's own";

  RECT r{};
  EXPECT_EQ(Toolbar_GetButtonRect(toolbar, 40103, &r), S_OK);
  EXPECT_GT(r.right, r.left);
  // 40105 is not among the four buttons. A missing button and a null toolbar share one error,
  // while a null rectangle has its own.
  EXPECT_EQ(Toolbar_GetButtonRect(toolbar, 40105, &r), E_INVALIDARG);
  EXPECT_EQ(Toolbar_GetButtonRect(nullptr, 40103, &r), E_INVALIDARG);
  EXPECT_EQ(Toolbar_GetButtonRect(toolbar, 40103, nullptr), KVERR_COMPONENTINIT);

  // The shared lists outlive the toolbar.
  HIMAGELIST normal = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
  SendMessageW(toolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(normal));
  SendMessageW(toolbar, TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(normal));
  ViewCtl_DestroyToolbar(toolbar);
  EXPECT_FALSE(IsWindow(toolbar));
  int cx = 0, cy = 0;
  // The size can still be read, so the list survived the toolbar. The test created it and destroys
  // it itself.
  EXPECT_TRUE(ImageList_GetIconSize(normal, &cx, &cy));
  ImageList_Destroy(normal);
  DestroyWindow(wrapper);
}

TEST(ShellToolbarDock, ShowTogglesTheNumberedToolbarAndItsTipsNameKeys) {
  shell_test::ShellFixture fixture;
  // Number 1 is toolbar 102. The result is 1 for hiding as well, as the second call below shows,
  // so it does not tell whether the toolbar is now visible.
  ASSERT_EQ(Toolbar_Show(1), 1);
  tKVDOCKWND* dock = Toolbar_FindShown(102);
  ASSERT_NE(dock, nullptr);
  HWND wrapper = FindWindowExW(dock->container, nullptr, u"TARN.ToolbarWrapper", nullptr);
  ASSERT_NE(wrapper, nullptr);
  HWND toolbar = Toolbar_WrapperToolbar(wrapper);
  EXPECT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 11);
  EXPECT_EQ(GetDlgCtrlID(toolbar), 102);

  // The tip of a button: its command text (no key map loaded here).
  NMTTDISPINFOW di{};
  // The notification is built by hand and sent to the dock container, which answers for the
  // toolbar. The sender is the toolbar's own tooltip and idFrom carries the command id.
  di.hdr.hwndFrom = reinterpret_cast<HWND>(SendMessageW(toolbar, TB_GETTOOLTIPS, 0, 0));
  di.hdr.idFrom = 40314;
  di.hdr.code = TTN_GETDISPINFOW;
  SendMessageW(dock->container, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&di));
  ASSERT_NE(di.lpszText, nullptr);
  EXPECT_EQ(std::u16string(di.lpszText), u"Loop Playback");

  // Customising: the control's buttons become the items; a reset restores them.
  NMTOOLBARW nm{};
  nm.hdr.hwndFrom = toolbar;
  nm.hdr.code = TBN_TOOLBARCHANGE;
  SendMessageW(toolbar, TB_DELETEBUTTON, 0, 0);
  SendMessageW(dock->container, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
  // Ten buttons remain, so handling the change kept the deletion and did not refill the toolbar
  // from the old items.
  EXPECT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 10);
  nm.hdr.code = TBN_RESET;
  SendMessageW(dock->container, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
  EXPECT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 11);
  // 40310 was the first button and the one deleted, so the reset restores the order as well as the
  // count.
  EXPECT_EQ(SendMessageW(toolbar, TB_COMMANDTOINDEX, 40310, 0), 0);

  EXPECT_EQ(Toolbar_Show(1), 1);
  EXPECT_EQ(Toolbar_FindShown(102), nullptr);
  EXPECT_EQ(Toolbar_Show(7), 0) << "no toolbar 108";
}
