// Groove pool edits as undo steps: names of new grooves and copies, deleting
// used grooves with the question, and undoing the pool changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/modal.h"
#include "project/groovepool_edits.h"
#include "project/projprefs.h"
#include "project/tracklist.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "support/test_env.h"
#include "tarnk/core/text/messagebox.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/groove_region.h"

namespace {

// The answers the question box gives, first come first served.
std::vector<int>& GrooveEdits_Answers() {
  // One queue shared by the tests and the message box hook. As a function-local static it outlives
  // a single test, which is why SetUp empties it.
  static std::vector<int> answers;
  return answers;
}
int CALLBACK GrooveEdits_Answer(LPVOID, HWND, LPCWSTR, LPCWSTR, UINT) {
  auto& a = GrooveEdits_Answers();
  // With nothing queued the box answers Cancel, since front() on an empty vector is undefined. A
  // question the test did not plan for therefore counts as refused.
  if (a.empty()) return IDCANCEL;
  const int answer = a.front();
  a.erase(a.begin());
  return answer;
}

class GroovePoolEditsTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    // Fetched after the journal has been created again, so the step counts below come from the one
    // in this test's directory.
    j = Project_GetUndoManager(project);
    ASSERT_EQ(KvList_CreateExZ(&list, sizeof(void*), 4, 4, 0, 0, 0, 0), S_OK);
    GrooveEdits_Answers().clear();
    ASSERT_TRUE(KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test"));
    ASSERT_TRUE(KvMsgBoxSetHook(GrooveEdits_Answer, nullptr));
  }
  void TearDown() override {
    KvList_Destroy(list);
    // The hook is global, so it is taken out again before another test can reach this queue.
    KvMsgBoxSetHook(nullptr, nullptr);
    Plat_ClearModalAnswers();
    ProjectTest::TearDown();
  }
  tKVGROOVEREC* New() {
    tKVGROOVEREC* g = nullptr;
    EXPECT_EQ(GroovePool_NewGroove(project, &g), S_OK);
    return g;
  }
  bool Has(LPCWSTR name) { return GroovePool_Lookup(&project->groovePool, name) != nullptr; }
  // A groove counts as used once a region on a track refers to it; this builds that state with one
  // region on a new audio track.
  tKVTRACK* TrackWithRegion(tKVGROOVEREC* g) {
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Project_CreateTrackAt(&t, project, KVSTREAM_AUDIO, -1, u"T"), S_OK);
    tKVGROOVEREGION* r = nullptr;
    EXPECT_EQ(Track_AddGrooveRegion(&r, project, t, 0, 24576, g, FALSE), S_OK);
    return t;
  }
  tarn_test::TempDir dir;
  tKVUNDOJOURNAL* j = nullptr;
  tKVLIST* list = nullptr;
};

TEST_F(GroovePoolEditsTest, NewAndDuplicatedGroovesTakeFreeNames) {
  tKVGROOVEREC* first = New();
  New();
  New();
  for (LPCWSTR name : {u"New Groove", u"New Groove (1)", u"New Groove (2)"}) EXPECT_TRUE(Has(name));
  // The same source groove is duplicated twice, so the second copy finds "Copy of New Groove"
  // taken and has to move on to the number (1).
  KvList_InsertPtr(list, -1, first);
  ASSERT_EQ(GroovePool_DuplicateGrooves(project, list), S_OK);
  ASSERT_EQ(GroovePool_DuplicateGrooves(project, list), S_OK);
  EXPECT_TRUE(Has(u"Copy of New Groove"));
  EXPECT_TRUE(Has(u"Copy (1) of New Groove"));
  // Three new grooves and two duplications, one step each.
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 5u);
  // Undoing a new groove removes it again.
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  EXPECT_FALSE(Has(u"Copy (1) of New Groove"));
  // Redo is the same call with the two files swapped.
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->redo, &j->undo, nullptr), S_OK);
  EXPECT_TRUE(Has(u"Copy (1) of New Groove"));
}

TEST_F(GroovePoolEditsTest, DeletingUsedGroovesAsksAndKeepsTheOnesAnsweredNo) {
  tKVGROOVEREC* a = New();
  tKVGROOVEREC* b = New();
  tKVGROOVEREC* unused = New();
  // The groove about to be deleted is also the project's default, so that reference has to be
  // cleared as well.
  project->defaultGrooveId = b->id;
  tKVTRACK* ta = TrackWithRegion(a);
  tKVTRACK* tb = TrackWithRegion(b);
  ProjPrefs_SetDword(kPrefConfirmGrooveDelete, 1);
  for (tKVGROOVEREC* g : {a, b, unused}) KvList_InsertPtr(list, -1, g);
  // Two answers for three grooves: the third has no region and must go without a question, so the
  // queue ends exactly empty.
  GrooveEdits_Answers() = {IDNO, IDYES};  // keep a, delete b
  EXPECT_EQ(GroovePool_DeleteGrooves(project, list), S_OK);
  EXPECT_TRUE(Has(u"New Groove"));
  EXPECT_FALSE(Has(u"New Groove (1)"));
  EXPECT_FALSE(Has(u"New Groove (2)"));
  EXPECT_EQ(ta->grooveRegions->count, 1);
  EXPECT_EQ(tb->grooveRegions->count, 0);
  // The list shrinks from three to two, the number of grooves deleted; the one answered No is no
  // longer counted.
  EXPECT_EQ(list->count, 2);
  EXPECT_EQ(project->defaultGrooveId, 0u);
  EXPECT_TRUE(GrooveEdits_Answers().empty());
}

TEST_F(GroovePoolEditsTest, WithThePreferenceOffUsedGroovesGoWithoutAQuestion) {
  tKVGROOVEREC* a = New();
  tKVTRACK* t = TrackWithRegion(a);
  ProjPrefs_SetDword(kPrefConfirmGrooveDelete, 0);
  KvList_InsertPtr(list, -1, a);
  // A tripwire: a question would take this answer from the queue, so a size still at 1 shows that
  // none was asked.
  GrooveEdits_Answers() = {IDCANCEL};
  EXPECT_EQ(GroovePool_DeleteGrooves(project, list), S_OK);
  EXPECT_EQ(GrooveEdits_Answers().size(), 1u);  // never asked
  EXPECT_EQ(t->grooveRegions->count, 0);
  EXPECT_FALSE(Has(u"New Groove"));
}

}  // namespace
