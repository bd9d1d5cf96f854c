// The play road end to end on a fake output device: prepare, start the
// streams, play through the buses, the suspension bracket, unprepare.
#include <gtest/gtest.h>

#include "tarnk/engine/playroad.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"

namespace {

using kvengine::KvPlayRoad;

// Checks KvPlayRoad by pumping blocks by hand out of a small graph in which a sub bus feeds a main
// bus and the main bus feeds one hardware port. The fixture builds the graph; the playback tests
// then call PreparePlay, StartEngineStreams, ActivateDevice and PlayFrom in that order before they
// expect sound. The tracks deliver constant levels, so a sample's value tells which buses were
// mixed, while the track log tells which frames were asked for. PlayRoadClient keeps what the road
// reports to its client, so that the notices can be compared in order.
class PlayRoadClient final : public PlatComObject<IMixerClient> {
 public:
  std::vector<DWORD> events;
  std::vector<DWORD> running;
  HRESULT STDMETHODCALLTYPE Notify(const KvMixerEvent* e) override {
    events.push_back(e->event);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID, DWORD, DWORD, DWORD, const void* data) override {
    // Takes the data as one DWORD whatever the property is, so the tests may only cause properties
    // whose data starts with one.
    running.push_back(*static_cast<const DWORD*>(data));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, DWORD, DWORD, DWORD, void*) override { return E_NOTIMPL; }
};

class PlayRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // client_ is a fixture member, not a heap object: this extra reference keeps balanced AddRef
    // and Release pairs from bringing its count back to zero.
    client_.AddRef();
    device_ = new graph_test::FakeWaveOut();
    auto* hw = new kvengine::CKvHardwarePort(&road_.Context());
    // The tests pump 256 frames at a time to match, so one Pump makes one block and one request to
    // the tracks per bus.
    hw->SetDevice(device_, 256);
    road_.AddHardwarePort(hw);
    hw->Release();  // the road holds it
    // Borrowed without a reference of its own: usable only as long as road_ keeps the port.
    hw_ = hw;
    auto* main = new kvengine::CKvMixerBus(&road_.Context(), KVBUS_MAIN);
    main->SetUserValue(0);
    main->Route(hw, 3);
    // Added before the sub bus, which makes it mainSub[0] and the sub mainSub[1]; the masks of the
    // selective connect test count on that order.
    road_.AddBus(main);
    main->Release();
    auto* sub = new kvengine::CKvMixerBus(&road_.Context(), KVBUS_SUB);
    sub->SetUserValue(1);
    sub->Route(main, 3);
    road_.AddBus(sub);
    sub->Release();
    // The index is a bus's user value: 0.25 for main plus 0.5 for sub gives the 0.75 expected in
    // the output. These values are exact in binary, so the tests can compare without a tolerance.
    tracks_.levels[0] = 0.25f;
    tracks_.levels[1] = 0.5f;
    config_.mixingFormat = graph_test::FloatFormat(2);
    config_.outputFormat = config_.mixingFormat;
    config_.source = &graph_test::TrackClient::Callback;
    config_.sourceContext = &tracks_;
    config_.bufferTime = 1000000;
  }
  void TearDown() override {
    // Also runs after tests that never prepared or have already unprepared, so UnpreparePlay must
    // accept both states.
    road_.UnpreparePlay();
    device_->Release();
  }
  // Keeps only message 22 on port 1, so the main bus's requests for the same blocks don't appear
  // as well; the log's order is kept.
  std::vector<int64_t> SubPositions() const {
    std::vector<int64_t> p;
    for (const auto& r : tracks_.log)
      if (r.message == 22 && r.port == 1) p.push_back(r.position);
    return p;
  }

  PlayRoadClient client_;
  graph_test::TrackClient tracks_;
  graph_test::FakeWaveOut* device_ = nullptr;
  kvengine::CKvHardwarePort* hw_ = nullptr;
  tMIXERPLAYCONFIG config_{};
  // Declared last and therefore destroyed first, while the client, tracks and config whose
  // addresses it was given still exist.
  KvPlayRoad road_;
};

