// Building a media's proxies: one file per audio stream numbered among the
// audio streams, streams switched to their proxies reading the media's
// samples, a touched media rebuilt by the project pass, a metadata rewrite
// only restamping, and nothing at all with the preference off.
#include <gtest/gtest.h>

#include <utime.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/job.h"
#include "host/services.h"
#include "media/proxy.h"
#include "media/proxy_media.h"
#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/threads/thread.h"
#include "platform/window.h"
#include "platform/registry/registry_store.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "support/test_env.h"
#include "tests/tarn/media/test_audio_stream.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/loopinfo.h"
#include "tracks/media.h"
#include "tracks/media_open.h"

namespace {

std::vector<tKVJOB*> g_proxyBuildJobs;
HRESULT ProxyBuildTestSubmit(tKVJOB* job) {
  g_proxyBuildJobs.push_back(job);
  return S_OK;
}
// The job manager's two steps: the job thread's, then the finish.
int ProxyBuildTestRunJobs() {
  const int n = static_cast<int>(g_proxyBuildJobs.size());
  for (tKVJOB* job : g_proxyBuildJobs) {
    job->result = job->run(job, 0);
    job->run(job, 1);
    Job_Free(job);
  }
  g_proxyBuildJobs.clear();
  return n;
}

// 16-bit stereo frames whose values say which stream and frame they are.
class ProxyBuildTestSource final : public tarn_test::TestAudioStream {
 public:
  explicit ProxyBuildTestSource(int id) : id_(id) {}
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD* level) override {
    *level = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFrameLength(LONGLONG* frames) override {
    *frames = kFrames;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) override {
    *read = 0;
    if (position >= kFrames) return S_FALSE;
    const LONGLONG n = kFrames - position < frames ? kFrames - position : frames;
    auto* out = static_cast<INT16*>(buffer);
    for (LONGLONG i = 0; i < n; ++i) {
      out[2 * i] = Value(position + i);
      out[2 * i + 1] = static_cast<INT16>(-Value(position + i));
    }
    *read = static_cast<DWORD>(n);
    return S_OK;
  }
  INT16 Value(LONGLONG frame) const { return static_cast<INT16>(id_ * 1000 + frame % 997); }
  static constexpr LONGLONG kFrames = 4410;

 private:
  int id_;
};

WAVEFORMATEX ProxyBuildTestFormat() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = 176400;
  return f;
}

class ProxyBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    ProjPrefs_SetDword(kPrefCreateAudioProxyFiles, 1);
    Plat_RegistrySetFolder(registry.path().c_str());
    IKvFileIOManager* m = nullptr;
    ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, u"TARN Test"),
              S_OK);
    manager = m;
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    Proxy_SetSubmitForTest(ProxyBuildTestSubmit);
  }
  void TearDown() override {
    Proxy_SetSubmitForTest(nullptr);
    ProxyBuildTestRunJobs();
    Project_Destroy(project, 0);
    Media_SetFileIOManager(nullptr);
    manager->Release();
    Plat_RegistrySetFolder(nullptr);
    ProjPrefs_Reset();
  }
  tarn_test::TempDir registry, dir;
  IKvFileIOManager* manager = nullptr;
  tKVPROJECT* project = nullptr;
};

