// Type changes of a track: event units, the memory question, downbeat
// offsets; and duplicating a track.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/msgbox.h"
#include "platform/window/modal.h"
#include "project/track_units.h"
#include "project/tracklist.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"

namespace {

class TrackUnitsTest : public ProjectTest {
 protected:
  void TearDown() override {
    // Drops answers a test queued but did not use, so that they cannot answer a box in the next
    // test.
    Plat_ClearModalAnswers();
    ProjectTest::TearDown();
  }
  tKVTRACK* AudioTrack(LPCWSTR name, DWORD type) {
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Project_CreateTrackAt(&t, project, KVSTREAM_AUDIO, -1, name), S_OK);
    // Written straight into the field, so no events are converted and no question is asked while
    // the track is set up.
    t->type = type;
    return t;
  }
  // Copies the values out, so a list taken before a type change can be compared with the events
  // after it.
  static std::vector<std::pair<LONGLONG, LONGLONG>> Events(const tKVTRACK* t) {
    std::vector<std::pair<LONGLONG, LONGLONG>> out;
    for (LONG i = 0; i < t->events->count; ++i) {
      const tKVEVENT* e = static_cast<tKVEVENT**>(t->events->items)[i];
      out.emplace_back(e->start, e->length);
    }
    return out;
  }
};

TEST_F(TrackUnitsTest, OneShotToLoopAndBackKeepsStartsAndLengths) {
  // A tempo change inside the events makes the conversion depend on the map.
  ASSERT_EQ(TempoMapSetEvent(Project_GetTempoMap(project), 2 * 24576, 250000, 0, 0), S_OK);
  // The map is recalculated after the new tempo is set and before any length is converted through
  // it. 250000 microseconds a quarter is 240 BPM, starting at quarter 2.
  ASSERT_EQ(TempoMapRecalc(Project_GetTempoMap(project)), S_OK);
  tKVTRACK* t = AudioTrack(u"Hit", KVTRACKTYPE_ONESHOT);
  const LONGLONG second = 10000000;  // 1 s in 100 ns
  tKVEVENT* e = nullptr;
  // Quarters 0, 1 and 3: one event ends at the tempo change, one runs across it and one lies
  // wholly behind it.
  for (LONGLONG start : {0LL, 24576LL, 3 * 24576LL}) {
    ASSERT_EQ(Event_Create(&e, project, t, start, 24576, 0), S_OK);
    e->length = second;  // one-shot lengths are time
  }
  const auto before = Events(t);
  DWORD changed = 0;
  ASSERT_EQ(Track_ChangeType(t, KVTRACKTYPE_LOOP, TRUE, &changed), S_OK);
  // One track with three events counts as 1, so this is not a number of events.
  EXPECT_EQ(changed, 1u);
  EXPECT_EQ(t->type, KVTRACKTYPE_LOOP);
  // 1 s at 120 BPM is two quarters; the second event crosses into 240 BPM.
  EXPECT_EQ(Events(t)[0].second, 2 * 24576);
  // From quarter 1, half a second at 120 BPM covers one quarter and the other half at 240 BPM
  // covers two, three in all.
  EXPECT_EQ(Events(t)[1].second, 24576 + 2 * 24576);
  // Wholly at 240 BPM, one second is four quarters.
  EXPECT_EQ(Events(t)[2].second, 4 * 24576);
  ASSERT_EQ(Track_ChangeType(t, KVTRACKTYPE_ONESHOT, TRUE, &changed), S_OK);
  // Exact equality: going to ticks and back must not lose even one unit of time here.
  EXPECT_EQ(Events(t), before);
  // The same type again is no change.
  ASSERT_EQ(Track_ChangeType(t, KVTRACKTYPE_ONESHOT, TRUE, &changed), S_OK);
  EXPECT_EQ(changed, 0u);
  // Track_ChangeType accepts the type the track already has and reports 0 changes, while the
  // direct call refuses it.
  EXPECT_EQ(Track_MakeOneShot(t), E_INVALIDARG);
}

