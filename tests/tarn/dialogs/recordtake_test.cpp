// A finished take made into a track: its file's loop record and regions read
// back by an independent RIFF walker, the event's length and the track's
// MIDI object; and the take numbering, meter levels and meter floor of the
// dialog.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/recorddlg.h"
#include "host/job.h"
#include "tarnk/core/containers/queue.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "platform/window/modal.h"
#include "prefs/prefs.h"
#include "prefs/prefs_temp.h"
#include "tarnk/controls/meter.h"
#include "project/mediamaps.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/undo/undojournal.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tests/support/test_env.h"
#include "tests/tarn/dialogs/jobqueue_support.h"
#include "tracks/event.h"
#include "tracks/track_time.h"
#include "tracks/media.h"
#include "tracks/media_open.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "trackview/trackview.h"

namespace {

constexpr LONGLONG kTakeSecond = 10000000;
constexpr LONGLONG kQuarter = 24576;

std::vector<std::u16string> g_recordTakeBoxes;
int CALLBACK RecordTake_BoxHook(LPVOID, HWND, LPCWSTR text, LPCWSTR, UINT) {
  g_recordTakeBoxes.emplace_back(text ? text : u"");
  return IDOK;
}

std::string RecordTake_Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

class RecordTake : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registry_ = new tarn_test::TempDir();
    Plat_RegistrySetFolder(registry_->path().c_str());
    IKvFileIOManager* m = nullptr;
    ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, u"TARN Test"),
              S_OK);
    Media_SetFileIOManager(m);
    m->Release();
  }
  static void TearDownTestSuite() {
    MediaPool_FreeGlobal();
    Media_SetFileIOManager(nullptr);
    Plat_RegistrySetFolder(nullptr);
    delete registry_;
    registry_ = nullptr;
  }
  void SetUp() override {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is needed";
    ProjPrefs_Reset();
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    Project_SetCurrent(project_);
    // The undo journal's files go with the test's folder.
    UndoJournal_Destroy(project_);
    ASSERT_EQ(UndoJournal_Create(project_, undo_.winPath().c_str()), S_OK);
    TrackView_InitData(&view_, nullptr);
    TrackView_SetMain(&view_);
    g_recordTakeBoxes.clear();
    KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test");
    KvMsgBoxSetHook(&RecordTake_BoxHook, nullptr);
  }
  void TearDown() override {
    if (!project_) return;
    // The track's open job, queued with no job thread here.
    jobs_.RunAll();
    KvMsgBoxSetHook(nullptr, nullptr);
    // Nothing along the way (undo, media, the open job) complained.
    for (const std::u16string& box : g_recordTakeBoxes) ADD_FAILURE() << std::string(box.begin(), box.end());
    TrackView_SetMain(nullptr);
    Project_SetCurrent(nullptr);
    Project_Destroy(project_, 0);
    ProjPrefs_Reset();
  }
  // A 1 kHz take of `seconds` as the engine writes it: 44.1 kHz, 16 bits, stereo.
  std::u16string MakeTake(const char* name, const char* seconds) {
    const std::string path = dir_.file(name);
    RecordTake_Run(std::string("sox -n -r 44100 -b 16 -c 2 '") + path + "' synth " + seconds + " sine 1000");
    return dir_.winPath(name);
  }
  std::string Chunks(const char* name) {
    return RecordTake_Run(tarn_test::PythonCommand() + " " + tarn_test::DataDir() + "/../tarn/dialogs/take_chunks.py '" +
                          dir_.file(name) + "' 2>&1");
  }
  tKVTRACK* LastTrack() {
    const LONG n = project_->tracks ? project_->tracks->count : 0;
    return n ? static_cast<tKVTRACK**>(project_->tracks->items)[n - 1] : nullptr;
  }
  static tKVEVENT* FirstEvent(tKVTRACK* t) {
    return t && t->events && t->events->count ? static_cast<tKVEVENT**>(t->events->items)[0] : nullptr;
  }

  static inline tarn_test::TempDir* registry_ = nullptr;
  tarn_test::TempDir dir_, undo_;
  tarn_test::JobQueueForTest jobs_;
  tKVPROJECT* project_ = nullptr;
  tKVTRACKVIEW view_{};
};

