// Test helpers for the loop layer: loops built from memory, a tiny WAV
// reader for files sox makes, and onset finding in rendered output.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/types.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/loops/loop.h"

namespace looptest {

// A list of records stored in place, as the loop layer keeps them.
template <typename T>
tKVLIST* MakeList(std::initializer_list<T> items) {
  tKVLIST* list = nullptr;
  KvList_CreateExZ(&list, sizeof(T), -1, 16, KVLIST_INPLACE, 0, 0, 0);
  for (const T& item : items) KvList_InsertOne(list, -1, &item);
  return list;
}

// A loop over audio the fixture owns.
class TestLoop {
 public:
  TestLoop() { loop_Create(&loop_, 24576); }
  ~TestLoop() {
    loop_Free(loop_);
    HGLOBAL h = GlobalHandle(loop_);
    GlobalUnlock(h);
    GlobalFree(h);
  }
  TestLoop(const TestLoop&) = delete;
  TestLoop& operator=(const TestLoop&) = delete;
  tKVLOOP* get() { return loop_; }
  tKVLOOP* operator->() { return loop_; }

  // 16-bit PCM, interleaved.
  void SetPcm16(const std::vector<int16_t>& samples, WORD channels, DWORD rate) {
    bytes_.resize(samples.size() * 2);
    if (!samples.empty()) std::memcpy(bytes_.data(), samples.data(), bytes_.size());
    SetFormat(1, channels, rate, 16);
  }
  void SetFloat(const std::vector<float>& samples, WORD channels, DWORD rate) {
    bytes_.resize(samples.size() * 4);
    if (!samples.empty()) std::memcpy(bytes_.data(), samples.data(), bytes_.size());
    SetFormat(3, channels, rate, 32);
  }
  void SetBeats(DWORD beats, WORD denominator = 4) {
    loop_->info.beats = beats;
    loop_->info.meterNumerator = 4;
    loop_->info.meterDenominator = denominator;
  }

 private:
  void SetFormat(WORD tag, WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX& f = loop_->format;
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    data_ = bytes_.empty() ? nullptr : bytes_.data();
    loop_->audio = &data_;
    loop_->audioBytes = static_cast<DWORD>(bytes_.size());
  }
  tKVLOOP* loop_ = nullptr;
  std::vector<unsigned char> bytes_;
  void* data_ = nullptr;
};

inline WAVEFORMATEX StereoFloat(DWORD rate) {
  WAVEFORMATEX f = {};
  f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  f.nChannels = 2;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 32;
  f.nBlockAlign = 8;
  f.nAvgBytesPerSec = rate * 8;
  return f;
}

struct Wav {
  WORD channels = 0;
  DWORD rate = 0;
  std::vector<int16_t> samples;  // 16-bit PCM only
};

// Reads the 16-bit PCM WAV files the tests make with sox.
inline bool ReadWav16(const std::string& path, Wav* out) {
  const std::string b = tarn_test::ReadFile(path);
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return false;
  auto u32 = [&](size_t o) {
    uint32_t v;
    std::memcpy(&v, b.data() + o, 4);
    return v;
  };
  auto u16 = [&](size_t o) {
    uint16_t v;
    std::memcpy(&v, b.data() + o, 2);
    return v;
  };
  bool fmt = false;
  for (size_t o = 12; o + 8 <= b.size();) {
    const uint32_t size = u32(o + 4);
    const std::string id = b.substr(o, 4);
    if (o + 8 + size > b.size()) return false;
    if (id == "fmt ") {
      if (u16(o + 8 + 14) != 16) return false;
      out->channels = u16(o + 8 + 2);
      out->rate = u32(o + 8 + 4);
      fmt = true;
    } else if (id == "data" && fmt) {
      out->samples.resize(size / 2);
      std::memcpy(out->samples.data(), b.data() + o + 8, out->samples.size() * 2);
      return true;
    }
    o += 8 + size + (size & 1);
  }
  return false;
}

// Interleaved 16-bit clicks: a 10 ms 1,500 Hz burst at the start of each
// of `beats` beats of framesPerBeat frames, silence between.
inline std::vector<int16_t> ClickPcm16(int beats, int framesPerBeat, DWORD rate, WORD channels) {
  std::vector<int16_t> s(static_cast<size_t>(beats) * framesPerBeat * channels, 0);
  const int burst = static_cast<int>(rate / 100);
  for (int b = 0; b < beats; ++b)
    for (int i = 0; i < burst && i < framesPerBeat; ++i) {
      const auto v = static_cast<int16_t>(0.8 * 32767 * std::sin(2 * 3.14159265358979 * 1500.0 * i / rate));
      for (WORD c = 0; c < channels; ++c) s[(static_cast<size_t>(b) * framesPerBeat + i) * channels + c] = v;
    }
  return s;
}

// Empty transient and marker lists, as a project saved before its loops
// were analysed reads them back.
inline void SetEmptyStretchLists(tKVLOOP* loop) {
  KvList_CreateExZ(&loop->stretch2.transients, sizeof(tKVTRANSIENT), 16, 16, KVLIST_INPLACE, 0, 0, 0);
  KvList_CreateExZ(&loop->stretch2.markers, sizeof(tKVSTRETCHMARKER), 16, 16, KVLIST_INPLACE, 0, 0, 0);
}

inline bool HaveSox() { return std::system("sox --version > /dev/null 2>&1") == 0; }

inline bool Sox(const std::string& args) { return std::system(("sox " + args + " 2> /dev/null").c_str()) == 0; }

// Frames (of a stereo float buffer) where sound starts after at least
// quietFrames of near silence.
inline std::vector<INT64> FindOnsets(const std::vector<float>& stereo, INT64 quietFrames, float on = 0.05f,
                                     float off = 0.01f) {
  std::vector<INT64> onsets;
  INT64 quiet = quietFrames;  // the start counts as after silence
  for (size_t i = 0; i < stereo.size() / 2; ++i) {
    const float v = std::abs(stereo[2 * i]) > std::abs(stereo[2 * i + 1]) ? std::abs(stereo[2 * i])
                                                                          : std::abs(stereo[2 * i + 1]);
    if (v > on && quiet >= quietFrames) onsets.push_back(static_cast<INT64>(i));
    quiet = v < off ? quiet + 1 : 0;
  }
  return onsets;
}

}  // namespace looptest
