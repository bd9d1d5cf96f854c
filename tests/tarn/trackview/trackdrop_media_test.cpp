// Drops and commands that need real media files (sox-made): a right-button
// drop asks how to add the file and the answer decides the track's type,
// Cancel adds nothing; a track's media replaced by another file as one
// step; an event inserted at the cursor with the media's length, over what
// it covers; Rebuild Audio Peaks reading a changed file's streams again; a
// new track made like a MIDI track keeps no part of its sequence object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/window/menu.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/tracklist.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "project/videoslots.h"
#include "shell/openlist.h"
#include "support/test_env.h"
#include "tests/tarn/dialogs/jobqueue_support.h"
#include "tests/tarn/project/midi_fake.h"
#include "tests/tarn/tracks/media_fixture.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"
#include "trackview/timebars.h"
#include "trackview/trackdrop.h"
#include "trackview/trackview_commands.h"
#include "trackview/trackview_evedits.h"
#include "tracks/tracktree.h"

namespace {

UINT g_dropMediaPick = 0;
int g_dropMediaAsked = 0;

HMENU DropMediaTest_Load(UINT, int) { return CreatePopupMenu(); }
UINT DropMediaTest_Show(tKVTRACKVIEW*, HMENU popup, POINT) {
  ++g_dropMediaAsked;
  DestroyMenu(popup);
  return g_dropMediaPick;
}

class TrackDropMediaTest : public tarn_test::MediaReaderTest {
 protected:
  void SetUp() override {
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    ProjPrefs_Reset();
    jobs = std::make_unique<tarn_test::JobQueueForTest>();
    g_dropMediaPick = 0;
    g_dropMediaAsked = 0;
    services.loadPopupAt = DropMediaTest_Load;
    services.showPopup = DropMediaTest_Show;
    Ruler_SetServices(&services);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    was = Project_GetCurrent();
    Project_SetCurrentRecord(project);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, undoDir.winPath().c_str()), S_OK);
    TrackView_InitData(&view, nullptr);
    view.project = project;
    view.paneRecords[0].rect = RECT{0, 0, 400, 100};
    view.paneRecords[0].ops = g_kvTvEventTools[0];
    view.mapWidth = 400;
    view.visibleLength = 40'000;
    view.vExtent = view.mapHeight = 100;
    view.projectEnd = 1'000'000;
    TrackView_LayoutRows(&view);
  }
  void TearDown() override {
    Ruler_SetServices(nullptr);
    // The tracks' open jobs have no job thread here: freed with the queues,
    // while their tracks still exist.
    jobs.reset();
    if (!project) return;
    Project_SetCurrentRecord(was);
    Project_Destroy(project, 0);
  }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  void Undo() {
    tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
    ASSERT_EQ(UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr), S_OK);
  }
  tKVTRACK* TrackAt(LONG i) {
    return project->tracks && i < project->tracks->count ? static_cast<tKVTRACK**>(project->tracks->items)[i] : nullptr;
  }
  LONG Tracks() { return project->tracks ? project->tracks->count : 0; }

  tarn_test::TempDir undoDir;
  std::unique_ptr<tarn_test::JobQueueForTest> jobs;
  tKVRULERSERVICES services{};
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  tKVPROJECT* was = nullptr;
};

TEST_F(TrackDropMediaTest, ARightDropAsksAndTheAnswerDecidesTheTrackType) {
  const std::u16string loop = Sox("loop.wav", "-r 44100 -b 16 -c 2", "synth 2 sine 440");
  tKVLIST* files = nullptr;
  ASSERT_EQ(OpenList_Add(&files, loop.c_str(), nullptr), S_OK);
  struct Case {
    UINT pick;
    LONG tracks;
    DWORD type;
  } cases[] = {
      {2, 0, 0},                                  // Cancel: nothing
      {41164, 1, KVTRACKTYPE_ONESHOT},            // Add as One-Shot Track
      {41163, 2, KVTRACKTYPE_LOOP},               // Add as Loop Track
  };
  for (const Case& c : cases) {
    g_dropMediaPick = c.pick;
    const DWORD steps = Steps();
    const LRESULT answer = TrackView_DropOnView(&view, files, 100, 10, KVTVDROP_RIGHT);
    EXPECT_EQ(answer, c.tracks ? 1 : 0) << c.pick;
    ASSERT_EQ(Tracks(), c.tracks) << c.pick;
    EXPECT_EQ(Steps(), steps + (c.tracks ? 1 : 0)) << c.pick;
    if (c.tracks) {
      EXPECT_EQ(TrackAt(0)->type, c.type) << c.pick;
    }
    TrackView_LayoutRows(&view);
  }
  EXPECT_EQ(g_dropMediaAsked, 3);
  OpenList_Destroy(files);
}

