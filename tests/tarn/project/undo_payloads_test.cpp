// Record payloads restore what the edits changed: a seeded run of edits is
// undone to the original saved bytes and redone to the edited ones.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/window/modal.h"
#include "playback/playctl.h"
#include "project/fxsources.h"
#include "project/track_units.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "support/test_env.h"
#include "tests/tarn/project/project_fixture.h"
#include "tests/tarn/project/projfile_fixture.h"
#include "tests/tarn/tracks/fxfake.h"
#include "tracks/event.h"
#include "tracks/marker.h"
#include "project/groovepool.h"
#include "project/mediamaps.h"
#include "tracks/tempomap.h"
#include "tarnk/media/summary.h"
#include "tracks/tracktree.h"
#include "tracks/loopinfo_media.h"
#include "tests/tarn/project/midi_fake.h"

namespace {

// A test mostly runs the same course: take the saved image, open a step, record what is about to
// change, change it, close the step and take the image again. MoveAll(true) must then give back
// the first image and MoveAll(false) the second. The tests share the project of the base fixture
// and its journal j, and most of them call Fixture first so that the undo side holds only their
// own steps.
class UndoPayloadsTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    projfiletest::InstallFakes();
    // The journal the project already has is destroyed first and a new one is created in this
    // test's own temporary directory. The pointer in j is fetched only after that, because one
    // taken earlier would point to the destroyed journal.
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    j = Project_GetUndoManager(project);
  }
  void TearDown() override {
    // The hooks are reset here and not at the end of the tests, because a failed ASSERT leaves a
    // test body at once while gtest still runs TearDown. The base class is torn down last, in the
    // reverse order of SetUp.
    Track_SetMidiFactory(nullptr);
    projfiletest::RemoveFakes();
    Plat_ClearModalAnswers();
    ProjectTest::TearDown();
  }
  // The object id counter only grows (ids stay unique across undo); the
  // comparison is of everything else.
  std::string Saved() {
    // The reset is made in the live project and stays there after the call, so Saved is not a pure
    // read. The length update below changes the project too.
    project->nextObjectId = 1000;
    // Edits and undo end with the length update; rebuilding every track
    // makes the derived loop fields a function of the model alone.
    Project_UpdateLength(project, TRUE);
    // Every call overwrites the same file, but the bytes are returned as a string of their own, so
    // an image taken earlier stays valid. The check is an EXPECT because an ASSERT cannot be used
    // in a function that returns a value.
    const std::u16string path = dir.winPath() + u"\\state.prj";
    EXPECT_EQ(projfiletest::SaveTo(project, path), S_OK);
    return tarn_test::ReadFile(dir.file("state.prj"));
  }
  // A small starting project: two tracks with two events each, empty history.
  void Fixture() {
    while (project->tracks->count) Project_RemoveTrack(project, TrackAt(0), FALSE);
    // Tests run Fixture repeatedly on one project that the previous round left in its redone,
    // edited state. Tracks, history and tempo events are therefore cleared here. Other parts, such
    // as the summary, are not reset, so callers take their original image after this call.
    Undo_ClearHistory(j);
    TempoMapFreeEvents(Project_GetTempoMap(project));
    for (LPCWSTR name : {u"Drums", u"Bass"}) {
      tKVTRACK* t = nullptr;
      ASSERT_EQ(Project_CreateTrackAt(&t, project, KVSTREAM_AUDIO, -1, name), S_OK);
      ASSERT_EQ(Track_Setup(project, t, FALSE), S_OK);
      tKVEVENT* e = nullptr;
      ASSERT_EQ(Event_Create(&e, project, t, 0, 4 * 24576, 0), S_OK);
      ASSERT_EQ(Event_Create(&e, project, t, 8 * 24576, 2 * 24576, 500), S_OK);
    }
  }
  // The list stores untyped items, so the cast must match what the track list holds, which is
  // track pointers. The index is not checked: it must be at least 0 and below the track count.
  tKVTRACK* TrackAt(LONG i) { return static_cast<tKVTRACK**>(project->tracks->items)[i]; }
  // Moves every step of one side to the other.
  void MoveAll(bool undo) {
    // The steps move one at a time until the source side reports none, so the loop depends on each
    // move lowering that count. A failed move ends the function through the ASSERT, where
    // otherwise the loop would never finish.
    tKVUNDOFILE* from = undo ? &j->undo : &j->redo;
    tKVUNDOFILE* to = undo ? &j->redo : &j->undo;
    while (UndoFile_GetStepCount(from)) ASSERT_EQ(UndoJournal_MoveStep(j, from, to, nullptr), S_OK);
  }
  tarn_test::TempDir dir;
  tKVUNDOJOURNAL* j = nullptr;
};

