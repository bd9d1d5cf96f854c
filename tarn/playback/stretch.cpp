// The stretch method table, the parameters a method derives and the grain
// loop with its splice search.
#include "playback/stretch.h"

#include <cmath>
#include <cstring>
#include <new>

#include "tarnk/dsp/kernels/sampletype.h"

namespace {

// Stretches audio by laying overlapping grains. GrainLoop alternates between two states: while
// filling, TakeInput converts samples into input_ until it holds n frames, then SpliceSearch picks
// an offset and AddGrain fades the grain into accum_; while draining, GiveOutput hands out h
// frames and EndDrain shifts both buffers for the next grain. The state survives between calls, so
// input and output may come in pieces. Init must succeed before Process, and doublePrecision_
// selects the T for which Reset laid out the shared memory block.
constexpr tKVSTRETCHMETHOD kStretchMethods[KVSTRETCH_METHODS] = {
    {2707, 300, 15, 2, 15, 2500}, {2708, 275, 22, 2, 20, 10000}, {2709, 150, 15, 2, 15, 1500},
    {2710, 220, 15, 4, 15, 1500}, {2711, 190, 15, 2, 15, 1500},  {2712, 150, 15, 3, 10, 1000},
    {2713, 90, 15, 2, 30, 2500},  {2714, 78, 12, 2, 10, 2000},   {2715, 80, 12, 4, 10, 2000},
    {2716, 150, 25, 2, 30, 2500}, {2717, 130, 25, 3, 30, 2500},  {2718, 110, 25, 2, 30, 2500},
    {2719, 75, 10, 2, 10, 1000},  {2720, 90, 15, 2, 12, 2000},   {2721, 85, 15, 4, 12, 2000},
    {2722, 95, 15, 8, 12, 2000},  {2723, 50, 5, 2, 3, 1000},     {2724, 70, 9, 2, 8, 2000},
    {2725, 50, 7, 2, 8, 1000},
};

// Below this rate the search step shrinks with the rate.
constexpr DWORD kFullStepRate = 32000;
constexpr DWORD kStepReferenceRate = 44100;

// A float has 24 significant bits, too few to hold every value of these two types.
bool StretchWorksInDouble(INT32 type) { return type == KVSAMPLETYPE_PCM32 || type == KVSAMPLETYPE_FLOAT64; }

bool StretchSupports(INT32 type) {
  return type == KVSAMPLETYPE_PCM8 || type == KVSAMPLETYPE_PCM16 || type == KVSAMPLETYPE_PCM32 ||
         type == KVSAMPLETYPE_FLOAT32 || type == KVSAMPLETYPE_FLOAT64;
}

// Integer samples are scaled to -1 up to just under 1. PCM8 is unsigned around 128, so byte 0
// gives -1 and byte 128 gives 0. The memcpy calls allow for unaligned source bytes.
template <typename T>
T StretchSampleIn(INT32 type, const BYTE* p) {
  switch (type) {
    case KVSAMPLETYPE_PCM8:
      return static_cast<T>((static_cast<int>(*p) - 128) * (1.0 / 128.0));
    case KVSAMPLETYPE_PCM16: {
      INT16 s;
      std::memcpy(&s, p, 2);
      return static_cast<T>(s * (1.0 / 32768.0));
    }
    case KVSAMPLETYPE_PCM32: {
      INT32 s;
      std::memcpy(&s, p, 4);
      return static_cast<T>(s * (1.0 / 2147483648.0));
    }
    case KVSAMPLETYPE_FLOAT32: {
      float f;
      std::memcpy(&f, p, 4);
      return static_cast<T>(f);
    }
    // Only FLOAT64 arrives here, since Init turns away the types StretchSupports rejects.
    default: {
      double d;
      std::memcpy(&d, p, 8);
      return static_cast<T>(d);
    }
  }
}

template <typename T>
void StretchSampleOut(INT32 type, T x, BYTE* p) {
  switch (type) {
    case KVSAMPLETYPE_PCM8: {
      // Flipping the top bit makes the value unsigned again: 0 gives 128 and -1 gives 127. Without
      // the limits, full scale (1.0 x 128 = 128) would wrap to byte 0.
      const double v = std::trunc(static_cast<double>(x) * 128.0);
      *p = v < -128.0 ? 0 : v > 127.0 ? 255 : static_cast<BYTE>(static_cast<int>(v) ^ 0x80);
      return;
    }
    case KVSAMPLETYPE_PCM16: {
      double v = std::trunc(static_cast<double>(x) * 32768.0);
      v = v < -32768.0 ? -32768.0 : v > 32767.0 ? 32767.0 : v;
      const INT16 s = static_cast<INT16>(v);
      std::memcpy(p, &s, 2);
      return;
    }
    case KVSAMPLETYPE_PCM32: {
      // The limits come before the cast because converting a double outside the INT32 range is
      // undefined; 1.0 scales to 2147483648, one above the maximum.
      const double v = static_cast<double>(x) * 2147483648.0;
      const INT32 s = v < -2147483648.0 ? INT32(-2147483647 - 1)
                      : v > 2147483647.0 ? INT32(2147483647)
                                         : static_cast<INT32>(v);
      std::memcpy(p, &s, 4);
      return;
    }
    case KVSAMPLETYPE_FLOAT32: {
      const float f = static_cast<float>(x);
      std::memcpy(p, &f, 4);
      return;
    }
    default: {
      const double d = static_cast<double>(x);
      std::memcpy(p, &d, 8);
      return;
    }
  }
}

}  // namespace

