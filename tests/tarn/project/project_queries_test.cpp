// Project queries: event collection by flags, CD track marker navigation,
// tree lookups (a missing id finds nothing) and the scratch arrays.
#include <gtest/gtest.h>

#include "prefs/crc.h"
#include "project/project_queries.h"
#include "tarnk/loops/loop.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/event.h"
#include "tracks/marker.h"

namespace {

// Checks the lookups that answer questions about a project and the small helpers that work on
// plain arrays and lists. The first two tests build tracks, events, markers and folders in the
// fixture's project and compare each answer with pointers or ticks they already hold. The
// remaining tests need no project: they fill id arrays, time spans or a stretch block by hand and
// call the helpers directly. Lists created here are destroyed by the test that made them.
class ProjectQueriesTest : public ProjectTest {};

TEST_F(ProjectQueriesTest, CollectsEventsByFlagsAndNavigatesCdMarkers) {
  while (project->tracks->count) Project_RemoveTrack(project, static_cast<tKVTRACK**>(project->tracks->items)[0], FALSE);
  // With the old tracks gone, the counts below depend only on the one track and two events made
  // here.
  tKVTRACK* t = nullptr;
  ASSERT_EQ(Project_CreateTrackAt(&t, project, KVSTREAM_AUDIO, -1, u"A"), S_OK);
  ASSERT_EQ(Track_Setup(project, t, FALSE), S_OK);
  tKVEVENT* a = nullptr;
  tKVEVENT* b = nullptr;
  ASSERT_EQ(Event_Create(&a, project, t, 0, 24576, 0), S_OK);
  ASSERT_EQ(Event_Create(&b, project, t, 24576, 24576, 0), S_OK);
  // The bit is set on one event and cleared on the other by hand, so the result does not depend on
  // the flags a new event starts with.
  a->flags |= 0x4;
  b->flags &= ~0x4u;
  tKVLIST* list = nullptr;
  ASSERT_EQ(List_CreatePtrList(&list), S_OK);
  ASSERT_EQ(Project_CollectEvents(project, list, 0x4, 0x4), S_OK);
  ASSERT_EQ(list->count, 1);
  EXPECT_EQ(static_cast<tKVEVENT**>(list->items)[0], a);
  // The list is reused without being cleared. A count of 2 rather than 3 shows that the entry from
  // the first call is not kept beside the new ones, and that zero flag arguments take both events.
  ASSERT_EQ(Project_CollectEvents(project, list, 0, 0), S_OK);
  EXPECT_EQ(list->count, 2);
  EXPECT_EQ(Project_CollectEvents(nullptr, list, 0, 0), E_INVALIDARG);
  // The list holds pointers and does not own the events, so a can still be read after this.
  KvList_Destroy(list);
  // Both answers are compared with the type the track really got, not with a fixed value. The
  // project holds one track, so the project-wide answer must agree with it.
  EXPECT_EQ(Event_IsLoopOrMidi(a), t->type == KVTRACKTYPE_LOOP);
  EXPECT_EQ(Project_HasLoopTracks(project), t->type == KVTRACKTYPE_LOOP);

  // Markers added out of order.
  EXPECT_EQ(Project_GetFirstCdTrackTime(project), 0);
  for (LONGLONG at : {3000, 1000, 2000}) ASSERT_EQ(MarkerList_Add(project->cdMarkers, at, 0, 1, 0, u"T", nullptr), S_OK);
  // The project length is the boundary a forward search answers once no marker is left, as from
  // 3000 below.
  project->lengthTicks = 9000;
  // The position itself is never the answer: from 1000 the search goes on to 2000 forwards and to
  // 0 backwards. Tick 0 and the project length act as the outermost boundaries.
  struct Case {
    LONGLONG position;
    int direction;
    LONGLONG want;
  } cases[] = {{0, 1, 1000}, {1000, 1, 2000}, {2500, 1, 3000}, {3000, 1, 9000}, {2500, -1, 2000},
               {1000, -1, 0},  {5000, -1, 3000}};
  for (const Case& c : cases)
    EXPECT_EQ(Project_FindCdTrackBoundary(project, c.position, c.direction), c.want) << c.position << " " << c.direction;
  // The lowest marker is at tick 1000 although 3000 was added first, and the answer is a time, so
  // the ticks go through the tempo map.
  EXPECT_EQ(Project_GetFirstCdTrackTime(project), TempoMapTicksToTime(Project_GetTempoMap(project), 1000));
}

TEST_F(ProjectQueriesTest, TreeLookupsAnswerNullForWhatIsNotThere) {
  ASSERT_NE(project->treeRoot, nullptr);
  tKVTRACKNODE* folder = nullptr;
  ASSERT_EQ(TrackNode_CreateFolder(project, u"Group", &folder), S_OK);
  // Index -1 appends, which makes this folder the last child of the root.
  ASSERT_EQ(TrackNode_SetParent(folder, project->treeRoot, -1, TRUE), S_OK);
  tKVTRACKNODE* inner = nullptr;
  ASSERT_EQ(TrackNode_CreateFolder(project, u"Inner", &inner), S_OK);
  ASSERT_EQ(TrackNode_SetParent(inner, folder, -1, TRUE), S_OK);
  // Counted after both folders are in place. The last index answers the outer folder, not the
  // inner one, although the inner one was attached later.
  const LONG n = Project_GetTrackNodeCount(project);
  EXPECT_EQ(Project_GetTrackNode(project, n - 1), folder);
  EXPECT_EQ(Project_GetTrackNode(project, n), nullptr);
  EXPECT_EQ(Project_GetTrackNode(project, -1), nullptr);
  // Id 0 finds the root; other nodes are found by their own id.
  EXPECT_EQ(Project_FindTreeNode(project, 0), project->treeRoot);
  EXPECT_EQ(Project_FindTreeNode(project, folder->id), folder);
  EXPECT_EQ(Project_FindTreeNode(project, 0xFFFFFFF0u), nullptr);  // not the last child
  // The folder has a single child, so index 0 finds it and index 1 is already past the end. An
  // unknown parent id gives null in the same way.
  EXPECT_EQ(Project_GetTreeNodeChild(project, folder->id, 0), inner);
  EXPECT_EQ(Project_GetTreeNodeChild(project, folder->id, 1), nullptr);
  EXPECT_EQ(Project_GetTreeNodeChild(project, 0xFFFFFFF0u, 0), nullptr);
}

TEST(ProjectScratchArrays, MarkFindsTheFirstMatchAndUnmarkedIsReported) {
  // Id 5 appears twice so that marking it once can be seen to leave the later entry alone.
  tKVIDFLAG pairs[] = {{5, 0}, {7, 0}, {5, 0}};
  EXPECT_TRUE(IdFlagArray_Mark(3, pairs, 5));
  EXPECT_EQ(pairs[0].flag, 1u);
  EXPECT_EQ(pairs[2].flag, 0u);
  EXPECT_FALSE(IdFlagArray_Mark(3, pairs, 9));
  EXPECT_TRUE(IdFlagArray_AnyUnmarked(3, pairs));
  // The flags are now 1, 1, 0.
  IdFlagArray_Mark(3, pairs, 7);
  EXPECT_TRUE(IdFlagArray_AnyUnmarked(3, pairs));  // the second 5 stays unmarked
  // The count limits the scan: the first two entries are both marked, and the unmarked third is
  // not looked at.
  EXPECT_FALSE(IdFlagArray_AnyUnmarked(2, pairs));
  tKVIDPAIRFLAG triples[] = {{1, 2, 0}, {1, 3, 0}};
  // The order of the two ids matters: 2, 1 does not match the stored pair 1, 2, and nothing is
  // marked.
  EXPECT_FALSE(IdPairFlagArray_Mark(2, triples, 2, 1));
  EXPECT_TRUE(IdPairFlagArray_Mark(2, triples, 1, 3));
  EXPECT_EQ(triples[0].flag, 0u);
  EXPECT_TRUE(IdPairFlagArray_AnyUnmarked(2, triples));
  EXPECT_TRUE(IdPairFlagArray_Mark(2, triples, 1, 2));
  EXPECT_FALSE(IdPairFlagArray_AnyUnmarked(2, triples));
}

// The two sort callbacks never answer equal: a key at a span's start (or
// end) counts as after it, so a sorted insert search lands after every span
// the key has reached.
TEST(ProjectTimeSpans, CompareCallbacksPlaceAKeyAfterTheSpansItReached) {
  const tKVTIMESPAN span{100, 200};
  struct Case {
    LONGLONG key;
    int start, end;
  };
  // The two results differ only inside the span: 150 is after the start (1) but before the end
  // (-1). The negative key shows that the comparison is signed.
  for (const Case& c : {Case{99, -1, -1}, Case{100, 1, -1}, Case{150, 1, -1}, Case{200, 1, 1}, Case{201, 1, 1},
                        Case{-5, -1, -1}}) {
    EXPECT_EQ(TimeRange_CompareStart(0, &c.key, &span), c.start) << c.key;
    EXPECT_EQ(TimeRange_CompareEnd(0, &c.key, &span), c.end) << c.key;
  }
  // The search needs spans in ascending start order, and appending them in that order provides it.
  // Their ends run 50, 300, 250, so this list would not suit a search by end.
  tKVLIST* list = nullptr;
  ASSERT_EQ(KvList_CreateExZ(&list, sizeof(tKVTIMESPAN), 4, 4, KVLIST_INPLACE, 0, 0, 0), S_OK);
  for (const tKVTIMESPAN& s : {tKVTIMESPAN{0, 50}, tKVTIMESPAN{100, 300}, tKVTIMESPAN{200, 250}})
    ASSERT_EQ(KvList_InsertOne(list, -1, &s), S_OK);
  struct Where {
    LONGLONG key;
    LONG at;
  };
  // The answer equals the number of starts at or below the key: 199 has reached 0 and 100, which
  // gives 2. Key 260 gives 3 although the last span ended at 250, because ends play no part.
  for (const Where& w : {Where{-1, 0}, Where{0, 1}, Where{100, 2}, Where{199, 2}, Where{200, 3}, Where{260, 3}})
    EXPECT_EQ(KvList_FindSortedInsertIndexRange(list, &w.key, 0, -1, TimeRange_CompareStart), w.at) << w.key;
  KvList_Destroy(list);
}

// The checksum covers the block's method and tightness and, of every point,
// tick, tick shift, weight, position, shift and the word at 48; the other
// words leave it alone, and the running sum seeds it.
TEST(ProjectStretchChecksum, CoversThePlacingWordsOfEveryPoint) {
  tKVSTRETCHINFO2 block{};
  block.method = 2;
  block.tightness = 5;
  // The list stores the points by value, so inserting the same point twice gives two separate
  // records, and one can be changed without the other.
  ASSERT_EQ(KvList_CreateExZ(&block.markers, sizeof(tKVSTRETCHMARKER), 4, 4, KVLIST_INPLACE, 0, 0, 0), S_OK);
  tKVSTRETCHMARKER point{};
  point.tick = 24576;
  point.weight = 0.5f;
  point.enabled = 1;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(KvList_InsertOne(block.markers, -1, &point), S_OK);
  // The checksum is updated through the pointer. The lambda passes its own copy of the seed, so
  // every call starts from the value given and calls do not build on each other.
  auto sum = [&block](DWORD seed) {
    Stretch_Checksum(&block, &seed);
    return seed;
  };
  const DWORD base = sum(0);
  // Header alone: one step over its eight bytes.
  tKVSTRETCHINFO2 bare{};
  // The bare block has no marker list at all, and the checksum must still cover its header.
  bare.method = 2;
  bare.tightness = 5;
  DWORD headOnly = 0;
  Stretch_Checksum(&bare, &headOnly);
  // Method 2 and tightness 5 as two 32-bit words, low byte first.
  const BYTE head[8] = {2, 0, 0, 0, 5, 0, 0, 0};
  EXPECT_EQ(headOnly, Crc_Update(0, head, 8));
  EXPECT_NE(base, headOnly);
  EXPECT_NE(sum(7), base) << "the running sum seeds every step";

  struct Change {
    const char* field;
    void (*apply)(tKVSTRETCHINFO2*, tKVSTRETCHMARKER*);
    bool counts;
  };
  // Each entry writes a value different from the one set above, or a field that counts would seem
  // to be ignored.
  const Change changes[] = {
      {"method", [](tKVSTRETCHINFO2* b, tKVSTRETCHMARKER*) { b->method = 3; }, true},
      {"tightness", [](tKVSTRETCHINFO2* b, tKVSTRETCHMARKER*) { b->tightness = 0; }, true},
      {"spacing", [](tKVSTRETCHINFO2* b, tKVSTRETCHMARKER*) { b->spacing = 9; }, false},
      {"tick", [](tKVSTRETCHINFO2*, tKVSTRETCHMARKER* p) { p->tick += 1; }, true},
      {"tick shift", [](tKVSTRETCHINFO2*, tKVSTRETCHMARKER* p) { p->tickShift = -4; }, true},
      {"weight", [](tKVSTRETCHINFO2*, tKVSTRETCHMARKER* p) { p->weight = 1.0f; }, true},
      {"position", [](tKVSTRETCHINFO2*, tKVSTRETCHMARKER* p) { p->position = 1 << 20; }, true},
      {"shift", [](tKVSTRETCHINFO2*, tKVSTRETCHMARKER* p) { p->shift = 3; }, true},
      {"word at 48", [](tKVSTRETCHINFO2*, tKVSTRETCHMARKER* p) { p->zero = 1; }, true},
      {"placed", [](tKVSTRETCHINFO2*, tKVSTRETCHMARKER* p) { p->placed = 77; }, false},
      {"enabled", [](tKVSTRETCHINFO2*, tKVSTRETCHMARKER* p) { p->enabled = 0; }, false},
      {"reserved", [](tKVSTRETCHINFO2*, tKVSTRETCHMARKER* p) { p->reserved0 = 0xFFFF; }, false},
  };
  // The second point is the one changed, so a sum that stopped after the first would fail. Nothing
  // is inserted from here on, which keeps this pointer valid.
  auto* second = static_cast<tKVSTRETCHMARKER*>(block.markers->items) + 1;
  for (const Change& c : changes) {
    // Copying the block copies only the pointer to its list, not the points, so the changed point
    // needs a copy of its own.
    const tKVSTRETCHINFO2 keptBlock = block;
    const tKVSTRETCHMARKER keptPoint = *second;
    c.apply(&block, second);
    EXPECT_EQ(sum(0) != base, c.counts) << c.field;
    block = keptBlock;
    *second = keptPoint;
  }
  // Back at the base value, which shows that every change in the loop was fully taken back.
  EXPECT_EQ(sum(0), base);
  Stretch_Checksum(nullptr, nullptr);
  KvList_Destroy(block.markers);
}

}  // namespace