// A clip with sound dropped on the view: the clip becomes the project's
// video and its sound one track playing it whole from 0, in one step.
TEST_F(TrackDropMediaTest, AClipWithSoundSetsTheVideoAndItsSoundPlaysWholeFromTheStart) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string clip = dir_.file("sound.avi");
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=44100 -t 0.5 -c:v mpeg4 -c:a pcm_s16le '" +
                         clip + "' 2>/dev/null")
                            .c_str()),
            0);
  tKVLIST* files = nullptr;
  ASSERT_EQ(OpenList_Add(&files, dir_.winPath("sound.avi").c_str(), nullptr), S_OK);
  tKVPROJECTVIDEOSOURCE video{};
  ASSERT_FALSE(Project_GetVideo(project, &video));
  const DWORD steps = Steps();
  // Dropped at x 200 (tick 20,000): the sound still starts at 0.
  EXPECT_EQ(TrackView_DropOnView(&view, files, 200, 10, KVTVDROP_DROP), 1);
  EXPECT_TRUE(Project_GetVideo(project, &video));
  EXPECT_EQ(Steps(), steps + 1);
  ASSERT_EQ(Tracks(), 1);
  tKVTRACK* t = TrackAt(0);
  EXPECT_EQ(t->streamKind, KVSTREAM_AUDIO);
  ASSERT_NE(t->events, nullptr);
  ASSERT_EQ(t->events->count, 1);
  const tKVEVENT* e = static_cast<tKVEVENT**>(t->events->items)[0];
  EXPECT_EQ(e->start, 0);
  LONGLONG offset = -1, mediaLength = 0;
  Event_GetOffsetAndMediaLength(e, &offset, &mediaLength);
  EXPECT_EQ(offset, 0);
  EXPECT_GT(mediaLength, 0);
  EXPECT_EQ(Event_GetLength(e), mediaLength);
  OpenList_Destroy(files);
}

