// Saving a track's media on real files: a read-only file offers Save As and
// the copy carries markers and loop information; a copy that cannot be made
// leaves the track and the target as they were; the media's own file is no
// Save As target; a file changed outside is read again.
#include "dialogs/trackmedia.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <chrono>
#include <filesystem>
#include <string>

#include "dialogs/mediasavedlg.h"
#include "media/peakjob.h"
#include "midi4/miditrack.h"
#include "midi4/miditrack_factory.h"
#include "platform/msgbox.h"
#include "platform/window/modal.h"
#include "project/projcurrent.h"
#include "project/projprefs.h"
#include "project/project.h"
#include "project/tracklist.h"
#include "tests/tarn/tracks/media_fixture.h"
#include "tests/tarn/dialogs/jobqueue_support.h"
#include "tracks/marker.h"
#include "tracks/media.h"
#include "tracks/track.h"

namespace {

std::u16string g_trackMediaAnswer;
int g_trackMediaShown;

BOOL TrackMediaTest_Show(OPENFILENAMEW* ofn) {
  ++g_trackMediaShown;
  if (g_trackMediaAnswer.empty()) return FALSE;
  std::char_traits<char16_t>::copy(ofn->lpstrFile, g_trackMediaAnswer.c_str(), g_trackMediaAnswer.size() + 1);
  return TRUE;
}

std::string TrackMediaTest_Run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char line[256];
  while (p && fgets(line, sizeof line, p)) out += line;
  if (p) pclose(p);
  return out;
}

class TrackMediaTest : public tarn_test::MediaReaderTest {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    previous_ = Project_GetCurrent();
    Project_SetCurrentRecord(project_);
    g_trackMediaAnswer.clear();
    g_trackMediaShown = 0;
    MediaSaveDlg_SetDialogShow(TrackMediaTest_Show);
  }
  void TearDown() override {
    MediaSaveDlg_SetDialogShow(nullptr);
    Plat_ClearModalAnswers();
    Project_SetCurrentRecord(previous_);
    Project_Destroy(project_, 0);
    ProjPrefs_Reset();
  }
  // An audio loop track playing a sox-made file, with two markers.
  tKVTRACK* LoopTrack(const std::string& name, const char* seconds = "1") {
    const std::u16string path = Sox(name, "-r 8000 -c 1 -b 16", std::string("synth ") + seconds + " sine 440");
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Project_CreateTrackAt(&t, project_, KVSTREAM_AUDIO, -1, u"Loop"), S_OK);
    EXPECT_EQ(Track_ReplaceMediaWithFile(t, path.c_str()), S_OK);
    if (!t->markers) MarkerList_Create(&t->markers);
    MarkerList_Add(t->markers, 2500000, 0, 1, 0, u"Verse", nullptr);
    MarkerList_Add(t->markers, 5000000, 2500000, 2, KVMARKER_REGION, u"Chorus", nullptr);
    t->loop.info.beats = 6;
    t->loop.info.rootNote = 5;
    return t;
  }
  std::string Cues(const std::string& name) {
    return TrackMediaTest_Run("python3 '" + tarn_test::DataDir() + "/../tarn/shell/wavcues.py' '" + dir_.file(name) +
                              "'");
  }
  // The "tarn" chunk's beats word and root note, "-" without the chunk.
  std::string LoopChunk(const std::string& name) {
    return TrackMediaTest_Run(
        "python3 -c \"import struct,sys\n"
        "b=open(sys.argv[1],'rb').read(); at=12; out='-'\n"
        "while at+8<=len(b):\n"
        "  cid=b[at:at+4]; size=struct.unpack('<I',b[at+4:at+8])[0]\n"
        "  if cid==b'tarn': f=struct.unpack('<4I',b[at+8:at+24]); out='%d %d'%(f[3],f[1])\n"
        "  at+=8+size+(size&1)\n"
        "print(out)\" '" +
        dir_.file(name) + "'");
  }
  // A refreshed file queues its peak build, which no thread runs here.
  tarn_test::JobQueueForTest jobs_;
  tKVPROJECT* project_ = nullptr;
  tKVPROJECT* previous_ = nullptr;
};

