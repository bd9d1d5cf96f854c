// Helpers of the sample kernel tests: wave formats by sample type, byte
// buffers of typed samples, and forcing the processor versions.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/types.h"
#include "support/test_env.h"
#include "tarnk/dsp/kernels/cpufeatures.h"
#include "tarnk/dsp/kernels/sampletype.h"

namespace dsptest {

using Bytes = std::vector<uint8_t>;

inline WAVEFORMATEX Format(KVSAMPLETYPE type, WORD channels, DWORD rate = 44100) {
  WAVEFORMATEX f{};
  f.wFormatTag = KvAudio_FormatTagFromSampleType(type);
  f.wBitsPerSample = KvAudio_BitsFromSampleType(type);
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.nBlockAlign = static_cast<WORD>(KvAudio_BytesFromSampleType(type) * channels);
  f.nAvgBytesPerSec = f.nBlockAlign * rate;
  return f;
}

// A format with a tag and bit count given directly (private tags, odd cases).
inline WAVEFORMATEX RawFormat(WORD tag, WORD bits, WORD channels, WORD blockAlign) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.wBitsPerSample = bits;
  f.nChannels = channels;
  f.nSamplesPerSec = 44100;
  f.nBlockAlign = blockAlign;
  return f;
}

template <typename T>
Bytes Pack(std::initializer_list<T> values) {
  Bytes b(values.size() * sizeof(T));
  std::memcpy(b.data(), values.begin(), b.size());
  return b;
}

template <typename T>
std::vector<T> Unpack(const Bytes& b) {
  std::vector<T> v(b.size() / sizeof(T));
  std::memcpy(v.data(), b.data(), v.size() * sizeof(T));
  return v;
}

// The processor feature words that select each version of the copy kernels:
// the plain code, the truncating version, the SSE version (class 5), the
// SSE2 version (class 6) and the AVX2 version (where the machine runs it;
// elsewhere that word falls back to SSE2).
struct CpuCase {
  const char* name;
  LONG word;
};
inline constexpr CpuCase kCpuCases[] = {
    {"plain", 0x00}, {"truncating", 0x14}, {"sse", 0x35}, {"sse2", 0x76}, {"avx2", 0x10076}};

// Forces a feature word for the life of the object.
class ForceCpu {
 public:
  explicit ForceCpu(LONG word) { KvDsp_SetCpuFeaturesOverride(word); }
  ~ForceCpu() { KvDsp_SetCpuFeaturesOverride(-1); }
  ForceCpu(const ForceCpu&) = delete;
  ForceCpu& operator=(const ForceCpu&) = delete;
};

// The bytes of a committed golden file. The data folder comes from the test
// environment; a run that does not set it finds the file beside the tests'
// own sources.
inline std::string ReadGolden(const std::string& name) {
  std::string bytes = tarn_test::ReadFile(tarn_test::DataDir() + "/dsp/" + name);
  if (bytes.empty()) {
    const std::string here = __FILE__;
    const size_t at = here.rfind("/tarn/tarnk/dsp/");
    if (at != std::string::npos) bytes = tarn_test::ReadFile(here.substr(0, at) + "/data/dsp/" + name);
  }
  return bytes;
}

// Reads the little-endian records of a golden file.
class Reader {
 public:
  explicit Reader(std::string data) : data_(std::move(data)) {}
  bool done() const { return pos_ >= data_.size(); }
  bool ok() const { return ok_; }
  template <typename T>
  T get() {
    T v{};
    if (pos_ + sizeof(T) > data_.size()) {
      ok_ = false;
      pos_ = data_.size();
      return v;
    }
    std::memcpy(&v, data_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }
  Bytes bytes(size_t n) {
    if (pos_ + n > data_.size()) {
      ok_ = false;
      pos_ = data_.size();
      return {};
    }
    Bytes b(data_.begin() + pos_, data_.begin() + pos_ + n);
    pos_ += n;
    return b;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace dsptest
