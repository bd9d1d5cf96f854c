// Device requests reaching the host: one of each kind per batch, moves
// posted while the transport runs, tempos in beats per minute.
#include "softsynths/rewire/rwrequests.h"

#include "softsynths/rewire/rwdriver.h"
#include "tarnk/engine/imixer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Stands for the driver: a real object, as the proxy asks it for interfaces.
class RwRequestsDriver final : public PlatComObject<IUnknown> {};

// Records the host calls the request step makes.
class RwRequestsHost final : public IKvHostTransport {
 public:
  // Answers for just two interfaces and hands out this same object for both. On refusal the
  // caller's pointer is left unwritten, so it must look at the result first.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IKvHostTransport) return E_NOINTERFACE;
    *out = this;
    return S_OK;
  }
  // AddRef and Release answer a constant 1 because the host is a local variable of each test: its
  // scope ends its life, and a count that reached zero must not delete it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetImplementation(IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Call1(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return Log("TimeToPulses"); }
  // The third word is an address the caller wants filled, so it has to point at a live LONGLONG.
  // Casting the pulses back to signed keeps a move before zero negative: -15360 gives -153600000.
  HRESULT STDMETHODCALLTYPE Call2(DWORD_PTR ppq, DWORD_PTR pulses, DWORD_PTR time, DWORD_PTR) override {
    // 1 ms per tick, for a visible conversion.
    *reinterpret_cast<LONGLONG*>(time) = static_cast<LONGLONG>(pulses) * 10000;
    return Log("PulsesToTime " + std::to_string(ppq) + " " + std::to_string(static_cast<LONGLONG>(pulses)));
  }
  HRESULT STDMETHODCALLTYPE Call3(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return Log("GetPosition"); }
  HRESULT STDMETHODCALLTYPE Call4(DWORD_PTR, DWORD_PTR pulses, DWORD_PTR, DWORD_PTR) override {
    return Log("SetPosition " + std::to_string(static_cast<LONGLONG>(pulses)));
  }
  HRESULT STDMETHODCALLTYPE Call5(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return Log("GetTempo"); }
  // The tempo arrives as the bit pattern of a double inside an integer word, so it is copied out
  // byte for byte; a numeric cast would turn the bits into a huge integer. This relies on
  // DWORD_PTR being eight bytes wide, as the double is.
  HRESULT STDMETHODCALLTYPE Call6(DWORD_PTR, DWORD_PTR pulses, DWORD_PTR bpm, DWORD_PTR) override {
    double v;
    std::memcpy(&v, &bpm, sizeof v);
    char text[64];
    // Three fixed decimals make the text comparable as a string: a tempo of 128.5 is logged as
    // "128.500".
    std::snprintf(text, sizeof text, "Tempo %lld %.3f", static_cast<long long>(pulses), v);
    return Log(text);
  }
  HRESULT STDMETHODCALLTYPE Call7(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return Log("Call7"); }
  HRESULT STDMETHODCALLTYPE Call8(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return Log("GetSignature"); }
  HRESULT STDMETHODCALLTYPE Call9(DWORD_PTR, DWORD_PTR pulses, DWORD_PTR n, DWORD_PTR d) override {
    return Log("Signature " + std::to_string(pulses) + " " + std::to_string(n) + "/" + std::to_string(d));
  }
  HRESULT STDMETHODCALLTYPE Call10(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return Log("GetLoop"); }
  // Both words are addresses: the first leads to two LONGLONGs, start then end, the second to a
  // LONG. They are read during the call, so the caller may keep them on its stack.
  HRESULT STDMETHODCALLTYPE Call11(DWORD_PTR, DWORD_PTR span, DWORD_PTR on, DWORD_PTR) override {
    auto* s = reinterpret_cast<const LONGLONG*>(span);
    return Log("SetLoop " + std::to_string(s[0]) + " " + std::to_string(s[1]) + " " +
               std::to_string(*reinterpret_cast<const LONG*>(on)));
  }
  // The caller's word first, as plug-ins hand it to the engine's proxy.
  HRESULT STDMETHODCALLTYPE BusCall(DWORD_PTR driver, DWORD_PTR kind, DWORD_PTR value, DWORD_PTR) override {
    // A matching driver adds nothing to the text and a different one adds a suffix, so comparing
    // the log checks the driver word as well. The value is logged signed, which makes an all-ones
    // word read as -1.
    return Log("Notify " + std::to_string(kind) + " " + std::to_string(static_cast<LONGLONG>(value)) +
               (driver == reinterpret_cast<DWORD_PTR>(expectedDriver) ? "" : " (wrong driver)"));
  }
  HRESULT STDMETHODCALLTYPE NotifyObject(DWORD_PTR, DWORD_PTR, LONG kind, IUnknown* object) override {
    return Log("NotifyObject " + std::to_string(kind) + (object ? " device" : ""));
  }
  // Tests compare this whole list, so a call too many, a missing one or a changed order fails
  // them.
  std::vector<std::string> calls;
  // Set this before running a batch; while it is null, a notice that carries a real driver is
  // logged as wrong.
  IUnknown* expectedDriver = nullptr;

 private:
  HRESULT Log(const std::string& s) {
    calls.push_back(s);
    return S_OK;
  }
};