// One undoable edit chosen by the generator, done as the views do it.
std::string UndoPayloads_Edit(tKVPROJECT* p, std::mt19937& rng, int forced = -1) {
  // Draws a value from 0 to n - 1 and uses up one number of the generator. n must not be 0, as
  // that would be a modulo by zero, which is why callers add 1 or test for an empty list first.
  // The sequence of mt19937 for a given seed is fixed by the standard.
  auto pick = [&rng](LONG n) { return static_cast<LONG>(rng() % static_cast<unsigned>(n)); };
  const LONG tracks = p->tracks->count;
  // Without a forced kind the draw gives 0 to 8. When no track is left, adding one is the only
  // choice, because t is null then and several cases dereference it. A forced kind skips that
  // guard, so its caller must provide tracks, as Fixture does.
  const int what = forced >= 0 ? forced : tracks ? pick(9) : 0;
  tKVTRACK* t = tracks ? static_cast<tKVTRACK**>(p->tracks->items)[pick(tracks)] : nullptr;
  switch (what) {
    case 0: {
      Undo_Begin(p, 48, nullptr);
      tKVTRACK* made = nullptr;
      // With two tracks the draw gives 0, 1 or 2, so the new track can land before, between or
      // after them. The record follows the creation here, since an added track can only be
      // recorded once it exists.
      Project_CreateTrackAt(&made, p, KVSTREAM_AUDIO, tracks ? pick(tracks + 1) : 0, u"New");
      Track_Setup(p, made, FALSE);
      Undo_RecordTrack(p, made, kUndoKindTrackAdded, 0);
      Undo_MarkChanged(p);
      Undo_End(p, 0);
      return "add";
    }
    case 1:
      Undo_Begin(p, 51, nullptr);
      // A removal is recorded while the object still exists, so the payload can hold what undo has
      // to bring back. The same goes for the tree node, which is recorded and destroyed before the
      // track that points to it is removed.
      Undo_RecordTrack(p, t, kUndoKindTrackRemoved, 0);
      if (t->treeNode) {
        Undo_RecordTrackNode(p, t->treeNode, kUndoKindTrackRemoved, 0);
        TrackNode_Destroy(t->treeNode);
      }
      Project_RemoveTrack(p, t, FALSE);
      Undo_MarkChanged(p);
      Undo_End(p, 0);
      return "remove";
    case 2: {
      Undo_Begin(p, 22, nullptr);
      // The header is recorded before the new name is set, so the payload holds the old one.
      // Swapping these two lines would make undo restore the name that was just given.
      Undo_RecordTrack(p, t, kUndoKindTrackHeader, 0);
      const std::string n = "Name " + std::to_string(pick(100));
      Track_SetName(p, t, std::u16string(n.begin(), n.end()).c_str());
      Undo_MarkChanged(p);
      Undo_End(p, 0);
      return "rename";
    }
    case 3:
      Undo_Begin(p, 25, nullptr);
      Undo_RecordTrack(p, t, kUndoKindTrack, 0);
      // The draw of 0 to 23 becomes a shift of -12 to 11.
      Track_SetPitchShift(t, static_cast<float>(pick(24) - 12));
      Undo_MarkChanged(p);
      Undo_End(p, 0);
      return "pitch";
    case 4: {
      Undo_Begin(p, 54, nullptr);
      Undo_RecordTrack(p, t, kUndoKindTrackEvents, 0);
      tKVEVENT* e = nullptr;
      Event_Create(&e, p, t, pick(16) * 24576, (1 + pick(4)) * 24576, pick(1000));
      Undo_MarkChanged(p);
      Undo_End(p, 0);
      return "add event";
    }
    case 5:
      // The way out for an empty track comes before Undo_Begin, so no step is left open, and
      // before the draw below, which would divide by zero with a count of 0.
      if (!t->events->count) return "nothing";
      Undo_Begin(p, 56, nullptr);
      Undo_RecordTrack(p, t, kUndoKindTrackEvents, 0);
      Track_DeleteEvent(p, t, pick(t->events->count), FALSE);
      Undo_MarkChanged(p);
      Undo_End(p, 0);
      return "delete event";
    case 6: {
      // A track added with its tree node, as the track view adds one.
      Undo_Begin(p, 48, nullptr);
      tKVTRACK* made = nullptr;
      Project_AddTrackAt(&made, p, KVSTREAM_AUDIO, -1, u"Node");
      // Track and node go into the same step as two records, so one undo takes both away and one
      // redo brings both back.
      Undo_RecordTrack(p, made, kUndoKindTrackAdded, 0);
      if (made->treeNode) Undo_RecordTrackNode(p, made->treeNode, kUndoKindTrackAdded, 0);
      Undo_MarkChanged(p);
      Undo_End(p, 0);
      return "add with node";
    }
    case 7: {
      Undo_Begin(p, 1, nullptr);
      Undo_RecordProject(p, kUndoKindProjectSummary, 0);
      const std::string text = "Title " + std::to_string(pick(100));
      KvSummary_SetItem(&p->summary, 1 + static_cast<DWORD>(pick(3)), std::u16string(text.begin(), text.end()).c_str());
      Undo_MarkChanged(p);
      Undo_End(p, 0);
      return "summary";
    }
    default:
      Undo_Begin(p, 17, nullptr);
      Undo_RecordTempo(p, 0, kUndoKindTempoEvents);
      // The first argument runs from 24576 to 196608 and so is never 0; the second runs from
      // 300000 to 790000 in steps of 10000. The map is recalculated before the step is closed.
      TempoMapSetEvent(Project_GetTempoMap(p), (1 + pick(8)) * 24576, 300000 + 10000 * pick(50), 0, 0);
      TempoMapRecalc(Project_GetTempoMap(p));
      Undo_MarkChanged(p);
      Undo_End(p, 0);
      return "tempo";
  }
}

// Where two saved images differ, for the failure message.
std::string UndoPayloads_Diff(const std::string& want, const std::string& got) {
  // Once the sizes differ, a single inserted byte would make nearly all later positions look
  // changed, so only the two sizes are reported.
  if (want.size() != got.size()) return "sizes " + std::to_string(want.size()) + " and " + std::to_string(got.size());
  std::string out;
  // The length is tested before each byte, so the text stops soon after 200 characters. A byte at
  // offset 12 that went from 65 to 66 is shown as "12:65>66 ". The casts to BYTE keep values above
  // 127 from being printed as negative numbers.
  for (size_t k = 0; k < want.size() && out.size() < 200; ++k)
    if (want[k] != got[k])
      out += std::to_string(k) + ":" + std::to_string(static_cast<BYTE>(want[k])) + ">" + std::to_string(static_cast<BYTE>(got[k])) + " ";
  return "bytes " + out;
}

