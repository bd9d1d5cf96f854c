// The driver's transport as its devices see it: play modes through start
// and stop, stopped devices kept ticking, and device requests reaching the
// host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/threads/clock.h"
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
  HRESULT STDMETHODCALLTYPE BusCall(DWORD_PTR, DWORD_PTR kind, DWORD_PTR value, DWORD_PTR) override {
    return Log("Notify " + std::to_string(kind) + " " + std::to_string(static_cast<LONGLONG>(value)));
  }
  HRESULT STDMETHODCALLTYPE NotifyObject(DWORD_PTR, DWORD_PTR, LONG kind, IUnknown* object) override {
    notices.emplace_back(kind, object);
    return refuseNotices ? S_FALSE : S_OK;
  }
  std::vector<std::pair<LONG, IUnknown*>> notices;
  bool refuseNotices = false;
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
  EXPECT_EQ(KvReWireDriver_DriveBlock(driver_, 0, 512), KVSYNTH_RENDER_SILENT);
  EXPECT_EQ(Drives(), (std::vector<Drive>{{0, RW_PLAY_STOPPED}}));

  KvReWireDriver_Prepare(driver_, 20000000);  // 2 s: 2,000 ticks on this host
  EXPECT_EQ(driver_->PlayStartPosition(), 2000u);
  KvReWireDriver_Start(driver_);
  EXPECT_TRUE(driver_->Flags() & kRwDrvPlaying);
  // The failing device does not stop the one that renders.
  EXPECT_EQ(KvReWireDriver_DriveBlock(driver_, 88200, 512), 512);
  EXPECT_EQ(KvReWireDriver_DriveBlock(driver_, 88712, 512), 512);
  EXPECT_EQ(Drives(), (std::vector<Drive>{{512, RW_PLAY_STARTED}, {512, RW_PLAY_RUNNING}}));
  EXPECT_EQ(gRwDriverTransportDrives.size(), 0u);

  // Stop drives once with no frames so the device sees play mode 0.
  KvReWireDriver_Stop(driver_);
  EXPECT_EQ(Drives(), (std::vector<Drive>{{0, RW_PLAY_STOPPED}}));
  EXPECT_FALSE(driver_->Flags() & (kRwDrvPlaying | kRwDrvPrepared));
  EXPECT_EQ(KvReWireDriver_DriveBlock(driver_, 89224, 512), KVSYNTH_RENDER_SILENT);
  EXPECT_EQ(Drives(), (std::vector<Drive>{{0, RW_PLAY_STOPPED}}));

  // Preview renders without play.
  KvReWireDriver_PreviewStart(driver_);
  EXPECT_EQ(KvReWireDriver_DriveBlock(driver_, 0, 256), 256);
  KvReWireDriver_PreviewStop(driver_);
  EXPECT_EQ(Drives(), (std::vector<Drive>{{256, RW_PLAY_STARTED}}));
}

TEST_F(RwDriverTransport, ADevicesRequestsReachTheHostOncePerKind) {
  auto event = [](uint16_t type, int32_t word) {
    RwEvent e{};
    e.type = type;
    RwEvent_SetWord(&e, 0, word);
    return e;
  };
  KvReWireDriver_Prepare(driver_, 0);
  KvReWireDriver_Start(driver_);
  // While playing a move is posted as a time; the second move is dropped.
  gRwDriverTransportAnswer = {event(RW_EVENT_MOVE, 960), event(RW_EVENT_MOVE, 1920),
                              event(RW_EVENT_TEMPO, 128500)};
  EXPECT_EQ(KvReWireDriver_DriveBlock(driver_, 0, 512), 512);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"Notify 5 9600000", "Tempo 0 128.500000"}));
  host_.calls.clear();
  // Stopped, the worker's pass carries a move out directly.
  KvReWireDriver_Stop(driver_);
  gRwDriverTransportAnswer = {event(RW_EVENT_MOVE, 960)};
  KvReWireDriver_Poll(driver_);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"SetPosition 960"}));
}

// Live MIDI lands as far into the coming block as time passed since the
// last one; an idle device's lands at the start.
TEST_F(RwDriverTransport, LiveMidiLandsAtTheTimeSinceTheLastBlock) {
  PlatManualClock clock;
  PlatClock* real = Plat_SetClock(&clock);
  KvReWireDriver_Prepare(driver_, 0);
  KvReWireDriver_Start(driver_);
  ASSERT_EQ(KvReWireDriver_DriveBlock(driver_, 0, 441), 441);  // 10 ms at 44.1 kHz
  clock.AdvanceMs(3);
  struct Case {
    uintptr_t handle;
    int64_t base;
    bool active;
  } cases[] = {{1, 100000, true}, {0, 0, false}, {7, 0, false}};
  for (const Case& c : cases) {
    int64_t base = -1, offset = -1;
    bool active = !c.active;
    {
      std::lock_guard<KvRwDriverLock> hold(driver_->DriverLock());
      driver_->LiveEventTimeLocked(reinterpret_cast<void*>(c.handle), &base, &offset, &active);
    }
    EXPECT_EQ(base, c.base) << c.handle;
    EXPECT_EQ(offset, 30000) << c.handle;
    EXPECT_EQ(active, c.active) << c.handle;
  }
  // Stopped, the same device is idle.
  KvReWireDriver_Stop(driver_);
  int64_t base = -1, offset = -1;
  bool active = true;
  {
    std::lock_guard<KvRwDriverLock> hold(driver_->DriverLock());
    driver_->LiveEventTimeLocked(reinterpret_cast<void*>(uintptr_t{1}), &base, &offset, &active);
  }
  EXPECT_EQ(base, 0);
  EXPECT_FALSE(active);
  Plat_SetClock(real);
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
    KvReWireDriver_DriveBlock(driver_, 0, 64);
    EXPECT_EQ(driver_->PlayStartPosition(), c.playStart) << c.position << " loop on " << c.loop[2];
    // The same loop again is no change: play start stays.
    host_.position = 7000;
    KvReWireDriver_DriveBlock(driver_, 0, 64);
    EXPECT_EQ(driver_->PlayStartPosition(), c.playStart);
  }
}

