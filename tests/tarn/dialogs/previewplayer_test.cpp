// The file preview player over the real transport: a loop plays once its
// load job ends, at the project's tempo and the repetitions asked for; the
// file just played plays again without a load; a stop while loading plays
// nothing and lets the file go; busy states and CD tracks are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/cratelog_notify.h"
#include "dialogs/previewplayer.h"
#include "host/job.h"
#include "platform/registry/registry_store.h"
#include "playback/playctl_internal.h"
#include "prefs/prefs.h"
#include "project/projcurrent.h"
#include "project/projsave.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tests/support/test_env.h"
#include "tests/tarn/playback/transport_fixture.h"
#include "tracks/loopinfo.h"
#include "tracks/media.h"
#include "tracks/media_open.h"

namespace {

std::vector<tKVJOB*> g_previewPlayerHeldJobs;

// Jobs wait until the test runs them, as the job thread would later.
HRESULT PreviewPlayerTest_Hold(tKVJOB* job, BOOL) {
  g_previewPlayerHeldJobs.push_back(job);
  return S_OK;
}

// The media database's sink: the notices' kinds and texts.
class PreviewPlayerTestSink final : public IKvCratelogSink {
 public:
  std::vector<std::pair<LONG, std::u16string>> notices;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Notify(LONG kind, LPCWSTR first, LPCWSTR second) override {
    notices.push_back({kind, std::u16string(first) + u"|" + second});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetProjectIdentity(LPCWSTR, LPCWSTR) override { return S_OK; }
};
PreviewPlayerTestSink g_previewPlayerSink;
HRESULT PreviewPlayerTest_GetSink(IKvCratelogSink** out) {
  *out = &g_previewPlayerSink;
  return S_OK;
}

class PreviewPlayerTest : public tarn_test::TransportFixture {
 protected:
  static void SetUpTestSuite() {
    registry_ = new tarn_test::TempDir();
    Plat_RegistrySetFolder(registry_->path().c_str());
    setenv("XDG_DATA_HOME", registry_->file("appdata").c_str(), 1);
    std::filesystem::create_directories(registry_->file("appdata"));
    IKvFileIOManager* m = nullptr;
    ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, u"TARN Test"),
              S_OK);
    Media_SetFileIOManager(m);
    m->Release();
  }
  static void TearDownTestSuite() {
    // The readers go before the manager that made them.
    MediaPool_FreeGlobal();
    Media_SetFileIOManager(nullptr);
    unsetenv("XDG_DATA_HOME");
    Plat_RegistrySetFolder(nullptr);
    delete registry_;
    registry_ = nullptr;
  }
  void SetUp() override {
    TransportFixture::SetUp();
    saved_ = g_kvPrefs;
    Project_SetCurrent(project_);
    ProjJobs_SetRunner(PreviewPlayerTest_Hold);
    ASSERT_EQ(PreviewPlayer_Create(), S_OK);
  }
  void TearDown() override {
    RunHeldJobs();
    PreviewPlayer_Destroy();
    ProjJobs_SetRunner(nullptr);
    Project_SetCurrent(nullptr);
    g_kvPrefs = saved_;
    TransportFixture::TearDown();
  }
  static bool HaveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }
  // A sox-made file; with beats, a loop of that many beats at `tempo`.
  std::u16string Make(const char* name, const char* seconds, DWORD beats, float tempo) {
    const std::string path = dir_.file(name);
    const std::string command =
        std::string("sox -D -n -r 8000 -b 16 -c 1 '") + path + "' synth " + seconds + " sine 440 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::u16string win = dir_.winPath(name);
    if (beats) {
      tKVLOOPINFO info{};
      info.rootNote = KVLOOPINFO_DEFAULTROOT;
      info.beats = beats;
      info.meterNumerator = 4;
      info.meterDenominator = 4;
      info.tempo = tempo;
      EXPECT_EQ(LoopChunk_Write(win.c_str(), &info), S_OK);
    }
    return win;
  }
  // The job thread's step, then the GUI thread's.
  void RunHeldJobs() {
    std::vector<tKVJOB*> jobs;
    jobs.swap(g_previewPlayerHeldJobs);
    for (tKVJOB* job : jobs) {
      job->result = job->run(job, 0);
      job->run(job, 1);
      Job_Free(job);
    }
  }
  static tKVMEDIASTREAM* AudioOf(tKVMEDIA* media) { return Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0); }

  static inline tarn_test::TempDir* registry_ = nullptr;
  tarn_test::TempDir dir_;
  tKVPREFS saved_;
};