TEST_F(TrackUnitsTest, LargeLoopAsksFirstAndNoKeepsTheType) {
  tKVMEDIA* media = nullptr;
  MediaPool_OpenMedia(&project->mediaMap, u"C:\\Songs\\long.wav", &media, 1);
  ASSERT_NE(media, nullptr);
  // The media must not count as offline, as its stream and size are made up below.
  media->flags &= ~KVMEDIA_OFFLINE;
  tKVMEDIASTREAM* s = nullptr;
  ASSERT_EQ(Media_AddStream(media, KVMEDIASTREAM_AUDIO, &s), S_OK);
  // The format is a block of bytes read as a WAVEFORMATEX. Four bytes a frame makes the size in
  // memory four times the frame count.
  reinterpret_cast<WAVEFORMATEX*>(s->format)->nBlockAlign = 4;
  struct Case {
    LONGLONG frames;
    INT_PTR answer;  // 0: no question expected
    HRESULT hr;
    DWORD type;
  };
  // 1024000 frames are 4096000 bytes and pass without a question; one frame more, 4096004 bytes,
  // brings it up. No cancels and leaves a one-shot, Yes goes on to a loop.
  for (const Case& c : {Case{1024000, 0, S_OK, KVTRACKTYPE_LOOP}, Case{1024001, IDNO, KVERR_CANCELLED, KVTRACKTYPE_ONESHOT},
                        Case{2000000, IDYES, S_OK, KVTRACKTYPE_LOOP}}) {
    SCOPED_TRACE(c.frames);
    tKVTRACK* t = AudioTrack(u"Song", KVTRACKTYPE_ONESHOT);
    t->media = media;
    s->audio.frames = c.frames;
    // Also starts the count of used answers afresh, so each round can expect 0 or 1. The answer
    // has to be queued before the call that shows the box.
    Plat_ClearModalAnswers();
    if (c.answer) Plat_PushModalAnswer(PlatModalKind::MessageBox, c.answer);
    DWORD changed = 0;
    EXPECT_EQ(Track_ChangeType(t, KVTRACKTYPE_LOOP, TRUE, &changed), c.hr);
    EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::MessageBox), c.answer ? 1 : 0);
    EXPECT_EQ(t->type, c.type);
    // The track was lent the pointer without another open from the pool, so it is taken back here
    // and the one release at the end matches the one open.
    t->media = nullptr;
  }
  MediaPool_ReleaseMedia(&project->mediaMap, media);
}

TEST_F(TrackUnitsTest, MeterloomedOffsetsFollowTheDownbeat) {
  tKVTRACK* t = AudioTrack(u"Song", KVTRACKTYPE_LOOP);
  tKVEVENT* e = nullptr;
  ASSERT_EQ(Event_Create(&e, project, t, 0, 24576, 5000), S_OK);
  // Starts as TRUE so that the FALSE checked below must come from the call.
  BOOL detected = TRUE;
  ASSERT_EQ(Track_MakeMeterloomed(t, &detected), S_OK);
  EXPECT_EQ(t->type, KVTRACKTYPE_METERLOOMED);
  EXPECT_FALSE(detected);
  EXPECT_EQ(Track_GetDownbeatOffset(t), 0);
  // Setting the downbeat this way leaves the event at 5000; the next call is what adds the 300.
  Track_SetDownbeatOffset(t, 300, FALSE);
  Track_AddDownbeatToOffsets(t);
  EXPECT_EQ(e->mediaOffset, 5300);
  // Takes the amount as an argument and leaves the stored downbeat at 300, which is why
  // Track_MakeLoop can add it again below.
  Track_SubtractFromOffsets(t, 300);
  EXPECT_EQ(e->mediaOffset, 5000);
  // Back to a loop the downbeat goes into the offsets.
  ASSERT_EQ(Track_MakeLoop(t), S_OK);
  EXPECT_EQ(e->mediaOffset, 5300);
  // A track already of this type is refused, as with Track_MakeOneShot.
  EXPECT_EQ(Track_MakeMeterloomed(AudioTrack(u"X", KVTRACKTYPE_METERLOOMED), nullptr), E_INVALIDARG);
}

