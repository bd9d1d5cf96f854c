// The first-generation converter's windowed-sinc kernel: a 25-frame history
// per channel, weights from one shared table of 1,000 entries over 13 frames.
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "tarnk/dsp/resampling/resample.h"
#include "tarnk/dsp/resampling/resample_kernels.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kTable = 1000;
constexpr int kSincHistory = 25;

double g_table[kTable];
std::once_flag g_tableOnce;

// The table is symmetric, so only distances from 0 up to 13 frames are stored. Entry 0 is set
// apart because sin(x) / x would divide zero by zero there.
void BuildTable() {
  g_table[0] = 1.0;
  for (int k = 1; k < kTable; ++k) {
    // Entry k lies 13k / 1000 frames from the centre and x is pi times that distance, so entry 500
    // stands for 6.5 frames. theta runs from pi towards 2 pi, the falling half of a four-term
    // Blackman-Harris window that is 1 at the centre.
    const long double x = static_cast<long double>(13.0 * k) * 0.001L * static_cast<long double>(kPi);
    const long double theta = x * 0.07692307692307693L + static_cast<long double>(kPi);
    const long double w = 0.35875L - 0.48829L * std::cos(theta) + 0.14128L * std::cos(2 * theta) -
                          0.01168L * std::cos(3 * theta);
    g_table[k] = static_cast<double>(w * std::sin(x) / x);
  }
}

// The ring entry after slot (pushing order) and the next older one.
inline INT32 Newer(const tKVRESAMPLEINSTANCE* r, INT32 slot) { return r->ringTable[slot - 1 + 1]; }
// Both lookups add 1 to the index, so slot 0 can ask for its newer neighbour at entry 0 and slot
// 24 for its older one at entry 26. The wrap comes from the table, without a branch here.
inline INT32 Older(const tKVRESAMPLEINSTANCE* r, INT32 slot) { return r->ringTable[slot + 1 + 1]; }

template <typename F>
long SincResample(int C, void* dstV, long M, void* srcV, long N, tKVRESAMPLEINSTANCE* r, bool filter, double q) {
  F* dst = static_cast<F*>(dstV);
  // Without source frames the call's step is 0 and no output could advance.
  if (srcV == dstV || M < 0 || N <= 0) return 0;
  // A step above 1 lowers the rate, so the source is filtered before frames are skipped. A step
  // below 1 filters the finished output instead, and a step of exactly 1 filters nothing.
  if (filter && q > 1.0) {
    srcV = kvdsp::FilterableSource(r, dstV, srcV, N);
    if (!srcV) return 0;
    kvdsp::FilterBlock(r, srcV, N);
  }
  const F* src = static_cast<const F*>(srcV);
  long next = 0;  // next source frame to take
  auto push = [&]() {
    // The slot moves first, so historySlot names the newest frame once the push is done.
    r->historySlot = Newer(r, r->historySlot);
    for (int c = 0; c < C; ++c) r->histories[c][r->historySlot] = static_cast<double>(src[next * C + c]);
    ++next;
    r->inputClock += 1.0;
  };
  if (r->primePending) {
    // Frame 0 is centred 12 frames behind the newest. A block shorter than 13
    // frames primes with what it has; the rest comes with the next blocks.
    r->inputClock = 0.0;
    r->historySlot = 12;
    r->primingBudget = 0;
    const long take = N < 13 ? N : 13;
    for (long i = 0; i < take; ++i) {
      // Newer frames take lower slots, the direction in which Newer walks: frame 0 goes to slot 12
      // and frame 12 to slot 0.
      r->historySlot = 12 - static_cast<INT32>(i);
      for (int c = 0; c < C; ++c) r->histories[c][r->historySlot] = static_cast<double>(src[i * C + c]);
      ++r->primingBudget;
    }
    next = take;
    // The clock is the position of the centre frame. Thirteen frames put it at 0, ready for
    // output; five put it at -8, so eight more pushes must come first.
    r->inputClock = static_cast<double>(take) - 13.0;
    r->primePending = 0;
  }
  double o = 0.0;
  long made = 0;
  while (made < M) {
    double need = (o - r->inputClock) - 1.0;
    bool out = false;
    // A distance of exactly 1 still pushes, which keeps f below 1 and the largest distance below
    // 13 frames.
    while (!std::signbit(need)) {
      if (next >= N) {
        out = true;
        break;
      }
      need -= 1.0;
      push();
    }
    if (out) break;
    const double f = o - r->inputClock;
    double d = 12.0 - f;
    double sum[KVRESAMPLE_MAX_CHANNELS] = {};
    INT32 slot = r->historySlot;
    for (int k = 0; k < kSincHistory; ++k) {
      const double x = std::fabs(d) * r->tableScale;
      int i = static_cast<int>(std::nearbyint(x));
      // Interpolation reads entry i + 1, so i stops at 998, one before the last entry.
      if (i > kTable - 2) i = kTable - 2;
      const double w = g_table[i] + (g_table[i + 1] - g_table[i]) * (x - i);
      for (int c = 0; c < C; ++c) sum[c] += w * r->histories[c][slot];
      slot = Older(r, slot);
      d -= 1.0;
    }
    for (int c = 0; c < C; ++c) dst[made * C + c] = static_cast<F>(sum[c]);
    ++made;
    o += q;
  }
  while (next < N) push();
  // Rebasing makes position 0 the next output of the following call. A first block of 20 frames at
  // step 2 yields 4 frames with the clock at 7; 7 - 8 leaves -1, so the next call pushes one frame
  // before it writes.
  r->inputClock -= static_cast<double>(made) * q;
  if (filter && q < 1.0) kvdsp::FilterBlock(r, dstV, made);
  return made;
}

}  // namespace

namespace kvdsp {
// The conversion does not call this itself. It has to run before the first one, as the weights are
// all zero until then.
void EnsureSincTable() { std::call_once(g_tableOnce, BuildTable); }
}  // namespace kvdsp

namespace kvdsp {
long ResampleSinc(tKVRESAMPLEINSTANCE* r, int channels, void* destination, long dstFrames, const void* source,
                  long srcFrames, double step) {
  if (!r || !r->histories || !r->ringTable || channels < 1 || channels > r->channels) return 0;
  const bool filter = r->filter != nullptr && r->filterSelect != 0;
  // The const is dropped because FilterableSource may hand back the caller's own block, which is
  // then filtered in place.
  void* src = const_cast<void*>(source);
  if (r->sampleType == KVSAMPLETYPE_FLOAT32)
    return SincResample<float>(channels, destination, dstFrames, src, srcFrames, r, filter, step);
  if (r->sampleType == KVSAMPLETYPE_FLOAT64)
    return SincResample<double>(channels, destination, dstFrames, src, srcFrames, r, filter, step);
  return 0;
}
}  // namespace kvdsp

// The step is the ratio of the two counts, so 480 frames into 441 advance about 1.088 each. Fewer
// than dstFrames may be written when the history still lacks frames, and callers must use the
// returned count.
long KvAudio_Resample_Sinc(KVSAMPLETYPE type, int channels, void* destination, long dstFrames, const void* source,
                           long srcFrames, tKVRESAMPLEINSTANCE* r) {
  if (!r || dstFrames <= 0 || (type != KVSAMPLETYPE_FLOAT32 && type != KVSAMPLETYPE_FLOAT64) || type != r->sampleType)
    return 0;
  return kvdsp::ResampleSinc(r, channels, destination, dstFrames, source, srcFrames,
                             static_cast<double>(srcFrames) / static_cast<double>(dstFrames));
}
