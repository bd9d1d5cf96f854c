// The plug-in folder tree on a registry store of its own: a first start's
// built-in folders and ids, where plug-ins land, the edit rules, a saved
// tree read back with an uninstalled plug-in gone from every folder, and a
// damaged store read without harm.
#include "mixer/plugintree.h"
#include "mixer/plugintree_viewstate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/registry/registry_store.h"
#include "tarnk/core/settings/metric.h"
#include "support/test_env.h"
#include "tarnk/core/files/strhelpers.h"

namespace {

// Each test runs on a new fixture whose temporary registry folder and store start empty, so its
// first PlugInTree_Create builds the tree from the installed list. Tests then edit nodes through a
// view or go through PlugInTree_Save and another PlugInTree_Create, with the store carrying the
// state between two trees. The current store and plug-in list are set globally, so the fixture
// sets them before any tree exists and clears them afterwards. Later tests write broken values
// straight into the store, or hand broken bytes to the parser, and check that reads refuse them or
// still end in a usable result. The name helpers are tested without any store.
const CLSID kPttMaker = {0x11111111, 0, 0, {1, 0, 0, 0, 0, 0, 0, 1}};
const CLSID kPttThird = {0x22222222, 0, 0, {2, 0, 0, 0, 0, 0, 0, 2}};
const CLSID kPttGone = {0x33333333, 0, 0, {3, 0, 0, 0, 0, 0, 0, 3}};
const CLSID kPttHidden = {0x44444444, 0, 0, {4, 0, 0, 0, 0, 0, 0, 4}};

// Holds one store and at most one tree per test. SetUp leaves tree_ null, so each test creates the
// tree itself, and whatever tree_ points to at the end is freed by TearDown.
class PlugInTreeTest : public ::testing::Test {
 protected:
  // The registry folder has to be in place before the store is opened, and the store has to be set
  // before a test calls PlugInTree_Create. A failed open stops the test before its body runs.
  void SetUp() override {
    registry_ = std::make_unique<tarn_test::TempDir>();
    Plat_RegistrySetFolder(registry_->path().c_str());
    ASSERT_EQ(KvMetric_Open(&store_, u"PlugInTreeTest", 1, u"PlugInManager"), S_OK);
    PlugInTree_SetStore(store_);
    InstallList(true);
  }
  // Undoes SetUp in dependency order: the store is taken from the tree code before it is closed,
  // and the registry folder is reset last, while registry_ still keeps the directory alive.
  void TearDown() override {
    PlugInList_Set(nullptr);
    PlugInTree_Free(tree_);
    PlugInTree_SetStore(nullptr);
    KvMetric_Close(store_);
    Plat_RegistrySetFolder(nullptr);
  }
  // Builds the list back to front, because PushFront makes the last entry pushed the first one:
  // Chorus, Other Echo, Gone Soon, Left Out. The tests rely on that order in the folders. Passing
  // false leaves out Gone Soon, which stands for an uninstalled plug-in.
  void InstallList(bool withGone) {
    tKVPLUGIN_LIST_NODE* list = nullptr;
    kvplugin::PushFront(&list, 0, KVPLUGIN_VALID | 0x10, kPttHidden, u"Left Out");
    if (withGone) kvplugin::PushFront(&list, 1, KVPLUGIN_VALID, kPttGone, u"Gone Soon");
    kvplugin::PushFront(&list, 2, KVPLUGIN_VALID | KVPLUGIN_VST, kPttThird, u"Other Echo");
    kvplugin::PushFront(&list, 3, KVPLUGIN_VALID | KVPLUGIN_AUTOMATION | KVPLUGIN_TRACK, kPttMaker, u"Halvern  Chorus");
    PlugInList_Set(list);
  }
  tKVPLUGINTREENODE* Folder(KVPTFOLDER f) { return PlugInTree_Folder(tree_, f); }
  // Joins the names of the direct children only, each followed by a semicolon, so an empty folder
  // gives an empty string and one comparison checks names, order and count together.
  std::u16string Names(const tKVPLUGINTREENODE* node) {
    std::u16string all;
    for (LONG i = 0; i < PlugInTree_ChildCount(node); ++i) all += std::u16string(PlugInTree_Child(node, i)->name) + u";";
    return all;
  }
  // Copies tree_ as it is at the call, so it has to be called after PlugInTree_Create, and again
  // if the tree is replaced.
  tKVPLUGINTREEVIEW View() { return tKVPLUGINTREEVIEW{tree_, tree_, FALSE, FALSE}; }