TEST_F(RecordTake, AFollowTempoTakeCarriesTheStartTempoAndOneRegionPerLoopPass) {
  // 120 BPM, then 100 BPM from the second measure where the take starts.
  KvTarn_TempoMap* map = Project_GetTempoMap(project_);
  ASSERT_EQ(TempoMapSetEvent(map, 4 * kQuarter, 600000, 0, 0), S_OK);
  TempoMapRecalc(map);
  const LONGLONG start = TempoMapTicksToTime(map, 4 * kQuarter);
  // The loop is one 4/4 measure (2.4 s at 100 BPM) from the take's start;
  // the take runs three passes.
  view_.state |= KVTVS_LOOP;
  view_.loopStart = 4 * kQuarter;
  view_.loopLength = 4 * kQuarter;
  const std::u16string path = MakeTake("Record Take 1.wav", "7.2");
  ASSERT_EQ(Record_MakeTrackFromTake(project_, path.c_str(), start, 72000000, TRUE, 0), S_OK);
  tKVTRACK* track = LastTrack();
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(std::u16string(Track_GetName(track)), u"Record Take 1");
  EXPECT_EQ(track->type, static_cast<DWORD>(KVTRACKTYPE_METERLOOMED));
  EXPECT_EQ(track->midi, nullptr);
  EXPECT_EQ(Chunks("Record Take 1.wav"),
            "tarn 0x1c 100.0\n"
            "Record Take 1 0 105840\n"
            "Record Take 2 105840 105840\n"
            "Record Take 3 211680 105840\n");
  tKVEVENT* event = FirstEvent(track);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->start, 4 * kQuarter);
}

TEST_F(RecordTake, ASinglePassOrNoLoopCutsTheTakeIntoMeasures) {
  // 120 BPM: a 4/4 measure is 2 s. A loop longer than the take is one pass.
  view_.state |= KVTVS_LOOP;
  view_.loopStart = 0;
  view_.loopLength = 64 * kQuarter;
  const std::u16string path = MakeTake("one.wav", "4.5");
  ASSERT_EQ(Record_MakeTrackFromTake(project_, path.c_str(), 0, 45000000, FALSE, 7), S_OK);
  EXPECT_EQ(Chunks("one.wav"),
            "tarn 0x1 120.0\n"
            "Record Measure 1 0 88200\n"
            "Record Measure 2 88200 88200\n");
  tKVTRACK* track = LastTrack();
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->type, static_cast<DWORD>(KVTRACKTYPE_ONESHOT));
  // The thru value handed over is a MIDI output: an audio track keeps no MIDI object.
  EXPECT_EQ(track->midi, nullptr);
}

TEST_F(RecordTake, AnEventIsAtLeastOneQuarterNoteLong) {
  const std::u16string path = MakeTake("short.wav", "0.1");
  ASSERT_EQ(Record_MakeTrackFromTake(project_, path.c_str(), kTakeSecond, kTakeSecond / 10, FALSE, 0), S_OK);
  tKVEVENT* event = FirstEvent(LastTrack());
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->start, 2 * kQuarter);
  EXPECT_GE(Event_GetLength(event), kQuarter);
}

// A MIDI take (written by mido: notes over three quarters at 120 BPM) makes
// a MIDI track whose event follows the recorded data, not the 60-second
// placeholder the dialog hands over.
TEST_F(RecordTake, AMidiTakesEventFollowsItsData) {
  const std::string file = dir_.file("take.mid");
  const std::string script =
      "import mido\n"
      "f = mido.MidiFile(type=1, ticks_per_beat=960)\n"
      "t = mido.MidiTrack(); f.tracks.append(t)\n"
      "t.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))\n"
      "t.append(mido.Message('note_on', note=69, velocity=100, time=0))\n"
      "t.append(mido.Message('note_off', note=69, velocity=0, time=2880))\n"
      "f.save('" + file + "')\n";
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("make.py"), script));
  if (RecordTake_Run(tarn_test::PythonCommand() + " '" + dir_.file("make.py") + "' 2>&1; echo $?") != "0\n")
    GTEST_SKIP() << "mido is needed";
  ASSERT_EQ(Record_MakeTrackFromTake(project_, dir_.winPath("take.mid").c_str(), kTakeSecond, 600000000, FALSE, 0),
            S_OK);
  tKVTRACK* track = LastTrack();
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->streamKind, static_cast<DWORD>(KVSTREAM_MIDI));
  tKVEVENT* event = FirstEvent(track);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->start, 2 * kQuarter);
  // Three quarters of data, far from the 120 quarters of the placeholder.
  EXPECT_GE(Event_GetLength(event), 3 * kQuarter - kQuarter / 8);
  EXPECT_LE(Event_GetLength(event), 4 * kQuarter);
}