TEST_F(PlayRoad, PrepareRefusesMissingArgumentsAndLeavesNothing) {
  EXPECT_EQ(road_.PreparePlay(nullptr, &config_), E_INVALIDARG);
  // A refused call must not have copied the config's source callback into the context, even though
  // the config itself was complete.
  EXPECT_EQ(road_.Context().source, nullptr);
  EXPECT_EQ(road_.PreparePlay(&client_, nullptr), E_INVALIDARG);
  EXPECT_EQ(road_.TransportState() & kvengine::kTsConnected, 0u);
  // Without a MIDI player callback the mixer is prepared all the same.
  EXPECT_EQ(road_.PreparePlay(&client_, &config_), S_FALSE);
  EXPECT_NE(road_.TransportState() & kvengine::kTsConnected, 0u);
}

TEST_F(PlayRoad, PlaysTheTracksThroughTheBusesIntoTheDevice) {
  ASSERT_EQ(road_.PreparePlay(&client_, &config_), S_FALSE);
  ASSERT_EQ(road_.StartEngineStreams(), S_OK);
  EXPECT_EQ(road_.StartEngineStreams(), S_OK);  // already started: the device is not opened again
  EXPECT_EQ(device_->opens, 1);
  EXPECT_EQ(road_.ActivePorts(), 1u);
  ASSERT_EQ(road_.ActivateDevice(TRUE), S_OK);
  std::vector<float> out;
  // Before play: silence.
  ASSERT_EQ(device_->Pump(out, 256), 256);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  // PlayFrom takes a time, not a frame. Frame 1000 has to survive the conversion to time and back,
  // since the positions below are compared as exact frames.
  ASSERT_EQ(road_.PlayFrom(KvFramesToTime(1000, 44100)), S_OK);
  ASSERT_EQ(device_->Pump(out, 256), 256);
  for (float v : out) ASSERT_EQ(v, 0.75f);
  ASSERT_EQ(device_->Pump(out, 256), 256);
  // The second block follows at 1000 + 256. Just two entries also shows that the silent block
  // before play asked the sub bus's tracks for nothing.
  EXPECT_EQ(SubPositions(), (std::vector<int64_t>{1000, 1256}));
  int64_t at = 0;
  hw_->GetDeviceFrames(&at);
  // 1000 + 2 * 256: the count runs from the play position, and the block pumped before play is not
  // in it.
  EXPECT_EQ(at, 1512);

  ASSERT_EQ(road_.StopEngineStreams(), S_OK);
  EXPECT_EQ(device_->closes, 1);
  EXPECT_EQ(road_.EngineState() & (kvengine::kEsAudioStarted | kvengine::kEsDeviceRunning), 0u);
}

// Tracks that cannot get ready at the cue fail the start with their reason
// (the play command shows it), never play on silent or cut.
TEST_F(PlayRoad, ACueTheTracksRefuseFailsThePlayWithTheirReason) {
  ASSERT_EQ(road_.PreparePlay(&client_, &config_), S_FALSE);
  ASSERT_EQ(road_.StartEngineStreams(), S_OK);
  ASSERT_EQ(road_.ActivateDevice(TRUE), S_OK);
  tracks_.cueAnswer = static_cast<LONG>(E_OUTOFMEMORY);
  EXPECT_EQ(road_.PlayFrom(KvFramesToTime(1000, 44100)), E_OUTOFMEMORY);
  // A refused cue must not leave the cued bit behind.
  EXPECT_EQ(road_.TransportState() & kvengine::kTsCued, 0u);
  std::vector<float> out;
  ASSERT_EQ(device_->Pump(out, 256), 256);
  for (float v : out) ASSERT_EQ(v, 0.0f) << "nothing plays";
  // The streams are still started and the device still active after the refusal, so a second
  // PlayFrom is enough to play.
  tracks_.cueAnswer = 0;
  ASSERT_EQ(road_.PlayFrom(KvFramesToTime(1000, 44100)), S_OK);
  ASSERT_EQ(device_->Pump(out, 256), 256);
  for (float v : out) ASSERT_EQ(v, 0.75f);
  ASSERT_EQ(road_.StopEngineStreams(), S_OK);
}