  std::unique_ptr<tarn_test::TempDir> registry_;
  HKVMETRIC store_ = nullptr;
  tKVPLUGINTREENODE* tree_ = nullptr;
};

TEST_F(PlugInTreeTest, AFirstStartBuildsTheFoldersFromId4096AndFilesEachPlugInWhereItsFlagsSay) {
  tree_ = PlugInTree_Create(FALSE);
  ASSERT_NE(tree_, nullptr);
  tKVPLUGINTREENODE* audio = PlugInTree_Child(tree_, 0);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->id, 4096);
  EXPECT_EQ(Names(audio), u"All;Halvern;Third Party;Automatable;Track Optimized;Packaged Chains;VST;");
  // The seven folders take 4097 to 4103 in the order shown, directly after their parent's 4096,
  // before any plug-in node gets an id.
  for (LONG i = 0; i < 7; ++i) EXPECT_EQ(PlugInTree_Child(audio, i)->id, 4097 + i);
  EXPECT_EQ(Names(Folder(KVPTF_ALL)), u"Chorus;Other Echo;Gone Soon;");  // list order, the hidden one left out
  EXPECT_EQ(Names(Folder(KVPTF_MAKER)), u"Chorus;");
  // Gone Soon carries no flag beyond the valid one and still lands here, while Other Echo is filed
  // both here and under VST.
  EXPECT_EQ(Names(Folder(KVPTF_THIRDPARTY)), u"Other Echo;Gone Soon;");
  EXPECT_EQ(Names(Folder(KVPTF_AUTOMATABLE)), u"Chorus;");
  EXPECT_EQ(Names(Folder(KVPTF_TRACKOPT)), u"Chorus;");
  EXPECT_EQ(Names(Folder(KVPTF_VST)), u"Other Echo;");
  // The node's name has lost "Halvern", so this flag is what still tells that the installed name
  // began with it.
  EXPECT_TRUE(PlugInTree_Child(Folder(KVPTF_MAKER), 0)->flags & KVPTN_MAKERPREFIX);
  // Copies are separate nodes with their own ids.
  EXPECT_NE(PlugInTree_Child(Folder(KVPTF_ALL), 0)->id, PlugInTree_Child(Folder(KVPTF_MAKER), 0)->id);
  // No PlugInTree_Save was called here: creating the tree on an empty store already leaves these
  // two values behind.
  EXPECT_EQ(KvGetMetric(store_, KVPTV_SAVED), 1u);
  EXPECT_EQ(KvGetMetric(store_, KVPTV_FORMAT), 12u);
}

