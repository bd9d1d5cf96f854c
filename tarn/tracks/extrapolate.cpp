// Extrapolating the measure length over a whole file: from the downbeat the
// expected downbeat of every later measure is looked for among the beats
// (detected around it as the walk goes), and each one found corrects the
// length by its error spread over the measures walked.
#include <cstdlib>

#include "host/job.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/beatdetect.h"
#include "tracks/media.h"

namespace {

constexpr int kExtrapolateMaxMisses = 7;
constexpr double kExtrapolatePreference = 0.9;

const tKVBEAT* Extrapolate_Beats(const tKVMETERCTX* c) { return static_cast<const tKVBEAT*>(c->beats->items); }

LONGLONG Extrapolate_Time(const tKVMETERCTX* c, LONGLONG frames) {
  return static_cast<LONGLONG>(static_cast<double>(frames) / c->format.nSamplesPerSec * 10000000.0 + 0.5);
}
LONGLONG Extrapolate_Frames(const tKVMETERCTX* c, LONGLONG time) {
  return static_cast<LONGLONG>(time * 1e-7 * c->format.nSamplesPerSec + 0.5);
}

// The beat nearest to `u` from the first at or after `from`, up to the first
// beyond `limit`; -1 when the search starts past the last beat.
LONG Extrapolate_Nearest(const tKVMETERCTX* c, LONGLONG from, LONGLONG limit, LONGLONG u) {
  const tKVBEAT* b = Extrapolate_Beats(c);
  LONG i = 0;
  while (i < c->beats->count && b[i].frame < from) ++i;
  if (i >= c->beats->count) return -1;
  LONG best = i;
  for (; i < c->beats->count; ++i) {
    if (std::llabs(b[i].frame - u) < std::llabs(b[best].frame - u)) best = i;
    if (b[i].frame > limit) break;
  }
  return best;
}

// Which beat stands for the expected downbeat `u`: the nearest, or its
// louder neighbour on the other side of `u` within the tolerances; -1 when
// none lies within its tolerance.
LONG Extrapolate_Choose(const tKVMETERCTX* c, LONG nearest, LONGLONG u, LONGLONG late, LONGLONG early) {
  const tKVBEAT* b = Extrapolate_Beats(c);
  const LONGLONG dn = std::llabs(b[nearest].frame - u);
  const bool before = b[nearest].frame < u;
  const LONG other = before ? nearest + 1 : nearest - 1;
  const bool hasOther = other >= 0 && other < c->beats->count;
  const LONGLONG d = hasOther ? std::llabs(b[other].frame - u) : 0;
  // Before u the nearest must lie within `early`, the other (after u) within `late`; the reverse after u.
  const LONGLONG nearestTolerance = before ? early : late;
  const LONGLONG otherTolerance = before ? late : early;
  const bool otherIn = hasOther && (before ? b[other].frame >= u : b[other].frame <= u) && d <= otherTolerance;
  const bool nearestIn = dn <= nearestTolerance;
  if (nearestIn && otherIn) {
    const bool quieter = b[nearest].level < b[other].level;
    return (dn >= kExtrapolatePreference * d && quieter) ? other : nearest;
  }
  if (otherIn) return other;
  return nearestIn ? nearest : -1;
}

}  // namespace

