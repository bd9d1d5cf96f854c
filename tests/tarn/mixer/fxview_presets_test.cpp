// The effect chain window's preset rows on kit plug-ins: chain preset names,
// the chain preset list with "(Untitled)" first, bus and track chains saved
// and applied as one undo step each, deleting, drops, and a plug-in's
// presets listed and applied as one step.
#include "mixer/fxview_presets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mixer/fxautochooser.h"
#include "mixer/fxenvelopes.h"
#include "mixer/plugintree.h"
#include "playback/enginecallbacks.h"
#include "playback/mixerstate.h"
#include "tracks/envelope_fxlookup.h"
#include "mixer/fxview.h"
#include "platform/window/edit.h"
#include "platform/window/dialog.h"
#include "platform/window/message.h"
#include "prefs/prefids.h"
#include "project/buses.h"
#include "project/mixerrecords.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/tracklist_items.h"
#include "tracks/track.h"
#include "tracks/trackfx.h"
#include "tracks/trackfx_guard.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "tarnk/core/files/strhelpers.h"
#include "mixer/trackfxpackage.h"
#include "shell/openlist.h"
#include "tests/support/test_env.h"
#include "trackview/trackdrop.h"
#include "trackview/trackview.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

// A bus of the project with an effect chain of its own.
struct FxPresetTestBus : IKVMixerIn {
  FxPresetTestBus(EBUSTYPE t, LONG n) : type(t), number(n) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The count is fixed because the fixture's vector owns the buses; a Release from the project
  // must not delete one.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }
  // The name is the same for each bus. Two characters are the least that hold the letter and its
  // terminator, so a shorter buffer is refused.
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR out, DWORD length) override {
    if (!out || length < 2) return E_INVALIDARG;
    out[0] = u'B';
    out[1] = 0;
    return S_OK;
  }
  EBUSTYPE STDMETHODCALLTYPE GetBusType() override { return type; }
  LONG STDMETHODCALLTYPE GetPortNumber() override { return number; }
  // The value is only stored and handed back, as the project needs a place on the bus to keep its
  // own data.
  HRESULT STDMETHODCALLTYPE SetUserValue(DWORD_PTR v) override {
    user = v;
    return S_OK;
  }
  DWORD_PTR STDMETHODCALLTYPE GetUserValue() override { return user; }
  // Just the first of the two values is kept; GetUserPair gives back 0 for the second.
  HRESULT STDMETHODCALLTYPE SetUserPair(DWORD_PTR a, DWORD_PTR) override {
    pair = a;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUserPair(DWORD_PTR* a, DWORD_PTR* b) override {
    *a = pair;
    *b = 0;
    return S_OK;
  }
  // The caller gets a reference of its own. A bus without a chain gives a null pointer together
  // with E_FAIL.
  HRESULT STDMETHODCALLTYPE GetEffectChain(IUnknown** out) override {
    *out = chain;
    if (chain) chain->AddRef();
    return chain ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE GetEffectChainTail(DWORD* plugIns) override {
    if (plugIns) *plugIns = chain ? 1 : 0;
    return chain ? S_OK : S_FALSE;
  }
  EBUSTYPE type;
  LONG number;
  DWORD_PTR user = 0;
  DWORD_PTR pair = 0;
  // Not owned: the fixture's graph pointers hold the reference that keeps the chain alive, and
  // TearDown lets them go.
  IUnknown* chain = nullptr;
};

// Until the bus headers install theirs, a node of kind 3 that only holds
// the bus's envelope set, its owner word 5.
struct FxPresetTestEnvNode {
  // This must remain the first member, since the callbacks get a pointer to it and cast it back to
  // the whole struct.
  tKVBUSATTACHMENT node;
  // The set's owner points at this word, and the parameter lookup is handed its address to get
  // from an envelope set to its bus.
  DWORD ownerWord = 5;
  tKVENVELOPESET set{};
  // The node deletes itself, so it has to be made with new and must not be used once it has been
  // destroyed through its attachment.
  static void Destroy(tKVBUSATTACHMENT* n) {
    auto* self = reinterpret_cast<FxPresetTestEnvNode*>(n);
    EnvEdit_FreeEnvelopes(&self->set);
    delete self;
  }
  static tKVENVELOPESET* Envelopes(tKVBUSATTACHMENT* n) { return &reinterpret_cast<FxPresetTestEnvNode*>(n)->set; }
  static constexpr tKVBUSATTACHMENTOPS kOps{nullptr, nullptr, Destroy};
  // Of the kind's callbacks only the one that finds the envelope set is supplied.
  static constexpr tKVBUSNODEKIND kKind{nullptr, nullptr, Envelopes, nullptr};
};

// The bus model's side of the mixer records: a state is its type; the
// steps only need to be written.
struct FxPresetTestRecords {
  // Four bytes are written for a bus. ReadState has to read the same size, or the records after it
  // in the step would be read from the wrong place.
  static HRESULT WriteState(IStream* s, tKVPROJECT*, IKVMixerIn* bus, BOOL) {
    const DWORD type = bus->GetBusType();
    ULONG n = 0;
    return s->Write(&type, sizeof type, &n);
  }
  // The state is allocated as a DWORD, and DeleteState must delete it as the same type.
  static void* NewState() { return new DWORD(0); }
  static HRESULT ReadState(IStream* s, BOOL, void* state) {
    ULONG n = 0;
    return s->Read(state, sizeof(DWORD), &n);
  }
  // Applying a state changes nothing, so undoing a bus step would not bring a chain back. The bus
  // tests here therefore count steps and leave Undo to the track tests.
  static HRESULT ApplyState(void*) { return S_OK; }
  static void Defer(void*, DWORD) {}
  static void DeleteState(void* state) { delete static_cast<DWORD*>(state); }
  // The table is filled by position, so its entries have to follow the order of the record's
  // members.
  static constexpr tKVMIXERRECORDOPS kOps{nullptr, nullptr, WriteState, NewState, ReadState, ApplyState,
                                          Defer,   DeleteState, nullptr, nullptr, nullptr};
};

// Sets up a project with a preview, a main and an audio bus. The main bus carries a chain of three
// kit plug-ins and serves as the source of presets; the audio bus starts with an empty chain to
// apply them to.
class FxViewPresetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    fxtest::RegisterKit();
    PlugInList_Set(nullptr);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    Project_InitAudioConfig(&project->audioConfig);
    // The list holds plain pointers; the buses themselves belong to the fixture's vector.
    KvList_CreateExZ(&project->audioConfig.buses, sizeof(void*), 16, 16, 0, 0, 0, 0);
    LONG n = 0;
    // The vector keeps this order whatever the sorting below does to the project's list, so index
    // 1 stays the main bus and index 2 the audio bus for the tests.
    for (EBUSTYPE t : {KVBUS_PREVIEW, KVBUS_MAIN, KVBUS_AUDIO}) {
      buses.push_back(std::make_unique<FxPresetTestBus>(t, n++));
      KvList_InsertPtr(project->audioConfig.buses, -1, buses.back().get());
    }
    project->audioConfig.props.busCounts[0] = 1;
    ASSERT_EQ(Project_NameAndSortBuses(project), S_OK);
    Project_SetCurrent(project);
    // The bus steps are written through these operations, so they have to be in place before a
    // test changes a bus chain.
    MixerRecords_Install(&FxPresetTestRecords::kOps);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    source = fxtest::MakeGraph(&out, fxtest::FloatStereo());
    empty = fxtest::MakeGraph(&outEmpty, fxtest::FloatStereo());
    ASSERT_TRUE(source && empty);
    // This order fixes the slots the tests rely on: 0 is the gain without parameters, 1 the
    // plug-in with four parameters, 2 the one with presets.
    for (const CLSID* c : {&CLSID_FxKitGain, &CLSID_FxKitParams, &CLSID_FxKitPresets})
      plugIns.push_back(fxtest::Add(source.get(), *c));
    buses[1]->chain = source.get();
    buses[2]->chain = empty.get();
  }
  void TearDown() override {
    // Saved packages are not part of the project and would turn up in the lists of later tests.
    for (const GUID& id : made) FXPackage_DeletePackage(&id);
    MixerRecords_Install(nullptr);
    Project_SetCurrent(nullptr);
    // The wrappers are let go before the graphs they were added to, and the graphs before COM is
    // shut down.
    plugIns.clear();
    source = nullptr;
    empty = nullptr;
    // Attachments hang on the buses, so they are freed while the project can still reach them
    // through its list.
    Project_FreeBusAttachments(project);
    KvList_Destroy(project->audioConfig.buses);
    // The list is already destroyed; the pointer is cleared so that Project_Destroy does not come
    // upon it again.
    project->audioConfig.buses = nullptr;
    Project_Destroy(project, 0);
    PlugInList_Free();
    CoUninitialize();
    ProjPrefs_Reset();
  }
  tKVFXVIEWTARGET Target(int bus) {
    return tKVFXVIEWTARGET{KVFXVIEW_KIND_BUS, project, buses[bus]->type, Bus_GetIndex(buses[bus].get()), buses[bus].get(),
                           nullptr};
  }
  // Saves the main bus's chain under `name`; the package is deleted after the test.
  void Save(LPCWSTR name, tKVFXVIEWPRESETROW* row) {
    ASSERT_EQ(FxView_SaveChainPreset(Target(1), name, nullptr), S_OK);
    // Filling the list returns the position of the preset asked for by name. Position 0 is the
    // "(Untitled)" entry, so a saved preset must be above it.
    const LONG at = FxView_FillChainPresets(row, TRUE, name, nullptr);
    ASSERT_GT(at, 0);
    // The identifier is noted so that TearDown can delete the package even when the test fails
    // later on.
    made.push_back(row->chainList[static_cast<size_t>(at)].guid);
  }
  tKVUNDOJOURNAL* Journal() { return Project_GetUndoManager(project); }
  DWORD Steps() { return UndoFile_GetStepCount(&Journal()->undo); }

  tarn_test::TempDir dir;
  tKVPROJECT* project = nullptr;
  std::vector<std::unique_ptr<FxPresetTestBus>> buses;
  fxtest::Receiver out, outEmpty;
  PlatComPtr<IKVGraphBuilder> source, empty;
  std::vector<PlatComPtr<IKvFilterWrapper>> plugIns;
  std::vector<GUID> made;
};

