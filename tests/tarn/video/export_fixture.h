// The device exports' tests: a project with something to render (an audio
// track and a main bus), the file-format manager with the program's own
// plug-ins, the job thread, a headless frame whose boxes are recorded, the
// program's texts, and a tone standing in for the engine's mix (which asks
// the running job to cancel from a chosen frame on).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/job.h"
#include "platform/com/unknown.h"
#include "platform/modules/module.h"
#include "platform/registry/registry_store.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/render.h"
#include "project/render_request.h"
#include "shell/appstate.h"
#include "tests/tarn/project/render_suite_env.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tests/tarn/shell/shell_support.h"
#include "tracks/track.h"

namespace export_test {

// Sets up what an export needs to run in a test: a two-second project with one audio track and two
// buses, a job thread, and a generated tone in place of the real mix. SetUp installs ToneSource as
// the render's stream source, which makes a Tone for the format asked for. Each ReadFrames call
// then computes its samples and, past g_cancelAt, asks the job to cancel. TearDown undoes this in
// an order that matters: jobs end first, then the borrowed bus list is swapped back before the
// project is destroyed.
constexpr LONGLONG kSecond = 10000000;

// Reading at or past this frame asks the running job to cancel.
inline LONGLONG g_cancelAt = 1LL << 40;

// A 440 Hz tone, 16-bit, in every channel of the format asked for.
class Tone final : public PlatComObject<IKvReadAudioStream> {
 public:
  explicit Tone(WORD channels, DWORD rate) : channels_(channels), rate_(rate) {}
  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD* l) override { return *l = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  // The tone has no end of its own, so the caller has to decide how many frames to read.
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetFrameLength(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX*, DWORD, DWORD*, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TestFormat(const WAVEFORMATEX*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFormatPointer(DWORD_PTR, const WAVEFORMATEX**, DWORD_PTR) override { return E_NOTIMPL; }
  // The sine is computed from the absolute position, so neighbouring blocks join without a jump
  // and reading the same place twice gives the same samples. The buffer must hold frames times
  // channels 16-bit values.
  HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) override {
    // Only a block that ends past the mark asks for the cancel. With the mark at 1000, frames 0 to
    // 999 pass and the next block triggers it. The block is still filled and S_OK returned, so
    // stopping is left to the job.
    if (position + frames > g_cancelAt) Job_RequestCancel();
    auto* s = static_cast<int16_t*>(buffer);
    for (DWORD i = 0; i < frames; ++i) {
      const auto v = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 440.0 * double(position + i) / rate_)));
      // Samples are interleaved: in stereo, channel 1 of frame 3 lands at index 2 * 3 + 1 = 7.
      for (WORD c = 0; c < channels_; ++c) s[channels_ * i + c] = v;
    }
    *read = frames;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFileSpan(LONGLONG*, LONGLONG*, HANDLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CloseFileHandle(HANDLE) override { return E_NOTIMPL; }

 private:
  WORD channels_;
  DWORD rate_;
};

inline HRESULT ToneSource(tKVPROJECT*, LONG, DWORD, LONGLONG, LONGLONG, const WAVEFORMATEX* format,
                          IKvReadAudioStream** out) {
  // ReadFrames writes 16-bit samples whatever the format says, so other depths are refused here,
  // before a stream is made.
  if (format->wBitsPerSample != 16) return KVERR_UNSUPPORTEDFORMAT;
  *out = new Tone(format->nChannels, format->nSamplesPerSec);
  return S_OK;
}

class ExportBus final : public PlatComObject<IKVMixerIn> {};

// Returns what the command prints to standard output and waits for it to end. Error output is
// included only if the command redirects it, the exit status is dropped, and a command that cannot
// be started gives an empty string.
inline std::string Run(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
  }
  return out;
}

class ExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(render_test::RenderSuite_Begin(&registry_), S_OK);
  }
  static void TearDownTestSuite() {
    render_test::RenderSuite_End(&registry_);
  }
  void SetUp() override {
    // Texts are optional: if they cannot be opened, lang_ stays null and TearDown skips closing
    // them.
    if (KvLang_Open(&lang_, GetModuleHandleW(nullptr), 0, 0) == S_OK) App_State().lang = lang_;
    ASSERT_TRUE(Job_StartThread(nullptr));
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    Project_SetCurrent(project_);
    App_State().project = project_;
    lstrcpynW(project_->filePath, dir_.winPath("My Song.trn").c_str(), KVPROJECT_PATHCHARS);
    project_->untitled = 0;
    project_->lengthTime = 2 * kSecond;
    tKVTRACK* track = nullptr;
    ASSERT_EQ(Track_Create(project_, &track, KVSTREAM_AUDIO), S_OK);
    KvList_InsertPtr(project_->tracks, -1, track);
    ASSERT_EQ(KvList_CreateExZ(&buses_, sizeof(void*), 4, 4, 0, 0, 0, 0), S_OK);
    KvList_InsertPtr(buses_, -1, preview_);
    KvList_InsertPtr(buses_, -1, main_);
    // The project's own bus list is kept aside and replaced by the test's list, so that TearDown
    // can give it back.
    savedBuses_ = project_->audioConfig.buses;
    project_->audioConfig.buses = buses_;
    Render_SetStreamSource(ToneSource);
    // The mark is a global that outlives a test, so it is moved out of reach again for each one.
    g_cancelAt = 1LL << 40;
  }
  void TearDown() override {
    // A job still running could read the project, the buses and the tone, so the jobs must finish
    // before any of these go.
    Job_WaitAll();
    Job_StopThread(nullptr);
    Render_SetStreamSource(nullptr);
    // Must come before Project_Destroy, or the project would be left pointing at a list destroyed
    // on the next line.
    project_->audioConfig.buses = savedBuses_;
    KvList_Destroy(buses_);
    preview_->Release();
    main_->Release();
    Project_SetCurrent(nullptr);
    App_State().project = nullptr;
    Project_Destroy(project_, 0);
    // The shared pointer is cleared before the handle is closed, so the application state never
    // refers to closed texts.
    App_State().lang = nullptr;
    if (lang_) KvLang_Close(lang_);
  }

  // Static because the suite's set-up and tear-down are static; the tests of the suite share one
  // registry.
  static inline tarn_test::TempDir* registry_ = nullptr;
  shell_test::ShellFixture fixture_;
  tarn_test::TempDir dir_;
  HKVLANG lang_ = nullptr;
  tKVPROJECT* project_ = nullptr;
  tKVLIST* buses_ = nullptr;
  tKVLIST* savedBuses_ = nullptr;
  ExportBus* preview_ = new ExportBus();
  ExportBus* main_ = new ExportBus();
};

}  // namespace export_test
