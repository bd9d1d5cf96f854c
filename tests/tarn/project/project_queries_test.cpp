// Project queries: event collection by flags, CD track marker navigation,
// tree lookups (a missing id finds nothing) and the scratch arrays.
#include <gtest/gtest.h>

#include "project/project_queries.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/event.h"
#include "tracks/marker.h"

namespace {

class ProjectQueriesTest : public ProjectTest {};

TEST_F(ProjectQueriesTest, CollectsEventsByFlagsAndNavigatesCdMarkers) {
  while (project->tracks->count) Project_RemoveTrack(project, static_cast<tKVTRACK**>(project->tracks->items)[0], FALSE);
  tKVTRACK* t = nullptr;
  ASSERT_EQ(Project_CreateTrackAt(&t, project, KVSTREAM_AUDIO, -1, u"A"), S_OK);
  ASSERT_EQ(Track_Setup(project, t, FALSE), S_OK);
  tKVEVENT* a = nullptr;
  tKVEVENT* b = nullptr;
  ASSERT_EQ(Event_Create(&a, project, t, 0, 24576, 0), S_OK);
  ASSERT_EQ(Event_Create(&b, project, t, 24576, 24576, 0), S_OK);
  a->flags |= 0x4;
  b->flags &= ~0x4u;
  tKVLIST* list = nullptr;
  ASSERT_EQ(List_CreatePtrList(&list), S_OK);
  ASSERT_EQ(Project_CollectEvents(project, list, 0x4, 0x4), S_OK);
  ASSERT_EQ(list->count, 1);
  EXPECT_EQ(static_cast<tKVEVENT**>(list->items)[0], a);
  ASSERT_EQ(Project_CollectEvents(project, list, 0, 0), S_OK);
  EXPECT_EQ(list->count, 2);
  EXPECT_EQ(Project_CollectEvents(nullptr, list, 0, 0), E_INVALIDARG);
  KvList_Destroy(list);
  EXPECT_EQ(Event_IsLoopOrMidi(a), t->type == KVTRACKTYPE_LOOP);
  EXPECT_EQ(Project_HasLoopTracks(project), t->type == KVTRACKTYPE_LOOP);

  // Markers added out of order.
  EXPECT_EQ(Project_GetFirstCdTrackTime(project), 0);
  for (LONGLONG at : {3000, 1000, 2000}) ASSERT_EQ(MarkerList_Add(project->cdMarkers, at, 0, 1, 0, u"T", nullptr), S_OK);
  project->lengthTicks = 9000;
  struct Case {
    LONGLONG position;
    int direction;
    LONGLONG want;
  } cases[] = {{0, 1, 1000}, {1000, 1, 2000}, {2500, 1, 3000}, {3000, 1, 9000}, {2500, -1, 2000},
               {1000, -1, 0},  {5000, -1, 3000}};
  for (const Case& c : cases)
    EXPECT_EQ(Project_FindCdTrackBoundary(project, c.position, c.direction), c.want) << c.position << " " << c.direction;
  EXPECT_EQ(Project_GetFirstCdTrackTime(project), TempoMapTicksToTime(Project_GetTempoMap(project), 1000));
}

TEST_F(ProjectQueriesTest, TreeLookupsAnswerNullForWhatIsNotThere) {
  ASSERT_NE(project->treeRoot, nullptr);
  tKVTRACKNODE* folder = nullptr;
  ASSERT_EQ(TrackNode_CreateFolder(project, u"Group", &folder), S_OK);
  ASSERT_EQ(TrackNode_SetParent(folder, project->treeRoot, -1, TRUE), S_OK);
  tKVTRACKNODE* inner = nullptr;
  ASSERT_EQ(TrackNode_CreateFolder(project, u"Inner", &inner), S_OK);
  ASSERT_EQ(TrackNode_SetParent(inner, folder, -1, TRUE), S_OK);
  const LONG n = Project_GetTrackNodeCount(project);
  EXPECT_EQ(Project_GetTrackNode(project, n - 1), folder);
  EXPECT_EQ(Project_GetTrackNode(project, n), nullptr);
  EXPECT_EQ(Project_GetTrackNode(project, -1), nullptr);
  EXPECT_EQ(Project_FindTreeNode(project, 0), project->treeRoot);
  EXPECT_EQ(Project_FindTreeNode(project, folder->id), folder);
  EXPECT_EQ(Project_FindTreeNode(project, 0xFFFFFFF0u), nullptr);  // not the last child
  EXPECT_EQ(Project_GetTreeNodeChild(project, folder->id, 0), inner);
  EXPECT_EQ(Project_GetTreeNodeChild(project, folder->id, 1), nullptr);
  EXPECT_EQ(Project_GetTreeNodeChild(project, 0xFFFFFFF0u, 0), nullptr);
}

TEST(ProjectScratchArrays, MarkFindsTheFirstMatchAndUnmarkedIsReported) {
  tKVIDFLAG pairs[] = {{5, 0}, {7, 0}, {5, 0}};
  EXPECT_TRUE(IdFlagArray_Mark(3, pairs, 5));
  EXPECT_EQ(pairs[0].flag, 1u);
  EXPECT_EQ(pairs[2].flag, 0u);
  EXPECT_FALSE(IdFlagArray_Mark(3, pairs, 9));
  EXPECT_TRUE(IdFlagArray_AnyUnmarked(3, pairs));
  IdFlagArray_Mark(3, pairs, 7);
  EXPECT_TRUE(IdFlagArray_AnyUnmarked(3, pairs));  // the second 5 stays unmarked
  EXPECT_FALSE(IdFlagArray_AnyUnmarked(2, pairs));
  tKVIDPAIRFLAG triples[] = {{1, 2, 0}, {1, 3, 0}};
  EXPECT_FALSE(IdPairFlagArray_Mark(2, triples, 2, 1));
  EXPECT_TRUE(IdPairFlagArray_Mark(2, triples, 1, 3));
  EXPECT_EQ(triples[0].flag, 0u);
  EXPECT_TRUE(IdPairFlagArray_AnyUnmarked(2, triples));
  EXPECT_TRUE(IdPairFlagArray_Mark(2, triples, 1, 2));
  EXPECT_FALSE(IdPairFlagArray_AnyUnmarked(2, triples));
}

}  // namespace
