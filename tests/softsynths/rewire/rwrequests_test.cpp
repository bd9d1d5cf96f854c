// Device requests reaching the host: one of each kind per batch, moves
// posted while the transport runs, tempos in beats per minute.
#include "softsynths/rewire/rwrequests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Records the host calls the request step makes.
class RwRequestsHost final : public IKvHostTransport {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetImplementation(IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Call1(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return Log("TimeToPulses"); }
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
  HRESULT STDMETHODCALLTYPE Call6(DWORD_PTR, DWORD_PTR pulses, DWORD_PTR bpm, DWORD_PTR) override {
    double v;
    std::memcpy(&v, &bpm, sizeof v);
    char text[64];
    std::snprintf(text, sizeof text, "Tempo %lld %.3f", static_cast<long long>(pulses), v);
    return Log(text);
  }
  HRESULT STDMETHODCALLTYPE Call7(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return Log("Call7"); }
  HRESULT STDMETHODCALLTYPE Call8(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return Log("GetSignature"); }
  HRESULT STDMETHODCALLTYPE Call9(DWORD_PTR, DWORD_PTR pulses, DWORD_PTR n, DWORD_PTR d) override {
    return Log("Signature " + std::to_string(pulses) + " " + std::to_string(n) + "/" + std::to_string(d));
  }
  HRESULT STDMETHODCALLTYPE Call10(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return Log("GetLoop"); }
  HRESULT STDMETHODCALLTYPE Call11(DWORD_PTR, DWORD_PTR span, DWORD_PTR on, DWORD_PTR) override {
    auto* s = reinterpret_cast<const LONGLONG*>(span);
    return Log("SetLoop " + std::to_string(s[0]) + " " + std::to_string(s[1]) + " " +
               std::to_string(*reinterpret_cast<const LONG*>(on)));
  }
  HRESULT STDMETHODCALLTYPE BusCall(DWORD_PTR kind, DWORD_PTR value, DWORD_PTR driver, DWORD_PTR) override {
    return Log("Notify " + std::to_string(kind) + " " + std::to_string(static_cast<LONGLONG>(value)) +
               (driver == 77 ? "" : " (wrong driver)"));
  }
  std::vector<std::string> calls;

 private:
  HRESULT Log(const std::string& s) {
    calls.push_back(s);
    return S_OK;
  }
};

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
  EXPECT_EQ(queue.Queue(RwRequestsTest_Event(RW_EVENT_MOVE, 99)), S_OK);
  EXPECT_EQ(queue.Queue(RwRequestsTest_Event(RW_EVENT_TEMPO, 128500)), S_OK);
  RwEvent sig = RwRequestsTest_Event(RW_EVENT_SIGNATURE);
  sig.payload[0] = 3;
  sig.payload[1] = 8;
  EXPECT_EQ(queue.Queue(sig), S_OK);
  EXPECT_EQ(queue.Queue(RwRequestsTest_Event(RW_EVENT_PLAY)), S_OK);
  EXPECT_EQ(queue.Queue(RwRequestsTest_Event(RW_EVENT_STOP)), S_OK);
  EXPECT_EQ(queue.Queue(RwRequestsTest_Event(RW_EVENT_MIDI)), E_UNEXPECTED);
  EXPECT_EQ(queue.Queue(RwRequestsTest_Event(RW_EVENT_PORTS_CHANGED)), E_UNEXPECTED);

  RwRequestsHost host;
  RwRequestTransport stopped;
  stopped.position = 30720;
  EXPECT_EQ(RwRequests_Run(queue.Take(), &host, 77, stopped), 0);
  std::vector<std::string> want = {"SetPosition 15360", "Tempo 30720 128.500", "Signature 30720 3/8", "Notify 3 -1",
                                   "Notify 4 -1"};
  EXPECT_EQ(host.calls, want);
  EXPECT_EQ(RwRequests_Run(queue.Take(), &host, 77, stopped), 1) << "the batch was taken";
}

TEST(RwRequests, MovesWhileRunningArePostedAndEqualLoopsMakeNoCall) {
  RwRequestsHost host;
  RwRequestTransport running;
  running.running = true;
  running.loopStart = 0;
  running.loopEnd = 61440;
  running.loopOn = 1;
  std::vector<RwEvent> batch = {RwRequestsTest_Event(RW_EVENT_MOVE, -15360),
                                RwRequestsTest_Event(RW_EVENT_LOOP, 0, 61440, 5)};
  RwRequests_Run(batch, &host, 77, running);
  std::vector<std::string> want = {"PulsesToTime 15360 -15360", "Notify 5 -153600000"};
  EXPECT_EQ(host.calls, want);

  host.calls.clear();
  RwRequests_Run({RwRequestsTest_Event(RW_EVENT_LOOP, 15360, 61440, 0)}, &host, 77, running);
  want = {"SetLoop 15360 61440 0"};
  EXPECT_EQ(host.calls, want);
  EXPECT_EQ(RwRequests_Run(batch, nullptr, 77, running), 0) << "without a host the batch is dropped";
}

}  // namespace