// Types into the name dialog once it shows, then presses `button`.
std::u16string g_fvpTyped;
int g_fvpButton = IDOK;
bool g_fvpOkWasEnabled = false;
// The save command does not return while its dialog is open, so the dialog is worked from a timer
// that the dialog's own message loop dispatches. Until the window can be found a tick does nothing
// and the next one tries again.
void CALLBACK FxPresetTest_Drive(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = FindWindowW(nullptr, u"Save Plug-In Package");
  if (!dialog) return;
  // The timer is stopped before messages are sent, so that no later tick drives the dialog a
  // second time.
  KillTimer(nullptr, id);
  // The state of OK is read before text is entered, since a name may enable the button.
  g_fvpOkWasEnabled = IsWindowEnabled(GetDlgItem(dialog, IDOK));
  SetDlgItemTextW(dialog, 1001, g_fvpTyped.c_str());
  // The change notice is sent explicitly after the text, so that the dialog takes note of the new
  // name before the button is pressed.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1001, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog, 1001)));
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(g_fvpButton, BN_CLICKED), 0);
}

TEST_F(FxViewPresetsTest, WithoutAValidNameTheNameDialogAsksForOne) {
  tKVFXVIEWPRESETROW row;  // no combo: its text is empty
  FxView_FillChainPresets(&row, TRUE, nullptr, nullptr);
  // The length of the list is noted because packages from outside this test may be in it; only the
  // difference counts.
  const size_t listed = row.chainList.size();
  g_fvpTyped = u"Cancelled";
  g_fvpButton = IDCANCEL;
  // The timer is started before the command, as the command blocks until the dialog has been
  // answered.
  SetTimer(nullptr, 0, 10, FxPresetTest_Drive);
  EXPECT_EQ(FxView_SaveChainPresetCommand(&row, Target(1), nullptr), S_FALSE);
  EXPECT_FALSE(g_fvpOkWasEnabled) << "OK starts disabled";
  EXPECT_EQ(row.chainList.size(), listed);
  g_fvpTyped = u"From the dialog";
  g_fvpButton = IDOK;
  SetTimer(nullptr, 0, 10, FxPresetTest_Drive);
  EXPECT_EQ(FxView_SaveChainPresetCommand(&row, Target(1), nullptr), S_OK);
  // The row is not filled again here, so the command itself must have brought the list up to date
  // after saving.
  const LONG at = FxView_FindChainPreset(&row, u"From the dialog");
  ASSERT_GT(at, 0);
  made.push_back(row.chainList[static_cast<size_t>(at)].guid);
}