// The event starts zeroed, so bytes beyond the three words, and words the caller leaves out, are 0
// rather than stack contents.
RwEvent RwRequestsTest_Event(uint16_t type, int32_t w0 = 0, int32_t w1 = 0, int32_t w2 = 0) {
  RwEvent e{};
  e.type = type;
  RwEvent_SetWord(&e, 0, w0);
  RwEvent_SetWord(&e, 1, w1);
  RwEvent_SetWord(&e, 2, w2);
  return e;
}

TEST(RwRequests, OnlyTheFirstOfEachKindRunsAndTempoIsInBpm) {
  RwRequestQueue queue;
  EXPECT_EQ(queue.Queue(RwRequestsTest_Event(RW_EVENT_MOVE, 15360)), S_OK);
  // The second move is accepted with S_OK as well, yet only 15360 appears in the log: the answer
  // from Queue does not promise that the request will run.
  EXPECT_EQ(queue.Queue(RwRequestsTest_Event(RW_EVENT_MOVE, 99)), S_OK);
  // The event carries thousandths of a beat per minute: 128500 reaches the host as 128.500.
  EXPECT_EQ(queue.Queue(RwRequestsTest_Event(RW_EVENT_TEMPO, 128500)), S_OK);
  RwEvent sig = RwRequestsTest_Event(RW_EVENT_SIGNATURE);
  // A signature uses single payload bytes instead of whole words: 3 and 8 become 3/8.
  sig.payload[0] = 3;
  sig.payload[1] = 8;
  EXPECT_EQ(queue.Queue(sig), S_OK);
  // Play and stop count as different kinds, so the stop does not displace the play and both are
  // notified.
  EXPECT_EQ(queue.Queue(RwRequestsTest_Event(RW_EVENT_PLAY)), S_OK);
  EXPECT_EQ(queue.Queue(RwRequestsTest_Event(RW_EVENT_STOP)), S_OK);
  // MIDI and port changes are events but not requests to the host; they are refused here and leave
  // no trace in the log below.
  EXPECT_EQ(queue.Queue(RwRequestsTest_Event(RW_EVENT_MIDI)), E_UNEXPECTED);
  EXPECT_EQ(queue.Queue(RwRequestsTest_Event(RW_EVENT_PORTS_CHANGED)), E_UNEXPECTED);

  RwRequestsDriver driver;
  RwRequestsHost host;
  host.expectedDriver = &driver;
  RwRequestTransport stopped;
  // Tempo and signature are placed at this position, not at the 15360 the move before them asked
  // for: the snapshot stays as it was for the whole batch.
  stopped.position = 30720;
  EXPECT_EQ(RwRequests_Run(queue.Take(), &host, &driver, stopped), 0);
  std::vector<std::string> want = {"SetPosition 15360", "Tempo 30720 128.500", "Signature 30720 3/8", "Notify 3 -1",
                                   "Notify 4 -1"};
  EXPECT_EQ(host.calls, want);
  // Take emptied the queue in the run above, so this one gets an empty batch, which is answered
  // with 1 instead of 0.
  EXPECT_EQ(RwRequests_Run(queue.Take(), &host, &driver, stopped), 1) << "the batch was taken";
}

