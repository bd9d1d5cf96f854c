// A fake instrument for synth-port tests: records what reaches it and
// answers its information record with the texts and flags a test sets.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/taskmem.h"
#include "tarnk/engine/isoftsynth.h"

namespace synth_test {

// A MIDI input standing in as a device's sink: counts its listeners.
class FakeSink final : public PlatComObject<IKvMIDIInput> {
 public:
  int listeners = 0;
  GUID guid{};  // what its record's first four words say
  HRESULT STDMETHODCALLTYPE GetInfo(DWORD* words) override {
    if (words) std::memcpy(words, &guid, sizeof guid);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetInfo(const DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProperty(DWORD, const DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProperty(DWORD, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override {
    if (buffer && length) buffer[0] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsRealDevice(DWORD* out) override {
    if (out) *out = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Open(BYTE**, DWORD*, DWORD*, KVMIDIINCALLBACK, DWORD_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close(BYTE**) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Start() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE QueueBuffer(BYTE*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AddBuffer(BYTE*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AddListener(IKvMIDIOutPort*) override {
    ++listeners;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveListener(IKvMIDIOutPort*) override {
    --listeners;
    return S_OK;
  }
};

class FakeInstrument final : public PlatComObject<IKvSoftSynthDevice> {
 public:
  struct Call {
    char kind;  // 'S' short, 'T' note (PlayNote), 'L' long
    DWORD message;
    int64_t time;
    std::vector<BYTE> bytes;
  };
  std::u16string name = u"Fake Device";
  std::u16string texts[4];
  DWORD inactive = 0;
  DWORD caps = 7;
  HRESULT capsResult = S_OK;
  std::vector<Call> calls;
  // The device side: what Open got and the steps it was asked for.
  DWORD openBuffers = 0;
  int64_t openLatency = 0;
  KVMIDIOUTCALLBACK callback = nullptr;
  void* context = nullptr;
  HRESULT prerollResult = S_OK;
  std::string steps;  // 'O' open, 'C' close, 'P' start at, 'S' start, 'X' stop, 'D' disconnect
  // The bus's steps: 'c' seek, 's' start, 'x' stop, 'a' preview begins,
  // 'd' preview ends; 'p' prepared, 'u' unprepared; the port's arming:
  // 'A' stream begun, 'H' ended.
  std::string busSteps;
  int64_t busTime = -1;
  HRESULT busStartAnswer = S_OK;
  DWORD preparedFrames = 0;
  PlatComPtr<IKvMIDIInput> sink;
  DWORD settings[4] = {0x11223344, 0x77885566, 0x04030201, 0x08070605};
  // Extra outputs of a multi-output instrument.
  std::vector<PlatComPtr<FakeInstrument>> extras;
  // A sine of this frequency (0: nothing) into stereo float blocks.
  double sineHz = 0.0;
  bool playsNotes = false;
  DWORD sampleRate = 48000;
  int64_t rendered = 0;

  // The MIDI ports of its own it lists, when a test gives them (not
  // referenced): such an instrument takes its MIDI through them.
  IKvSynthContainer* container = nullptr;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IKvSynthContainer && container) {
      container->AddRef();
      *out = container;
      return S_OK;
    }
    return PlatComObject<IKvSoftSynthDevice>::QueryInterface(iid, out);
  }

  LONG STDMETHODCALLTYPE GetDeviceId() override { return -1; }
  HRESULT STDMETHODCALLTYPE GetPortSettings(DWORD* out) override {
    std::memcpy(out, settings, sizeof settings);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPortSettings(const DWORD* in) override {
    std::memcpy(settings, in, sizeof settings);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override {
    const size_t n = std::min<size_t>(name.size(), length - 1);
    std::memcpy(buffer, name.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetKind(DWORD* out) override {
    if (out) *out = caps;
    return capsResult;
  }
  HRESULT STDMETHODCALLTYPE Open(DWORD buffers, int64_t latency, KVMIDIOUTCALLBACK cb, DWORD_PTR ctx,
                                 DWORD) override {
    openBuffers = buffers;
    openLatency = latency;
    callback = cb;
    context = reinterpret_cast<void*>(ctx);
    steps += 'O';
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    steps += 'C';
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Start(int64_t) override {
    steps += 'S';
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    steps += 'X';
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StartAt(int64_t) override {
    steps += 'P';
    return prerollResult;
  }
  HRESULT STDMETHODCALLTYPE BeginStream() override {
    busSteps += 'A';
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EndStream() override {
    busSteps += 'H';
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SendLongMessage(const BYTE* data, DWORD length) override {
    calls.push_back({'L', 0, 0, std::vector<BYTE>(data, data + length)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SendShortMessage(DWORD message, DWORD timeMs) override {
    calls.push_back({'S', message, timeMs, {}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PlayNote(DWORD message, int64_t time) override {
    calls.push_back({'T', message, time, {}});
    // A note-on sets the sine to the key's pitch.
    if (playsNotes && (message & 0xF0) == 0x90)
      sineHz = 440.0 * std::pow(2.0, (static_cast<double>((message >> 8) & 0x7F) - 69.0) / 12.0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSink(IUnknown* s) override {
    if (sink) sink->RemoveListener(this);
    sink = nullptr;
    if (s) s->QueryInterface(IID_IKvMIDIInput, sink.putVoid());
    if (sink) sink->AddListener(this);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSink(IKvMIDIInput** out) override {
    *out = sink.get();
    if (!*out) return E_NOINTERFACE;
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOptionA() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetOptionA(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetOptionB() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetOptionB(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetOptionC() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetOptionC(BOOL) override { return S_OK; }
  DWORD STDMETHODCALLTYPE GetSynthName(LPWSTR buffer, LONG length) override {
    GetName(buffer, static_cast<DWORD>(length));
    return 0;
  }
  HRESULT STDMETHODCALLTYPE Disconnect() override {
    steps += 'D';
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PrepareAudio(const WAVEFORMATEX*, DWORD maxFrames) override {
    preparedFrames = maxFrames;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnprepareAudio() override {
    preparedFrames = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StartAudio(int64_t time) override {
    busSteps += 's';
    busTime = time;
    return busStartAnswer;
  }
  HRESULT STDMETHODCALLTYPE StopAudio() override {
    busSteps += 'x';
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SeekAudio(int64_t time) override {
    busSteps += 'c';
    busTime = time;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE BeginPreview() override {
    busSteps += 'a';
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EndPreview() override {
    busSteps += 'd';
    return S_OK;
  }
  LONG STDMETHODCALLTYPE Render(void* destination, int64_t position, DWORD frames, const void*) override {
    if (sineHz <= 0.0) return -2;
    auto* out = static_cast<float*>(destination);
    for (DWORD i = 0; i < frames; ++i, ++rendered) {
      const double at = static_cast<double>(position + i);
      const float v = static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979 * sineHz * at / sampleRate));
      out[2 * i] = v;
      out[2 * i + 1] = v;
    }
    return static_cast<LONG>(frames);
  }
  HRESULT STDMETHODCALLTYPE SaveState(IStream*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LoadState(IStream*) override { return S_OK; }
  // Every text the caller did not ask for is still handed out: the caller
  // frees all four.
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(KvSynthDeviceInfo* info) override {
    for (int i = 0; i < 4; ++i) {
      if (texts[i].empty()) continue;
      auto* t = static_cast<LPWSTR>(CoTaskMemAlloc((texts[i].size() + 1) * sizeof(WCHAR)));
      std::memcpy(t, texts[i].c_str(), (texts[i].size() + 1) * sizeof(WCHAR));
      info->texts[i] = t;
    }
    info->inactive = inactive;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOutputDevice(DWORD index, IKvSoftSynthDevice** out) override {
    *out = nullptr;
    if (index >= extras.size()) return S_FALSE;
    *out = extras[index].get();
    (*out)->AddRef();
    return S_OK;
  }
};

}  // namespace synth_test