TEST_F(UndoPayloadsTest, EachEditAloneUndoesAndRedoes) {
  // The names are indexed by the kind passed to UndoPayloads_Edit, so their order has to follow
  // the cases of its switch. The last one, "tempo", is kind 8 and reaches the default case.
  const char* const names[] = {"add track",    "remove track",  "rename",  "pitch", "add event",
                               "delete event", "add with node", "summary", "tempo"};
  for (int kind = 0; kind < 9; ++kind) {
    SCOPED_TRACE(names[kind]);
    Fixture();
    const std::string original = Saved();
    // Each kind starts from the same seed and so sees the same numbers. The draws must really
    // change the project: one that sets a value already present would fail the ASSERT_NE below,
    // which can happen when the seed or the order of draws is altered.
    std::mt19937 rng(5);
    UndoPayloads_Edit(project, rng, kind);
    const std::string edited = Saved();
    // An edit without effect would let the undo check pass without testing anything, so the round
    // stops here in that case.
    ASSERT_NE(edited, original);
    MoveAll(true);
    const std::string undone = Saved();
    // The images are compared inside EXPECT_TRUE, since EXPECT_EQ would print both whole files on
    // a failure. The short difference text takes their place.
    EXPECT_TRUE(undone == original) << UndoPayloads_Diff(original, undone);
    MoveAll(false);
    const std::string redone = Saved();
    EXPECT_TRUE(redone == edited) << UndoPayloads_Diff(edited, redone);
  }
}

TEST_F(UndoPayloadsTest, SeededEditsUndoToTheOriginalBytesAndRedoToTheEditedOnes) {
  for (unsigned seed = 1; seed <= 16; ++seed) {
    Fixture();
    const std::string original = Saved();
    std::mt19937 rng(seed);
    std::ostringstream sequence;
    // Each edit closes its own step, except one that returns "nothing", so up to ten steps are
    // undone in a row. Later edits can remove or rename tracks that earlier ones added, which the
    // single-edit test cannot cover.
    for (int i = 0; i < 10; ++i) sequence << UndoPayloads_Edit(project, rng) << "; ";
    const std::string edited = Saved();
    // The trace is set up after the edits because the sequence text is complete only then. It
    // names the seed and the edits, which is what is needed to repeat a failing round.
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + sequence.str());
    MoveAll(true);
    const std::string undone = Saved();
    EXPECT_TRUE(undone == original) << UndoPayloads_Diff(original, undone);
    MoveAll(false);
    const std::string redone = Saved();
    EXPECT_TRUE(redone == edited) << UndoPayloads_Diff(edited, redone);
  }
}

TEST_F(UndoPayloadsTest, GroovePoolChangeRemovesAddedAndRestoresDeletedGrooves) {
  tKVGROOVEPOOL* pool = &project->groovePool;
  tKVGROOVEREC* kept = nullptr;
  tKVGROOVEREC* doomed = nullptr;
  ASSERT_EQ(Groove_CreateDefault(u"Kept", &kept), S_OK);
  ASSERT_EQ(GroovePool_Insert(pool, kept), S_OK);
  ASSERT_EQ(Groove_CreateDefault(u"Doomed", &doomed), S_OK);
  ASSERT_EQ(GroovePool_Insert(pool, doomed), S_OK);
  ASSERT_EQ(Undo_Begin(project, 909, nullptr), S_OK);
  // One record of the whole pool, made before both changes, has to serve for the removal and the
  // insertion. Undo must therefore also delete "Added", which did not exist when the record was
  // written, and leave "Kept" alone.
  ASSERT_EQ(Undo_RecordGroove(project, kUndoKindGroovePool, nullptr), S_OK);
  ASSERT_EQ(GroovePool_Remove(pool, GroovePool_Lookup(pool, u"Doomed")), S_OK);
  tKVGROOVEREC* added = nullptr;
  ASSERT_EQ(Groove_CreateDefault(u"Added", &added), S_OK);
  ASSERT_EQ(GroovePool_Insert(pool, added), S_OK);
  Undo_MarkChanged(project);
  ASSERT_EQ(Undo_End(project, 0), S_OK);
  MoveAll(true);
  EXPECT_NE(GroovePool_Lookup(pool, u"Kept"), nullptr);
  EXPECT_NE(GroovePool_Lookup(pool, u"Doomed"), nullptr);
  EXPECT_EQ(GroovePool_Lookup(pool, u"Added"), nullptr);
  MoveAll(false);
  EXPECT_EQ(GroovePool_Lookup(pool, u"Doomed"), nullptr);
  EXPECT_NE(GroovePool_Lookup(pool, u"Added"), nullptr);
}

