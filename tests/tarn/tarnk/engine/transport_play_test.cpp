// The transport's play state machine through the flat Transport_ functions,
// on the manual clock with a mixer that records what it is asked: start,
// loop, seek, rate, reverse, the project end with its client answers, device
// failure, previews and the refusals of the composites.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/threads/clock.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/devices/ivideo.h"
#include "tarnk/engine/engine_state.h"
#include "tarnk/engine/transport.h"
#include "tarnk/engine/transport_flat.h"

namespace {

// Times are counts of 100 ns: DeviceClock below multiplies milliseconds by 10000, so 1000 ms gives
// this 10000000.
constexpr int64_t kSecond = 10000000;
constexpr DWORD kPlay = 0x20000000u;

// The preview bus: tells the time a test sets.
class PreviewBusPort final : public PlatComObject<IKVMixerIn> {
 public:
  // Atomic, since a test sets it while the transport may be reading it from its worker thread.
  std::atomic<int64_t> time{0};
  HRESULT STDMETHODCALLTYPE GetDeviceTime(int64_t* out) override {
    *out = time.load();
    return S_OK;
  }
  // Reads the reference count by taking one more and giving it back: with one owner the count goes
  // to 2 and Release returns 1. Tests use it to see whether the transport holds the bus.
  ULONG Refs() {
    AddRef();
    return Release();
  }
};

// A clock of the mixer's device: runs or idles as told, at the time set.
class DeviceClock final : public PlatComObject<IKvRunningClock> {
 public:
  // The device's own time in milliseconds, unrelated to the manual system clock. Tests move the
  // two by different amounts to see which one a run follows.
  std::atomic<DWORD> ms{0};
  // Set it before a start: a non-zero value makes the starting run pass this clock over.
  DWORD idle = 0;
  HRESULT STDMETHODCALLTYPE GetTime(int64_t* t) override {
    *t = static_cast<int64_t>(ms.load()) * 10000;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTimeMs(DWORD* out) override {
    *out = ms.load();
    return S_OK;
  }
  DWORD STDMETHODCALLTYPE IsIdle() override { return idle; }
};

// The mixer: logs the transport's requests (the worker thread may call too).
class PlayMixer final : public PlatComObject<IKVMixer> {
 public:
  // Borrowed, not owned: the test keeps its own reference, and GetPort adds one for the caller. A
  // test must set this back to null before it lets go of the bus.
  PreviewBusPort* previewBus = nullptr;
  DeviceClock* clock = nullptr;
  std::mutex lock;
  std::vector<std::string> calls;
  // Set by a test to act out a broken device; the transport finds out at its next ServiceWorker
  // step, through QueryState8000000.
  bool failed = false;
  bool previewing = false;
  void Log(std::string s) {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(std::move(s));
  }
  // Returns a copy made under the lock, so a test can compare or search it while the worker goes
  // on logging.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(lock);
    return calls;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock);
    calls.clear();
  }
  // S_OK means the state holds and S_FALSE that it does not. Both are success codes, so they have
  // to be told apart by comparing with S_OK, not with SUCCEEDED.
  HRESULT STDMETHODCALLTYPE QueryState8000000() override { return failed ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE QueryState80000() override { return previewing ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE CuePorts(int64_t t, DWORD mode) override {
    Log("cue " + std::to_string(t) + " " + std::to_string(mode));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StartPorts(int64_t t, DWORD) override {
    Log("start " + std::to_string(t));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StopPorts() override {
    Log("stop");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SeekPorts(int64_t t, int64_t end, DWORD, const _tag_looppoint*) override {
    Log("seek " + std::to_string(t) + " " + std::to_string(end));
    return S_OK;
  }
  // A null loop is logged as -9, a number that no test uses for looping, so it cannot be taken for
  // "loop 0" or "loop 1".
  HRESULT STDMETHODCALLTYPE SetLoop(int64_t, int64_t, DWORD, const _tag_looppoint* L) override {
    Log("loop " + std::to_string(L ? L->looping : -9));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOutputValue(int64_t v) override {
    Log("length " + std::to_string(v));
    return S_OK;
  }
  // Not logged, so a call here cannot disturb the tests that compare the whole call list.
  // SetPreviewEnd and SetPreviewLoop are silent for the same effect.
  HRESULT STDMETHODCALLTYPE SetPosition(int64_t) override { return S_OK; }
  // std::to_string prints a double with six decimals, hence "rate 1.000000" and "rate -1.000000"
  // in the expected lists.
  HRESULT STDMETHODCALLTYPE SetPlaybackRate(double r, DWORD) override {
    Log("rate " + std::to_string(r));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPreviewEnd(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetPreviewLoop(int64_t, int64_t, const _tag_looppoint*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CuePreview(int64_t t) override {
    Log("cue preview " + std::to_string(t));
    return S_OK;
  }
  // Turns the previewing state on, which QueryState80000 then reports until StopPreview or
  // MIDIPreviewCall2 turns it off.
  HRESULT STDMETHODCALLTYPE PlayPreview(int64_t) override {
    previewing = true;
    Log("play preview");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StopPreview(DWORD) override {
    previewing = false;
    Log("stop preview");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StopPlayStreams() override {
    Log("stop streams");
    return S_OK;
  }
  // The loop part is added only when a region is passed, so a test can tell a seek without a loop
  // from one whose loop is switched off.
  HRESULT STDMETHODCALLTYPE SeekPreviewPorts(int64_t t, int64_t, const _tag_looppoint* L) override {
    Log("seek preview " + std::to_string(t) + (L ? " loop " + std::to_string(L->looping) : ""));
    return S_OK;
  }
  // The numbers of the MIDI calls do not follow their order of use: a preview start makes call 3
  // (cue) and then call 1 (play), while call 2 stops and call 4 seeks.
  HRESULT STDMETHODCALLTYPE MIDIPreviewCall3(int64_t t) override {
    Log("midi cue preview " + std::to_string(t));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MIDIPreviewCall1(int64_t t) override {
    previewing = true;
    Log("midi play preview " + std::to_string(t));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MIDIPreviewCall2() override {
    previewing = false;
    Log("midi stop preview");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MIDIPreviewCall4(int64_t t, int64_t, const _tag_looppoint*) override {
    Log("midi seek preview " + std::to_string(t));
    return S_OK;
  }
  // Knows the preview bus and nothing else. The caller gets a reference of its own to release; for
  // another type, or with no bus set, it gets null and E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE GetPort(IKVMixerIn** out, EBUSTYPE type, LONG) override {
    *out = type == KVBUS_PREVIEW ? previewBus : nullptr;
    if (!*out) return E_NOINTERFACE;
    (*out)->AddRef();
    return S_OK;
  }
  // With no clock set this fails with E_NOTIMPL, and SetMixer in SetUp still has to succeed, so a
  // mixer without a clock is a normal case. With one set, the caller receives its own reference.
  HRESULT STDMETHODCALLTYPE CreateClock(IUnknown** out) override {
    *out = clock;
    if (!clock) return E_NOTIMPL;
    clock->AddRef();
    return S_OK;
  }
};

// The program: logs (message, extra) and answers message 6 from `stopAnswer`,
// writing `newLength` through the message's length.
// The video device group: logs what the transport asks of it; a cue can be
// made to fail.
class LogVideoGroup final : public PlatComObject<IKvVideoDeviceGroup> {
 public:
  std::vector<std::string> calls;
  // The answer of Cue, CueLow and CueBoth. PreviewCue does not use it, so a preview can start
  // while this holds an error.
  HRESULT cueResult = S_OK;
  // Logs first and then returns the given result, so a call that is made to fail still shows in
  // the list.
  HRESULT Log(std::string s, HRESULT hr = S_OK) {
    calls.push_back(std::move(s));
    return hr;
  }
  // Brings its own leading space: "play" + At(0) is "play 0".
  static std::string At(int64_t t) { return " " + std::to_string(t); }
  HRESULT STDMETHODCALLTYPE SetPlayClock(IKvClock* c) override { return Log(c ? "clock" : "no clock"); }
  HRESULT STDMETHODCALLTYPE SetPreviewClock(DWORD_PTR v) override { return Log(v ? "preview clock" : "none"); }
  HRESULT STDMETHODCALLTYPE Play(int64_t t) override { return Log("play" + At(t)); }
  HRESULT STDMETHODCALLTYPE Cue(int64_t t) override { return Log("cue" + At(t), cueResult); }
  HRESULT STDMETHODCALLTYPE Stop() override { return Log("stop"); }
  HRESULT STDMETHODCALLTYPE Seek(int64_t t) override { return Log("seek" + At(t)); }
  // The low calls for play, cue and stop carry no time, so their log entries have none; SeekLow is
  // the one in this row that does.
  HRESULT STDMETHODCALLTYPE PlayLow() override { return Log("play low"); }
  HRESULT STDMETHODCALLTYPE CueLow() override { return Log("cue low", cueResult); }
  HRESULT STDMETHODCALLTYPE StopLow() override { return Log("stop low"); }
  HRESULT STDMETHODCALLTYPE SeekLow(int64_t t) override { return Log("seek low" + At(t)); }
  HRESULT STDMETHODCALLTYPE PreviewPlay(int64_t t) override { return Log("preview play" + At(t)); }
  HRESULT STDMETHODCALLTYPE PreviewCue(int64_t t) override { return Log("preview cue" + At(t)); }
  HRESULT STDMETHODCALLTYPE PreviewStop() override { return Log("preview stop"); }
  HRESULT STDMETHODCALLTYPE PreviewSeek(int64_t t) override { return Log("preview seek" + At(t)); }
  HRESULT STDMETHODCALLTYPE PlayBoth() override { return Log("play both"); }
  HRESULT STDMETHODCALLTYPE CueBoth() override { return Log("cue both", cueResult); }
  HRESULT STDMETHODCALLTYPE Forward17() override { return Log("17"); }
  HRESULT STDMETHODCALLTYPE Forward18(int64_t) override { return Log("18"); }
  HRESULT STDMETHODCALLTYPE Forward19(DWORD, DWORD, DWORD) override { return Log("19"); }
  HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumVideoInputs**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumVideoOutputs**) override { return E_NOTIMPL; }
};

// The far end of the transport's callback. Init receives Callback together with the address of a
// PlayClient as context, and each message ends up in that object's log. The lock covers the log
// and the answers, because messages may come from the worker thread.
struct PlayClient {
  std::mutex lock;
  std::vector<std::pair<DWORD, DWORD>> log;
  // What the client replies to KVTM_STOPPING: 0 lets the run end, 1 keeps it playing with
  // newLength as the project length.
  LONG stopAnswer = 0;
  int64_t newLength = -1;
  std::vector<std::pair<DWORD, DWORD>> Log() {
    std::lock_guard<std::mutex> hold(lock);
    return log;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock);
    log.clear();
  }
  // Under the lock: the transport's worker may be asking at the same time.
  void Answer(LONG answer, int64_t length = -1) {
    std::lock_guard<std::mutex> hold(lock);
    stopAnswer = answer;
    newLength = length;
  }
  // Searches the copy that Log() returns and takes no lock itself; the mutex is not recursive, so
  // holding it here while calling Log() would deadlock.
  bool Saw(DWORD message) {
    for (const auto& m : Log())
      if (m.first == message) return true;
    return false;
  }
  // The context must be the PlayClient pointer given to Init, as it is cast straight back. Logging
  // and answering happen under one hold of the lock, so Answer() cannot change the reply halfway
  // through a message.
  static LONG CALLBACK Callback(IKVTransport*, DWORD message, DWORD*, DWORD_PTR context, void* data, DWORD extra) {
    auto* self = reinterpret_cast<PlayClient*>(context);
    std::lock_guard<std::mutex> hold(self->lock);
    self->log.push_back({message, extra});
    // The new length is written through data only when the answer is 1 and there is somewhere to
    // write. With answer 0 the transport's value stays as it was.
    if (message == KVTM_STOPPING && self->stopAnswer == 1 && data) *static_cast<int64_t*>(data) = self->newLength;
    return message == KVTM_STOPPING ? self->stopAnswer : 0;
  }
};

// Gives each test a fresh transport with the manual clock, the recording mixer and the recording
// client attached, and makes it the engine's transport so that the flat functions reach it. Tests
// advance clock_ and call ServiceWorker themselves, so the end of a run comes at a known point and
// no test sleeps.
class TransportPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manual clock goes in before the transport is made, so nothing the transport reads while
    // being set up comes from real time.
    previous_ = Plat_SetClock(&clock_);
    ASSERT_EQ(KvAudio_CreateTransport(reinterpret_cast<void**>(&t_)), S_OK);
    const KVTRANSPORTTIMING timing{0, {}};
    ASSERT_EQ(t_->Init(&timing, 20, 0, 0, &PlayClient::Callback, reinterpret_cast<DWORD_PTR>(&client_), nullptr),
              S_OK);
    // The mixer is a member of the fixture and not a heap object. This extra reference is never
    // given back, so the count cannot reach zero when the transport drops its own.
    mixer_.AddRef();
    ASSERT_EQ(t_->SetMixer(&mixer_), S_OK);
    savedTransport_ = kvengine::Engine().transport;
    kvengine::Engine().transport = t_;
    // Init has already reported to the client; clearing here lets the tests compare whole message
    // lists from the start of a run.
    client_.Clear();
  }
  // The engine's pointer is put back before the transport goes, and the clock last, once the
  // transport that used it has been terminated and released. clock_ is a member, so it must not
  // stay installed after the fixture is gone.
  void TearDown() override {
    kvengine::Engine().transport = savedTransport_;
    t_->Terminate();
    t_->Release();
    Plat_SetClock(previous_);
  }
  // The cast down to the engine's class is valid because the factory makes that class. It gives
  // access to ServiceWorker and UseVideoGroup, which the tests call on the object itself.
  kvengine::Transport* Object() { return static_cast<kvengine::Transport*>(t_); }
  // Starts from -1 so that a call that fails without writing does not look like position 0.
  int64_t Position() {
    int64_t p = -1;
    t_->GetTransportPosition(&p, 0, 0);
    return p;
  }
  bool Running() { return (Transport_GetStatus() & KVTS_RUNNING) != 0; }

  PlatManualClock clock_{0};
  PlatClock* previous_ = nullptr;
  IKVTransport* t_ = nullptr;
  IKVTransport* savedTransport_ = nullptr;
  PlayMixer mixer_;
  PlayClient client_;
};

TEST_F(TransportPlay, PlaysFromAPositionAndStopsAtTheProjectEnd) {
  ASSERT_EQ(Transport_SetLength(kSecond), S_OK);
  // SetLength is passed on to the mixer as well; without this the exact list below would begin
  // with a "length" entry.
  mixer_.Clear();
  ASSERT_EQ(t_->StartPlayback(kPlay, kSecond / 2), S_OK);
  EXPECT_TRUE(Running());
  EXPECT_EQ(client_.Log(), (std::vector<std::pair<DWORD, DWORD>>{{KVTM_STARTING, 0}, {KVTM_STARTED, 0}}));
  EXPECT_EQ(mixer_.Calls(), (std::vector<std::string>{"cue 5000000 1", "start 5000000"}));
  // Starting again without the restart flag changes nothing.
  ASSERT_EQ(t_->StartPlayback(kPlay, 0), S_OK);
  EXPECT_EQ(client_.Log().size(), 2u);

  // The run began at 5000000 and 200 ms add 2000000, which gives 7000000, still short of the
  // length, so the worker step leaves it running.
  clock_.AdvanceMs(200);
  EXPECT_EQ(Position(), 7 * kSecond / 10);
  Object()->ServiceWorker();
  EXPECT_TRUE(Running());
  // 0.7 s plus 0.4 s would be 1.1 s, but the position is held at the length of 1 s. Reading it
  // does not end the run; that takes the worker step after it.
  clock_.AdvanceMs(400);
  EXPECT_EQ(Position(), kSecond);  // held at the end
  Object()->ServiceWorker();
  EXPECT_FALSE(Running());
  EXPECT_TRUE(client_.Saw(KVTM_STOPPING));
  EXPECT_TRUE(client_.Saw(KVTM_STOPPED));
  EXPECT_EQ(mixer_.Calls().back(), "stop");
  // Stopping what no longer runs.
  EXPECT_EQ(t_->StopPlayback(kPlay), KVS_NOTHINGDONE);
}

TEST_F(TransportPlay, AClientAnsweringOneAtTheEndKeepsPlayingWithItsNewLength) {
  ASSERT_EQ(Transport_SetLength(kSecond), S_OK);
  client_.Answer(1, 3 * kSecond);
  ASSERT_EQ(t_->StartPlayback(kPlay, 0), S_OK);
  // 1.5 s have passed on a project of 1 s: the position is held at 10000000 until the worker step
  // asks the client, which answers 1 and 30000000.
  clock_.AdvanceMs(1500);
  EXPECT_EQ(Position(), kSecond);
  Object()->ServiceWorker();
  EXPECT_TRUE(Running());
  EXPECT_EQ(Transport_GetLength(), 3 * kSecond);
  // Searched for anywhere in the list, since the start has logged calls of its own around it.
  bool told = false;
  for (const auto& c : mixer_.Calls()) told |= c == "length 30000000";
  EXPECT_TRUE(told);
  // The clock now stands at 2000 ms and the position at 2 s: the half second spent held at the old
  // end is counted after all, because the run still measures from its original start.
  clock_.AdvanceMs(500);
  EXPECT_EQ(Position(), 2 * kSecond);
  Object()->ServiceWorker();
  EXPECT_TRUE(Running());
  // Put back to 0 before the explicit stop, so that a stopping message is no longer answered with
  // "keep playing".
  client_.Answer(0);
  EXPECT_EQ(t_->StopPlayback(kPlay), S_OK);
  EXPECT_FALSE(Running());
}

TEST_F(TransportPlay, LoopsSeeksAndRates) {
  _tag_looppoint loop{};
  // The region runs from 1 s to 2 s.
  loop.startTime = kSecond;
  loop.lengthTime = kSecond;
  loop.maxPasses = -1;
  loop.looping = loop.loopingCopy = 1;
  // S_FALSE is a success code here: the loop is stored, as the run from 0 below shows.
  ASSERT_EQ(t_->SetLoop(&loop), S_FALSE);
  mixer_.Clear();
  // A start past the loop's end plays without looping.
  ASSERT_EQ(t_->StartPlayback(kPlay, 3 * kSecond), S_OK);
  EXPECT_EQ(mixer_.Calls().front(), "loop 0");
  ASSERT_EQ(t_->StopPlayback(kPlay), S_OK);
  mixer_.Clear();

  ASSERT_EQ(t_->StartPlayback(kPlay, 0), S_OK);
  EXPECT_EQ(mixer_.Calls().front(), "loop 1");
  // After 2.5 s the run has reached the loop's end at 2 s and gone on for 0.5 s from its start at
  // 1 s, so it stands at 1.5 s.
  clock_.AdvanceMs(2500);
  EXPECT_EQ(Position(), 15 * kSecond / 10);
  Object()->ServiceWorker();  // looping: no end
  EXPECT_TRUE(Running());

  // Position -1 changes only the loop.
  mixer_.Clear();
  _tag_looppoint shorter = loop;
  // The region now ends at 3 s. The 2.5 s played so far would fit inside it, yet the position has
  // to stay at 1.5 s: changing the loop must not undo the jump already made.
  shorter.lengthTime = kSecond * 2;
  ASSERT_EQ(Transport_Seek(kPlay, -1, -1, &shorter), S_OK);
  EXPECT_EQ(mixer_.Calls(), std::vector<std::string>{"loop 1"});
  EXPECT_EQ(Position(), 15 * kSecond / 10);
  // A seek moves the run and the mixer.
  ASSERT_EQ(Transport_Seek(kPlay, 5 * kSecond / 10, -1, nullptr), S_OK);
  EXPECT_EQ(mixer_.Calls().back(), "seek 5000000 -1");
  // 0.5 s from the seek plus 0.1 s. The time played before the seek no longer counts.
  clock_.AdvanceMs(100);
  EXPECT_EQ(Position(), 6 * kSecond / 10);

  // The same rate is refused without a call; another one reaches the mixer.
  EXPECT_EQ(Transport_SetRate(1.0, 0), S_FALSE);
  EXPECT_EQ(mixer_.Calls().back(), "seek 5000000 -1");
  // A negative rate also sets the reverse bit in the status, so direction and rate are checked
  // together.
  EXPECT_EQ(Transport_SetRate(-1.0, 0), S_OK);
  EXPECT_EQ(mixer_.Calls().back(), "rate -1.000000");
  EXPECT_NE(Transport_GetStatus() & KVTS_REVERSE, 0u);
  EXPECT_EQ(Transport_GetRate(), -1.0);
  EXPECT_EQ(Transport_SetRate(1.0, 0), S_OK);
}

TEST_F(TransportPlay, ReversePlayStopsAtExactlyZero) {
  // The added 0x200000 makes this run go backwards: from 0.3 s, 100 ms bring it to 0.2 s.
  ASSERT_EQ(t_->StartPlayback(kPlay | 0x200000, 3 * kSecond / 10), S_OK);
  clock_.AdvanceMs(100);
  EXPECT_EQ(Position(), 2 * kSecond / 10);
  Object()->ServiceWorker();
  EXPECT_TRUE(Running());
  // 0.2 s less 0.45 s would be below zero. The position is held at 0, and the next worker step
  // ends the run there, just as a forward run ends at its length.
  clock_.AdvanceMs(450);  // past the start: held at 0
  EXPECT_EQ(Position(), 0);
  Object()->ServiceWorker();
  EXPECT_FALSE(Running());
}

TEST_F(TransportPlay, ADeviceFailureStopsTheRunWithItsReason) {
  ASSERT_EQ(t_->StartPlayback(kPlay, 0), S_OK);
  // Drops the two start messages, so the log holds nothing but what the failure causes.
  client_.Clear();
  mixer_.failed = true;
  Object()->ServiceWorker();
  EXPECT_FALSE(Running());
  const auto log = client_.Log();
  ASSERT_EQ(log.size(), 2u);
  // The reason travels in the message's extra value, for both the stopping and the stopped
  // message. The client's answer is 0 here, so it does not ask to go on.
  EXPECT_EQ(log[0], (std::pair<DWORD, DWORD>{KVTM_STOPPING, static_cast<DWORD>(KVERR_MIXTIMEOUT)}));
  EXPECT_EQ(log[1], (std::pair<DWORD, DWORD>{KVTM_STOPPED, static_cast<DWORD>(KVERR_MIXTIMEOUT)}));
}

TEST_F(TransportPlay, PreviewRunsBesideAndEndsAtItsLength) {
  ASSERT_EQ(Transport_StartPreview(0, kSecond / 2, nullptr, 1.0), S_OK);
  EXPECT_NE(Transport_GetStatus() & KVTS_PREVIEW, 0u);
  EXPECT_EQ(mixer_.Calls(), (std::vector<std::string>{"rate 1.000000", "cue preview 0", "play preview"}));
  // Only one preview at a time.
  EXPECT_EQ(Transport_StartPreview(0, kSecond, nullptr, 1.0), S_FALSE);
  EXPECT_EQ(Transport_StartMIDIPreview(0, kSecond, nullptr), S_FALSE);
  // The preview is 0.5 s long, but its position reads 0.6 s: unlike a play position it is not held
  // at the end. The worker step then stops it.
  clock_.AdvanceMs(600);
  EXPECT_EQ(Transport_GetPreviewPos(), 6 * kSecond / 10);
  Object()->ServiceWorker();
  EXPECT_EQ(Transport_GetStatus() & KVTS_PREVIEW, 0u);
  EXPECT_EQ(mixer_.Calls().back(), "stop preview");
  EXPECT_TRUE(client_.Saw(KVTM_PREVIEWSTOPPED));
  EXPECT_EQ(t_->StopPreview(kPlay), KVS_NOTHINGDONE);
}

TEST_F(TransportPlay, CompositeRefusals) {
  // Seek while recording.
  ASSERT_EQ(t_->StartPlayback(0x10000000u | kPlay, 0), S_OK);
  EXPECT_NE(Transport_GetStatus() & KVTS_RECORDING, 0u);
  mixer_.Clear();
  // Refused with S_FALSE, a success code, so a caller that tests with SUCCEEDED would take it for
  // a seek. The empty call list shows that the mixer was not touched.
  EXPECT_EQ(Transport_Seek(kPlay, kSecond, -1, nullptr), S_FALSE);
  EXPECT_TRUE(mixer_.Calls().empty());
  ASSERT_EQ(Transport_StopRec(1, 0, 0), S_OK);
  EXPECT_EQ(Transport_GetStatus() & (KVTS_RECORDING | KVTS_RUNNING), 0u);
  // A negative record length records without end.
  ASSERT_EQ(Transport_StartRec(0x10000000u | kPlay, 0, -1, 0, 0, 0, 1), S_OK);
  EXPECT_EQ(Transport_GetLength(), 0x0FFFFFFFFFFFFFFFLL);
  ASSERT_EQ(Transport_StopRec(1, 0, 0), S_OK);
  // No client callback registered with the engine.
  const auto saved = kvengine::Engine().clientCallback;
  kvengine::Engine().clientCallback = nullptr;
  EXPECT_EQ(Transport_SuspendEx(), S_FALSE);
  EXPECT_EQ(Transport_ResumeEx(0), S_FALSE);
  kvengine::Engine().clientCallback = saved;
  // Without a transport.
  kvengine::Engine().transport = nullptr;
  // Without a transport each function has its own fallback: the starts fail, with E_FAIL or
  // E_UNEXPECTED, the length and the record position read -1, the rate 1.0 and the status 0.
  EXPECT_EQ(Transport_StartPreview(0, 1, nullptr, 1.0), E_FAIL);
  EXPECT_EQ(Transport_StartRec(0, 0, 0, 0, 0, 0, 0), E_UNEXPECTED);
  EXPECT_EQ(Transport_GetLength(), -1);
  EXPECT_EQ(Transport_GetRate(), 1.0);
  EXPECT_EQ(Transport_GetRecPos(), -1);
  EXPECT_EQ(Transport_GetStatus(), 0u);
  kvengine::Engine().transport = t_;
}

// A transport that never leaves its state change: every wait times out
// after moving the manual clock on by its limit.
class StuckTransport final : public PlatComObject<IKVTransport> {
 public:
  explicit StuckTransport(PlatManualClock& clock) : clock_(clock) {}
  int waits = 0;
  // Reports the same three bits each time. Monitoring makes the preview start wait for the change
  // to end, and the changing bit never clears, so the wait can end only by its time limit.
  HRESULT STDMETHODCALLTYPE GetStatus(DWORD* s) override {
    *s = KVTS_INITIALISED | KVTS_CHANGING | KVTS_MONITORING;
    return S_OK;
  }
  // Moves the manual clock by the whole wait and says the state has not settled. The caller's
  // limit runs out on that clock, with no real time spent.
  HRESULT STDMETHODCALLTYPE WaitState(DWORD ms) override {
    ++waits;
    clock_.AdvanceMs(ms);
    return S_FALSE;
  }
  // The operations from here on give fixed answers so that the class can be instantiated; the test
  // relies on GetStatus and WaitState.
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetHostValue(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetMixer(IKVMixer*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Init(const KVTRANSPORTTIMING*, DWORD, DWORD, DWORD, KVTRANSPORTCALLBACK, DWORD_PTR,
                                 HKVMETRIC) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Terminate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetReferenceClock(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMixerClockSource(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAdviseHold(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FireAdvises() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CanEnableExternalSync(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnableExternalSync(int, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CanGenerateSync(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GenerateSync(int, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRate(double* r) override {
    *r = 1.0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTime(MMTIME*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTransportPosition(int64_t*, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClientValue(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetClientValue(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMetric(DWORD, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMetric(DWORD, const void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTempo(DWORD, int64_t, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetFrameRate(double, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetOffset(DWORD, int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetCurrentPos(int64_t, int64_t, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetLength(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLength(int64_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetLoop(const _tag_looppoint*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLoop(_tag_looppoint*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPreviewLength(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetPreviewLoop(const _tag_looppoint*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumAudioOutputs(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumAudioInputs(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumMixerPorts(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumMixerInputs(void**) override { return E_NOTIMPL; }

 private:
  // Has to be the clock installed by the fixture; advancing another one would never bring the
  // caller to its limit.
  PlatManualClock& clock_;
};

TEST_F(TransportPlay, AWaitOnATransportThatNeverSettlesGivesUp) {
  StuckTransport stuck(clock_);
  // A stack object, so it takes an extra reference for the same reason as the fixture's mixer.
  stuck.AddRef();
  kvengine::Engine().transport = &stuck;
  // The record monitor is on, so the preview start waits for the change.
  EXPECT_EQ(Transport_StartPreview(0, kSecond, nullptr, 1.0), E_FAIL);
  // Each wait lasts 100 ms, so the count is the limit divided by 100; a limit of 1000 ms, for
  // example, would give 10 waits.
  EXPECT_EQ(stuck.waits, static_cast<int>(kvengine::kSettleLimitMs / 100));
  // The stuck transport goes out of scope here, so the engine must point to the fixture's one
  // again first.
  kvengine::Engine().transport = t_;
}

TEST_F(TransportPlay, AMidiPreviewPlaysThroughTheMixersMidiCallsAndReadsThePreviewBus) {
  auto* bus = new PreviewBusPort();
  mixer_.previewBus = bus;
  bus->time = kSecond / 4;
  mixer_.Clear();
  ASSERT_EQ(Transport_StartMIDIPreview(0, kSecond, nullptr), S_OK);
  EXPECT_EQ(Transport_GetStatus() & (KVTS_PREVIEW | KVTS_MIDIPREVIEW), KVTS_PREVIEW | KVTS_MIDIPREVIEW);
  EXPECT_EQ(mixer_.Calls(),
            (std::vector<std::string>{"rate 1.000000", "midi cue preview 0", "midi play preview 0"}));
  EXPECT_EQ(bus->Refs(), 2u);  // held while the preview runs
  // The preview is where its bus says, whatever the clock does.
  clock_.AdvanceMs(700);
  EXPECT_EQ(Transport_GetPreviewPos(), kSecond / 4);
  // The mixer is told of the new place, but the position goes on coming from the bus, so the test
  // moves the bus time itself afterwards.
  ASSERT_EQ(Transport_SeekMIDIPreview(kSecond / 2, -1, -1, -1, 0), S_OK);
  EXPECT_EQ(mixer_.Calls().back(), "midi seek preview 5000000");
  // 1.1 s on the bus against a length of 1 s. The worker step compares the bus time, not the
  // clock's 700 ms, with the end.
  bus->time = 11 * kSecond / 10;
  EXPECT_EQ(Transport_GetPreviewPos(), 11 * kSecond / 10);
  Object()->ServiceWorker();  // past its end
  EXPECT_EQ(Transport_GetStatus() & (KVTS_PREVIEW | KVTS_MIDIPREVIEW), 0u);
  EXPECT_EQ(mixer_.Calls().back(), "midi stop preview");
  EXPECT_EQ(bus->Refs(), 1u);
  // The mixer forgets the bus before the test gives up the last reference, so GetPort cannot hand
  // out a deleted object.
  mixer_.previewBus = nullptr;
  bus->Release();
}

TEST_F(TransportPlay, ASeekOfARunningAudioPreviewMovesTheMixerAndItsClock) {
  auto* bus = new PreviewBusPort();
  mixer_.previewBus = bus;
  ASSERT_EQ(Transport_StartPreview(0, kSecond, nullptr, 1.0), S_OK);
  EXPECT_EQ(bus->Refs(), 1u);  // a sub-device preview runs by the clock
  clock_.AdvanceMs(100);
  EXPECT_EQ(Transport_GetPreviewPos(), kSecond / 10);
  ASSERT_EQ(Transport_SeekPreview(kSecond / 2, -1, 0, kSecond, 1), S_OK);
  EXPECT_EQ(mixer_.Calls().back(), "seek preview 5000000 loop 1");
  // 0.5 s from the seek plus 100 ms: the seek also restarts the time from which the preview is
  // measured.
  clock_.AdvanceMs(100);
  EXPECT_EQ(Transport_GetPreviewPos(), 6 * kSecond / 10);
  ASSERT_EQ(Transport_StopPreview(0xA0000000u, 0), S_OK);
  // Stopped, a seek only moves the stored position.
  mixer_.Clear();
  ASSERT_EQ(Transport_SeekPreview(kSecond / 5, -1, -1, -1, 0), S_OK);
  EXPECT_TRUE(mixer_.Calls().empty());
  EXPECT_EQ(Transport_GetPreviewPos(), kSecond / 5);
  mixer_.previewBus = nullptr;
  bus->Release();
}

TEST_F(TransportPlay, ARunTakesTheFirstRunningClockAsItsReferenceClock) {
  auto* device = new DeviceClock();
  // Begins at 5000 ms rather than 0, so a run that used the device's absolute time instead of the
  // time since its start would show 5 s too much.
  device->ms = 5000;
  mixer_.clock = device;
  ASSERT_EQ(t_->SetMixer(&mixer_), S_OK);  // the clocks are made again with the mixer's
  IUnknown* reference = nullptr;
  ASSERT_EQ(t_->StartPlayback(kPlay, 0), S_OK);
  ASSERT_EQ(t_->GetReferenceClock(reinterpret_cast<void**>(&reference)), S_OK);
  // The pointers are compared as IUnknown reached by way of IKvClock, the base that the
  // transport's clock pointer has to match.
  EXPECT_EQ(reference, static_cast<IUnknown*>(static_cast<IKvClock*>(device)));
  reference->Release();
  // The run follows the device's clock, not the system's.
  clock_.AdvanceMs(1000);
  device->ms = 5300;
  EXPECT_EQ(Position(), 3 * kSecond / 10);
  ASSERT_EQ(t_->StopPlayback(kPlay), S_OK);
  // Stopped, the reference is the list's default clock again; an idle
  // device clock is passed over at the next start.
  ASSERT_EQ(t_->GetReferenceClock(reinterpret_cast<void**>(&reference)), S_OK);
  EXPECT_NE(reference, static_cast<IUnknown*>(static_cast<IKvClock*>(device)));
  reference->Release();
  device->idle = 1;
  ASSERT_EQ(t_->StartPlayback(kPlay, 0), S_OK);
  ASSERT_EQ(t_->GetReferenceClock(reinterpret_cast<void**>(&reference)), S_OK);
  EXPECT_NE(reference, static_cast<IUnknown*>(static_cast<IKvClock*>(device)));
  reference->Release();
  // The device clock stands still at 5300 ms now, so the 0.2 s must come from the system clock.
  clock_.AdvanceMs(200);
  EXPECT_EQ(Position(), 2 * kSecond / 10);
  ASSERT_EQ(t_->StopPlayback(kPlay), S_OK);
  // SetMixer runs again with no clock on offer, so the transport's clocks are made anew without
  // the device before the test drops its own reference.
  mixer_.clock = nullptr;
  ASSERT_EQ(t_->SetMixer(&mixer_), S_OK);
  device->Release();
}

}  // namespace

namespace {

using Calls = std::vector<std::string>;

// Each video mode reaches its own row of the group: the cue before the
// start, the seek once the mixer moved, the stop with the ports' stop.
TEST_F(TransportPlay, VideoModesDriveTheirRowOfTheVideoGroup) {
  // The expected calls cover a start at 0, a seek to 0.5 s and a stop. With 0x80000000 the start
  // gives "cue 0", "clock", "play 0", the seek "seek 5000000" and the stop "stop", "clock". With
  // both bits the seek and stop use the first row's calls, and with neither bit the group only has
  // its clock set.
  struct Case {
    DWORD mode;
    Calls calls;
  } const cases[] = {
      {0x80000000u, {"cue 0", "clock", "play 0", "seek 5000000", "stop", "clock"}},
      {0x40000000u, {"cue low", "clock", "play low", "seek low 5000000", "stop low", "clock"}},
      {0xC0000000u, {"cue both", "clock", "play both", "seek 5000000", "stop", "clock"}},
      {0u, {"clock", "clock"}},
  };
  for (const Case& c : cases) {
    auto* group = new LogVideoGroup();
    Object()->UseVideoGroup(group);
    ASSERT_EQ(t_->StartPlayback(kPlay | c.mode, 0), S_OK);
    // Passes no video bits, yet the seek reaches the right row: the mode is remembered from the
    // start.
    ASSERT_EQ(t_->Seek(kPlay, kSecond / 2, -1, 1, nullptr), S_OK);
    ASSERT_EQ(t_->StopPlayback(kPlay | c.mode), S_OK);
    EXPECT_EQ(group->calls, c.calls) << std::hex << c.mode;
    // Detached before the test releases the group, so the transport is not left using it for the
    // next case.
    Object()->UseVideoGroup(nullptr);
    group->Release();
  }
}

TEST_F(TransportPlay, AFailingVideoCueEndsTheStartAndPreviewsReachThePreviewRow) {
  auto* group = new LogVideoGroup();
  Object()->UseVideoGroup(group);
  group->cueResult = E_ACCESSDENIED;
  // The cue's own error comes back from the start. The client is still told that the run stopped,
  // although it never got going.
  EXPECT_EQ(t_->StartPlayback(kPlay | 0x80000000u, 0), E_ACCESSDENIED);
  EXPECT_FALSE(Running());
  EXPECT_TRUE(client_.Saw(KVTM_STOPPED));

  group->calls.clear();
  // No preview is running, so the mixer hears nothing of this seek, but the video group does and
  // shows the picture at 2000000.
  ASSERT_EQ(Transport_SeekPreview(kSecond / 5, -1, -1, -1, 0), S_OK);
  ASSERT_EQ(Transport_StartPreview(0, kSecond, nullptr, 1.0), S_OK);
  ASSERT_EQ(Transport_StopPreview(0xA0000000u, 0), S_OK);
  // The cue's error is still set from above; the preview starts all the same, since the preview
  // row has its own cue.
  EXPECT_EQ(group->calls,
            (Calls{"preview seek 2000000", "preview clock", "preview cue 0", "preview play 0", "preview stop"}));
  Object()->UseVideoGroup(nullptr);
  group->Release();
}

}  // namespace
