// Audio loops imported into the Groove Pool: a file whose loop information
// says "loop" becomes a groove named after it, as one undo step that Undo
// takes back; a one-shot beside it is passed over; the pool releases the
// media it opened for the look.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "docked/groovepool.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "shell/openlist.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/loops/loop.h"
#include "tests/tarn/dialogs/jobqueue_support.h"
#include "tests/tarn/tracks/media_fixture.h"
#include "tracks/loopinfo.h"
#include "tracks/media.h"

namespace {

class GroovePoolLoopsTest : public tarn_test::MediaReaderTest {
 protected:
  void SetUp() override {
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    jobs = std::make_unique<tarn_test::JobQueueForTest>();
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    was = Project_GetCurrent();
    Project_SetCurrentRecord(project);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, undoDir.winPath().c_str()), S_OK);
  }
  void TearDown() override {
    jobs.reset();
    if (!project) return;
    Project_SetCurrentRecord(was);
    Project_Destroy(project, 0);
  }
  // A two-second file with loop information of the given flags.
  std::u16string Loop(const std::string& name, DWORD flags) {
    const std::u16string path = Sox(name, "-r 44100 -b 16 -c 1", "synth 2 sine 220");
    const tKVLOOPINFO info{flags, 60, 0, 4, 4, 4, 120.0f};
    EXPECT_EQ(LoopChunk_Write(path.c_str(), &info), S_OK);
    return path;
  }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }

  tarn_test::TempDir undoDir;
  std::unique_ptr<tarn_test::JobQueueForTest> jobs;
  tKVPROJECT* project = nullptr;
  tKVPROJECT* was = nullptr;
};

TEST_F(GroovePoolLoopsTest, ALoopBecomesAGrooveOfItsNameAndAOneShotIsPassedOver) {
  tKVLIST* list = nullptr;
  ASSERT_EQ(OpenList_Add(&list, Loop("Funk Beat.wav", 0).c_str(), nullptr), S_OK);
  ASSERT_EQ(OpenList_Add(&list, Loop("Crash.wav", KVLOOP_ONESHOT).c_str(), nullptr), S_OK);
  const LONG grooves = project->groovePool.count;
  const DWORD steps = Steps();
  ASSERT_EQ(GroovePool_OpenFiles(list, TRUE), S_OK);
  KvList_Destroy(list);
  const tKVGROOVEPOOLENTRY* made = GroovePool_Lookup(&project->groovePool, u"Funk Beat");
  ASSERT_TRUE(made && made->groove) << "the loop gave no groove";
  EXPECT_EQ(made->groove->length, 4u * 24576u) << "four beats of the loop";
  EXPECT_EQ(GroovePool_Lookup(&project->groovePool, u"Crash"), nullptr);
  EXPECT_EQ(project->groovePool.count, grooves + 1);
  EXPECT_EQ(Steps(), steps + 1);
  // The media were opened only to be read: none keeps a use.
  for (LONG i = 0; i < MediaPool_GetCount(&project->mediaMap); ++i)
    EXPECT_LE(MediaPool_GetUseCount(&project->mediaMap, MediaMap_EntryAt(&project->mediaMap, i)), 0);
  tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
  ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  EXPECT_EQ(GroovePool_Lookup(&project->groovePool, u"Funk Beat"), nullptr);
}

}  // namespace