TEST_F(UndoPayloadsTest, ListAndItemKindsRestoreTheirObjects) {
  Fixture();
  tKVTRACK* t = TrackAt(0);
  ASSERT_EQ(MarkerList_Add(project->markers, 100, 0, 1, 0, u"One", nullptr), S_OK);
  ASSERT_EQ(MarkerList_Add(t->markers, 200, 0, 1, 0, u"Beat", nullptr), S_OK);
  const CLSID first{1, 2, 3, {4}};
  // Both class ids the test uses are registered with the fake: the one put into the chain here,
  // and the one that the "one effect" case writes over it.
  for (const CLSID& c : {first, CLSID{9, 9, 9, {9}}}) fxfake::Register(c);
  ASSERT_EQ(Track_AddFxByClsid(project, t, first), S_OK);
  struct Case {
    const char* what;
    // Plain function pointers suffice because the lambdas capture nothing; project and track reach
    // them as arguments. Recording and changing are kept apart so that the loop can run them in
    // that order for every case.
    void (*record)(tKVPROJECT*, tKVTRACK*);
    void (*change)(tKVPROJECT*, tKVTRACK*);
  };
  const Case cases[] = {
      {"marker list", [](tKVPROJECT* p, tKVTRACK*) { Undo_RecordMarker(p, nullptr, kUndoKindMarkers); },
       [](tKVPROJECT* p, tKVTRACK*) { MarkerList_Add(p->markers, 900, 0, 2, 0, u"Two", nullptr); }},
      {"one marker",
       [](tKVPROJECT* p, tKVTRACK*) { Undo_RecordMarker(p, static_cast<_kvtarnmarker**>(p->markers->items)[0], kUndoKindMarker); },
       [](tKVPROJECT* p, tKVTRACK*) { static_cast<_kvtarnmarker**>(p->markers->items)[0]->position = 5; }},
      {"stretch markers", [](tKVPROJECT* p, tKVTRACK* tr) { Undo_RecordStretchMarker(p, tr, nullptr, kUndoKindStretchMarkers); },
       [](tKVPROJECT*, tKVTRACK* tr) { MarkerList_Clear(tr->markers); }},
      {"effect chain", [](tKVPROJECT* p, tKVTRACK* tr) { Undo_RecordTrack(p, tr, kUndoKindTrackEffects, 0); },
       [](tKVPROJECT*, tKVTRACK* tr) { Track_ClearFxList(tr); }},
      {"one effect", [](tKVPROJECT* p, tKVTRACK* tr) { Undo_RecordTrackFx(p, tr, 0, kUndoKindTrackEffect); },
       [](tKVPROJECT*, tKVTRACK* tr) { Track_GetFxEntry(tr, 0)->clsid = CLSID{9, 9, 9, {9}}; }},
      {"mixer", [](tKVPROJECT* p, tKVTRACK* tr) { Undo_RecordTrack(p, tr, kUndoKindTrackMixer, 0); },
       [](tKVPROJECT*, tKVTRACK* tr) { tr->mixer.volume = 0.25f; }},
      {"project header", [](tKVPROJECT* p, tKVTRACK*) { Undo_RecordProject(p, kUndoKindProjectHeader, 0); },
       [](tKVPROJECT* p, tKVTRACK*) { p->selectionEnd = 777; }},
      {"summary from empty", [](tKVPROJECT* p, tKVTRACK*) { Undo_RecordProject(p, kUndoKindProjectSummary, 0); },
       [](tKVPROJECT* p, tKVTRACK*) { KvSummary_SetItem(&p->summary, 1, u"Title"); }},
      {"summary changed", [](tKVPROJECT* p, tKVTRACK*) { Undo_RecordProject(p, kUndoKindProjectSummary, 0); },
       [](tKVPROJECT* p, tKVTRACK*) { KvSummary_SetItem(&p->summary, 2, u"Artist"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = Saved();
    ASSERT_EQ(Undo_Begin(project, 1, nullptr), S_OK);
    c.record(project, t);
    c.change(project, t);
    Undo_MarkChanged(project);
    ASSERT_EQ(Undo_End(project, 0), S_OK);
    const std::string after = Saved();
    // Guards against a case whose change does not reach the saved file, as its undo check would
    // then prove nothing.
    EXPECT_NE(after, before);
    MoveAll(true);
    const std::string undone = Saved();
    EXPECT_TRUE(undone == before) << UndoPayloads_Diff(before, undone);
    MoveAll(false);
    const std::string redone = Saved();
    EXPECT_TRUE(redone == after) << UndoPayloads_Diff(after, redone);
    // Undoing once more gives the next case its starting objects back: "one effect" needs entry 0
    // of the chain that "effect chain" has just cleared. The step stays on the redo side, so the
    // next case relies on a new step dropping it; otherwise MoveAll(false) would replay the older
    // change as well.
    MoveAll(true);
  }
}

// The stretch block and its two lists of a track's loop come back with
// their fields and items, and the track is marked for a rebuild.
TEST_F(UndoPayloadsTest, StretchBlockAndListsRestoreFieldsAndItems) {
  Fixture();
  tKVTRACK* t = TrackAt(0);
  // The pointer leads into the track itself and is still used after undo and redo. The test
  // therefore also requires that these kinds restore into the same track object and do not replace
  // it.
  tKVSTRETCHINFO2* b = &t->loop.stretch2;
  b->method = 2;
  b->sensitivity = 40;
  for (tKVLIST** list : {&b->markers, &b->transients}) {
    // The items lie in the list by value, so the item size must be that of the struct the list is
    // later read as. An existing list is kept as it is.
    const DWORD size = list == &b->markers ? sizeof(tKVSTRETCHMARKER) : sizeof(tKVTRANSIENT);
    if (!*list) {
      ASSERT_EQ(KvList_CreateExZ(list, size, 16, 16, KVLIST_INPLACE, 0, 0, 0), S_OK);
    }
  }
  tKVSTRETCHMARKER point{};
  point.tick = 480;
  point.position = 1000;
  ASSERT_EQ(KvList_InsertOne(b->markers, -1, &point), S_OK);
  tKVTRANSIENT mark{};
  mark.position = 2000;
  mark.strength = 0.5f;
  ASSERT_EQ(KvList_InsertOne(b->transients, -1, &mark), S_OK);
  ASSERT_EQ(Undo_Begin(project, 1, nullptr), S_OK);
  // One step takes three records, one for the fields of the block and one for each of its lists.
  // All are made before any of the three is changed.
  for (DWORD kind : {kUndoKindTrackStretch, kUndoKindTrackStretchPoints, kUndoKindTrackStretchMarks}) ASSERT_EQ(Undo_RecordTrack(project, t, kind, 0), S_OK);
  b->method = 5;
  b->sensitivity = 90;
  KvList_DeleteList(b->markers, 0, -1, FALSE);
  mark.position = 3000;
  ASSERT_EQ(KvList_InsertOne(b->transients, -1, &mark), S_OK);
  Undo_MarkChanged(project);
  ASSERT_EQ(Undo_End(project, 0), S_OK);
  // The flag is cleared after the edit so that finding it set below can only be the work of the
  // undo.
  t->flags &= ~KVTRACKF_CHANGED;
  MoveAll(true);
  EXPECT_NE(t->flags & KVTRACKF_CHANGED, 0u);
  EXPECT_EQ(b->method, 2);
  EXPECT_EQ(b->sensitivity, 40u);
  ASSERT_EQ(b->markers->count, 1);
  EXPECT_EQ(static_cast<tKVSTRETCHMARKER*>(b->markers->items)[0].tick, 480);
  EXPECT_EQ(static_cast<tKVSTRETCHMARKER*>(b->markers->items)[0].position, 1000);
  ASSERT_EQ(b->transients->count, 1);
  EXPECT_EQ(static_cast<tKVTRANSIENT*>(b->transients->items)[0].position, 2000);
  EXPECT_EQ(static_cast<tKVTRANSIENT*>(b->transients->items)[0].strength, 0.5f);
  MoveAll(false);
  EXPECT_EQ(b->method, 5);
  EXPECT_EQ(b->markers->count, 0);
  // Redo must give the edited list, not just the new item: the transient at 2000 stays first and
  // the one at 3000, inserted with index -1 and so appended, comes second.
  ASSERT_EQ(b->transients->count, 2);
  EXPECT_EQ(static_cast<tKVTRANSIENT*>(b->transients->items)[1].position, 3000);
}

// A media added by a step loses its use on undo (the entry goes with its
// last use) and comes back under its id on redo; a removed one comes back.
TEST_F(UndoPayloadsTest, SingleMediaRecordsReleaseAndRestoreTheMedia) {
  Fixture();
  tKVMEDIAMAP* map = &project->mediaMap;
  const LPCWSTR path = u"C:\\Songs\\single.wav";
  ASSERT_EQ(Undo_Begin(project, 1, nullptr), S_OK);
  tKVMEDIA* m = nullptr;
  const HRESULT opened = MediaPool_OpenMedia(map, path, &m, 1);
  // The open may report that the file is not found and still hand out a media entry, which is all
  // this test needs. Any other failure ends it.
  ASSERT_TRUE(SUCCEEDED(opened) || opened == KVERR_NOTFOUND);
  ASSERT_NE(m, nullptr);
  // The id is copied now because the undo below drops the entry, after which m must not be used.
  // The redone media is looked up by its path instead.
  const DWORD id = m->id;
  ASSERT_EQ(Undo_RecordMedia(project, m, kUndoKindMediaAdded), S_OK);
  Undo_MarkChanged(project);
  ASSERT_EQ(Undo_End(project, 0), S_OK);
  MoveAll(true);
  EXPECT_EQ(MediaMap_Lookup(map, path), nullptr);
  MoveAll(false);
  tKVMEDIA* back = MediaMap_Lookup(map, path);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->id, id);
  // The removal of a media is undone by reading it back.
  ASSERT_EQ(Undo_Begin(project, 1, nullptr), S_OK);
  // The record is made before the release, since giving up the last use removes the entry from the
  // map.
  ASSERT_EQ(Undo_RecordMedia(project, back, kUndoKindMediaRemoved), S_OK);
  MediaPool_ReleaseMedia(map, back);
  Undo_MarkChanged(project);
  ASSERT_EQ(Undo_End(project, 0), S_OK);
  ASSERT_EQ(MediaMap_Lookup(map, path), nullptr);
  // Only the newest step is moved. The earlier step that added the media is on the undo side as
  // well, and MoveAll(true) would undo that too, so the media would be missing for the wrong
  // reason.
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  ASSERT_NE(MediaMap_Lookup(map, path), nullptr);
  EXPECT_EQ(MediaMap_Lookup(map, path)->id, id);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->redo, &j->undo, nullptr), S_OK);
  EXPECT_EQ(MediaMap_Lookup(map, path), nullptr);
}

