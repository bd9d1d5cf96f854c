// The transport passes from a control thread while the device thread
// renders, the transport's worker beside a program thread that seeks, and
// a recording run that the program seeks while the input device delivers:
// run under TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/threads/clock.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/playroad.h"
#include "tarnk/engine/mixer.h"
#include "tarnk/engine/transport.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"
#include "tests/tarn/tarnk/engine/render_fakes.h"

namespace {

// Sets control calls on the test thread against other threads working on the same engine objects:
// a device thread pulling audio, a worker woken by a clock that another thread advances, and an
// input thread handing in recorded blocks. The stub client, mixer and program answer at once and
// keep no state, so what is shared lies in the engine, a few atomics and the manual clock. Helper
// threads reach the test's locals by reference, so they are joined before teardown. Tests that
// install a manual clock put the previous one back as their last step.
class ThreadsClient final : public PlatComObject<IMixerClient> {
 public:
  HRESULT STDMETHODCALLTYPE Notify(const KvMixerEvent*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID, DWORD, DWORD, DWORD, const void*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, DWORD, DWORD, DWORD, void*) override { return E_NOTIMPL; }
};

// A float stereo play configuration over silent tracks that log nothing
// (the device thread calls them).
tMIXERPLAYCONFIG ThreadsConfig(graph_test::TrackClient* tracks) {
  tracks->logging = false;
  tMIXERPLAYCONFIG config{};
  config.mixingFormat = graph_test::FloatFormat(2);
  config.outputFormat = config.mixingFormat;
  config.source = &graph_test::TrackClient::Callback;
  // The configuration carries a plain pointer, so the tracks object has to outlive the prepared
  // run.
  config.sourceContext = tracks;
  return config;
}

// The first thread pumps a fixed number of blocks and then raises done; the test thread goes round
// its cycle of play, seek, loop, stop, arm and disarm until it sees that flag. Results are checked
// on the control side, where each call must succeed whatever the device thread is doing.
TEST(TransportPassThreads, PassesWhileTheDeviceRenders) {
  kvengine::KvPlayRoad road;
  auto* device = new graph_test::FakeWaveOut();
  auto* hw = new kvengine::CKvHardwarePort(&road.Context());
  hw->SetDevice(device, 256);
  road.AddHardwarePort(hw);
  auto* main = new kvengine::CKvMixerBus(&road.Context(), KVBUS_MAIN);
  main->SetUserValue(0);
  main->Route(hw, 3);
  road.AddBus(main);
  // The test gives up its references once both ports are added; from here on it reaches them
  // through road.
  main->Release();
  hw->Release();
  graph_test::TrackClient tracks;
  ThreadsClient client;
  // The client lives on the stack, so the test holds a reference of its own for the whole run.
  client.AddRef();
  tMIXERPLAYCONFIG config = ThreadsConfig(&tracks);
  ASSERT_EQ(road.PreparePlay(&client, &config), S_FALSE);
  ASSERT_EQ(road.StartEngineStreams(), S_OK);
  ASSERT_EQ(road.ActivateDevice(TRUE), S_OK);

  std::atomic<bool> done{false};
  std::thread render([&] {
    std::vector<float> out;
    for (int i = 0; i < 300; ++i) device->Pump(out, 256);
    done = true;
  });
  int step = 0;
  do {
    // Times are in 100 ns units and cycle through nine starts: step 1 gives 1000 frames, about
    // 226757 units or 22.7 ms, and step 8 gives 8000 frames. The seek goes 1 ms past the start,
    // and the loop lasts 10 ms.
    const int64_t t = KvFramesToTime(1000 * (step % 9), 44100);
    EXPECT_EQ(road.PlayFrom(t), S_OK);
    EXPECT_EQ(road.SeekPass(t + 10000, -1, 1, nullptr, nullptr), S_OK);
    _tag_looppoint loop{};
    loop.startTime = t;
    loop.lengthTime = 100000;
    loop.looping = step % 2;
    // Both times are -1 here, so the call carries just the loop, switched on in odd steps and off
    // in even ones.
    EXPECT_EQ(road.SeekPass(-1, -1, 1, &loop, nullptr), S_OK);
    EXPECT_EQ(road.StopTransportPass(), S_OK);
    EXPECT_EQ(road.ArmPass(), S_OK);
    EXPECT_EQ(road.DisarmPass(), S_OK);
    ++step;
  } while (!done.load());
  render.join();
  // The client and tracks are declared after road and so are destroyed before it; unpreparing has
  // to happen while both still exist.
  road.UnpreparePlay();
  device->Release();
}

// Accepts each port call and does nothing, so the transport and its worker can run without an
// engine behind them.
struct ThreadsMixer final : public PlatComObject<IKVMixer> {
  HRESULT STDMETHODCALLTYPE CuePorts(int64_t, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StartPorts(int64_t, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StopPorts() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SeekPorts(int64_t, int64_t, DWORD, const _tag_looppoint*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetLoop(int64_t, int64_t, DWORD, const _tag_looppoint*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetOutputValue(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetPosition(int64_t) override { return S_OK; }
};

LONG CALLBACK ThreadsProgram(IKVTransport*, DWORD, DWORD*, DWORD_PTR, void*, DWORD) { return 0; }

// A run of two seconds is driven by a manual clock while the test thread polls and seeks. The
// worker may stop the run at a moment that differs between executions, so the test checks the
// state at the end and not the path there.
TEST(TransportWorkerThreads, TheWorkerEndsARunWhileTheProgramSeeks) {
  PlatManualClock clock(0);
  PlatClock* previous = Plat_SetClock(&clock);
  IKVTransport* t = nullptr;
  ASSERT_EQ(KvAudio_CreateTransport(reinterpret_cast<void**>(&t)), S_OK);
  const KVTRANSPORTTIMING timing{0, {}};
  ASSERT_EQ(t->Init(&timing, 20, 0, 0, &ThreadsProgram, 0, nullptr), S_OK);
  ThreadsMixer mixer;
  mixer.AddRef();
  ASSERT_EQ(t->SetMixer(&mixer), S_OK);
  ASSERT_EQ(t->SetLength(20000000), S_OK);  // two seconds
  ASSERT_EQ(t->StartPlayback(0x20000000u, 0), S_OK);
  // The clock moves on from another thread: the worker wakes at its steps.
  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    // At most 400 steps of 10 ms, four seconds of clock time, which is twice the run's length;
    // stop ends the loop earlier when the seeks are done.
    for (int i = 0; i < 400 && !stop.load(); ++i) {
      clock.AdvanceMs(10);
      std::this_thread::yield();
    }
  });
  int64_t position = 0;
  for (int i = 0; i < 200; ++i) {
    t->GetTransportPosition(&position, 0, 0);
    // Seeks on every twentieth round, to 0, 0.1 and so on up to 0.9 s (i = 180 gives 9000000),
    // which stays inside the two seconds.
    if (i % 20 == 0) t->Seek(0x20000000u, (i / 20) * 1000000, -1, 1, nullptr);
  }
  stop = true;
  ticker.join();
  // Past the end the run stops: the worker may have stopped it already.
  clock.AdvanceMs(5000);
  t->GetTransportPosition(&position, 0, 0);
  // Calling the worker's service directly makes the final check independent of whether the
  // worker's own thread has been scheduled yet.
  static_cast<kvengine::Transport*>(t)->ServiceWorker();
  DWORD status = 0;
  t->GetStatus(&status);
  EXPECT_EQ(status & KVTS_RUNNING, 0u);
  t->Terminate();
  t->Release();
  // The manual clock is a local, so it is taken out of use after the transport has been terminated
  // and before it goes out of scope.
  Plat_SetClock(previous);
}

// The program's record-data callback, on the input's thread under the
// mixer lock: counts the blocks and the frames it gets.
struct ThreadsRecords {
  std::atomic<int> blocks{0};
  std::atomic<int64_t> frames{0};
  // Starts at 0, so a negative position alone can lower it; the final check that it is still at
  // least 0 means no block came with a position before the start.
  std::atomic<int64_t> lowest{0};
  static LONG Callback(void*, DWORD message, void* context, const WAVEFORMATEX*, DWORD_PTR, LONG, DWORD_PTR,
                       DWORD_PTR lo, DWORD_PTR hi, DWORD_PTR n) {
    auto* self = static_cast<ThreadsRecords*>(context);
    if (message != kvengine::kRecMsgData) return 0;
    // The 64-bit position arrives as two halves: hi = 1 with lo = 0 is 4294967296, and both halves
    // 0xFFFFFFFF give -1.
    const auto position = static_cast<int64_t>(static_cast<uint64_t>(lo) | (static_cast<uint64_t>(hi) << 32));
    // Load and store are two separate steps, which holds up because the callbacks run one at a
    // time under the mixer lock.
    if (position < self->lowest.load()) self->lowest = position;
    self->blocks.fetch_add(1);
    self->frames.fetch_add(static_cast<int64_t>(n));
    return 0;
  }
};

TEST(RecordWhileSeekingThreads, TheInputDeliversWhileTheProgramStartsSeeksAndStops) {
  PlatManualClock clock(0);
  PlatClock* previous = Plat_SetClock(&clock);
  auto* device = new render_test::Device(1, true);
  kvengine::Mixer* mixer = kvengine::NewMixer(nullptr, device, kvengine::MixerDriverSlot::WaveDevice);
  ASSERT_NE(mixer, nullptr);
  ASSERT_EQ(mixer->InitMixer(KVMIXER_STEREO, 2, 0), S_OK);
  ASSERT_EQ(mixer->Road().RecordInputs().size(), 1u);
  ASSERT_EQ(mixer->Road().RecordInputs()[0]->EnableRecord(TRUE), S_OK);
  graph_test::TrackClient tracks;
  ThreadsRecords records;
  render_test::Client client;
  client.AddRef();
  tMIXERPLAYCONFIG config = ThreadsConfig(&tracks);
  // The callback travels as an untyped pointer, so the compiler can't check its signature against
  // what the engine calls.
  config.recordData = reinterpret_cast<void*>(&ThreadsRecords::Callback);
  config.recordDataContext = &records;
  config.bufferTime = 200000;
  ASSERT_EQ(mixer->PreparePlay(&client, &config), S_FALSE);
  ASSERT_EQ(mixer->StartEngineStreams(), S_OK);

  IKVTransport* t = nullptr;
  ASSERT_EQ(KvAudio_CreateTransport(reinterpret_cast<void**>(&t)), S_OK);
  const KVTRANSPORTTIMING timing{0, {}};
  ASSERT_EQ(t->Init(&timing, 20, 0, 0, &ThreadsProgram, 0, nullptr), S_OK);
  ASSERT_EQ(t->SetMixer(mixer), S_OK);

  // The input device's record thread and the output's play thread.
  std::vector<int16_t> block(512, 100);
  std::atomic<bool> done{false};
  std::thread recorder([&] {
    for (int i = 0; i < 300; ++i) {
      device->input->Deliver(block.data(), 256);
      if (i % 8 == 0) clock.AdvanceMs(6);
    }
    done = true;
  });
  std::thread render([&] {
    std::vector<float> out;
    while (!done.load()) device->outs[0]->Pump(out, 256);
  });
  // Combines 0x20000000, the bit the seeks pass alone, with 0x10000000.
  constexpr DWORD kRecordPlay = 0x30000000u;
  int step = 0;
  do {
    // With step 3 the run starts at 0.3 s, the seek goes to 0.35 s and the loop covers 0.3 to 0.5
    // s, so the seek lands inside the loop.
    const int64_t from = 1000000LL * (step % 7);
    EXPECT_EQ(t->StartPlayback(kRecordPlay, from), S_OK);
    EXPECT_EQ(t->Seek(0x20000000u, from + 500000, -1, 1, nullptr), S_OK);
    _tag_looppoint loop{};
    loop.startTime = from;
    loop.lengthTime = 2000000;
    loop.maxPasses = -1;
    loop.looping = loop.loopingCopy = step % 2;
    EXPECT_EQ(t->Seek(0x20000000u, -1, -1, 1, &loop), S_OK);
    int64_t position = 0;
    t->GetTransportPosition(&position, 0, 0);
    EXPECT_EQ(t->StopPlayback(kRecordPlay), S_OK);
    ++step;
  } while (!done.load());
  // The recorder raises done, which ends both the render loop and the control loop, so waiting for
  // it first can't block.
  recorder.join();
  render.join();

  // Settled: a run records from its anchor again.
  const int before = records.blocks.load();
  ASSERT_EQ(t->StartPlayback(kRecordPlay, 0), S_OK);
  for (int i = 0; i < 4; ++i) device->input->Deliver(block.data(), 256);
  EXPECT_GT(records.blocks.load(), before);
  EXPECT_GE(records.lowest.load(), 0);
  EXPECT_EQ(t->StopPlayback(kRecordPlay), S_OK);
  // Detaches the transport first, so that it no longer drives the mixer while the streams are
  // stopped and the mixer is unprepared and released.
  t->SetMixer(nullptr);
  t->Terminate();
  t->Release();
  mixer->StopEngineStreams();
  mixer->UnpreparePlay();
  mixer->Release();
  device->Release();
  Plat_SetClock(previous);
}

}  // namespace