const tKVSTRETCHMETHOD* Stretch_GetMethod(INT32 method) {
  return method >= 0 && method < KVSTRETCH_METHODS ? &kStretchMethods[method] : nullptr;
}

// Turns the row's milliseconds into frames, rounding down. Method 0 at 44,100 Hz gives n = 300 x
// 44100 x 2 / 1000 = 26460, h = 6615, ov = 661, range = 661 and threshold = 25.0. On failure out
// is left untouched.
HRESULT Stretch_DeriveParams(INT32 method, DWORD rate, tKVSTRETCHPARAMS* out) {
  const tKVSTRETCHMETHOD* row = Stretch_GetMethod(method);
  if (!row || rate == 0) return E_INVALIDARG;
  const LONGLONG r = rate;
  tKVSTRETCHPARAMS p{};
  p.n = static_cast<LONG>(row->halfWindowMs * r * 2 / 1000);
  p.h = p.n / 4;
  p.ov = static_cast<LONG>(row->crossfadeMs * r / 1000);
  if (p.ov > p.n / 4 - 1) p.ov = p.n / 4 - 1;
  if (p.ov < 0) p.ov = 0;
  p.step = row->searchStep;
  if (rate < kFullStepRate) {
    // At 22,050 Hz a step of 2 becomes 1; at 11,025 Hz it rounds down to 0 and is raised to 1,
    // because the search loops advance by it.
    p.step = static_cast<LONG>(row->searchStep * r / kStepReferenceRate);
    if (p.step < 1) p.step = 1;
  }
  const LONG rangeFrames = static_cast<LONG>(row->searchRangeMs * r / 1000);
  // With range at most h - ov, a grain taken at any offset ends by offset + ov + h <= 2h, well
  // inside the n input frames. The search itself reads below 2 x range, which fits as well.
  p.range = p.h - p.ov < rangeFrames ? p.h - p.ov : rangeFrames;
  if (p.range < 0) p.range = 0;
  p.threshold = static_cast<float>(row->thresholdCents * 0.01);
  if (p.h < 2) return E_INVALIDARG;  // a rate too low to hold a grain
  *out = p;
  return S_OK;
}

CKvStretcher::~CKvStretcher() { delete[] static_cast<BYTE*>(memory_); }

namespace {
// For method 0 at 44,100 Hz in stereo doubles this is (26460 x 2 x 2 + 26460) x 8 = 1,058,400
// bytes.
SIZE_T StretchBytes(const tKVSTRETCHPARAMS& p, LONG channels, SIZE_T sampleBytes) {
  // Input and accumulator hold N frames of every channel, the window N values.
  return (static_cast<SIZE_T>(p.n) * channels * 2 + static_cast<SIZE_T>(p.n)) * sampleBytes;
}
}  // namespace

HRESULT CKvStretcher::Reserve(INT32 method, DWORD rate, WORD channels) {
  tKVSTRETCHPARAMS p;
  if (FAILED(Stretch_DeriveParams(method, rate, &p))) return E_INVALIDARG;
  const LONG ch = channels ? channels : 1;
  const SIZE_T bytes = StretchBytes(p, ch, sizeof(double));
  if (bytes <= capacity_) return S_OK;
  // Allocating before the old block is freed keeps that block usable if this fails. A new block is
  // not laid out here: Reset sets the three pointers into it and has to run before the next
  // Process.
  BYTE* block = new (std::nothrow) BYTE[bytes];
  if (!block) return E_OUTOFMEMORY;
  delete[] static_cast<BYTE*>(memory_);
  memory_ = block;
  capacity_ = bytes;
  return S_OK;
}

