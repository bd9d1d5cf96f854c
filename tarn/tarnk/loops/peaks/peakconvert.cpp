// Conversions between peak widths, combining stored entries, and turning
// single samples into peaks.
#include <cstring>
#include <vector>

#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/loops/peaks/peakkernels.h"
#include "tarnk/loops/peaks/peakresample.h"
#include "tarnk/loops/peaks/peaksample.h"

namespace kvpeak {
namespace {

// One peak value read as its own type, and written from another type.
double ReadAsUnit(KVSAMPLETYPE t, const BYTE* p) {
  // Integers are divided by their full negative scale, so 8-bit -128 becomes -1.0 and 127 becomes
  // 0.9921875. Floats pass through unscaled.
  switch (t) {
    case KVSAMPLETYPE_PCM8S: return static_cast<int8_t>(*p) / 128.0;
    case KVSAMPLETYPE_PCM16: return LoadAs<int16_t>(p) / 32768.0;
    case KVSAMPLETYPE_PCM32: return LoadAs<int32_t>(p) / 2147483648.0;
    default: return LoadAs<float>(p);
  }
}

// Returns the value at its own width, without scaling. Types other than the two narrow ones are
// read as 32 bits, so the caller must pass an integer peak type and have that many bytes there.
int32_t ReadInt(KVSAMPLETYPE t, const BYTE* p) {
  switch (t) {
    case KVSAMPLETYPE_PCM8S: return static_cast<int8_t>(*p);
    case KVSAMPLETYPE_PCM16: return LoadAs<int16_t>(p);
    default: return LoadAs<int32_t>(p);
  }
}

int IntBits(KVSAMPLETYPE t) { return t == KVSAMPLETYPE_PCM8S ? 8 : (t == KVSAMPLETYPE_PCM16 ? 16 : 32); }

// Converts a single value between peak widths. Float targets go through the unit range, float
// sources are scaled and clamped, and integer pairs are shifted by the difference in width.
void ConvertOne(KVSAMPLETYPE dt, BYTE* d, KVSAMPLETYPE st, const BYTE* s) {
  if (dt == KVSAMPLETYPE_FLOAT32) {
    StoreAs<float>(d, static_cast<float>(ReadAsUnit(st, s)));
    return;
  }
  int32_t v;
  if (st == KVSAMPLETYPE_FLOAT32) {
    double x = LoadAs<float>(s);
    if (dt == KVSAMPLETYPE_PCM8S)
      v = ClampTrunc8(x);
    else if (dt == KVSAMPLETYPE_PCM16)
      v = ClampTrunc16(x);
    else {
      double y = x * 2147483648.0;
      // Casting a double outside the int32 range is undefined, so both ends are tested first: 1.0
      // scales to 2147483648 and becomes INT32_MAX. NaN fails both comparisons and is turned into
      // 0.
      v = y >= 2147483647.0 ? INT32_MAX : (y <= -2147483648.0 ? INT32_MIN : (y != y ? 0 : static_cast<int32_t>(y)));
    }
  } else {
    int shift = IntBits(dt) - IntBits(st);
    int64_t x = ReadInt(st, s);
    // Widening multiplies, because shifting a negative value left is not defined in older C++:
    // 8-bit 100 becomes 25600 in 16 bits. Narrowing shifts right and rounds down, so 16-bit 255
    // becomes 0 and -1 stays -1.
    v = static_cast<int32_t>(shift >= 0 ? x * (int64_t{1} << shift) : x >> -shift);
  }
  if (dt == KVSAMPLETYPE_PCM8S)
    *d = static_cast<BYTE>(v);
  else if (dt == KVSAMPLETYPE_PCM16)
    StoreAs<int16_t>(d, static_cast<int16_t>(v));
  else
    StoreAs<int32_t>(d, v);
}

// The widths ConvertOne can both read and write.
bool IsPeakWidth(KVSAMPLETYPE t) {
  return t == KVSAMPLETYPE_PCM8S || t == KVSAMPLETYPE_PCM16 || t == KVSAMPLETYPE_PCM32 || t == KVSAMPLETYPE_FLOAT32;
}

// Widens each target pair to take in the matching pair: even slots keep the smaller value, odd
// slots the larger. n counts pairs.
template <class V>
void MergeTyped(void* target, const void* pairs, LONG n) {
  V* t = static_cast<V*>(target);
  const V* p = static_cast<const V*>(pairs);
  for (LONG i = 0; i < n; ++i) {
    if (p[2 * i] < t[2 * i]) t[2 * i] = p[2 * i];
    if (p[2 * i + 1] > t[2 * i + 1]) t[2 * i + 1] = p[2 * i + 1];
  }
}

// Doubles every value in place, so the buffer needs room for 2 * n values. Working from the end
// keeps unread values intact: going forward, the first value's copy would overwrite the second
// before it was read.
template <class V>
void ExpandTyped(void* buffer, LONG n) {
  V* b = static_cast<V*>(buffer);
  for (LONG i = n - 1; i >= 0; --i) {
    V v = b[i];
    b[2 * i] = v;
    b[2 * i + 1] = v;
  }
}

// Writes each sample as both minimum and maximum, which is what a peak covering one frame amounts
// to. count is in samples over all channels and output receives twice as many values.
template <int ST>
LONG SamplesTyped(KVSAMPLETYPE peakType, void* output, const BYTE* s, LONG count) {
  using S = PeakSample<ST>;
  for (LONG i = 0; i < count; ++i, s += S::kBytes) {
    switch (peakType) {
      case KVSAMPLETYPE_PCM8S: {
        int8_t v = S::P8(s);
        static_cast<int8_t*>(output)[2 * i] = v;
        static_cast<int8_t*>(output)[2 * i + 1] = v;
        break;
      }
      case KVSAMPLETYPE_PCM16: {
        int16_t v = S::P16(s);
        static_cast<int16_t*>(output)[2 * i] = v;
        static_cast<int16_t*>(output)[2 * i + 1] = v;
        break;
      }
      default: {
        float v;
        // The three bytes are placed in the top of a 32-bit word so that the sample's sign bit
        // becomes the word's. Bytes 00 00 40 give 0x40000000, which is 0.5.
        if constexpr (ST == KVSAMPLETYPE_PCM24)
          v = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(s[0] | (s[1] << 8) | (s[2] << 16)) << 8) /
                                 2147483648.0);
        else
          v = S::PF(s);
        static_cast<float*>(output)[2 * i] = v;
        static_cast<float*>(output)[2 * i + 1] = v;
        break;
      }
    }
  }
  return count;
}

}  // namespace