// A device's ports changing: heard at once while the device idles; while it
// plays the notice waits a second of manual time for the worker, which
// offers it again every pass until the program takes it.
TEST_F(RwDriverTransport, PortsNoticesWaitWhileADevicePlays) {
  PlatManualClock clock;
  PlatClock* real = Plat_SetClock(&clock);
  auto idle = PlatComPtr<KvRwDevice>::Adopt(new KvRwDevice(driver_, u"Idle", u"", RW_DEVICE_VERSION_2, {}));
  auto busy = PlatComPtr<KvRwDevice>::Adopt(new KvRwDevice(driver_, u"Busy", u"", RW_DEVICE_VERSION_2, {}));
  for (KvRwDevice* object : {idle.get(), busy.get()}) {
    KvRwListedDevice d;
    d.handle = reinterpret_cast<RwDeviceHandle>(uintptr_t{3});
    d.object = PlatComPtr<KvRwDevice>(object);
    d.state = object == busy.get() ? DWORD{kRwDevPlaying} : DWORD{0};
    driver_->AddDevice(d);
  }
  driver_->PortsChanged(3, kRwPortsAssigned);
  ASSERT_EQ(host_.notices.size(), 1u);
  EXPECT_EQ(host_.notices[0], std::make_pair(LONG{kRwPortsAssigned}, static_cast<IUnknown*>(idle.get())));

  host_.notices.clear();
  driver_->PortsChanged(4, kRwPortsRenamed);
  EXPECT_TRUE(host_.notices.empty());
  EXPECT_TRUE(driver_->Flags() & kRwDrvNotices);
  clock.AdvanceMs(999);
  KvReWireDriver_Poll(driver_);
  EXPECT_TRUE(host_.notices.empty()) << "before the second is up";
  host_.refuseNotices = true;
  clock.AdvanceMs(1);
  KvReWireDriver_Poll(driver_);
  EXPECT_EQ(host_.notices.size(), 1u);
  EXPECT_TRUE(driver_->Flags() & kRwDrvNotices) << "refused: still waiting";
  host_.refuseNotices = false;
  clock.AdvanceMs(100);
  KvReWireDriver_Poll(driver_);
  ASSERT_EQ(host_.notices.size(), 2u);
  EXPECT_EQ(host_.notices[1], std::make_pair(LONG{kRwPortsRenamed}, static_cast<IUnknown*>(busy.get())));
  EXPECT_FALSE(driver_->Flags() & kRwDrvNotices);
  clock.AdvanceMs(1000);
  KvReWireDriver_Poll(driver_);
  EXPECT_EQ(host_.notices.size(), 2u) << "delivered once";

  // Locked ports tell the host nothing.
  KvRwDevice_LockPorts(busy.get(), true);
  driver_->PortsChanged(4, kRwPortsAssigned);
  EXPECT_FALSE(driver_->Flags() & kRwDrvNotices);
  // The user's refresh is told at once, playing or not; no change, no notice.
  EXPECT_EQ(driver_->NotifyPortsRefreshed(busy.get(), kRwPortsRemoved), S_OK);
  EXPECT_EQ(driver_->NotifyPortsRefreshed(busy.get(), kRwPortsUnchanged), S_FALSE);
  ASSERT_EQ(host_.notices.size(), 3u);
  EXPECT_EQ(host_.notices[2], std::make_pair(LONG{kRwPortsRemoved}, static_cast<IUnknown*>(busy.get())));

  // A project putting a port configuration back tells the host (change 1);
  // refused, the worker tells it a second later. One without ports, nothing.
  RwPortConfig config;
  config.ports.resize(1);
  config.ports[0].bus = 0;
  config.ports[0].channel = 0;
  struct Restore {
    bool refused;
    size_t ports;
    size_t notices;
    bool waiting;
  } restores[] = {{false, 1, 1, false}, {true, 1, 1, true}, {false, 0, 0, false}};
  for (const Restore& r : restores) {
    host_.notices.clear();
    host_.refuseNotices = r.refused;
    config.ports.resize(r.ports);
    KvRwDevice_LoadPorts(idle.get(), config);
    EXPECT_EQ(host_.notices.size(), r.notices) << r.refused << r.ports;
    if (!host_.notices.empty()) {
      EXPECT_EQ(host_.notices[0], std::make_pair(LONG{kRwPortsAssigned}, static_cast<IUnknown*>(idle.get())));
    }
    EXPECT_EQ((driver_->Flags() & kRwDrvNotices) != 0, r.waiting);
    host_.refuseNotices = false;
    clock.AdvanceMs(1000);
    KvReWireDriver_Poll(driver_);
    EXPECT_FALSE(driver_->Flags() & kRwDrvNotices);
  }
  Plat_SetClock(real);
}

}  // namespace