HRESULT CKvStretcher::Init(const WAVEFORMATEX* format, double factor, INT32 method) {
  const INT32 type = KvAudio_GetSampleType(format);
  // The channel limit also protects SpliceSearch, whose energy arrays have KVSTRETCH_MAXCHANNELS
  // entries.
  if (!StretchSupports(type) || format->nChannels < 1 || format->nChannels > KVSTRETCH_MAXCHANNELS) return E_FAIL;
  // Written as a negated comparison so that a NaN factor is refused too.
  if (!Stretch_GetMethod(method) || !(factor > 0.0) || !std::isfinite(factor)) return E_INVALIDARG;
  format_ = *format;
  format_.nBlockAlign = static_cast<WORD>(format->nChannels * (format->wBitsPerSample / 8));
  format_.nAvgBytesPerSec = format_.nBlockAlign * format->nSamplesPerSec;
  format_.cbSize = 0;
  sampleType_ = type;
  doublePrecision_ = StretchWorksInDouble(type);
  factor_ = factor;
  method_ = method;
  channels_ = format->nChannels;
  return Reset();
}

// The fall from h mirrors the rise from 0, so that overlapping weights add up to 1. With ov = 4
// the rise is 0, 0.25, 0.5, 0.75 and the fall 1, 0.75, 0.5, 0.25. When ov is 0 or 1 every weight
// stays 1.
template <typename T>
void CKvStretcher::BuildWindow() {
  T* w = static_cast<T*>(window_);
  const LONG n = params_.n, h = params_.h, ov = params_.ov;
  for (LONG i = 0; i < n; ++i) w[i] = T(1);
  if (ov > 1) {
    for (LONG i = 0; i < ov; ++i) {
      w[i] = static_cast<T>(static_cast<double>(i) / ov);
      w[h + ov - i] = w[i];
    }
    for (LONG i = h + ov + 1; i < n; ++i) w[i] = T(0);
  }
}

HRESULT CKvStretcher::Reset() {
  tKVSTRETCHPARAMS p;
  const HRESULT hr = Stretch_DeriveParams(method_, format_.nSamplesPerSec, &p);
  if (FAILED(hr)) return hr;
  const SIZE_T sampleBytes = doublePrecision_ ? sizeof(double) : sizeof(float);
  const SIZE_T bytes = StretchBytes(p, channels_, sampleBytes);
  if (bytes > capacity_) {
    // Only when the prepared reserve was too small for this piece.
    BYTE* block = new (std::nothrow) BYTE[bytes];
    if (!block) return E_OUTOFMEMORY;
    delete[] static_cast<BYTE*>(memory_);
    memory_ = block;
    capacity_ = bytes;
  }
  params_ = p;
  BYTE* base = static_cast<BYTE*>(memory_);
  const SIZE_T frameBytes = static_cast<SIZE_T>(p.n) * channels_ * sampleBytes;
  input_ = base;
  accum_ = base + frameBytes;
  window_ = base + 2 * frameBytes;
  // AddGrain adds to the accumulator, so it must start at zero. The window part is left out
  // because BuildWindow writes all of it.
  std::memset(base, 0, 2 * frameBytes);
  if (doublePrecision_) BuildWindow<double>();
  else BuildWindow<float>();
  hop_ = p.h / factor_;
  // An advance above n would give EndDrain a negative fill, and one below 1 would not move the
  // input on. With h = 6615 and factor 2 the hop is 3307.5 and the first advance 3308.
  if (hop_ < 1.0) hop_ = 1.0;
  if (hop_ > p.n) hop_ = p.n;
  LONGLONG adv = static_cast<LONGLONG>(p.h / factor_ + 0.5);
  advance_ = static_cast<LONG>(adv < 1 ? 1 : adv > p.n ? p.n : adv);
  consumed_ = 0;
  grains_ = 0;
  fill_ = 0;
  drained_ = 0;
  draining_ = false;
  firstGrain_ = true;
  processedSinceReset_ = false;
  return S_OK;
}

