// Fakes of the engine's neighbours for the engine tests: a mixer that
// records what the flat functions and the notification ask of it, and a
// program callback that records messages and answers from a table.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "tarnk/engine/engine.h"

namespace engine_test {

// Answers the engine from public fields that a test sets beforehand, and keeps what the engine
// sent for the test to read afterwards. FakeMixer logs stream, seek and flush calls as text in
// order of arrival, while its setters store their arguments in fields. RecordingClient does the
// same for callback messages, finding its ClientLog through the context value. Nothing here locks,
// so calls and reads must not overlap.
class FakeMixer final : public PlatComObject<IKVMixer> {
 public:
  std::vector<std::string> calls;
  HRESULT startPlayResult = S_OK;
  EMIXERTYPE type = KVMIXER_STEREO;
  DWORD pairs = 1;
  LONG previewPort = 0;
  // Starts at 99 so that a test can tell an assigned -1 from no call at all.
  LONG assignedMetronome = 99;
  int64_t outputValue = -2;
  _tag_looppoint lastLoop{};
  DWORD lastLoopKind = 0;

  // Reads the count through Release's return value: with two holders it goes to 3 and back to 2.
  // The caller must hold a reference, or the Release would be the last.
  ULONG Refs() {
    AddRef();
    return Release();
  }
  HRESULT STDMETHODCALLTYPE GetMixerType(EMIXERTYPE* t) override {
    *t = type;
    return S_OK;
  }
  // Fills in only the pair count; the other outputs keep whatever the caller put there.
  HRESULT STDMETHODCALLTYPE GetConfiguration(EMIXERTYPE*, DWORD*, DWORD* p, DWORD*, DWORD*) override {
    if (p) *p = pairs;
    return S_OK;
  }
  LONG STDMETHODCALLTYPE GetPortCount(EBUSTYPE t) override { return static_cast<LONG>(t) * 10; }
  LONG STDMETHODCALLTYPE GetPreviewPort() override { return previewPort; }
  HRESULT STDMETHODCALLTYPE AssignMetronomePort(LONG pair) override {
    assignedMetronome = pair;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsPlayPrepared() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StartPlayStreams() override {
    calls.push_back("StartPlayStreams");
    return startPlayResult;
  }
  HRESULT STDMETHODCALLTYPE StopPlayStreams() override {
    calls.push_back("StopPlayStreams");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StartPreviewStreams() override {
    calls.push_back("StartPreviewStreams");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StopPreviewStreams() override {
    calls.push_back("StopPreviewStreams");
    // Differs from the 8 of StopMIDIPreviewStreams, so a test can see whose answer was passed on.
    return 7;
  }
  HRESULT STDMETHODCALLTYPE StartMIDIPreviewStreams(DWORD_PTR, DWORD_PTR) override {
    calls.push_back("StartMIDIPreviewStreams");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StopMIDIPreviewStreams() override {
    calls.push_back("StopMIDIPreviewStreams");
    return 8;
  }
  HRESULT STDMETHODCALLTYPE SetOutputValue(int64_t v) override {
    outputValue = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetLoop(int64_t, int64_t, DWORD kind, const _tag_looppoint* loop) override {
    // Copies the loop, so the caller's may go away afterwards; unlike in SeekPorts, it must not be
    // null.
    lastLoop = *loop;
    lastLoopKind = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SeekPorts(int64_t time, int64_t end, DWORD mode, const _tag_looppoint* loop) override {
    // A seek from 10 to 20 in mode 2 with a loop is logged as "SeekPorts 10 20 2 loop".
    calls.push_back("SeekPorts " + std::to_string(time) + " " + std::to_string(end) + " " + std::to_string(mode) +
                    (loop ? " loop" : ""));
    // Fails after logging, so a test can check how the caller carries on.
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE FlushBus(EBUSTYPE type, LONG bus, int64_t, int64_t) override {
    calls.push_back("FlushBus " + std::to_string(type) + " " + std::to_string(bus));
    return S_OK;
  }
};

// The program's callback: records (message, extra) and answers from
// `answers` (1 when the table has no entry).
struct ClientLog {
  std::vector<DWORD> messages;
  std::map<DWORD, LONG> answers;
  DWORD_PTR lastContext = 0;
};

inline LONG CALLBACK RecordingClient(IKVTransport*, DWORD message, DWORD* flags, DWORD_PTR context, void*,
                                     DWORD) {
  (void)flags;
  // The context must be the address of a ClientLog that outlives the callback's registration.
  auto* log = reinterpret_cast<ClientLog*>(context);
  log->messages.push_back(message);
  log->lastContext = context;
  auto it = log->answers.find(message);
  return it == log->answers.end() ? 1 : it->second;
}

}  // namespace engine_test