TEST_F(ProxyBuildTest, EachAudioStreamGetsItsNumberedProxyAndReadsThroughIt) {
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("film.mpg"), "not decoded here"));
  tKVMEDIA* media = nullptr;
  ASSERT_EQ(Media_Create(dir.winPath("film.mpg").c_str(), &media), S_OK);  // no reader service yet: just the file
  Media_SetFileIOManager(manager);
  ProxyBuildTestSource first(1), second(2);
  const WAVEFORMATEX format = ProxyBuildTestFormat();
  tKVMEDIASTREAM* streams[3] = {};
  const DWORD kinds[3] = {KVMEDIASTREAM_AUDIO, KVMEDIASTREAM_VIDEO, KVMEDIASTREAM_AUDIO};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Media_AddStream(media, kinds[i], &streams[i]), S_OK);
  ProxyBuildTestSource* sources[3] = {&first, nullptr, &second};
  for (int i : {0, 2}) {
    tKVMEDIASTREAM* s = streams[i];
    std::memcpy(s->format, &format, sizeof format);
    s->audio.format = reinterpret_cast<WAVEFORMATEX*>(s->format);
    s->audio.read = sources[i];
    s->audio.frames = ProxyBuildTestSource::kFrames;
    s->length = 1000000;
    s->flags = (1u << KVMEDIASTREAMF_PROXYSHIFT) | KVMEDIASTREAMF_UNAVAILABLE;
  }
  // The first stream carries loop information, the second none.
  streams[0]->audio.loopBlock.present = 1;
  LoopInfo_InitDefaults(&streams[0]->audio.loopBlock.info);
  streams[0]->audio.loopBlock.info.beats = 8;
  ASSERT_EQ(MediaPool_Insert(MediaPool_Get(), media), S_OK);

  // Nothing happens with the preference off.
  ProjPrefs_SetDword(kPrefCreateAudioProxyFiles, 0);
  EXPECT_EQ(Media_BuildAudioProxy(project, media, FALSE), S_OK);
  EXPECT_TRUE(g_proxyBuildJobs.empty());
  ProjPrefs_SetDword(kPrefCreateAudioProxyFiles, 1);

  EXPECT_EQ(Media_BuildAudioProxy(project, media, FALSE), S_OK);
  EXPECT_EQ(streams[0]->flags & KVMEDIASTREAMF_PROXYBUILD, KVMEDIASTREAMF_PROXYBUILD);
  EXPECT_EQ(ProxyBuildTestRunJobs(), 2);
  for (int i : {0, 2}) {
    SCOPED_TRACE(i);
    tKVMEDIASTREAM* s = streams[i];
    EXPECT_EQ(s->flags & (KVMEDIASTREAMF_PROXY | KVMEDIASTREAMF_PROXYBUILD | KVMEDIASTREAMF_PROXYFAILED |
                          KVMEDIASTREAMF_UNAVAILABLE),
              KVMEDIASTREAMF_PROXY);
    EXPECT_TRUE(MediaStream_ProxyIsCurrent(s));
    WCHAR path[KVPROXY_PATHCHARS];
    ASSERT_EQ(MediaStream_GetProxyPath(s, path, KVPROXY_PATHCHARS), S_OK);
    EXPECT_EQ(std::u16string(path), dir.winPath(i == 0 ? "film.mpg.kvap0" : "film.mpg.kvap1"));
    ASSERT_NE(s->audio.read, nullptr);
    ASSERT_NE(s->audio.read, static_cast<IKvReadAudioStream*>(sources[i]));
    std::vector<INT16> got(2 * 1000);
    DWORD n = 0;
    ASSERT_EQ(s->audio.read->ReadFrames(3000, got.data(), 1000, &n), S_OK);
    ASSERT_EQ(n, 1000u);
    bool same = true;
    for (int f = 0; f < 1000 && same; ++f)
      same = got[2 * f] == sources[i]->Value(3000 + f) && got[2 * f + 1] == -sources[i]->Value(3000 + f);
    EXPECT_TRUE(same) << "the proxy holds the stream's samples";
    // Read through its proxy, the stream keeps its loop information.
    EXPECT_EQ(s->audio.loopBlock.present != 0, i == 0);
    if (i == 0) {
      EXPECT_EQ(s->audio.loopBlock.info.beats, 8u);
    }
  }
  EXPECT_TRUE(Media_ProxiesCurrent(media));
  // A second pass finds the proxies current and queues nothing.
  EXPECT_EQ(Media_BuildAudioProxy(project, media, FALSE), S_OK);
  EXPECT_TRUE(g_proxyBuildJobs.empty());
  // The global pool frees the record it drops.
  EXPECT_EQ(MediaPool_RemoveByPath(MediaPool_Get(), dir.winPath("film.mpg").c_str()), S_OK);
}