TEST_F(RecordTake, ATakeWithoutAudioOrMidiMakesNoTrack) {
  const LONG before = project_->tracks ? project_->tracks->count : 0;
  // The pool keeps a record for a file that is gone; it has no stream.
  EXPECT_EQ(Record_MakeTrackFromTake(project_, dir_.winPath("gone.wav").c_str(), 0, kTakeSecond, FALSE, 0), S_OK);
  EXPECT_EQ(project_->tracks ? project_->tracks->count : 0, before);
}

// The take names of a run: numbered from the run's counter, skipping names
// whose file exists, never going back.
TEST(RecordNames, TakesAreNumberedFromTheRunsCounter) {
  tarn_test::TempDir dir;
  File_ResetNumberedName();
  struct Case {
    std::vector<const char*> existing;
    const char* expected;
  } cases[] = {
      {{}, "Record Take 1.wav"},
      {{}, "Record Take 2.wav"},                                      // the counter goes on
      {{"Record Take 3.wav", "Record Take 4.wav"}, "Record Take 5.wav"},  // taken names are skipped
  };
  for (const Case& c : cases) {
    for (const char* name : c.existing) std::fclose(std::fopen(dir.file(name).c_str(), "wb"));
    WCHAR out[260] = {};
    ASSERT_EQ(File_MakeNumberedName(dir.winPath().c_str(), u"Record Take $d.wav", out, 260), S_OK);
    EXPECT_EQ(std::u16string(out), std::u16string(c.expected, c.expected + std::strlen(c.expected)));
  }
  // A new run: the first name is taken, so the take is number 2.
  tarn_test::TempDir fresh;
  File_ResetNumberedName();
  std::fclose(std::fopen(fresh.file("Record Take 1.wav").c_str(), "wb"));
  WCHAR out[260] = {};
  ASSERT_EQ(File_MakeNumberedName(fresh.winPath().c_str(), u"Record Take $d.wav", out, 260), S_OK);
  EXPECT_EQ(std::u16string(out), u"Record Take 2.wav");
  File_ResetNumberedName();
}

// A take path that would not fit is refused whole, never cut short (a cut
// path could name another file, or one without its extension).
TEST(RecordNames, ATakePathTooLongIsRefusedNotCut) {
  const std::u16string folder = u"Z:\\" + std::u16string(240, u'f');
  struct Case {
    size_t nameChars;
    int type;
    HRESULT hr;
  } cases[] = {
      {10, 0, S_OK},               // 3 + 240 + 1 + 10 + 4 = 258
      {11, 1, S_OK},               // 259: the most a path holds
      {12, 0, KVERR_BADFILENAME},  // 260
      {200, 1, KVERR_BADFILENAME},
  };
  for (const Case& c : cases) {
    WCHAR out[260];
    out[0] = u'x';
    const std::u16string name(c.nameChars, u'n');
    EXPECT_EQ(Record_MakeTakePath(folder.c_str(), name.c_str(), c.type, out), c.hr) << c.nameChars;
    if (c.hr == S_OK)
      EXPECT_EQ(std::u16string(out), folder + u"\\" + name + (c.type ? u".mid" : u".wav"));
    else
      EXPECT_EQ(out[0], 0);
  }
}

