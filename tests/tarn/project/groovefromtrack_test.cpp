// A loop track's stretch markers into the groove pool: one undo step naming
// the groove after the track, the same name again replacing the groove's
// points in place once the user agrees (nothing when declined), and
// nothing for a track that is not a loop.
#include "project/groovefromtrack.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/msgbox.h"
#include "platform/window/modal.h"
#include "project/groovepool.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/loops/loop.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/track.h"

namespace {

class GrooveFromTrackTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"Drums"), S_OK);
    track->type = KVTRACKTYPE_LOOP;
    // Two seconds of 16-bit stereo silence, eight beats of 4/4, one anchor.
    tKVLOOP& loop = track->loop;
    loop.format = WAVEFORMATEX{1, 2, 44100, 44100 * 4, 4, 16, 0};
    first = audio.data();
    loop.audio = &first;
    loop.audioBytes = static_cast<DWORD>(audio.size());
    loop.info.beats = 8;
    loop.info.meterNumerator = 4;
    loop.info.meterDenominator = 4;
    loop.stretch2.ticksPerQuarter = 24576;
    if (!loop.stretch2.markers) {
      ASSERT_EQ(KvList_CreateExZ(&loop.stretch2.markers, sizeof(tKVSTRETCHMARKER), -1, 16, KVLIST_INPLACE, 0, 0, 0),
                S_OK);
    }
    KvList_DeleteList(loop.stretch2.markers, 0, -1, FALSE);
    tKVSTRETCHMARKER m{};
    m.tick = 24576;
    m.tickShift = 7;
    m.weight = 1.0f;
    m.enabled = 1;
    ASSERT_EQ(KvList_InsertOne(loop.stretch2.markers, -1, &m), S_OK);
  }
  void TearDown() override {
    track->loop.audio = nullptr;
    track->loop.audioBytes = 0;
    Plat_ClearModalAnswers();
    ProjectTest::TearDown();
  }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  INT64 FirstShift(const tKVGROOVEREC* g) {
    return g && g->points && g->points->count > 0 ? static_cast<const tKVGROOVEPOINT*>(g->points->items)[0].tickShift
                                                  : 0;
  }
  void SetShift(INT64 shift) { static_cast<tKVSTRETCHMARKER*>(track->loop.stretch2.markers->items)[0].tickShift = shift; }

  tarn_test::TempDir dir;
  tKVTRACK* track = nullptr;
  std::vector<unsigned char> audio = std::vector<unsigned char>(44100 * 4 * 2, 0);
  void* first = nullptr;
};

TEST_F(GrooveFromTrackTest, TheLoopsFeelBecomesAGrooveNamedAfterItAndTheSameNameReplacesItInPlace) {
  tKVGROOVEREC* groove = nullptr;
  ASSERT_EQ(Track_AddQuantizeGrooveToPool(project, track, &groove), 0);
  ASSERT_NE(groove, nullptr);
  EXPECT_EQ(std::u16string(groove->name), u"Drums");
  EXPECT_EQ(groove->length, 8u * 24576);
  EXPECT_EQ(FirstShift(groove), -7);
  EXPECT_EQ(Steps(), 1u);
  // The markers change; the same name again, agreed: the same groove takes
  // the new points, one more step.
  SetShift(3);
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDYES);
  tKVGROOVEREC* again = nullptr;
  ASSERT_EQ(Track_AddQuantizeGrooveToPool(project, track, &again), 0);
  EXPECT_EQ(again, groove);
  EXPECT_EQ(FirstShift(groove), -3);
  EXPECT_EQ(Steps(), 2u);
  // Declined: nothing changes and no step is kept.
  SetShift(11);
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDNO);
  ASSERT_EQ(Track_AddQuantizeGrooveToPool(project, track, &again), 0);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(FirstShift(groove), -3);
  EXPECT_EQ(Steps(), 2u);
  // Only loops have a feel to give.
  track->type = KVTRACKTYPE_ONESHOT;
  EXPECT_EQ(Track_AddQuantizeGrooveToPool(project, track, &again), 1);
  EXPECT_EQ(Steps(), 2u);
}

}  // namespace
