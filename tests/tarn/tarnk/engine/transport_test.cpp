// The transport object's simple operations, its advise clock, its command
// lock and the engine's notification function.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine_fakes.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"
#include "tarnk/devices/ivideo.h"
#include "tarnk/engine/engine_state.h"
#include "tarnk/engine/transport.h"

namespace {

using engine_test::ClientLog;
using engine_test::FakeMixer;

// A transport made by the factory, initialised without devices.
struct TransportFixture {
  // Creates the transport without initialising it, so a test can also look at the state before
  // Init. EXPECT is used because gtest's ASSERT macros return from the function, which a
  // constructor does not allow.
  TransportFixture() {
    EXPECT_EQ(KvAudio_CreateTransport(reinterpret_cast<void**>(&t)), S_OK);
  }
  // Terminate is called whether or not Init ever ran; the first test below depends on that.
  ~TransportFixture() {
    t->Terminate();
    t->Release();
  }
  HRESULT Init(KVTRANSPORTCALLBACK cb = nullptr, DWORD_PTR ctx = 0) {
    const KVTRANSPORTTIMING timing{4, {}};
    return t->Init(&timing, 20, 0, 0, cb, ctx, nullptr);
  }
  kvengine::Transport* Object() { return static_cast<kvengine::Transport*>(t); }
  IKVTransport* t = nullptr;
};

TEST(Transport, OperationsBeforeInitAnswerUnexpected) {
  TransportFixture f;
  // Starts at 77 to show that GetStatus writes 0 even when it fails.
  DWORD status = 77;
  EXPECT_EQ(f.t->GetStatus(&status), E_UNEXPECTED);
  EXPECT_EQ(status, 0u);
  int64_t v = 0;
  _tag_looppoint loop{};
  EXPECT_EQ(f.t->GetTransportPosition(&v, 0, 0), E_UNEXPECTED);
  EXPECT_EQ(f.t->SetLength(5), E_UNEXPECTED);
  EXPECT_EQ(f.t->SetLoop(&loop), E_UNEXPECTED);
  EXPECT_EQ(f.t->WaitState(0), E_UNEXPECTED);
  EXPECT_EQ(f.t->CanEnableExternalSync(1), E_UNEXPECTED);
  EXPECT_EQ(f.t->SetMixer(nullptr), E_UNEXPECTED);
}

TEST(Transport, InitReportsAndSimpleOperationsAnswer) {
  TransportFixture f;
  ClientLog log;
  ASSERT_EQ(f.Init(engine_test::RecordingClient, reinterpret_cast<DWORD_PTR>(&log)), S_OK);
  EXPECT_EQ(log.messages, std::vector<DWORD>{KVTM_INITIALISED});
  // Passes no callback this time and still gets S_OK.
  EXPECT_EQ(f.Init(), S_OK);  // a second Init changes nothing
  DWORD status = 0;
  EXPECT_EQ(f.t->GetStatus(&status), S_OK);
  EXPECT_EQ(status, KVTS_INITIALISED);

  int64_t length = 0;
  EXPECT_EQ(f.t->GetLength(&length), S_OK);
  // The length before one is set: 86400 seconds of 10000000 units each, which is 24 hours.
  EXPECT_EQ(length, 864000000000LL);
  // A negative length is refused and the old one stays, as the second read confirms.
  EXPECT_EQ(f.t->SetLength(-1), E_INVALIDARG);
  EXPECT_EQ(f.t->GetLength(&length), S_OK);
  EXPECT_EQ(length, 864000000000LL);

  // The calls are made while the table is being built, in the order written; the loop afterwards
  // compares their results and prints the name of the one that differs.
  struct Case {
    const char* name;
    HRESULT got, expected;
  } cases[] = {
      {"CanEnableExternalSync(2)", f.t->CanEnableExternalSync(2), E_NOTIMPL},
      {"CanEnableExternalSync(1)", f.t->CanEnableExternalSync(1), KVS_NOTCONFIGURED},  // no port to follow
      {"CanGenerateSync(2)", f.t->CanGenerateSync(2), E_NOTIMPL},
      {"CanGenerateSync(1)", f.t->CanGenerateSync(1), KVS_NOTCONFIGURED},
      {"SetFrameRate", f.t->SetFrameRate(25.0, 0), S_FALSE},
      {"SetTempo", f.t->SetTempo(120, 0, 0), S_OK},
      {"SetCurrentPos with a time", f.t->SetCurrentPos(10, 0, 0), S_FALSE},
      {"SetPreviewLength(-1)", f.t->SetPreviewLength(-1), E_INVALIDARG},
      {"Reserved27", f.t->Reserved27(0, 0), E_NOTIMPL},
      {"Reserved46", f.t->Reserved46(0), S_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;

  MMTIME smpte{};
  smpte.wType = TIME_SMPTE;
  smpte.u.smpte.hour = 9;
  EXPECT_EQ(f.t->GetTime(&smpte, 0), S_OK);
  EXPECT_EQ(smpte.u.smpte.hour, 9);  // unchanged
  // A format other than SMPTE gets S_FALSE and its value cleared, from 5 to 0, while the SMPTE
  // request above succeeds and leaves the fields as they were.
  MMTIME ms{};
  ms.wType = TIME_MS;
  ms.u.ms = 5;
  EXPECT_EQ(f.t->GetTime(&ms, 0), S_FALSE);
  EXPECT_EQ(ms.u.ms, 0u);

  int64_t metric = 0;
  const int64_t two = 20000000;
  // Metric 1 can be read and written. The others show the three ways to be refused: an unknown
  // number gives S_FALSE, a null pointer E_POINTER, and metric 4 E_NOTIMPL.
  EXPECT_EQ(f.t->GetMetric(1, &metric), S_OK);
  EXPECT_EQ(metric, 10000000);
  EXPECT_EQ(f.t->SetMetric(1, &two), S_OK);
  EXPECT_EQ(f.t->GetMetric(1, &metric), S_OK);
  EXPECT_EQ(metric, two);
  EXPECT_EQ(f.t->GetMetric(17, &metric), S_FALSE);
  EXPECT_EQ(f.t->GetMetric(1, nullptr), E_POINTER);
  EXPECT_EQ(f.t->GetMetric(4, &metric), E_NOTIMPL);

  // The second argument has to be -1 for the position to be taken; with 0 the same call answers
  // S_FALSE in the table above.
  EXPECT_EQ(f.t->SetCurrentPos(1234, -1, 0), S_OK);
  int64_t pos = 0;
  EXPECT_EQ(f.t->GetTransportPosition(&pos, 0, 0), S_OK);
  EXPECT_EQ(pos, 1234);
  EXPECT_EQ(f.t->GetTransportPosition(&pos, 0, 1), S_OK);  // the follower, not locked
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(f.t->GetTransportPosition(&pos, 0, 17), S_FALSE);
}

TEST(Transport, VideoBitsMakeTheVideoDeviceGroup) {
  for (DWORD flags : {0u, 0x40000000u}) {
    TransportFixture f;
    const KVTRANSPORTTIMING timing{4, {}};
    ASSERT_EQ(f.t->Init(&timing, 20, flags, 0, nullptr, 0, nullptr), S_OK);
    void* walk = nullptr;
    // Without the video bit there is no group: asking for its interface fails, while the
    // enumeration call answers S_FALSE.
    if (!flags) {
      EXPECT_EQ(f.t->QueryInternalInterface(IID_IKvEnumVideoOutputs, &walk), E_NOINTERFACE);
      EXPECT_EQ(f.t->EnumVideoInputs(&walk), S_FALSE);
      continue;
    }
    ASSERT_EQ(f.t->QueryInternalInterface(IID_IKvEnumVideoOutputs, &walk), S_OK);
    auto* outputs = static_cast<IKvEnumVideoOutputs*>(walk);
    IKvVideoOutput* items[4] = {};
    ULONG fetched = 4;
    // Four items are asked for and three arrive, still with S_OK, so a caller has to go by fetched
    // and not by the result. Each item comes with a reference that the test must release.
    EXPECT_EQ(outputs->Next(4, items, &fetched), S_OK);
    EXPECT_EQ(fetched, 3u);
    for (ULONG i = 0; i < fetched; ++i) items[i]->Release();
    outputs->Release();
    void* group = nullptr;
    ASSERT_EQ(f.t->QueryInternalInterface(IID_IKvVideoDeviceGroup, &group), S_OK);
    static_cast<IUnknown*>(group)->Release();
  }
}

TEST(Transport, LoopsOfNoLengthDoNotLoopAndTheMixerHearsOfLoopsAndLength) {
  TransportFixture f;
  ASSERT_EQ(f.Init(), S_OK);
  auto* mixer = new FakeMixer;
  ASSERT_EQ(f.t->SetMixer(mixer), S_OK);
  // A new place moves the mixer's ports too, whatever the mixer answers.
  EXPECT_EQ(f.t->SetCurrentPos(777, -1, 3), S_OK);
  EXPECT_EQ(mixer->calls, std::vector<std::string>{"SeekPorts 777 -1 3"});
  int64_t at = 0;
  EXPECT_EQ(f.t->GetTransportPosition(&at, 0, 0), S_OK);
  EXPECT_EQ(at, 777);
  _tag_looppoint region{};
  region.startTime = 100;
  // A region with no length cannot loop. The start of 100 is kept, but looping is stored as 0
  // although 1 was asked for, and the mixer is told the same.
  region.lengthTime = 0;
  region.looping = 1;
  region.loopingCopy = 1;
  EXPECT_EQ(f.t->SetLoop(&region), S_FALSE);
  _tag_looppoint got{};
  EXPECT_EQ(f.t->GetLoop(&got), S_OK);
  EXPECT_EQ(got.startTime, 100);
  EXPECT_EQ(got.looping, 0);
  EXPECT_EQ(mixer->lastLoop.looping, 0);
  EXPECT_EQ(mixer->lastLoopKind, 1u);

  // -1 keeps a field; kind 2 leaves start and length alone.
  region = {};
  // Only the length and the looping flag change here: the start stays at 100 from the call before.
  region.startTime = -1;
  region.lengthTime = 500;
  region.looping = 1;
  region.loopingCopy = -1;
  f.t->SetLoop(&region);
  f.t->GetLoop(&got);
  EXPECT_EQ(got.startTime, 100);
  EXPECT_EQ(got.lengthTime, 500);
  EXPECT_EQ(got.looping, 1);
  // The start of 7 is ignored for this kind, so the stored region still begins at 100, while the
  // mixer does receive the call with kind 2.
  region.kind = KVLOOP_KIND_FRAMES;
  region.startTime = 7;
  f.t->SetLoop(&region);
  f.t->GetLoop(&got);
  EXPECT_EQ(got.startTime, 100);
  EXPECT_EQ(mixer->lastLoopKind, 2u);

  EXPECT_EQ(f.t->SetLength(777), S_OK);
  EXPECT_EQ(mixer->outputValue, 777);
  // The transport lets go of the mixer before the test releases its own reference.
  f.t->SetMixer(nullptr);
  mixer->Release();
}

// The command lock: the owner may take it again, and only the last release
// frees it for another thread.
TEST(TransportThreads, CommandLockKeepsItsOwnersCount) {
  TransportFixture f;
  ASSERT_EQ(f.Init(), S_OK);
  kvengine::CommandLock& lock = f.Object()->Commands();
  ASSERT_TRUE(lock.Acquire(INFINITE));
  ASSERT_TRUE(lock.Acquire(INFINITE));  // an inner command
  lock.Release();
  HRESULT seen = E_FAIL;
  // WaitState(0) is asked from another thread because the owner could simply take the lock again
  // and would see nothing. Joining before the read of seen keeps the two threads from touching it
  // at once.
  std::thread other([&] { seen = f.t->WaitState(0); });
  other.join();
  EXPECT_EQ(seen, S_FALSE);  // still held by the outer command
  lock.Release();
  std::thread again([&] { seen = f.t->WaitState(0); });
  again.join();
  EXPECT_EQ(seen, S_OK);
}

TEST(Transport, AdviseTableFillsFiresAndFrees) {
  TransportFixture f;
  ASSERT_EQ(f.Init(), S_OK);
  kvengine::AdviseClock* clock = kvengine::NewAdviseClock(f.Object());
  ASSERT_NE(clock, nullptr);
  IReferenceClock* rc = kvengine::AdviseClockInterface(clock);
  // A manual-reset event: it stays signalled through repeated firing and through the wait below.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The semaphore starts at 0 and gains one for each period passed, so its count tells how often
  // the periodic advise fired.
  HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1000, nullptr);

  DWORD_PTR cookie = 0;
  for (int i = 0; i < kvengine::kAdviseSlots; ++i) {
    // Base time plus offset gives the due time, so slot i is due at 100 + i and the cookie is the
    // slot's number.
    ASSERT_EQ(rc->AdviseTime(100, i, event, &cookie), S_OK);
    EXPECT_EQ(cookie, static_cast<DWORD_PTR>(i));
  }
  // The table is full, and the new advise is refused instead of replacing an old one. The periodic
  // table fills separately, with cookies from 64 on.
  EXPECT_EQ(rc->AdviseTime(0, 0, event, &cookie), E_FAIL);
  for (int i = 0; i < kvengine::kAdviseSlots; ++i) {
    ASSERT_EQ(rc->AdvisePeriodic(0, 10, semaphore, &cookie), S_OK);
    EXPECT_EQ(cookie, static_cast<DWORD_PTR>(64 + i));
  }
  EXPECT_EQ(rc->AdvisePeriodic(0, 10, semaphore, &cookie), E_FAIL);
  EXPECT_EQ(rc->AdvisePeriodic(0, 10, semaphore, nullptr), E_POINTER);
  EXPECT_EQ(rc->Unadvise(128), E_FAIL);
  // Keep one periodic advise.
  for (int i = 1; i < kvengine::kAdviseSlots; ++i) EXPECT_EQ(rc->Unadvise(64 + i), S_OK);
  EXPECT_EQ(rc->Unadvise(65), E_FAIL);  // already free

  // Held: nothing fires.
  kvengine::AdviseClockSetHold(clock, true);
  // Position 1000 is past every one-shot's due time, so the hold alone keeps the event
  // unsignalled.
  f.t->SetCurrentPos(1000, -1, 0);
  kvengine::AdviseClockFire(clock);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

  kvengine::AdviseClockSetHold(clock, false);
  f.t->SetCurrentPos(120, -1, 0);  // one-shots due at 100 + 0..20
  kvengine::AdviseClockFire(clock);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // 21 one-shots fired and freed: their slots take new advises first.
  EXPECT_EQ(rc->AdviseTime(0, 0, event, &cookie), S_OK);
  EXPECT_EQ(cookie, 0u);
  // The periodic advise: 12 periods of 10 passed by 120.
  LONG released = 0;
  // ReleaseSemaphore reports the count from before its own release, which is the number of periods
  // fired: 120 / 10 = 12. Had the held position of 1000 counted, it would be higher.
  ReleaseSemaphore(semaphore, 1, &released);
  EXPECT_EQ(released, 12);

  rc->Release();
  CloseHandle(event);
  CloseHandle(semaphore);
}

// The notification function's answers, each message with and without the
// program's callback.
TEST(EngineNotify, AnswersFollowTheMessageTable) {
  auto* mixer = new FakeMixer;
  Mixer_SetActive(mixer);
  ClientLog log;
  // Maps a message to the client's answer. Some answers are there to be overruled: 7 answers 9 but
  // the function returns 0, and 0x2000 answers -1 but S_OK comes back.
  log.answers = {{0, 0}, {1, 5}, {6, 3}, {7, 9}, {0x2000, -1}, {0x8000, 0}, {0x8007, 4}, {0x4000, -2}};
  struct Case {
    DWORD message;
    DWORD flags;
    bool withClient;
    LONG expected;
    bool forwarded;
  } cases[] = {
      {0, 0, true, 0, true},
      {0, 0, false, S_OK, false},
      {1, 0, true, 5, true},
      {1, 0, false, 0, false},
      {6, 0, true, 3, true},
      {6, 0, false, 1, false},  // without a client a stop request keeps playing
      {7, 0, true, 0, true},
      {7, 0, false, 0, false},
      {10, 0, false, 0, false},
      {3, 0, true, 0, false},
      {0xF0, 0, true, 0, false},
      {0x2000, 0, true, S_OK, true},  // always S_OK after the client
      {0x4000, 0, true, -2, true},
      {0x8000, KVTR_PLAY, true, S_OK, true},
      {0x8007, 0, true, 4, true},
      {0x8007, 0, false, 7, false},       // the audio preview stop's result
      {0x8007, KVTR_MIDI, false, 8, false},  // the MIDI preview stop's result
      {0x1234, 0, true, 1, false},         // not in the table: 1, not forwarded
  };
  for (const Case& c : cases) {
    log.messages.clear();
    if (c.withClient)
      Transport_SetClientContext(engine_test::RecordingClient, reinterpret_cast<DWORD_PTR>(&log));
    else
      Transport_SetClientContext(nullptr, 0);
    // The function takes the flags by pointer, so it gets a copy and the table row stays as
    // written.
    DWORD flags = c.flags;
    int64_t position = 0;
    EXPECT_EQ(kvengine::EngineNotify(nullptr, c.message, &flags, 0, &position, 0), c.expected)
        << std::hex << c.message << " client " << c.withClient;
    EXPECT_EQ(!log.messages.empty(), c.forwarded) << std::hex << c.message;
  }
  Transport_SetClientContext(nullptr, 0);
  Mixer_SetActive(static_cast<IKVMixer*>(nullptr));
  mixer->Release();
}

TEST(EngineNotify, StartAndStopMoveTheMixersStreams) {
  auto* mixer = new FakeMixer;
  Mixer_SetActive(mixer);
  ClientLog log;
  log.answers = {{0, 1}};
  Transport_SetClientContext(engine_test::RecordingClient, reinterpret_cast<DWORD_PTR>(&log));
  DWORD flags = KVTR_PLAY;
  // A client answering 1 to message 0 makes the start end with S_FALSE;
  // the play streams stay started.
  EXPECT_EQ(kvengine::EngineNotify(nullptr, 0, &flags, 0, nullptr, 0), 1);
  // A failing stream start comes back as it is, and the client is not asked about it.
  mixer->startPlayResult = E_FAIL;
  EXPECT_EQ(kvengine::EngineNotify(nullptr, 0, &flags, 0, nullptr, 0), E_FAIL);
  EXPECT_EQ(log.messages.size(), 1u);  // a failed stream start is not forwarded
  kvengine::EngineNotify(nullptr, 7, &flags, 0, nullptr, 0);
  kvengine::EngineNotify(nullptr, 0x4007, &flags, 0, nullptr, 0);
  // With the play flag cleared, 0x4007 must leave the streams alone: three notifications follow
  // the starts, but the list below has two stops.
  flags = 0;
  kvengine::EngineNotify(nullptr, 0x4007, &flags, 0, nullptr, 0);
  EXPECT_EQ(mixer->calls, (std::vector<std::string>{"StartPlayStreams", "StartPlayStreams", "StopPlayStreams",
                                                    "StopPlayStreams"}));
  // The program sees its own context, not the transport's.
  EXPECT_EQ(log.lastContext, reinterpret_cast<DWORD_PTR>(&log));
  // Both the client context and the active mixer are shared by the whole program, so they are
  // cleared before log and mixer go away.
  Transport_SetClientContext(nullptr, 0);
  Mixer_SetActive(static_cast<IKVMixer*>(nullptr));
  mixer->Release();
}

}  // namespace