TEST_F(ProxyBuildTest, TouchingTheMediaRebuildsAndAMetadataRewriteOnlyRestamps) {
  ASSERT_EQ(std::system(("sox -D -n -r 44100 -b 16 -c 2 '" + dir.file("song.wav") + "' synth 0.5 sine 440").c_str()),
            0);
  Media_SetFileIOManager(manager);
  tKVMEDIA* media = nullptr;
  ASSERT_EQ(MediaPool_OpenMedia(&project->mediaMap, dir.winPath("song.wav").c_str(), &media, 0), S_OK);
  tKVMEDIASTREAM* s = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
  ASSERT_NE(s, nullptr);
  // The WAV reader reads at random positions; this stream asks for a proxy
  // as a compressed format's reader would.
  s->flags |= 1u << KVMEDIASTREAMF_PROXYSHIFT;

  EXPECT_EQ(Project_BuildAudioProxies(project), S_OK);
  EXPECT_EQ(ProxyBuildTestRunJobs(), 1);
  EXPECT_TRUE(MediaStream_ProxyIsCurrent(s));

  struct utimbuf later {};
  later.actime = later.modtime = 2000000000;
  ASSERT_EQ(utime(dir.file("song.wav").c_str(), &later), 0);
  Media_CheckFileTime(media);
  s = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
  s->flags |= 1u << KVMEDIASTREAMF_PROXYSHIFT;  // as the reader would answer again
  EXPECT_FALSE(MediaStream_ProxyIsCurrent(s)) << "stale after the touch";
  EXPECT_EQ(Project_BuildAudioProxies(project), S_OK);
  EXPECT_EQ(ProxyBuildTestRunJobs(), 1) << "the project pass rebuilds it";
  EXPECT_TRUE(MediaStream_ProxyIsCurrent(s));

  tKVLOOPINFO info{};
  LoopInfo_InitDefaults(&info);
  info.beats = 2;
  ASSERT_EQ(Media_SaveLoopInfo(media, &info), S_OK);
  Media_CheckFileTime(media);
  const WAVEFORMATEX pcm = ProxyBuildTestFormat();
  WCHAR found[KVPROXY_PATHCHARS];
  EXPECT_EQ(Proxy_Find(&pcm, 0, media->path, media->fileTime, found, KVPROXY_PATHCHARS), S_OK) << "restamped";
  s = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
  s->flags |= 1u << KVMEDIASTREAMF_PROXYSHIFT;
  EXPECT_EQ(Project_BuildAudioProxies(project), S_OK);
  EXPECT_EQ(ProxyBuildTestRunJobs(), 0) << "nothing to rebuild";
  EXPECT_TRUE(MediaStream_ProxyIsCurrent(s));
  MediaPool_ReleaseMedia(&project->mediaMap, media);
}

// The frame's window and thread as the media pool sees them through the
// services record.
HWND g_proxyBuildTestFrame = nullptr;
DWORD g_proxyBuildTestGuiThread = 0;
HWND ProxyBuildTestFrameWindow() { return g_proxyBuildTestFrame; }
DWORD ProxyBuildTestGuiThread() { return g_proxyBuildTestGuiThread; }