// Measures from the exact position (grains + 1) x hop instead of adding up rounded hops, so
// rounding errors cancel out: at hop 3307.5 the advances run 3308, 3307, 3308.
LONG CKvStretcher::NextAdvance(LONGLONG grains, LONGLONG consumed) const {
  const LONGLONG next = static_cast<LONGLONG>((grains + 1) * hop_ - static_cast<double>(consumed) + 0.5);
  return static_cast<LONG>(next < 1 ? 1 : next > params_.n ? params_.n : next);
}

// At hop 3307.5, grain 2 gives 3308 + 3307 = 6615. Negative grains need floor, since a plain cast
// would round them towards zero.
LONGLONG CKvStretcher::ConsumedBefore(LONGLONG grain) const {
  // The run advances so that grain g has consumed g x hop rounded; the last
  // step is taken as the run takes it, so the two round alike.
  if (grain <= 0) return static_cast<LONGLONG>(std::floor(static_cast<double>(grain) * hop_ + 0.5));
  const LONGLONG before = static_cast<LONGLONG>(std::floor(static_cast<double>(grain - 1) * hop_ + 0.5));
  return before + NextAdvance(grain - 1, before);
}

// At hop 3307.5, grain 1 is analysed at 6615 - 3308 = 3307 and grain 0 at 0.
LONGLONG CKvStretcher::AnalysisStart(LONGLONG grain) const {
  // After each grain the input moves on by the next grain's advance, so
  // grain g is analysed at the count consumed before grain g + 1, less the
  // first grain's advance.
  return ConsumedBefore(grain + 1) - ConsumedBefore(1);
}

HRESULT CKvStretcher::Cue(LONGLONG grain) {
  const HRESULT hr = Reset();
  if (FAILED(hr) || grain == 0) return hr;
  // Only the counters move; the input buffer stays empty, so the caller must feed input from
  // AnalysisStart(grain) onwards.
  consumed_ = ConsumedBefore(grain);
  grains_ = grain;
  advance_ = NextAdvance(grain, consumed_);
  return S_OK;
}

double CKvStretcher::WindowAt(LONG i) const {
  if (!window_ || i < 0 || i >= params_.n) return 0.0;
  return doublePrecision_ ? static_cast<const double*>(window_)[i] : static_cast<const float*>(window_)[i];
}

// Tries offsets into the new input and sums the energy of tail plus input at each. In-phase audio
// reinforces itself and opposite phase cancels, so high energy marks a smooth join.
template <typename T>
LONG CKvStretcher::SpliceSearch() const {
  const T* acc = static_cast<const T*>(accum_);
  const T* in = static_cast<const T*>(input_);
  const LONG c = channels_, step = params_.step, s = params_.range;
  LONG span = s, start = 0, candidates = s;
  if (!doublePrecision_) {
    // The quality narrows the compared span; the start offset is 0 for
    // every quality from 0 to 1.
    span = static_cast<LONG>(quality_ * s);
    start = s * static_cast<LONG>((1.0f - quality_) * 0.5f);
    // Quality 0.75 with range 661 compares 495 frames. Mono also limits the offsets tried to that
    // number, while more channels search the whole range.
    if (c == 1) candidates = span;
    if (span <= 0) return 0;
  }
  if (span <= 0 || step <= 0) return 0;
  double ref[KVSTRETCH_MAXCHANNELS] = {};
  for (LONG j = 0; j < span; j += step) {
    const T* a = acc + static_cast<SIZE_T>(start + j) * c;
    for (LONG ch = 0; ch < c; ++ch) ref[ch] += static_cast<double>(a[ch]) * a[ch];
  }
  LONG best = 0;
  double bestEnergy = 0.0;
  for (LONG k = 0; k < candidates; k += step) {
    double e[KVSTRETCH_MAXCHANNELS] = {};
    for (LONG j = 0; j < span; j += step) {
      const T* a = acc + static_cast<SIZE_T>(start + j) * c;
      const T* b = in + static_cast<SIZE_T>(start + k + j) * c;
      for (LONG ch = 0; ch < c; ++ch) {
        const double v = static_cast<double>(a[ch]) + b[ch];
        e[ch] += v * v;
      }
    }
    bool all = true;
    double total = 0.0;
    for (LONG ch = 0; ch < c; ++ch) {
      // An input equal to the tail gives 4 x ref, so a threshold of 25.0 is passed only by much
      // louder input: five times the tail, in phase, gives 36 x ref. Every channel must pass.
      if (!(e[ch] > params_.threshold * ref[ch])) all = false;
      total += e[ch];
    }
    // The first offset that passes ends the search, even if a later one would be stronger.
    if (all) return k;
    // The strict comparison keeps the earliest of equal offsets, and leaves 0 when everything is
    // silent.
    if (total > bestEnergy) {
      bestEnergy = total;
      best = k;
    }
  }
  return best;
}

