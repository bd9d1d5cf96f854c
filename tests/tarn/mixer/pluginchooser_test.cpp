// The plug-in chooser's state on a bus graph with kit plug-ins: edits heard
// at once, Cancel putting the graph's chain back byte for byte, OK ending
// IDCANCEL on a chain restored by hand, OK on an untouched empty chain
// adding the selection, a limit-1 chain replacing on Add, the labels, and
// "Save As" keeping the chain as a package.
#include "mixer/pluginchooser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "mixer/pluginexplorer_drag.h"
#include "platform/msgbox.h"
#include "shell/openlist.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/fxhost/fxpackages.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

class PlugInChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    fxtest::RegisterKit();
    graph_ = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
    ASSERT_TRUE(graph_);
    params_ = PlugInChooser_MakeParams(nullptr, u"Plug-In Chooser - 100% $(x)", 0, graph_.get(), 1, 1, TRUE,
                                       nullptr, &selected_);
    ASSERT_NE(params_, nullptr);
    InstallList();
  }
  void TearDown() override {
    PlugInChooser_End(&chooser_);
    PlugInChain_Clear(&chooser_.chain);
    PlugInChooser_FreeParams(params_);
    PlugInList_Set(nullptr);
    graph_ = nullptr;
    CoUninitialize();
  }
  // The plug-in list the labels are read from: the gain plug-in only.
  void InstallList() {
    tKVPLUGIN_LIST_NODE* list = nullptr;
    kvplugin::PushFront(&list, 0, KVPLUGIN_VALID, CLSID_FxKitGain, u"Halvern Kit Gain");
    PlugInList_Set(list);
  }
  void Begin() {
    tKVGRAPHSNAPSHOT* snapshot = nullptr;
    ASSERT_EQ(graph_->CreateSnapshot(&snapshot), S_OK);
    tKVPLUGINCHAIN chain;
    ASSERT_EQ(PlugInChain_TakeOver(snapshot, &chain), S_OK);
    delete snapshot;
    ASSERT_EQ(PlugInChooser_Begin(&chooser_, params_, &chain), S_OK);
  }
  // The graph's chain as class ids and state bytes.
  std::vector<BYTE> GraphBytes() {
    std::vector<BYTE> bytes;
    tKVGRAPHSNAPSHOT* snapshot = nullptr;
    if (FAILED(graph_->CreateSnapshot(&snapshot))) return bytes;
    for (LONG i = 0; i < snapshot->items->count; ++i) {
      auto* item = static_cast<tKVSNAPSHOTITEM*>(static_cast<void**>(snapshot->items->items)[i]);
      const BYTE* id = reinterpret_cast<const BYTE*>(&item->clsid);
      bytes.insert(bytes.end(), id, id + sizeof(CLSID));
      const BYTE* state = static_cast<const BYTE*>(item->state);
      if (state) bytes.insert(bytes.end(), state, state + item->stateSize);
    }
    KvGraph_FreeSnapshot(snapshot);
    return bytes;
  }
  LONG GraphCount() {
    tKVGRAPHSNAPSHOT* snapshot = nullptr;
    if (FAILED(graph_->CreateSnapshot(&snapshot))) return -1;
    const LONG n = snapshot->items->count;
    KvGraph_FreeSnapshot(snapshot);
    return n;
  }
  tKVPLUGINTREENODE Node(REFCLSID clsid, DWORD flags) {
    return PlugInTree_NodeData(clsid, u"Node", flags, nullptr);
  }

  fxtest::Receiver out_;
  PlatComPtr<IKVGraphBuilder> graph_;
  tKVPLUGINCHOOSERPARAMS* params_ = nullptr;
  LONG selected_ = 1;
  tKVPLUGINCHOOSER chooser_;
};