// A media entering the project's pool asks the frame for its proxies: the
// media is marked pending and the frame's message carries its id; the
// frame's handler then queues the build, which clears the mark. Nothing is
// asked with the preference off, off the GUI thread, or for a media the
// project already holds.
TEST_F(ProxyBuildTest, OpeningAMediaIntoTheProjectRequestsItsProxies) {
  ASSERT_EQ(std::system(("sox -D -n -r 44100 -b 16 -c 2 '" + dir.file("song.wav") + "' synth 0.5 sine 440").c_str()),
            0);
  Media_SetFileIOManager(manager);
  g_proxyBuildTestFrame = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(g_proxyBuildTestFrame, nullptr);
  const tKVHOSTSERVICES saved = Host_Services();
  tKVHOSTSERVICES services = saved;
  services.frameWindow = ProxyBuildTestFrameWindow;
  services.guiThreadId = ProxyBuildTestGuiThread;
  Host_SetServices(&services);
  const std::u16string path = dir.winPath("song.wav");
  // The file is already known to the program (a preview opened it); its
  // reader asks for a proxy as a compressed format's reader would.
  tKVMEDIA* known = nullptr;
  ASSERT_EQ(MediaPool_OpenMedia(MediaPool_Get(), path.c_str(), &known, 0), S_OK);
  tKVMEDIASTREAM* s = Media_FindStreamN(known, KVMEDIASTREAM_AUDIO, 0);
  ASSERT_NE(s, nullptr);
  s->flags |= 1u << KVMEDIASTREAMF_PROXYSHIFT;

  struct Case {
    const char* name;
    DWORD preference;
    bool guiThread;
    bool requested;
  };
  const Case cases[] = {
      {"preference off", 0, true, false},
      {"off the GUI thread", 1, false, false},
      {"opened on the GUI thread", 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjPrefs_SetDword(kPrefCreateAudioProxyFiles, c.preference);
    g_proxyBuildTestGuiThread = c.guiThread ? GetCurrentThreadId() : 0;
    tKVMEDIA* media = nullptr;
    ASSERT_EQ(MediaPool_OpenMedia(&project->mediaMap, path.c_str(), &media, 0), S_OK);
    ASSERT_EQ(media, known);
    EXPECT_EQ((media->flags & KVMEDIA_PROXYPENDING) != 0, c.requested);
    MSG msg{};
    const bool posted = PeekMessageW(&msg, g_proxyBuildTestFrame, WM_MEDIAPOOL_PROXIES, WM_MEDIAPOOL_PROXIES,
                                     PM_REMOVE) != FALSE;
    EXPECT_EQ(posted, c.requested);
    if (!c.requested) {
      MediaPool_ReleaseMedia(&project->mediaMap, media);  // out of the project again
      continue;
    }
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(media->id));
    // Opened again, the project already holds it: no second request.
    tKVMEDIA* again = nullptr;
    ASSERT_EQ(MediaPool_OpenMedia(&project->mediaMap, path.c_str(), &again, 0), S_OK);
    EXPECT_EQ(PeekMessageW(&msg, g_proxyBuildTestFrame, WM_MEDIAPOOL_PROXIES, WM_MEDIAPOOL_PROXIES, PM_REMOVE),
              FALSE);
    MediaPool_ReleaseMedia(&project->mediaMap, again);
    // What the frame does with the message.
    EXPECT_EQ(Media_BuildAudioProxyById(project, static_cast<DWORD>(msg.wParam)), S_OK);
    EXPECT_EQ(media->flags & KVMEDIA_PROXYPENDING, 0u);
    EXPECT_EQ(ProxyBuildTestRunJobs(), 1);
    EXPECT_TRUE(MediaStream_ProxyIsCurrent(Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0)));
    MediaPool_ReleaseMedia(&project->mediaMap, media);
  }
  Host_SetServices(&saved);
  DestroyWindow(g_proxyBuildTestFrame);
  g_proxyBuildTestFrame = nullptr;
  g_proxyBuildTestGuiThread = 0;
  MediaPool_ReleaseMedia(MediaPool_Get(), known);
}


int g_proxyBuildTestBoxes = 0;
HKVMETRIC g_proxyBuildTestRoot = nullptr;
// The information box, answered with "Do not show this message again" ticked.
int ProxyBuildTestMessageBox(HWND, LPCWSTR, UINT, LPCWSTR checkText, int* checked) {
  ++g_proxyBuildTestBoxes;
  EXPECT_EQ(std::u16string(checkText), u"Do not show this message again");
  *checked = 1;
  return IDOK;
}

