// The chain dialogs driven headless by control id: the chain editor, the
// single plug-in chooser, the named-state list and their opening through
// the graph.
#include "tarnk/fxhost/chaindlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/window/combobox.h"
#include "platform/window/listbox.h"
#include "platform/window/message.h"
#include "platform/window/modal.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "tarnk/fxhost/fxstrings.h"
#include "tarnk/fxhost/graph.h"
#include "tarnk/fxhost/pluginlist.h"
#include "tarnk/fxhost/wrapper.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

// Drives the chain dialogs without a user: registers three kit plug-ins, creates a dialog on a
// graph, sends it the messages a click or a selection would cause, and reads back both the
// controls and the graph. Registrations, the plug-in list cache and the search path are set once
// for the suite and undone at its end, while graph and dialog are new for each test. Messages are
// sent synchronously, so results can be read right after a command. The dialog works on the graph
// through a raw pointer and has to be destroyed first.
constexpr WCHAR kChainDlgAudio[] = u"{73647561-0000-0010-8000-00AA00389B71}";
constexpr WCHAR kChainDlgAny[] = u"{00000000-0000-0000-0000-000000000000}";

// Gives the braced text form used in registry key names; the buffer has room for the terminating
// null.
std::u16string ChainDlgGuid(REFCLSID c) {
  WCHAR t[CHARS_IN_GUID];
  StringFromGUID2(c, t, CHARS_IN_GUID);
  return t;
}

// Creates the key along with missing parents and writes one value; a null name writes the key's
// default value. The size is in bytes and includes a string's terminator. A failed assertion
// leaves this helper but not its caller.
void ChainDlgSet(const std::u16string& key, LPCWSTR name, const void* data, DWORD type, DWORD bytes) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), bytes);
  RegCloseKey(k);
}

// A legacy registration with one audio input and one audio output.
void ChainDlgRegister(REFCLSID c, const std::u16string& name) {
  // The size counts UTF-16 units and the terminator: \"Kit Gain\" has 8 characters, so 18 bytes
  // are written.
  ChainDlgSet(u"Filter\\" + ChainDlgGuid(c), nullptr, name.c_str(), REG_SZ,
              static_cast<DWORD>((name.size() + 1) * 2));
  // The loop variable is also the value stored: 0 marks the input pin and 1 the output pin.
  for (DWORD d : {0u, 1u}) {
    const std::u16string pin = u"CLSID\\" + ChainDlgGuid(c) + u"\\Pins\\" + (d ? u"Out" : u"In");
    ChainDlgSet(pin, u"Direction", &d, REG_DWORD, 4);
    // Major type and subtype are key names below Types, so it is the path that registers the
    // format.
    ChainDlgSet(pin + u"\\Types\\" + kChainDlgAudio + u"\\" + kChainDlgAny, nullptr, u"", REG_SZ, 2);
  }
}

std::u16string TextOf(HWND dialog, int id) {
  WCHAR t[300] = {};
  GetDlgItemTextW(dialog, id, t, 300);
  return t;
}

// List boxes and combo boxes use different message numbers for the same questions, so the caller
// has to say which kind the control is. A count of 0 or an error of -1 gives an empty result.
std::vector<std::u16string> Rows(HWND dialog, int id, bool combo) {
  std::vector<std::u16string> rows;
  const LRESULT n = SendDlgItemMessageW(dialog, id, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    WCHAR t[300] = {};
    SendDlgItemMessageW(dialog, id, combo ? CB_GETLBTEXT : LB_GETTEXT, i, reinterpret_cast<LPARAM>(t));
    rows.push_back(t);
  }
  return rows;
}

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

std::u16string GraphName(IKVGraphBuilder* graph) {
  WCHAR name[KVGRAPH_NAME_CHARS] = {};
  graph->GetProperty(KVGRAPH_PROP_NAME, name);
  return name;
}

// Reads the graph's own linked nodes in order, so tests can compare the real chain with the rows
// the dialog shows. The cast requires a graph that is a CKvGraph.
std::vector<CLSID> Chain(IKVGraphBuilder* graph) {
  std::vector<CLSID> ids;
  for (tKVCHAINNODE* n = static_cast<CKvGraph*>(graph)->Head(); n; n = n->next) ids.push_back(n->clsid);
  return ids;
}

