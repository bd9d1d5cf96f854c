// Small project operations: the undo edit mark, tracks playing a media,
// stream lookups, groove uses moving with their holder, the replacement
// question and list reuse.
#include "project/project_maintenance.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/com/unknown.h"
#include "platform/msgbox.h"
#include "project/buses.h"
#include "tarnk/fxhost/fxapi.h"
#include "platform/window/modal.h"
#include "project/groovepool_edits.h"
#include "project/tracklist.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "support/test_env.h"
#include "tests/tarn/project/project_fixture.h"

namespace {

// Exercises small project operations against a real project: change marks on tracks, stream
// lookups, bus effect bypass, groove use counts and the question asked before a groove is
// replaced. The fixture swaps the project's undo journal for one kept in a temporary directory.
// Tests often write record fields directly instead of going through the setters, so they must
// detach media and bus lists again before the base teardown destroys the project. Message boxes
// are answered from a queue that has to be filled before the call that asks.
class ProjectMaintenanceTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    // The old journal goes first, so that the project holds just the one created in the test's own
    // directory.
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
  }
  void TearDown() override {
    // The queue is program-wide; an answer left over here would reply to a question in a later
    // test.
    Plat_ClearModalAnswers();
    ProjectTest::TearDown();
  }
  tarn_test::TempDir dir;
};

TEST_F(ProjectMaintenanceTest, EditMarkMediaUsersAndStreams) {
  Undo_NoteSaved(project, 1);
  EXPECT_EQ(Project_GetUndoEditMark(project), 1u);
  Project_ClearUndoEditMark(project);
  EXPECT_EQ(Project_GetUndoEditMark(project), 0u);
  EXPECT_EQ(Project_GetProjectWords(project), project->projectWords);
  EXPECT_EQ(Project_GetTrackTree(project), project->treeRoot);

  tKVMEDIA* media = nullptr;
  MediaPool_OpenMedia(&project->mediaMap, u"C:\\Loops\\beat.wav", &media, 1);
  ASSERT_NE(media, nullptr);
  tKVMEDIASTREAM* audio = nullptr;
  // The stream is added by hand, so the audio lookup below has a known record to find while the
  // video lookup has none.
  ASSERT_EQ(Media_AddStream(media, KVMEDIASTREAM_AUDIO, &audio), S_OK);
  tKVTRACK* a = nullptr;
  tKVTRACK* b = nullptr;
  ASSERT_EQ(Project_CreateTrackAt(&a, project, KVSTREAM_AUDIO, -1, u"A"), S_OK);
  ASSERT_EQ(Project_CreateTrackAt(&b, project, KVSTREAM_AUDIO, -1, u"B"), S_OK);
  // Set directly, bypassing Track_SetMedia, which is why the pointer is also cleared by hand
  // before the media is released.
  a->media = media;
  // Both marks are cleared first, so a set mark afterwards can only come from the call under test.
  a->flags &= ~KVTRACKF_CHANGED;
  b->flags &= ~KVTRACKF_CHANGED;
  Project_MarkMediaUsersChanged(project, media);
  EXPECT_TRUE(a->flags & KVTRACKF_CHANGED);
  EXPECT_FALSE(b->flags & KVTRACKF_CHANGED);
  // The lookup refuses offline media, so the flag is taken off for the lookups that should succeed
  // and put back for the one that should not.
  media->flags &= ~KVMEDIA_OFFLINE;
  EXPECT_EQ(Track_FindMediaStream(a, KVMEDIASTREAM_AUDIO), audio);
  EXPECT_EQ(Track_FindMediaStream(a, KVMEDIASTREAM_VIDEO), nullptr);
  EXPECT_EQ(Track_FindMediaStream(b, KVMEDIASTREAM_AUDIO), nullptr);
  media->flags |= KVMEDIA_OFFLINE;
  EXPECT_EQ(Track_FindMediaStream(a, KVMEDIASTREAM_AUDIO), nullptr) << "an offline media offers no stream";
  // The track lets go before the release, so that it is not left pointing at a media the pool may
  // have dropped.
  a->media = nullptr;
  MediaPool_ReleaseMedia(&project->mediaMap, media);

  tKVLIST* list = nullptr;
  // With a null pointer the call creates a list; given an existing one, as below, it empties that
  // list and keeps the same pointer, so other holders of it stay valid.
  ASSERT_EQ(List_ResetOrCreate(&list, sizeof(DWORD)), S_OK);
  ASSERT_NE(list, nullptr);
  DWORD v = 7;
  KvList_InsertOne(list, -1, &v);
  tKVLIST* same = list;
  ASSERT_EQ(List_ResetOrCreate(&list, sizeof(DWORD)), S_OK);
  EXPECT_EQ(list, same);
  EXPECT_EQ(list->count, 0);
  KvList_Destroy(list);
}