// The steps build on each other: the moves leave Chorus inside the first new folder, which the
// delete table, the renames and the path checks below all depend on.
TEST_F(PlugInTreeTest, DeleteMoveAndRenameFollowTheirRules) {
  tree_ = PlugInTree_Create(FALSE);
  tKVPLUGINTREEVIEW view = View();
  tKVPLUGINTREENODE* maker = Folder(KVPTF_MAKER);
  tKVPLUGINTREENODE* mine = PlugInTree_NewFolder(&view, maker);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(std::u16string(mine->name), u"New Folder");
  tKVPLUGINTREENODE* second = PlugInTree_NewFolder(&view, maker);
  EXPECT_EQ(std::u16string(second->name), u"New Folder (2)");
  tKVPLUGINTREENODE* nested = PlugInTree_NewFolder(&view, second);
  ASSERT_NE(nested, nullptr);
  EXPECT_TRUE(view.treeChanged);

  // Plug-in nodes come before the folders just added, so the first child is still Chorus.
  tKVPLUGINTREENODE* chorus = PlugInTree_Child(maker, 0);
  tKVPLUGINTREENODE* items[] = {chorus};
  // Another category, and a folder that takes nothing.
  EXPECT_FALSE(PlugInTree_CanMove(tree_, Folder(KVPTF_PACKAGES), chorus));
  EXPECT_FALSE(PlugInTree_CanMove(tree_, Folder(KVPTF_THIRDPARTY), chorus));
  EXPECT_FALSE(PlugInTree_CanMove(tree_, nested, second));  // into its own subtree
  EXPECT_FALSE(PlugInTree_CanMove(tree_, maker, Folder(KVPTF_ALL)));  // a system folder
  BOOL all = FALSE;
  EXPECT_EQ(PlugInTree_MoveItems(&view, mine, items, 1, &all), S_OK);
  EXPECT_EQ(Names(mine), u"Chorus;");
  // The same node pointer is passed to all three moves, so a move has to relink the node and not
  // replace it with a copy. The last move puts Chorus back so that the folder is not empty when
  // its deletion is tried.
  EXPECT_EQ(PlugInTree_MoveItems(&view, maker, items, 1, &all), S_OK);
  EXPECT_EQ(Names(mine), u"");
  EXPECT_EQ(PlugInTree_MoveItems(&view, mine, items, 1, &all), S_OK);

  struct {
    tKVPLUGINTREENODE* node;
    HRESULT result;
  } deletes[] = {
      {mine, E_INVALIDARG},                              // holds a plug-in
      {chorus, E_INVALIDARG},                            // a plug-in
      {Folder(KVPTF_VST), E_INVALIDARG},                 // a system folder
      {second, S_OK},                                    // only empty user folders inside
  };
  // The one successful deletion comes last and takes the nested folder with it, so neither second
  // nor nested may be used after this loop.
  for (const auto& row : deletes) EXPECT_EQ(PlugInTree_DeleteItem(&view, row.node), row.result);
  EXPECT_EQ(Names(maker), u"New Folder;");

  // Refused names leave the name as it was, without an error.
  for (LPCWSTR name : {u"A:B", u"semi;colon", u"line\nfeed"}) {
    EXPECT_EQ(PlugInTree_RenameItem(&view, PlugInTree_Child(maker, 0), name), S_OK);
    EXPECT_EQ(std::u16string(PlugInTree_Child(maker, 0)->name), u"New Folder");
  }
  mine = PlugInTree_Child(maker, 0);
  tKVPLUGINTREENODE* other = PlugInTree_NewFolder(&view, maker);
  // Only the part after the last backslash becomes the name, so "x\Favourites" gives "Favourites"
  // and is not refused.
  EXPECT_EQ(PlugInTree_RenameItem(&view, other, u"x\\Favourites"), S_OK);
  EXPECT_EQ(Names(maker), u"New Folder;Favourites;");
  EXPECT_EQ(PlugInTree_RenameItem(&view, other, u"new folder"), S_OK);  // a sibling's name, any case
  EXPECT_EQ(std::u16string(other->name), u"Favourites");

  WCHAR path[64];
  EXPECT_EQ(PlugInTree_GetPath(&view, PlugInTree_Child(mine, 0), path, 64), S_OK);
  EXPECT_EQ(std::u16string(path), u"Plug-Ins\\Audio FX\\Halvern\\New Folder\\Chorus");
  // Starts as E_FAIL so that the E_INVALIDARG expected below has to come from a call.
  HRESULT hr = E_FAIL;
  EXPECT_EQ(PlugInTree_FindPath(&view, u"Plug-Ins\\audio fx\\HALVERN\\new folder", &hr), mine);
  EXPECT_EQ(PlugInTree_FindPath(&view, u"plug-ins\\Audio FX", &hr), nullptr);  // the top compares exactly
  EXPECT_EQ(hr, E_INVALIDARG);
  // The full path has 43 characters plus its terminator, which fits in 64 but not in 20.
  EXPECT_EQ(PlugInTree_GetPath(&view, PlugInTree_Child(mine, 0), path, 20), E_OUTOFMEMORY);
}

