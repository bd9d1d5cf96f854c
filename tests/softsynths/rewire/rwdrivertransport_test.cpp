// The driver's transport as its devices see it: play modes through start
// and stop, stopped devices kept ticking, and device requests reaching the
// host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "softsynths/rewire/rwdriver.h"

namespace {

// 1 ms of time per tick; records the requests' host calls.
class RwDriverTransportHost final : public IKvHostTransport {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetImplementation(IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Call1(DWORD_PTR, DWORD_PTR time, DWORD_PTR pulses, DWORD_PTR) override {
    *reinterpret_cast<LONGLONG*>(pulses) = static_cast<LONGLONG>(time) / 10000;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Call2(DWORD_PTR, DWORD_PTR pulses, DWORD_PTR time, DWORD_PTR) override {
    *reinterpret_cast<LONGLONG*>(time) = static_cast<LONGLONG>(pulses) * 10000;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Call3(DWORD_PTR, DWORD_PTR pulses, DWORD_PTR, DWORD_PTR) override {
    *reinterpret_cast<LONGLONG*>(pulses) = position;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Call4(DWORD_PTR, DWORD_PTR pulses, DWORD_PTR, DWORD_PTR) override {
    return Log("SetPosition " + std::to_string(static_cast<LONGLONG>(pulses)));
  }
  HRESULT STDMETHODCALLTYPE Call5(DWORD_PTR, DWORD_PTR, DWORD_PTR bpm, DWORD_PTR) override {
    *reinterpret_cast<double*>(bpm) = 100.0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Call6(DWORD_PTR, DWORD_PTR pulses, DWORD_PTR bpm, DWORD_PTR) override {
    double v;
    std::memcpy(&v, &bpm, sizeof v);
    return Log("Tempo " + std::to_string(static_cast<LONGLONG>(pulses)) + " " + std::to_string(v));
  }
  HRESULT STDMETHODCALLTYPE Call7(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Call8(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Call9(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Call10(DWORD_PTR, DWORD_PTR start, DWORD_PTR end, DWORD_PTR on) override {
    *reinterpret_cast<LONGLONG*>(start) = loop[0];
    *reinterpret_cast<LONGLONG*>(end) = loop[1];
    *reinterpret_cast<LONG*>(on) = static_cast<LONG>(loop[2]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Call11(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return Log("SetLoop"); }
  HRESULT STDMETHODCALLTYPE BusCall(DWORD_PTR kind, DWORD_PTR value, DWORD_PTR, DWORD_PTR) override {
    return Log("Notify " + std::to_string(kind) + " " + std::to_string(static_cast<LONGLONG>(value)));
  }
  std::vector<std::string> calls;
  LONGLONG position = 480;
  LONGLONG loop[3] = {0, 0, 0};  // start, end, on

 private:
  HRESULT Log(const std::string& s) {
    calls.push_back(s);
    return S_OK;
  }
};

struct RwDriverTransportDrive {
  uintptr_t device;
  uint32_t frames;
  uint32_t playMode;
  uint32_t tempo;
};
std::vector<RwDriverTransportDrive> gRwDriverTransportDrives;
std::vector<RwEvent> gRwDriverTransportAnswer;  // what the next drive of device 1 sends back

// Device 1 renders; device 2 fails every drive.
int32_t RwDriverTransport_Drive(RwDeviceHandle device, RwDriveInBlock* in, RwDriveOutBlock* out) {
  gRwDriverTransportDrives.push_back({reinterpret_cast<uintptr_t>(device), in->frames, in->playMode, in->tempo});
  if (reinterpret_cast<uintptr_t>(device) == 2) return RW_NOT_CONNECTED;
  for (const RwEvent& e : gRwDriverTransportAnswer) out->events.events[out->events.count++] = e;
  gRwDriverTransportAnswer.clear();
  return RW_OK;
}

class RwDriverTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    gRwDriverTransportDrives.clear();
    gRwDriverTransportAnswer.clear();
    driver_ = new KvReWireMixerDriver();
    driver_->SetDriveFunction(RwDriverTransport_Drive);
    driver_->SetHostTransport(&host_);
    for (uintptr_t h : {uintptr_t{1}, uintptr_t{2}, uintptr_t{0}}) {
      KvRwListedDevice d;
      d.handle = reinterpret_cast<RwDeviceHandle>(h);  // 0: listed but not open
      driver_->AddDevice(d);
    }
  }
  void TearDown() override { driver_->Release(); }
  // The drives of device 1 since the last call, as frames/mode pairs.
  std::vector<std::pair<uint32_t, uint32_t>> Drives() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& d : gRwDriverTransportDrives) {
      EXPECT_NE(d.device, 0u);
      if (d.device == 1) out.emplace_back(d.frames, d.playMode);
    }
    gRwDriverTransportDrives.clear();
    return out;
  }
  using Drive = std::pair<uint32_t, uint32_t>;
  RwDriverTransportHost host_;
  KvReWireMixerDriver* driver_ = nullptr;
};

TEST_F(RwDriverTransport, PlayModesThroughStartAndStop) {
  // Stopped: driven with no frames, and nothing rendered.
  EXPECT_EQ(driver_->DriveBlock(0, 512), KVSYNTH_RENDER_SILENT);
  EXPECT_EQ(Drives(), (std::vector<Drive>{{0, RW_PLAY_STOPPED}}));

  driver_->Prepare(20000000);  // 2 s: 2,000 ticks on this host
  EXPECT_EQ(driver_->PlayStartPosition(), 2000u);
  driver_->StartPlay();
  EXPECT_TRUE(driver_->Flags() & kRwDrvPlaying);
  // The failing device does not stop the one that renders.
  EXPECT_EQ(driver_->DriveBlock(88200, 512), 512);
  EXPECT_EQ(driver_->DriveBlock(88712, 512), 512);
  EXPECT_EQ(Drives(), (std::vector<Drive>{{512, RW_PLAY_STARTED}, {512, RW_PLAY_RUNNING}}));
  EXPECT_EQ(gRwDriverTransportDrives.size(), 0u);

  // Stop drives once with no frames so the device sees play mode 0.
  driver_->StopPlay();
  EXPECT_EQ(Drives(), (std::vector<Drive>{{0, RW_PLAY_STOPPED}}));
  EXPECT_FALSE(driver_->Flags() & (kRwDrvPlaying | kRwDrvPrepared));
  EXPECT_EQ(driver_->DriveBlock(89224, 512), KVSYNTH_RENDER_SILENT);
  EXPECT_EQ(Drives(), (std::vector<Drive>{{0, RW_PLAY_STOPPED}}));

  // Preview renders without play.
  driver_->PreviewStart();
  EXPECT_EQ(driver_->DriveBlock(0, 256), 256);
  driver_->PreviewStop();
  EXPECT_EQ(Drives(), (std::vector<Drive>{{256, RW_PLAY_STARTED}}));
}

TEST_F(RwDriverTransport, ADevicesRequestsReachTheHostOncePerKind) {
  auto event = [](uint16_t type, int32_t word) {
    RwEvent e{};
    e.type = type;
    RwEvent_SetWord(&e, 0, word);
    return e;
  };
  driver_->Prepare(0);
  driver_->StartPlay();
  // While playing a move is posted as a time; the second move is dropped.
  gRwDriverTransportAnswer = {event(RW_EVENT_MOVE, 960), event(RW_EVENT_MOVE, 1920),
                              event(RW_EVENT_TEMPO, 128500)};
  EXPECT_EQ(driver_->DriveBlock(0, 512), 512);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"Notify 5 9600000", "Tempo 0 128.500000"}));
  host_.calls.clear();
  // Stopped, the worker's pass carries a move out directly.
  driver_->StopPlay();
  gRwDriverTransportAnswer = {event(RW_EVENT_MOVE, 960)};
  driver_->Poll();
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"SetPosition 960"}));
}

TEST_F(RwDriverTransport, ALoopChangeMovesWherePlayStarts) {
  struct Case {
    LONGLONG position;
    LONGLONG loop[3];
    uint64_t playStart;
  } cases[] = {
      // Each case changes the loop.
      {5000, {2000, 4000, 1}, 5000},  // past the loop: from where it is
      {3000, {2000, 4100, 1}, 2000},  // inside: from the loop's start
      {1000, {2000, 4200, 1}, 1000},  // before it: from where it is
      {3000, {2500, 4200, 0}, 1000},  // loop off: unchanged
  };
  for (const Case& c : cases) {
    host_.position = c.position;
    std::copy(std::begin(c.loop), std::end(c.loop), host_.loop);
    driver_->DriveBlock(0, 64);
    EXPECT_EQ(driver_->PlayStartPosition(), c.playStart) << c.position << " loop on " << c.loop[2];
    // The same loop again is no change: play start stays.
    host_.position = 7000;
    driver_->DriveBlock(0, 64);
    EXPECT_EQ(driver_->PlayStartPosition(), c.playStart);
  }
}

}  // namespace