// Tracks whose media changed on disk are marked for rebuilding; a MIDI
// track or an unchanged media is left alone.
TEST_F(ProjectMaintenanceTest, ChangedMediaMarksItsAudioTracksOnly) {
  tKVMEDIA* changed = nullptr;
  tKVMEDIA* same = nullptr;
  MediaPool_OpenMedia(&project->mediaMap, u"C:\\Loops\\changed.wav", &changed, 1);
  MediaPool_OpenMedia(&project->mediaMap, u"C:\\Loops\\same.wav", &same, 1);
  ASSERT_TRUE(changed && same);
  // The reload flag is set by hand, so no file has to change on disk for the test.
  changed->flags |= KVMEDIA_RELOADED;
  const struct {
    DWORD kind;
    tKVMEDIA* media;
    bool marked;
  } cases[] = {{KVSTREAM_AUDIO, changed, true}, {KVSTREAM_AUDIO, same, false}, {KVSTREAM_MIDI, changed, false},
               {KVSTREAM_AUDIO, nullptr, false}};
  std::vector<tKVTRACK*> tracks;
  // One track per case, in the same order, because the check below pairs tracks and cases by
  // index.
  for (const auto& c : cases) {
    tKVTRACK* t = nullptr;
    ASSERT_EQ(Project_CreateTrackAt(&t, project, c.kind, -1, u"T"), S_OK);
    t->media = c.media;
    t->flags &= ~KVTRACKF_CHANGED;
    tracks.push_back(t);
  }
  Project_MarkChangedMediaEvents(project);
  for (size_t i = 0; i < tracks.size(); ++i) {
    EXPECT_EQ((tracks[i]->flags & KVTRACKF_CHANGED) != 0, cases[i].marked) << i;
    tracks[i]->media = nullptr;
  }
  // A null project must be accepted without a crash; there is no result to compare.
  Project_MarkChangedMediaEvents(nullptr);
  MediaPool_ReleaseMedia(&project->mediaMap, changed);
  MediaPool_ReleaseMedia(&project->mediaMap, same);
}

// A bus that reports an effect chain (or none).
struct MaintenanceBus : IKVMixerIn {
  // The chain is borrowed without a reference, so whoever makes the bus must keep the chain alive
  // for as long as the bus is used.
  explicit MaintenanceBus(EBUSTYPE t, IUnknown* c) : type(t), chain(c) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The count is fixed because the object lives on the test's stack; Release must never delete it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }
  EBUSTYPE STDMETHODCALLTYPE GetBusType() override { return type; }
  LONG STDMETHODCALLTYPE GetPortNumber() override { return 0; }
  // The caller receives its own reference and has to release it. Without a chain the answer is
  // S_FALSE with a null pointer, which still passes a SUCCEEDED check, so callers must test the
  // pointer or the exact code.
  HRESULT STDMETHODCALLTYPE GetEffectChain(IUnknown** out) override {
    *out = chain;
    if (chain) chain->AddRef();
    return chain ? S_OK : S_FALSE;
  }
  EBUSTYPE type;
  IUnknown* chain;
};

// Bus effects off bypasses every bus chain, on again ends it; a bus without
// a chain is passed over.
TEST_F(ProjectMaintenanceTest, BusEffectsAreBypassedAndRunAgain) {
  // Declared before the buses that borrow them, so the chains are destroyed after those buses.
  PlatComPtr<IKVGraphBuilder> mainChain, fxChain;
  ASSERT_EQ(KvGraph_CreateInstance(IID_IKVGraphBuilder, mainChain.putVoid()), S_OK);
  ASSERT_EQ(KvGraph_CreateInstance(IID_IKVGraphBuilder, fxChain.putVoid()), S_OK);
  MaintenanceBus main(KVBUS_MAIN, mainChain.get()), fx(KVBUS_EFFECT, fxChain.get()), bare(KVBUS_AUDIO, nullptr);
  Project_InitAudioConfig(&project->audioConfig);
  ASSERT_EQ(KvList_CreateExZ(&project->audioConfig.buses, sizeof(void*), 16, 16, 0, 0, 0, 0), S_OK);
  for (IKVMixerIn* b : {static_cast<IKVMixerIn*>(&main), static_cast<IKVMixerIn*>(&fx), static_cast<IKVMixerIn*>(&bare)})
    KvList_InsertPtr(project->audioConfig.buses, -1, b);
  auto bypassed = [](IKVGraphBuilder* g) {
    // Starts at 7, neither on nor off, so a property read that fails can't pass for a real answer.
    DWORD on = 7;
    g->GetProperty(KVGRAPH_PROP_BYPASSALL, &on);
    return on;
  };
  ASSERT_EQ(Project_EnableBusEffects(project, FALSE), S_OK);
  EXPECT_EQ(bypassed(mainChain.get()), 1u);
  EXPECT_EQ(bypassed(fxChain.get()), 1u);
  ASSERT_EQ(Project_EnableBusEffects(project, TRUE), S_OK);
  EXPECT_EQ(bypassed(mainChain.get()), 0u);
  EXPECT_EQ(bypassed(fxChain.get()), 0u);
  EXPECT_EQ(Project_EnableBusEffects(nullptr, TRUE), E_INVALIDARG);
  // The list points at buses on this stack frame. It is destroyed and its pointer cleared here, so
  // that the project's teardown finds neither the dead buses nor a freed list.
  KvList_Destroy(project->audioConfig.buses);
  project->audioConfig.buses = nullptr;
}