// A track added with its tree node goes with the node on undo and comes
// back bound to it on redo; a whole-tree record undoes a folder move.
TEST_F(UndoPayloadsTest, TrackTreeNodesAndTheWholeTreeRestore) {
  Fixture();
  ASSERT_NE(project->treeRoot, nullptr);
  const std::string before = Saved();
  ASSERT_EQ(Undo_Begin(project, 48, nullptr), S_OK);
  tKVTRACK* made = nullptr;
  ASSERT_EQ(Project_AddTrackAt(&made, project, KVSTREAM_AUDIO, -1, u"Keys"), S_OK);
  ASSERT_NE(made->treeNode, nullptr);
  ASSERT_EQ(Undo_RecordTrack(project, made, kUndoKindTrackAdded, 0), S_OK);
  ASSERT_EQ(Undo_RecordTrackNode(project, made->treeNode, kUndoKindTrackAdded, 0), S_OK);
  Undo_MarkChanged(project);
  ASSERT_EQ(Undo_End(project, 0), S_OK);
  const std::string after = Saved();
  // Counted with the new node already in place, so undo must leave one child fewer and redo must
  // reach this number again.
  const LONG nodes = project->treeRoot->children->count;
  MoveAll(true);
  EXPECT_EQ(project->tracks->count, 2);
  EXPECT_EQ(project->treeRoot->children->count, nodes - 1);
  EXPECT_TRUE(Saved() == before);
  MoveAll(false);
  ASSERT_EQ(project->tracks->count, 3);
  ASSERT_EQ(project->treeRoot->children->count, nodes);
  // The node is fetched from the tree again after the redo, because the objects made before the
  // undo are gone with it. The two checks that follow cover the link in both directions, from node
  // to track and from track to node.
  tKVTRACKNODE* node = static_cast<tKVTRACKNODE**>(project->treeRoot->children->items)[nodes - 1];
  EXPECT_EQ(node->track, TrackAt(2));
  EXPECT_EQ(TrackAt(2)->treeNode, node);
  EXPECT_TRUE(Saved() == after);

  // The whole tree: the new track's node moves into a new folder.
  ASSERT_EQ(Undo_Begin(project, 1, nullptr), S_OK);
  // The tree is recorded as a whole before the folder exists, so this one record covers both the
  // new folder and the move of the node into it.
  ASSERT_EQ(Undo_RecordTrackTree(project, kUndoKindTrackTree), S_OK);
  tKVTRACKNODE* folder = nullptr;
  ASSERT_EQ(TrackNode_CreateFolder(project, u"Group", &folder), S_OK);
  ASSERT_EQ(TrackNode_SetParent(folder, project->treeRoot, 0, TRUE), S_OK);
  ASSERT_EQ(TrackNode_SetParent(node, folder, 0, TRUE), S_OK);
  Undo_MarkChanged(project);
  ASSERT_EQ(Undo_End(project, 0), S_OK);
  const std::string grouped = Saved();
  EXPECT_NE(grouped, after);
  // Again a single step: moving all of them would also take away the track added above, and
  // TrackAt(2) would then be out of range.
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  EXPECT_TRUE(Saved() == after) << UndoPayloads_Diff(after, Saved());
  ASSERT_NE(TrackAt(2)->treeNode, nullptr);
  EXPECT_EQ(TrackAt(2)->treeNode->parent, project->treeRoot);
  MoveAll(false);
  EXPECT_TRUE(Saved() == grouped);
  ASSERT_NE(TrackAt(2)->treeNode, nullptr);
  // The parent is only compared with the root, as the folder may be a new object after the redo
  // and the old pointer cannot be relied on. The image comparison above covers the rest.
  EXPECT_NE(TrackAt(2)->treeNode->parent, project->treeRoot);
}