class FxChainDialogs : public ::testing::Test {
 protected:
  // The registrations and the list's cache are built once for the suite:
  // the tests only read them.
  static void SetUpTestSuite() {
    // Opened before the registrations and deleted after the cleanup, so COM is available
    // throughout.
    com_ = new fxtest::ComScope;
    // Removes what an earlier run that ended early may have left, so the list is built from a
    // known state.
    Clear();
    ladspa_ = new tarn_test::TempDir;
    const char* old = std::getenv("LADSPA_PATH");
    hadLadspaPath_ = old != nullptr;
    // Copied into a string because the pointer from getenv may become invalid once setenv changes
    // the variable.
    if (old) oldLadspaPath_ = old;
    // Points the search at a temporary folder, so LADSPA plug-ins installed on the machine don't
    // add rows to the lists the tests compare.
    setenv("LADSPA_PATH", ladspa_->path().c_str(), 1);
    fxtest::RegisterKit();
    ChainDlgRegister(CLSID_FxKitGain, u"Kit Gain");
    ChainDlgRegister(CLSID_FxKitLatency, u"Kit Latency");
    ChainDlgRegister(CLSID_FxKitPresets, u"Kit Presets");
    // The dialogs ask for the list with its capability tests; building the
    // cache here in-process spares them the probe child.
    KvPlugIn_FreeList(KvPlugIn_CreateList(&listed_, KVPLF_ALWAYS | KVPLF_INPROCESS, 0));
  }
  static void TearDownTestSuite() {
    Clear();
    // A variable that was unset before is removed again instead of being left behind as an empty
    // one.
    if (hadLadspaPath_) setenv("LADSPA_PATH", oldLadspaPath_.c_str(), 1);
    else unsetenv("LADSPA_PATH");
    delete ladspa_;
    delete com_;
  }
  void SetUp() override {
    // The tests rely on exactly three listed plug-ins, both for row numbers and for row texts.
    // With another count the fatal failure here keeps the test body from running.
    ASSERT_EQ(listed_, 3);
    graph_ = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  }
  void TearDown() override {
    // The dialog holds the graph's raw address, so it is destroyed before the graph reference is
    // dropped.
    if (dialog_) DestroyWindow(dialog_);
    graph_ = nullptr;
    // Drops queued answers that a test left unused, so they can't answer a dialog in the next one.
    Plat_ClearModalAnswers();
  }
  static void Clear() {
    for (const CLSID* c : {&CLSID_FxKitGain, &CLSID_FxKitLatency, &CLSID_FxKitPresets})
      RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"Filter\\" + ChainDlgGuid(*c)).c_str());
    // The cached list goes along with the registrations, otherwise a later listing could still be
    // served from it.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kvplugin::kCacheKey);
  }
  // Creates the dialog modeless, so the test keeps control and can send commands itself. The
  // handle is kept in dialog_ for the helpers and for TearDown; a test that opens a second dialog
  // destroys the first one before that.
  HWND Open(WORD id, DLGPROC proc, LPARAM param) {
    bool owned = false;
    LPCDLGTEMPLATEW tmpl = KvFx_ChainDialogTemplate(id, &owned);
    EXPECT_TRUE(tmpl);
    dialog_ = CreateDialogIndirectParamW(nullptr, tmpl, nullptr, proc, param);
    // The template is needed just for the creation; when the function reports it as owned, freeing
    // it falls to the caller.
    if (owned) GlobalFree(const_cast<LPDLGTEMPLATEW>(tmpl));
    return dialog_;
  }
  void Command(int id, WORD code = BN_CLICKED) {
    SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, id)));
  }
  // Setting a selection by message doesn't notify the parent window, so the change notification a
  // user's choice would cause is sent by hand.
  void Pick(int id, LRESULT row, bool combo) {
    SendDlgItemMessageW(dialog_, id, combo ? CB_SETCURSEL : LB_SETCURSEL, row, 0);
    Command(id, combo ? CBN_SELCHANGE : LBN_SELCHANGE);
  }
  // Converts to CKvGraph before the cast to an integer: a pointer to the interface may differ in
  // address from a pointer to the class, and the integer can't be adjusted afterwards.
  LPARAM Graph() { return reinterpret_cast<LPARAM>(static_cast<CKvGraph*>(graph_.get())); }

  static inline fxtest::ComScope* com_ = nullptr;
  static inline tarn_test::TempDir* ladspa_ = nullptr;
  static inline bool hadLadspaPath_ = false;
  static inline std::string oldLadspaPath_;
  static inline LONG listed_ = 0;
  fxtest::Receiver out_;
  PlatComPtr<IKVGraphBuilder> graph_;
  HWND dialog_ = nullptr;
};