TEST_F(PlugInTreeTest, ASavedTreeReadsBackAndAnUninstalledPlugInVanishesKeepingTheNumbering) {
  tree_ = PlugInTree_Create(FALSE);
  tKVPLUGINTREEVIEW view = View();
  tKVPLUGINTREENODE* third = Folder(KVPTF_THIRDPARTY);
  tKVPLUGINTREENODE* mine = PlugInTree_NewFolder(&view, third);
  // Third Party holds Other Echo, Gone Soon and then the new folder, so index 1 is the plug-in
  // that will disappear.
  tKVPLUGINTREENODE* gone = PlugInTree_Child(third, 1);
  tKVPLUGINTREENODE* items[] = {gone};
  ASSERT_EQ(PlugInTree_MoveItems(&view, mine, items, 1, nullptr), S_OK);
  tKVPLUGINTREENODE* later = PlugInTree_NewFolder(&view, mine);  // stored after the plug-in that goes
  // The ids are copied out because the nodes are freed before the second tree is read.
  const LONG mineId = mine->id, laterId = later->id;
  ASSERT_EQ(PlugInTree_Save(tree_), S_OK);
  PlugInTree_Free(tree_);

  InstallList(false);
  tree_ = PlugInTree_Create(FALSE);
  ASSERT_NE(tree_, nullptr);
  EXPECT_EQ(Names(Folder(KVPTF_ALL)), u"Chorus;Other Echo;");
  EXPECT_EQ(Names(Folder(KVPTF_THIRDPARTY)), u"Other Echo;New Folder;");
  tKVPLUGINTREENODE* read = PlugInTree_FindById(tree_, mineId);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(Names(read), u"New Folder;");
  // This folder was stored after the missing plug-in, so finding it under its old id shows that
  // dropping a node does not shift the ids that follow.
  ASSERT_NE(PlugInTree_FindById(tree_, laterId), nullptr);
  EXPECT_EQ(PlugInTree_FindByGuid(tree_, kPttGone), nullptr);
}

TEST_F(PlugInTreeTest, AFormerMakerFolderNameIsRenamedOnRead) {
  tree_ = PlugInTree_Create(FALSE);
  // Writes into the node directly, without PlugInTree_RenameItem, so that the saved tree really
  // contains the older name.
  KvStrCopy(Folder(KVPTF_MAKER)->name, u"Corvane");
  ASSERT_EQ(PlugInTree_Save(tree_), S_OK);
  PlugInTree_Free(tree_);
  tree_ = PlugInTree_Create(FALSE);
  EXPECT_EQ(std::u16string(Folder(KVPTF_MAKER)->name), u"Halvern");
}

// Seeded mutations of the stored values: every read ends with a tree (what
// could be read, or a fresh rebuild), never a crash, runaway depth or huge
// allocation.
TEST_F(PlugInTreeTest, DamagedStoredTreesAreReadWithoutHarm) {
  tree_ = PlugInTree_Create(FALSE);
  ASSERT_EQ(PlugInTree_Save(tree_), S_OK);
  PlugInTree_Free(tree_);
  // The loop keeps its trees in a local variable, so tree_ has to be cleared or TearDown would
  // free the same tree twice.
  tree_ = nullptr;
  std::mt19937 rng(68);
  // The store is not reset between rounds, so each damage lands on whatever the earlier rounds
  // left. The fixed seed repeats the same sequence on every run.
  for (int round = 0; round < 40; ++round) {
    const LONG n = KVPTV_FIRSTNODE + static_cast<LONG>(rng() % 40);
    switch (rng() % 4) {
      case 0: KvSetMetric(store_, n, rng()); break;                       // a wild count or flags
      case 1: KvSetMetric(store_, n, 0x7FFFFFFF); break;                  // a huge count
      case 2: KvDeleteMetric(store_, n, 3); break;                        // a missing binary value
      default: {
        const BYTE junk[3] = {1, 2, 3};
        KvSetMetricBinary(store_, n, junk, sizeof junk);                   // a short id or class id
      }
    }
    tKVPLUGINTREENODE* root = PlugInTree_Create(FALSE);
    ASSERT_NE(root, nullptr);
    PlugInTree_Free(root);
  }
}