TEST_F(PlayRoad, SuspensionNestsAndResumesAtTheSavedPosition) {
  ASSERT_EQ(road_.PreparePlay(&client_, &config_), S_FALSE);
  ASSERT_EQ(road_.StartEngineStreams(), S_OK);
  ASSERT_EQ(road_.ActivateDevice(TRUE), S_OK);
  ASSERT_EQ(road_.PlayFrom(0), S_OK);
  std::vector<float> out;
  for (int i = 0; i < 4; ++i) device_->Pump(out, 256);  // the device is at 1024

  // Two nested brackets, opened through different calls. The inner resume succeeds but restarts
  // nothing; the outer one does, and a further call of either kind finds no open bracket and
  // answers S_FALSE.
  ASSERT_EQ(road_.Suspend(), S_OK);
  ASSERT_EQ(road_.SuspendEngine(), S_OK);
  EXPECT_EQ(road_.StartAudioStreams(), S_FALSE);  // refused inside a bracket
  EXPECT_EQ(device_->closes, 1);
  EXPECT_EQ(road_.TransportState() & (kvengine::kTsPlaying | kvengine::kTsConnected), 0u);
  EXPECT_EQ(road_.ResumeEngine(), S_OK);
  EXPECT_EQ(road_.TransportState() & kvengine::kTsPlaying, 0u);  // still inside the outer bracket
  EXPECT_EQ(road_.Resume(), S_OK);
  EXPECT_EQ(road_.Resume(), S_FALSE);
  EXPECT_EQ(road_.ResumeEngine(), S_FALSE);
  // The outer Resume alone brings back play and device activation, with no new PlayFrom or
  // ActivateDevice. The device is opened a second time because the suspension closed it.
  EXPECT_NE(road_.TransportState() & kvengine::kTsPlaying, 0u);
  EXPECT_NE(road_.EngineState() & kvengine::kEsDeviceActive, 0u);
  EXPECT_EQ(device_->opens, 2);

  // Without this, entry 0 would be the request made at frame 0 before the suspension, not the
  // first one after the resume.
  tracks_.log.clear();
  device_->Pump(out, 256);
  ASSERT_FALSE(SubPositions().empty());
  EXPECT_EQ(SubPositions()[0], 1024);
  for (float v : out) ASSERT_EQ(v, 0.75f);
}

TEST_F(PlayRoad, NoticesReachTheClientWhilePrepared) {
  ASSERT_EQ(road_.PreparePlay(&client_, &config_), S_FALSE);
  EXPECT_EQ(road_.NotifyEngineEvent(0x10), S_OK);
  EXPECT_EQ(road_.NotifyBusAdded(hw_), S_OK);
  EXPECT_EQ(road_.NotifyTransportState(TRUE, 5), S_OK);
  // Both notices arrive through Notify, the added bus as 0x20000. The transport state comes
  // through SetProperty instead, so it adds nothing to events.
  EXPECT_EQ(client_.events, (std::vector<DWORD>{0x10, 0x20000}));
  EXPECT_EQ(client_.running, (std::vector<DWORD>{1}));
  ASSERT_EQ(road_.UnpreparePlay(), S_OK);
  EXPECT_EQ(road_.NotifyEngineEvent(0x10), S_FALSE);  // no client once unprepared
}

}  // namespace