// Goes through one editing session, in which later steps build on the chain and the selection that
// earlier ones left. Changes are checked in the rows and in the graph, since the editor has to
// keep both in step.
TEST_F(FxChainDialogs, EditorAddsRenamesMovesAndRemoves) {
  ASSERT_TRUE(Open(KVCHAINDLG_EDITOR, KvFx_ChainEditorProc, Graph()));
  EXPECT_EQ(Rows(dialog_, KVCHAINDLG_AVAILABLE, false),
            (std::vector<std::u16string>{u"Kit Gain", u"Kit Latency", u"Kit Presets"}));
  EXPECT_TRUE(Rows(dialog_, KVCHAINDLG_CHAIN, false).empty());
  // An empty chain: only adding is possible.
  EXPECT_TRUE(Enabled(dialog_, KVCHAINDLG_ADD));
  for (int id : {KVCHAINDLG_REMOVE, KVCHAINDLG_UP, KVCHAINDLG_DOWN, KVCHAINDLG_PRESETS, KVCHAINDLG_ROLE_CHAIN})
    EXPECT_FALSE(Enabled(dialog_, id)) << id;

  // Adding renames the chain and applies preset 0 of a plug-in without a
  // current preset.
  Pick(KVCHAINDLG_AVAILABLE, 2, false);
  Command(KVCHAINDLG_ADD);
  EXPECT_EQ(Rows(dialog_, KVCHAINDLG_CHAIN, false), std::vector<std::u16string>{u"Kit Presets"});
  EXPECT_EQ(GraphName(graph_.get()), u"Kit Presets");
  EXPECT_EQ(TextOf(dialog_, KVCHAINDLG_NAME), u"Kit Presets");
  EXPECT_EQ(Rows(dialog_, KVCHAINDLG_PRESETS, true).size(), 3u);
  EXPECT_EQ(SendDlgItemMessageW(dialog_, KVCHAINDLG_PRESETS, CB_GETCURSEL, 0, 0), 0);
  // Starts at -1, so a preset that was not applied can't be mistaken for preset 0.
  LONG current = -1;
  static_cast<CKvGraph*>(graph_.get())->Head()->wrapper->GetCurrentPreset(&current);
  EXPECT_EQ(current, 0);
  // Choosing a preset in the combo applies it.
  Pick(KVCHAINDLG_PRESETS, 2, true);
  static_cast<CKvGraph*>(graph_.get())->Head()->wrapper->GetCurrentPreset(&current);
  EXPECT_EQ(current, 2);

  Pick(KVCHAINDLG_AVAILABLE, 0, false);
  Command(KVCHAINDLG_ADD);
  // The second Add needs no new choice, as the selection in the available list stays. The chain is
  // now Presets, Gain, Gain, named after the last plug-in added, with that newest row selected.
  Command(KVCHAINDLG_ADD);
  EXPECT_EQ(GraphName(graph_.get()), u"Kit Gain");
  ASSERT_EQ(Rows(dialog_, KVCHAINDLG_CHAIN, false).size(), 3u);
  EXPECT_EQ(SendDlgItemMessageW(dialog_, KVCHAINDLG_CHAIN, LB_GETCURSEL, 0, 0), 2);

  // Move buttons by position in a chain of three.
  struct {
    LRESULT row;
    bool up, down;
  } const moves[] = {{0, false, true}, {1, true, true}, {2, true, false}};
  for (const auto& m : moves) {
    Pick(KVCHAINDLG_CHAIN, m.row, false);
    EXPECT_EQ(Enabled(dialog_, KVCHAINDLG_UP), m.up) << m.row;
    EXPECT_EQ(Enabled(dialog_, KVCHAINDLG_DOWN), m.down) << m.row;
  }

  Pick(KVCHAINDLG_CHAIN, 0, false);
  // Moves Presets from row 0 to row 1, and the selection goes with it; that is why the Up that
  // follows brings the same plug-in back to row 0.
  Command(KVCHAINDLG_DOWN);
  EXPECT_EQ(Chain(graph_.get()), (std::vector<CLSID>{CLSID_FxKitGain, CLSID_FxKitPresets, CLSID_FxKitGain}));
  EXPECT_EQ(Rows(dialog_, KVCHAINDLG_CHAIN, false),
            (std::vector<std::u16string>{u"Kit Gain", u"Kit Presets", u"Kit Gain"}));
  EXPECT_EQ(SendDlgItemMessageW(dialog_, KVCHAINDLG_CHAIN, LB_GETCURSEL, 0, 0), 1);
  Command(KVCHAINDLG_UP);
  EXPECT_EQ(Chain(graph_.get()), (std::vector<CLSID>{CLSID_FxKitPresets, CLSID_FxKitGain, CLSID_FxKitGain}));
  EXPECT_EQ(SendDlgItemMessageW(dialog_, KVCHAINDLG_CHAIN, LB_GETCURSEL, 0, 0), 0);

  // Row 0 is still selected after the move up, so Presets is removed and the two Gains remain.
  Command(KVCHAINDLG_REMOVE);
  EXPECT_EQ(Chain(graph_.get()), (std::vector<CLSID>{CLSID_FxKitGain, CLSID_FxKitGain}));
  EXPECT_EQ(Rows(dialog_, KVCHAINDLG_CHAIN, false), (std::vector<std::u16string>{u"Kit Gain", u"Kit Gain"}));

  // A typed name is kept by OK.
  SetDlgItemTextW(dialog_, KVCHAINDLG_NAME, u"My Chain");
  Command(IDOK);
  EXPECT_EQ(GraphName(graph_.get()), u"My Chain");
}