// A result of 0 means a prefix was removed and 1 means the name was kept whole. No space is needed
// after the prefix and several are skipped, but case counts, and a name that is only the prefix
// stays because nothing would be left.
TEST(PlugInNameTest, TheMakerPrefixIsStrippedAndLongNamesShortened) {
  struct {
    LPCWSTR name;
    int result;
    LPCWSTR rest;
  } rows[] = {
      {u"Halvern  Chorus", 0, u"Chorus"}, {u"HalvernDelay", 0, u"Delay"}, {u"Halvern", 1, u"Halvern"},
      {u"Corvane Reverb", 0, u"Reverb"},  {u"Corvane", 1, u"Corvane"},    {u"halvern EQ", 1, u"halvern EQ"},
  };
  for (const auto& row : rows) {
    LPCWSTR rest = nullptr;
    EXPECT_EQ(PlugInName_StripMakerPrefix(row.name, &rest), row.result);
    EXPECT_EQ(std::u16string(rest), std::u16string(row.rest));
  }
  WCHAR out[32];
  PlugInName_Shorten(u"Halvern A very long plug-in name that does not fit", out, 32);
  // The prefix goes first, then 28 characters and three dots make 31, which with the terminator
  // fills the 32 units exactly.
  EXPECT_EQ(std::u16string(out), u"A very long plug-in name tha...");
  PlugInName_Shorten(u"Halvern Short", out, 32);
  EXPECT_EQ(std::u16string(out), u"Short");
  WCHAR text[40];
  // The 36 characters are 32 hex digits and four hyphens, and the leading '1' shows that no brace
  // opens the text.
  EXPECT_EQ(GuidToText(kPttMaker, text, 40, FALSE), 36);
  EXPECT_EQ(text[0], u'1');
}

}  // namespace

