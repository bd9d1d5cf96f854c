// The transport controller over the real transport on the manual clock,
// with an engine host whose mixer records device activations and preview
// ports, for the suspension and preview tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "playback/enginehost.h"
#include "playback/playctl.h"
#include "playback/previewctl.h"
#include "playback/suspend.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tarnk/engine/engine.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/midiportenum.h"
#include "tarnk/engine/transport.h"
#include "tarnk/engine/transport_flat.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"

namespace tarn_test {

constexpr int64_t kTransportSecond = 10000000;

class TransportTestMixer final : public PlatComObject<IKVMixer> {
 public:
  HRESULT STDMETHODCALLTYPE CuePorts(int64_t, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StartPorts(int64_t, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StopPorts() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SeekPorts(int64_t, int64_t, DWORD, const _tag_looppoint*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetLoop(int64_t, int64_t, DWORD, const _tag_looppoint*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetOutputValue(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetPosition(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetPlaybackRate(double, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CuePreview(int64_t position) override {
    previewCues.push_back(position);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PlayPreview(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StopPreview(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetPreviewLoop(int64_t, int64_t, const _tag_looppoint*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StopMIDIPreviewStreams() override { return S_OK; }
  // The MIDI preview's cue, start, stop and seek.
  HRESULT STDMETHODCALLTYPE MIDIPreviewCall3(int64_t position) override {
    previewCues.push_back(position);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MIDIPreviewCall1(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE MIDIPreviewCall2() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE MIDIPreviewCall4(int64_t, int64_t, const _tag_looppoint*) override { return S_OK; }
  // A running preview's seek reaches the mixer.
  HRESULT STDMETHODCALLTYPE SeekPreviewPorts(int64_t, int64_t, const _tag_looppoint*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetPreviewPort(LONG port) override {
    ports.push_back(port);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumMixerMIDIIn(IEnumMIDIMixerIn** out) override {
    *out = kvengine::NewMixerMidiInEnum(this, &midiOuts);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE SetSynthRouting(IKvSynthPort* port) override {
    routes.push_back(port);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ActivateDevice(DWORD on) override {
    activations.push_back(on);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsSourceCallbackActive() override { return sourcesActive ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE Suspend() override {
    suspends.push_back(1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Resume() override {
    suspends.push_back(0);
    return S_OK;
  }
  std::vector<DWORD> activations;
  bool sourcesActive = false;
  std::vector<int> suspends;  // 1 each suspension, 0 each resumption
  std::vector<LONG> ports;
  std::vector<int64_t> previewCues;  // each audio or MIDI preview cued
  std::vector<IKvSynthPort*> routes;  // MIDI preview targets, null: the mixer's preview synth
  std::vector<IUnknown*> midiOuts;    // the soft synths and MIDI outputs it offers
};

class TransportFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = Plat_SetClock(&clock_);
    ProjPrefs_Reset();
    ASSERT_EQ(KvAudio_CreateTransport(reinterpret_cast<void**>(&controller_.transport)), S_OK);
    const KVTRANSPORTTIMING timing{0, {}};
    PlayCtl_Install(&controller_);
    ASSERT_EQ(controller_.transport->Init(&timing, 20, 0, 0, &PlayCtl_TransportCallback, 0, nullptr), S_OK);
    mixer_.AddRef();
    mixer_.AddRef();
    ASSERT_EQ(controller_.transport->SetMixer(&mixer_), S_OK);
    // Suspensions reach the controller through the kernel's client callback.
    Transport_SetClientContext(&PlayCtl_TransportCallback, 0);
    host_ = EngineHost_Create();
    host_->SetMixer(&mixer_);
    host_->activationCount = 1;  // the device is on, as after start-up
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    frame_ = CreateWindowExW(0, u"Static", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame_, nullptr);
    PlayCtl_SetMainFrame(frame_);
    std::memset(&stream_, 0, sizeof stream_);
    stream_.kind = KVMEDIASTREAM_AUDIO;
    stream_.length = 10 * kTransportSecond;
  }
  void TearDown() override {
    PlayCtl_SetSyncHooks(nullptr);
    TempoMap_SetHost(nullptr);
    PlayCtl_SetExplorerWindow(nullptr);
    PlayCtl_SetPreviewWindow(nullptr);
    PlayCtl_SetPreviewContext(nullptr);
    DestroyWindow(frame_);
    Transport_SetClientContext(nullptr, 0);
    controller_.transport->Terminate();
    controller_.transport->Release();
    PlayCtl_Install(nullptr);
    host_->SetMixer(nullptr);
    EngineHost_Destroy();
    Project_Destroy(project_, 0);
    Engine_Context()->project = nullptr;
    Engine_Context()->previewStream = nullptr;
    ProjPrefs_Reset();
    Plat_SetClock(previous_);
  }
  int64_t Position() {
    int64_t p = -1;
    controller_.transport->GetTransportPosition(&p, 0, 0);
    return p;
  }
  int64_t PreviewPosition() {
    int64_t p = -1;
    controller_.transport->GetTransportPosition(&p, 1, 16);
    return p;
  }
  // What the transport's worker does on its next round, and the frame
  // messages that came of it. The round runs off the GUI thread, as the
  // worker's own do: whichever of the two ends a run, the program hears of
  // it the same way. The round decides under the command lock, so once it
  // is joined any round of the worker's own has posted what it had to.
  void Service() {
    auto* transport = static_cast<kvengine::Transport*>(controller_.transport);
    std::thread round([transport] { transport->ServiceWorker(); });
    round.join();
    Pump();
  }
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, frame_, kPlayCtlMsgEndReached, kPlayCtlMsgRefresh, PM_REMOVE))
      PlayCtl_HandleFrameMessage(msg.message, msg.wParam, msg.lParam);
  }
  // The tempo map hears of a live tempo edit from the controller, as the
  // start-up hooks make it.
  void UseLiveTempoEdits() {
    static const KvTarn_TempoHost host = {[]() -> BOOL { return FALSE; }, []() -> BOOL { return FALSE; },
                                          []() -> BOOL { return PlayCtl_GetLiveTempoEdit(nullptr, nullptr); },
                                          [](KvTarn_TempoMap*) {}};
    TempoMap_SetHost(&host);
  }
  void SetTempo(DWORD microsecondsPerQuarter) {
    ASSERT_EQ(TempoMapSetValuesAt(Project_GetTempoMap(project_), 0, static_cast<LONG>(microsecondsPerQuarter), -1, -1),
              S_OK);
  }

  PlatManualClock clock_{0};
  PlatClock* previous_ = nullptr;
  CPlayController controller_;
  TransportTestMixer mixer_;
  CEngineHost* host_ = nullptr;
  tKVPROJECT* project_ = nullptr;
  HWND frame_ = nullptr;
  tKVMEDIASTREAM stream_;
};

}  // namespace tarn_test