TEST(RwRequests, MovesWhileRunningArePostedAndEqualLoopsMakeNoCall) {
  RwRequestsDriver driver;
  RwRequestsHost host;
  host.expectedDriver = &driver;
  RwRequestTransport running;
  // This flag alone changes how a move travels: stopped, it is a SetPosition in pulses; running,
  // the pulses are converted to time and posted as notice 5.
  running.running = true;
  running.loopStart = 0;
  running.loopEnd = 61440;
  // The loop request below carries 5 in its third word, yet it equals this 1: only zero or nonzero
  // counts. With the same start and end, no SetLoop follows.
  running.loopOn = 1;
  std::vector<RwEvent> batch = {RwRequestsTest_Event(RW_EVENT_MOVE, -15360),
                                RwRequestsTest_Event(RW_EVENT_LOOP, 0, 61440, 5)};
  RwRequests_Run(batch, &host, &driver, running);
  std::vector<std::string> want = {"PulsesToTime 15360 -15360", "Notify 5 -153600000"};
  EXPECT_EQ(host.calls, want);

  host.calls.clear();
  // Start and switch now both differ from the snapshot, so the full span goes out together with
  // the new switch value.
  RwRequests_Run({RwRequestsTest_Event(RW_EVENT_LOOP, 15360, 61440, 0)}, &host, &driver, running);
  want = {"SetLoop 15360 61440 0"};
  EXPECT_EQ(host.calls, want);
  // The result is 0 here too, so 0 does not tell that a host received anything.
  EXPECT_EQ(RwRequests_Run(batch, nullptr, &driver, running), 0) << "without a host the batch is dropped";
}

// What the program behind the engine's proxy receives: the bus operation
// as the proxy hands it on (kind, value, bus, value2).
class RwRequestsProgram final : public PlatComObject<IKvHostTransport> {
 public:
  HRESULT STDMETHODCALLTYPE SetImplementation(IUnknown*) override { return S_OK; }
// These calls log only their name, so one that arrives unexpectedly shows up in the comparison.
// Call2 is written out by hand because its caller reads the time it stores.
#define RWREQUESTS_PROGRAM_CALL(n) \
  HRESULT STDMETHODCALLTYPE Call##n(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return Log("Call" #n); }
  RWREQUESTS_PROGRAM_CALL(1)
  RWREQUESTS_PROGRAM_CALL(3)
  RWREQUESTS_PROGRAM_CALL(4)
  RWREQUESTS_PROGRAM_CALL(5)
  RWREQUESTS_PROGRAM_CALL(6)
  RWREQUESTS_PROGRAM_CALL(7)
  RWREQUESTS_PROGRAM_CALL(8)
  RWREQUESTS_PROGRAM_CALL(9)
  RWREQUESTS_PROGRAM_CALL(10)
  RWREQUESTS_PROGRAM_CALL(11)
#undef RWREQUESTS_PROGRAM_CALL
  HRESULT STDMETHODCALLTYPE Call2(DWORD_PTR, DWORD_PTR pulses, DWORD_PTR time, DWORD_PTR) override {
    *reinterpret_cast<LONGLONG*>(time) = static_cast<LONGLONG>(pulses) * 10000;
    return Log("PulsesToTime");
  }
  // The words sit one place earlier than in RwRequestsHost: the kind comes first, as the driver
  // word has been used up by the proxy. A nonzero bus adds a suffix, so expected texts without it
  // also check that no bus was passed.
  HRESULT STDMETHODCALLTYPE BusCall(DWORD_PTR kind, DWORD_PTR value, DWORD_PTR bus, DWORD_PTR value2) override {
    return Log("Notify " + std::to_string(kind) + " " + std::to_string(static_cast<LONGLONG>(value)) + " " +
               std::to_string(static_cast<LONGLONG>(value2)) + (bus ? " bus" : ""));
  }
  HRESULT STDMETHODCALLTYPE NotifyObject(DWORD_PTR, DWORD_PTR, LONG kind, IUnknown* object) override {
    return Log("NotifyObject " + std::to_string(kind) + (object ? " device" : ""));
  }
  std::vector<std::string> calls;

