// Video slots: defaults, counted locks that rebuild once the last user lets
// go, scaling and slot selection, with a video layer faked by counters.
#include "project/videoslots.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/msgbox.h"
#include "platform/window/modal.h"
#include "project/projprefs.h"
#include "shell/appstate.h"
#include "tests/tarn/project/project_fixture.h"

namespace {

// Runs a project's video slots against a fake video layer that only moves counters, so the tests
// can tell when a slot is built or freed. The fixture installs the layer before it creates the
// slots and then zeroes the build and free counts, so a test counts only its own work. Tests
// change slots through the Project_ calls and read the outcome from getters, slot fields or the
// counters. The attach counter is not zeroed between tests, so attach and detach calls have to
// balance.
int g_slotTestBuilds = 0;
int g_slotTestFrees = 0;
int g_slotTestAttached = 0;
// Entries are matched by position, so they must follow the member order of tKVVIDEOLAYEROPS. The 2
// from the first one fits the slot count the tests expect: slots 0 and 1 exist and index 2 is out
// of range.
const tKVVIDEOLAYEROPS kSlotTestLayer = {
    [] { return LONG{2}; },
    [](tKVVIDEOSLOT*) {
      ++g_slotTestBuilds;
      return S_OK;
    },
    [](tKVVIDEOSLOT*) { ++g_slotTestFrees; },
    [](tKVPROJECT*, BOOL attach) { g_slotTestAttached += attach ? 1 : -1; },
};

class VideoSlotsTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    // Has to come before the slots are created, because new slots are expected to start with this
    // rate.
    ProjPrefs_SetDouble(kPrefDefaultFrameRate, 25.0);
    VideoSlot_SetLayer(&kSlotTestLayer);
    ASSERT_EQ(Project_CreateVideoSlots(project), S_OK);
    g_slotTestBuilds = g_slotTestFrees = 0;
  }
  void TearDown() override {
    ProjectTest::TearDown();  // frees the slots through the layer
    // Done last, since the base teardown still frees slots through the layer.
    VideoSlot_SetLayer(nullptr);
  }
};

TEST_F(VideoSlotsTest, NewSlotsTakeTheDefaultsAndTheDefaultFrameRate) {
  ASSERT_EQ(Project_GetVideoSlotCount(project), 2);
  EXPECT_DOUBLE_EQ(Project_GetVideoSlotFrameRate(project, 0), 25.0);
  DWORD type = 0;
  SIZE size{};
  Project_GetVideoSlotFormat(project, 1, &type, nullptr, &size);
  EXPECT_EQ(type, 28u);
  EXPECT_EQ(size.cx, 4);
  EXPECT_EQ(size.cy, 3);
  EXPECT_EQ(Project_LockVideoSlot(project, 2, 1), nullptr) << "out of range";
}

// Both locks give the same pointer and raise the count to 2. Each unlock asks for a rebuild, but
// the first only brings the count to 1; the second brings it to 0, which gives one free and one
// build.
TEST_F(VideoSlotsTest, TheLastCountedUnlockRebuilds) {
  tKVVIDEOSLOT* a = Project_LockVideoSlot(project, 0, 1);
  tKVVIDEOSLOT* b = Project_LockVideoSlot(project, 0, 1);
  ASSERT_EQ(a, b);
  EXPECT_EQ(a->lockCount, 2);
  Project_UnlockVideoSlot(project, a, 1, TRUE);
  EXPECT_EQ(g_slotTestBuilds, 0) << "a user still holds the slot";
  Project_UnlockVideoSlot(project, b, 1, TRUE);
  EXPECT_EQ(g_slotTestBuilds, 1);
  EXPECT_EQ(g_slotTestFrees, 1);
  EXPECT_EQ(a->built, 1u);
}

TEST_F(VideoSlotsTest, FormatAndScalingRebuildTheScaledSize) {
  const BYTE data[64] = {7};
  const SIZE size{720, 480};
  ASSERT_EQ(Project_SetVideoSlotFormat(project, 0, 5, data, &size, 30000.0 / 1001), S_OK);
  EXPECT_NE(Dirty() & 0x40000u, 0u);
  EXPECT_NEAR(Project_GetVideoSlotFrameRate(project, 0), 29.97, 0.001);
  // From 720 x 480, scale {2, 2} gives 360 x 240 when interlaced. In field mode 1 both factors
  // double, so {2, 1} is reported as {4, 2} and gives 720 / 4 = 180 by 480 / 2 = 240.
  struct Case {
    POINT scale;
    DWORD fieldMode, interlaced;
    DWORD w, h;
    POINT reported;
  } const cases[] = {
      {{2, 2}, 2, 0, 720, 480, {2, 2}},  // progressive: full size
      {{2, 2}, 2, 1, 360, 240, {2, 2}},
      {{2, 1}, 1, 1, 180, 240, {4, 2}},  // field mode 1 halves again
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Project_SetVideoSlotScaling(project, 0, c.scale, c.fieldMode, c.interlaced), S_OK);
    // The last argument is 0 here and no unlock follows, unlike the counted locks above.
    const tKVVIDEOSLOT* slot = Project_LockVideoSlot(project, 0, 0);
    EXPECT_EQ(slot->format.scaledWidth, c.w);
    EXPECT_EQ(slot->format.scaledHeight, c.h);
    POINT scale{};
    ASSERT_EQ(Project_GetVideoSlotScaling(project, 0, &scale, nullptr, nullptr), S_OK);
    EXPECT_EQ(scale.x, c.reported.x);
    EXPECT_EQ(scale.y, c.reported.y);
  }
}

