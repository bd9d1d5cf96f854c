// Linear and block-stretch kernels of the first-generation converter. Integer
// samples are interpolated on their working values with 64-bit differences, so
// nothing wraps; reads never go past the block's last frame.
#include "tarnk/dsp/resampling/resample_kernels.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tarnk/dsp/filters/iir_bank.h"

namespace kvdsp {

namespace {

using u8 = uint8_t;

// Working values of the integer types: read, and written back limited to the
// type's range.
template <int T>
struct IntW;
// Type 16 stores unsigned bytes centred on 0x80. Flipping the top bit gives the signed working
// value and flipping it again restores the byte: 0x80 reads as 0, 0x00 as -128 and 0xC8 as 72.
template <>
struct IntW<16> {
  static constexpr size_t kBytes = 1;
  static int64_t Get(const u8* p) { return static_cast<int8_t>(*p ^ 0x80); }
  static void Put(u8* p, int64_t v) { *p = static_cast<u8>((v < -128 ? -128 : (v > 127 ? 127 : v)) & 0xFF) ^ 0x80; }
};
template <>
struct IntW<17> {
  static constexpr size_t kBytes = 2;
  static int64_t Get(const u8* p) { int16_t v; std::memcpy(&v, p, 2); return v; }
  static void Put(u8* p, int64_t v) {
    const int16_t s = static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
    std::memcpy(p, &s, 2);
  }
};
// The three little-endian bytes go into the upper 24 bits of a 32-bit value, so the sign comes out
// without a separate extension and interpolation gains eight fractional bits. Bytes 01 00 00 read
// as 256; Put drops the low eight bits again.
template <>
struct IntW<18> {
  static constexpr size_t kBytes = 3;
  static int64_t Get(const u8* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                static_cast<uint32_t>(p[2]) << 24);
  }
  static void Put(u8* p, int64_t v) {
    const uint32_t w = static_cast<uint32_t>(static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v)));
    p[0] = static_cast<u8>(w >> 8);
    p[1] = static_cast<u8>(w >> 16);
    p[2] = static_cast<u8>(w >> 24);
  }
};
template <>
struct IntW<19> {
  static constexpr size_t kBytes = 4;
  static int64_t Get(const u8* p) { int32_t v; std::memcpy(&v, p, 4); return v; }
  static void Put(u8* p, int64_t v) {
    const int32_t s = static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
    std::memcpy(p, &s, 4);
  }
};
// Type 48 keeps a 24-bit range in a four-byte container. Get passes on whatever the container
// holds, and the limit is applied on writing.
template <>
struct IntW<48> {
  static constexpr size_t kBytes = 4;
  static int64_t Get(const u8* p) { int32_t v; std::memcpy(&v, p, 4); return v; }
  static void Put(u8* p, int64_t v) {
    const int32_t s = static_cast<int32_t>(v < -8388608 ? -8388608 : (v > 8388607 ? 8388607 : v));
    std::memcpy(p, &s, 4);
  }
};

// Floating-point samples are their own working values and are written without limiting, so results
// beyond full scale survive. The memcpy calls make unaligned buffers acceptable.
template <typename F>
struct FloatW {
  static constexpr size_t kBytes = sizeof(F);
  static double Get(const u8* p) { F v; std::memcpy(&v, p, sizeof(F)); return v; }
  static void Put(u8* p, double v) { const F f = static_cast<F>(v); std::memcpy(p, &f, sizeof(F)); }
};

// Frame i, channel c of an interleaved block, with i held to the block.
template <typename W>
struct Block {
  u8* base;
  LONG frames;
  INT32 channels;
  // Holding i to the block repeats the edge frame for an index outside it. With frames at 0 the
  // result is still the address of frame 0, so an empty block has to be recognised before reading.
  u8* at(LONG i, INT32 c) const {
    if (i >= frames) i = frames - 1;
    if (i < 0) i = 0;
    return base + (static_cast<size_t>(i) * channels + c) * W::kBytes;
  }
};