namespace {

// A window's view state on the store: kept and read back whole, with no
// pointer in the bytes; anything but a whole, terminated state is refused.
TEST_F(PlugInTreeTest, AViewStateIsTakenOnlyWhole) {
  tree_ = PlugInTree_Create(FALSE);
  tKVPLUGINTREENODE* third = Folder(KVPTF_THIRDPARTY);
  const tKVPLUGINTREEVIEW view{tree_, Folder(KVPTF_AUDIOFX), FALSE, FALSE};
  tKVEXPSETTINGS opened{};
  opened.flags = 0xFF;
  // A non-null pointer is needed here, since with a null one the zero bytes checked below would
  // prove nothing.
  opened.storage = reinterpret_cast<IExpStorage*>(&opened);  // never written
  tKVEXPSETTINGS state;
  PlugInViewState_Make(&view, third, &opened, 200, &state);
  state.storage = opened.storage;
  ASSERT_EQ(PlugInViewState_Write(KVPTV_MODE_CHOOSER1, &state, third->id), S_OK);
  // Eight bytes larger than a valid state, so that an overlong value would show in the byte count.
  BYTE stored[KVPTV_VIEWSTATE_BYTES + 8] = {};
  DWORD bytes = 0;
  ASSERT_EQ(KvGetMetricBinaryEx(store_, 2, stored, sizeof stored, &bytes), S_OK);
  // The explorer's own state takes 1564 bytes and the folder id the last four.
  ASSERT_EQ(bytes, 1568u);
  for (int at = 1552; at < 1564; ++at) EXPECT_EQ(stored[at], 0) << "pointer slot byte " << at;
  EXPECT_EQ(stored[4], 0);  // the storage slot
  tKVEXPSETTINGS read{};
  LONG id = 0;
  ASSERT_EQ(PlugInViewState_Read(KVPTV_MODE_CHOOSER1, &read, &id), S_OK);
  EXPECT_EQ(id, third->id);
  EXPECT_EQ(read.flags & 0x7u, 0x7u);
  EXPECT_EQ(read.treeWidth, 200);
  EXPECT_EQ(read.storage, nullptr);
  // Unlike PlugInTree_GetPath, the kept path leaves out the top "Plug-Ins" part.
  EXPECT_EQ(std::u16string(read.startFolder), u"Audio FX\\Third Party");
  EXPECT_EQ(PlugInViewState_Read(KVPTV_MODE_CHOOSER0, &read, &id), S_FALSE) << "another mode's value";
  // id still has to hold the value from the first read, so the refused read just before must not
  // have changed it.
  EXPECT_EQ(PlugInViewState_InitialFolder(view.shownRoot, TRUE, id, nullptr), third);
  // A kept id of a plug-in, of a node outside the shown root, or of no
  // node falls back.
  tKVPLUGINTREENODE* maker = Folder(KVPTF_MAKER);
  ASSERT_GT(PlugInTree_ChildCount(maker), 0);
  EXPECT_EQ(PlugInViewState_InitialFolder(view.shownRoot, TRUE, PlugInTree_Child(maker, 0)->id, maker), maker);
  EXPECT_EQ(PlugInViewState_InitialFolder(third, TRUE, Folder(KVPTF_ALL)->id, maker), maker);
  EXPECT_EQ(PlugInViewState_InitialFolder(view.shownRoot, TRUE, 0x7FFFFFFF, maker), maker);
  // The id is valid here, but with FALSE as the second argument it is ignored and the fallback is
  // returned.
  EXPECT_EQ(PlugInViewState_InitialFolder(view.shownRoot, FALSE, third->id, maker), maker);

  struct Case {
    const char* name;
    size_t size;
    bool unterminated;
  } cases[] = {{"one byte short", 1567, false}, {"one byte long", 1569, false}, {"the explorer's state alone", 1564, false},
               {"a path without its end", 1568, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> bytesOf(stored, stored + 1568);
    bytesOf.resize(c.size, 0);
    // Bytes 512 to 1031 are 260 UTF-16 units, the whole path buffer, so filling them all leaves no
    // room for a terminator.
    if (c.unterminated)
      for (size_t i = 512; i < 1032; i += 2) bytesOf[i] = 'x', bytesOf[i + 1] = 0;
    ASSERT_EQ(KvSetMetricBinary(store_, 2, bytesOf.data(), static_cast<DWORD>(bytesOf.size())), S_OK);
    tKVEXPSETTINGS untouched{};
    // A width no test stores, so any write to the output by a refused read would be noticed.
    untouched.treeWidth = -5;
    EXPECT_EQ(PlugInViewState_Read(KVPTV_MODE_CHOOSER1, &untouched, &id), S_FALSE);
    EXPECT_EQ(untouched.treeWidth, -5) << "nothing filled";
  }
}

// Seeded mutations of a kept state: every parse ends refused or with a
// terminated path and no pointers.
TEST(PlugInViewStateMutations, DamagedStatesParseWithoutHarm) {
  tKVEXPSETTINGS state{};
  state.flags = 5;
  state.treeWidth = 150;
  const char16_t path[] = u"Audio FX\\Halvern";
  // The end of the array lies past its terminating null, so the terminator is copied too.
  std::copy(std::begin(path), std::end(path), state.startFolder);
  std::vector<BYTE> good(KVPTV_VIEWSTATE_BYTES, 0);
  KvExpSettings_Store(&state, good.data());
  std::mt19937 rng(1568);
  for (int round = 0; round < 2000; ++round) {
    std::vector<BYTE> bytes = good;
    const int edits = 1 + static_cast<int>(rng() % 16);
    for (int e = 0; e < edits; ++e) bytes[rng() % bytes.size()] = static_cast<BYTE>(rng());
    // About one round in eight also changes the length, to between 0 and 1575 bytes, with zeros
    // filling any growth. This has to follow the edits, because their index is taken modulo the
    // size and an empty buffer would divide by zero.
    if (rng() % 8 == 0) bytes.resize(rng() % (bytes.size() + 8));
    tKVEXPSETTINGS out{};
    LONG id = 0;
    // Refusal is a valid outcome, so the checks below apply only to states the parser accepted.
    if (PlugInViewState_Parse(bytes.data(), bytes.size(), &out, &id) != S_OK) continue;
    EXPECT_EQ(bytes.size(), static_cast<size_t>(KVPTV_VIEWSTATE_BYTES));
    EXPECT_EQ(out.storage, nullptr);
    EXPECT_EQ(out.extensions, nullptr);
    EXPECT_EQ(out.patterns, nullptr);
    // The last of the 260 units being zero guarantees that a reader of the path stops inside the
    // buffer, whatever the edits did to the earlier ones.
    EXPECT_EQ(out.startFolder[259], 0);
  }
}

}  // namespace
