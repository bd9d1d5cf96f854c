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

class FakeInstrument final : public PlatComObject<IKvSoftSynthDevice> {
 public:
  struct Call {
    char kind;  // 'S' short, 'T' timed, 'L' long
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
  KVSYNTHDEVICECALLBACK callback = nullptr;
  void* context = nullptr;
  HRESULT prerollResult = S_OK;
  std::string steps;  // 'O' open, 'C' close, 'P' preroll, 'S' start, 'X' stop, 'D' shutdown
  // The bus's steps: 'c' cue, 's' start, 'x' stop, 'a' arm, 'd' disarm;
  // the port's arming: 'A' started armed, 'H' halted.
  std::string busSteps;
  int64_t busTime = -1;
  HRESULT busStartAnswer = S_OK;
  DWORD link = 0;
  // Extra outputs of a multi-output instrument.
  std::vector<PlatComPtr<FakeInstrument>> extras;
  // A sine of this frequency (0: nothing) into stereo float blocks.
  double sineHz = 0.0;
  bool playsNotes = false;
  DWORD sampleRate = 48000;
  int64_t rendered = 0;

  HRESULT STDMETHODCALLTYPE GetClassId(GUID* out) override {
    *out = GUID{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override {
    const size_t n = std::min<size_t>(name.size(), length - 1);
    std::memcpy(buffer, name.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCaps(DWORD* out) override {
    if (out) *out = caps;
    return capsResult;
  }
  HRESULT STDMETHODCALLTYPE Open(DWORD buffers, int64_t latency, KVSYNTHDEVICECALLBACK cb, void* ctx,
                                 DWORD) override {
    openBuffers = buffers;
    openLatency = latency;
    callback = cb;
    context = ctx;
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
  HRESULT STDMETHODCALLTYPE Preroll(int64_t) override {
    steps += 'P';
    return prerollResult;
  }
  HRESULT STDMETHODCALLTYPE StartArmed() override {
    busSteps += 'A';
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE HaltArmed() override {
    busSteps += 'H';
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SendLong(const BYTE* data, DWORD length) override {
    calls.push_back({'L', 0, 0, std::vector<BYTE>(data, data + length)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SendShort(DWORD message, DWORD timeMs) override {
    calls.push_back({'S', message, timeMs, {}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SendTimed(DWORD message, int64_t time) override {
    calls.push_back({'T', message, time, {}});
    // A note-on sets the sine to the key's pitch.
    if (playsNotes && (message & 0xF0) == 0x90)
      sineHz = 440.0 * std::pow(2.0, (static_cast<double>((message >> 8) & 0x7F) - 69.0) / 12.0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetLink(DWORD value) override {
    link = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLink(DWORD* out) override {
    *out = link;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Shutdown() override {
    steps += 'D';
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StartAt(int64_t time) override {
    busSteps += 's';
    busTime = time;
    return busStartAnswer;
  }
  HRESULT STDMETHODCALLTYPE StopAt() override {
    busSteps += 'x';
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CueAt(int64_t time) override {
    busSteps += 'c';
    busTime = time;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Arm() override {
    busSteps += 'a';
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Disarm() override {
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
  // Every text the caller did not ask for is still handed out: the caller
  // frees all four.
  HRESULT STDMETHODCALLTYPE GetInfo(KvSynthDeviceInfo* info) override {
    for (int i = 0; i < 4; ++i) {
      if (texts[i].empty()) continue;
      auto* t = static_cast<LPWSTR>(CoTaskMemAlloc((texts[i].size() + 1) * sizeof(WCHAR)));
      std::memcpy(t, texts[i].c_str(), (texts[i].size() + 1) * sizeof(WCHAR));
      info->texts[i] = t;
    }
    info->inactive = inactive;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetExtraOutput(DWORD index, IKvSoftSynthDevice** out) override {
    *out = nullptr;
    if (index >= extras.size()) return S_FALSE;
    *out = extras[index].get();
    (*out)->AddRef();
    return S_OK;
  }
};

}  // namespace synth_test
