// Item lists of tracks and events, the solo switch, event range queries and
// the project length.
#include <gtest/gtest.h>

#include "platform/threads/thread.h"
#include "shell/appstate.h"

#include "project/projcurrent.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "project/project_tree_edits.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/event.h"

namespace {

// Builds small projects from tracks and events and checks what the item functions leave behind in
// flags, counts and lengths. Track appends an audio track and Event places an event on it by start
// and length in ticks. The current project and the track view flag outlive a single call, so
// TearDown clears both before the base fixture takes the project down.
class TrackItemsTest : public ProjectTest {
 protected:
  void TearDown() override {
    Project_SetCurrent(nullptr);
    Project_SetTrackViewPresent(FALSE);
    ProjectTest::TearDown();
  }
  tKVTRACK* Track(LPCWSTR name) {
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Project_CreateTrackAt(&t, project, KVSTREAM_AUDIO, -1, name), S_OK);
    return t;
  }
  tKVEVENT* Event(tKVTRACK* t, LONGLONG start, LONGLONG length) {
    tKVEVENT* e = nullptr;
    EXPECT_EQ(Event_Create(&e, project, t, start, length, 0), S_OK);
    return e;
  }
};

TEST_F(TrackItemsTest, DeleteAndFlagMixedItemLists) {
  tKVTRACK* a = Track(u"A");
  tKVTRACK* b = Track(u"B");
  tKVEVENT* e0 = Event(b, 0, 100);
  Event(b, 200, 100);
  tKVLIST* items = nullptr;
  ASSERT_EQ(List_CreatePtrList(&items), S_OK);
  // A track and an event go into one list as bare pointers, so the functions below must tell them
  // apart from the items themselves.
  KvList_InsertPtr(items, -1, a);
  KvList_InsertPtr(items, -1, e0);
  // A single call with the event's flag must also mark the track, which shows it as
  // KVTRACKF_SELECTED.
  ASSERT_EQ(Project_SetItemFlags(project, items, KVEVENTF_SELECTED, KVEVENTF_SELECTED), S_OK);
  EXPECT_NE(a->flags & KVTRACKF_SELECTED, 0u);
  EXPECT_NE(e0->flags & KVEVENTF_SELECTED, 0u);
  ASSERT_EQ(Project_DeleteItems(project, items), S_OK);
  EXPECT_EQ(project->tracks->count, 1);
  EXPECT_EQ(b->events->count, 1);
  // Track A and the event at 0 are gone; the one left runs from 200 for 100 ticks.
  EXPECT_EQ(project->tracksEnd, 300);
  KvList_Destroy(items);
}

TEST_F(TrackItemsTest, EventRangesEndsAndTheLength) {
  tKVTRACK* t = Track(u"T");
  Event(t, 0, 100);
  Event(t, 500, 100);
  struct Case {
    LONG from;
    LONGLONG start, length;
    LONG expected;
  };
  // The result is an event's index or -1, with the search starting at index from. The end of a
  // range is exclusive: 100+400 stops at tick 500 and misses the second event, 100+401 reaches it.
  // A length of -1 finds that event from 550 but nothing from 600, where it has ended.
  for (const Case& c : {Case{0, 50, 10, 0}, Case{0, 100, 400, -1}, Case{0, 100, 401, 1}, Case{1, 0, 50, -1},
                        Case{0, 600, -1, -1}, Case{0, 550, -1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.start << "+" << c.length);
    EXPECT_EQ(Track_FindEventInRange(project, t, c.from, c.start, c.length, FALSE), c.expected);
  }
  EXPECT_EQ(Track_GetEventsEnd(t), 600);
  Project_SetCurrent(project);
  t->flags |= KVTRACKF_CHANGED;
  EXPECT_EQ(Project_UpdateLength(project, FALSE), 1);
  EXPECT_EQ(project->lengthTicks, 600);
  EXPECT_EQ(t->flags & KVTRACKF_CHANGED, 0u);
  EXPECT_NE(project->dirty->load() & KVDIRTY_LENGTH, 0u);  // the global word while current
  // Off the GUI thread only the tracks' end moves; the length the views
  // and the transport see waits for the GUI thread.
  tKVEVENT* later = nullptr;
  ASSERT_EQ(Event_Create(&later, project, t, 900, 100, 0), S_OK);
  // One more than the calling thread's id cannot match it, so the update sees itself off the GUI
  // thread.
  App_State().guiThreadId = GetCurrentThreadId() + 1;
  EXPECT_EQ(Project_UpdateLength(project, FALSE), 1);
  App_State().guiThreadId = 0;
  EXPECT_EQ(project->tracksEnd, 1000);
  EXPECT_EQ(project->lengthTicks, 600);
  // The tracks' end is already 1000, but the length still lags at 600, so this call has something
  // to update.
  EXPECT_EQ(Project_UpdateLength(project, FALSE), 1);
  EXPECT_EQ(project->lengthTicks, 1000);
}

// The solo asked for is heard: the track is soloed (and unmuted) and every
// other track falls silent in the mix.
TEST_F(TrackItemsTest, SoloSwitchFindsTheTrackById) {
  tKVTRACK* t = nullptr;
  tKVTRACK* other = nullptr;
  ASSERT_EQ(Project_AddTrackAt(&t, project, KVSTREAM_AUDIO, -1, u"T"), S_OK);
  ASSERT_EQ(Project_AddTrackAt(&other, project, KVSTREAM_AUDIO, -1, u"O"), S_OK);
  t->flags |= KVTRACKF_MUTE;
  WCHAR text[16];
  const std::string id = std::to_string(t->id);
  // Widens the digits one by one; i runs up to id.size() itself to write the terminator.
  for (size_t i = 0; i <= id.size(); ++i) text[i] = i < id.size() ? id[i] : 0;
  EXPECT_EQ(Project_SoloTrackByIdText(nullptr), E_INVALIDARG);
  EXPECT_EQ(Project_SoloTrackByIdText(text), E_FAIL);  // no current project
  Project_SetCurrent(project);
  EXPECT_EQ(Project_SoloTrackByIdText(text), S_OK);
  EXPECT_EQ(t->flags & 0x3u, KVTRACKF_MUTE);  // without the track view nothing changes
  Project_SetTrackViewPresent(TRUE);
  // Twenty nines exceed the 64-bit range. The call still returns S_OK, and no track changes.
  EXPECT_EQ(Project_SoloTrackByIdText(u"99999999999999999999"), S_OK);
  EXPECT_EQ(t->flags & 0x3u, KVTRACKF_MUTE);
  EXPECT_EQ(Project_SoloTrackByIdText(text), S_OK);
  EXPECT_EQ(t->flags & 0x3u, KVTRACKF_SOLO);
  EXPECT_FALSE(TrackNode_IsSilenced(t->treeNode));
  // This track was never muted, so its silence comes from the other one's solo.
  EXPECT_TRUE(TrackNode_IsSilenced(other->treeNode));
  Project_SetTrackViewPresent(FALSE);
}

}  // namespace