// Adding changes the graph at once, so Cancel drops just the typed name and the chain keeps the
// one it got from adding. The second half opens the editor on a connected graph, which still shows
// its chain but accepts no edits.
TEST_F(FxChainDialogs, EditorCancelKeepsAddedPlugInsAndAConnectedGraphLocksIt) {
  ASSERT_TRUE(Open(KVCHAINDLG_EDITOR, KvFx_ChainEditorProc, Graph()));
  // Nothing was picked, so this adds the row selected when the dialog opens, Kit Gain.
  Command(KVCHAINDLG_ADD);
  SetDlgItemTextW(dialog_, KVCHAINDLG_NAME, u"Typed");
  Command(IDCANCEL);
  EXPECT_EQ(Chain(graph_.get()), std::vector<CLSID>{CLSID_FxKitGain});
  EXPECT_EQ(GraphName(graph_.get()), u"Kit Gain");
  DestroyWindow(dialog_);
  // Cleared so that TearDown can't destroy the same window twice.
  dialog_ = nullptr;

  ASSERT_EQ(graph_->Connect(), S_OK);
  ASSERT_TRUE(Open(KVCHAINDLG_EDITOR, KvFx_ChainEditorProc, Graph()));
  for (int id : {KVCHAINDLG_ADD, KVCHAINDLG_REMOVE, KVCHAINDLG_NAME, KVCHAINDLG_PRESETS, KVCHAINDLG_CHAIN,
                 KVCHAINDLG_AVAILABLE, KVCHAINDLG_ROLE_PLUGINS, KVCHAINDLG_ROLE_CHAIN})
    EXPECT_FALSE(Enabled(dialog_, id)) << id;
  EXPECT_EQ(Rows(dialog_, KVCHAINDLG_CHAIN, false), std::vector<std::u16string>{u"Kit Gain"});
  graph_->Disconnect();
}

