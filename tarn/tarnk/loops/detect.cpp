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

namespace kvloop {
namespace {

// coif3 reconstruction low-pass filter (the decomposition filter reversed).
constexpr double kLow[18] = {
    -0.003793512864491014, 0.007782596427325418, 0.023452696141836267, -0.0657719112818555,
    -0.06112339000267287,  0.4051769024096169,   0.7937772226256206,   0.42848347637761874,
    -0.07179982161931202,  -0.08230192710688598, 0.03455502757306163,  0.015880544863615904,
    -0.00900797613666158,  -0.0025745176887502236, 0.0011175187708906016, 0.0004662169601128863,
    -7.098330313814125e-05, -3.459977283621256e-05};

double High(int t) { return (t & 1 ? -1.0 : 1.0) * kLow[17 - t]; }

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

// One analysis level over a cyclic signal of length n: approximation and
// (optionally) detail of length n / 2.
void Analyse(const float* s, INT64 n, float* approx, float* detail) {
  const INT64 half = n / 2;
  for (INT64 k = 0; k < half; ++k) {
    double a = 0.0, d = 0.0;
    for (int t = 0; t < 18; ++t) {
      a += kLow[t] * s[((2 * k - 6 + t) % n + n) % n];
      if (detail) d += High(t) * s[((2 * k - 11 + t) % n + n) % n];
    }
    approx[k] = static_cast<float>(a);
    if (detail) detail[k] = static_cast<float>(d);
  }
}

double Rms16(const tKVLOOP* loop, INT64 s, INT32 w, int c) {
  double sum = 0.0;
  for (INT32 t = 0; t < w; ++t) {
    const double x = AnalysisSample(loop, s + t, c) * 32768.0;
    sum += x * x;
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

}  // namespace

double AnalysisSample(const tKVLOOP* loop, INT64 frame, int channel) {
  const INT64 n = loop_GetFrameCount(loop);
  if (n <= 0) return 0.0;
  const INT64 j = (frame % n + n) % n;
  const int ch = loop->format.nChannels == 1 ? 1 : 2;
  const int c = ch == 2 ? channel : 0;
  if (loop->format.wBitsPerSample == 16) return static_cast<const INT16*>(*loop->audio)[j * ch + c] / 32768.0;
  return static_cast<const float*>(*loop->audio)[j * ch + c];
}

}  // namespace kvloop

extern "C" KVAPI HRESULT autoreg_DetectTransients(tKVLOOP* loop, INT32 start, INT32 frames,
                                                  KVLOOPPROGRESSPROC callback, void* context) {
  using namespace kvloop;
  const INT64 N = frames;
  const INT32 R = static_cast<INT32>(loop->format.nSamplesPerSec);
  if (N < 36 || R <= 0 || loop_GetFrameCount(loop) == 0) return S_FALSE;
  tKVLIST* transients = loop->stretch2.transients;
  if (!transients) return E_POINTER;
  const DWORD B = loop->info.beats ? loop->info.beats : 1;  // a beat count of 0 counts as one beat
  const float bpm = static_cast<float>(B) * 60.0f / static_cast<float>(N) * static_cast<float>(R);
  std::unique_ptr<float[]> work(new (std::nothrow) float[static_cast<size_t>(N + N / 2) + 2]());
  if (!work) return E_OUTOFMEMORY;
  std::vector<Candidate> cands;

  INT64 M = N;
  double f = R / 2.0;
  int levels = 0;
  while (f > 25.0) {
    M /= 2;
    f /= 2;
    ++levels;
    if (M < 36) break;
  }
  const int channels = loop->format.nChannels == 1 ? 1 : 2;
  const float stepProgress = levels > 0 ? 1.0f / static_cast<float>(levels * channels) : 1.0f;
  float progress = stepProgress;
  std::vector<float> e, tmp;

  for (int c = 0; c < channels; ++c) {
    // The work buffer holds the signal (N frames) and behind it the current
    // level's approximation (N / 2), which then replaces the signal.
    float* sig = work.get();
    for (INT64 i = 0; i < N; ++i) sig[i] = static_cast<float>(AnalysisSample(loop, start + i, c));
    float* approx = sig + N;
    INT64 n = N;
    for (int level = 0; n / 2 > 2 * M; ++level) {
      const INT64 L = n / 2;
      tmp.assign(static_cast<size_t>(L), 0.0f);
      Analyse(sig, n, approx, tmp.data());
      const float* detail = tmp.data();
      if (callback && callback(context, progress) == KVERR_CANCELLED) return KVERR_CANCELLED;
      progress += stepProgress;
      // Envelope of the detail at the common resolution M.
      e.assign(detail, detail + L);
      for (float& v : e) v = std::fabs(v);
      int reductions = 0;
      while (static_cast<INT64>(e.size()) > M) {
        std::vector<float> r(e.size() / 2);
        Analyse(e.data(), static_cast<INT64>(e.size()), r.data(), nullptr);
        e.swap(r);
        ++reductions;
      }
      const INT64 m = static_cast<INT64>(e.size());
      if (reductions < 5 && m > 0) {
        std::vector<float> s(e.size());
        for (INT64 i = 0; i < m; ++i) {
          auto at = [&](INT64 k) { return static_cast<double>(e[static_cast<size_t>((k % m + m) % m)]); };
          const double v = bpm <= 100.0f ? (at(i - 2) + 2 * at(i - 1) + 3 * at(i) + 2 * at(i + 1) + at(i + 2)) / 9.0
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
      // Peak picking.
      if (m > 0) {
        auto frameOf = [&](INT64 i) { return static_cast<INT32>(start + i * N / m); };
        float prev = e[static_cast<size_t>(m - 1)];
        bool open = false;
        Candidate cur = {};
        for (INT64 i = 0; i < m; ++i) {
          const float v = e[static_cast<size_t>(i)];
          if (!open) {
            if (v > 0.1f && v > 1.5f * prev) {
              INT64 j = i;
              while (j > 0 && e[static_cast<size_t>(j - 1)] < e[static_cast<size_t>(j)] &&
                     e[static_cast<size_t>(j)] > 0.05f)
                --j;
              cur = {frameOf(j), frameOf(i), e[static_cast<size_t>(j)], v, 0, level, c, 0};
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
      // The next level analyses this level's approximation.
      std::copy(approx, approx + L, sig);
      n = L;
    }
  }

  // Refinement by 5 ms energy windows. An onset at least doubles the energy
  // of the window before it; a candidate without such a rise is the smear of
  // a coarse level over silence or noise.
  const INT32 W = MulDiv(R, 5, 1000) > 0 ? MulDiv(R, 5, 1000) : 1;
  for (Candidate& cd : cands) {
    cd.refined = (cd.start + cd.peak) / 2;
    const INT64 to = std::min<INT64>(cd.peak + W / 2, N);
    if (!SharpestRise(loop, cd.start - 3 * W / 2, to, W / 2 > 0 ? W / 2 : 1, W, cd.channel, 2.0, &cd.refined))
      cd.merged = 1;
  }
  // Merging of the levels' candidates per channel.
  const INT64 tol = N / (static_cast<INT64>(B) * 10);
  for (int pass = 0; pass < 2; ++pass)
    for (int c = 0; c < channels; ++c)
      for (size_t i = 0; i < cands.size(); ++i) {
        if (cands[i].merged || cands[i].channel != c) continue;
        for (size_t j = i + 1; j < cands.size(); ++j) {
          if (cands[j].merged || cands[j].channel != c) continue;
          if (std::llabs(static_cast<INT64>(cands[i].refined) - cands[j].refined) < tol) {
            cands[i].refined = (cands[i].refined + cands[j].refined) / 2;
            cands[i].strength += cands[j].strength;
            cands[j].merged = 1;
          }
        }
      }
  // Fine refinement by 1 ms windows.
  const INT32 W1 = MulDiv(R, 1, 1000) > 0 ? MulDiv(R, 1, 1000) : 1;
  for (Candidate& cd : cands) {
    if (cd.merged) continue;
    const INT64 to = std::min<INT64>(cd.refined + W, N);
    SharpestRise(loop, cd.refined - W, to, W1, W1, cd.channel, 1.0, &cd.refined);
  }
  // Merging across channels.
  if (channels > 1)
    for (int c = 0; c < channels; ++c)
      for (size_t i = 0; i < cands.size(); ++i) {
        if (cands[i].merged) continue;
        for (size_t j = i + 1; j < cands.size(); ++j) {
          if (cands[j].merged || cands[j].channel == c) continue;
          if (std::llabs(static_cast<INT64>(cands[i].refined) - cands[j].refined) < tol) {
            cands[i].refined = (cands[i].refined + cands[j].refined) / 2;
            cands[i].strength += cands[j].strength;
            cands[j].merged = 1;
            if (cands[i].refined > cands[j].refined) cands[i].channel = cands[j].channel;
          }
        }
      }
  // Zero crossings and the transient list.
  const INT64 radius = MulDiv(R, 13, 1000);
  HRESULT hr = S_OK;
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
      if (FAILED(hr = KvList_InsertOne(transients, -1, &nt))) return hr;
    }
  }
  KvList_Sort(transients, 0, [](DWORD_PTR, const void* a, const void* b) {
    const INT64 pa = static_cast<const tKVTRANSIENT*>(a)->position, pb = static_cast<const tKVTRANSIENT*>(b)->position;
    return pa > pb ? 1 : (pa < pb ? -1 : 0);
  });
  return S_OK;
}