HRESULT BeatDetect_Extrapolate(tKVMETERCTX* c, tKVJOB* job) {
  if (!c || !c->read) return 1;
  Meter_SnapDownbeat(c);
  Meter_SnapMeasureEnd(c);
  if (!c->beats || !c->beats->count || *c->measureLength <= 0) return 1;
  const DWORD rate = c->format.nSamplesPerSec;
  const LONGLONG length = c->frames;
  const LONGLONG h = Extrapolate_Frames(c, *c->measureStart);
  const LONGLONG original = *c->measureLength;
  LONGLONG accepted = original, candidate = original;
  LONGLONG m = Extrapolate_Frames(c, accepted);
  if (m <= 0) return 1;
  LONGLONG late = Extrapolate_Frames(c, original / 32), early = late;
  const LONGLONG q = rate / 4, w = rate / 2;
  LONGLONG k = 3;
  int misses = 0, lastProgress = -1;
  LONGLONG u = h + 2 * m;
  LONGLONG J = u - q;
  while (J + w + 4 * m < length && misses <= kExtrapolateMaxMisses) {
    if (job) {
      const LONGLONG total = (length - h) / m - 1;
      const int progress = total > 0 ? static_cast<int>(k * 100 / total) : 100;
      if (progress > lastProgress) Job_SetProgress(job, lastProgress = progress);
      if (job->flags & KVJOB_CANCELLED) return KVERR_CANCELLED;
    }
    // Beats around the expected downbeat: detected unless found already.
    LONGLONG step = 1;
    const LONGLONG lastBeat = c->beats->count ? Extrapolate_Beats(c)[c->beats->count - 1].frame : 0;
    if (lastBeat <= J + w) {
      step = 4;
      const LONGLONG from = lastBeat > J ? lastBeat : J;
      if (J + w > from) KV_RETURN_IF_FAILED(BeatDetect_Scan(c, static_cast<LONG>(from), static_cast<LONG>(J + w - from), job));
    }
    const LONG nearest = Extrapolate_Nearest(c, J, J + w, u);
    if (nearest < 0) {
      ++misses;
    } else if (const LONG chosen = Extrapolate_Choose(c, nearest, u, late, early); chosen >= 0) {
      const LONGLONG e = Extrapolate_Beats(c)[chosen].frame - u;
      late -= e;
      early += e;
      candidate += (e >= 0 ? Extrapolate_Time(c, e) : -Extrapolate_Time(c, -e)) / (k - 1);
      if (std::llabs(candidate - original) > original / 64 || late <= 0 || early <= 0) {
        candidate = accepted;
        late = early = Extrapolate_Frames(c, accepted / 32);
        step = 1;
      } else {
        accepted = candidate;
      }
      m = Extrapolate_Frames(c, accepted);
      misses = 0;
    } else {
      step = 1;
    }
    k += step;
    u = h + m * (k - 1);
    J = u - q;
  }
  *c->measureLength = accepted;
  if (job) Job_SetProgress(job, 100);
  return S_OK;
}

namespace {

struct tKVEXTRAPOLATEJOB {
  tKVJOB job;
  tKVMETERCTX* context;
};

int Extrapolate_JobText(tKVJOB* job, LPWSTR buffer, int capacity) {
  LPCWSTR text = FAILED(job->result) ? u"Error Extrapolating Measures" : u"Extrapolating Measures";
  int n = 0;
  for (; text[n] && n + 1 < capacity; ++n) buffer[n] = text[n];
  if (capacity > 0) buffer[n] = 0;
  return n;
}

HRESULT Extrapolate_JobRun(tKVJOB* job, int phase) {
  auto* j = reinterpret_cast<tKVEXTRAPOLATEJOB*>(job);
  if (phase == 0) return BeatDetect_Extrapolate(j->context, job);
  BeatDetect_FreeCache();
  BeatDetect_ReleaseJobHold(j->context);
  return job->result;
}

}  // namespace

HRESULT BeatDetect_StartExtrapolate(tKVMETERCTX* c) {
  if (!c) return E_INVALIDARG;
  KV_RETURN_IF_FAILED(BeatDetect_BindStream(c));
  auto* j = reinterpret_cast<tKVEXTRAPOLATEJOB*>(Job_Alloc(sizeof(tKVEXTRAPOLATEJOB)));
  if (!j) return E_OUTOFMEMORY;
  j->job.run = Extrapolate_JobRun;
  j->job.text = Extrapolate_JobText;
  j->context = c;
  return BeatDetect_SubmitJob(c, &j->job);
}