TEST_F(ProjectMaintenanceTest, GrooveUsesFollowTheirHolderAndReplacementAsks) {
  tKVGROOVEREC* first = nullptr;
  tKVGROOVEREC* second = nullptr;
  ASSERT_EQ(GroovePool_NewGroove(project, &first), S_OK);
  ASSERT_EQ(GroovePool_NewGroove(project, &second), S_OK);
  tKVGROOVEPOOL* pool = &project->groovePool;
  // Counts are compared with a starting value, so the test doesn't depend on how many uses a new
  // groove begins with.
  const LONG firstUses = GroovePool_UseCountByGroove(pool, first);
  const LONG secondUses = GroovePool_UseCountByGroove(pool, second);
  tKVGROOVEREC* holder = nullptr;
  GrooveRef_Set(project, &holder, first);
  EXPECT_EQ(GroovePool_UseCountByGroove(pool, first), firstUses + 1);
  // Pointing the holder at another groove must both give back the old use and take a new one:
  // first returns to its starting count and second rises by one.
  GrooveRef_Set(project, &holder, second);
  EXPECT_EQ(GroovePool_UseCountByGroove(pool, first), firstUses);
  EXPECT_EQ(GroovePool_UseCountByGroove(pool, second), secondUses + 1);
  GrooveRef_Clear(&holder, project);
  EXPECT_EQ(holder, nullptr);
  EXPECT_EQ(GroovePool_UseCountByGroove(pool, second), secondUses);

  tKVGROOVEREC* found = nullptr;
  // A free name needs no question: the result is S_FALSE, and the next line shows that no queued
  // answer was consumed.
  EXPECT_EQ(GroovePool_ConfirmReplace(project, u"No Such Groove", &found), S_FALSE);
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::MessageBox), 0);
  // Queued before the call, which would otherwise find no answer waiting. No yields
  // KVERR_CANCELLED and leaves found null; Yes yields S_OK and hands back the pooled groove.
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDNO);
  EXPECT_EQ(GroovePool_ConfirmReplace(project, first->name, &found), KVERR_CANCELLED);
  EXPECT_EQ(found, nullptr);
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDYES);
  EXPECT_EQ(GroovePool_ConfirmReplace(project, first->name, &found), S_OK);
  EXPECT_EQ(found, first);
}

// A groove added under a name joins the pool with its data; the same name
// again answers the pooled groove instead of a second one.
TEST_F(ProjectMaintenanceTest, GroovesAddedByNameJoinThePoolOnce) {
  tKVLIST* points = nullptr;
  ASSERT_EQ(GrooveData_CreatePoints(&points), S_OK);
  // The length is 3 * 24576 = 73728, and the added groove must report the same value.
  const tKVGROOVEDATA data{3 * 24576, 0, points};
  tKVGROOVEREC* added = nullptr;
  ASSERT_EQ(GroovePool_AddLocked(project, u"Swing Feel", &data, &added), S_OK);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->length, 3u * 24576);
  tKVGROOVEPOOL* pool = Project_GetGroovePool(project);
  // Taken after the first add, so an unchanged count proves that the second add made no new entry.
  const LONG count = pool->count;
  tKVGROOVEREC* again = nullptr;
  ASSERT_EQ(GroovePool_AddLocked(project, u"Swing Feel", &data, &again), S_OK);
  EXPECT_EQ(again, added);
  EXPECT_EQ(pool->count, count);
  // Null loop data is refused with E_INVALIDARG.
  EXPECT_EQ(GroovePool_AddFromLoop(project, u"From Loop", nullptr, &again), E_INVALIDARG);
  // The test made this point list and frees it itself, once both adds are done.
  KvList_Destroy(points);
}

}  // namespace