TEST_F(UndoPayloadsTest, MidiObjectIsReadBackInPlace) {
  Fixture();
  // The fake goes in before the track is made, so that Track_Setup can give the track a MIDI
  // object. TearDown clears the factory again.
  midifake::Install();
  tKVTRACK* t = nullptr;
  ASSERT_EQ(Project_CreateTrackAt(&t, project, KVSTREAM_MIDI, -1, u"Piano"), S_OK);
  ASSERT_EQ(Track_Setup(project, t, FALSE), S_OK);
  ASSERT_NE(t->midi, nullptr);
  midifake::Of(t)->state = {1, 2, 3};
  ASSERT_EQ(Undo_Begin(project, 1, nullptr), S_OK);
  ASSERT_EQ(Undo_RecordTrack(project, t, kUndoKindTrackMidiPort, 0), S_OK);
  // The new state is shorter than the recorded one. Comparing whole vectors thus also checks the
  // length both ways: one byte left over from {1, 2, 3} after the redo would fail the test.
  midifake::Of(t)->state = {9};
  Undo_MarkChanged(project);
  ASSERT_EQ(Undo_End(project, 0), S_OK);
  MoveAll(true);
  ASSERT_NE(t->midi, nullptr);
  EXPECT_EQ(midifake::Of(t)->state, (std::vector<BYTE>{1, 2, 3}));
  MoveAll(false);
  EXPECT_EQ(midifake::Of(t)->state, (std::vector<BYTE>{9}));
}

TEST_F(UndoPayloadsTest, UnsettledNodeAndFxBusRecordsAreRefused) {
  const tKVUNDOKIND* node = UndoKinds_Find(UndoFourCC("tvtk"));
  const tKVUNDOKIND* fxBus = UndoKinds_Find(UndoFourCC("mxfc"));
  ASSERT_NE(node, nullptr);
  ASSERT_NE(fxBus, nullptr);
  tKVUNDORECORD h{};
  h.fourcc = UndoFourCC("tvtk");
  // The callbacks of the kind table are called directly, without opening a step. Both writing and
  // applying must refuse such a record, so that it can neither enter the history nor change the
  // project from there.
  EXPECT_EQ(node->write(j, nullptr, &h), E_UNEXPECTED);
  EXPECT_EQ(node->apply(j, nullptr, h, 0), E_UNEXPECTED);
  h.fourcc = UndoFourCC("mxfc");
  h.subKind = 1;
  EXPECT_EQ(fxBus->write(j, nullptr, &h), E_UNEXPECTED);
  EXPECT_EQ(fxBus->apply(j, nullptr, h, 0), E_UNEXPECTED);
}

TEST_F(UndoPayloadsTest, SnapshotStepHoldsTheEffectFromBeforeThePluginEdit) {
  Fixture();
  tKVTRACK* t = TrackAt(1);
  const CLSID before{1, 1, 1, {1}};
  const CLSID edited{2, 2, 2, {2}};
  fxfake::Register(before);
  fxfake::Register(edited);
  ASSERT_EQ(Track_AddFxByClsid(project, t, before), S_OK);
  // A commit without a snapshot taken before it is an error, not an empty success.
  EXPECT_EQ(Undo_CommitFxSnapshot(project, 0, 0, 0, t, nullptr, nullptr), E_POINTER);
  ASSERT_EQ(Undo_BeginFxSnapshot(project, 0, 0, 0, t), S_OK);
  // Nothing changed: no step.
  EXPECT_EQ(Undo_CommitFxSnapshot(project, 0, 0, 0, t, nullptr, nullptr), S_OK);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 0u);
  // The snapshot is still held after the commit that found no change, so the next commit needs no
  // new begin. It compares against the effect as it was at the begin, which is why undo brings
  // back the first class id.
  Track_GetFxEntry(t, 0)->clsid = edited;
  static int notified = 0;
  ASSERT_EQ(Undo_CommitFxSnapshot(project, 0, 0, 0, t, [](void*) { ++notified; }, nullptr), S_OK);
  EXPECT_EQ(notified, 1);
  ASSERT_EQ(UndoFile_GetStepCount(&j->undo), 1u);
  tKVUNDOSTEPINFO info;
  UndoStep_Decode(j->undo.image, &info);
  // The test never calls Undo_Begin: the commit makes the step by itself, and gives it type 877.
  EXPECT_EQ(info.type, 877u);
  MoveAll(true);
  EXPECT_TRUE(Track_GetFxEntry(t, 0)->clsid == before);
  MoveAll(false);
  EXPECT_TRUE(Track_GetFxEntry(t, 0)->clsid == edited);
  Undo_ReleaseFxSnapshot(project);
}