TEST(RecordMeter, LevelsFollowClipsAndTheChannelMode) {
  struct Case {
    float peaks[2];
    int clip[2];
    int mode;
    float shown[2];
  } cases[] = {
      {{0.5f, 0.25f}, {0, 0}, 0, {0.5f, 0.25f}},
      {{0.9f, 0.25f}, {1, 0}, 0, {1.00001f, 0.25f}},  // a clipped channel shows at least 1.00001
      {{1.5f, 0.25f}, {1, 1}, 0, {1.5f, 1.00001f}},
      {{0.5f, 0.25f}, {0, 0}, 1, {0.5f, 0.0f}},       // left only
      {{0.5f, 0.25f}, {0, 1}, 2, {0.0f, 1.00001f}},   // right only
  };
  for (const Case& c : cases) {
    float shown[2] = {-1, -1};
    Record_MeterLevels(c.peaks, c.clip, c.mode, shown);
    EXPECT_FLOAT_EQ(shown[0], c.shown[0]);
    EXPECT_FLOAT_EQ(shown[1], c.shown[1]);
  }
  // The metronome level's label at the trackbar's floor.
  EXPECT_EQ(std::u16string(KvGetLabeledStringFixed(-720, 1, -720, u" dB")), u"-Inf.");
}

// The floor picked on the meter's own menu becomes the mixer meters' floor,
// which survives a save and a load of the preferences; a dismissed menu or a
// click beside the meter changes nothing, and the keyboard's menu opens on it.
TEST(RecordMeter, AFloorPickedOnTheMeterIsKeptInThePreferences) {
  tarn_test::TempDir dir;
  Plat_RegistrySetFolder(dir.path().c_str());
  HWND host = CreateWindowExW(0, u"Static", nullptr, WS_POPUP, 100, 100, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(host);
  std::vector<BYTE> block(MeterInst_GetSize());
  auto* meter = reinterpret_cast<tKVMETER*>(block.data());
  const RECT rect{20, 20, 40, 170};
  ASSERT_TRUE(MeterInst_Init(meter, 0x400030BDu, &rect, host, 0));
  MeterInst_Move(meter, &rect);
  MeterInst_Message(meter, KVMM_SETRANGE, 0x10000, 0x100000);
  MeterInst_Message(meter, KVMM_SETDISPLAYRANGE, 0, 0);
  const LONG before = g_kvPrefs.mixerMeterFloor;
  g_kvPrefs.mixerMeterFloor = 0;
  auto screen = [&](int x, int y) {
    POINT p{x, y};
    ClientToScreen(host, &p);
    return MAKELPARAM(p.x, p.y);
  };
  const struct {
    INT_PTR pick;
    LPARAM at;
    BOOL changed;
    LONG floor;
    bool menuShown;
  } steps[] = {
      {40004, screen(30, 30), TRUE, 1024, true},   // one range of the menu
      {0, screen(30, 100), FALSE, 1024, true},     // dismissed
      {40002, -1, TRUE, 16, true},                 // from the keyboard
      {40004, screen(5, 5), FALSE, 16, false},     // beside the meter: no menu
  };
  for (const auto& s : steps) {
    Plat_ClearModalAnswers();
    const int used = Plat_ModalAnswersUsed(PlatModalKind::Menu);
    Plat_PushModalAnswer(PlatModalKind::Menu, s.pick);
    EXPECT_EQ(Record_MeterMenu(meter, host, s.at), s.changed) << s.pick;
    EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::Menu) - used, s.menuShown ? 1 : 0) << s.pick;
    EXPECT_EQ(g_kvPrefs.mixerMeterFloor, s.floor) << s.pick;
    EXPECT_EQ(MeterInst_Message(meter, KVMM_GETDISPLAYRANGE, 0, 0), s.floor) << s.pick;
  }
  Plat_ClearModalAnswers();

  HKVMETRIC root = nullptr;
  ASSERT_EQ(KvMetric_Open(&root, u"RecordMeterTest", 0x05000000, nullptr), S_OK);
  tKVPREFS written = g_kvPrefs;
  Prefs_Save(&written, root);
  EXPECT_EQ(KvGetMetric(root, 10188), 16u);
  tKVPREFS again{};
  Prefs_Load(&again, root, FALSE);
  EXPECT_EQ(again.mixerMeterFloor, 16);
  Prefs_DeleteRunFolder();
  KvMetric_Close(root);

  g_kvPrefs.mixerMeterFloor = before;
  MeterInst_Deinit(meter);
  DestroyWindow(host);
  Plat_RegistrySetFolder(nullptr);
}

}  // namespace