TEST_F(PlugInChooserTest, EditsAreHeardAtOnceAndCancelPutsTheChainBackByteForByte) {
  fxtest::Add(graph_.get(), CLSID_FxKitGain, u"A");
  fxtest::SetGain(fxtest::Add(graph_.get(), CLSID_FxKitGain, u"B").get(), 0.25f);
  const std::vector<BYTE> before = GraphBytes();
  Begin();
  EXPECT_EQ(chooser_.selected, 1);

  tKVPLUGINTREENODE plugIn = Node(CLSID_FxKitTail, 0), folder = Node(GUID{}, KVPTN_FOLDER),
                    missing = Node(CLSID_FxKitGain, KVPTN_MISSING);
  tKVPLUGINTREENODE* items[] = {&folder, &missing, &plugIn};
  EXPECT_EQ(PlugInChooser_AddItems(&chooser_, items, 3), S_OK);  // only the plug-in is added
  EXPECT_EQ(GraphCount(), 3);
  EXPECT_EQ(chooser_.selected, 2);
  EXPECT_EQ(PlugInChooser_Shift(&chooser_, 1), S_FALSE);  // the last cannot move right
  EXPECT_EQ(PlugInChooser_Shift(&chooser_, -1), S_OK);
  EXPECT_EQ(chooser_.selected, 1);
  chooser_.selected = 2;
  EXPECT_EQ(PlugInChooser_RemoveSelected(&chooser_), S_OK);  // B goes
  EXPECT_EQ(chooser_.selected, 1);                            // the one before it is selected
  EXPECT_EQ(GraphCount(), 2);
  EXPECT_NE(GraphBytes(), before);

  EXPECT_EQ(PlugInChooser_Revert(&chooser_), IDCANCEL);
  EXPECT_EQ(GraphBytes(), before);
}

TEST_F(PlugInChooserTest, OkEndsIdCancelUnlessTheChainDiffersFromItsStart) {
  fxtest::Add(graph_.get(), CLSID_FxKitGain, u"A");
  fxtest::Add(graph_.get(), CLSID_FxKitTail, u"B");
  Begin();
  ASSERT_EQ(PlugInChooser_MoveEntry(&chooser_, 0, 1), S_OK);
  ASSERT_EQ(PlugInChooser_MoveEntry(&chooser_, 1, 0), S_OK);
  EXPECT_TRUE(chooser_.changed);
  EXPECT_EQ(PlugInChooser_Ok(&chooser_, nullptr, 0), IDCANCEL);  // restored by hand
  ASSERT_EQ(PlugInChooser_MoveEntry(&chooser_, 0, 1), S_OK);
  EXPECT_EQ(PlugInChooser_Ok(&chooser_, nullptr, 0), IDOK);
  PlugInChooser_End(&chooser_);
  EXPECT_EQ(selected_, 1);  // the caller learns the selection
}

TEST_F(PlugInChooserTest, OkOnAnUntouchedEmptyChainAddsTheSelection) {
  Begin();
  tKVPLUGINTREENODE plugIn = Node(CLSID_FxKitGain, 0);
  tKVPLUGINTREENODE* items[] = {&plugIn};
  EXPECT_EQ(PlugInChooser_Ok(&chooser_, items, 1), IDOK);
  EXPECT_EQ(GraphCount(), 1);
}

// The kernel box's questions: their texts kept, answers taken in turn.
std::vector<int> g_pcAnswers;
std::vector<std::u16string> g_pcAsked;
int CALLBACK Pc_Answer(LPVOID, HWND, LPCWSTR text, LPCWSTR, UINT) {
  g_pcAsked.emplace_back(text ? text : u"");
  if (g_pcAnswers.empty()) return IDCANCEL;
  const int answer = g_pcAnswers.front();
  g_pcAnswers.erase(g_pcAnswers.begin());
  return answer;
}

