// What the instrument host's tests share: the fake instruments and their
// controls, a device loaded on one, and a port callback standing in for the
// MIDI engine (it packs a list of timed messages and answers the time).
#pragma once

#include <dlfcn.h>

#include <cstring>
#include <memory>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/pathmap.h"
#include "platform/vst/vst2.h"
#include "softsynths/vstsynths/vstidevice.h"
#include "tests/support/test_env.h"

namespace vsti_test {

inline std::string FakePath(const char* variant) {
  return tarn_test::BuildDir() + "/tests/fixtures/fakevsti_" + variant + ".so";
}

// The controls a fake exports; the library is the one the device loaded.
struct FakeControls {
  explicit FakeControls(const char* variant) {
    handle = dlopen(FakePath(variant).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    log = reinterpret_cast<const char* (*)()>(dlsym(handle, "FakeVsti_Log"));
    reset = reinterpret_cast<void (*)()>(dlsym(handle, "FakeVsti_Reset"));
    events = reinterpret_cast<size_t (*)(VstMidiEvent*, size_t)>(dlsym(handle, "FakeVsti_Events"));
    faultIn = reinterpret_cast<void (*)(int)>(dlsym(handle, "FakeVsti_FaultIn"));
    askTime = reinterpret_cast<void (*)(int32_t)>(dlsym(handle, "FakeVsti_AskTime"));
    lastTime = reinterpret_cast<bool (*)(VstTimeInfo*)>(dlsym(handle, "FakeVsti_LastTime"));
    param = reinterpret_cast<float (*)(int, int)>(dlsym(handle, "FakeVsti_Param"));
    setParam = reinterpret_cast<void (*)(int, int, float)>(dlsym(handle, "FakeVsti_SetParam"));
    processCalls = reinterpret_cast<int (*)()>(dlsym(handle, "FakeVsti_ProcessCalls"));
    if (reset) reset();
  }
  ~FakeControls() {
    if (handle) dlclose(handle);
  }
  std::vector<VstMidiEvent> Events() const {
    std::vector<VstMidiEvent> out(events(nullptr, 0));
    if (!out.empty()) events(out.data(), out.size());
    return out;
  }
  void* handle = nullptr;
  const char* (*log)() = nullptr;
  void (*reset)() = nullptr;
  size_t (*events)(VstMidiEvent*, size_t) = nullptr;
  void (*faultIn)(int) = nullptr;
  void (*askTime)(int32_t) = nullptr;
  bool (*lastTime)(VstTimeInfo*) = nullptr;
  float (*param)(int, int) = nullptr;
  void (*setParam)(int, int, float) = nullptr;
  int (*processCalls)() = nullptr;
};

// The MIDI engine's side of the port: messages at times (100 ns), and the
// musical time it answers.
struct FakeEngine {
  struct Timed {
    int64_t time;
    DWORD message;
  };
  std::vector<Timed> messages;
  double tempo = 120.0;
  int64_t ticks = 0;
  int32_t ppq = 960;
  uint32_t loopOn = 0;
  int64_t loopStart = 0, loopEnd = 0;
  uint32_t numerator = 4, denominator = 4;
  int fills = 0;

  static HRESULT CALLBACK Callback(IKvMIDIOutPort*, DWORD message, DWORD_PTR context, void* a, int64_t b,
                                   DWORD_PTR) {
    auto* self = reinterpret_cast<FakeEngine*>(context);
    if (message == KVSYNTH_MSG_FILL) {
      auto* buffer = static_cast<IKvMIDIEventBuffer*>(a);
      int64_t start = 0;
      buffer->GetStartTime(&start);
      ++self->fills;
      for (const Timed& m : self->messages)
        if (m.time >= start && m.time < start + b) buffer->PackShortMessage(m.time, m.message, 0);
      return S_OK;
    }
    if (message == KVMIDI_NOTICE_TIME) {
      auto* p = static_cast<unsigned char*>(a);
      std::memcpy(p, &self->tempo, 8);
      std::memcpy(p + 8, &self->ticks, 8);
      std::memcpy(p + 16, &self->ppq, 4);
      std::memcpy(p + 20, &self->loopOn, 4);
      std::memcpy(p + 32, &self->loopStart, 8);
      std::memcpy(p + 48, &self->loopEnd, 8);
      std::memcpy(p + 56, &self->numerator, 4);
      std::memcpy(p + 60, &self->denominator, 4);
    }
    return S_OK;
  }
};

inline WAVEFORMATEX FloatStereo(DWORD rate = 44100) {
  WAVEFORMATEX f{};
  f.wFormatTag = 3;
  f.nChannels = 2;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 32;
  f.nBlockAlign = 8;
  f.nAvgBytesPerSec = rate * 8;
  return f;
}

// A device on a fake (or any library), loaded; null when it did not load.
inline kvvsti::CKvVstiDevice* LoadDevice(const std::string& path, kvvsti::VstiPlugInRecord* record,
                                         HRESULT* loaded, const kvvsti::VstiHostSettings& settings = {}) {
  *record = kvvsti::VstiPlugInRecord{};
  kvvsti::VstiCopyText(record->path, 260, Plat_LinuxToWinPath(path).c_str());
  auto* device = new kvvsti::CKvVstiDevice(settings);
  *loaded = device->LoadPlugIn(record);
  return device;
}

}  // namespace vsti_test
