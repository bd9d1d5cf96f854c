// Shared pieces of the peak tests: sample blocks of every type, a tiny WAV
// writer, a source over memory with a chosen name, and an independent
// min/max reference.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/loops/peaks/peak.h"
#include "support/test_env.h"

namespace peaktest {

struct TypeInfo {
  KVSAMPLETYPE type;
  WORD tag;
  WORD bits;
  int bytes;
};

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Width alone does not identify an entry: the two 8-bit types differ only in their
// format tag.
inline const std::vector<TypeInfo>& AllTypes() {
  static const std::vector<TypeInfo> t = {
      {KVSAMPLETYPE_PCM8, WAVE_FORMAT_PCM, 8, 1},           {KVSAMPLETYPE_PCM8S, WAVE_FORMAT_KV_PCM8S, 8, 1},
      {KVSAMPLETYPE_PCM16, WAVE_FORMAT_PCM, 16, 2},         {KVSAMPLETYPE_PCM24, WAVE_FORMAT_PCM, 24, 3},
      {KVSAMPLETYPE_PCM32, WAVE_FORMAT_PCM, 32, 4},         {KVSAMPLETYPE_FLOAT32, WAVE_FORMAT_IEEE_FLOAT, 32, 4},
      {KVSAMPLETYPE_FLOAT64, WAVE_FORMAT_IEEE_FLOAT, 64, 8}};
  return t;
}

// Value initialization leaves cbSize at 0. For 24-bit stereo at 44100 the block align is 3 * 2 = 6
// and the byte rate 264600; the rate is derived from nBlockAlign, so that field has to be set
// first.
inline WAVEFORMATEX Format(const TypeInfo& t, WORD channels, DWORD rate = 44100) {
  WAVEFORMATEX f{};
  f.wFormatTag = t.tag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = t.bits;
  f.nBlockAlign = static_cast<WORD>(t.bytes * channels);
  f.nAvgBytesPerSec = f.nBlockAlign * rate;
  return f;
}

// One sample as a real number on the -1..1 scale (the reference's own
// decoding, not the kernel's).
inline double Decode(KVSAMPLETYPE type, const uint8_t* p) {
  switch (type) {
    // Unsigned 8-bit has its midpoint at 128: byte 0 gives -1.0 and byte 255 gives 127/128.
    case KVSAMPLETYPE_PCM8: return (static_cast<int>(p[0]) - 128) / 128.0;
    case KVSAMPLETYPE_PCM8S: return static_cast<int8_t>(p[0]) / 128.0;
    case KVSAMPLETYPE_PCM16: return static_cast<int16_t>(p[0] | (p[1] << 8)) / 32768.0;
    case KVSAMPLETYPE_PCM24: {
      // The three bytes go into the top of the word so that the shift back down copies the sign
      // bit. FF FF FF becomes 0xFFFFFF00 and then -1; without this, negative samples would decode
      // as large positive ones.
      int32_t v = static_cast<int32_t>((p[0] << 8) | (p[1] << 16) | (static_cast<uint32_t>(p[2]) << 24)) >> 8;
      return v / 8388608.0;
    }
    case KVSAMPLETYPE_PCM32: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v / 2147483648.0;
    }
    case KVSAMPLETYPE_FLOAT32: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: {
      double v;
      std::memcpy(&v, p, 8);
      return v;
    }
  }
}

// A peak value of the given width from a sample on the -1..1 scale: integer
// samples keep their top bits (floor), float samples truncate toward zero.
inline double PeakOf(KVSAMPLETYPE sampleType, double x, KVSAMPLETYPE peakType) {
  const bool isFloat = sampleType == KVSAMPLETYPE_FLOAT32 || sampleType == KVSAMPLETYPE_FLOAT64;
  if (peakType == KVSAMPLETYPE_FLOAT32) {
    // 24-bit samples drop to 16-bit steps even for float peaks. A raw sample of 300 scales to
    // 1.17, floors to 1 and yields 1/32768.
    if (sampleType == KVSAMPLETYPE_PCM24) return std::floor(x * 32768.0) / 32768.0;
    // Rounds to single precision, and does not clamp, so a float sample of 1.2 keeps its
    // overshoot.
    return static_cast<float>(x);
  }
  const double scale = peakType == KVSAMPLETYPE_PCM8S ? 128.0 : 32768.0;
  double y = x * scale;
  // The two roundings differ below zero: a 16-bit sample of -1 scales to -1/256 for an 8-bit peak,
  // which floor turns into -1 and trunc would turn into 0.
  y = isFloat ? std::trunc(y) : std::floor(y);
  // Float input can exceed full scale: 1.2 * 128 truncates to 153 and is limited to 127.
  return std::clamp(y, -scale, scale - 1);
}