TEST_F(TrackMediaTest, ReadOnlyFileOffersSaveAsAndTheTrackTakesTheCopy) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  tKVTRACK* t = LoopTrack("take.wav");
  ASSERT_NE(t->media, nullptr);
  ASSERT_EQ(chmod(dir_.file("take.wav").c_str(), 0444), 0);
  EXPECT_FALSE(TrackMedia_TargetWritable(t->media));
  // No to Save As ends the save with nothing written.
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDNO);
  EXPECT_EQ(Track_SaveMedia(t, FALSE), S_FALSE);
  EXPECT_EQ(g_trackMediaShown, 0);
  // Yes to Save As, No to the legacy stretch question.
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDYES);
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDNO);
  g_trackMediaAnswer = dir_.winPath("copy.wav");
  ASSERT_EQ(Track_SaveMedia(t, FALSE), S_OK);
  EXPECT_EQ(g_trackMediaShown, 1);
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::MessageBox), 3);
  EXPECT_EQ(std::u16string(t->media->path), g_trackMediaAnswer);
  EXPECT_EQ(Cues("copy.wav"), "Verse 2000 -\nChorus 4000 2000\n");
  EXPECT_EQ(LoopChunk("copy.wav"), "6 5\n");
  // The read-only original is untouched; the copy is a normal file.
  EXPECT_EQ(Cues("take.wav"), "");
  EXPECT_EQ(LoopChunk("take.wav"), "-\n");
  struct stat st{};
  ASSERT_EQ(stat(dir_.file("copy.wav").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
  EXPECT_EQ(std::system(("sndfile-info '" + dir_.file("copy.wav") + "' 2>&1 | grep -q 'Frames      : 8000'").c_str()), 0);
}

TEST_F(TrackMediaTest, PlainSaveWritesIntoTheTrackOwnFile) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  tKVTRACK* t = LoopTrack("own.wav");
  tKVMEDIA* before = t->media;
  ASSERT_TRUE(TrackMedia_TargetWritable(before));
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDNO);  // legacy stretch
  ASSERT_EQ(Track_SaveMedia(t, FALSE), S_OK);
  EXPECT_EQ(g_trackMediaShown, 0);
  EXPECT_EQ(t->media, before);
  EXPECT_EQ(Cues("own.wav"), "Verse 2000 -\nChorus 4000 2000\n");
  EXPECT_EQ(LoopChunk("own.wav"), "6 5\n");
  EXPECT_FALSE(t->media->flags & KVMEDIA_OFFLINE);
}

TEST_F(TrackMediaTest, FailedCopyLeavesTrackAndTargetAlone) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  tKVTRACK* t = LoopTrack("take.wav");
  tKVMEDIA* before = t->media;
  // A target that exists, whose side copy cannot be made: the copy fails.
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("keep.wav"), "old contents"));
  std::filesystem::create_directory(dir_.file("keep.wav.tarncopy"));
  std::filesystem::create_directory(dir_.file("keep.wav.tarncopy/x"));
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDNO);
  g_trackMediaAnswer = dir_.winPath("keep.wav");
  EXPECT_TRUE(FAILED(Track_SaveMedia(t, TRUE)));
  EXPECT_EQ(t->media, before);
  EXPECT_EQ(TrackMediaTest_Run("cat '" + dir_.file("keep.wav") + "'"), "old contents");
  // A folder that is not there.
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDNO);
  g_trackMediaAnswer = dir_.winPath("missing/copy.wav");
  EXPECT_TRUE(FAILED(Track_SaveMedia(t, TRUE)));
  EXPECT_EQ(t->media, before);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("missing")));
}

TEST_F(TrackMediaTest, OwnFileIsNoSaveAsTarget) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  tKVTRACK* t = LoopTrack("take.wav");
  const std::string before = TrackMediaTest_Run("md5sum < '" + dir_.file("take.wav") + "'");
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDNO);
  g_trackMediaAnswer = t->media->path;
  EXPECT_EQ(Track_SaveMedia(t, TRUE), E_INVALIDARG);
  EXPECT_EQ(TrackMediaTest_Run("md5sum < '" + dir_.file("take.wav") + "'"), before);
}

TEST_F(TrackMediaTest, FileChangedOutsideIsReadAgain) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  tKVTRACK* t = LoopTrack("take.wav", "1");
  tKVMEDIASTREAM* s = Media_FindStreamN(t->media, KVMEDIASTREAM_AUDIO, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->audio.frames, 8000);
  // sox writes two seconds over it; the file's time moves on.
  Sox("take.wav", "-r 8000 -c 1 -b 16", "synth 2 sine 880");
  std::filesystem::last_write_time(dir_.file("take.wav"),
                                   std::filesystem::last_write_time(dir_.file("take.wav")) + std::chrono::seconds(5));
  ASSERT_EQ(Track_RefreshMedia(t), S_OK);
  s = Media_FindStreamN(t->media, KVMEDIASTREAM_AUDIO, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->audio.frames, 16000);
  EXPECT_EQ(t->mediaLength, 20000000);
  // The old peaks went with the old file; a builder reads the new one.
  EXPECT_TRUE(s->audio.peakJob || s->audio.peaks);
  // No job thread runs here: the queued builder is stopped before the media goes.
  MediaStream_ReleasePeaks(s, 0, TRUE);
  EXPECT_TRUE(project_->ownDirty.load() & 0x4000000u);
}