 private:
  HRESULT Log(const std::string& s) {
    calls.push_back(s);
    return S_OK;
  }
};

// A mixer for the engine's proxy to gate on: live and not prepared for
// play (the program stopped, where a device's play request matters most),
// or rendering offline.
class RwRequestsMixer final : public PlatComObject<IKVMixer> {
 public:
  // Both answers are success codes, so a caller has to compare with S_OK; SUCCEEDED would take the
  // live mixer for a rendering one.
  HRESULT STDMETHODCALLTYPE IsRenderPrepared() override { return rendering ? S_OK : S_FALSE; }
  bool rendering = false;
};

// The real driver's play, stop and posted move through the engine's own
// proxy reach the program's transport notice, with no bus, whether the
// mixer is prepared or not; an object that is neither a driver nor an
// instrument with a bus is still refused, and an offline render lets
// nothing through.
TEST(RwRequests, TransportRequestsThroughTheEngineProxyReachTheProgram) {
  auto proxy = PlatComPtr<IKvHostTransport>::Adopt(kvengine::NewHostTransportProxy());
  ASSERT_TRUE(proxy);
  auto program = PlatComPtr<RwRequestsProgram>::Adopt(new RwRequestsProgram);
  ASSERT_EQ(proxy->SetImplementation(program.get()), S_OK);
  auto mixer = PlatComPtr<RwRequestsMixer>::Adopt(new RwRequestsMixer);
  kvengine::HostTransportProxy_SetMixer(proxy.get(), mixer.get());
  auto driver = PlatComPtr<KvReWireMixerDriver>::Adopt(new KvReWireMixerDriver());
  IUnknown* driverObject = static_cast<IKvSoftSynthDriver*>(driver.get());

  RwRequestTransport running;
  running.running = true;
  const std::vector<RwEvent> batch = {RwRequestsTest_Event(RW_EVENT_PLAY), RwRequestsTest_Event(RW_EVENT_STOP),
                                      RwRequestsTest_Event(RW_EVENT_MOVE, 15360)};
  // The mixer answers S_FALSE during this run. The move becomes 15360 * 10000 = 153600000 with a
  // second value of 0, while play and stop carry -1 in both.
  EXPECT_EQ(RwRequests_Run(batch, proxy.get(), driverObject, running), 0);
  EXPECT_EQ(program->calls, (std::vector<std::string>{"Notify 3 -1 -1", "Notify 4 -1 -1", "PulsesToTime",
                                                      "Notify 5 153600000 0"}));

  auto plain = PlatComPtr<RwRequestsDriver>::Adopt(new RwRequestsDriver);
  EXPECT_EQ(proxy->BusCall(reinterpret_cast<DWORD_PTR>(static_cast<IUnknown*>(plain.get())), kRwNotifyPlay,
                           static_cast<DWORD_PTR>(-1), static_cast<DWORD_PTR>(-1)),
            E_NOINTERFACE);
  EXPECT_EQ(proxy->BusCall(0, kRwNotifyPlay, 0, 0), E_NOINTERFACE);

  program->calls.clear();
  mixer->rendering = true;
  EXPECT_EQ(RwRequests_Run(batch, proxy.get(), driverObject, running), 0);
  // The conversion still gets through because it only computes a time; the three notices are held
  // back, and the run returns 0 all the same.
  EXPECT_EQ(program->calls, (std::vector<std::string>{"PulsesToTime"})) << "nothing reaches a rendering program";
  mixer->rendering = false;

  // A ports notice passes the proxy whole; with no program behind it, it
  // was not delivered.
  EXPECT_EQ(proxy->NotifyObject(0, 0, 4, driverObject), S_OK);
  EXPECT_EQ(program->calls.back(), "NotifyObject 4 device");
  // The proxy is detached from the mixer, then from the program, while both objects are still
  // alive.
  kvengine::HostTransportProxy_Forget(proxy.get(), mixer.get());
  ASSERT_EQ(proxy->SetImplementation(nullptr), S_OK);
  // S_FALSE passes a SUCCEEDED test, so a sender that needs delivery has to check for S_OK.
  EXPECT_EQ(proxy->NotifyObject(0, 0, 4, driverObject), S_FALSE);
}

}  // namespace