// Both current-slot words clamp against the real number of slots.
TEST_F(VideoSlotsTest, SelectionClampsToTheSlots) {
  struct Case {
    LONG asked;
    int second;
    LONG stored;
  } const cases[] = {{5, 0, 1}, {-4, 0, -1}, {1, 1, 1}, {9, 1, 1}, {0, 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(Project_SelectVideoSlot(project, c.asked, c.second), c.stored) << c.asked;
  // The two words are kept apart: -1 is left from asking for -4, and 0 from the last case, which
  // set the second word.
  EXPECT_EQ(project->currentSlot, -1);
  EXPECT_EQ(project->currentSlot2, 0);
  // Compared with a count taken here, because the selections above may have built slots too.
  const int before = g_slotTestBuilds;
  Project_SelectVideoSlot(project, 1, 0);
  EXPECT_EQ(g_slotTestBuilds, before + 1) << "the selected slot is rebuilt";
}

// A video media with one stream whose rate record says `rate` and whose
// picture header says 320 x 240.
struct VideoSourceFixture {
  tKVMEDIA* media = nullptr;
  tKVMEDIASTREAM* stream = nullptr;
  // Leaves the caller with one pool use of the media, to be released by hand. No file is made at
  // the path, so the offline and unavailable flags are cleared here.
  VideoSourceFixture(tKVPROJECT* p, LPCWSTR path, double rate) {
    MediaPool_OpenMedia(Project_GetMediaMap(p), path, &media, 1);
    media->flags &= ~KVMEDIA_OFFLINE;
    Media_AddStream(media, KVMEDIASTREAM_VIDEO, &stream);
    stream->flags &= ~KVMEDIASTREAMF_UNAVAILABLE;
    stream->length = 50000000;
    std::memcpy(stream->video.info + 16, &rate, sizeof(rate));
    // Width and height sit where a BITMAPINFOHEADER has them. A negative height there means rows
    // run top down; the slot must still report 240.
    const LONG w = 320, h = -240;
    std::memcpy(stream->format + 4, &w, 4);
    std::memcpy(stream->format + 8, &h, 4);
    stream->formatBytes = 40;
  }
};

TEST_F(VideoSlotsTest, TheVideoSourceSetsTheCurrentSlotsFormat) {
  Project_SelectVideoSlot(project, 0, 0);
  // A rate of 25 is taken as it is, while 0.001 and 0 both become 15. Only the zero rate also
  // replaces the stream's own length, with 600000000.
  struct Case {
    double rate;
    double slotRate;
    LONGLONG length;
  } const cases[] = {{0.001, 15.0, 50000000}, {25.0, 25.0, 50000000}, {0.0, 15.0, 600000000}};
  for (const Case& c : cases) {
    VideoSourceFixture v(project, u"C:\\Clips\\a.avi", c.rate);
    BOOL answer = TRUE;
    ASSERT_EQ(Project_SetVideoSource(project, v.media, 0, v.stream, nullptr, &answer, FALSE), 0);
    MediaPool_ReleaseMedia(Project_GetMediaMap(project), v.media);  // the opener's use
    EXPECT_DOUBLE_EQ(Project_GetVideoSlotFrameRate(project, 0), c.slotRate) << c.rate;
    tKVPROJECTVIDEOSOURCE source{};
    ASSERT_TRUE(Project_GetVideo(project, &source));
    EXPECT_EQ(source.lengthTime, c.length) << c.rate;
    SIZE size{};
    Project_GetVideoSlotFormat(project, 0, nullptr, nullptr, &size);
    EXPECT_EQ(size.cx, 320);
    EXPECT_EQ(size.cy, 240);
  }
  EXPECT_NE(Dirty() & 0x20000u, 0u);
  EXPECT_EQ(g_slotTestAttached, 0) << "the layer is told before and after each change";
  Project_SetVideoSource(project, nullptr, 0, nullptr, nullptr, nullptr, FALSE);
  EXPECT_FALSE(Project_GetVideo(project, nullptr));
}

TEST_F(VideoSlotsTest, NoToReplacingTheVideoKeepsTheOldOne) {
  VideoSourceFixture first(project, u"C:\\Clips\\first.avi", 25.0);
  ASSERT_EQ(Project_SetVideoSource(project, first.media, 0, first.stream, nullptr, nullptr, FALSE), 0);
  // A marker value that shows later whether the old placement survived.
  project->videoSource.startTicks = 777;
  VideoSourceFixture second(project, u"C:\\Clips\\second.avi", 30.0);
  BOOL ask = TRUE, answer = TRUE;
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDNO);
  EXPECT_EQ(Project_SetVideoSource(project, second.media, 0, second.stream, &ask, &answer, FALSE), 1);
  // No clears both flags, so ask must be set again before the second question.
  EXPECT_FALSE(ask);
  EXPECT_FALSE(answer);
  EXPECT_EQ(project->videoMedia, first.media);
  // Yes replaces it; keepTimes keeps the old placement.
  ask = TRUE;
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDYES);
  EXPECT_EQ(Project_SetVideoSource(project, second.media, 0, second.stream, &ask, &answer, TRUE), 0);
  EXPECT_TRUE(answer);
  EXPECT_EQ(project->videoMedia, second.media);
  EXPECT_EQ(project->videoSource.startTicks, 777);
  // Without the question a zero answer keeps what is there.
  answer = FALSE;
  EXPECT_EQ(Project_SetVideoSource(project, first.media, 0, first.stream, nullptr, &answer, FALSE), 1);
  EXPECT_EQ(project->videoMedia, second.media);
  Plat_ClearModalAnswers();
  // The source is dropped before the two openers' uses are released.
  Project_SetVideoSource(project, nullptr, 0, nullptr, nullptr, nullptr, FALSE);
  MediaPool_ReleaseMedia(Project_GetMediaMap(project), first.media);
  MediaPool_ReleaseMedia(Project_GetMediaMap(project), second.media);
}

}  // namespace