// mido's view of a file: the notes on, in order, as "note@absolute tick".
std::string TrackMediaTest_Notes(const std::string& path) {
  return TrackMediaTest_Run(tarn_test::PythonCommand() +
                            " -c \"import mido,sys\n"
                            "m=mido.MidiFile(sys.argv[1]); out=[]\n"
                            "for t in m.tracks:\n"
                            "  at=0\n"
                            "  for e in t:\n"
                            "    at+=e.time\n"
                            "    if e.type=='note_on' and e.velocity: out.append('%d@%d'%(e.note,at*960//m.ticks_per_beat))\n"
                            "print(' '.join(sorted(out, key=lambda x:(int(x.split('@')[1]),x))))\" '" +
                            path + "' 2>&1");
}

// MIDI files are read by the program's own reader, without the file-format
// manager the audio tests install.
class TrackMidiTest : public tarn_test::MediaReaderTest {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    previous_ = Project_GetCurrent();
    Project_SetCurrentRecord(project_);
    g_trackMediaAnswer.clear();
    g_trackMediaShown = 0;
    MediaSaveDlg_SetDialogShow(TrackMediaTest_Show);
    MidiTrack_InstallFactory();  // MIDI tracks get their MIDI object as in the program
  }
  void TearDown() override {
    MediaSaveDlg_SetDialogShow(nullptr);
    Plat_ClearModalAnswers();
    Project_SetCurrentRecord(previous_);
    Project_Destroy(project_, 0);
    ProjPrefs_Reset();
  }
  tKVPROJECT* project_ = nullptr;
  tKVPROJECT* previous_ = nullptr;
};

TEST_F(TrackMidiTest, SaveAsOntoItsOwnFileSavesInPlace) {
  if (std::system((tarn_test::PythonCommand() + " -c 'import mido' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "mido is not installed";
  const std::string made = TrackMediaTest_Run(
      tarn_test::PythonCommand() +
      " -c \"import mido,sys\n"
      "m=mido.MidiFile(ticks_per_beat=960); t=mido.MidiTrack(); m.tracks.append(t)\n"
      "for n in (60,64,67):\n"
      "  t.append(mido.Message('note_on',note=n,velocity=100,time=0 if n==60 else 480))\n"
      "  t.append(mido.Message('note_off',note=n,velocity=0,time=240))\n"
      "m.save(sys.argv[1])\" '" +
      dir_.file("song.mid") + "' 2>&1");
  ASSERT_EQ(made, "");
  const std::string before = TrackMediaTest_Notes(dir_.file("song.mid"));
  ASSERT_EQ(before, "60@0 64@720 67@1440\n");
  tKVTRACK* t = nullptr;
  ASSERT_EQ(Project_CreateTrackAt(&t, project_, KVSTREAM_MIDI, -1, u"Song"), S_OK);
  ASSERT_EQ(Track_Setup(project_, t, TRUE), S_OK);  // its MIDI object
  ASSERT_EQ(Track_ReplaceMediaWithFile(t, dir_.winPath("song.mid").c_str()), S_OK);
  tKVMEDIA* media = t->media;
  ASSERT_NE(media, nullptr);
  ASSERT_NE(t->midi, nullptr);
  const auto written = std::filesystem::last_write_time(dir_.file("song.mid"));
  std::filesystem::last_write_time(dir_.file("song.mid"), written - std::chrono::seconds(10));
  // The name chosen is the file itself: a plain save, the track keeps its media.
  g_trackMediaAnswer = media->path;
  ASSERT_EQ(Track_SaveMidi(nullptr, t, TRUE), S_OK);
  EXPECT_EQ(g_trackMediaShown, 1);
  EXPECT_EQ(t->media, media);
  EXPECT_NE(std::filesystem::last_write_time(dir_.file("song.mid")), written - std::chrono::seconds(10));
  EXPECT_EQ(TrackMediaTest_Notes(dir_.file("song.mid")), before);
  // Another name: the track moves to the new file, which holds the same notes.
  g_trackMediaAnswer = dir_.winPath("other.mid");
  ASSERT_EQ(Track_SaveMidi(nullptr, t, TRUE), S_OK);
  EXPECT_EQ(std::u16string(t->media->path), g_trackMediaAnswer);
  EXPECT_EQ(TrackMediaTest_Notes(dir_.file("other.mid")), before);
  // Cancel writes nothing.
  g_trackMediaAnswer.clear();
  EXPECT_EQ(Track_SaveMidi(nullptr, t, TRUE), S_FALSE);
}

TEST_F(TrackMediaTest, AudioTrackIsNoMidiSave) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  tKVTRACK* t = LoopTrack("take.wav");
  EXPECT_EQ(Track_SaveMidi(nullptr, t, TRUE), E_UNEXPECTED);
  EXPECT_EQ(g_trackMediaShown, 0);
}

}  // namespace