TEST_F(FxViewPresetsTest, ChainPresetNamesMustHoldMoreThanSpaceOrUntitled) {
  // White space around a name is ignored when it is judged, so "  (Untitled) " is refused like the
  // bare word. The comparison respects case, which lets "(untitled)" pass. A null name counts as
  // invalid.
  struct Case {
    LPCWSTR name;
    BOOL valid;
  } cases[] = {{u"", FALSE}, {u"   \t", FALSE}, {u"(Untitled)", FALSE}, {u"  (Untitled) ", FALSE},
               {u"(untitled)", TRUE}, {u"Vocal chain", TRUE}, {u" x ", TRUE}, {nullptr, FALSE}};
  for (const Case& c : cases) EXPECT_EQ(FxChainPreset_IsValidName(c.name), c.valid) << (c.name ? "" : "null");
}

TEST_F(FxViewPresetsTest, ABusChainSavedAppliesToAnotherBusAsOneStepAndIsDeleted) {
  tKVFXVIEWPRESETROW row;
  // The percent sequence must come through as plain text; a name used as a format string would not
  // be found again below.
  Save(u"zeta %s chain", &row);
  Save(u"Alpha", &row);
  // Listed by name ignoring case after "(Untitled)".
  ASSERT_GE(row.chainList.size(), 3u);
  EXPECT_EQ(std::u16string(row.chainList[0].name), u"(Untitled)");
  // Looked up in capitals although saved as "Alpha": finding a preset ignores case.
  const LONG alpha = FxView_FindChainPreset(&row, u"ALPHA");
  const LONG zeta = FxView_FindChainPreset(&row, u"zeta %s chain");
  ASSERT_GT(alpha, 0);
  EXPECT_LT(alpha, zeta);
  EXPECT_EQ(row.chainList[static_cast<size_t>(zeta)].value1, 4u);

  // "(Untitled)" loads nothing.
  EXPECT_EQ(FxView_ApplyChainPreset(&row, Target(2), 0, nullptr), S_FALSE);
  EXPECT_EQ(FxGraph_Count(empty.get()), 0);
  const DWORD before = Steps();
  // The target chain was empty, so a count of three means the whole saved chain arrived, and it
  // did so in a single step.
  EXPECT_EQ(FxView_ApplyChainPreset(&row, Target(2), zeta, nullptr), S_OK);
  EXPECT_EQ(FxGraph_Count(empty.get()), 3);
  EXPECT_EQ(Steps(), before + 1);

  // Saving again under a listed name replaces that preset.
  const GUID kept = row.chainList[static_cast<size_t>(alpha)].guid;
  ASSERT_EQ(FxView_SaveChainPreset(Target(2), u"Alpha", &row.chainList[static_cast<size_t>(alpha)]), S_OK);
  // Looking for the old identifier after the save shows that the preset was overwritten in place:
  // it is found at the same position as the name, not as a second "Alpha".
  const LONG again = FxView_FillChainPresets(&row, TRUE, nullptr, &kept);
  EXPECT_EQ(FxView_FindChainPreset(&row, u"alpha"), again);

  // The identifier stays in the list for TearDown, whose repeated delete ignores the result.
  EXPECT_EQ(FxView_DeleteChainPreset(row.chainList[static_cast<size_t>(again)]), S_OK);
  FxView_FillChainPresets(&row, TRUE, nullptr, nullptr);
  EXPECT_EQ(FxView_FindChainPreset(&row, u"Alpha"), -1);
  EXPECT_GT(FxView_FindChainPreset(&row, u"zeta %s chain"), 0);
}

