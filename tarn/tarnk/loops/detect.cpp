// Transient detection: a coif3 wavelet analysis of each channel, peak
// picking on the detail envelopes of every level, refinement of each
// candidate by short-window energy, merging across levels and channels, and
// a final move to the nearest zero crossing.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/kvapi.h"
#include "tarnk/loops/analysis.h"
#include "tarnk/loops/loop_internal.h"
#include "tarnk/loops/wavelet.h"

namespace kvloop {
namespace {

// The shortest signal a level analyses: two filter lengths.
constexpr INT64 kMinAnalysisFrames = 36;
// Levels go on halving the band until it falls to this.
constexpr double kLowestBandHz = 25.0;
// An envelope reduced this many times or more is smooth already.
constexpr int kSmoothedReductions = 5;
// At or below this tempo envelopes are smoothed over five values, above it over three.
constexpr float kSlowTempoBpm = 100.0f;
// Peak picking: a peak opens where the envelope passes kPeakFloor and rises
// kPeakRise times over the value before; its start walks back down the rise
// while the envelope stays above kPeakFootFloor.
constexpr float kPeakFloor = 0.1f;
constexpr float kPeakRise = 1.5f;
constexpr float kPeakFootFloor = 0.05f;
// Refinement windows and the reach of the final move to a zero crossing.
constexpr INT32 kCoarseWindowMs = 5;
constexpr INT32 kFineWindowMs = 1;
constexpr INT32 kZeroCrossingRadiusMs = 13;
// An onset at least doubles the energy of the window before it.
constexpr double kOnsetEnergyRise = 2.0;
// Candidates closer than a tenth of a beat are one transient.
constexpr INT64 kMergeStepsPerBeat = 10;
// Merging within a channel runs twice, so that merged positions merge again.
constexpr int kSameChannelMergePasses = 2;
// 16-bit full scale, the unit of the refinement windows' energy.
constexpr double kFullScale16 = 32768.0;

struct Candidate {
  INT32 start;
  INT32 peak;
  float startValue;
  float strength;
  INT32 refined;
  INT32 level;
  INT32 channel;
  INT32 merged;
};
static_assert(sizeof(Candidate) == 32, "candidates are 32 bytes");

// Channel c of frame j, 0 <= j < the loop's frame count, as AnalysisSample
// gives it: the readers below walk frames with a wrap instead of a
// remainder per sample.
double SampleAt(const tKVLOOP* loop, INT64 j, int c) {
  const int ch = loop->format.nChannels == 1 ? 1 : 2;
  if (ch == 1) c = 0;
  if (loop->format.wBitsPerSample == 16) return static_cast<const INT16*>(*loop->audio)[j * ch + c] / 32768.0;
  return static_cast<const float*>(*loop->audio)[j * ch + c];
}

INT64 CyclicFrame(INT64 frame, INT64 n) { return (frame % n + n) % n; }

double Rms16(const tKVLOOP* loop, INT64 s, INT32 w, int c) {
  const INT64 n = loop_GetFrameCount(loop);
  INT64 j = CyclicFrame(s, n);
  double sum = 0.0;
  for (INT32 t = 0; t < w; ++t) {
    const double x = SampleAt(loop, j, c) * kFullScale16;
    sum += x * x;
    if (++j == n) j = 0;
  }
  return std::sqrt(sum / w);
}

// The window start in [from, to) (step) whose energy rose most over the
// window before it. Only a rise above minRatio counts: windows of silence,
// noise or decay never mark an onset, and a search without such a rise
// answers false.
bool SharpestRise(const tKVLOOP* loop, INT64 from, INT64 to, INT32 step, INT32 w, int c, double minRatio, INT32* at) {
  double prev = 0.0, best = minRatio;
  bool found = false;
  for (INT64 s = from; s < to; s += step) {
    const double r = Rms16(loop, s, w, c);
    if (prev > 0.0 && r / prev > best) {
      best = r / prev;
      *at = static_cast<INT32>(s > 0 ? s : 0);
      found = true;
    }
    prev = r > 1e-8 ? r : 1e-8;
  }
  return found;
}

// Channel c of N frames from frame `start` on (cyclic) as floats: the
// values SampleAt gives, read a run at a time. A 16-bit sample over 32768 is
// exact in single precision, so the float scaling equals SampleAt's double
// one rounded to float.
void DetectChannelSignal(const tKVLOOP* loop, INT64 start, INT64 N, int c, float* sig) {
  const INT64 frames = loop_GetFrameCount(loop);
  const int ch = loop->format.nChannels == 1 ? 1 : 2;
  if (ch == 1) c = 0;
  const bool pcm16 = loop->format.wBitsPerSample == 16;
  const auto* s16 = static_cast<const INT16*>(*loop->audio) + c;
  const auto* s32 = static_cast<const float*>(*loop->audio) + c;
  constexpr float kScale16 = 1.0f / 32768.0f;
  for (INT64 i = 0, j = CyclicFrame(start, frames); i < N;) {
    const INT64 run = std::min(N - i, frames - j);
    if (pcm16) {
      for (INT64 k = 0; k < run; ++k) sig[i + k] = static_cast<float>(s16[(j + k) * ch]) * kScale16;
    } else {
      for (INT64 k = 0; k < run; ++k) sig[i + k] = s32[(j + k) * ch];
    }
    i += run;
    j = 0;
  }
}

// Levels to analyse, halving the band from half the rate down to
// kLowestBandHz, and the common resolution M their envelopes come to.
INT64 EnvelopeResolution(INT64 N, INT32 R, int* levels) {
  INT64 M = N;
  double band = R / 2.0;
  *levels = 0;
  while (band > kLowestBandHz) {
    M /= 2;
    band /= 2;
    ++*levels;
    if (M < kMinAnalysisFrames) break;
  }
  return M;
}

// The detail's envelope at resolution M: its magnitudes, reduced by the
// analysis filter to at most M values, smoothed unless reduced often, and
// moved down so that its lowest value is 0.
// The buffers of one analysis, kept by the thread from one analysis to the
// next: a loop track's open analyses many files in a row, and fresh large
// blocks for every level cost more in page faults and clearing than the
// analysis itself.
struct DetectBuffers {
  std::vector<float> work, detail, envelope, reduced, smoothed;
  std::vector<double> scratch;
  // Beyond this many values a buffer is let go after the analysis.
  static constexpr size_t kKeep = size_t{1} << 22;
  void Trim() {
    for (std::vector<float>* v : {&work, &detail, &envelope, &reduced, &smoothed})
      if (v->capacity() > kKeep) std::vector<float>().swap(*v);
    if (scratch.capacity() > kKeep) std::vector<double>().swap(scratch);
  }
};

DetectBuffers& ThreadDetectBuffers() {
  thread_local DetectBuffers buffers;
  return buffers;
}

void DetailEnvelope(const float* detail, INT64 L, INT64 M, float bpm, std::vector<float>& e,
                    DetectBuffers& buf) {
  e.assign(detail, detail + L);
  for (float& v : e) v = std::fabs(v);
  int reductions = 0;
  while (static_cast<INT64>(e.size()) > M) {
    std::vector<float>& r = buf.reduced;
    r.resize(e.size() / 2);  // every value is written by the level below
    WaveletLevel(e.data(), static_cast<INT64>(e.size()), r.data(), nullptr, buf.scratch);
    e.swap(r);
    ++reductions;
  }
  const INT64 m = static_cast<INT64>(e.size());
  if (reductions < kSmoothedReductions && m > 0) {
    std::vector<float>& s = buf.smoothed;
    s.resize(e.size());
    for (INT64 i = 0; i < m; ++i) {
      auto at = [&](INT64 k) { return static_cast<double>(e[static_cast<size_t>((k % m + m) % m)]); };
      const double v = bpm <= kSlowTempoBpm ? (at(i - 2) + 2 * at(i - 1) + 3 * at(i) + 2 * at(i + 1) + at(i + 2)) / 9.0
                                            : (at(i - 1) + 2 * at(i) + at(i + 1)) / 4.0;
      s[static_cast<size_t>(i)] = static_cast<float>(v);
    }
    e.swap(s);
  }
  float lo = 0.0f;
  bool first = true;
  for (float& v : e) {
    if (v <= 0.0f) v = 0.0f;
    if (first || v < lo) lo = v;
    first = false;
  }
  if (lo > 0.0f)
    for (float& v : e) v -= lo;
}

// A candidate for every peak of one level's envelope e (cyclic: the value
// before the first is the last).
void PickPeaks(const std::vector<float>& e, INT32 start, INT64 N, int level, int channel,
               std::vector<Candidate>& cands) {
  const INT64 m = static_cast<INT64>(e.size());
  if (m == 0) return;
  auto frameOf = [&](INT64 i) { return static_cast<INT32>(start + i * N / m); };
  float prev = e[static_cast<size_t>(m - 1)];
  bool open = false;
  Candidate cur = {};
  for (INT64 i = 0; i < m; ++i) {
    const float v = e[static_cast<size_t>(i)];
    if (!open) {
      if (v > kPeakFloor && v > kPeakRise * prev) {
        INT64 j = i;
        while (j > 0 && e[static_cast<size_t>(j - 1)] < e[static_cast<size_t>(j)] &&
               e[static_cast<size_t>(j)] > kPeakFootFloor)
          --j;
        cur = {frameOf(j), frameOf(i), e[static_cast<size_t>(j)], v, 0, level, channel, 0};
        open = true;
      }
    } else if (v > cur.strength) {
      cur.peak = frameOf(i);
      cur.strength = v;
    } else if (v <= prev) {
      cands.push_back(cur);
      open = false;
    }
    prev = v;
  }
}

// The wavelet analysis of every channel, level by level, with a candidate
// for each peak of each level's detail envelope.
HRESULT CollectCandidates(const tKVLOOP* loop, INT32 start, INT64 N, float bpm, KVLOOPPROGRESSPROC callback,
                          void* context, float* work, DetectBuffers& buf, std::vector<Candidate>& cands) {
  int levels = 0;
  const INT64 M = EnvelopeResolution(N, static_cast<INT32>(loop->format.nSamplesPerSec), &levels);
  const int channels = loop->format.nChannels == 1 ? 1 : 2;
  const float stepProgress = levels > 0 ? 1.0f / static_cast<float>(levels * channels) : 1.0f;
  float progress = stepProgress;
  std::vector<float>& e = buf.envelope;
  std::vector<float>& detail = buf.detail;
  std::vector<double>& scratch = buf.scratch;
  for (int c = 0; c < channels; ++c) {
    // The work buffer holds the signal (N frames) and behind it the current
    // level's approximation (N / 2), which then replaces the signal.
    float* sig = work;
    DetectChannelSignal(loop, start, N, c, sig);
    float* approx = sig + N;
    INT64 n = N;
    for (int level = 0; n / 2 > 2 * M; ++level) {
      const INT64 L = n / 2;
      if (detail.size() < static_cast<size_t>(L)) detail.resize(static_cast<size_t>(L));
      WaveletLevel(sig, n, approx, detail.data(), scratch);
      if (callback && callback(context, progress) == KVERR_CANCELLED) return KVERR_CANCELLED;
      progress += stepProgress;
      DetailEnvelope(detail.data(), L, M, bpm, e, buf);
      PickPeaks(e, start, N, level, c, cands);
      // The next level analyses this level's approximation.
      std::copy(approx, approx + L, sig);
      n = L;
    }
  }
  return S_OK;
}

// Merges candidates closer than tol: within channel `channel` alone, or
// (acrossChannels) a candidate of any channel with those of the other
// channels, the merged one then taking the channel of the earlier onset.
void MergeClose(std::vector<Candidate>& cands, int channel, INT64 tol, bool acrossChannels) {
  for (size_t i = 0; i < cands.size(); ++i) {
    if (cands[i].merged || (!acrossChannels && cands[i].channel != channel)) continue;
    for (size_t j = i + 1; j < cands.size(); ++j) {
      if (cands[j].merged || (acrossChannels ? cands[j].channel == channel : cands[j].channel != channel)) continue;
      if (std::llabs(static_cast<INT64>(cands[i].refined) - cands[j].refined) < tol) {
        cands[i].refined = (cands[i].refined + cands[j].refined) / 2;
        cands[i].strength += cands[j].strength;
        cands[j].merged = 1;
        if (acrossChannels && cands[i].refined > cands[j].refined) cands[i].channel = cands[j].channel;
      }
    }
  }
}

// Each candidate's onset placed at the sharpest energy rise near it: first
// by windows of kCoarseWindowMs (a candidate without a rise of
// kOnsetEnergyRise is the smear of a coarse level over silence or noise and
// is dropped), merged, then by windows of kFineWindowMs.
void RefineAndMerge(const tKVLOOP* loop, INT64 N, INT32 R, DWORD beats, std::vector<Candidate>& cands) {
  const int channels = loop->format.nChannels == 1 ? 1 : 2;
  const INT32 W = MulDiv(R, kCoarseWindowMs, 1000) > 0 ? MulDiv(R, kCoarseWindowMs, 1000) : 1;
  for (Candidate& cd : cands) {
    cd.refined = (cd.start + cd.peak) / 2;
    const INT64 to = std::min<INT64>(cd.peak + W / 2, N);
    if (!SharpestRise(loop, cd.start - 3 * W / 2, to, W / 2 > 0 ? W / 2 : 1, W, cd.channel, kOnsetEnergyRise,
                      &cd.refined))
      cd.merged = 1;
  }
  const INT64 tol = N / (static_cast<INT64>(beats) * kMergeStepsPerBeat);
  for (int pass = 0; pass < kSameChannelMergePasses; ++pass)
    for (int c = 0; c < channels; ++c) MergeClose(cands, c, tol, false);
  const INT32 W1 = MulDiv(R, kFineWindowMs, 1000) > 0 ? MulDiv(R, kFineWindowMs, 1000) : 1;
  for (Candidate& cd : cands) {
    if (cd.merged) continue;
    const INT64 to = std::min<INT64>(cd.refined + W, N);
    SharpestRise(loop, cd.refined - W, to, W1, W1, cd.channel, 1.0, &cd.refined);
  }
  if (channels > 1)
    for (int c = 0; c < channels; ++c) MergeClose(cands, c, tol, true);
}

// The remaining candidates moved to the nearest zero crossing and added to
// the transient list (a position already listed gains the strength), sorted.
HRESULT AddTransients(tKVLOOP* loop, tKVLIST* transients, const std::vector<Candidate>& cands, INT32 R) {
  const INT64 radius = MulDiv(R, kZeroCrossingRadiusMs, 1000);
  for (const Candidate& cd : cands) {
    if (cd.merged) continue;
    const INT64 pos = ZeroCrossingNear(loop, cd.refined, radius, cd.channel);
    auto* t = static_cast<tKVTRANSIENT*>(transients->items);
    LONG found = -1;
    for (LONG i = 0; i < transients->count; ++i)
      if (t[i].position == pos) found = i;
    if (found >= 0) {
      t[found].strength += cd.strength;
    } else {
      const tKVTRANSIENT nt = {pos, cd.strength, 0};
      KV_RETURN_IF_FAILED(KvList_InsertOne(transients, -1, &nt));
    }
  }
  KvList_Sort(transients, 0, [](DWORD_PTR, const void* a, const void* b) {
    const INT64 pa = static_cast<const tKVTRANSIENT*>(a)->position, pb = static_cast<const tKVTRANSIENT*>(b)->position;
    return pa > pb ? 1 : (pa < pb ? -1 : 0);
  });
  return S_OK;
}

}  // namespace

double AnalysisSample(const tKVLOOP* loop, INT64 frame, int channel) {
  const INT64 n = loop_GetFrameCount(loop);
  if (n <= 0) return 0.0;
  return SampleAt(loop, CyclicFrame(frame, n), channel);
}

}  // namespace kvloop