// Closing the effect chain window commits a snapshot still held: a step
// when the plug-in changed since, none otherwise; the snapshot is gone after.
TEST_F(UndoPayloadsTest, EndingTheSnapshotCommitsItOnceAndLetsItGo) {
  Fixture();
  tKVTRACK* t = TrackAt(1);
  const CLSID before{3, 3, 3, {3}};
  const CLSID edited{4, 4, 4, {4}};
  fxfake::Register(before);
  fxfake::Register(edited);
  ASSERT_EQ(Track_AddFxByClsid(project, t, before), S_OK);
  EXPECT_EQ(Undo_EndFxSnapshot(project), S_FALSE);
  ASSERT_EQ(Undo_BeginFxSnapshot(project, 0, 0, 0, t), S_OK);
  // S_OK tells that a snapshot was held and has been let go, not that a step was made: here the
  // effect is unchanged and the undo side stays empty. S_FALSE means that there was no snapshot to
  // end.
  EXPECT_EQ(Undo_EndFxSnapshot(project), S_OK);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 0u);
  EXPECT_EQ(j->fxSnapshot, nullptr);
  EXPECT_EQ(j->fxBusType, -2);
  ASSERT_EQ(Undo_BeginFxSnapshot(project, 0, 0, 0, t), S_OK);
  Track_GetFxEntry(t, 0)->clsid = edited;
  EXPECT_EQ(Undo_EndFxSnapshot(project), S_OK);
  ASSERT_EQ(UndoFile_GetStepCount(&j->undo), 1u);
  EXPECT_EQ(j->fxSnapshot, nullptr);
  // Ending again finds nothing, so the same edit cannot be committed as a second step.
  EXPECT_EQ(Undo_EndFxSnapshot(project), S_FALSE);
  MoveAll(true);
  EXPECT_TRUE(Track_GetFxEntry(t, 0)->clsid == before);
}

// After an undo the open plug-in page is shown afresh only while the
// transport plays, and only through a window that can.
TEST_F(UndoPayloadsTest, PluginPageIsRefreshedOnlyWhilePlaying) {
  // The list is static because the callback is a lambda without captures and could not reach a
  // local variable. As a static outlives a single run of the test, it is cleared before use.
  static std::vector<std::vector<LONG>> asked;
  asked.clear();
  tKVFXCHAINWINDOW window{};
  window.refreshPage = [](LONG busType, LONG busIndex, DWORD page, tKVTRACK* track) {
    asked.push_back({busType, busIndex, static_cast<LONG>(page), track ? 1 : 0});
  };
  FxChain_SetWindow(&window);
  CPlayController controller;
  PlayCtl_Install(&controller);
  EXPECT_EQ(Undo_RefreshPluginPage(project, 4, 1, 2, nullptr), S_FALSE);
  controller.state = kPlayCtlPlaying;
  EXPECT_EQ(Undo_RefreshPluginPage(project, 4, 1, 2, nullptr), S_OK);
  tKVTRACK track{};
  EXPECT_EQ(Undo_RefreshPluginPage(project, 0, -1, 0, &track), S_OK);
  EXPECT_EQ(Undo_RefreshPluginPage(nullptr, 4, 1, 2, nullptr), S_FALSE);
  // Window and controller are local objects, so both are taken out of their global places before
  // the test returns. The call in between also checks that a missing window is refused even while
  // playing.
  FxChain_SetWindow(nullptr);
  EXPECT_EQ(Undo_RefreshPluginPage(project, 4, 1, 2, nullptr), S_FALSE);
  PlayCtl_Install(nullptr);
  // Only the two accepted calls appear, in order. The last number of each entry tells whether a
  // track was passed: 0 for the null pointer, 1 for the local track. The three refused calls leave
  // no trace.
  EXPECT_EQ(asked, (std::vector<std::vector<LONG>>{{4, 1, 2, 0}, {0, -1, 0, 1}}));
}

TEST_F(UndoPayloadsTest, AcquiringMediaIsAStepThatUndoesWithoutLosingTheHistory) {
  Fixture();
  tKVMEDIA* kept = nullptr;
  ASSERT_EQ(MediaPool_Acquire(u"C:\\Songs\\first.wav", project, &kept, TRUE), S_OK);
  tKVMEDIA* added = nullptr;
  ASSERT_EQ(MediaPool_Acquire(u"C:\\Songs\\second.wav", project, &added, TRUE), S_OK);
  ASSERT_EQ(UndoFile_GetStepCount(&j->undo), 2u);  // no reset on the way
  // Only the second acquisition is undone. Unlike a single media record, this undo keeps the entry
  // and sets a flag on it, so the pointer in added stays usable for the checks before and after
  // the redo.
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  EXPECT_NE(added->flags & KVMEDIA_PENDING, 0u);  // marked, left in the map
  EXPECT_EQ(kept->flags & KVMEDIA_PENDING, 0u);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->redo, &j->undo, nullptr), S_OK);
  EXPECT_EQ(added->flags & KVMEDIA_PENDING, 0u);
}

TEST_F(UndoPayloadsTest, TypeChangeStepRestoresTypeAndEventLengths) {
  Fixture();
  tKVTRACK* t = TrackAt(0);
  const std::string loop = Saved();
  // The function opens and closes its own step. The saved image includes the events, so comparing
  // images covers their lengths as well as the type.
  ASSERT_EQ(Track_SetTypeWithUndo(t, KVTRACKTYPE_ONESHOT, TRUE), S_OK);
  EXPECT_EQ(t->type, KVTRACKTYPE_ONESHOT);
  const std::string oneShot = Saved();
  tKVUNDOSTEPINFO info;
  UndoStep_Decode(j->undo.image, &info);
  EXPECT_EQ(std::u16string(info.name), u"Track Type Change");
  MoveAll(true);
  EXPECT_EQ(t->type, KVTRACKTYPE_LOOP);
  const std::string undone = Saved();
  EXPECT_TRUE(undone == loop) << UndoPayloads_Diff(loop, undone);
  MoveAll(false);
  const std::string redone = Saved();
  EXPECT_TRUE(redone == oneShot) << UndoPayloads_Diff(oneShot, redone);
  // An unknown type fails and leaves no step behind.
  EXPECT_EQ(Track_SetTypeWithUndo(t, 7, TRUE), E_FAIL);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 1u);
}