// A long file opened as a new track (not dropped) is offered the tempo
// mapping too: with the wizard's automatic start off it plays as recorded,
// a one-shot whose one event covers the whole file in time.
TEST_F(TrackDropMediaTest, ALongFileOpenedAsANewTrackWithoutTheWizardIsAOneShotPlayingItWhole) {
  const std::u16string song = Sox("song.wav", "-r 44100 -b 16 -c 1", "synth 40 sine 440");
  const BOOL automatic = g_kvPrefs.autoMeterloomWizard;
  g_kvPrefs.autoMeterloomWizard = FALSE;
  const HRESULT hr = TrackView_AddFileAsNewTrack(song.c_str(), nullptr);
  g_kvPrefs.autoMeterloomWizard = automatic;
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(Tracks(), 1);
  tKVTRACK* t = TrackAt(0);
  EXPECT_EQ(t->type, KVTRACKTYPE_ONESHOT);
  EXPECT_EQ(t->loop.info.flags & 0x1Du, 0x1u);
  ASSERT_NE(t->events, nullptr);
  ASSERT_EQ(t->events->count, 1);
  const tKVEVENT* e = static_cast<tKVEVENT**>(t->events->items)[0];
  EXPECT_EQ(e->start, 0);
  EXPECT_NEAR(static_cast<double>(e->length), 400'000'000.0, 10'000.0);
}

// What the chopper's writer hands back: the file it wrote, or a cancel.
std::u16string g_dropChopperFile;
HRESULT DropMediaTest_WriteChop(LPWSTR path, int capacity) {
  if (g_dropChopperFile.empty()) return S_FALSE;
  if (static_cast<int>(g_dropChopperFile.size()) >= capacity) return E_INVALIDARG;
  for (size_t i = 0; i <= g_dropChopperFile.size(); ++i) path[i] = g_dropChopperFile.c_str()[i];
  return S_OK;
}
int g_dropChopperFocused = 0;
void DropMediaTest_FocusChop() { ++g_dropChopperFocused; }

// A chopper selection dropped where a new track goes: the chopper writes
// the piece to a file, and that file becomes a track of its own after the
// last one as one step, the keyboard going back to the chopper; a cancelled
// write adds nothing and leaves the focus alone.
TEST_F(TrackDropMediaTest, AChopperSelectionDroppedBelowTheTracksBecomesANewTrack) {
  const std::u16string loop = Sox("song.wav", "-r 44100 -b 16 -c 2", "synth 4 sine 440");
  const std::u16string piece = Sox("song piece.wav", "-r 44100 -b 16 -c 2", "synth 1 sine 440");
  tKVTRACK* source = nullptr;
  ASSERT_EQ(TrackView_MakeNewTrackFromFile(&view, project, loop.c_str(), -1, &source), S_OK);
  TrackView_LayoutRows(&view);
  const tKVCHOPPERDROP item{source, 0, 1'000, -1};
  TrackView_SetChopperWriter(DropMediaTest_WriteChop);
  TrackView_SetChopperFocus(DropMediaTest_FocusChop);
  g_dropChopperFocused = 0;
  const DWORD steps = Steps();
  g_dropChopperFile.clear();
  EXPECT_EQ(TrackView_DropChopperSelection(&view, &item, 0, 9), S_FALSE);
  EXPECT_EQ(Tracks(), 1);
  EXPECT_EQ(Steps(), steps);
  EXPECT_EQ(g_dropChopperFocused, 0);

  g_dropChopperFile = piece;
  const HRESULT dropped = TrackView_DropChopperSelection(&view, &item, 0, 9);
  TrackView_SetChopperWriter(nullptr);
  TrackView_SetChopperFocus(nullptr);
  ASSERT_EQ(dropped, S_OK);
  EXPECT_EQ(g_dropChopperFocused, 1);
  ASSERT_EQ(Tracks(), 2);
  ASSERT_NE(TrackAt(1)->media, nullptr);
  EXPECT_EQ(std::u16string(TrackAt(1)->media->path), piece);
  EXPECT_EQ(TrackAt(0), source) << "the chopper's own track stays where it was";
  EXPECT_EQ(Steps(), steps + 1);
  Undo();
  EXPECT_EQ(Tracks(), 1);
}

TEST_F(TrackDropMediaTest, ReplacingATracksMediaIsOneStepAndTheSameFileIsNoChange) {
  const std::u16string a = Sox("a.wav", "-r 44100 -b 16 -c 2", "synth 1 sine 440");
  const std::u16string b = Sox("b.wav", "-r 44100 -b 16 -c 2", "synth 1 sine 660");
  tKVTRACK* track = nullptr;
  ASSERT_EQ(TrackView_MakeNewTrackFromFile(&view, project, a.c_str(), -1, &track), S_OK);
  ASSERT_NE(track, nullptr);
  ASSERT_NE(track->media, nullptr);
  const DWORD steps = Steps();
  EXPECT_EQ(TrackView_ReplaceTrackMedia(&view, track, a.c_str()), S_FALSE);
  EXPECT_EQ(Steps(), steps);
  ASSERT_EQ(TrackView_ReplaceTrackMedia(&view, track, b.c_str()), S_OK);
  EXPECT_EQ(std::u16string(track->media->path), b);
  EXPECT_EQ(Steps(), steps + 1);
  Undo();
  EXPECT_EQ(std::u16string(track->media->path), a);
}

TEST_F(TrackDropMediaTest, AnEventInsertedAtTheCursorHasTheMediasLengthAndReplacesWhatItCovers) {
  const std::u16string loop = Sox("loop.wav", "-r 44100 -b 16 -c 2", "synth 2 sine 440");
  tKVTRACK* track = nullptr;
  ASSERT_EQ(TrackView_MakeNewTrackFromFile(&view, project, loop.c_str(), -1, &track), S_OK);
  ASSERT_NE(track, nullptr);
  TrackView_LayoutRows(&view);
  // No focus track: nothing.
  view.focusTrack = -1;
  EXPECT_EQ(TrackView_InsertEventAtPlayCursor(&view), S_FALSE);
  view.focusTrack = 0;
  // Clear the track, then one short event where the new one will lie.
  while (track->events && track->events->count) Track_DeleteEvent(project, track, 0, TRUE);
  tKVEVENT* old = nullptr;
  ASSERT_EQ(Event_CreateSimple(&old, project, track, 120'000, 10'000), S_OK);
  view.cursor = 98'304;  // on every grid
  const DWORD steps = Steps();
  ASSERT_EQ(TrackView_InsertEventAtPlayCursor(&view), S_OK);
  EXPECT_EQ(Steps(), steps + 1);
  ASSERT_EQ(track->events->count, 1) << "the covered event went";
  const tKVEVENT* e = static_cast<tKVEVENT**>(track->events->items)[0];
  EXPECT_EQ(e->start, 98'304);
  LONGLONG mediaLength = 0;
  Event_GetOffsetAndMediaLength(e, nullptr, &mediaLength);
  EXPECT_GT(Event_GetLength(e), 10'000);
  EXPECT_EQ(Event_GetLength(e), mediaLength);
  Undo();
  ASSERT_EQ(track->events->count, 1);
  EXPECT_EQ(static_cast<tKVEVENT**>(track->events->items)[0]->start, 120'000);
}

// A new track like a MIDI track (a chopper's piece, say) has a sequence
// object of its own, or none when it is audio: the source's pointer taken
// along would be freed once with each track.
TEST_F(TrackDropMediaTest, ANewTrackLikeAMidiTrackHasNoShareInItsSequenceObject) {
  midifake::Install();
  struct Uninstall {
    ~Uninstall() { Track_SetMidiFactory(nullptr); }
  } uninstall;
  const std::string empty("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xFF\x2F\0", 26);
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("riff.mid"), empty));
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("riff piece.mid"), empty));
  const std::u16string audio = Sox("riff piece.wav", "-r 44100 -b 16 -c 2");
  tKVTRACK* source = nullptr;
  ASSERT_EQ(TrackView_MakeNewTrackFromFile(&view, project, dir_.winPath("riff.mid").c_str(), -1, &source), S_OK);
  ASSERT_EQ(source->streamKind, KVSTREAM_MIDI);
  ASSERT_NE(source->midi, nullptr);
  midifake::Object* sourceMidi = midifake::Of(source);

  tKVTRACK* made = nullptr;
  ASSERT_EQ(TrackView_MakeNewTrackLikeTrack(&view, project, source, dir_.winPath("riff piece.mid").c_str(), -1, &made),
            S_OK);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(made->streamKind, KVSTREAM_MIDI);
  ASSERT_NE(made->midi, nullptr);
  EXPECT_NE(made->midi, source->midi);
  midifake::Object* madeMidi = midifake::Of(made);
  EXPECT_EQ(sourceMidi->refs, 1u);
  EXPECT_EQ(madeMidi->refs, 1u);
  tKVTRACK* madeAudio = nullptr;
  ASSERT_EQ(TrackView_MakeNewTrackLikeTrack(&view, project, source, audio.c_str(), -1, &madeAudio), S_OK);
  ASSERT_EQ(madeAudio->streamKind, KVSTREAM_AUDIO);
  EXPECT_EQ(madeAudio->midi, nullptr);
  EXPECT_EQ(sourceMidi->refs, 1u);

  // The source track goes for good: the new MIDI track's object stays whole.
  TrackNode_Destroy(source->treeNode);
  source->treeNode = nullptr;
  ASSERT_EQ(Project_RemoveTrack(project, source, FALSE), S_OK);
  Project_FreeRemovedTracks(project);
  EXPECT_EQ(made->midi, madeMidi);
  EXPECT_EQ(madeMidi->refs, 1u);
  EXPECT_FALSE(madeMidi->stopped);
}

}  // namespace

