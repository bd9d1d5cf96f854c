// Effect envelopes on a real project's audio track: the slot re-mapping of
// chain edits, orphans kept or removed, the shown envelope's cycling, the
// automation switch, the chooser's numbering in page order with its undo
// step, its limit of a hundred parameters, the starting value of a new
// envelope, and a bus chain's parameter lookup.
#include "mixer/fxenvelopes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mixer/fxautochooser.h"
#include "mixer/fxview.h"
#include "mixer/fxview_automation.h"
#include "mixer/pluginchooser.h"
#include "mixer/plugintree.h"
#include "playback/mixerstate.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/tracklist_items.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "tests/support/test_env.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"
#include "platform/msgbox.h"
#include "tarnk/core/text/messagebox.h"
#include "prefs/prefids.h"
#include "trackview/trackview.h"
#include "tracks/envelope_fxlookup.h"
#include "tracks/track.h"
#include "tracks/trackfx.h"

namespace {

// Gives a test a real project with one audio track, whose envelope set is edited directly through
// AddEnvelope or by way of the code under test. The undo journal is real too, so a test can count
// steps and move them back and forth.
class FxEnvelopesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Preferences outlive a single test, and one test below leaves its warning preference set, so
    // they are reset here and again in TearDown.
    ProjPrefs_Reset();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    fxtest::RegisterKit();
    // No installed plug-ins are listed: pages show no registered names.
    PlugInList_Set(nullptr);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    // The project's journal is replaced by one in the test's own folder. The folder is a fixture
    // member and is removed only after TearDown, so it outlives the project that writes to it.
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"Guitar"), S_OK);
  }
  // The project goes before CoUninitialize because its tracks hold plug-in COM objects, which must
  // be released while COM is still up.
  void TearDown() override {
    Project_Destroy(project, 0);
    PlugInList_Free();
    CoUninitialize();
    ProjPrefs_Reset();
  }
  tKVENVELOPESET* Set() { return &track->envelopes; }
  // Adds an envelope with range 0 to 1 and value 0.5 at the end of the track's set. The ASSERT
  // lines return from this helper only, so after a failure here the calling test still runs on.
  void AddEnvelope(DWORD id, LONG slot, DWORD param = 0) {
    tKVENVELOPE* e = nullptr;
    ASSERT_EQ(Envelope_Create(&e, 0.0f, 1.0f, 0.5f, id, 0, nullptr), S_OK);
    // Envelope_Create takes neither slot nor parameter, so both are filled in before the set gets
    // the envelope.
    e->fxIndex = slot;
    e->fxParam = param;
    ASSERT_EQ(EnvEdit_AddEnvelope(Set(), e, -1), S_OK);
  }
  // id -> slot of every effect envelope.
  std::map<DWORD, LONG> Slots() {
    // Keyed by id, so comparisons ignore the order of the list. Track envelopes such as volume are
    // taken in as well, and an expectation must name them. A set that has no list yet gives an
    // empty map.
    std::map<DWORD, LONG> out;
    for (LONG i = 0; Set()->envelopes && i < Set()->envelopes->count; ++i) {
      const tKVENVELOPE* e = static_cast<tKVENVELOPE**>(Set()->envelopes->items)[i];
      out[e->id] = e->fxIndex;
    }
    return out;
  }
  tKVENVELOPE* Find(DWORD id) { return EnvEdit_FindEnvelope(Set(), id); }
  void AddFx(REFCLSID clsid, int n = 1) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(Track_AddFxByClsid(project, track, clsid), S_OK);
  }
  tKVUNDOJOURNAL* Journal() { return Project_GetUndoManager(project); }
  DWORD Steps() { return UndoFile_GetStepCount(&Journal()->undo); }
  // A step is moved from the undo file to the redo file. Redo is the same call with the two files
  // exchanged.
  void Undo() { ASSERT_EQ(UndoJournal_MoveStep(Journal(), &Journal()->undo, &Journal()->redo, nullptr), S_OK); }
  void Redo() { ASSERT_EQ(UndoJournal_MoveStep(Journal(), &Journal()->redo, &Journal()->undo, nullptr), S_OK); }

  tarn_test::TempDir dir;
  tKVPROJECT* project = nullptr;
  tKVTRACK* track = nullptr;
};