// Positions are integers in units of 1/D source frame, and each output moves on by S, so no
// rounding error builds up from block to block. A negative phase lies between the frame kept in
// prev, which stands at index -1, and frame 0 of this block.
template <int T>
LONG ExactPhase(HKVRESAMPLE r, void* dstV, LONG M, void* srcV, LONG N) {
  using W = IntW<T>;
  const INT32 C = r->channels;
  const int64_t S = r->srcRate, D = r->dstRate;
  const Block<W> src{static_cast<u8*>(srcV), N, C}, dst{static_cast<u8*>(dstV), M, C};
  int64_t remembered[KVRESAMPLE_MAX_CHANNELS];
  int64_t phi = r->phase;
  // Takes phases from 0 upwards, because integer division rounds a negative one towards zero and
  // would pick the wrong pair; the callers treat those outputs separately. With D = 2, phase 3
  // gives idx 1 and rem 1, halfway between frames 1 and 2. At the last frame there is no right
  // neighbour and its value is held.
  auto interp = [&](int64_t phij, INT32 c) -> int64_t {
    const int64_t idx = phij / D, rem = phij % D;
    const int64_t a = W::Get(src.at(static_cast<LONG>(idx), c));
    if (rem == 0 || idx + 1 >= N) return a;
    const int64_t b = W::Get(src.at(static_cast<LONG>(idx + 1), c));
    return a + ((b - a) * rem) / D;
  };
  if (D <= S) {
    const LONG last = N - 1;
    // The last frame is saved before anything is written, since the output may overwrite it when
    // both blocks share memory. It goes into prev at the end, because the outputs before frame 0
    // still need the old value.
    for (INT32 c = 0; c < C; ++c) remembered[c] = N > 0 ? W::Get(src.at(last, c)) : static_cast<int64_t>(r->prev[c]);
    LONG j0 = 0;
    int64_t phi0 = phi;
    // A step covers at least one source frame here and the stored phase is above -D, so at most
    // one output falls before frame 0. Its weight towards frame 0 is (phi + D) / D.
    if (phi < 0 && M > 0) {
      for (INT32 c = 0; c < C; ++c) {
        const int64_t p = static_cast<int64_t>(r->prev[c]);
        const int64_t x = N > 0 ? W::Get(src.at(0, c)) : p;
        W::Put(dst.at(0, c), p + ((x - p) * (phi + D)) / D);
      }
      phi0 = phi + S;
      j0 = 1;
    }
    for (INT32 c = 0; c < C; ++c)
      for (LONG j = j0; j < M; ++j) W::Put(dst.at(j, c), interp(phi0 + (j - j0) * S, c));
    for (INT32 c = 0; c < C; ++c) r->prev[c] = static_cast<double>(remembered[c]);
    // Moves the phase from this block's frame 0 to the next one's. With S = 3, D = 2, N = 2 and M
    // = 1 from phase 0 the result is 3 - 4 = -1: the next output lies halfway between this block's
    // last frame and the next block's first.
    phi = (phi + M * S - D * N) % D;
  } else {
    // With dstCountMode the phase below moves on by N - 1 frames instead of N, so this block's
    // last frame takes the place of frame 0 in the next call. The frame before that one is then N
    // - 2, which is what prev has to hold.
    LONG last = r->dstCountMode ? N - 2 : N - 1;
    if (last < 0) last = 0;
    for (INT32 c = 0; c < C; ++c) remembered[c] = N > 0 ? W::Get(src.at(last, c)) : static_cast<int64_t>(r->prev[c]);
    // Counts the outputs that lie before frame 0; there can be several when upsampling. With S =
    // 1, D = 4 and phase -3 there are three, with weights 1/4, 2/4 and 3/4 towards frame 0.
    LONG k = 0;
    while (k < M && phi + k * S < 0) ++k;
    for (INT32 c = 0; c < C; ++c) {
      // Upsampling spreads the frames out, so writing runs from the end to keep low source frames
      // readable when both blocks share memory. It stops at k; if k is above 0, frame 0 is
      // therefore still intact when it is read below.
      for (LONG j = M - 1; j >= k; --j) W::Put(dst.at(j, c), interp(phi + j * S, c));
      const int64_t p = static_cast<int64_t>(r->prev[c]);
      const int64_t x = N > 0 ? W::Get(src.at(0, c)) : p;
      for (LONG j = 0; j < k; ++j) W::Put(dst.at(j, c), p + ((x - p) * (phi + D + j * S)) / D);
    }
    for (INT32 c = 0; c < C; ++c) r->prev[c] = static_cast<double>(remembered[c]);
    phi = phi + M * S - D * (r->dstCountMode ? N - 1 : N);
  }
  r->phase = static_cast<INT32>(phi);
  // The position in frames is kept in step with the integer phase, which is the value this path
  // reads back.
  r->position = static_cast<double>(phi) / static_cast<double>(D);
  return M;
}