// A video from the media a track plays moves with the track's media
// offsets, within the video stream.
TEST_F(TrackUnitsTest, VideoMovesWithTheTrackPlayingItsMedia) {
  tKVMEDIA* media = nullptr;
  MediaPool_OpenMedia(&project->mediaMap, u"C:\\Clips\\take.avi", &media, 1);
  ASSERT_NE(media, nullptr);
  tKVMEDIASTREAM* video = nullptr;
  ASSERT_EQ(Media_AddStream(media, KVMEDIASTREAM_VIDEO, &video), S_OK);
  // The new offset must stay from 0 to below this length: -1000 lands on 0 and is taken, while
  // -1001 gives -1 and 9000 gives 10000, and both leave the video as it was.
  video->length = 10000;
  tKVTRACK* t = AudioTrack(u"Clip", KVTRACKTYPE_METERLOOMED);
  tKVTRACK* other = AudioTrack(u"Other", KVTRACKTYPE_LOOP);
  t->media = media;
  project->videoMedia = media;
  struct Case {
    const char* name;
    tKVTRACK* track;
    // Offset and length move by the same amount in opposite ways, so the end stays put: 1000 + 300
    // is 1300 and 5000 - 300 is 4700.
    LONGLONG amount, offset, length;
  } cases[] = {
      {"moves and shortens", t, 300, 1300, 4700},     {"no amount", t, 0, 1000, 5000},
      {"another media", other, 300, 1000, 5000},       {"before the stream", t, -1001, 1000, 5000},
      {"back to the stream's start", t, -1000, 0, 6000}, {"past the stream", t, 9000, 1000, 5000},
  };
  for (const Case& c : cases) {
    // Reset for each row, since a shift changes both fields in place.
    project->videoSource.mediaOffset = 1000;
    project->videoSource.lengthTime = 5000;
    Track_ShiftVideoWithTrack(c.track, c.amount);
    EXPECT_EQ(project->videoSource.mediaOffset, c.offset) << c.name;
    EXPECT_EQ(project->videoSource.lengthTime, c.length) << c.name;
  }
  // A tempo-mapped track made a loop takes its downbeat into the media
  // offsets, and the video with them.
  project->videoSource.mediaOffset = 1000;
  project->videoSource.lengthTime = 5000;
  Track_SetDownbeatOffset(t, 250, FALSE);
  // The downbeat of 250 becomes the shift: 1000 + 250 is 1250 and 5000 - 250 is 4750.
  ASSERT_EQ(Track_SetTypeWithUndo(t, KVTRACKTYPE_LOOP, FALSE), S_OK);
  EXPECT_EQ(t->type, KVTRACKTYPE_LOOP);
  EXPECT_EQ(project->videoSource.mediaOffset, 1250);
  EXPECT_EQ(project->videoSource.lengthTime, 4750);
  // The project and the track both drop their pointers before the media is released.
  project->videoMedia = nullptr;
  t->media = nullptr;
  MediaPool_ReleaseMedia(&project->mediaMap, media);
}

TEST_F(TrackUnitsTest, DuplicateNamesTheCopyAndKeepsEvents) {
  struct Case {
    LPCWSTR name;
    std::u16string copy;
  };
  // A track without a name gives a copy without one, not a bare "Copy of ".
  for (const Case& c : {Case{u"Bass", u"Copy of Bass"}, Case{nullptr, u""}}) {
    tKVTRACK* t = AudioTrack(c.name, KVTRACKTYPE_LOOP);
    tKVEVENT* e = nullptr;
    ASSERT_EQ(Event_Create(&e, project, t, 24576, 49152, 100), S_OK);
    ASSERT_EQ(Event_Create(&e, project, t, 3 * 24576, 24576, 200), S_OK);
    t->pitch = 3.0f;
    tKVTRACK* copy = nullptr;
    ASSERT_EQ(Project_DuplicateTrack(project, t, &copy), S_OK);
    ASSERT_NE(copy, nullptr);
    // The copy goes to the end of the list, not next to its source.
    EXPECT_EQ(Project_FindTrackIndex(project, copy), project->tracks->count - 1);
    EXPECT_NE(copy->id, t->id);
    // A string cannot be built from a null pointer, so a missing name is compared as an empty one.
    EXPECT_EQ(std::u16string(copy->name ? copy->name : u""), c.copy);
    EXPECT_EQ(Events(copy), Events(t));
    EXPECT_EQ(copy->pitch, 3.0f);
  }
}

}  // namespace