// Envelopes 128 on slot 0, 129 and 130 on slot 1, 131 on slot 2 of a chain
// of three; -1 in the expectation: removed.
TEST_F(FxEnvelopesTest, ChainEditsCarryEnvelopesWithTheirPlugIns) {
  // A from of -1 is an insertion and a to of -1 a deletion; envelopes of a deleted slot are simply
  // absent from the expectation. Moving 0 to 2 puts 128 on slot 2 while slots 1 and 2 close up, so
  // 129 and 130 land on 0 and 131 on 1. A deletion must give the same result whether the count is
  // taken before it (3) or after it (2); the insertions pass the length after it.
  struct Case {
    const char* name;
    LONG from, to, count;
    std::map<DWORD, LONG> expected;
  } cases[] = {
      {"delete 1 of 3", 1, -1, 3, {{128, 0}, {131, 1}}},
      {"delete 1 of 3, counted after", 1, -1, 2, {{128, 0}, {131, 1}}},
      {"move 0 to 2", 0, 2, 3, {{128, 2}, {129, 0}, {130, 0}, {131, 1}}},
      {"move 2 to 0", 2, 0, 3, {{128, 1}, {129, 2}, {130, 2}, {131, 0}}},
      {"insert at 0", -1, 0, 4, {{128, 1}, {129, 2}, {130, 2}, {131, 3}}},
      {"insert at the end", -1, 3, 4, {{128, 0}, {129, 1}, {130, 1}, {131, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one track, so the envelopes of the case before must go first.
    EnvEdit_FreeEnvelopes(Set());
    AddEnvelope(128, 0);
    AddEnvelope(129, 1);
    AddEnvelope(130, 1);
    AddEnvelope(131, 2);
    // The volume envelope's slot is -1, the same number that from holds for an insertion. A
    // re-mapping that compared slots alone would take it along to the new slot.
    AddEnvelope(KVENV_VOLUME, -1);
    Track_OnFxChainEdit(track, c.from, c.to, c.count);
    std::map<DWORD, LONG> expected = c.expected;
    expected[KVENV_VOLUME] = -1;  // not bound: never moves
    EXPECT_EQ(Slots(), expected);
  }
}

TEST_F(FxEnvelopesTest, SlotMapsOrphanEnvelopesThatAreKeptOrRemoved) {
  AddEnvelope(128, 0);
  AddEnvelope(129, 1);
  AddEnvelope(130, 2);
  // A swap: the marks keep each envelope from moving twice.
  const tKVFXSLOTMOVE swap[] = {{0, 1}, {1, 0}};
  // Applied one entry after the other without marks, the first would put 128 on slot 1 beside 129,
  // and the second would then carry both to slot 0.
  Track_ApplyFxSlotMap(swap, 2, track);
  EXPECT_EQ(Slots(), (std::map<DWORD, LONG>{{128, 1}, {129, 0}, {130, 2}}));

  // A target of -1 only marks the envelope as orphaned. It stays in the set until the caller
  // decides, by keeping the orphans, which clears the mark, or by removing them.
  const tKVFXSLOTMOVE gone[] = {{2, -1}};
  Track_ApplyFxSlotMap(gone, 1, track);
  EXPECT_EQ(Slots().size(), 3u);
  EXPECT_TRUE(Find(130)->fxOrphaned);
  EXPECT_FALSE(Find(128)->fxOrphaned);
  Track_KeepOrphanedFxEnvelopes(track);
  EXPECT_FALSE(Find(130)->fxOrphaned);

  // The same map has to find 130 a second time, which works only if orphaning and keeping left its
  // slot at 2.
  Track_ApplyFxSlotMap(gone, 1, track);
  Track_RemoveOrphanedFxEnvelopes(track);
  EXPECT_EQ(Slots(), (std::map<DWORD, LONG>{{128, 1}, {129, 0}}));

  // Marking without a map orphans the effect envelopes of the whole track, so the removal that
  // follows empties the set of them.
  Track_MarkFxEnvelopesOrphaned(track);
  Track_RemoveOrphanedFxEnvelopes(track);
  EXPECT_FALSE(EnvelopeSet_HasFxEnvelopes(Set()));
}

TEST_F(FxEnvelopesTest, CyclingStepsThroughThePlugInsEnvelopesThenAllAndNone) {
  AddFx(CLSID_FxKitParams, 2);
  // The shown list holds the active id after each step, not counting the start. Forward, the
  // circle runs from none through the envelopes to all and back to none; backward it runs the
  // other way. In the last case 128 on slot 0 comes first although 129 was added before it, so the
  // order of the list does not decide.
  struct Case {
    const char* name;
    std::vector<std::pair<DWORD, LONG>> envelopes;
    LONG start;
    BOOL forward;
    std::vector<LONG> shown;
  } cases[] = {
      {"forward, one plug-in", {{130, 0}, {131, 0}}, KVFXENV_NONE, TRUE, {130, 131, KVFXENV_ALL, KVFXENV_NONE, 130}},
      {"backward, one plug-in", {{130, 0}, {131, 0}}, KVFXENV_ALL, FALSE, {131, 130, KVFXENV_NONE, KVFXENV_ALL}},
      {"forward, two plug-ins", {{129, 1}, {128, 0}, {130, 1}}, KVFXENV_NONE, TRUE, {128, 129, 130, KVFXENV_ALL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvEdit_FreeEnvelopes(Set());
    for (const auto& [id, slot] : c.envelopes) AddEnvelope(id, slot);
    // The start is set anew for each case, since the active id would otherwise carry over from the
    // last step of the case before.
    EnvelopeSet_SetActive(Set(), c.start);
    for (LONG expected : c.shown) {
      EnvelopeSet_CycleActive(Set(), c.forward);
      EXPECT_EQ(Set()->activeEffectId, expected);
    }
  }
  // Without effect envelopes nothing changes.
  EnvEdit_FreeEnvelopes(Set());
  // With nothing to step through, the active id must stay at none and not move on to all.
  EnvelopeSet_SetActive(Set(), KVFXENV_NONE);
  EnvelopeSet_CycleActive(Set(), TRUE);
  EXPECT_EQ(Set()->activeEffectId, KVFXENV_NONE);
}

TEST_F(FxEnvelopesTest, TheFirstEnvelopeOfASlotDecidesItsAutomationSwitch) {
  AddEnvelope(129, 0);
  AddEnvelope(128, 1);
  AddEnvelope(130, 1);
  BOOL found = FALSE;
  EXPECT_TRUE(EnvelopeSet_IsFxAutomationOn(Set(), 1, &found));
  EXPECT_TRUE(found);
  // Slot 2 has no envelopes. The return value alone could not tell that from automation switched
  // off, which is what the found flag is for.
  EXPECT_FALSE(EnvelopeSet_IsFxAutomationOn(Set(), 2, &found));
  EXPECT_FALSE(found);
  // Slot 1 now has 128 on and 130 off. Since 128 comes first, the slot counts as on, so the toggle
  // switches it off and returns the new state, FALSE.
  Find(130)->flags |= KVENVF_BYPASSED;  // only the first counts
  EXPECT_FALSE(EnvelopeSet_ToggleFxAutomation(Set(), 1, project));
  EXPECT_TRUE(Find(128)->flags & KVENVF_BYPASSED);
  EXPECT_TRUE(Find(130)->flags & KVENVF_BYPASSED);
  // Envelope 129 belongs to slot 0 and must not follow the switch of slot 1.
  EXPECT_FALSE(Find(129)->flags & KVENVF_BYPASSED);
  // Switching on clears the bypass of 130 too, although it had been bypassed by itself before the
  // first toggle: single states within a slot are not remembered.
  EXPECT_TRUE(EnvelopeSet_ToggleFxAutomation(Set(), 1, project));
  EXPECT_FALSE(Find(130)->flags & KVENVF_BYPASSED);
  // The lowest id's slot, whatever the list order.
  EXPECT_TRUE(Track_FirstFxEnvelopeIsFor(track, 1));
  EXPECT_FALSE(Track_FirstFxEnvelopeIsFor(track, 0));
  Track_RemoveFxEnvelopes(track);
  EXPECT_FALSE(EnvelopeSet_HasFxBoundEnvelopes(Set()));
}

TEST_F(FxEnvelopesTest, ChooserNumbersCheckedParametersInPageOrderAsOneUndoStep) {
  AddFx(CLSID_FxKitParams);
  AddFx(CLSID_FxKitGain);  // no parameters: a page without a list
  AddFx(CLSID_FxKitParams);
  EXPECT_TRUE(Track_HasFxAutomation(track));
  // Parameter 1 of plug-in 2 was automated as 128, parameter 3 of plug-in 0
  // as 140; parameter 2 of plug-in 0 as 150 is about to be unchecked.
  AddEnvelope(128, 2, 1);
  // Ids and slots run against each other on purpose: the lowest id is on the last plug-in, so
  // numbering in page order has to change them.
  AddEnvelope(140, 0, 3);
  AddEnvelope(150, 0, 2);
  tKVFXAUTOMODEL model;
  ASSERT_EQ(FxAutoChooser_BuildForTrack(track, Set(), &model), S_OK);
  ASSERT_EQ(model.pages.size(), 3u);
  EXPECT_EQ(std::u16string(model.title), u"Guitar");
  EXPECT_TRUE(model.pages[0].hasParams);
  EXPECT_FALSE(model.pages[1].hasParams);
  ASSERT_EQ(model.pages[0].params.size(), 4u);
  EXPECT_EQ(std::u16string(model.pages[0].params[1].label), u"Drive");
  // A box is checked where the set has an envelope for that slot and parameter. Page 0 shows
  // parameters 2 and 3, from 150 and 140, and page 2 shows parameter 1, from 128.
  EXPECT_EQ(model.pages[0].checked, (std::vector<LONG>{0, 0, 1, 1}));
  EXPECT_EQ(model.pages[2].checked, (std::vector<LONG>{0, 1, 0, 0}));
  model.pages[0].checked[2] = 0;
  model.pages[0].checked[1] = 1;  // new
  const DWORD before = Steps();
  // Removing 150, adding a new envelope and renumbering the others all have to fall into one undo
  // step.
  ASSERT_EQ(FxAutoChooser_Apply(&model), S_OK);
  FxAutoChooser_Free(&model);
  EXPECT_EQ(Steps(), before + 1);
  // Page 0 parameter 1 (new), page 0 parameter 3 (was 140), page 2
  // parameter 1 (was 128).
  EXPECT_EQ(Slots(), (std::map<DWORD, LONG>{{128, 0}, {129, 0}, {130, 2}}));
  // Two envelopes share slot 0, so the map of slots cannot tell which is which; their parameters
  // settle it.
  EXPECT_EQ(Find(128)->fxParam, 1u);
  EXPECT_EQ(Find(129)->fxParam, 3u);
  EXPECT_EQ(Find(130)->fxParam, 1u);
  EXPECT_EQ(Set()->activeEffectId, KVFXENV_ALL);
  // Undo must bring back the old ids as well as the removed envelope 150, and not just take the
  // new one away.
  Undo();
  EXPECT_EQ(Slots(), (std::map<DWORD, LONG>{{128, 2}, {140, 0}, {150, 0}}));
  Redo();
  EXPECT_EQ(Slots(), (std::map<DWORD, LONG>{{128, 0}, {129, 0}, {130, 2}}));
}

TEST_F(FxEnvelopesTest, NewEnvelopesStartAtThePlugInsValueWithinRange) {
  AddFx(CLSID_FxKitParams);
  PlatComPtr<IMediaParams> params;
  ASSERT_EQ(Track_GetFxEntry(track, 0)->filter->QueryInterface(IID_IMediaParams, params.putVoid()), S_OK);
  // The envelope's start is held to the parameter's range, so 7.5 is expected to become 2.0 below,
  // while 25 passes unchanged.
  params->SetParam(0, 7.5f);   // Gain 0..2: above the range
  params->SetParam(2, 25.0f);  // Mix 0..100: inside
  tKVFXAUTOMODEL model;
  ASSERT_EQ(FxAutoChooser_BuildForTrack(track, Set(), &model), S_OK);
  // Parameters 0 and 2 are checked, so in page order they become 128 and 129.
  model.pages[0].checked = {1, 0, 1, 0};
  ASSERT_EQ(FxAutoChooser_Apply(&model), S_OK);
  FxAutoChooser_Free(&model);
  ASSERT_TRUE(Find(128) && Find(129));
  EXPECT_FLOAT_EQ(Envelope_GetValueAt(Find(128), 0, 0), 2.0f);
  EXPECT_FLOAT_EQ(Envelope_GetValueAt(Find(129), 0, 0), 25.0f);
  EXPECT_FLOAT_EQ(Find(129)->max, 100.0f);
}

// A plug-in's automation is switched on and off as a whole: a parameter
// added while it is off starts off too. Only a plug-in's first automated
// parameter flags the project's effect automation as new.
TEST_F(FxEnvelopesTest, ANewParameterOfAPlugInWhoseAutomationIsOffStartsOff) {
  AddFx(CLSID_FxKitParams);
  AddFx(CLSID_FxKitParams);
  // Only the range is filled in; the other members stay zero.
  MP_PARAMINFO info{};
  info.mpdMinValue = 0.0f;
  info.mpdMaxValue = 2.0f;
  const CLSID clsid = CLSID_FxKitParams;
  // The dirty bits are cleared before a call under test, so that the bit checked afterwards can
  // only have come from that call.
  project->dirty->store(0);
  ASSERT_EQ(Track_CreateFxAutomation(project, Set(), 128, 0, &info, 0, &clsid, 5.0f), S_OK);
  EXPECT_TRUE(project->dirty->load() & 0x2000u) << "the plug-in's first";
  EXPECT_FLOAT_EQ(Envelope_GetValueAt(Find(128), 0, 0), 2.0f) << "the anchor at the value, held to the range";
  EXPECT_FALSE(EnvelopeSet_ToggleFxAutomation(Set(), 0, project));  // off
  project->dirty->store(0);
  // The same slot 0 gets a second parameter while its automation is off. The new envelope takes
  // over the bypass, and the dirty bit stays clear because the plug-in already had an automated
  // parameter.
  ASSERT_EQ(Track_CreateFxAutomation(project, Set(), 129, 1, &info, 0, &clsid, 1.0f), S_OK);
  EXPECT_TRUE(Find(129)->flags & KVENVF_BYPASSED) << "joins its plug-in's switch";
  EXPECT_FALSE(project->dirty->load() & 0x2000u);
  ASSERT_EQ(Track_CreateFxAutomation(project, Set(), 130, 1, &info, 1, &clsid, 1.0f), S_OK);
  EXPECT_FALSE(Find(130)->flags & KVENVF_BYPASSED) << "another plug-in's switch is its own";
  // Id 300 is refused, while 128 to 130 went through with the same range and plug-in.
  EXPECT_EQ(Track_CreateFxAutomation(project, Set(), 300, 0, &info, 1, &clsid, 1.0f), E_INVALIDARG);
}

TEST_F(FxEnvelopesTest, ChooserRefusesMoreThanAHundredCheckedParameters) {
  // The model is filled by hand, so no real chain of 26 plug-ins is needed. With four checked
  // parameters a page, 26 pages give 104, just over the limit.
  tKVFXAUTOMODEL model;
  model.project = project;
  model.set = Set();
  model.track = track;
  for (int p = 0; p < 26; ++p) {
    model.pages.emplace_back();
    model.pages.back().slot = p;
    model.pages.back().hasParams = true;
    model.pages.back().params.resize(4);
    model.pages.back().checked.assign(4, 1);
  }
  ASSERT_EQ(FxAutoChooser_CheckedCount(&model), 104);
  const DWORD before = Steps();
  EXPECT_EQ(FxAutoChooser_Apply(&model), KVFXAUTO_E_TOOMANY);
  // The refusal has to come before anything is touched: no step is written and no envelope made.
  EXPECT_EQ(Steps(), before);
  EXPECT_FALSE(EnvelopeSet_HasFxEnvelopes(Set()));
}

// The chain window's automation controls on the track's second plug-in.
TEST_F(FxEnvelopesTest, AutomationSwitchIsOneStepAndTheCursorValuesReachThePlugIn) {
  AddFx(CLSID_FxKitGain);
  AddFx(CLSID_FxKitParams);
  tKVENVELOPE* e = nullptr;
  // The envelope begins at 2.0 and gets a point of 8.0 at position 1000, so the two cursor
  // positions used below have different values.
  ASSERT_EQ(Envelope_Create(&e, 0.0f, 10.0f, 2.0f, 128, 0, nullptr), S_OK);
  e->fxIndex = 1;
  e->fxParam = 1;  // Drive
  ASSERT_EQ(EnvEdit_AddEnvelope(Set(), e, -1), S_OK);
  Envelope_InsertPoint(Set(), e, 1000, 8.0f, TRUE);
  tKVTRACKVIEW view{};
  TrackView_InitData(&view, nullptr);
  view.project = project;
  view.cursor = 1000;
  // The automation calls are given no cursor; they find it through the main view, which is why a
  // view is needed although no window exists.
  TrackView_SetMain(&view);
  const tKVFXVIEWAUTO automation{{KVFXVIEW_KIND_TRACK, project, 0, 99, nullptr, track}, 1, nullptr, TRUE, FALSE, FALSE};
  PlatComPtr<IMediaParams> params;
  ASSERT_EQ(FxView_QueryPlugIn(automation.target, 1, IID_IMediaParams, params.putVoid()), S_OK);
  float drive = -1.0f;

  EXPECT_EQ(FxView_ApplyAutomationAtCursor(automation), 1);
  params->GetParam(1, &drive);
  EXPECT_FLOAT_EQ(drive, 8.0f);
  // A plug-in without parameters, or no page shown: nothing is set.
  EXPECT_EQ(FxView_ApplyAutomationAtCursor({automation.target, 0, nullptr, TRUE, FALSE, FALSE}), 0);
  EXPECT_EQ(FxView_ApplyAutomationAtCursor({automation.target, 1, nullptr, FALSE, FALSE, FALSE}), 0);

  const DWORD before = Steps();
  EXPECT_EQ(FxView_ToggleAutomation(automation), S_OK);
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_TRUE(Find(128)->flags & KVENVF_BYPASSED);
  // Switched off: moving the cursor leaves the plug-in's value.
  params->SetParam(1, 3.0f);
  // The envelope starts at 2.0, so the 3.0 set by hand would be overwritten here if bypassed
  // automation were still applied.
  view.cursor = 0;
  EXPECT_EQ(FxView_ApplyAutomationAtCursor(automation), 0);
  params->GetParam(1, &drive);
  EXPECT_FLOAT_EQ(drive, 3.0f);
  Undo();
  EXPECT_FALSE(Find(128)->flags & KVENVF_BYPASSED);
  Redo();
  EXPECT_TRUE(Find(128)->flags & KVENVF_BYPASSED);
  // Plug-in 0 has no envelopes: no step.
  EXPECT_EQ(FxView_ToggleAutomation({automation.target, 0, nullptr, TRUE, FALSE, FALSE}), S_FALSE);
  EXPECT_EQ(Steps(), before + 1);
  // The view is a local of this test, so the global pointer to it has to be cleared before it goes
  // out of scope.
  TrackView_SetMain(nullptr);
}

// The questions' answers, taken in turn; every question counted.
std::vector<int> g_fxeAnswers;
int g_fxeAsked = 0;
int CALLBACK FxEnvelopesTest_Answer(LPVOID, HWND, LPCWSTR, LPCWSTR, UINT) {
  ++g_fxeAsked;
  // With the answers used up a question is cancelled at once, so an unexpected one shows in the
  // count and does not block the test.
  if (g_fxeAnswers.empty()) return IDCANCEL;
  const int answer = g_fxeAnswers.front();
  g_fxeAnswers.erase(g_fxeAnswers.begin());
  return answer;
}

TEST_F(FxEnvelopesTest, RemovingAnAutomatedPlugInAsksUntilToldNotTo) {
  AddFx(CLSID_FxKitParams, 2);
  AddEnvelope(128, 1);
  const tKVFXVIEWAUTO automation{{KVFXVIEW_KIND_TRACK, project, 0, 99, nullptr, track}, 1, nullptr, TRUE, FALSE, FALSE};
  KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test");
  ASSERT_TRUE(KvMsgBoxSetHook(FxEnvelopesTest_Answer, nullptr));
  g_fxeAsked = 0;
  // The first question is answered No, which must give 0 and keep the plug-in; the second is
  // answered Yes and gives 1.
  g_fxeAnswers = {IDNO, IDYES};
  EXPECT_EQ(FxView_ConfirmAutomationLoss(automation, 0), 1) << "no envelopes on slot 0: no question";
  EXPECT_EQ(g_fxeAsked, 0);
  EXPECT_EQ(FxView_ConfirmAutomationLoss(automation, 1), 0);
  EXPECT_EQ(FxView_ConfirmAutomationLoss(automation, 1), 1);
  EXPECT_EQ(g_fxeAsked, 2);
  // With the warning turned off the removal is agreed to without a question, so the count stays at
  // 2.
  ProjPrefs_SetDword(kPrefNoWarnOnAutomatablePlugInRemoval, 1);
  EXPECT_EQ(FxView_ConfirmAutomationLoss(automation, 1), 1);
  EXPECT_EQ(g_fxeAsked, 2);
  KvMsgBoxSetHook(nullptr, nullptr);
}

// The chooser's Remove asks only for a plug-in that had envelopes where the
// chain was last handed over; a plug-in added since has none.
TEST_F(FxEnvelopesTest, TheChoosersRemoveAsksOnlyForAPlugInWithEnvelopes) {
  AddEnvelope(128, 1);
  LONG selected = 0;
  tKVPLUGINCHOOSERPARAMS* params =
      PlugInChooser_MakeParams(nullptr, u"Chooser", 1, nullptr, 1, 1, FALSE, track, &selected);
  ASSERT_NE(params, nullptr);
  tKVPLUGINCHAIN chain;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(PlugInChain_Add(&chain, CLSID_FxKitParams, u"P"), S_OK);
  // An entry's lastIndex is its slot when the chain was last handed over. Entries 0 and 1 keep
  // theirs and the third gets -1 as newly added, which fits a count of 2 at that time.
  for (LONG i = 0; i < 2; ++i) chain.entries[static_cast<size_t>(i)]->lastIndex = i;
  chain.entries[2]->lastIndex = -1;
  chain.countAtApply = 2;
  tKVPLUGINCHOOSER chooser;
  ASSERT_EQ(PlugInChooser_Begin(&chooser, params, &chain), S_OK);
  KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test");
  ASSERT_TRUE(KvMsgBoxSetHook(FxEnvelopesTest_Answer, nullptr));
  g_fxeAsked = 0;
  g_fxeAnswers = {IDNO, IDYES};
  // The asked numbers add up over the cases. Entry 0 has no envelopes and entry 2 no former slot,
  // so neither asks. Entry 1 asks twice: No stops the removal, Yes lets it go on.
  struct Case {
    LONG selected;
    BOOL goOn;
    int asked;
  } cases[] = {{0, TRUE, 0}, {2, TRUE, 0}, {1, FALSE, 1}, {1, TRUE, 2}};
  for (const Case& c : cases) {
    chooser.selected = c.selected;
    EXPECT_EQ(PlugInChooser_ConfirmRemove(&chooser, nullptr), c.goOn) << c.selected;
    EXPECT_EQ(g_fxeAsked, c.asked) << c.selected;
  }
  ProjPrefs_SetDword(kPrefNoWarnOnAutomatablePlugInRemoval, 1);
  EXPECT_TRUE(PlugInChooser_ConfirmRemove(&chooser, nullptr));
  EXPECT_EQ(g_fxeAsked, 2);
  ProjPrefs_SetDword(kPrefNoWarnOnAutomatablePlugInRemoval, 0);
  KvMsgBoxSetHook(nullptr, nullptr);
  // The chooser is ended before its chain is cleared and before the parameters it was begun with
  // are freed.
  PlugInChooser_End(&chooser);
  PlugInChain_Clear(&chooser.chain);
  PlugInChooser_FreeParams(params);
}

}  // namespace