extern "C" KVAPI HRESULT autoreg_DetectTransients(tKVLOOP* loop, INT32 start, INT32 frames,
                                                  KVLOOPPROGRESSPROC callback, void* context) {
  using namespace kvloop;
  const INT64 N = frames;
  const INT32 R = static_cast<INT32>(loop->format.nSamplesPerSec);
  if (N < kMinAnalysisFrames || R <= 0 || loop_GetFrameCount(loop) == 0) return S_FALSE;
  tKVLIST* transients = loop->stretch2.transients;
  if (!transients) return E_POINTER;
  const DWORD B = loop->info.beats ? loop->info.beats : 1;  // a beat count of 0 counts as one beat
  const float bpm = static_cast<float>(B) * 60.0f / static_cast<float>(N) * static_cast<float>(R);
  DetectBuffers& buf = ThreadDetectBuffers();
  std::vector<Candidate> cands;
  HRESULT hr = S_OK;
  try {
    buf.work.assign(static_cast<size_t>(N + N / 2) + 2, 0.0f);
    hr = CollectCandidates(loop, start, N, bpm, callback, context, buf.work.data(), buf, cands);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  buf.Trim();
  KV_RETURN_IF_FAILED(hr);
  RefineAndMerge(loop, N, R, B, cands);
  return AddTransients(loop, transients, cands, R);
}