// The same scheme as ExactPhase with the position as a double in source frames. The filter runs on
// the side with more frames: on the source before frames are dropped, on the output after frames
// are added. Returns -1 if the filter needs a source copy and there is no memory for it.
template <typename F>
LONG FloatLinear(HKVRESAMPLE r, void* dstV, LONG M, void* srcV, LONG N, bool filter) {
  using W = FloatW<F>;
  const INT32 C = r->channels;
  const double s = r->step;
  double P = r->position;
  double remembered[KVRESAMPLE_MAX_CHANNELS];
  if (s >= 1.0) {
    if (filter) {
      srcV = FilterableSource(r, dstV, srcV, N);
      if (!srcV) return -1;
      FilterBlock(r, srcV, N);
    }
    const Block<W> src{static_cast<u8*>(srcV), N, C}, dst{static_cast<u8*>(dstV), M, C};
    // Taken after filtering, so that prev matches the filtered frames the next block will be
    // joined to.
    for (INT32 c = 0; c < C; ++c) remembered[c] = N > 0 ? W::Get(src.at(N - 1, c)) : r->prev[c];
    LONG j0 = 0;
    double P0 = P;
    if (P < 0 && M > 0) {
      for (INT32 c = 0; c < C; ++c) {
        const double x = N > 0 ? W::Get(src.at(0, c)) : r->prev[c];
        W::Put(dst.at(0, c), (x - r->prev[c]) * (P + 1.0) + r->prev[c]);
      }
      P0 = P + s;
      j0 = 1;
    }
    double Pend = P0;
    for (INT32 c = 0; c < C; ++c) {
      // Each channel starts again from P0 and makes the same additions, so all channels use
      // identical positions and the end value of any one of them serves for the block.
      double Pj = P0;
      for (LONG j = j0; j < M; ++j, Pj += s) {
        const LONG i = static_cast<LONG>(Pj);
        const double f = Pj - i;
        const double a = W::Get(src.at(i, c));
        if (f == 0.0 || i + 1 >= N) W::Put(dst.at(j, c), a);
        else W::Put(dst.at(j, c), (W::Get(src.at(i + 1, c)) - a) * f + a);
      }
      Pend = Pj;
    }
    // Pend is already one step past the last output. With a step of 1.5, N = 4 and M = 3 from
    // position 0, the outputs lie at 0, 1.5 and 3, and 4.5 - 4 leaves 0.5 for the next block.
    r->position = Pend - N;
    for (INT32 c = 0; c < C; ++c) r->prev[c] = remembered[c];
    return M;
  }
  const Block<W> src{static_cast<u8*>(srcV), N, C}, dst{static_cast<u8*>(dstV), M, C};
  LONG last = r->dstCountMode ? N - 2 : N - 1;
  if (last < 0) last = 0;
  for (INT32 c = 0; c < C; ++c) remembered[c] = N > 0 ? W::Get(src.at(last, c)) : r->prev[c];
  LONG k = 0;
  for (double q = P; k < M && q < 0; q += s) ++k;
  for (INT32 c = 0; c < C; ++c) {
    // Runs downwards for the same reason as in ExactPhase. The k outputs before frame 0 follow
    // afterwards, blended from prev with weight position + 1.
    double Pj = (M - 1) * s + P;
    for (LONG j = M - 1; j >= k; --j, Pj -= s) {
      const LONG i = static_cast<LONG>(Pj);
      const double f = Pj - i;
      const double a = W::Get(src.at(i, c));
      if (f == 0.0 || i + 1 >= N) W::Put(dst.at(j, c), a);
      else W::Put(dst.at(j, c), (W::Get(src.at(i + 1, c)) - a) * f + a);
    }
    const double p = r->prev[c];
    const double x = N > 0 ? W::Get(src.at(0, c)) : p;
    double w = P + 1.0;
    for (LONG j = 0; j < k; ++j, w += s) W::Put(dst.at(j, c), (x - p) * w + p);
  }
  r->position = (M - 1) * s + P + s - (r->dstCountMode ? N - 1 : N);
  for (INT32 c = 0; c < C; ++c) r->prev[c] = remembered[c];
  if (filter) FilterBlock(r, dstV, M);
  return M;
}