// Replacing a track's media is one step holding the track, its events and
// the pool: undo puts the old media, type and name back byte for byte.
TEST_F(UndoPayloadsTest, ReplaceMediaStepRestoresMediaTypeAndName) {
  Fixture();
  auto open = [this](LPCWSTR path) {
    tKVMEDIA* m = nullptr;
    // The file is missing, so the open yields an entry without any streams, and the audio stream
    // an audio track needs is added by hand. The use taken here belongs to the test, which gives
    // it back at the end.
    EXPECT_EQ(MediaPool_OpenMedia(&project->mediaMap, path, &m, 1), KVERR_NOTFOUND);
    tKVMEDIASTREAM* s = nullptr;
    EXPECT_EQ(Media_AddStream(m, KVMEDIASTREAM_AUDIO, &s), S_OK);
    return m;
  };
  tKVMEDIA* oldMedia = open(u"C:\\Loops\\Drums.wav");
  tKVTRACK* t = TrackAt(0);
  ASSERT_EQ(Track_SetMedia(t, oldMedia, KVTRACKTYPE_LOOP, FALSE, FALSE), S_OK);
  // The openers' uses stay: a purged record would come back from its file,
  // which this fixture does not have.
  tKVMEDIA* newMedia = open(u"C:\\Loops\\Funk Beat.wav");
  // Clearing the history after the setup leaves the replacement as the only step, so MoveAll(true)
  // undoes just that.
  Undo_ClearHistory(j);
  const std::string before = Saved();
  ASSERT_EQ(Track_ReplaceMediaWithUndo(t, newMedia, KVTRACKTYPE_ONESHOT, TRUE, TRUE), S_OK);
  EXPECT_EQ(t->media, newMedia);
  EXPECT_EQ(t->type, KVTRACKTYPE_ONESHOT);
  EXPECT_EQ(std::u16string(Track_GetName(t)), u"Funk Beat");
  tKVUNDOSTEPINFO info;
  UndoStep_Decode(j->undo.image, &info);
  EXPECT_EQ(std::u16string(info.name), u"Replace Media File");
  const std::string after = Saved();
  MoveAll(true);
  EXPECT_EQ(t->type, KVTRACKTYPE_LOOP);
  EXPECT_EQ(std::u16string(Track_GetName(t)), u"Drums");
  const std::string undone = Saved();
  EXPECT_TRUE(undone == before) << UndoPayloads_Diff(before, undone);
  MoveAll(false);
  const std::string redone = Saved();
  EXPECT_TRUE(redone == after) << UndoPayloads_Diff(after, redone);
  MediaPool_ReleaseMedia(&project->mediaMap, oldMedia);
  MediaPool_ReleaseMedia(&project->mediaMap, newMedia);
}

// The plain replacement: a media without the track's kind of stream is
// refused; a track named after its old file follows the new one, a track
// named otherwise keeps its name.
TEST_F(UndoPayloadsTest, ReplaceMediaChecksTheStreamAndFollowsTheFileName) {
  Fixture();
  tKVMEDIA* video = nullptr;
  EXPECT_EQ(MediaPool_OpenMedia(&project->mediaMap, u"C:\\Clips\\take.avi", &video, 1), KVERR_NOTFOUND);
  tKVMEDIASTREAM* s = nullptr;
  ASSERT_EQ(Media_AddStream(video, KVMEDIASTREAM_VIDEO, &s), S_OK);
  tKVTRACK* t = TrackAt(0);
  // The media has only a video stream while the track is an audio one. The refusal must come
  // before anything is assigned, so the track still has no media afterwards.
  EXPECT_EQ(Track_ReplaceMedia(t, video, TRUE), KVERR_UNSUPPORTEDMEDIATYPE);
  EXPECT_EQ(t->media, nullptr);
  MediaPool_ReleaseMedia(&project->mediaMap, video);
  struct Case {
    LPCWSTR trackName;
    // "Drums" equals the name of the old file without its extension, so it becomes "Snare" along
    // with Snare.wav. "My Groove" matches no file name and has to stay.
    LPCWSTR expected;
  } const cases[] = {{u"Drums", u"Snare"}, {u"My Groove", u"My Groove"}};
  for (const Case& c : cases) {
    tKVMEDIA* a = nullptr;
    tKVMEDIA* b = nullptr;
    MediaPool_OpenMedia(&project->mediaMap, u"C:\\Loops\\Drums.wav", &a, 1);
    MediaPool_OpenMedia(&project->mediaMap, u"C:\\Loops\\Snare.wav", &b, 1);
    ASSERT_EQ(Media_AddStream(a, KVMEDIASTREAM_AUDIO, &s), S_OK);
    ASSERT_EQ(Media_AddStream(b, KVMEDIASTREAM_AUDIO, &s), S_OK);
    ASSERT_EQ(Track_SetMedia(t, a, KVTRACKTYPE_LOOP, FALSE, FALSE), S_OK);
    // The name is set after the media, so the case starts from the intended name whatever
    // assigning the media did to it.
    ASSERT_EQ(Track_SetName(project, t, c.trackName), S_OK);
    ASSERT_EQ(Track_ReplaceMedia(t, b, TRUE), S_OK);
    EXPECT_EQ(t->media, b);
    EXPECT_EQ(t->type, KVTRACKTYPE_LOOP) << "a reload keeps the type";
    EXPECT_EQ(std::u16string(Track_GetName(t)), std::u16string(c.expected));
    MediaPool_ReleaseMedia(&project->mediaMap, a);
    MediaPool_ReleaseMedia(&project->mediaMap, b);
    // The test's own uses were released above; this drops the one the track holds, so the next
    // pass begins with a track without media.
    Track_SetMedia(t, nullptr, KVTRACKTYPE_LOOP, FALSE, FALSE);
  }
}

}  // namespace