// A stream whose PCM cannot fit on the volume: its build is queued without
// the information box, the job refuses it with KVERR_DISKFULL before a
// sample is written, and the empty proxy is removed; the next automatic pass
// leaves the failed stream alone. A stream that fits shows the box, until
// the user ticks "Do not show this message again".
TEST_F(ProxyBuildTest, AFullDiskIsRefusedBeforeWritingAndShowsNoInformationBox) {
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("long.mpg"), "not decoded here"));
  tKVMEDIA* media = nullptr;
  ASSERT_EQ(Media_Create(dir.winPath("long.mpg").c_str(), &media), S_OK);
  Media_SetFileIOManager(manager);
  const tKVHOSTSERVICES saved = Host_Services();
  tKVHOSTSERVICES services = saved;
  services.messageBoxCheck = ProxyBuildTestMessageBox;
  ASSERT_EQ(KvMetric_Open(&g_proxyBuildTestRoot, u"ProxyBuildTest", 1, nullptr), S_OK);
  services.root = [] { return g_proxyBuildTestRoot; };
  Host_SetServices(&services);
  ProxyBuildTestSource source(1);
  const WAVEFORMATEX format = ProxyBuildTestFormat();
  tKVMEDIASTREAM* s = nullptr;
  ASSERT_EQ(Media_AddStream(media, KVMEDIASTREAM_AUDIO, &s), S_OK);
  std::memcpy(s->format, &format, sizeof format);
  s->audio.format = reinterpret_cast<WAVEFORMATEX*>(s->format);
  s->audio.read = &source;
  s->audio.frames = ProxyBuildTestSource::kFrames;
  s->length = 100000LL * 3600 * 10000000;  // 100,000 hours: about 63 TB of PCM
  s->flags = (1u << KVMEDIASTREAMF_PROXYSHIFT) | KVMEDIASTREAMF_UNAVAILABLE;
  ASSERT_EQ(MediaPool_Insert(MediaPool_Get(), media), S_OK);
  // A track holds the media throughout (a media closed while unused forgets
  // its failed builds).
  MediaPool_AddUse(MediaPool_Get(), media);

  EXPECT_EQ(Media_BuildAudioProxy(project, media, FALSE), S_OK);
  ASSERT_EQ(g_proxyBuildJobs.size(), 1u);
  EXPECT_EQ(g_proxyBuildTestBoxes, 0) << "no information box for a build that cannot fit";
  tKVJOB* job = g_proxyBuildJobs[0];
  g_proxyBuildJobs.clear();
  job->result = job->run(job, 0);
  EXPECT_EQ(job->result, KVERR_DISKFULL);
  job->run(job, 1);
  Job_Free(job);
  EXPECT_FALSE(KvDoesFileExist(dir.winPath("long.mpg.kvap0").c_str()));
  EXPECT_EQ(s->flags & (KVMEDIASTREAMF_PROXY | KVMEDIASTREAMF_PROXYBUILD | KVMEDIASTREAMF_PROXYFAILED |
                        KVMEDIASTREAMF_UNAVAILABLE),
            KVMEDIASTREAMF_PROXYFAILED | KVMEDIASTREAMF_UNAVAILABLE);
  // The failed stream is not tried again by the automatic pass.
  EXPECT_EQ(Media_BuildAudioProxy(project, media, FALSE), S_OK);
  EXPECT_TRUE(g_proxyBuildJobs.empty());

  // Forced, at a length that fits, it is built and the box shows once.
  s->length = 1000000;
  EXPECT_EQ(Media_BuildAudioProxy(project, media, TRUE), S_OK);
  EXPECT_EQ(g_proxyBuildTestBoxes, 1);
  EXPECT_EQ(ProxyBuildTestRunJobs(), 1);
  EXPECT_TRUE(MediaStream_ProxyIsCurrent(s));
  EXPECT_TRUE(KvGetMetricBool(g_proxyBuildTestRoot, 3710, FALSE));
  // A second stream's proxy is built without the box.
  tKVMEDIASTREAM* second = nullptr;
  ASSERT_EQ(Media_AddStream(media, KVMEDIASTREAM_AUDIO, &second), S_OK);
  std::memcpy(second->format, &format, sizeof format);
  second->audio.format = reinterpret_cast<WAVEFORMATEX*>(second->format);
  second->audio.read = &source;
  second->audio.frames = ProxyBuildTestSource::kFrames;
  second->length = 1000000;
  second->flags = (1u << KVMEDIASTREAMF_PROXYSHIFT) | KVMEDIASTREAMF_UNAVAILABLE;
  EXPECT_EQ(Media_BuildAudioProxy(project, media, FALSE), S_OK);
  EXPECT_EQ(ProxyBuildTestRunJobs(), 1);
  EXPECT_TRUE(MediaStream_ProxyIsCurrent(second));
  EXPECT_EQ(g_proxyBuildTestBoxes, 1);
  Host_SetServices(&saved);
  KvMetric_CloseAndDeleteKey(g_proxyBuildTestRoot);
  g_proxyBuildTestRoot = nullptr;
  MediaPool_ReleaseMedia(MediaPool_Get(), media);
  EXPECT_EQ(MediaPool_RemoveByPath(MediaPool_Get(), dir.winPath("long.mpg").c_str()), S_OK);
}

}  // namespace