// Zero marks a type that is not a peak type; SamplesAsPeaks relies on that to refuse it.
int PeakValueSize(KVSAMPLETYPE peakType) {
  switch (NormalPeakType(peakType)) {
    case KVSAMPLETYPE_PCM8S: return 1;
    case KVSAMPLETYPE_PCM16: return 2;
    case KVSAMPLETYPE_PCM32: case KVSAMPLETYPE_FLOAT32: return 4;
    default: return 0;
  }
}

// count is in values, not pairs. dst and src may be the same buffer, provided it is large enough
// for the wider type.
HRESULT ConvertPeakValues(KVSAMPLETYPE dstType, void* dst, KVSAMPLETYPE srcType, const void* src, LONG count) {
  dstType = NormalPeakType(dstType);
  srcType = NormalPeakType(srcType);
  if (!IsPeakWidth(dstType) || !IsPeakWidth(srcType)) return E_INVALIDARG;
  const int ds = PeakValueSize(dstType), ss = PeakValueSize(srcType);
  BYTE* d = static_cast<BYTE*>(dst);
  const BYTE* s = static_cast<const BYTE*>(src);
  if (dstType == srcType) {
    if (d != s) std::memmove(d, s, static_cast<size_t>(count) * ds);
    return S_OK;
  }
  // Widening goes from the end so that an in-place conversion never overwrites values still to be
  // read: with four 8-bit values, the last moves from byte 3 to bytes 6 and 7 first. Narrowing is
  // the mirror case and goes forward.
  if (ds > ss) {
    for (LONG i = count - 1; i >= 0; --i) ConvertOne(dstType, d + static_cast<size_t>(i) * ds, srcType, s + static_cast<size_t>(i) * ss);
  } else {
    for (LONG i = 0; i < count; ++i) ConvertOne(dstType, d + static_cast<size_t>(i) * ds, srcType, s + static_cast<size_t>(i) * ss);
  }
  return S_OK;
}