TEST_F(PreviewPlayerTest, ALoopPlaysAfterItsLoadAtTheProjectsTempoAndReplaysWithoutOne) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  // 8 beats at 120 BPM in a 60 BPM project: each repetition lasts twice the file.
  const std::u16string path = Make("loop.wav", "4", 8, 120.0f);
  SetTempo(1000000);
  g_kvPrefs.previewLoopRepeats = 2;
  g_previewPlayerSink.notices.clear();
  Cratelog_SetClient(PreviewPlayerTest_GetSink, TRUE);
  ASSERT_EQ(PreviewPlayer_Load(path.c_str()), S_OK);
  Cratelog_SetClient(nullptr, FALSE);
  // The database hears of the preview, under the untitled project's id.
  ASSERT_EQ(g_previewPlayerSink.notices.size(), 1u);
  EXPECT_EQ(g_previewPlayerSink.notices[0].first, KVCRATELOG_PREVIEWED);
  EXPECT_EQ(g_previewPlayerSink.notices[0].second, path + u"|" + Project_GetUniqueId(project_));
  ASSERT_EQ(g_previewPlayerHeldJobs.size(), 1u) << "a loop loads its audio first";
  PreviewPlayer_Play(TRUE);
  EXPECT_FALSE(PlayCtl_IsPreviewing()) << "nothing plays while the loop loads";
  EXPECT_EQ(PreviewPlayer_Load(path.c_str()), E_FAIL) << "one load at a time";
  RunHeldJobs();
  ASSERT_TRUE(PlayCtl_IsPreviewing());
  tKVMEDIA* media = PreviewPlayer_GetPlayedMedia();
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(std::u16string(media->path), path);
  const int64_t fileLength = AudioOf(media)->length;
  EXPECT_EQ(PlayCtl_LastRequest().end, 4 * fileLength);
  EXPECT_EQ(PlayCtl_LastRequest().previewKind, KVPREVIEWPLAYER_LOOP);

  // The same file again while it plays: the load stops it, the slots swap,
  // no job, and it plays at once.
  mixer_.previewCues.clear();
  ASSERT_EQ(PreviewPlayer_Load(path.c_str()), S_OK);
  EXPECT_FALSE(PlayCtl_IsPreviewing());
  EXPECT_TRUE(g_previewPlayerHeldJobs.empty());
  PreviewPlayer_Play(FALSE);
  EXPECT_TRUE(PlayCtl_IsPreviewing());
  EXPECT_EQ(mixer_.previewCues.size(), 1u);
  EXPECT_EQ(PreviewPlayer_GetPlayedMedia(), media);
  EXPECT_EQ(PlayCtl_LastRequest().end, KVPREVIEWPLAYER_UNLIMITED) << "an unlimited loop runs until stopped";
  // A stop lets the played file go.
  EXPECT_EQ(PreviewPlayer_Stop(FALSE), 1);
  EXPECT_EQ(PreviewPlayer_Stop(FALSE), 0) << "nothing was running";
  EXPECT_EQ(PreviewPlayer_GetPlayedMedia(), nullptr);
}