namespace {

TEST_F(TrackDropMediaTest, RebuildingPeaksReadsAChangedFilesStreamsAgainAndForgetsFailedPeaks) {
  const std::u16string path = Sox("grow.wav", "-r 44100 -b 16 -c 2", "synth 1 sine 440");
  tKVTRACK* track = nullptr;
  ASSERT_EQ(TrackView_MakeNewTrackFromFile(&view, project, path.c_str(), -1, &track), S_OK);
  ASSERT_NE(track, nullptr);
  tKVMEDIASTREAM* s = Media_FindStreamN(track->media, KVMEDIASTREAM_AUDIO, 0);
  ASSERT_NE(s, nullptr);
  const LONGLONG before = s->length;
  // The file made twice as long, with another modification time.
  Sox("grow.wav", "-r 44100 -b 16 -c 2", "synth 2 sine 440");
  ASSERT_EQ(std::system(("touch -d '2030-01-01 12:00' '" + dir_.file("grow.wav") + "'").c_str()), 0);
  TrackView_RebuildPeaks(&view);
  s = Media_FindStreamN(track->media, KVMEDIASTREAM_AUDIO, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_NEAR(static_cast<double>(s->length), 2.0 * static_cast<double>(before), before / 100.0);

  // Peaks that failed to build get another try.
  s->audio.peaksFailed = 1;
  TrackView_RebuildPeaks(&view);
  EXPECT_EQ(s->audio.peaksFailed, 0u);
}

}  // namespace
