// The play road's output driver: a driver class or a device takes the
// prepare, cue, start, stop and unprepare roles around the hardware ports'
// own device steps, gets the output format, and a host-linked device's
// transport extension may take a resume's cue and start over.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tarnk/engine/playroad.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"

namespace {

using kvengine::KvPlayRoad;

using DriverLog = std::vector<std::string>;

// Stands in for a driver class and writes each role call into the test's log as a short word, so
// that a test can compare the exact order in which the road drives it. The queries answer
// E_NOTIMPL, and calls that matter to no test succeed without a log entry.
class LoggingDriverClass final : public PlatComObject<IKvAudioDriverClass> {
 public:
  // The log is borrowed and must outlive the driver; the fixture's log_ does.
  explicit LoggingDriverClass(DriverLog* log) : log_(log) {}
  WAVEFORMATEX activated{};
  HRESULT STDMETHODCALLTYPE SetMetricRoot(HKVMETRIC) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Uninit() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetModelId(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCounts(DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSharedThread(DWORD flag) override {
    log_->push_back(flag ? "shared" : "own threads");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Activate(const WAVEFORMATEX* f, KVDEVICENOTIFYPROC, DWORD_PTR) override {
    // Copies the format by value, so a test can still read it after the road has been unprepared.
    activated = *f;
    log_->push_back("activate");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override { return Log("deactivate"); }
  // The log words name the play road's roles, not the interface's methods: Start and Stop are the
  // prepare and unprepare roles, while the three *Outputs methods are cue, start and stop.
  HRESULT STDMETHODCALLTYPE Start() override { return Log("driver prepare"); }
  HRESULT STDMETHODCALLTYPE Stop() override { return Log("driver unprepare"); }
  HRESULT STDMETHODCALLTYPE CueOutputs(DWORD, DWORD) override { return Log("driver cue"); }
  HRESULT STDMETHODCALLTYPE StartOutputs(DWORD, DWORD) override { return Log("driver start"); }
  HRESULT STDMETHODCALLTYPE StopOutputs() override { return Log("driver stop"); }

 private:
  HRESULT Log(const char* what) {
    log_->push_back(what);
    return S_OK;
  }
  DriverLog* log_;
};

// A host-linked multi-port device: its transport extension answers the
// requests from `answers` and logs them.
class LinkedDevice final : public PlatComObject<IKvMultiPortDevice, IKvDeviceTransport> {
 public:
  explicit LinkedDevice(DriverLog* log) : log_(log) {}
  // An answer of 1 leaves the step to the graph and 0 means that the host does it. With both at 1
  // a resume runs as if the graph were on its own.
  LONG cueAnswer = 1;
  LONG startAnswer = 1;
  WAVEFORMATEX opened{};
  HRESULT STDMETHODCALLTYPE Acquire() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Unacquire() override { return S_OK; }
  DWORD STDMETHODCALLTYPE IsFree() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetTag(DWORD_PTR) override { return S_OK; }
  DWORD_PTR STDMETHODCALLTYPE GetTag() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetModelKind(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPortCounts(DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBufferTime(int64_t*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBufferTime(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Open(const WAVEFORMATEX* f, KVDEVICENOTIFYPROC, DWORD_PTR) override {
    // Keeps the format of the latest Open, which the resume test reads after each pass.
    opened = *f;
    return Log("open");
  }
  HRESULT STDMETHODCALLTYPE Close() override { return Log("close"); }
  HRESULT STDMETHODCALLTYPE Prepare() override { return Log("device prepare"); }
  HRESULT STDMETHODCALLTYPE Unprepare() override { return Log("device unprepare"); }
  HRESULT STDMETHODCALLTYPE Start(DWORD, DWORD) override { return Log("device start"); }
  HRESULT STDMETHODCALLTYPE Stop() override { return Log("device stop"); }
  HRESULT STDMETHODCALLTYPE Cue(DWORD, DWORD) override { return Log("device cue"); }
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
  LONG STDMETHODCALLTYPE Activate(DWORD flag) override { return static_cast<LONG>(flag); }
  LONG STDMETHODCALLTYPE CueRequest(int64_t time, DWORD, DWORD) override {
    // The time goes into the entry, so a search for the whole string checks the requested position
    // as well as the call.
    log_->push_back("cue request " + std::to_string(time));
    return cueAnswer;
  }
  LONG STDMETHODCALLTYPE StartRequest(int64_t time, DWORD, DWORD) override {
    log_->push_back("start request " + std::to_string(time));
    return startAnswer;
  }
  // Stop and seek requests get a fixed 1 and leave no entry, so the log shows only cue and start
  // requests from the extension.
  LONG STDMETHODCALLTYPE StopRequest(DWORD, DWORD, DWORD, DWORD) override { return 1; }
  LONG STDMETHODCALLTYPE SeekRequest(int64_t, int64_t, int64_t, DWORD, DWORD, DWORD) override { return 1; }

 private:
  HRESULT Log(const char* what) {
    log_->push_back(what);
    return S_OK;
  }
  DriverLog* log_;
};

// The least client that PreparePlay can be given: it accepts notifications and property writes and
// has no property to read.
class OutputDriverClient final : public PlatComObject<IMixerClient> {
 public:
  HRESULT STDMETHODCALLTYPE Notify(const KvMixerEvent*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID, DWORD, DWORD, DWORD, const void*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, DWORD, DWORD, DWORD, void*) override { return E_NOTIMPL; }
};

class OutputDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // client_ is a fixture member, not a heap object. This reference is never given back, so
    // balanced AddRef and Release calls by the road cannot bring its count to zero.
    client_.AddRef();
    output_ = new graph_test::FakeWaveOut();
    auto* hw = new kvengine::CKvHardwarePort(&road_.Context());
    hw->SetDevice(output_, 256);
    road_.AddHardwarePort(hw);
    // hw is used again below, in Route, so from here on it lives by the reference that road_
    // holds.
    hw->Release();
    hw_ = hw;
    auto* main = new kvengine::CKvMixerBus(&road_.Context(), KVBUS_MAIN);
    main->SetUserValue(1);
    main->Route(hw, 3);
    road_.AddBus(main);
    main->Release();
    // Half of full scale, which becomes 0.5 * 32768 = 16384 in the 16-bit output that the first
    // test checks.
    tracks_.levels[1] = 0.5f;
    config_.mixingFormat = graph_test::FloatFormat(2);
    config_.outputFormat = graph_test::FloatFormat(2);
    // The output format starts as a copy of the float one and is turned into 16-bit PCM. The size
    // fields must be changed with it: 2 channels * 2 bytes = 4 bytes a frame, and 4 * 44100 =
    // 176400 bytes a second. As the mixing format stays float, a bit depth of 16 shows which of
    // the two formats was handed on.
    config_.outputFormat.wFormatTag = 1;
    config_.outputFormat.wBitsPerSample = 16;
    config_.outputFormat.nBlockAlign = 4;
    config_.outputFormat.nAvgBytesPerSec = 4 * 44100;
    config_.source = &graph_test::TrackClient::Callback;
    config_.sourceContext = &tracks_;
    config_.bufferTime = 1000000;
  }
  void TearDown() override {
    // The first test ends while the graph is still playing, and a failed ASSERT can leave any test
    // half way, so the road is unprepared here before its device and driver class are taken away.
    // output_ goes last because the road's port uses it.
    road_.UnpreparePlay();
    road_.SetDevice(nullptr);
    road_.SetDriverClass(nullptr);
    output_->Release();
  }

  DriverLog log_;
  OutputDriverClient client_;
  graph_test::TrackClient tracks_;
  graph_test::FakeWaveOut* output_ = nullptr;
  kvengine::CKvHardwarePort* hw_ = nullptr;
  tMIXERPLAYCONFIG config_{};
  // Declared last and so destroyed first, while the client, tracks, config and log that it was
  // given still exist.
  KvPlayRoad road_;
};

TEST_F(OutputDriver, TheDriverClassTakesEachRoleAndGetsTheOutputFormat) {
  auto* driver = new LoggingDriverClass(&log_);
  road_.SetDriverClass(driver);
  ASSERT_EQ(road_.PreparePlay(&client_, &config_), S_FALSE);
  EXPECT_EQ(driver->activated.wBitsPerSample, 16);
  ASSERT_EQ(road_.StartEngineStreams(), S_OK);
  ASSERT_EQ(road_.StopEngineStreams(), S_OK);
  ASSERT_EQ(road_.UnpreparePlay(), S_OK);
  // The whole log must match, so a missing, extra or moved call fails, and both closing deactivate
  // entries are expected. It is compared before the driver class is removed, so anything logged by
  // that removal is not part of the check.
  EXPECT_EQ(log_, (DriverLog{"shared", "activate", "driver prepare", "driver cue", "driver start", "driver stop",
                             "driver unprepare", "deactivate", "deactivate"}));
  // The hardware port's device gets the output format too: the device
  // blocks come out as 16-bit frames of the mixed signal.
  road_.SetDriverClass(nullptr);
  driver->Release();
  ASSERT_EQ(road_.PreparePlay(&client_, &config_), S_FALSE);
  ASSERT_EQ(road_.StartEngineStreams(), S_OK);
  ASSERT_EQ(road_.ActivateDevice(TRUE), S_OK);
  ASSERT_EQ(road_.PlayFrom(0), S_OK);
  std::vector<float> out;
  // The float vector serves only as raw storage here: one 16-bit stereo frame fills the 4 bytes of
  // one float. 64 frames of 2 channels give the 128 samples read below.
  ASSERT_EQ(output_->Pump(out, 64), 64);
  const auto* frames = reinterpret_cast<const int16_t*>(out.data());
  for (int i = 0; i < 128; ++i) ASSERT_EQ(frames[i], 16384) << i;
}

TEST_F(OutputDriver, AResumeAsksTheExtensionToCueThenToStart) {
  auto* device = new LinkedDevice(&log_);
  road_.SetDevice(device);
  struct Case {
    LONG cue, start;
    bool playing;  // the graph plays after the resume
    bool cued;     // the graph was left cued by the resume (a start ends the cue)
  } const cases[] = {
      {1, 1, true, false},   // the extension lets the graph do both
      {0, 1, true, false},   // a start the graph takes plays
      {1, 0, false, true},   // the host starts: the graph stays cued
      {0, 0, false, false},  // the host does both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cue << " " << c.start);
    ASSERT_EQ(road_.PreparePlay(&client_, &config_), S_FALSE);
    ASSERT_EQ(road_.StartEngineStreams(), S_OK);
    ASSERT_EQ(road_.ActivateDevice(TRUE), S_OK);
    ASSERT_EQ(road_.PlayFrom(0), S_OK);
    std::vector<float> out;
    output_->Pump(out, 256);
    device->cueAnswer = c.cue;
    device->startAnswer = c.start;
    // Drops the entries from opening and from the first start, so the searches below can find only
    // requests made by Suspend and Resume.
    log_.clear();
    ASSERT_EQ(road_.Suspend(), S_OK);
    ASSERT_EQ(road_.Resume(), S_OK);
    // The resume must ask for the place where play was suspended, 256 pumped frames or about 5.8
    // ms in.
    const int64_t at = KvFramesToTime(256, 44100);
    const std::string cue = "cue request " + std::to_string(at), start = "start request " + std::to_string(at);
    EXPECT_NE(std::find(log_.begin(), log_.end(), cue), log_.end());
    EXPECT_NE(std::find(log_.begin(), log_.end(), start), log_.end());
    // A missing start entry would give end() and still pass this comparison, so the two checks
    // above are needed too. All four cases expect both requests: a cue taken by the host does not
    // spare the start request.
    EXPECT_LT(std::find(log_.begin(), log_.end(), cue), std::find(log_.begin(), log_.end(), start));
    EXPECT_EQ((road_.TransportState() & kvengine::kTsPlaying) != 0, c.playing);
    EXPECT_EQ((road_.TransportState() & kvengine::kTsCued) != 0, c.cued);
    // The device was opened in the output format.
    EXPECT_EQ(device->opened.wBitsPerSample, 16);
    // In the last two cases the graph is not playing at this point. Each pass leaves the road
    // unprepared because the next one begins with PreparePlay again.
    road_.StopPlay();
    ASSERT_EQ(road_.StopEngineStreams(), S_OK);
    ASSERT_EQ(road_.UnpreparePlay(), S_OK);
  }
  // The road lets go of the device before the test gives up its own reference.
  road_.SetDevice(nullptr);
  device->Release();
}

}  // namespace