TEST_F(PreviewPlayerTest, AStopWhileLoadingPlaysNothingAndLetsTheFileGo) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  const std::u16string path = Make("beat.wav", "1", 4, 240.0f);
  ASSERT_EQ(PreviewPlayer_Load(path.c_str()), S_OK);
  tKVMEDIA* media = MediaMap_Lookup(MediaPool_Get(), path.c_str());
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(MediaPool_GetUseCount(MediaPool_Get(), media), 1);
  PreviewPlayer_Play(TRUE);
  EXPECT_EQ(PreviewPlayer_Stop(FALSE), 0) << "the stop waits for the load";
  RunHeldJobs();
  EXPECT_FALSE(PlayCtl_IsPreviewing());
  EXPECT_TRUE(mixer_.previewCues.empty());
  EXPECT_EQ(PreviewPlayer_GetPlayedMedia(), nullptr);
  const tKVPREVIEWPLAYER* p = PreviewPlayer_Get();
  EXPECT_EQ(p->media[0], nullptr);
  EXPECT_EQ(p->media[1], nullptr);
  EXPECT_FALSE(p->loading);
  EXPECT_EQ(MediaPool_GetUseCount(MediaPool_Get(), media), 0) << "the slot's use is given back";

  // The player freed at exit while a load runs: the job keeps what it
  // loads and gives it back at its end.
  ASSERT_EQ(PreviewPlayer_Load(path.c_str()), S_OK);
  PreviewPlayer_Destroy();
  RunHeldJobs();
  EXPECT_EQ(MediaPool_GetUseCount(MediaPool_Get(), media), 0);
  ASSERT_EQ(PreviewPlayer_Create(), S_OK);
}

TEST_F(PreviewPlayerTest, OneShotsTempoMappedFilesAndRefusals) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  g_kvPrefs.previewOneShotSeconds = 1;
  g_kvPrefs.previewMeterloomMeasures = 2;
  SetTempo(500000);  // 120 BPM
  struct Case {
    const char* name;
    DWORD flags;  // of the loop information; none: no chunk
    float tempo;
    int kind;
    int64_t limited;  // -1: the file's length
    int64_t unlimited;
  };
  const Case cases[] = {
      // A one-shot plays at most the seconds asked for, else all of it.
      {"shot.wav", KVLOOP_ONESHOT, 120.0f, KVPREVIEWPLAYER_ONESHOT, 10000000, -1},
      // A tempo-mapped file at 60 BPM: two measures of 4 s; unlimited, twice its length.
      {"song.wav", KVLOOPINFO_STRETCH, 60.0f, KVPREVIEWPLAYER_METERLOOMED, 80000000, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = Make(c.name, "2", 0, 0);
    tKVLOOPINFO info{};
    info.flags = c.flags;
    info.rootNote = KVLOOPINFO_DEFAULTROOT;
    info.beats = 4;
    info.meterNumerator = 4;
    info.meterDenominator = 4;
    info.tempo = c.tempo;
    ASSERT_EQ(LoopChunk_Write(path.c_str(), &info), S_OK);
    ASSERT_EQ(PreviewPlayer_Load(path.c_str()), S_OK);
    EXPECT_TRUE(g_previewPlayerHeldJobs.empty()) << "only loops load first";
    tKVMEDIA* media = MediaMap_Lookup(MediaPool_Get(), path.c_str());
    ASSERT_NE(media, nullptr);
    const int64_t length = AudioOf(media)->length;
    const int64_t unlimited = c.unlimited == -1 ? length : 2 * length;
    EXPECT_EQ(PreviewPlayer_Length(TRUE), c.limited);
    EXPECT_EQ(PreviewPlayer_Length(FALSE), unlimited);
    PreviewPlayer_Play(TRUE);
    EXPECT_TRUE(PlayCtl_IsPreviewing());
    EXPECT_EQ(PlayCtl_LastRequest().previewKind, c.kind);
    EXPECT_EQ(PreviewPlayer_Stop(FALSE), 1);
  }
  // CD tracks, and files that cannot be opened, are refused; nothing is held.
  EXPECT_EQ(PreviewPlayer_Load(u"Z:\\disc\\Track01.CDA"), E_FAIL);
  EXPECT_TRUE(FAILED(PreviewPlayer_Load(dir_.winPath("missing.wav").c_str())));
  EXPECT_EQ(PreviewPlayer_Get()->media[PreviewPlayer_Get()->nextSlot], nullptr);
}

}  // namespace