TEST_F(FxViewPresetsTest, APlugInsPresetsAreListedFirstThenByNameAndApplyAsOneStep) {
  std::vector<tKVFXPRESETITEM> items;
  ASSERT_EQ(FxView_ListPresets(Target(1), 2, &items), S_OK);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].index, 0);
  // The first preset keeps its place whatever its name, so the comparison begins with the second
  // and third.
  for (size_t i = 2; i < items.size(); ++i) EXPECT_LE(KvStrCmpI(items[i - 1].name, items[i].name), 0);
  tKVFXVIEWPRESETROW row;  // no window: positions are preset indexes
  const DWORD before = Steps();
  EXPECT_EQ(FxView_ApplyPreset(&row, Target(1), 2, 2), S_OK);
  EXPECT_EQ(Steps(), before + 1);
  // No such preset: the step is left unchanged.
  EXPECT_NE(FxView_ApplyPreset(&row, Target(1), 2, 9), S_OK);
  EXPECT_EQ(Steps(), before + 1);
}

// A track's chain saved with its settings and bypass states and applied to
// another track as one step that Undo and Redo reverse.
TEST_F(FxViewPresetsTest, ATrackChainSavedAppliesToAnotherTrackWithItsSettings) {
  tKVTRACK* from = nullptr;
  tKVTRACK* to = nullptr;
  ASSERT_EQ(Project_AddTrackAt(&from, project, KVSTREAM_AUDIO, -1, u"From"), S_OK);
  ASSERT_EQ(Project_AddTrackAt(&to, project, KVSTREAM_AUDIO, -1, u"To"), S_OK);
  ASSERT_EQ(Track_AddFxByClsid(project, from, CLSID_FxKitGain), S_OK);
  ASSERT_EQ(Track_AddFxByClsid(project, from, CLSID_FxKitParams), S_OK);
  // The target begins with a different plug-in, so that replacing the chain can be told from
  // adding to it, and Undo has something to bring back.
  ASSERT_EQ(Track_AddFxByClsid(project, to, CLSID_FxKitTail), S_OK);
  PlatComPtr<IFxKitControl> control;
  ASSERT_EQ(Track_GetFxEntry(from, 0)->filter->QueryInterface(IID_IFxKitControl, control.putVoid()), S_OK);
  // A changed gain on the first plug-in and a bypass on the second let the copy be checked for
  // settings and for bypass states separately.
  control->SetGain(0.25f);
  ASSERT_EQ(Track_SetFxBypass(from, 1, TRUE), S_OK);
  // This local hides the fixture's graph of the same name; from here on the name means the track
  // to save from.
  const tKVFXVIEWTARGET source{KVFXVIEW_KIND_TRACK, project, 0, 99, nullptr, from};
  const tKVFXVIEWTARGET target{KVFXVIEW_KIND_TRACK, project, 0, 99, nullptr, to};
  ASSERT_EQ(FxView_SaveChainPreset(source, u"Two kit plug-ins", nullptr), S_OK);
  tKVFXVIEWPRESETROW row;
  const LONG at = FxView_FillChainPresets(&row, TRUE, u"two KIT plug-ins", nullptr);
  ASSERT_GT(at, 0);
  made.push_back(row.chainList[static_cast<size_t>(at)].guid);
  EXPECT_EQ(row.chainList[static_cast<size_t>(at)].value2, 0u) << "the kit's plug-ins run as filters";

  const DWORD before = Steps();
  ASSERT_EQ(FxView_ApplyChainPreset(&row, target, at, nullptr), S_OK);
  EXPECT_EQ(Steps(), before + 1);
  // Two and not three: the former plug-in was replaced.
  ASSERT_EQ(Track_GetFxCount(to), 2);
  CLSID clsid{};
  Track_GetFxClsid(to, 0, &clsid);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_FxKitGain));
  // A second pointer, taken from the target's own plug-in, so that the value read is the loaded
  // one and not the source's.
  PlatComPtr<IFxKitControl> copied;
  ASSERT_EQ(Track_GetFxEntry(to, 0)->filter->QueryInterface(IID_IFxKitControl, copied.putVoid()), S_OK);
  EXPECT_FLOAT_EQ(copied->GetGain(), 0.25f);
  EXPECT_FALSE(Track_IsFxBypassed(to, 0));
  EXPECT_TRUE(Track_IsFxBypassed(to, 1));
  // One move must restore the former plug-in and take off both new ones.
  tKVUNDOJOURNAL* j = Journal();
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  ASSERT_EQ(Track_GetFxCount(to), 1);
  Track_GetFxClsid(to, 0, &clsid);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_FxKitTail));
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->redo, &j->undo, nullptr), S_OK);
  EXPECT_EQ(Track_GetFxCount(to), 2);
}

