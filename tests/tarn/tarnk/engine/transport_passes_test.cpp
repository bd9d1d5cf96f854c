// The transport passes over a play road with two outputs: cue, start, stop,
// seek and arm move every port; a failing port ends the pass and the gate
// undoes it; a device transport that takes a request over skips the pass.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tarnk/engine/playroad.h"
#include "tarnk/engine/portplaystate.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"

namespace {

using graph_test::FakeWaveOut;
using kvengine::KvPlayRoad;

// An output whose cue can be made to fail.
class PassWaveOut final : public PlatComObject<IKvWaveOutput> {
 public:
  // Cue() counts the call before it returns this, so a refused cue still raises `cues`.
  HRESULT cueResult = S_OK;
  int cues = 0, starts = 0, stops = 0;
  // Set by Open() and cleared by Close(), so a non-null value also means that the device is open.
  // The option 130 test reads it that way, and the rate test renders by calling through it.
  KVWAVEOUTCALLBACK callback = nullptr;
  DWORD_PTR context = 0;
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NegotiateOutputFormat(WAVEFORMATEXTENSIBLE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Open(WAVEFORMATEX*, void**, DWORD, DWORD, int64_t*, KVWAVEOUTCALLBACK cb,
                                 DWORD_PTR ctx) override {
    callback = cb;
    context = ctx;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    callback = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Start(DWORD) override {
    ++starts;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    ++stops;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Cue() override {
    ++cues;
    return cueResult;
  }
  // The position never leaves frame 0, so the play positions the tests expect come from the cue or
  // seek and not from a running device clock.
  HRESULT STDMETHODCALLTYPE GetPositionFrames(int64_t* out) override {
    *out = 0;
    return S_OK;
  }
};

// The device transport of an outside host: answers 0 (taken over) or 1 per
// request, and logs each.
class PassHostTransport final : public PlatComObject<IKvDeviceTransport> {
 public:
  // One answer serves all four requests. At the initial 1 the host logs a request without taking
  // it over; a test sets 0 to have it take every request from then on.
  LONG answer = 1;
  std::string log;
  // Not logged, so the string a test compares holds only cue, start, stop and seek lines.
  LONG STDMETHODCALLTYPE Activate(DWORD on) override { return on ? 1 : 0; }
  LONG STDMETHODCALLTYPE CueRequest(int64_t t, DWORD mode, DWORD) override {
    log += "cue " + std::to_string(t) + " " + std::to_string(mode) + "\n";
    return answer;
  }
  LONG STDMETHODCALLTYPE StartRequest(int64_t t, DWORD mode, DWORD) override {
    log += "start " + std::to_string(t) + " " + std::to_string(mode) + "\n";
    return answer;
  }
  LONG STDMETHODCALLTYPE StopRequest(DWORD, DWORD, DWORD, DWORD) override {
    log += "stop\n";
    return answer;
  }
  // Logs the time, then the loop's start, length, mode and switch. The switch is printed signed,
  // so 0xFFFFFFFF would read as -1.
  LONG STDMETHODCALLTYPE SeekRequest(int64_t t, int64_t s, int64_t l, DWORD mode, DWORD on, DWORD) override {
    log += "seek " + std::to_string(t) + " " + std::to_string(s) + " " + std::to_string(l) + " " +
           std::to_string(mode) + " " + std::to_string(static_cast<LONG>(on)) + "\n";
    return answer;
  }
};

// A device that matters only for the transport it hands out through QueryInterface. It reports no
// ports of its own, so the outputs in play remain the two that SetUp adds to the road, and its
// other methods give fixed answers.
class PassHostDevice final : public PlatComObject<IKvMultiPortDevice> {
 public:
  // The reference from `new` belongs to the device and goes back in the destructor. A caller of
  // QueryInterface gets a further one, so the transport can outlive the device if that caller
  // still holds it.
  PassHostTransport* host = new PassHostTransport();
  ~PassHostDevice() override { host->Release(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IKvDeviceTransport) {
      // The caller releases what it gets from QueryInterface; without this AddRef that release
      // would use up the device's own reference.
      host->AddRef();
      *out = static_cast<IKvDeviceTransport*>(host);
      return S_OK;
    }
    return PlatComObject<IKvMultiPortDevice>::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE Acquire() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Unacquire() override { return S_OK; }
  DWORD STDMETHODCALLTYPE IsFree() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetTag(DWORD_PTR) override { return S_OK; }
  DWORD_PTR STDMETHODCALLTYPE GetTag() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetModelKind(DWORD* k) override {
    *k = 13;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPortCounts(DWORD* o, DWORD* i) override {
    *o = *i = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferTime(int64_t*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBufferTime(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Open(const WAVEFORMATEX*, KVDEVICENOTIFYPROC, DWORD_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Prepare() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Unprepare() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Start(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Cue(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPositionTime(int64_t*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPositionBytes(int64_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumWaveInputs** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumWaveOutputs** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
};

// Records what the road sends to the program: the set of each notice, and each property with a
// copy of its bytes, so that a test can read them after the call has returned.
class PassClient final : public PlatComObject<IMixerClient> {
 public:
  std::vector<DWORD> running;
  struct Property {
    GUID set;
    std::vector<BYTE> data;
  };
  std::vector<Property> properties;
  std::vector<GUID> notices;
  HRESULT STDMETHODCALLTYPE Notify(const KvMixerEvent* e) override {
    notices.push_back(e->set);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID set, DWORD, DWORD, DWORD size, const void* data) override {
    const auto* b = static_cast<const BYTE*>(data);
    properties.push_back({set, std::vector<BYTE>(b, b + size)});
    // Chosen by size alone, whatever the property set. A start and a stop from the device each
    // send one DWORD, which gives the {1, 0} that the takeover test expects.
    if (size == sizeof(DWORD)) running.push_back(*static_cast<const DWORD*>(data));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, DWORD, DWORD, DWORD, void*) override { return E_NOTIMPL; }
};

// Tests compare both bits at once: a result equal to kPortCued also proves that the port is not
// started, and 0 proves that it is neither.
constexpr DWORD kCuedOrStarted = kvengine::kPortCued | kvengine::kPortStarted;

// Two outputs: the main bus plays into the first, a sub bus into the second.
class TransportPasses : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client is a member of the fixture and must not be deleted by a Release. The extra
    // reference keeps its count from reaching zero.
    client_.AddRef();
    for (int i = 0; i < 2; ++i) {
      devices_[i] = new PassWaveOut();
      hw_[i] = new kvengine::CKvHardwarePort(&road_.Context());
      hw_[i]->SetDevice(devices_[i], 256);
      road_.AddHardwarePort(hw_[i]);
      // The road keeps the port alive from here on, so `hw_` holds plain pointers that are good
      // only as long as the road keeps its ports. The devices are different: the fixture keeps its
      // reference to them until TearDown, and their counters stay readable.
      hw_[i]->Release();
    }
    main_ = new kvengine::CKvMixerBus(&road_.Context(), KVBUS_MAIN);
    main_->SetUserValue(0);
    main_->Route(hw_[0], 3);
    road_.AddBus(main_);
    main_->Release();
    sub_ = new kvengine::CKvMixerBus(&road_.Context(), KVBUS_SUB);
    sub_->SetUserValue(1);
    sub_->Route(hw_[1], 3);
    road_.AddBus(sub_);
    sub_->Release();
    config_.mixingFormat = graph_test::FloatFormat(2);
    config_.outputFormat = config_.mixingFormat;
    config_.source = &graph_test::TrackClient::Callback;
    config_.sourceContext = &tracks_;
  }
  void TearDown() override {
    // Leaving play closes the outputs, including one kept open by option 130, so it comes before
    // the fixture gives up its references to the devices.
    road_.UnpreparePlay();
    for (PassWaveOut* d : devices_) d->Release();
    if (host_) host_->Release();
  }
  // Brings the road to the state most tests begin from: prepared, streams running, device active,
  // nothing cued. The order matters, as the streams run on prepared ports. Clearing the log last
  // means that a test sees only the messages it causes itself.
  void Start() {
    ASSERT_EQ(road_.PreparePlay(&client_, &config_), S_FALSE);
    ASSERT_EQ(road_.StartEngineStreams(), S_OK);
    ASSERT_EQ(road_.ActivateDevice(TRUE), S_OK);
    tracks_.log.clear();
  }
  // Keeps the control messages, which lie below 22. Render calls share the same log and would
  // otherwise upset the exact lists the tests compare.
  std::vector<DWORD> Messages() const {
    std::vector<DWORD> m;
    for (const auto& r : tracks_.log)
      if (r.message < 22) m.push_back(r.message);
    return m;
  }
  // Called before Start(), so that the road already has its device when Start() activates it.
  void WithHost() {
    host_ = new PassHostDevice();
    road_.SetDevice(host_);
  }

  PassClient client_;
  graph_test::TrackClient tracks_;
  PassWaveOut* devices_[2] = {};
  kvengine::CKvHardwarePort* hw_[2] = {};
  kvengine::CKvMixerBus* main_ = nullptr;
  kvengine::CKvMixerBus* sub_ = nullptr;
  PassHostDevice* host_ = nullptr;
  tMIXERPLAYCONFIG config_{};
  // Declared last and so destroyed first, while the client, the tracks and the config it was given
  // pointers to still exist.
  KvPlayRoad road_;
};

TEST_F(TransportPasses, CueAndStartMoveEveryPortAndTellTheSource) {
  Start();
  // 4,410 frames at 44,100 Hz are 0.1 s, or 1,000,000 in the road's time units.
  const int64_t t = KvFramesToTime(4410, 44100);
  ASSERT_EQ(road_.RequestCue(t, 1), S_OK);
  EXPECT_EQ(road_.TransportState() & (kvengine::kTsCued | kvengine::kTsPlaying), kvengine::kTsCued);
  for (auto* p : {static_cast<kvengine::CKvMixerPort*>(hw_[0]), static_cast<kvengine::CKvMixerPort*>(hw_[1]),
                  static_cast<kvengine::CKvMixerPort*>(main_), static_cast<kvengine::CKvMixerPort*>(sub_)})
    EXPECT_EQ(p->Flags() & kCuedOrStarted, kvengine::kPortCued);
  ASSERT_EQ(road_.RequestStart(t, 1), S_OK);
  ASSERT_EQ(road_.RequestStart(t, 1), S_OK);  // started ports are not started again
  EXPECT_EQ(road_.TransportState() & (kvengine::kTsCued | kvengine::kTsPlaying), kvengine::kTsPlaying);
  EXPECT_EQ(main_->Flags() & kCuedOrStarted, kvengine::kPortStarted);
  // The devices run from the stream start: a start cues or starts none of them again.
  EXPECT_EQ(devices_[0]->starts, 1);
  EXPECT_EQ(devices_[0]->cues, 1);
  // Cue (8), the position report (11), started (9) for each start.
  EXPECT_EQ(Messages(), (std::vector<DWORD>{8, 11, 9, 9}));
  for (const auto& r : tracks_.log) EXPECT_EQ(r.position, 4410);
  EXPECT_EQ(hw_[0]->PlayPosition(), 4410);

  tracks_.log.clear();
  ASSERT_EQ(road_.StopTransportPass(), S_OK);
  EXPECT_EQ(road_.TransportState() & (kvengine::kTsCued | kvengine::kTsPlaying), 0u);
  EXPECT_EQ(sub_->Flags() & kCuedOrStarted, 0u);
  // Four ports were stopped, but the source is told once for the whole pass.
  EXPECT_EQ(Messages(), std::vector<DWORD>{10});
}

TEST_F(TransportPasses, AFailingPortEndsThePassAndTheRequestIsUndone) {
  Start();
  // The second output's device stopped underneath and refuses its cue.
  hw_[1]->StopDevice();
  // The refusal is seen only because the device was stopped first. A device that is already
  // running is not cued again by a pass, as the test above shows with its count of 1, and this
  // result would go unread.
  devices_[1]->cueResult = E_ACCESSDENIED;
  EXPECT_EQ(road_.RequestCue(0, 1), E_ACCESSDENIED);
  EXPECT_EQ(hw_[1]->Flags() & kvengine::kPortCued, 0u);
  // The first output was cued before the failure; the undo stopped it again.
  EXPECT_EQ(hw_[0]->Flags() & kCuedOrStarted, 0u);
  EXPECT_EQ(main_->Flags() & kCuedOrStarted, 0u);
  EXPECT_EQ(road_.TransportState() & (kvengine::kTsCued | kvengine::kTsPlaying), 0u);
  // The undo ends like an ordinary stop: the source gets a 10, so it is not left waiting in the
  // cued state.
  EXPECT_EQ(Messages().back(), 10u);
  // Once the device answers again, the next cue tries it again.
  devices_[1]->cueResult = S_OK;
  // PlayFrom cues and starts in one call, and needs no other repair after the failed request.
  EXPECT_EQ(road_.PlayFrom(0), S_OK);
  EXPECT_NE(hw_[1]->Flags() & kvengine::kPortStarted, 0u);
  // One start came from the streams in Start(), the second from this run, because StopDevice had
  // halted the device in between.
  EXPECT_EQ(devices_[1]->starts, 2);
}

TEST_F(TransportPasses, ADeviceTransportThatTakesARequestOverSkipsThePass) {
  WithHost();
  Start();
  // Set after Start(), so only the requests below are taken over. Each still answers S_OK, so a
  // caller cannot tell from the result that no port moved.
  host_->host->answer = 0;
  EXPECT_EQ(road_.RequestCue(100, 1), S_OK);
  EXPECT_EQ(road_.RequestStart(100, 1), S_OK);
  _tag_looppoint loop{};
  // The time and frame fields hold unrelated values, so the log shows which pair was handed on: 7
  // and 9 are the frames, while 20000 and 30000 would be the times.
  loop.startTime = 20000;
  loop.lengthTime = 30000;
  loop.startFrames = 7;
  loop.lengthFrames = 9;
  loop.looping = 1;
  EXPECT_EQ(road_.RequestSeek(500, -1, 2, &loop), S_OK);
  EXPECT_EQ(road_.StopTransportPass(), S_OK);
  EXPECT_EQ(road_.TransportState() & (kvengine::kTsCued | kvengine::kTsPlaying), 0u);
  EXPECT_EQ(main_->Flags() & kCuedOrStarted, 0u);
  EXPECT_TRUE(Messages().empty());
  // Mode 2 hands the loop over in frames.
  EXPECT_EQ(host_->host->log, "cue 100 1\nstart 100 1\nseek 500 7 9 2 1\nstop\n");
  // The host starts the mixer itself, at the position of its block information.
  kvengine::KvBlockInfo info{};
  info.Put<DWORD>(0x08, 1);
  // The position in samples sits at offset 0x18; 88,200 is 2 s at 44,100 Hz.
  info.Put<int64_t>(0x18, 88200);
  // The host's answer is still 0, which would make RequestStart skip the pass. A start that comes
  // from the device runs the ports all the same.
  ASSERT_EQ(road_.StartFromDevice(&info), S_OK);
  EXPECT_NE(road_.TransportState() & kvengine::kTsPlaying, 0u);
  ASSERT_EQ(road_.StopFromDevice(&info), S_OK);
  EXPECT_EQ(road_.TransportState() & kvengine::kTsPlaying, 0u);
  EXPECT_EQ(client_.running, (std::vector<DWORD>{1, 0}));
  // An inactive device is not followed.
  ASSERT_EQ(road_.ActivateDevice(FALSE), S_OK);
  EXPECT_EQ(road_.StartFromDevice(&info), S_FALSE);
}

TEST_F(TransportPasses, SeekWithoutAPositionChangesOnlyTheLoop) {
  Start();
  ASSERT_EQ(road_.PlayFrom(0), S_OK);
  tracks_.log.clear();
  _tag_looppoint loop{};
  loop.startTime = 10000000;
  loop.lengthTime = 5000;  // below 1 ms: raised to it
  loop.looping = 1;
  ASSERT_EQ(road_.SeekPass(-1, -1, 1, &loop, nullptr), S_OK);
  _tag_looppoint got{};
  road_.GetLoop(&got);
  EXPECT_EQ(got.lengthTime, 10000);
  // A start time of 10,000,000 is 1 s, which makes 44,100 frames. The road fills in the frame
  // fields itself, as the caller left them at 0.
  EXPECT_EQ(got.startFrames, 44100);
  EXPECT_EQ(got.looping, 1);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(hw_[0]->Flags() & kvengine::kPortStarted, kvengine::kPortStarted);

  // With a position while playing: every port re-cued and restarted there.
  ASSERT_EQ(road_.SeekPass(KvFramesToTime(22050, 44100), -1, 1, nullptr, nullptr), S_OK);
  // The source sees a single 6 for the move, not a stop followed by a cue and a start, although
  // every port went through those steps.
  EXPECT_EQ(Messages(), std::vector<DWORD>{6});
  EXPECT_EQ(hw_[1]->PlayPosition(), 22050);
  EXPECT_EQ(sub_->Flags() & kCuedOrStarted, kvengine::kPortStarted);
  // The seeking bit is held only during the pass; left set, it would make the road look as if it
  // were still moving.
  EXPECT_EQ(road_.TransportState() & kvengine::kTsSeeking, 0u);

  // Stopped, a seek only tells the source where it now stands (12).
  road_.StopTransportPass();
  // Drops the 10 that the stop has just logged, so that the list below holds only what the seek
  // sends.
  tracks_.log.clear();
  ASSERT_EQ(road_.SeekPass(KvFramesToTime(100, 44100), -1, 1, nullptr, nullptr), S_OK);
  EXPECT_EQ(Messages(), std::vector<DWORD>{12});
  EXPECT_EQ(tracks_.log.back().position, 100);
}

// A reverse run halts at the start with its rate at 0; the stop gives the
// output its rate back, so the next run is not silent.
TEST_F(TransportPasses, AStopReturnsAnOutputsRateToItsTarget) {
  Start();
  ASSERT_EQ(hw_[0]->SetRate(-1.0, 0), S_OK);
  // A reverse run from 0 has nothing left to play, so the first block rendered already brings the
  // rate to 0.
  ASSERT_EQ(road_.PlayFrom(0), S_OK);
  // 256 frames of two channels need 512 floats.
  std::vector<float> out(512);
  // The test takes the device's part and calls the callback that the port passed to Open(). No
  // thread renders here, so the halt happens at exactly this point.
  devices_[0]->callback(devices_[0], KVWO_RENDER, devices_[0]->context, 0, out.data(), 256, 256, 0);
  // Starts at a value that neither check accepts, so a GetRate that wrote nothing would not pass.
  double rate = -1.0;
  ASSERT_EQ(hw_[0]->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 0.0);
  ASSERT_EQ(road_.StopTransportPass(), S_OK);
  ASSERT_EQ(hw_[0]->GetRate(&rate), S_OK);
  // The rate returns as 1.0 and not as the -1.0 set at the top, so the next run plays forward.
  EXPECT_EQ(rate, 1.0);
}

// Option 130 at 0 ("ports not closed") keeps an output's device open when
// the streams stop; an output never told closes; taking the output out of
// play closes it.
TEST_F(TransportPasses, Option130KeepsTheDeviceOpenPastTheStreams) {
  const DWORD keep = 0;
  // The option takes effect although the answer is E_NOTIMPL, as the open device below shows. The
  // result therefore does not tell whether it was taken.
  EXPECT_EQ(hw_[0]->SetOption(130, &keep), E_NOTIMPL);
  Start();
  ASSERT_EQ(road_.StopEngineStreams(), S_OK);
  EXPECT_TRUE(hw_[0]->DeviceOpen());
  EXPECT_NE(devices_[0]->callback, nullptr);
  EXPECT_FALSE(hw_[1]->DeviceOpen());
  EXPECT_EQ(devices_[1]->callback, nullptr);
  // The streams start again on the open device.
  ASSERT_EQ(road_.StartEngineStreams(), S_OK);
  EXPECT_TRUE(hw_[0]->DeviceOpen());
  road_.UnpreparePlay();
  EXPECT_FALSE(hw_[0]->DeviceOpen());
  EXPECT_EQ(devices_[0]->callback, nullptr);
}

TEST_F(TransportPasses, ArmAndDisarmWhileStopped) {
  Start();
  ASSERT_EQ(road_.ArmPass(), S_OK);
  EXPECT_NE(road_.TransportState() & kvengine::kTsArmed, 0u);
  EXPECT_NE(hw_[0]->Flags() & kvengine::kPortArmed, 0u);
  EXPECT_NE(main_->Flags() & kvengine::kPortArmed, 0u);
  ASSERT_EQ(road_.DisarmPass(), S_OK);
  EXPECT_EQ(road_.TransportState() & kvengine::kTsArmed, 0u);
  EXPECT_EQ(hw_[1]->Flags() & kvengine::kPortArmed, 0u);
  EXPECT_EQ(sub_->Flags() & kvengine::kPortArmed, 0u);
  // Playing refuses arming.
  ASSERT_EQ(road_.PlayFrom(0), S_OK);
  // The refusal does not show in the result, which is S_OK; only the state bit tells that nothing
  // was armed.
  ASSERT_EQ(road_.ArmPass(), S_OK);
  EXPECT_EQ(road_.TransportState() & kvengine::kTsArmed, 0u);
}

TEST_F(TransportPasses, PortStepsAreIdempotentAndSeekAnswersFalse) {
  Start();
  // S_FALSE is the normal answer of this step for a hardware port and a bus alike, so a caller
  // must not treat it as a failure.
  EXPECT_EQ(kvengine::KvPortSeek(hw_[0], 0, -1), S_FALSE);
  EXPECT_EQ(kvengine::KvPortSeek(main_, 0, -1), S_FALSE);
  // A cued hardware port is not armed.
  ASSERT_EQ(kvengine::KvPortCue(hw_[0], 0), S_OK);
  EXPECT_EQ(kvengine::KvPortArm(hw_[0]), S_OK);
  EXPECT_EQ(hw_[0]->Flags() & kvengine::kPortArmed, 0u);
  // Without prepared ports, start and stop drive the device itself, once.
  ASSERT_EQ(road_.StopEngineStreams(), S_OK);
  ASSERT_EQ(hw_[0]->OpenDevice(), S_OK);
  // The cue above left the port cued. Clearing both bits lets the first KvPortStart begin from a
  // port at rest.
  hw_[0]->ClearFlags(kCuedOrStarted);
  // The streams have already started and stopped this device, so the checks count from here and
  // not from zero.
  const int starts = devices_[0]->starts;
  ASSERT_EQ(kvengine::KvPortStart(hw_[0], 0), S_OK);
  ASSERT_EQ(kvengine::KvPortStart(hw_[0], 0), S_OK);
  EXPECT_EQ(devices_[0]->starts, starts + 1);
  const int stops = devices_[0]->stops;
  ASSERT_EQ(kvengine::KvPortStop(hw_[0]), S_OK);
  EXPECT_EQ(devices_[0]->stops, stops + 1);
  // Pairs with the OpenDevice above: the test opened the device outside the streams, so it closes
  // it too.
  hw_[0]->CloseDevice();
}

// Reads a field at a byte offset of a recorded property. The copy avoids reading through a pointer
// that may not be aligned for T. There is no bounds check: `at` plus the size of T must lie within
// the data.
template <class T>
T PropertyAt(const std::vector<BYTE>& data, size_t at) {
  T v{};
  std::memcpy(&v, data.data() + at, sizeof v);
  return v;
}

TEST_F(TransportPasses, DeviceNoticesReachTheClientAsProperties) {
  WithHost();
  Start();
  kvengine::KvBlockInfo info{};
  info.Put<DWORD>(0x04, 0x10 | 0x20 | 0x40 | 0x80);
  info.Put<DWORD>(0x08, 1);
  info.Put<int64_t>(0x18, 22050);
  // The sample rate that turns the block's positions into times: 44,100 samples / 44,100 Hz x
  // 10,000,000 = 10,000,000 for the loop below.
  info.Put<DWORD>(0x2c, 44100);
  info.Put<double>(0x60, 128.5);
  info.Put<DWORD>(0x68, 3);
  info.Put<DWORD>(0x6c, 4);
  info.Put<int64_t>(0x78, 44100);
  info.Put<int64_t>(0x80, 44100);
  info.Put<DWORD>(0x88, 1);
  // Drops whatever Start() sent, so that indexes 0 to 3 below count from this notice.
  client_.properties.clear();
  ASSERT_EQ(road_.DeviceNotice(23, 0, &info), S_OK);
  ASSERT_EQ(client_.properties.size(), 4u);
  const auto& tempo = client_.properties[0].data;
  EXPECT_EQ(PropertyAt<int64_t>(tempo, 0), 22050);
  // The tempo leaves as a whole number of thousandths: 128.5 becomes 128500.
  EXPECT_EQ(PropertyAt<DWORD>(tempo, 8), 128500u);
  EXPECT_EQ(PropertyAt<DWORD>(tempo, 12), 1u);
  EXPECT_EQ(PropertyAt<DWORD>(client_.properties[1].data, 8), 3u);
  EXPECT_EQ(PropertyAt<DWORD>(client_.properties[1].data, 12), 4u);
  EXPECT_EQ(client_.properties[2].data.size(), 16u);
  // A kind-1 loop of 44,100 samples at 44,100 Hz is 10,000,000 long.
  const auto& loop = client_.properties[3].data;
  EXPECT_EQ(PropertyAt<int64_t>(loop, 0), 10000000);
  EXPECT_EQ(PropertyAt<int64_t>(loop, 8), 10000000);
  EXPECT_EQ(PropertyAt<DWORD>(loop, 16), 1u);
  // Stopped, the position also reaches the source (12).
  bool told = false;
  // Searches the whole log, since the 12 need not be its only or last entry.
  for (const auto& r : tracks_.log) told |= r.message == 12 && r.position == 22050;
  EXPECT_TRUE(told);

  // Only a negative position: nothing is sent.
  client_.properties.clear();
  kvengine::KvBlockInfo bare{};
  bare.Put<DWORD>(0x04, 0x80);
  bare.Put<DWORD>(0x08, 1);
  bare.Put<int64_t>(0x18, -5);
  EXPECT_EQ(road_.DeviceNotice(23, 0, &bare), S_OK);
  EXPECT_TRUE(client_.properties.empty());

  // These messages are sent without data, so the road must answer them without reading the
  // pointer. An expected 0 is S_OK and 1 is S_FALSE.
  struct Case {
    DWORD message;
    HRESULT expected;
  } table[] = {{0, 0}, {11, 0}, {14, 0}, {16, 1}, {18, 0}, {25, 1}};
  for (const Case& c : table) EXPECT_EQ(road_.DeviceNotice(c.message, 0, nullptr), c.expected) << c.message;
  EXPECT_EQ(road_.DeviceNotice(24, 0, nullptr), S_OK);
  // The single notice is from message 24. The messages sent before it reached the client as
  // properties or not at all.
  ASSERT_EQ(client_.notices.size(), 1u);
  EXPECT_EQ(client_.notices[0].Data1, 0x24873C64u);

  // The host locates, starts and stops the mixer.
  tracks_.log.clear();
  ASSERT_EQ(road_.DeviceNotice(20, 0, &info), S_OK);
  // The road is stopped here, so a locate gives the same 12 as a seek while stopped, and no port
  // is started.
  EXPECT_EQ(Messages(), std::vector<DWORD>{12});
  ASSERT_EQ(road_.DeviceNotice(22, 0, &info), S_OK);
  EXPECT_NE(road_.TransportState() & kvengine::kTsPlaying, 0u);
  EXPECT_EQ(hw_[0]->PlayPosition(), 22050);
  ASSERT_EQ(road_.DeviceNotice(21, 0, &info), S_OK);
  EXPECT_EQ(road_.TransportState() & kvengine::kTsPlaying, 0u);
  // An inactive device's locate and properties are not followed.
  ASSERT_EQ(road_.ActivateDevice(FALSE), S_OK);
  // The block is the one that was followed above; only the deactivation makes the answer 1.
  EXPECT_EQ(road_.DeviceNotice(20, 0, &info), 1);
  EXPECT_EQ(road_.DeviceNotice(23, 0, &info), 1);
}

TEST_F(TransportPasses, AFormatChangeResumesTheEngineAtTheDevicesRate) {
  Start();
  ASSERT_EQ(road_.PlayFrom(0), S_OK);
  // Message 12 halts the run before the format changes, and 13 brings the new format and resumes.
  // The run continues because it was playing when 12 arrived.
  ASSERT_EQ(road_.DeviceNotice(12, 0, nullptr), 0);
  EXPECT_EQ(road_.TransportState() & kvengine::kTsPlaying, 0u);
  WAVEFORMATEX device = graph_test::FloatFormat(2, 48000);
  ASSERT_EQ(road_.DeviceNotice(13, 0, &device), 0);
  EXPECT_EQ(road_.Context().Format().nSamplesPerSec, 48000u);
  // Tag 3 is IEEE float: the mixing format stays float and takes on the device's rate.
  EXPECT_EQ(road_.Context().Format().wFormatTag, 3);
  EXPECT_NE(road_.TransportState() & kvengine::kTsPlaying, 0u);
  EXPECT_NE(road_.EngineState() & kvengine::kEsAudioStarted, 0u);
}

// An input device that opens, cues and starts: the road takes an input in
// play through those steps with the outputs.
class PassInput final : public PlatComObject<IKvWaveInput> {
 public:
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override {
    // Gives an empty name, and leaves the buffer alone when it has no room even for the
    // terminator.
    if (n) b[0] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Open(WAVEFORMATEX*, int64_t, void*, DWORD_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Start() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StopRecording() override { return S_OK; }
};

TEST_F(TransportPasses, RecordingInputsFollowThePasses) {
  auto* device = new PassInput();
  auto* input = new kvengine::CKvRecordInput(nullptr, device);
  road_.AddRecordInput(input);
  // Recording is enabled and the input put into play before Start(), so that the passes below find
  // an input to move.
  input->EnableRecord(TRUE);
  ASSERT_EQ(input->BeginPlay(), S_OK);
  Start();
  ASSERT_EQ(road_.ArmPass(), S_FALSE);  // the input was armed just now
  EXPECT_NE(input->State() & kvengine::kRecArmed, 0u);
  ASSERT_EQ(road_.DisarmPass(), S_OK);
  EXPECT_EQ(input->State() & kvengine::kRecArmed, 0u);
  // No arming comes before this run; the enabled input starts recording with the outputs, from the
  // same frame 4,410.
  ASSERT_EQ(road_.PlayFrom(KvFramesToTime(4410, 44100)), S_OK);
  EXPECT_NE(input->State() & kvengine::kRecRecording, 0u);
  EXPECT_EQ(input->RecordPosition(), 4410);
  ASSERT_EQ(road_.StopTransportPass(), S_OK);
  EXPECT_EQ(input->State() & kvengine::kRecRecording, 0u);
  // The test keeps its own reference until here because it reads the input's state after the last
  // pass. The device goes after the input that uses it.
  input->Release();
  device->Release();
}

}  // namespace
