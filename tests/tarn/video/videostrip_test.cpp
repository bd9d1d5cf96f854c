// The track view's video strip over a real project video (a testsrc clip
// opened through the FFmpeg plug-in): thumbnails that come from the cache's
// worker and reach the view as its posted command, trims and moves as undo
// steps, and Remove Video as one step of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/gdi/gdi_support.h"
#include "platform/threads/wait.h"
#include "platform/window.h"
#include "prefs/prefs.h"
#include "project/projprefs.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "project/undo/undotypes.h"
#include "project/videoslots.h"
#include "tests/tarn/tracks/media_fixture.h"
#include "tracks/tempomap.h"
#include "trackview/trackview.h"
#include "trackview/videotrack.h"
#include "video/framesupply.h"
#include "video/videocache.h"

namespace {

constexpr int kVsWidth = 480, kVsHeight = 200;

// The event area takes what the strip leaves.
void VsEventsLayout(tKVTRACKVIEW*, tKVTVPANE* pane, RECT* r) {
  pane->rect = *r;
  pane->width = r->right - r->left;
  pane->height = r->bottom - r->top;
}
// Only the layout entry is filled: this pane takes up room but neither paints nor handles input.
const tKVTVPANEOPS kVsEvents = {nullptr, VsEventsLayout, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

class VideoStripTest : public tarn_test::MediaReaderTest {
 protected:
  // One clip for the suite: 2 s of testsrc at 25 fps.
  static void SetUpTestSuite() {
    // The base suite is set up first and torn down last, so the clip exists only within its
    // lifetime.
    MediaReaderTest::SetUpTestSuite();
    // Without the tool clipDir_ stays null, which SetUp takes as the sign to skip each test.
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
    clipDir_ = new tarn_test::TempDir();
    const std::string clip = clipDir_->file("clip.avi");
    if (std::system(("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v mpeg4 -q:v 3 '" + clip +
                     "' 2>/dev/null")
                        .c_str()) != 0) {
      // A failed encode leaves the pointer null too, so no test runs on a missing or broken clip.
      delete clipDir_;
      clipDir_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete clipDir_;
    clipDir_ = nullptr;
    MediaReaderTest::TearDownTestSuite();
  }
  void SetUp() override {
    // A skip leaves SetUp at once, but TearDown still runs, which is why it checks the window and
    // the project for null.
    if (clipDir_ == nullptr) GTEST_SKIP() << "ffmpeg is not installed";
    ProjPrefs_Reset();
    // The strip's visibility and height are read from the preferences, so they are set before the
    // view is laid out.
    g_kvPrefs.videoRulerVisible = TRUE;
    g_kvPrefs.videoRulerHeight = 48;
    VideoLayer_Install(1);
    ASSERT_EQ(VideoCache_Start(), S_OK);
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    // The project's journal is replaced by one that writes into this test's own folder.
    UndoJournal_Destroy(project_);
    ASSERT_EQ(UndoJournal_Create(project_, undoDir_.winPath().c_str()), S_OK);
    tKVMEDIA* media = nullptr;
    ASSERT_EQ(MediaPool_OpenMedia(&project_->mediaMap, clipDir_->winPath("clip.avi").c_str(), &media, 0), S_OK);
    tKVMEDIASTREAM* stream = Media_FindStreamN(media, KVMEDIASTREAM_VIDEO, 0);
    ASSERT_NE(stream, nullptr);
    BOOL yes = TRUE;
    ASSERT_EQ(Project_SetVideoSource(project_, media, 0, stream, nullptr, &yes, FALSE), 0);
    // The reference from opening is given back once the project has its source; the tests go on
    // using the video after that.
    MediaPool_ReleaseMedia(&project_->mediaMap, media);
    ASSERT_EQ(VideoSlot_Rebuild(project_, nullptr, 0), S_OK);
    // 2 s at 120 BPM: four quarters over the strip's width.
    ASSERT_TRUE(TrackViewRegisterClass(nullptr));
    // The data is initialised before the panes get their operations, and both come before the
    // window, which is handed the view when it is created.
    TrackView_InitData(&view_, nullptr);
    view_.project = project_;
    view_.panes[KVTV_PANE_VIDEO]->ops = &g_kvTvVideoPane;
    view_.panes[KVTV_PANE_EVENTS]->ops = &kVsEvents;
    view_.widthReserve = 0;
    view_.projectEnd = 8 * KVTEMPO_TICKSPERQUARTER;
    // Moves within two pixels are no drag, so a press and release at one x is a click.
    view_.dragThresholdX = view_.dragThresholdY = 2;
    window_ = CreateWindowExW(0, u"Corvane_TrackView", u"", WS_POPUP, 0, 0, kVsWidth, kVsHeight, nullptr, nullptr,
                              nullptr, &view_);
    ASSERT_NE(window_, nullptr);
    // Sent and not posted, so the layout is finished before the visible range is set.
    SendMessageW(window_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(kVsWidth, kVsHeight));
    // Five quarters are visible and the clip fills four, so it ends at about 480 * 4 / 5 = 384
    // pixels. That leaves room to drag past its end.
    TrackView_SetVisibleRange(&view_, 0, 5 * KVTEMPO_TICKSPERQUARTER, KVTVR_PROGRAMMATIC);
  }
  void TearDown() override {
    // The window goes before the project its view points to, and the cache is stopped after both
    // have let go of it.
    if (window_) DestroyWindow(window_);
    if (project_ != nullptr) Project_Destroy(project_, 0);
    VideoCache_Stop();
    VideoSlot_SetLayer(nullptr);
    ProjPrefs_Reset();
  }
  tKVTVPANE* Strip() { return view_.panes[KVTV_PANE_VIDEO]; }
  // Calls the pane's own paint function on the canvas, so no WM_PAINT is involved.
  void Paint(gdi_test::MemCanvas& canvas) {
    const RECT clip{0, 0, kVsWidth, kVsHeight};
    Strip()->ops->paint(&view_, Strip(), canvas.dc, &clip);
  }
  // Paints until every thumbnail shows its own frame: each round waits for
  // the worker's posted completion (no sleeping), at most 50 rounds.
  bool PaintUntilComplete(gdi_test::MemCanvas& canvas) {
    for (int round = 0; round < 50; ++round) {
      Paint(canvas);
      if (view_.videoStrip && view_.videoStrip->missingThumbs == 0) return true;
      MSG m;
      bool arrived = false;
      // Messages other than the completion may wake the wait, so it repeats until the command is
      // seen. It gives up when nothing is posted for 20 seconds.
      while (!arrived && MsgWaitForMultipleObjects(0, nullptr, FALSE, 20000, QS_POSTMESSAGE) == WAIT_OBJECT_0) {
        // The queue is emptied on each wake. The flag is or-ed so that a later message cannot
        // clear it, and every message is dispatched so that the view handles the completion before
        // the next paint.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
          arrived |= m.message == WM_COMMAND && LOWORD(m.wParam) == KVCMD_VIDEO_FRAME_READY;
          DispatchMessageW(&m);
        }
      }
      if (!arrived) return false;
    }
    return false;
  }
  int X(LONGLONG ticks) { return VideoTrack_TicksToX(ticks, &view_); }
  int Y() { return Strip()->rect.top + Strip()->height / 2; }
  void Press(int x) {
    // The pane is called directly and no mouse move has gone through the window, so the hit code
    // for this point has to be set by hand before the press.
    view_.hotCode = TrackView_CodeAt(&view_, x, Y());
    Strip()->ops->input(&view_, Strip(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, Y()));
  }
  void DragTo(int x) { Strip()->ops->input(&view_, Strip(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, Y())); }
  void Release(int x) { Strip()->ops->input(&view_, Strip(), WM_LBUTTONUP, 0, MAKELPARAM(x, Y())); }
  tKVUNDOJOURNAL* Journal() { return Project_GetUndoManager(project_); }
  DWORD Steps() { return UndoFile_GetStepCount(&Journal()->undo); }
  // A step moves from the undo file to the redo file; Redo is the same call with the two swapped.
  void Undo() { ASSERT_EQ(UndoJournal_MoveStep(Journal(), &Journal()->undo, &Journal()->redo, nullptr), S_OK); }
  void Redo() { ASSERT_EQ(UndoJournal_MoveStep(Journal(), &Journal()->redo, &Journal()->undo, nullptr), S_OK); }
  // The source keeps its length as time, so the end is start plus length in time, turned into
  // ticks by the tempo map.
  LONGLONG EndTicks() {
    return TempoMapTimeToTicks(&project_->tempoMap, project_->videoSource.startTime + project_->videoSource.lengthTime);
  }

  // Shared by the suite; null means that there is no clip and the tests skip.
  static tarn_test::TempDir* clipDir_;
  tarn_test::TempDir undoDir_;
  tKVPROJECT* project_ = nullptr;
  // Part of the fixture and not of the window, so it can still be read after the window is
  // destroyed.
  tKVTRACKVIEW view_{};
  HWND window_ = nullptr;
};
tarn_test::TempDir* VideoStripTest::clipDir_ = nullptr;

TEST_F(VideoStripTest, ThumbnailsArriveFromTheCacheAndTheStripLooksAsBefore) {
  ASSERT_GT(Strip()->height, 0) << "the strip shows for a project with video";
  // What the strip leaves unpainted stays magenta and so shows in the comparison with the golden
  // image.
  gdi_test::MemCanvas canvas(kVsWidth, kVsHeight, RGB(255, 0, 255));
  ASSERT_TRUE(PaintUntilComplete(canvas)) << "the thumbnails never all arrived";
  // testsrc's colour bars inside the first thumbnail: not the white ground.
  const int top = Strip()->rect.top + 3;
  EXPECT_NE(canvas.at(X(0) + 6, top + 10), RGB(255, 255, 255));
  gdi_test::ExpectGoldenFuzzy("trackview_videostrip", canvas, 10, 200);
}

TEST_F(VideoStripTest, ACompletionAfterTheViewClosedReachesNothing) {
  gdi_test::MemCanvas canvas(kVsWidth, kVsHeight);
  Paint(canvas);
  const LPARAM token = VideoTrack_Token(&view_);
  ASSERT_NE(token, 0);
  // While the view is open the same token is accepted, so the refusal further down is due to the
  // closing alone.
  EXPECT_TRUE(VideoTrack_PostCompletion(token));
  // Closing the window frees the strip and its cache; the token names nothing.
  DestroyWindow(window_);
  // Keeps TearDown from destroying the window a second time.
  window_ = nullptr;
  EXPECT_EQ(view_.videoStrip, nullptr);
  EXPECT_FALSE(VideoTrack_PostCompletion(token));
  // Whatever is still queued is dispatched with the strip already gone.
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

TEST_F(VideoStripTest, TrimmingTheStartPastTheEndLeavesOneTickAndUndoAndRedoReverseItInOneStep) {
  const LONGLONG end = EndTicks();
  ASSERT_GT(end, 0);
  // One pixel inside the left end still takes hold of the start edge, so the drag trims and does
  // not move.
  Press(X(0) + 1);
  // The target lies 100 pixels past the end, so the start has to be held back at end - 1.
  DragTo(X(end) + 100);
  Release(X(end) + 100);
  EXPECT_EQ(project_->videoSource.startTicks, end - 1);
  // The remaining length is kept as time, and turning it back into ticks may round to 0 or 1, so
  // the check is an upper bound.
  EXPECT_LE(EndTicks() - project_->videoSource.startTicks, 1) << "one tick is left";
  EXPECT_EQ(Steps(), 1u);
  Undo();
  EXPECT_EQ(project_->videoSource.startTicks, 0);
  EXPECT_EQ(EndTicks(), end);
  Redo();
  EXPECT_EQ(project_->videoSource.startTicks, end - 1);
  EXPECT_LE(EndTicks() - project_->videoSource.startTicks, 1);
}

TEST_F(VideoStripTest, AMoveKeepsLengthAndOffsetUndoesInOneStepAndAClickPlacesTheCursor) {
  const LONGLONG length = project_->videoSource.lengthTime;
  // The middle is far from both edges, so the press takes hold of the whole clip.
  const int x = (X(0) + X(EndTicks())) / 2;
  Press(x);
  DragTo(x + 60);
  Release(x + 60);
  // 60 pixels are roughly 0.6 of a quarter. The exact tick depends on the rounding of pixels, so
  // only the direction is checked and the value is kept for the redo.
  EXPECT_GT(project_->videoSource.startTicks, 0);
  EXPECT_EQ(project_->videoSource.lengthTime, length);
  // An offset still at 0 tells a move from a trim, as the clip begins with the same media frame.
  EXPECT_EQ(project_->videoSource.mediaOffset, 0);
  EXPECT_EQ(Steps(), 1u);
  const LONGLONG moved = project_->videoSource.startTicks;
  Undo();
  EXPECT_EQ(project_->videoSource.startTicks, 0);
  EXPECT_EQ(project_->videoSource.lengthTime, length);
  Redo();
  EXPECT_EQ(project_->videoSource.startTicks, moved);
  EXPECT_EQ(project_->videoSource.lengthTime, length);
  EXPECT_EQ(project_->videoSource.mediaOffset, 0);
  // A click on the start edge puts the cursor at the video's start.
  Press(X(project_->videoSource.startTicks));
  Release(X(project_->videoSource.startTicks));
  // The cursor lands on the exact start tick, not merely on the tick nearest to the pixel.
  EXPECT_EQ(view_.cursor, project_->videoSource.startTicks);
  EXPECT_EQ(Steps(), 1u) << "a click is no step";
}

TEST_F(VideoStripTest, RemoveVideoIsOneUndoStepOfItsOwnAndHidingKeepsTheVideo) {
  // A copy, because the removal changes the project's own source.
  const tKVPROJECTVIDEOSOURCE before = project_->videoSource;
  EXPECT_EQ(VideoTrack_OnCommand(&view_, KVCMD_VIEW_VIDEO_TRACK), 1);
  EXPECT_EQ(Strip()->height, 0);
  EXPECT_TRUE(Project_GetVideo(project_, nullptr)) << "hidden, not removed";
  VideoTrack_OnCommand(&view_, KVCMD_VIEW_VIDEO_TRACK);
  EXPECT_GT(Strip()->height, 0);
  ASSERT_EQ(VideoTrack_OnCommand(&view_, KVCMD_VIDEO_TRACK_REMOVE), 1);
  EXPECT_FALSE(Project_GetVideo(project_, nullptr));
  // Hiding and showing came before the removal, so a count of 1 also shows that neither of them
  // made a step.
  EXPECT_EQ(Steps(), 1u);
  EXPECT_EQ(std::u16string(UndoType_String(KVVT_UNDO_REMOVE)), u"Remove Video");
  Undo();
  tKVPROJECTVIDEOSOURCE after{};
  ASSERT_TRUE(Project_GetVideo(project_, &after));
  EXPECT_EQ(after.startTicks, before.startTicks);
  EXPECT_EQ(after.lengthTime, before.lengthTime);
  Redo();
  EXPECT_FALSE(Project_GetVideo(project_, nullptr));
}

}  // namespace