// Interpolates through normalised doubles and keeps no state: prev, phase and position are neither
// read nor changed, so each block is converted on its own. No filter is applied.
LONG Generic(HKVRESAMPLE r, void* dst, LONG M, const void* src, LONG N) {
  const INT32 C = r->channels;
  const KVSAMPLETYPE t = r->sampleType;
  // The helpers write nothing for a type they do not know: report nothing.
  switch (t) {
    case 16: case 17: case 18: case 19: case 32: case 33: case 48: break;
    default: return 0;
  }
  if (N <= 0) return 0;
  const double step = 1.0 / r->ratio;
  auto frame = [&](double x, LONG j) {
    LONG i = static_cast<LONG>(x);
    if (i > N - 1) i = N - 1;
    const double f = x - i;
    // When i was held to the last frame, f can exceed 1, but i1 then equals i and the difference
    // is zero, so the last frame is repeated rather than extrapolated.
    const LONG i1 = i + 1 < N ? i + 1 : i;
    for (INT32 c = 0; c < C; ++c) {
      const double a = ReadSampleAsDouble(t, src, static_cast<size_t>(i) * C + c);
      const double b = ReadSampleAsDouble(t, src, static_cast<size_t>(i1) * C + c);
      WriteSampleFromDouble(t, dst, static_cast<size_t>(j) * C + c, (b - a) * f + a);
    }
  };
  if (step >= 1.0) {
    double x = 0.0;
    for (LONG j = 0; j < M; ++j, x += step) frame(x, j);
  } else {
    // Upsampling is anchored at the end, so the last output is exactly the last frame. With ratio
    // 2, N = 3 and M = 6 the positions from the end are 2, 1.5, 1, 0.5, 0 and -0.5, the last held
    // to 0.
    double x = N - 1;
    for (LONG j = M - 1; j >= 0; --j, x -= step) frame(x < 0 ? 0 : x, j);
  }
  return M;
}

// Fits N frames onto exactly M outputs with an integer error term instead of a running position. W
// reads and writes the samples, and V is the type of the arithmetic. Only the path for M >= N uses
// and updates prev.
template <typename W, typename V>
LONG Stretch(HKVRESAMPLE r, void* dstV, LONG M, void* srcV, LONG N, bool filter) {
  const INT32 C = r->channels;
  if (M < N) {
    if (filter) {
      srcV = FilterableSource(r, dstV, srcV, N);
      if (!srcV) return -1;
      FilterBlock(r, srcV, N);
    }
    const Block<W> src{static_cast<u8*>(srcV), N, C}, dst{static_cast<u8*>(dstV), M, C};
    for (INT32 c = 0; c < C; ++c) {
      int64_t e = 0;
      LONG j = 0;
      for (LONG i = 0; i + 1 < N && j < M; ++i) {
        // Each source interval takes M off e, and an output is due when it drops below zero; after
        // adding N, e / N is the weight of the right frame. With N = 3 and M = 2 the outputs lie
        // at 1/3 and 1 + 2/3. At most one output arises per interval, so j stays at or below i and
        // no frame still to be interpolated is overwritten in a shared block.
        e -= M;
        if (e < 0) {
          e += N;
          const V a = W::Get(src.at(i, c)), b = W::Get(src.at(i + 1, c));
          W::Put(dst.at(j, c), a + ((b - a) * static_cast<V>(e)) / static_cast<V>(N));
          ++j;
        }
      }
      // The extrapolated tail needs three frames; a shorter block holds its last.
      const V tail = N >= 3 ? (W::Get(src.at(N - 1, c)) - W::Get(src.at(N - 2, c))) * 3 + W::Get(src.at(N - 3, c))
                            : W::Get(src.at(N - 1, c));
      for (; j < M; ++j) W::Put(dst.at(j, c), tail);
    }
    return M;
  }
  const Block<W> src{static_cast<u8*>(srcV), N, C}, dst{static_cast<u8*>(dstV), M, C};
  for (INT32 c = 0; c < C; ++c) {
    const V p = static_cast<V>(r->prev[c]);
    if (N == 0) {
      // No frames: hold the previous frame rather than read past the block.
      for (LONG j = 0; j < M; ++j) W::Put(dst.at(j, c), p);
      continue;
    }
    r->prev[c] = static_cast<double>(W::Get(src.at(N - 1, c)));
    // Works back from the last frame, with e / M as the weight of the right frame. With N = 2 and
    // M = 4 the outputs from the end are frame 1, the midpoint of frames 0 and 1, frame 0, and the
    // midpoint of prev and frame 0. With N equal to M the frames come out unchanged.
    int64_t e = M;
    LONG i = N - 1, j = M - 1;
    while (i >= 1) {
      const V a = W::Get(src.at(i - 1, c)), b = W::Get(src.at(i, c));
      do {
        if (j < 0) break;
        W::Put(dst.at(j, c), a + ((b - a) * static_cast<V>(e)) / static_cast<V>(M));
        --j;
        e -= N;
      } while (e >= 0);
      e += M;
      --i;
    }
    // If outputs are left, j is still at least 0 and slot 0 has not been written, so frame 0 is
    // intact even in a shared block.
    const V s0 = W::Get(src.at(0, c));
    for (; j >= 0; --j, e -= N) W::Put(dst.at(j, c), p + ((s0 - p) * static_cast<V>(e)) / static_cast<V>(M));
  }
  if (filter) FilterBlock(r, dstV, M);
  return M;
}

}  // namespace