// Random samples of a type, with a few extremes mixed in.
inline std::vector<uint8_t> RandomSamples(const TypeInfo& t, size_t samples, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(samples * t.bytes);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (size_t i = 0; i < samples; ++i) {
    double x = u(rng);
    // The low extreme falls at indexes 5, 102, 199 and the high one at 7, 96, 185, so a block of
    // fewer than six samples has neither. Where both match, the high one wins.
    if (i % 97 == 5) x = -1.0;
    if (i % 89 == 7) x = 0.99999;
    uint8_t* p = out.data() + i * t.bytes;
    switch (t.type) {
      case KVSAMPLETYPE_PCM8: p[0] = static_cast<uint8_t>(std::clamp<int>(static_cast<int>(x * 128) + 128, 0, 255)); break;
      case KVSAMPLETYPE_PCM8S: p[0] = static_cast<uint8_t>(std::clamp<int>(static_cast<int>(x * 128), -128, 127)); break;
      case KVSAMPLETYPE_PCM16: {
        int16_t v = static_cast<int16_t>(std::clamp<int>(static_cast<int>(x * 32768), -32768, 32767));
        std::memcpy(p, &v, 2);
        break;
      }
      case KVSAMPLETYPE_PCM24: {
        int32_t v = std::clamp<int32_t>(static_cast<int32_t>(x * 8388608), -8388608, 8388607);
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
        break;
      }
      case KVSAMPLETYPE_PCM32: {
        // Clamping happens while the value is still a double, because 2147483648 does not fit in
        // an int32_t.
        int32_t v = static_cast<int32_t>(std::clamp(x * 2147483648.0, -2147483648.0, 2147483647.0));
        std::memcpy(p, &v, 4);
        break;
      }
      case KVSAMPLETYPE_FLOAT32: {
        float v = static_cast<float>(x * 1.2);  // some beyond full scale
        std::memcpy(p, &v, 4);
        break;
      }
      default: {
        double v = x * 1.2;
        std::memcpy(p, &v, 8);
        break;
      }
    }
  }
  return out;
}