template <typename T>
void CKvStretcher::AddGrain(LONG offset) {
  T* acc = static_cast<T*>(accum_);
  const T* in = static_cast<const T*>(input_) + static_cast<SIZE_T>(offset) * channels_;
  const T* w = static_cast<const T*>(window_);
  const LONG c = channels_, ov = params_.ov, h = params_.h;
  for (LONG i = 0; i < ov; ++i) {
    for (LONG ch = 0; ch < c; ++ch) {
      const SIZE_T at = static_cast<SIZE_T>(i) * c + ch;
      // A first grain has no tail to fade against, so its start is copied at full level.
      if (firstGrain_) acc[at] = in[at];
      else acc[at] += in[at] * w[i];
    }
  }
  // The accumulator is zero from ov on, so adding here just sets it. The frames from h on carry
  // the falling weights and stay behind as the next grain's tail.
  for (LONG i = ov; i < ov + h; ++i) {
    for (LONG ch = 0; ch < c; ++ch) {
      const SIZE_T at = static_cast<SIZE_T>(i) * c + ch;
      acc[at] += in[at] * w[i];
    }
  }
  firstGrain_ = false;
}

// Appends after the fill_ frames already held and stops at n, so a grain's input can build up over
// several calls. Null input takes nothing.
template <typename T>
LONG CKvStretcher::TakeInput(const void* input, LONG available, LONG taken) {
  LONG n = available - taken;
  if (n > params_.n - fill_) n = params_.n - fill_;
  if (n <= 0 || !input) return 0;
  const BYTE* src = static_cast<const BYTE*>(input) + static_cast<SIZE_T>(taken) * format_.nBlockAlign;
  T* dst = static_cast<T*>(input_) + static_cast<SIZE_T>(fill_) * channels_;
  const LONG samples = n * channels_;
  const LONG bytes = format_.wBitsPerSample / 8;
  if (sampleType_ == KVSAMPLETYPE_FLOAT32 && sizeof(T) == 4) {
    std::memcpy(dst, src, static_cast<SIZE_T>(samples) * 4);
  } else if (sampleType_ == KVSAMPLETYPE_FLOAT64 && sizeof(T) == 8) {
    std::memcpy(dst, src, static_cast<SIZE_T>(samples) * 8);
  } else {
    for (LONG i = 0; i < samples; ++i) dst[i] = StretchSampleIn<T>(sampleType_, src + static_cast<SIZE_T>(i) * bytes);
  }
  fill_ += n;
  return n;
}

// With a null or full output this returns 0 and drained_ stays short of h, which makes GrainLoop
// stop with the grain still pending.
template <typename T>
LONG CKvStretcher::GiveOutput(void* output, LONG room, LONG delivered) {
  LONG n = room - delivered;
  if (n > params_.h - drained_) n = params_.h - drained_;
  if (n <= 0 || !output) return 0;
  const T* src = static_cast<const T*>(accum_) + static_cast<SIZE_T>(drained_) * channels_;
  BYTE* dst = static_cast<BYTE*>(output) + static_cast<SIZE_T>(delivered) * format_.nBlockAlign;
  const LONG samples = n * channels_;
  const LONG bytes = format_.wBitsPerSample / 8;
  if (sampleType_ == KVSAMPLETYPE_FLOAT32 && sizeof(T) == 4) {
    std::memcpy(dst, src, static_cast<SIZE_T>(samples) * 4);
  } else if (sampleType_ == KVSAMPLETYPE_FLOAT64 && sizeof(T) == 8) {
    std::memcpy(dst, src, static_cast<SIZE_T>(samples) * 8);
  } else {
    for (LONG i = 0; i < samples; ++i) StretchSampleOut<T>(sampleType_, src[i], dst + static_cast<SIZE_T>(i) * bytes);
  }
  drained_ += n;
  return n;
}