// Reduces n consecutive stored entries to one peak per channel and returns the next output index,
// so calls can be chained. outIndex counts pairs, as in the kernels. n must be at least 1, since
// the first entry is read without a test, and storedType must be the real 8- or 16-bit type
// because ReadInt does not normalise it.
LONG CombineEntries(KVSAMPLETYPE peakType, void* output, LONG outIndex, KVSAMPLETYPE storedType, const void* entries,
                    LONG n, LONG channels) {
  peakType = NormalPeakType(peakType);
  const int vs = PeakValueSize(storedType);
  const BYTE* e = static_cast<const BYTE*>(entries);
  const size_t entryBytes = static_cast<size_t>(channels) * 2 * vs;
  const int os = PeakValueSize(peakType);
  BYTE* out = static_cast<BYTE*>(output) + static_cast<size_t>(outIndex) * 2 * os;
  for (LONG ch = 0; ch < channels; ++ch) {
    // Example for mono 8-bit entries (-3, 4) and (-7, 2): the result is (-7, 4), stored as -1792
    // and 1024 when the caller wants 16 bits.
    int32_t lo = ReadInt(storedType, e + ch * 2 * vs);
    int32_t hi = ReadInt(storedType, e + ch * 2 * vs + vs);
    for (LONG i = 1; i < n; ++i) {
      const BYTE* pr = e + i * entryBytes + ch * 2 * vs;
      int32_t a = ReadInt(storedType, pr), b = ReadInt(storedType, pr + vs);
      if (a < lo) lo = a;
      if (b > hi) hi = b;
    }
    // The result is put back into the stored width first, so ConvertOne applies the same scaling
    // as for any stored value.
    BYTE tmp[8];
    if (vs == 1) {
      tmp[0] = static_cast<BYTE>(lo);
      tmp[1] = static_cast<BYTE>(hi);
    } else {
      StoreAs<int16_t>(tmp, static_cast<int16_t>(lo));
      StoreAs<int16_t>(tmp + 2, static_cast<int16_t>(hi));
    }
    ConvertOne(peakType, out + ch * 2 * os, storedType, tmp);
    ConvertOne(peakType, out + ch * 2 * os + os, storedType, tmp + vs);
  }
  return outIndex + channels;
}

// Returns the number of samples written, or 0 for a type it cannot handle. 32-bit integer peaks
// are refused because SamplesTyped writes everything wider than 16 bits as float.
LONG SamplesAsPeaks(KVSAMPLETYPE peakType, void* output, KVSAMPLETYPE sampleType, const void* samples, LONG count) {
  peakType = NormalPeakType(peakType);
  if (PeakValueSize(peakType) == 0 || peakType == KVSAMPLETYPE_PCM32) return 0;
  const BYTE* s = static_cast<const BYTE*>(samples);
  switch (sampleType) {
    case KVSAMPLETYPE_PCM8: return SamplesTyped<KVSAMPLETYPE_PCM8>(peakType, output, s, count);
    case KVSAMPLETYPE_PCM8S: return SamplesTyped<KVSAMPLETYPE_PCM8S>(peakType, output, s, count);
    case KVSAMPLETYPE_PCM16: return SamplesTyped<KVSAMPLETYPE_PCM16>(peakType, output, s, count);
    case KVSAMPLETYPE_PCM24: return SamplesTyped<KVSAMPLETYPE_PCM24>(peakType, output, s, count);
    case KVSAMPLETYPE_PCM32: return SamplesTyped<KVSAMPLETYPE_PCM32>(peakType, output, s, count);
    case KVSAMPLETYPE_FLOAT32: return SamplesTyped<KVSAMPLETYPE_FLOAT32>(peakType, output, s, count);
    case KVSAMPLETYPE_FLOAT64: return SamplesTyped<KVSAMPLETYPE_FLOAT64>(peakType, output, s, count);
    default: return 0;
  }
}

// n is the number of single values on entry; the buffer holds n pairs afterwards.
HRESULT ExpandToPairs(KVSAMPLETYPE type, void* buffer, LONG n) {
  switch (NormalPeakType(type)) {
    case KVSAMPLETYPE_PCM16: ExpandTyped<int16_t>(buffer, n); return S_OK;
    case KVSAMPLETYPE_PCM32: ExpandTyped<int32_t>(buffer, n); return S_OK;
    case KVSAMPLETYPE_FLOAT32: ExpandTyped<float>(buffer, n); return S_OK;
    case KVSAMPLETYPE_PCM8S: ExpandTyped<int8_t>(buffer, n); return S_OK;
    default: return E_INVALIDARG;
  }
}

// Both buffers must be of the given type, with n pairs each. UpdateRange passes the channel count
// to merge a single entry.
HRESULT MergePairs(KVSAMPLETYPE type, void* target, const void* pairs, LONG n) {
  switch (NormalPeakType(type)) {
    case KVSAMPLETYPE_PCM16: MergeTyped<int16_t>(target, pairs, n); return S_OK;
    case KVSAMPLETYPE_PCM32: MergeTyped<int32_t>(target, pairs, n); return S_OK;
    case KVSAMPLETYPE_FLOAT32: MergeTyped<float>(target, pairs, n); return S_OK;
    case KVSAMPLETYPE_PCM8S: MergeTyped<int8_t>(target, pairs, n); return S_OK;
    default: return E_INVALIDARG;
  }
}

}  // namespace kvpeak