// A bus's effect envelopes: its chain's parameters looked up through the
// set's owner, chain edits carrying them, and the automation chooser's
// pages of the bus graph.
TEST_F(FxViewPresetsTest, BusEnvelopesFollowTheBusChainAndNameItsParameters) {
  // The kind is registered for the whole process, so the test takes it back at its end.
  BusNode_SetKind(KVBUSNODE_ENVELOPES, &FxPresetTestEnvNode::kKind);
  auto* node = new FxPresetTestEnvNode;
  node->node = tKVBUSATTACHMENT{&FxPresetTestEnvNode::kOps, KVBUSNODE_ENVELOPES, nullptr};
  // The owner link is what lets the lookups get from the set to the bus and on to its chain; it
  // has to be in place before they are called.
  node->set.owner = &node->ownerWord;
  node->set.activeEffectId = -1;
  // From here the bus holds the node, and freeing the project's bus attachments destroys it.
  ASSERT_EQ(Bus_AddAttachment(buses[1].get(), &node->node), S_OK);
  tKVENVELOPESET* set = Bus_GetEnvelopeSet(buses[1].get());
  ASSERT_EQ(set, &node->set);
  EXPECT_EQ(EnvelopeSet_GetBus(set), buses[1].get());
  EXPECT_EQ(EnvelopeSet_GetFxCount(set), 3);
  EXPECT_TRUE(Bus_HasAutomatableFx(buses[1].get()));
  EXPECT_FALSE(Bus_HasAutomatableFx(buses[2].get()));

  CLSID effect{};
  tKVENVPARAMINFO info{};
  // Slot 1, parameter 1: the second plug-in of the main bus's chain gives its class and the label
  // "Drive".
  ASSERT_EQ(EnvelopeFx_LookupParam(&node->ownerWord, 1, 1, &effect, &info), S_OK);
  EXPECT_TRUE(IsEqualGUID(effect, CLSID_FxKitParams));
  EXPECT_EQ(std::u16string(info.label), u"Drive");
  EXPECT_NE(EnvelopeFx_LookupParam(&node->ownerWord, 0, 1, &effect, &info), S_OK) << "the gain has no parameters";
  // Slot 5 lies beyond the chain of three and must fail and not read past its end.
  EXPECT_NE(EnvelopeFx_LookupParam(&node->ownerWord, 5, 1, &effect, &info), S_OK);

  tKVFXAUTOMODEL model;
  ASSERT_EQ(FxAutoChooser_BuildForBus(source.get(), set, buses[1].get(), &model), S_OK);
  ASSERT_EQ(model.pages.size(), 3u);
  EXPECT_FALSE(model.pages[0].hasParams);
  EXPECT_EQ(model.pages[1].params.size(), 4u);
  // Parameters 1 and 3 of the only page with a list are checked. They are numbered in that order,
  // so 128 is parameter 1 and 129 parameter 3.
  model.pages[1].checked = {0, 1, 0, 1};
  const DWORD before = Steps();
  ASSERT_EQ(FxAutoChooser_Apply(&model), S_OK);
  FxAutoChooser_Free(&model);
  EXPECT_EQ(Steps(), before + 1);
  ASSERT_TRUE(EnvEdit_FindEnvelope(set, 128) && EnvEdit_FindEnvelope(set, 129));
  EXPECT_EQ(EnvEdit_FindEnvelope(set, 129)->fxParam, 3u);

  // The plug-in moves from 1 to 0: its envelopes go with it.
  Bus_OnFxChainEdit(buses[1].get(), 1, 0, 3, project);
  EXPECT_EQ(EnvEdit_FindEnvelope(set, 128)->fxIndex, 0);
  Bus_RemoveFxEnvelopes(buses[1].get());
  EXPECT_FALSE(EnvelopeSet_HasFxEnvelopes(set));
  // The node is destroyed while its kind is still registered. The same call in TearDown then finds
  // nothing left of it.
  Project_FreeBusAttachments(project);
  BusNode_SetKind(KVBUSNODE_ENVELOPES, nullptr);
}

