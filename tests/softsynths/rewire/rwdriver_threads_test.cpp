// The ReWire mixer driver's three threads at once: the audio thread's block
// drive, the worker's idle pass and the GUI's transport and requests; and a
// close that arrives while the worker is inside a pass. Time is the manual
// clock; hand-offs are explicit and every wait is bounded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "platform/files/pathmap.h"
#include "platform/registry/registry.h"
#include "platform/threads/clock.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "softsynths/rewire/rwdevice.h"
#include "softsynths/rewire/rwdriver.h"
#include "support/test_env.h"
#include "tests/fixtures/rewirestandin/rwstandin_protocol.h"

namespace {

std::atomic<int> gRwDriverThreadsDrives{0};
std::atomic<bool> gRwDriverThreadsHold{false};
std::promise<void>* gRwDriverThreadsInside = nullptr;
std::shared_future<void> gRwDriverThreadsRelease;

int32_t RwDriverThreads_Drive(RwDeviceHandle, RwDriveInBlock*, RwDriveOutBlock* out) {
  gRwDriverThreadsDrives.fetch_add(1);
  if (gRwDriverThreadsHold.exchange(false)) {
    gRwDriverThreadsInside->set_value();
    gRwDriverThreadsRelease.wait_for(std::chrono::seconds(10));
  }
  // A move request now and then, so the request step has work.
  if (gRwDriverThreadsDrives.load() % 7 == 0) {
    RwEvent& e = out->events.events[out->events.count++];
    e.type = RW_EVENT_MOVE;
  }
  return RW_OK;
}

class RwDriverThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TARN_REWIRE_SCOPE", ("dt" + std::to_string(getpid())).c_str(), 1);
    ReWireLib_SetLibraryPath(Plat_FromUtf8(tarn_test::BuildDir() + "/bin/ReWire.dll").c_str());
    previous_ = Plat_SetClock(&clock_);
    gRwDriverThreadsDrives = 0;
    gRwDriverThreadsHold = false;
    driver_ = new KvReWireMixerDriver();
    driver_->SetDriveFunction(RwDriverThreads_Drive);
    KvRwListedDevice d;
    d.handle = reinterpret_cast<RwDeviceHandle>(uintptr_t{1});
    driver_->AddDevice(d);  // before the worker starts, so its first pass sees it
    ASSERT_EQ(driver_->RwOpen(44100, 2048), S_OK);
  }
  void TearDown() override {
    if (driver_) driver_->Release();
    Plat_SetClock(previous_);
    ReWireLib_SetLibraryPath(nullptr);
    EXPECT_FALSE(ReWireLib_IsLoaded());
  }
  PlatManualClock clock_;
  PlatClock* previous_ = nullptr;
  KvReWireMixerDriver* driver_ = nullptr;
};

TEST_F(RwDriverThreads, StoppedDevicesAreDrivenEvery100msOfManualTime) {
  ASSERT_TRUE(driver_->WaitWorkerPasses(1, 10000));  // the open wakes it once
  EXPECT_EQ(driver_->IdleDrives(), 1u);
  for (uint64_t pass = 2; pass <= 3; ++pass) {
    clock_.AdvanceMs(100);
    ASSERT_TRUE(driver_->WaitWorkerPasses(pass, 10000));
    EXPECT_EQ(driver_->IdleDrives(), pass);
  }
  EXPECT_EQ(driver_->Close(), S_OK);
  EXPECT_EQ(driver_->IsClosed(), 1u);
}

TEST_F(RwDriverThreads, BlockDriveWorkerAndGuiTogether) {
  std::atomic<bool> done{false};
  std::thread audio([&] {
    for (uint64_t block = 0; block < 60; ++block) KvReWireDriver_DriveBlock(driver_, block * 512, 512);
  });
  std::thread gui([&] {
    RwEvent tempo{};
    tempo.type = RW_EVENT_TEMPO;
    for (int i = 0; i < 20; ++i) {
      KvReWireDriver_Prepare(driver_, static_cast<uint64_t>(i) * 10000);
      KvReWireDriver_Start(driver_);
      KvReWireDriver_QueueRequest(driver_, &tempo);
      KvReWireDriver_Stop(driver_);
      KvReWireDriver_PreviewStart(driver_);
      KvReWireDriver_PreviewStop(driver_);
      clock_.AdvanceMs(100);  // lets the worker pass in between
    }
    done = true;
  });
  audio.join();
  gui.join();
  EXPECT_TRUE(done);
  EXPECT_GE(gRwDriverThreadsDrives.load(), 60);
  EXPECT_FALSE(driver_->Flags() & (kRwDrvPlaying | kRwDrvPrepared | kRwDrvPreview));
  EXPECT_EQ(driver_->Close(), S_OK);
}