// Gives the filter a block it may overwrite: the source itself if it is writable or is also the
// destination, otherwise a copy in the converter's scratch buffer. That buffer grows as needed and
// is reused, so a returned copy lasts until the next call that uses it.
void* FilterableSource(HKVRESAMPLE r, void* destination, void* source, LONG frames) {
  if (!r->srcReadOnly || source == destination) return source;
  const size_t bytes = static_cast<size_t>(frames) * r->channels * KvAudio_BytesFromSampleType(r->sampleType);
  if (r->scratchCap < bytes) {
    void* b = std::realloc(r->scratch, bytes);
    // A failed realloc leaves the old buffer allocated, so scratch and scratchCap stay valid and
    // unchanged.
    if (!b) return nullptr;
    r->scratch = b;
    r->scratchCap = bytes;
  }
  std::memcpy(r->scratch, source, bytes);
  return r->scratch;
}

// Any type other than FLOAT32 is processed as doubles, so integer blocks must not come here; the
// integer paths do not call it or pass filter as false.
void FilterBlock(HKVRESAMPLE r, void* block, LONG frames) {
  if (!r->filter || frames <= 0) return;
  if (r->sampleType == KVSAMPLETYPE_FLOAT32) r->filter->ProcessFloat(static_cast<float*>(block), static_cast<UINT>(frames));
  else r->filter->ProcessDouble(static_cast<double*>(block), static_cast<UINT>(frames));
}

LONG ResampleLinear(HKVRESAMPLE r, void* destination, LONG M, void* source, LONG N) {
  const bool filter = r->filterSelect != 0 && r->filter != nullptr;
  // Exact phases step by the rates; a converter set up by ratio alone keeps
  // rates that do not describe it, and goes through the generic path.
  const bool ratesDescribe =
      r->srcRate > 0 && r->dstRate > 0 && static_cast<double>(r->dstRate) / r->srcRate == r->ratio;
  switch (r->sampleType) {
    case 16: if (ratesDescribe) return ExactPhase<16>(r, destination, M, source, N); break;
    case 17: if (ratesDescribe) return ExactPhase<17>(r, destination, M, source, N); break;
    case 18: if (ratesDescribe) return ExactPhase<18>(r, destination, M, source, N); break;
    case 19: if (ratesDescribe) return ExactPhase<19>(r, destination, M, source, N); break;
    case 48: if (ratesDescribe) return ExactPhase<48>(r, destination, M, source, N); break;
    case 32: return FloatLinear<float>(r, destination, M, source, N, filter);
    case 33: return FloatLinear<double>(r, destination, M, source, N, filter);
  }
  return Generic(r, destination, M, source, N);
}