TEST_F(FxViewPresetsTest, ADroppedChainPresetReplacesABusChainAsOneStep) {
  tKVFXVIEWPRESETROW row;
  Save(u"Dropped", &row);
  // A copy, since the flags are altered below and the listed record should stay as it was saved.
  tKVFXPACKAGE record = row.chainList[static_cast<size_t>(FxView_FindChainPreset(&row, u"Dropped"))];
  tKVFXVIEWDROP drop;
  tKVTRACK* audio = nullptr;
  ASSERT_EQ(Project_AddTrackAt(&audio, project, KVSTREAM_AUDIO, -1, u"T"), S_OK);
  const tKVFXVIEWTARGET track{KVFXVIEW_KIND_TRACK, project, 0, 99, nullptr, audio};
  // For a bus the flags do not matter. A track takes the preset when its flags allow tracks or
  // when the preference lets in any effect; only with both at 0 does the answer change from 16 to
  // 32648.
  struct Case {
    const char* name;
    DWORD flags;
    bool onTrack;
    DWORD anyFx;
    LONG answer;
  } cases[] = {
      {"bus", 0, false, 0, 16},
      {"track, not for tracks", 0, true, 0, 32648},
      {"track, usable on tracks", 1, true, 0, 16},
      {"track, any FX allowed", 0, true, 1, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjPrefs_SetDword(kPrefAllowAnyFXAsTrackInsert, c.anyFx);
    tKVFXPACKAGE r = record;
    // The flags are set on a further copy, so one case cannot affect the next.
    r.value2 = c.flags;
    // The last argument selects the stage of the drag. Stage 0 only asks, so the chains stay
    // unchanged through these cases.
    EXPECT_EQ(FxView_DropChainPreset(&row, &drop, c.onTrack ? track : Target(2), &r, 1, 0), c.answer);
    EXPECT_EQ(FxView_DropChainPreset(&row, &drop, Target(2), &r, 1, 1), 0);
  }
  EXPECT_EQ(FxView_DropChainPreset(&row, &drop, Target(2), &record, 1, 2), 1);
  // Counted after the earlier stages, so that the one new step belongs to stage 3, the drop
  // itself.
  const DWORD before = Steps();
  // Without the flag for tracks the preset must still load on a bus.
  record.value2 = 0;
  EXPECT_EQ(FxView_DropChainPreset(&row, &drop, Target(2), &record, 1, 3), 1);
  EXPECT_EQ(FxGraph_Count(empty.get()), 3);
  EXPECT_EQ(Steps(), before + 1);
}

// An effect package dragged from the plug-in manager onto a track row of
// the track view: refused where its plug-ins cannot run on a track (or on
// a MIDI track), else the track's chain replaced as one step that Undo
// takes back; a strict load that fails leaves the track as it was.
TEST_F(FxViewPresetsTest, APackageDroppedOnATrackRowReplacesItsChainAsOneStep) {
  tKVTRACK* from = nullptr;
  // This track is added first so that it takes row 0, where the drops below are aimed.
  tKVTRACK* to = nullptr;
  ASSERT_EQ(Project_AddTrackAt(&to, project, KVSTREAM_AUDIO, -1, u"To"), S_OK);
  ASSERT_EQ(Project_AddTrackAt(&from, project, KVSTREAM_AUDIO, -1, u"From"), S_OK);
  ASSERT_EQ(Track_AddFxByClsid(project, from, CLSID_FxKitGain), S_OK);
  ASSERT_EQ(Track_AddFxByClsid(project, from, CLSID_FxKitParams), S_OK);
  ASSERT_EQ(Track_AddFxByClsid(project, to, CLSID_FxKitTail), S_OK);
  const tKVFXVIEWTARGET source{KVFXVIEW_KIND_TRACK, project, 0, 99, nullptr, from};
  ASSERT_EQ(FxView_SaveChainPreset(source, u"Dropped pair", nullptr), S_OK);
  tKVFXVIEWPRESETROW row;
  const LONG at = FxView_FillChainPresets(&row, TRUE, u"Dropped pair", nullptr);
  ASSERT_GT(at, 0);
  const tKVFXPACKAGE package = row.chainList[static_cast<size_t>(at)];
  made.push_back(package.guid);
  // The package travels in an open list, as it would when dragged from the plug-in manager.
  tKVLIST* files = nullptr;
  ASSERT_EQ(OpenList_AddCarried(&files, KVOPEN_KIND_FXPACKAGE, package.name, nullptr, &package), S_OK);

  tKVTRACKVIEW view{};
  TrackView_InitData(&view, nullptr);
  view.project = project;
  // There is no window, so the pane and map sizes are given by hand; the layout needs them to
  // place the rows.
  view.paneRecords[0].rect = RECT{0, 0, 400, 200};
  view.mapWidth = 400;
  view.visibleLength = 40'000;
  view.vExtent = view.mapHeight = 200;
  TrackView_LayoutRows(&view);
  ASSERT_GE(view.rows.size(), 1u);
  // The middle of row 0, together with an x of 100 inside the 400 wide pane, hits the track named
  // "To".
  const int y = (view.rows[0].full.top + view.rows[0].full.bottom) / 2;
  auto Count = [&](tKVTRACK* t) { return Track_GetFxCount(t); };

  // The kit's plug-ins are filters: a track takes them only when any
  // effect may be a track insert.
  ProjPrefs_SetDword(kPrefAllowAnyFXAsTrackInsert, 0);
  // Setting the preference is followed by a refresh each time, so that the track effect code takes
  // up the new value.
  TrackFx_RefreshSettings();
  EXPECT_EQ(TrackView_DropOnView(&view, files, 100, y, KVTVDROP_OVER), KVTVDROP_REFUSE);
  const DWORD steps = Steps();
  // A drop on a refused target returns 0, even though the answer for hovering has already turned
  // it down.
  EXPECT_EQ(TrackView_DropOnView(&view, files, 100, y, KVTVDROP_DROP), 0);
  // Loaded strictly anyway, it fails and the track keeps its chain.
  EXPECT_TRUE(FAILED(Track_ApplyFxPackage(project, to, &package, nullptr, nullptr)));
  EXPECT_EQ(Count(to), 1);
  EXPECT_EQ(Steps(), steps);

  ProjPrefs_SetDword(kPrefAllowAnyFXAsTrackInsert, 1);
  TrackFx_RefreshSettings();
  EXPECT_EQ(TrackView_DropOnView(&view, files, 100, y, KVTVDROP_OVER), KVTVDROP_ACCEPT);
  EXPECT_EQ(TrackView_DropOnView(&view, files, 100, y, KVTVDROP_RIGHT), 1) << "a right drop does nothing";
  EXPECT_EQ(Steps(), steps);
  EXPECT_EQ(TrackView_DropOnView(&view, files, 100, y, KVTVDROP_DROP), 1);
  EXPECT_EQ(Steps(), steps + 1);
  // The track had one plug-in and the package holds two, so a count of 2 shows that the chain was
  // replaced.
  ASSERT_EQ(Count(to), 2);
  CLSID clsid{};
  Track_GetFxClsid(to, 0, &clsid);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_FxKitGain));
  tKVUNDOJOURNAL* j = Journal();
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  ASSERT_EQ(Count(to), 1);
  Track_GetFxClsid(to, 0, &clsid);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_FxKitTail));

  // Plug-ins from the plug-in manager travel the same way and are appended.
  const tKVPLUGINDRAG items[] = {{KVPLUGINDRAG_PLUGIN, 0, 0, CLSID_FxKitGain, u"Gain"}};
  // A local list that hides the fixture's member of the same name; the carried entry is built from
  // it.
  const tKVPLUGINDRAGLIST plugIns{1, items};
  tKVLIST* dragged = nullptr;
  ASSERT_EQ(OpenList_AddCarried(&dragged, KVOPEN_KIND_FXPLUGINS, u"Gain", &plugIns, nullptr), S_OK);
  EXPECT_EQ(TrackView_DropOnView(&view, dragged, 100, y, KVTVDROP_OVER), KVTVDROP_ACCEPT);
  const DWORD beforeDrop = Steps();
  EXPECT_EQ(TrackView_DropOnView(&view, dragged, 100, y, KVTVDROP_DROP), 1);
  // Undo above left one plug-in, so 2 means this one was appended, unlike the package, which
  // replaces the chain.
  EXPECT_EQ(Count(to), 2);
  // One step whose Undo takes the plug-in off again, and Redo puts it back.
  EXPECT_EQ(Steps(), beforeDrop + 1);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  EXPECT_EQ(Count(to), 1);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->redo, &j->undo, nullptr), S_OK);
  EXPECT_EQ(Count(to), 2);
  // A track whose chain is full takes no more.
  for (int i = 0; i < 40 && Track_CanAddFx(to); ++i) ASSERT_EQ(Track_AddFxByClsid(project, to, CLSID_FxKitGain), S_OK);
  ASSERT_FALSE(Track_CanAddFx(to));
  EXPECT_EQ(TrackView_DropOnView(&view, dragged, 100, y, KVTVDROP_OVER), KVTVDROP_REFUSE);
  OpenList_Destroy(dragged);

  // A MIDI track takes no package.
  tKVTRACK* midi = nullptr;
  // Inserted at position 0, the MIDI track pushes the others down, so the rows are laid out again
  // and the new y is taken from row 0 before the drop is aimed.
  ASSERT_EQ(Project_AddTrackAt(&midi, project, KVSTREAM_MIDI, 0, u"Keys"), S_OK);
  TrackView_LayoutRows(&view);
  const int midiY = (view.rows[0].full.top + view.rows[0].full.bottom) / 2;
  ASSERT_EQ(TrackView_GetRowTrack(&view, 0), midi);
  // The preference still allows any effect here, so the refusal comes from the track being MIDI.
  EXPECT_EQ(TrackView_DropOnView(&view, files, 100, midiY, KVTVDROP_OVER), KVTVDROP_REFUSE);
  OpenList_Destroy(files);
  // TearDown resets the preferences without a refresh, so the setting is put back here together
  // with the refresh that later tests depend on.
  ProjPrefs_SetDword(kPrefAllowAnyFXAsTrackInsert, 0);
  TrackFx_RefreshSettings();
}

}  // namespace