// With a maximum of one plug-in, choosing a row changes the chain immediately and there is no
// separate Add step.
TEST_F(FxChainDialogs, ChooserNoNameRowPicksAndPresetNames) {
  LONG one = 1;
  ASSERT_EQ(graph_->SetProperty(KVGRAPH_PROP_MAXIMUM, &one), S_OK);
  ASSERT_TRUE(Open(KVCHAINDLG_CHOOSER, KvFx_ChooserProc, Graph()));
  const std::u16string noName = KvFx_String(KVFX_STR_NONAME);
  EXPECT_FALSE(noName.empty());
  EXPECT_EQ(Rows(dialog_, KVCHAINDLG_AVAILABLE, true),
            (std::vector<std::u16string>{noName, u"Kit Gain", u"Kit Latency", u"Kit Presets"}));
  EXPECT_EQ(SendDlgItemMessageW(dialog_, KVCHAINDLG_AVAILABLE, CB_GETCURSEL, 0, 0), 0);
  EXPECT_FALSE(Enabled(dialog_, KVCHAINDLG_PRESETS));

  // The No Name row comes first, so plug-ins sit one row lower than in the editor's list: Kit
  // Presets is row 3 here and row 2 there.
  Pick(KVCHAINDLG_AVAILABLE, 3, true);
  EXPECT_EQ(Chain(graph_.get()), std::vector<CLSID>{CLSID_FxKitPresets});
  EXPECT_EQ(TextOf(dialog_, KVCHAINDLG_NAME), u"Kit Presets");
  EXPECT_EQ(SendDlgItemMessageW(dialog_, KVCHAINDLG_AVAILABLE, CB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(Rows(dialog_, KVCHAINDLG_PRESETS, true).size(), 3u);
  // A preset past the first names the chain after itself, the first after
  // the plug-in.
  Pick(KVCHAINDLG_PRESETS, 1, true);
  EXPECT_EQ(GraphName(graph_.get()), u"[Sys] Half");
  Pick(KVCHAINDLG_PRESETS, 0, true);
  EXPECT_EQ(GraphName(graph_.get()), u"Kit Presets");

  // Another plug-in replaces the first; No Name empties the chain.
  Pick(KVCHAINDLG_AVAILABLE, 1, true);
  EXPECT_EQ(Chain(graph_.get()), std::vector<CLSID>{CLSID_FxKitGain});
  Pick(KVCHAINDLG_AVAILABLE, 0, true);
  EXPECT_TRUE(Chain(graph_.get()).empty());
  EXPECT_EQ(GraphName(graph_.get()), noName);
  Command(IDCANCEL);
}

TEST_F(FxChainDialogs, EditChainOpensTheDialogOfTheLimit) {
  // Answered at once: the dialog starts, ends, and frees what it built.
  IKvFilterWrapper* wrapper = reinterpret_cast<IKvFilterWrapper*>(1);
  // The queued answer closes the modal dialog without a user; without one the call would have
  // nothing to end it. One answer is queued for each of the three EditChain calls.
  Plat_PushModalAnswer(PlatModalKind::Dialog, IDCANCEL);
  EXPECT_EQ(graph_->EditChain(nullptr, &wrapper, 0), S_OK);
  EXPECT_EQ(wrapper, nullptr);
  // Shows that the dialog was really reached and that the call didn't just return success.
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::Dialog) > 0, true);

  // Lowers the limit to one plug-in, in which case the wrapper of that plug-in is handed back, or
  // null while the chain is empty.
  LONG one = 1;
  ASSERT_EQ(graph_->SetProperty(KVGRAPH_PROP_MAXIMUM, &one), S_OK);
  Plat_PushModalAnswer(PlatModalKind::Dialog, IDOK);
  EXPECT_EQ(graph_->EditChain(nullptr, &wrapper, 0), S_OK);
  EXPECT_EQ(wrapper, nullptr);  // an empty chain
  fxtest::Add(graph_.get(), CLSID_FxKitGain);
  Plat_PushModalAnswer(PlatModalKind::Dialog, IDOK);
  EXPECT_EQ(graph_->EditChain(nullptr, &wrapper, 0), S_OK);
  ASSERT_TRUE(wrapper);
  CLSID id{};
  wrapper->GetClassID(&id);
  EXPECT_EQ(id, CLSID_FxKitGain);
  // The wrapper comes back with a reference that belongs to the caller.
  wrapper->Release();
}

// Opens the list once with flags 0, where the states follow the empty row, and once with flags 1,
// where that row stands alone. With 3 states this gives 4 rows and 1 row.
TEST_F(FxChainDialogs, StateListOpensWithItsEmptyTopRow) {
  LONG states = 0;
  ASSERT_EQ(graph_->GetStateCount(&states), S_OK);
  for (DWORD flags : {0u, 1u}) {
    tKVSTATELISTPARAM param{flags, graph_.get()};
    // The dialog gets the address of a local, so it is destroyed at the end of the same round,
    // while param still exists.
    ASSERT_TRUE(Open(KVCHAINDLG_STATES, KvFx_StateListProc, reinterpret_cast<LPARAM>(&param)));
    const auto rows = Rows(dialog_, KVCHAINDLG_STATELIST, true);
    ASSERT_EQ(rows.size(), flags ? 1u : static_cast<size_t>(states) + 1) << flags;
    EXPECT_EQ(rows[0], u"");
    // Item data of -1 marks the top row as standing for no state.
    EXPECT_EQ(SendDlgItemMessageW(dialog_, KVCHAINDLG_STATELIST, CB_GETITEMDATA, 0, 0), -1);
    EXPECT_EQ(SendDlgItemMessageW(dialog_, KVCHAINDLG_STATELIST, CB_GETCURSEL, 0, 0), 0);
    if (!flags && states > 0) {
      WCHAR first[KVGRAPH_STATE_NAME_CHARS] = {};
      graph_->GetStateName(0, first, KVGRAPH_STATE_NAME_CHARS);
      // The empty top row shifts the states by one: state 0 is in row 1.
      EXPECT_EQ(rows[1], first);
    }
    DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
}

}  // namespace