template <typename T>
void CKvStretcher::EndDrain() {
  const LONG c = channels_, n = params_.n, h = params_.h, ov = params_.ov;
  drained_ = 0;
  // advance_ already belongs to the next grain here. With n = 26460 and an advance of 3307, 23153
  // frames are kept and 3307 new ones are needed.
  fill_ = n - advance_;
  T* in = static_cast<T*>(input_);
  std::memmove(in, in + static_cast<SIZE_T>(advance_) * c, static_cast<SIZE_T>(fill_) * c * sizeof(T));
  T* acc = static_cast<T*>(accum_);
  // The crossfade tail of the grain goes to the front for the next grain.
  std::memmove(acc, acc + static_cast<SIZE_T>(h) * c, static_cast<SIZE_T>(ov) * c * sizeof(T));
  // Must follow the move above, as it also wipes the place the tail came from.
  std::memset(acc + static_cast<SIZE_T>(ov) * c, 0, static_cast<SIZE_T>(n - ov) * c * sizeof(T));
  draining_ = false;
}

// Stops in one of two places: output full with a grain part drained, or input too short for the
// next grain. Both leave the state ready for the next call to resume.
template <typename T>
void CKvStretcher::GrainLoop(const void* input, LONG* inFrames, void* output, LONG* outFrames) {
  LONG taken = 0, delivered = 0;
  const LONG available = *inFrames, room = *outFrames;
  for (;;) {
    if (draining_) {
      delivered += GiveOutput<T>(output, room, delivered);
      if (drained_ < params_.h) break;
      EndDrain<T>();
    }
    taken += TakeInput<T>(input, available, taken);
    if (fill_ < params_.n) break;
    AddGrain<T>(SpliceSearch<T>());
    // The finished advance is counted before the next one is worked out, because NextAdvance needs
    // both counters up to date.
    consumed_ += advance_;
    grains_ += 1;
    // The analysis positions follow grains x hop without drift.
    advance_ = NextAdvance(grains_, consumed_);
    draining_ = true;
    processedSinceReset_ = true;
  }
  *inFrames = taken;
  *outFrames = delivered;
}

HRESULT CKvStretcher::Process(int mode, const void* input, LONG* inFrames, void* output, LONG* outFrames) {
  if (!memory_ || params_.n == 0) return E_UNEXPECTED;
  // The flag is set once a grain is laid, so mode 0 straight after Reset or Cue skips a second
  // reset and keeps the cued counters.
  if (mode == 0 && processedSinceReset_) {
    const HRESULT hr = Reset();
    if (FAILED(hr)) return hr;
  }
  if (doublePrecision_) GrainLoop<double>(input, inFrames, output, outFrames);
  else GrainLoop<float>(input, inFrames, output, outFrames);
  return S_OK;
}

LONGLONG CKvStretcher::SourceFramesFor(LONG n, bool jump) const {
  const LONGLONG d = params_.h, drained = drained_, g = grains_, c = consumed_;
  const double a = hop_;
  if (n <= 0) return 0;
  if (jump) {
    const LONGLONG first = static_cast<LONGLONG>(params_.h / factor_ + 0.5);
    const LONGLONG a0 = first < 1 ? 1 : first > params_.n ? params_.n : first;
    if (n <= d) return params_.n;
    // One full buffer, then the advances of later grains. With h = 6615, hop 3307.5 and 10000
    // output frames, that is 26460 + (2 x 3307.5 - 3308 + 0.5, cut to 3307) = 29767.
    return params_.n + static_cast<LONGLONG>((n / d + 1) * a - static_cast<double>(a0) + 0.5);
  }
  if (draining_) {
    // The rest of the current grain covers the request, so no input is needed.
    if (n <= d - drained) return 0;
    // More than one further grain is needed. An exact multiple of h counts one grain extra, whose
    // input GrainLoop takes before it stops.
    if (n > 2 * d - drained) return static_cast<LONGLONG>(((drained - d + n) / d + g + 1) * a - c + 0.5);
    return static_cast<LONGLONG>((g + 1) * a - c + 0.5);
  }
  // Filling: the frames the next grain still lacks beyond its advance (none
  // after a drain; the whole buffer after a cue), then the advances.
  const LONGLONG lacking = params_.n - fill_ - advance_;
  if (n > d) return lacking + static_cast<LONGLONG>((n / d + g + 1) * a - c + 0.5);
  // After a cue fill_ is 0, so the advance cancels out and the sum is the whole buffer, n.
  return lacking + static_cast<LONGLONG>((g + 1) * a - c + 0.5);
}
