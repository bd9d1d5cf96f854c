// Shared by the sound tests: a manual clock and a virtual device set in
// force for a test's length, formats and prepared headers.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/threads/handle.h"
#include "platform/sound/mmsystem.h"
#include "platform/sound/virtual_sound.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"

namespace sound_test {

constexpr MMRESULT kOk = MMSYSERR_NOERROR;

inline WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// A buffer of frames whose bytes all differ from their neighbours'.
inline std::vector<BYTE> Ramp(size_t bytes, unsigned seed) {
  std::vector<BYTE> v(bytes);
  for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<BYTE>(i * 7 + seed * 31 + (i >> 8));
  return v;
}

// A header over its own bytes.
struct Buffer {
  explicit Buffer(std::vector<BYTE> bytes) : data(std::move(bytes)) {
    header.lpData = reinterpret_cast<LPSTR>(data.data());
    header.dwBufferLength = static_cast<DWORD>(data.size());
  }
  // Read as the device thread writes it (a release store).
  DWORD Flags() const {
    return std::atomic_ref<DWORD>(const_cast<DWORD&>(header.dwFlags)).load(std::memory_order_acquire);
  }
  bool Done() const { return Flags() & WHDR_DONE; }
  std::vector<BYTE> data;
  WAVEHDR header{};
};

// A manual clock and a virtual device set for the test's length.
class SoundTest : public ::testing::Test {
 protected:
  void Install(PlatVirtualSoundConfig config) {
    Plat_SetClock(&clock_);
    sound_ = Plat_InstallVirtualSound(std::move(config));
  }
  void TearDown() override {
    Plat_SetSoundBackend(nullptr);
    Plat_SetClock(nullptr);
  }
  static PlatVirtualWave Device(const char16_t* name) {
    PlatVirtualWave w;
    w.name = name;
    return w;
  }

  PlatManualClock clock_{0};
  std::shared_ptr<PlatVirtualSound> sound_;
};

// An auto-reset event for CALLBACK_EVENT, closed at the end of scope.
struct Event {
  Event() : handle(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~Event() { CloseHandle(handle); }
  DWORD_PTR AsCallback() const { return reinterpret_cast<DWORD_PTR>(handle); }
  void Wait() const { ASSERT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_OBJECT_0); }
  HANDLE handle;
};

}  // namespace sound_test