TEST_F(RwDriverThreads, ClosingWhileTheWorkerIsInsideAPassDoesNotDeadlock) {
  std::promise<void> inside;
  std::promise<void> release;
  gRwDriverThreadsInside = &inside;
  gRwDriverThreadsRelease = release.get_future().share();
  ASSERT_TRUE(driver_->WaitWorkerPasses(1, 10000));
  gRwDriverThreadsHold = true;
  clock_.AdvanceMs(100);
  ASSERT_EQ(inside.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The worker holds the driver lock inside its pass; the close waits for
  // it, then joins the worker without the lock.
  auto closed = std::async(std::launch::async, [&] { return driver_->Close(); });
  release.set_value();
  ASSERT_EQ(closed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(closed.get(), S_OK);
  EXPECT_EQ(driver_->IsClosed(), 1u);
}

HRESULT CALLBACK RwDriverThreads_Port(IKvMIDIOutPort*, DWORD message, DWORD_PTR, void* a, int64_t, DWORD_PTR) {
  if (message != KVSYNTH_MSG_FILL) return S_OK;
  auto* events = static_cast<IKvMIDIEventBuffer*>(a);
  int64_t start = 0;
  events->GetStartTime(&start);
  events->PackShortMessage(start, 0x90 | (60 << 8) | (90 << 16), 0);
  return S_OK;
}

// The stand-in device through its soft-synth output and MIDI port: the
// audio thread renders, the GUI plays live MIDI and moves the transport,
// the worker passes on the manual clock. No device program runs, so the
// device answers silence at once.
TEST(RwDeviceThreads, RenderPortMidiTransportAndWorkerTogether) {
  setenv("TARN_REWIRE_SCOPE", ("du" + std::to_string(getpid())).c_str(), 1);
  ReWireLib_SetLibraryPath(Plat_FromUtf8(tarn_test::BuildDir() + "/bin/ReWire.dll").c_str());
  ASSERT_EQ(ReWireLib_Load(), RW_OK);
  const std::string module =
      Plat_ToAnsi(Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/rewire/rwstandin.dll"));
  auto registerDevice = reinterpret_cast<RWPRegisterDeviceImp_t>(ReWireLib_GetProc("RWPRegisterDeviceImp"));
  ASSERT_EQ(registerDevice(module.c_str()), RW_OK);
  PlatManualClock clock;
  PlatClock* previous = Plat_SetClock(&clock);
  HKVMETRIC parent = nullptr;
  const DWORD version = static_cast<DWORD>(getpid());
  ASSERT_EQ(KvMetric_Open(&parent, u"TARN ReWire Threads Test", version, u"Soft Synths"), S_OK);

  auto* d = new KvReWireMixerDriver();
  ASSERT_EQ(d->Initialize(reinterpret_cast<DWORD_PTR>(parent), nullptr), S_OK);
  const std::u16string name = Plat_FromUtf8(StandIn_Name());
  tKVSYNTHDEVICEINFO info{};
  info.mask = KVSYNTH_STR_ALL;
  for (DWORD i = 0; d->GetDeviceInfo(i, &info) == S_OK; ++i) {
    if (info.texts[2] && name == info.texts[2]) break;
    KvDeviceInfo_FreeStrings(&info);
  }
  IKvSoftSynthDevice* out = nullptr;
  ASSERT_EQ(d->OpenDevice(&info, reinterpret_cast<void**>(&out)), S_OK);
  KvDeviceInfo_FreeStrings(&info);
  IKvSynthContainer* source = nullptr;
  ASSERT_EQ(out->QueryInterface(IID_IKvSynthContainer, reinterpret_cast<void**>(&source)), S_OK);
  IEnumMIDIOut* walk = nullptr;
  ASSERT_EQ(source->EnumPorts(&walk), S_OK);
  IKvMIDIOutPort* port = nullptr;
  ASSERT_EQ(walk->Next(1, &port, nullptr), S_OK);
  walk->Release();
  ASSERT_EQ(port->Open(1, 0, &RwDriverThreads_Port, 0, 1), S_OK);
  port->StartAt(0);
  port->Start(0);
  WAVEFORMATEX format{WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 44100 * 8, 8, 32, 0};
  ASSERT_EQ(out->PrepareAudio(&format, 512), S_OK);

  // The device page comes and goes on the GUI thread while the drives
  // schedule the keys its port is sent.
  auto* device = dynamic_cast<KvRwDevice*>(source);
  ASSERT_NE(device, nullptr);
  HWND pageWindow = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  RwKeySchedule keys;
  uint32_t lit[128] = {};

  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<float> block(512 * 2);
    for (int64_t b = 0; !stop.load(); ++b) out->Render(block.data(), b * 512, 512, nullptr);
  });
  for (int i = 0; i < 20; ++i) {
    device->SetPageLink(i % 2 ? pageWindow : nullptr, i % 2 ? &keys : nullptr);
    keys.ApplyDue(Plat_NowMs(), lit);
    MSG msg;
    while (PeekMessageW(&msg, pageWindow, 0, 0, PM_REMOVE)) {
    }
    out->SeekAudio(static_cast<int64_t>(i) * 10000);
    out->StartAudio(0);
    port->SendShortMessage(0x90 | (64 << 8) | (80 << 16), 0);
    port->PlayNote(0x90 | (67 << 8) | (80 << 16), 10000);
    out->SendShortMessage(0xB0 | (123 << 8), 0);
    out->StopAudio();
    clock.AdvanceMs(100);
  }
  stop = true;
  audio.join();
  device->SetPageLink(nullptr, nullptr);
  DestroyWindow(pageWindow);
  EXPECT_FALSE(d->Flags() & (kRwDrvPlaying | kRwDrvPrepared));
  port->Close();
  port->Release();
  source->Release();
  out->UnprepareAudio();
  out->Disconnect();
  out->Release();
  EXPECT_EQ(d->Close(), S_OK);
  d->Release();
  KvMetric_Close(parent);
  KvMetric_DeleteAll(u"TARN ReWire Threads Test", version);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::u16string(RW_REGISTRY_KEY) + u"\\" + name).c_str());
  ReWireLib_Unload();
  ReWireLib_SetLibraryPath(nullptr);
  Plat_SetClock(previous);
}

}  // namespace