// An unknown type gives -1 here, whereas ResampleLinear reports 0 frames for it through Generic.
LONG ResampleStretch(HKVRESAMPLE r, void* destination, LONG M, void* source, LONG N, bool filter) {
  switch (r->sampleType) {
    case 16: return Stretch<IntW<16>, int64_t>(r, destination, M, source, N, false);
    case 17: return Stretch<IntW<17>, int64_t>(r, destination, M, source, N, false);
    case 18: return Stretch<IntW<18>, int64_t>(r, destination, M, source, N, false);
    case 19: return Stretch<IntW<19>, int64_t>(r, destination, M, source, N, false);
    case 48: return Stretch<IntW<48>, int64_t>(r, destination, M, source, N, false);
    case 32: return Stretch<FloatW<float>, double>(r, destination, M, source, N, filter);
    case 33: return Stretch<FloatW<double>, double>(r, destination, M, source, N, filter);
  }
  return -1;
}

// Scales integer samples so that negative full scale is -1.0. An unknown type also returns -1.0,
// which cannot be told from a sample, so the type has to be checked beforehand, as Generic does.
double ReadSampleAsDouble(KVSAMPLETYPE type, const void* buffer, size_t i) {
  const u8* b = static_cast<const u8*>(buffer);
  switch (type) {
    case 16: return static_cast<int8_t>(b[i] ^ 0x80) / 128.0;
    case 17: return static_cast<double>(IntW<17>::Get(b + 2 * i)) / 32768.0;
    case 18: return Read24AsDouble(b + 3 * i);
    case 19: return static_cast<double>(IntW<19>::Get(b + 4 * i)) / 2147483648.0;
    case 48: return static_cast<double>(IntW<48>::Get(b + 4 * i)) * (1.0 / 8388608.0);
    case 32: return FloatW<float>::Get(b + 4 * i);
    case 33: return FloatW<double>::Get(b + 8 * i);
  }
  return -1.0;
}

void WriteSampleFromDouble(KVSAMPLETYPE type, void* buffer, size_t i, double x) {
  u8* b = static_cast<u8*>(buffer);
  // The limits are tested before the cast, because converting a NaN or an out-of-range double to
  // an integer is undefined. Fractions are cut towards zero; for type 17, 1.0 scales to 32768 and
  // is stored as 32767.
  auto limit = [](double v, int64_t lo, int64_t hi) -> int64_t {
    if (v != v) return 0;
    if (v <= static_cast<double>(lo)) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<int64_t>(v);
  };
  switch (type) {
    case 16: b[i] = static_cast<u8>(limit(x * 128, -128, 127) & 0xFF) ^ 0x80; break;
    case 17: IntW<17>::Put(b + 2 * i, limit(x * 32768, -32768, 32767)); break;
    case 18: {
      // Works on the plain 24-bit value, not on IntW<18>'s working value, which is 256 times
      // larger. 0.5 becomes 0x400000, stored as bytes 00 00 40.
      const int64_t v = limit(x * 8388608, -8388608, 8388607);
      b[3 * i] = static_cast<u8>(v);
      b[3 * i + 1] = static_cast<u8>(v >> 8);
      b[3 * i + 2] = static_cast<u8>(v >> 16);
      break;
    }
    case 19: IntW<19>::Put(b + 4 * i, limit(x * 2147483648.0, INT32_MIN, INT32_MAX)); break;
    case 48: IntW<48>::Put(b + 4 * i, limit(x * 8388608, -8388608, 8388607)); break;
    case 32: FloatW<float>::Put(b + 4 * i, x); break;
    case 33: FloatW<double>::Put(b + 8 * i, x); break;
  }
}

// Copies the bytes without conversion and accepts more types than the read and write helpers. An
// unknown type leaves the destination untouched, and memmove allows the two samples to overlap.
void CopyOneSample(KVSAMPLETYPE type, void* destination, const void* source) {
  size_t n = 0;
  switch (type) {
    case 16: case 49: n = 1; break;
    case 17: case 64: n = 2; break;
    case 18: case 65: n = 3; break;
    case 19: case 32: case 48: case 66: n = 4; break;
    case 33: n = 8; break;
  }
  if (n) std::memmove(destination, source, n);
}

double Read24AsDouble(const void* bytes) {
  // The working value is the 24-bit sample times 256, hence the division by 2^31 rather than 2^23.
  // Bytes 00 00 40 give 0x40000000, which is 0.5.
  return static_cast<double>(IntW<18>::Get(static_cast<const u8*>(bytes))) * (1.0 / 2147483648.0);
}

}  // namespace kvdsp