// Reference (min, max) per channel over frames [from, to] inclusive, as peak
// values.
inline std::vector<double> MinMax(const TypeInfo& t, const std::vector<uint8_t>& data, int channels, int64_t from,
                                  int64_t to, KVSAMPLETYPE peakType) {
  std::vector<double> out;
  for (int c = 0; c < channels; ++c) {
    double lo = 1e9, hi = -1e9;
    for (int64_t f = from; f <= to; ++f) {
      // Samples are interleaved: frame 3, channel 1 of 16-bit stereo starts at byte (3 * 2 + 1) *
      // 2 = 14.
      double v = PeakOf(t.type, Decode(t.type, data.data() + (f * channels + c) * t.bytes), peakType);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    out.push_back(lo);
    out.push_back(hi);
  }
  return out;
}

inline std::string Wav(const WAVEFORMATEX& f, const std::vector<uint8_t>& data) {
  auto le = [](std::string& s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  std::string fmt;
  le(fmt, f.wFormatTag, 2);
  le(fmt, f.nChannels, 2);
  le(fmt, f.nSamplesPerSec, 4);
  le(fmt, f.nAvgBytesPerSec, 4);
  le(fmt, f.nBlockAlign, 2);
  le(fmt, f.wBitsPerSample, 2);
  // The zero extension size makes the format chunk 18 bytes.
  le(fmt, 0, 2);
  std::string s = "RIFF";
  // The RIFF size leaves out its own 8-byte header but counts the pad byte. Three data bytes give
  // 4 + 8 + 18 + 8 + 3 + 1 = 42, while the data chunk's size stays 3.
  le(s, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size() + (data.size() & 1)), 4);
  s += "WAVEfmt ";
  le(s, static_cast<uint32_t>(fmt.size()), 4);
  s += fmt;
  s += "data";
  le(s, static_cast<uint32_t>(data.size()), 4);
  s.append(reinterpret_cast<const char*>(data.data()), data.size());
  if (data.size() & 1) s.push_back(0);
  return s;
}

// A source over caller memory that reports a chosen media name and stream
// index, and accepts renames.
class NamedSource final : public CKvAudioPeakStreamReader {
 public:
  // The vector is borrowed, not copied, so it must outlive the source; resizing it changes the
  // reported length.
  NamedSource(const WAVEFORMATEX& f, const std::vector<uint8_t>* data, std::u16string name, LONG stream = -1)
      : format_(f), data_(data), name_(std::move(name)), stream_(stream) {}
  void Destroy(UINT) override {}
  HRESULT Open() override { return S_OK; }
  // Position and counts are in frames. Reading at or past the end succeeds with zero frames, while
  // a negative position fails.
  HRESULT Read(LONGLONG p, DWORD, void* buffer, DWORD n, DWORD* got) override {
    *got = 0;
    const LONGLONG length = GetLength();
    if (p < 0) return KVERR_FILEREAD;
    if (p >= length) return S_OK;
    LONGLONG m = std::min<LONGLONG>(n, length - p);
    // Shortening applies only if at least one frame is left to deliver, so a caller that loops
    // still advances. With shortBy 10, a request for 100 available frames returns 90, and one for
    // the last 10 returns all of them.
    if (shortBy && m > shortBy) {
      m -= shortBy;
      std::memcpy(buffer, data_->data() + p * format_.nBlockAlign, m * format_.nBlockAlign);
      *got = static_cast<DWORD>(m);
      return S_FALSE;
    }
    std::memcpy(buffer, data_->data() + p * format_.nBlockAlign, m * format_.nBlockAlign);
    *got = static_cast<DWORD>(m);
    return S_OK;
  }
  HRESULT ReadAs(LONGLONG, DWORD, void*, DWORD, DWORD*, const WAVEFORMATEX*) override { return E_NOTIMPL; }
  HRESULT Close() override { return S_OK; }
  const WAVEFORMATEX* GetFormat() override { return &format_; }
  LONG GetStreamIndex() override { return stream_; }
  // Integer division ignores a trailing partial frame: 10 bytes at block align 4 count as 2
  // frames.
  LONGLONG GetLength() override { return static_cast<LONGLONG>(data_->size() / format_.nBlockAlign); }
  HRESULT GetFileName(LPWSTR buffer, int size, int) override {
    // A name that does not fit is cut and S_OK is still returned; with a size below 1 the buffer
    // is left untouched.
    if (size >= 1) KvStrCopyNForTest(buffer, name_.c_str(), size);
    return S_OK;
  }
  HRESULT SetFileName(LPCWSTR name) override {
    name_ = name;
    return S_OK;
  }
  LONG shortBy = 0;  // deliver this many frames fewer, with S_FALSE

 private:
  // Needs n of at least 1, since the terminator is always written. With n = 4, "peaks" becomes
  // "pea".
  static void KvStrCopyNForTest(LPWSTR d, LPCWSTR s, int n) {
    int i = 0;
    for (; i < n - 1 && s[i]; ++i) d[i] = s[i];
    d[i] = 0;
  }
  WAVEFORMATEX format_;
  const std::vector<uint8_t>* data_;
  std::u16string name_;
  LONG stream_;
};

// The header fields of a peak file's bytes.
inline uint32_t Le32At(const std::string& s, size_t at) {
  // Going through uint8_t stops a signed char such as 0x80 from sign-extending and filling the
  // higher bytes. The caller must ensure that four bytes exist from the offset on.
  return static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8) |
         (static_cast<uint8_t>(s[at + 2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24);
}

// Each call starts a shell, whose exit status is 0 only if the command is found.
inline bool HaveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

}  // namespace peaktest