// One package selected alone is loaded in place of the chain and heard at
// once; a limit-1 chain keeps its first plug-in; Cancel puts the chain back.
// A package that does not load asks, and the chain stays as it was.
TEST_F(PlugInChooserTest, APackageSelectedAloneReplacesTheChainAndOneThatFailsLeavesIt) {
  // The package: a gain at 0.25 and a tail, saved from a graph of their own.
  fxtest::Receiver sourceOut;
  PlatComPtr<IKVGraphBuilder> source = fxtest::MakeGraph(&sourceOut, fxtest::FloatStereo());
  ASSERT_TRUE(source);
  fxtest::SetGain(fxtest::Add(source.get(), CLSID_FxKitGain, u"G").get(), 0.25f);
  fxtest::Add(source.get(), CLSID_FxKitTail, u"T");
  PlatComPtr<IPersistStreamInit> persist;
  ASSERT_EQ(source->QueryInterface(IID_IPersistStreamInit, persist.putVoid()), S_OK);
  tKVFXPACKAGE good{};
  std::memcpy(good.name, u"Pair 100% $(x)", 30);
  good.value1 = 4;
  ASSERT_EQ(FXPackage_SavePackage(persist.get(), &good), S_OK);
  tKVFXPACKAGE bad{};
  std::memcpy(bad.name, u"Broken", 14);
  const BYTE junk[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(FXPackage_SavePackageData(junk, sizeof junk, &bad, u".kvg"), S_OK);
  tKVPLUGINTREENODE goodNode = Node(good.guid, KVPTN_PACKAGE), badNode = Node(bad.guid, KVPTN_PACKAGE),
                    missing = Node(good.guid, KVPTN_PACKAGE | KVPTN_MISSING), plugIn = Node(CLSID_FxKitGain, 0);
  EXPECT_TRUE(PlugInChooser_IsPackage(&goodNode));
  EXPECT_FALSE(PlugInChooser_IsPackage(&missing));
  EXPECT_FALSE(PlugInChooser_IsPackage(&plugIn));

  fxtest::Add(graph_.get(), CLSID_FxKitParams, u"P");
  const std::vector<BYTE> before = GraphBytes();
  Begin();
  // Beside another item the package is passed over.
  tKVPLUGINTREENODE* two[] = {&goodNode, &missing};
  EXPECT_EQ(PlugInChooser_AddItems(&chooser_, two, 2), S_FALSE);
  tKVPLUGINTREENODE* one[] = {&goodNode};
  ASSERT_EQ(PlugInChooser_AddItems(&chooser_, one, 1), S_OK);
  ASSERT_EQ(chooser_.chain.count, 2);
  EXPECT_EQ(chooser_.selected, 1);
  EXPECT_TRUE(chooser_.changed);
  // The graph now holds the package's chain, settings and all.
  const std::vector<BYTE> loaded = GraphBytes();
  {
    PlatComPtr<IKVGraphBuilder> keep = graph_;
    graph_ = source;
    EXPECT_EQ(loaded, GraphBytes());
    graph_ = keep;
  }
  EXPECT_EQ(PlugInChooser_Revert(&chooser_), IDCANCEL);
  EXPECT_EQ(GraphBytes(), before);
  PlugInChooser_End(&chooser_);
  PlugInChain_Clear(&chooser_.chain);

  // A failing package: the question names it, and the chain is kept
  // whether the lenient load is declined or fails too.
  Begin();
  KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test");
  ASSERT_TRUE(KvMsgBoxSetHook(Pc_Answer, nullptr));
  g_pcAnswers = {IDNO, IDYES};
  g_pcAsked.clear();
  tKVPLUGINTREENODE* broken[] = {&badNode};
  EXPECT_EQ(PlugInChooser_LoadPackage(&chooser_, &badNode), E_ABORT);
  EXPECT_EQ(PlugInChooser_AddItems(&chooser_, broken, 1), S_FALSE);
  KvMsgBoxSetHook(nullptr, nullptr);
  ASSERT_EQ(g_pcAsked.size(), 2u);
  EXPECT_NE(g_pcAsked[0].find(u"Broken"), std::u16string::npos);
  EXPECT_EQ(chooser_.chain.count, 1);
  EXPECT_FALSE(chooser_.changed);
  EXPECT_EQ(GraphBytes(), before);
  PlugInChooser_End(&chooser_);
  PlugInChain_Clear(&chooser_.chain);

  // A limit-1 chain takes the package's first plug-in.
  Begin();
  chooser_.chain.maximum = 1;
  ASSERT_EQ(PlugInChooser_AddItems(&chooser_, one, 1), S_OK);
  ASSERT_EQ(chooser_.chain.count, 1);
  EXPECT_TRUE(chooser_.chain.entries[0]->clsid == CLSID_FxKitGain);
  EXPECT_EQ(GraphCount(), 1);
  FXPackage_DeletePackage(&good.guid);
  FXPackage_DeletePackage(&bad.guid);
}

TEST_F(PlugInChooserTest, ALimitOneChainReplacesOnAddAndAFullChainDisablesAdd) {
  Begin();
  chooser_.chain.maximum = 1;
  tKVPLUGINTREENODE first = Node(CLSID_FxKitGain, 0), second = Node(CLSID_FxKitTail, 0);
  tKVPLUGINTREENODE* one[] = {&first};
  tKVPLUGINTREENODE* other[] = {&second};
  EXPECT_FALSE(PlugInChooser_ClosesOnActivate(&chooser_));  // empty: nothing taken yet
  ASSERT_EQ(PlugInChooser_AddItems(&chooser_, one, 1), S_OK);
  EXPECT_TRUE(PlugInChooser_ClosesOnActivate(&chooser_));  // Enter on the tree ends the run now
  EXPECT_TRUE(PlugInChooser_CanAdd(&chooser_, 1));
  EXPECT_FALSE(PlugInChooser_CanAdd(&chooser_, 2));
  ASSERT_EQ(PlugInChooser_AddItems(&chooser_, other, 1), S_OK);
  ASSERT_EQ(chooser_.chain.count, 1);
  EXPECT_TRUE(IsEqualGUID(chooser_.chain.entries[0]->clsid, CLSID_FxKitTail));

  chooser_.chain.maximum = 2;
  EXPECT_TRUE(PlugInChooser_CanAdd(&chooser_, 1));
  const tKVPLUGINCHAINADD drops[] = {{CLSID_FxKitGain, u"X"}, {CLSID_FxKitGain, u"Y"}};
  EXPECT_FALSE(PlugInChooser_InsertDropped(&chooser_, 0, drops, 2));  // one fits
  EXPECT_EQ(chooser_.chain.count, 2);
  EXPECT_FALSE(PlugInChooser_CanAdd(&chooser_, 1));  // full, limit above 1
  EXPECT_FALSE(PlugInChooser_CanAdd(&chooser_, 0));
  EXPECT_FALSE(PlugInChooser_ClosesOnActivate(&chooser_));  // only a one-slot chain closes
}

// An unlimited chain's strip holds its length at the start plus 32 buttons:
// adds and drops past that are refused instead of running off the strip.
TEST_F(PlugInChooserTest, AnUnlimitedChainTakesThirtyTwoMoreThenRefuses) {
  Begin();
  ASSERT_LT(chooser_.chain.maximum, 0);
  const LONG start = chooser_.chain.count;
  EXPECT_EQ(chooser_.capacity, start + 32);
  std::vector<tKVPLUGINCHAINADD> drops(30, tKVPLUGINCHAINADD{CLSID_FxKitGain, u"X"});
  EXPECT_TRUE(PlugInChooser_InsertDropped(&chooser_, 0, drops.data(), 30));
  EXPECT_TRUE(PlugInChooser_CanAdd(&chooser_, 2));
  EXPECT_FALSE(PlugInChooser_CanAdd(&chooser_, 3));
  EXPECT_FALSE(PlugInChooser_InsertDropped(&chooser_, 0, drops.data(), 3));  // two fit
  EXPECT_EQ(chooser_.chain.count, start + 32);
  tKVPLUGINTREENODE node = Node(CLSID_FxKitGain, 0);
  tKVPLUGINTREENODE* one[] = {&node};
  EXPECT_EQ(PlugInChooser_AddItems(&chooser_, one, 1), S_FALSE);
  EXPECT_EQ(chooser_.chain.count, start + 32);
}

TEST_F(PlugInChooserTest, LabelsDropTheMakerPrefixAndNameUnregisteredPlugIns) {
  tKVPLUGINCHAINENTRY known{};
  known.clsid = CLSID_FxKitGain;
  tKVPLUGINCHAINENTRY unknown{};
  unknown.clsid = CLSID_FxKitTail;
  WCHAR label[32];
  PlugInChooser_EntryLabel(known, label, 32);
  EXPECT_EQ(std::u16string(label), u"Kit Gain");
  PlugInChooser_EntryLabel(unknown, label, 32);
  EXPECT_EQ(std::u16string(label), u"(UNREGISTERED)");
  EXPECT_EQ(std::u16string(params_->title), u"Plug-In Chooser - 100% $(x)");  // copied, never formatted
}

// "Save As": names the scripted dialog answers in turn (none left: Cancel),
// and the starting text it was shown each time.
std::vector<std::u16string> g_pcNames;
std::vector<std::u16string> g_pcOffered;
BOOL Pc_AskName(HWND, LPWSTR name, LONG n) {
  g_pcOffered.emplace_back(name);
  if (g_pcNames.empty()) return FALSE;
  KvStrCopyN(name, g_pcNames.front().c_str(), n);
  g_pcNames.erase(g_pcNames.begin());
  return TRUE;
}

class PlugInChooserSaveTest : public PlugInChooserTest {
 protected:
  void SetUp() override {
    PlugInChooserTest::SetUp();
    ASSERT_EQ(KvMetric_Open(&store_, u"PlugInChooserSaveTest", 1, u"PlugInManager"), S_OK);
    PlugInTree_SetStore(store_);
    tree_ = new tKVPLUGINTREENODE(PlugInTree_NodeData(GUID{}, u"Plug-Ins", KVPTN_FOLDER | KVPTN_SYSTEM, nullptr));
    packages_ = PlugInTree_AddNode(
        tree_, PlugInTree_NodeData(PlugInTree_FolderId(KVPTF_PACKAGES), u"Packaged Chains", KVPTN_FOLDER | KVPTN_SYSTEM, nullptr),
        TRUE);
    mine_ = PlugInTree_AddNode(packages_, PlugInTree_NodeData(GUID{}, u"Mine", KVPTN_FOLDER | KVPTN_ACCEPTS, nullptr), TRUE);
    elsewhere_ =
        PlugInTree_AddNode(tree_, PlugInTree_NodeData(GUID{}, u"Elsewhere", KVPTN_FOLDER | KVPTN_ACCEPTS, nullptr), TRUE);
    ASSERT_TRUE(packages_ && mine_ && elsewhere_);
    KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test");
    ASSERT_TRUE(KvMsgBoxSetHook(Pc_Answer, nullptr));
    g_pcAnswers.clear();
    g_pcAsked.clear();
    g_pcNames.clear();
    g_pcOffered.clear();
  }
  void TearDown() override {
    KvMsgBoxSetHook(nullptr, nullptr);
    for (const GUID& id : made_) FXPackage_DeletePackage(&id);
    PlugInTree_Free(tree_);
    PlugInTree_SetStore(nullptr);
    KvMetric_Close(store_);
    PlugInChooserTest::TearDown();
  }
  HRESULT Save(tKVPLUGINTREENODE* folder, LPCWSTR initial, tKVPLUGINTREENODE** added) {
    view_ = tKVPLUGINTREEVIEW{tree_, tree_, FALSE, FALSE};
    const HRESULT hr = PlugInChooser_SavePackage(&chooser_, &view_, folder, initial, Pc_AskName, nullptr, added);
    if (added && *added) made_.push_back((*added)->clsid);
    return hr;
  }
  // The package's chain loaded into a graph of its own, as class ids and
  // state bytes.
  std::vector<BYTE> PackageBytes(const GUID& id) {
    fxtest::Receiver out;
    PlatComPtr<IKVGraphBuilder> graph = fxtest::MakeGraph(&out, fxtest::FloatStereo());
    PlatComPtr<IPersistStreamInit> persist;
    if (!graph || FAILED(graph->QueryInterface(IID_IPersistStreamInit, persist.putVoid()))) return {};
    tKVFXPACKAGE key{};
    key.guid = id;
    if (FXPackage_LoadPackage(persist.get(), &key, TRUE, FALSE) != S_OK) return {};
    PlatComPtr<IKVGraphBuilder> keep = graph_;
    graph_ = graph;
    std::vector<BYTE> bytes = GraphBytes();
    graph_ = keep;
    return bytes;
  }

  HKVMETRIC store_ = nullptr;
  tKVPLUGINTREENODE* tree_ = nullptr;
  tKVPLUGINTREENODE* packages_ = nullptr;
  tKVPLUGINTREENODE* mine_ = nullptr;
  tKVPLUGINTREENODE* elsewhere_ = nullptr;
  tKVPLUGINTREEVIEW view_{};
  std::vector<GUID> made_;
};

// A package goes into "Packaged Chains" unless a folder inside it is the
// current one.
TEST_F(PlugInChooserSaveTest, APackageGoesIntoPackagedChainsOrTheFolderShownInsideIt) {
  tKVPLUGINTREENODE* package =
      PlugInTree_AddNode(mine_, PlugInTree_NodeData(CLSID_FxKitGain, u"P", KVPTN_PACKAGE, nullptr), TRUE);
  struct Case {
    tKVPLUGINTREENODE* current;
    tKVPLUGINTREENODE* folder;
  } cases[] = {{nullptr, packages_}, {packages_, packages_}, {mine_, mine_}, {elsewhere_, packages_},
               {package, packages_}, {tree_, packages_}};
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(PlugInChooser_SaveFolder(tree_, cases[i].current), cases[i].folder) << "case " << i;
  EXPECT_EQ(PlugInChooser_SaveFolder(elsewhere_, nullptr), nullptr);  // a tree without the folder
}

// Cancel in the name dialog saves nothing; a new name saves the chain (as
// heard) as a package of type 4 with a node in the folder; a name the folder
// holds asks before replacing (Cancel asks the name again, OK saves over the
// same package); a folder's name is asked again without the question.
TEST_F(PlugInChooserSaveTest, SaveAsKeepsTheChainAsAPackageAndAsksBeforeReplacingOne) {
  fxtest::Add(graph_.get(), CLSID_FxKitGain, u"A");
  fxtest::SetGain(fxtest::Add(graph_.get(), CLSID_FxKitGain, u"B").get(), 0.25f);
  Begin();
  const std::vector<BYTE> heard = GraphBytes();

  tKVPLUGINTREENODE* added = nullptr;
  EXPECT_EQ(Save(packages_, nullptr, &added), E_ABORT);
  EXPECT_EQ(added, nullptr);
  EXPECT_EQ(PlugInTree_ChildCount(packages_), 1);
  EXPECT_FALSE(view_.treeChanged);
  ASSERT_EQ(g_pcOffered.size(), 1u);
  EXPECT_EQ(g_pcOffered[0], u"New Package");

  g_pcNames = {u"Pair 100% $(x)"};
  ASSERT_EQ(Save(packages_, nullptr, &added), S_OK);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(PlugInTree_FindParent(tree_, added), packages_);
  EXPECT_EQ(std::u16string(added->name), u"Pair 100% $(x)");
  EXPECT_EQ(added->flags, KVPTN_PACKAGE);
  EXPECT_GE(added->id, KVPT_FIRSTID);
  EXPECT_TRUE(view_.treeChanged);
  tKVFXPACKAGE info{};
  ASSERT_EQ(FXPackage_GetPackageInfo(added->clsid, &info), S_OK);
  EXPECT_EQ(std::u16string(info.name), u"Pair 100% $(x)");
  EXPECT_EQ(info.value1, 4u);
  EXPECT_EQ(info.value2, 0u);  // the kit's plug-ins do not run on a track's own path
  EXPECT_EQ(PackageBytes(added->clsid), heard);
  EXPECT_TRUE(g_pcAsked.empty());

  // Replacing: the chain changed since; the name typed in another case.
  const GUID first = added->clsid;
  ASSERT_EQ(PlugInChooser_RemoveSelected(&chooser_), S_OK);
  const std::vector<BYTE> shorter = GraphBytes();
  g_pcNames = {u"Mine", u"PAIR 100% $(X)", u"pair 100% $(x)"};
  g_pcAnswers = {IDCANCEL, IDOK};
  g_pcOffered.clear();
  tKVPLUGINTREENODE* again = nullptr;
  ASSERT_EQ(Save(packages_, u"Pair 100% $(x)", &again), S_OK);
  EXPECT_EQ(again, nullptr);  // no new node
  EXPECT_EQ(PlugInTree_ChildCount(packages_), 2);
  ASSERT_EQ(g_pcOffered.size(), 3u);
  EXPECT_EQ(g_pcOffered[0], u"Pair 100% $(x)");  // the selected package's name first
  ASSERT_EQ(g_pcAsked.size(), 2u);                // not for the folder "Mine"
  EXPECT_NE(g_pcAsked[0].find(u"'PAIR 100% $(X)'"), std::u16string::npos) << "the name shows literally";
  ASSERT_EQ(FXPackage_GetPackageInfo(first, &info), S_OK);
  EXPECT_EQ(info.value1, 0u);
  EXPECT_EQ(PackageBytes(first), shorter);
  EXPECT_NE(shorter, heard);
}

// A track's chain has no graph of its own: the package is made from the
// chain itself, settings and all.
TEST_F(PlugInChooserSaveTest, ATrackChainIsSavedWithItsSettings) {
  fxtest::SetGain(fxtest::Add(graph_.get(), CLSID_FxKitGain, u"A").get(), 0.5f);
  fxtest::Add(graph_.get(), CLSID_FxKitTail, u"B");
  const std::vector<BYTE> before = GraphBytes();
  params_->graph = nullptr;
  Begin();
  g_pcNames = {u"Track chain"};
  tKVPLUGINTREENODE* added = nullptr;
  ASSERT_EQ(Save(mine_, nullptr, &added), S_OK);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(PlugInTree_FindParent(tree_, added), mine_);
  EXPECT_EQ(PackageBytes(added->clsid), before);
}

// A drag carries a package only while the store holds it.
TEST_F(PlugInChooserSaveTest, ADragCarriesOnlyAPackageTheStoreHolds) {
  fxtest::Add(graph_.get(), CLSID_FxKitGain, u"A");
  Begin();
  g_pcNames = {u"Dragged"};
  tKVPLUGINTREENODE* added = nullptr;
  ASSERT_EQ(Save(packages_, nullptr, &added), S_OK);
  tKVPLUGINDRAGITEMS items{};
  tKVLIST* list = PlugInDrag_MakeList(added, &items);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(IsEqualGUID(items.package.guid, added->clsid));
  OpenList_Destroy(list);
  const GUID id = added->clsid;
  ASSERT_EQ(FXPackage_DeletePackage(&id), S_OK);
  EXPECT_EQ(PlugInDrag_MakeList(added, &items), nullptr);
}

}  // namespace