namespace {

TEST_F(PlayRoad, MainLoopIsStoredByItsKindWithAMinimumLength) {
  ASSERT_EQ(road_.PreparePlay(&client_, &config_), S_FALSE);
  _tag_looppoint loop{};
  loop.startTime = 10000000;  // 1 s
  loop.lengthTime = 5000;     // 0.5 ms: raised to 1 ms
  loop.looping = 1;
  ASSERT_EQ(road_.SetLoop(0, 0, &loop), S_OK);
  // The raised length is also written back into the caller's struct.
  EXPECT_EQ(loop.lengthTime, 10000);
  _tag_looppoint got{};
  // A value that GetLoop must overwrite, which shows that it fills this field too.
  got.reserved1 = 9;
  ASSERT_EQ(road_.GetLoop(&got), S_OK);
  EXPECT_EQ(got.startFrames, 44100);
  // 1 ms at 44100 Hz is 44.1 frames, stored as 44.
  EXPECT_EQ(got.lengthFrames, 44);
  EXPECT_EQ(got.reserved1, 0);
  // Kind 2 takes the caller's frames; -1 keeps what is stored.
  _tag_looppoint frames{};
  frames.startTime = -1;
  frames.lengthTime = -1;
  frames.startFrames = 500;
  frames.lengthFrames = 250;
  frames.looping = -1;
  ASSERT_EQ(road_.SetLoop(0, 2, &frames), S_OK);
  ASSERT_EQ(road_.GetLoop(&got), S_OK);
  EXPECT_EQ(got.startFrames, 500);
  EXPECT_EQ(got.lengthFrames, 250);
  // Times and frames are stored side by side: the new start of 500 frames does not recompute the
  // kept start time of 1 s.
  EXPECT_EQ(got.startTime, 10000000);
  EXPECT_EQ(got.looping, 1);
  EXPECT_EQ(road_.SetLoop(0, 0, nullptr), S_FALSE);
}

}  // namespace

namespace {

// A render of selected buses connects the chosen entries of the main/sub
// list, without meters, and only the returns feeding a chosen bus (a return
// on the main bus renders with the main bus, or a render would miss it).
TEST_F(PlayRoad, ASelectiveConnectTakesTheChosenBusesAndTheirReturns) {
  // ConnectBuses is called here without PreparePlay, so the test gives the context its format
  // itself.
  road_.Context().SetFormat(graph_test::FloatFormat(2));
  auto& ctx = road_.Context();
  kvengine::CKvMixerBus* main = ctx.mainSub[0];
  kvengine::CKvMixerBus* sub = ctx.mainSub[1];
  auto* toSub = new kvengine::CKvMixerBus(&ctx, KVBUS_FX);
  toSub->Route(sub, 3);
  road_.AddBus(toSub);
  toSub->Release();
  auto* toMain = new kvengine::CKvMixerBus(&ctx, KVBUS_FX);
  toMain->Route(main, 3);
  road_.AddBus(toMain);
  toMain->Release();
  struct Case {
    bool selective;
    // Bit n picks mainSub[n]. With 0x2 only the sub is chosen; main is connected merely as its
    // output, so toMain stays out although the bus it feeds is connected.
    DWORD mask;
    bool main, sub, toSub, toMain;
  } const cases[] = {
      {false, 0, true, true, true, true},
      {true, 0x2, true, true, true, false},  // the sub bus pulls its output in with it
      {true, 0x1, true, false, false, true},
      {true, 0x0, false, false, false, false},
  };
  using kvengine::kPortPrepared;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.selective << " " << c.mask);
    ASSERT_EQ(road_.ConnectBuses(c.selective, c.mask), S_OK);
    EXPECT_EQ((main->Flags() & kPortPrepared) != 0, c.main);
    EXPECT_EQ((sub->Flags() & kPortPrepared) != 0, c.sub);
    EXPECT_EQ((toSub->Flags() & kPortPrepared) != 0, c.toSub);
    EXPECT_EQ((toMain->Flags() & kPortPrepared) != 0, c.toMain);
    if (c.sub) {
      // Reads as: the meter flag is clear exactly when the connect is selective. It is checked
      // only where the sub was connected at all.
      EXPECT_EQ((sub->Flags() & kvengine::kPortInputMeter) == 0, c.selective);  // no meters for a render
    }
    // All cases share one graph, so the prepared bits must be gone before the next one. Buses are
    // disconnected before the ones they feed, and the port last.
    for (auto* b : {toMain, toSub, sub, main}) b->Disconnect();
    hw_->Disconnect();
  }
}

}  // namespace
