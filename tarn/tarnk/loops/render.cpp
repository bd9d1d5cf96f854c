// Loop rendering: every output frame is mapped to a position in the loop
// cycle, the segment whose span holds it renders the overlap through its
// pieces, and spans are built at the rate-scaled length and resampled when
// the playback rate is not 1.0. Nothing here allocates once each segment's
// piece storage exists.
#include "tarnk/loops/render.h"

#include <cmath>
#include <cstring>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/kvapi.h"
#include "tarnk/loops/dispatch.h"
#include "tarnk/loops/loop_internal.h"
#include "tarnk/loops/pieces.h"

namespace {

using kvloop::MulDiv;

// What one call knows, worked out once.
struct Call {
  tKVLOOP* loop;
  tKVFADESEGMENT* segs;
  INT32 count;
  INT64 N;
  const void* audio;
  DWORD channels;
  DWORD stride;  // floats a frame as the kernels write them
  DWORD spw;
  INT64 cycle;
  INT64 L4;
  float gain;
  bool overwrite;
  INT32 method;
  const tKVGROOVEWARP* warp;
};

bool UsesShifts(const tKVLOOP* loop) { return (loop->stretch2.flags & KVSTRETCH2_USESHIFTS) != 0; }

void SetAdjustedStarts(const Call& c) {
  const bool shifts = UsesShifts(c.loop);
  for (INT32 i = 0; i < c.count; ++i) c.segs[i].adjustedStart = c.segs[i].start + (shifts ? c.segs[i].shift : 0);
}

INT64 ToOut(const Call& c, INT64 source) { return source * c.cycle / c.N; }

INT32 FindSegment(const Call& c, INT64 p) {
  if (c.count <= 0) return -1;
  SetAdjustedStarts(c);
  INT32 found = -1;
  if (c.count == 1) {
    found = 0;
  } else {
    const INT64 r = p % c.L4;
    const tKVFADESEGMENT& last = c.segs[c.count - 1];
    INT64 prev = ToOut(c, last.adjustedStart - c.N);
    for (INT32 i = 0; i < c.count && found < 0; ++i) {
      const INT64 b = ToOut(c, c.segs[i].adjustedStart);
      if (prev <= r && r < b) found = (i - 1 + c.count) % c.count;
      prev = b;
    }
    if (found < 0 && ToOut(c, last.adjustedStart) <= r && r < ToOut(c, c.segs[0].adjustedStart + c.N))
      found = c.count - 1;
  }
  if (found >= 0) c.segs[found].piecesValid = 0;
  return found;
}

void SegmentSpan(const Call& c, INT32 i, INT64* start, INT64* end) {
  const INT32 next = (i + 1) % c.count;
  const tKVFADESEGMENT &s = c.segs[i], &n = c.segs[next];
  *start = (ToOut(c, s.adjustedStart) + c.cycle) % c.cycle;
  *end = (ToOut(c, static_cast<INT64>(n.adjustedStart) - n.start + s.length + s.start) + c.cycle) % c.cycle;
}

INT64 SegmentOffset(const Call& c, INT32 i, INT64 p) {
  const INT64 d = p + c.cycle - ToOut(c, c.segs[i].adjustedStart);
  const INT64 b = i == 0 ? 200 : 0;
  return d - ((d + b) / c.cycle) * c.cycle;
}

INT32 FindSegmentBySpan(const Call& c, INT64 p) {
  SetAdjustedStarts(c);
  const INT64 r = p % c.L4;
  for (INT32 i = 0; i < c.count; ++i) {
    INT64 s, e;
    SegmentSpan(c, i, &s, &e);
    if (s <= e ? (s <= r && r < e) : (r >= s || r < e)) return i;
  }
  return 0;
}

INT32 FindGrooveSegmentInCycle(const Call& c, INT64 a, INT64 q) {
  const double N = static_cast<double>(c.N), cycle = static_cast<double>(c.cycle);
  auto boundary = [&](INT32 i, bool previousCycle) {
    tKVFADESEGMENT& s = c.segs[i];
    const INT64 less = previousCycle ? c.N : 0;
    INT64 x = a + s.start + s.shift - less;
    if (SUCCEEDED(loop_GrooveMapPosition(c.warp, &x))) {
      s.adjustedStart = static_cast<INT32>(((x - a + c.N) % c.N + c.N) % c.N);
    } else {
      s.adjustedStart = s.start;
      x = a + s.start - less;
    }
    return static_cast<INT64>(static_cast<double>(x) / N * cycle);
  };
  INT64 prev = boundary(c.count - 1, true);
  for (INT32 i = 0; i < c.count; ++i) {
    const INT64 b = boundary(i, false);
    if (prev <= q && q < b) {
      const INT32 k = (i - 1 + c.count) % c.count;
      c.segs[k].piecesValid = 0;
      return k;
    }
    prev = b;
  }
  return -1;
}

INT32 FindGrooveSegment(const Call& c, INT64 p) {
  if (c.count <= 0) return -1;
  if (c.count == 1) return FindSegment(c, p);
  const INT64 P = static_cast<INT64>(static_cast<double>(p) / static_cast<double>(c.cycle) * c.N + 0.5);
  const INT64 a0 = P - P % c.N;
  INT32 k = FindGrooveSegmentInCycle(c, a0, p);
  if (k < 0) k = FindGrooveSegmentInCycle(c, a0 + c.N, p);
  if (k < 0 && P == a0) k = FindGrooveSegmentInCycle(c, a0 - c.N, p);
  return k;
}

void Silence(float* out, INT64 frame, INT64 frames, DWORD stride) {
  if (frames > 0) std::memset(out + frame * stride, 0, static_cast<size_t>(frames) * stride * sizeof(float));
}

void RenderSegment(const Call& c, float* out, tKVFADESEGMENT& seg, INT64 offset, INT64 count, INT32 span,
                   INT64 outFrame, bool overwrite) {
  if (outFrame < 0) outFrame = 0;
  if (!seg.piecesValid || seg.lastSpan != span || seg.lastMethod != c.method || !seg.pieces ||
      seg.pieces->count == 0) {
    seg.lastSpan = span;
    loop_BuildPieces(&seg, span, c.spw, c.method);
  }
  const tKVGAINRAMP ramp = {0, c.gain, 0, c.gain, 0};
  const WAVEFORMATEX* f = &c.loop->format;
  const DWORD N = static_cast<DWORD>(c.N), ov = overwrite ? 1u : 0u;
  INT64 cur = offset, left = count;
  const LONG pieceCount = seg.pieces ? seg.pieces->count : 0;
  const tKVPIECE* pieces = pieceCount ? static_cast<const tKVPIECE*>(seg.pieces->items) : nullptr;
  for (LONG i = 0; i < pieceCount && left > 0; ++i) {
    const tKVPIECE& pc = pieces[i];
    if (!(pc.offset <= cur && cur < static_cast<INT64>(pc.offset) + pc.length)) continue;
    const DWORD k = static_cast<DWORD>(cur - pc.offset);
    const DWORD n = static_cast<DWORD>(left < pc.length - static_cast<INT64>(k) ? left : pc.length - k);
    const DWORD of = static_cast<DWORD>(outFrame), fp = static_cast<DWORD>(pc.fadePosition) + k;
    const DWORD fl = static_cast<DWORD>(pc.fadeLength), s1 = static_cast<DWORD>(pc.source1);
    switch (pc.kind) {
      case KVPIECE_COPY:
        loop_DispatchCopy(out, c.audio, of, c.channels, N, s1, k, n, fp, fl, f, c.spw, &ramp, nullptr, ov);
        break;
      case KVPIECE_CROSSFADE:
        loop_DispatchCrossfade(out, c.audio, of, c.channels, N, s1, static_cast<DWORD>(pc.source2), k, n, fp, fl, f,
                               c.spw, &ramp, nullptr, ov);
        break;
      case KVPIECE_FADEOUT:
        loop_DispatchFadeOut(out, c.audio, of, c.channels, N, s1, k, n, fp, fl, f, c.spw, &ramp, nullptr, ov);
        break;
      case KVPIECE_FADEIN:
        loop_DispatchFadeIn(out, c.audio, of, c.channels, N, s1, k, n, fp, fl, f, c.spw, &ramp, nullptr, ov);
        break;
      case KVPIECE_VARISPEED:
        loop_DispatchVarispeed(out, c.audio, of, c.channels, N, s1, k, n, fp, fl, static_cast<DWORD>(seg.length), f,
                               c.spw, &ramp, nullptr, ov);
        break;
      case KVPIECE_SILENCE:
      default:
        if (overwrite) Silence(out, outFrame, n, c.stride);
        break;
    }
    cur += n;
    outFrame += n;
    left -= n;
  }
  if (pieceCount > 0 && left > 0) {
    // Frames no piece covers play on from the audio after the slice.
    const tKVGAINRAMP tail = {0, c.gain, static_cast<INT32>(left), c.gain, 0};
    loop_DispatchCopy(out, c.audio, static_cast<DWORD>(outFrame), c.channels, N,
                      static_cast<DWORD>(seg.start + seg.length), 0, static_cast<DWORD>(left), 0,
                      static_cast<DWORD>(left), f, c.spw, &tail, nullptr, ov);
  }
}

void Interpolate(const float* src, double start, float* out, DWORD srcLen, DWORD count, DWORD channels, double step,
                 bool add) {
  if (srcLen == 0 || count == 0) return;
  if (count * step > srcLen) step = static_cast<double>(srcLen) / count;
  const DWORD ch = channels == 2 ? 2 : 1;
  double p = start;
  for (DWORD k = 0; k < count; ++k, p += step) {
    const DWORD j = static_cast<DWORD>(p);
    const double f = p - j;
    for (DWORD c = 0; c < ch; ++c) {
      const double a = src[static_cast<size_t>(j) * ch + c], b = src[(static_cast<size_t>(j) + 1) * ch + c];
      const double v = (b - a) * f + a;
      float* o = out + static_cast<size_t>(k) * ch + c;
      *o = add ? static_cast<float>(*o + v) : static_cast<float>(v);
    }
  }
}

class ScratchLock {
 public:
  explicit ScratchLock(LPCRITICAL_SECTION cs) : cs_(cs) {
    if (cs_) EnterCriticalSection(cs_);
  }
  ~ScratchLock() {
    if (cs_) LeaveCriticalSection(cs_);
  }

 private:
  LPCRITICAL_SECTION cs_;
};

HRESULT RenderOneShot(const Call& c, INT32 position, float* out, INT32 frames, double rate, float* scratch,
                      LPCRITICAL_SECTION lock) {
  const double s = position * rate;
  const INT64 s0 = static_cast<INT64>(s);
  INT64 n = 0;
  if (s0 >= 0 && s0 < c.N) {
    n = static_cast<INT64>(static_cast<double>(c.N - s0) / rate);
    if (n > frames) n = frames;
  }
  if (n > 0) {
    const tKVGAINRAMP ramp = {0, c.gain, 0, c.gain, 0};
    const DWORD N = static_cast<DWORD>(c.N), ov = c.overwrite ? 1u : 0u;
    if (rate == 1.0 || !scratch) {
      loop_DispatchCopy(out, c.audio, 0, c.channels, N, static_cast<DWORD>(s0), 0, static_cast<DWORD>(n), 0,
                        static_cast<DWORD>(n), &c.loop->format, c.spw, &ramp, nullptr, ov);
    } else {
      ScratchLock held(lock);
      INT64 m = static_cast<INT64>(n * rate) + 16;
      if (m > KVLOOP_SCRATCH_SPAN / c.channels) m = KVLOOP_SCRATCH_SPAN / c.channels;
      loop_DispatchCopy(scratch, c.audio, 0, c.channels, N, static_cast<DWORD>(s0), 0, static_cast<DWORD>(m), 0,
                        static_cast<DWORD>(m), &c.loop->format, c.spw, &ramp, nullptr, 1);
      Interpolate(scratch, s - s0, out, static_cast<DWORD>(m), static_cast<DWORD>(n), c.channels, rate, !c.overwrite);
    }
  }
  if (c.overwrite && frames > n) Silence(out, n, frames - n, c.stride);
  return S_OK;
}

HRESULT Render(tKVLOOP* loop, INT32 position, float* out, INT32 frames, INT32 start, INT32 sourceOffset,
               DWORD channels, float gain, double rate, const DWORD* tempo, float* scratch, LPCRITICAL_SECTION lock,
               DWORD flags, const WAVEFORMATEX* outputFormat, const tKVGROOVEWARP* warp, bool legacy) {
  if (!loop || !out) return E_POINTER;
  Call c = {};
  c.loop = loop;
  c.channels = channels ? channels : 1;
  c.stride = c.channels == 2 ? 2 : 1;
  c.overwrite = (flags & KVLOOP_RENDER_OVERWRITE) != 0;
  c.gain = gain;
  c.N = loop_GetFrameCount(loop);
  c.audio = c.N ? *loop->audio : nullptr;
  c.warp = warp;
  if (!(rate > 0.0) || !std::isfinite(rate)) rate = 1.0;
  const DWORD outRate = outputFormat ? outputFormat->nSamplesPerSec : 0;
  const DWORD t = tempo ? *tempo : 0;
  const INT32 spw = MulDiv(static_cast<INT32>(t), static_cast<INT32>(outRate), 250000);
  c.spw = spw > 0 ? static_cast<DWORD>(spw) : 0;

  auto fail = [&]() {
    if (c.overwrite && frames > 0) {
      if (outputFormat && outputFormat->nBlockAlign == c.stride * sizeof(float))
        KvAudio_FillSilence(outputFormat, out, static_cast<DWORD>(frames));
      else
        Silence(out, 0, frames, c.stride);
    }
    return E_FAIL;
  };
  if (c.N == 0) return fail();
  if (loop->info.flags & KVLOOP_ONESHOT) return frames > 0 ? RenderOneShot(c, position, out, frames, rate, scratch, lock) : S_OK;
  if (!loop->segments || loop->segments->count == 0) return fail();
  // Beat count and tempo come from files and the project: a loop that
  // cannot be placed on the beat grid stays silent rather than dividing by 0.
  if (loop->info.beats == 0 || c.spw == 0) return fail();
  c.segs = static_cast<tKVFADESEGMENT*>(loop->segments->items);
  c.count = loop->segments->count;
  c.method = legacy ? loop->stretch.method : loop->stretch2.method;
  const INT64 quarterSpan = static_cast<INT64>(loop->info.beats) * c.spw;
  c.cycle = loop_GetCycleLength(loop->info.beats, c.spw);
  c.L4 = (quarterSpan >> 2) > 0 ? (quarterSpan >> 2) : c.cycle;
  const double cycleExact = static_cast<double>(loop->info.beats) * outRate * t * 0.000001;
  const INT64 offsetOut = static_cast<INT64>(sourceOffset * cycleExact / static_cast<double>(c.N) + 0.5);
  const bool useWarp = !legacy && warp && warp->length > 0;
  INT64 pos = position;
  if (!useWarp) {
    const INT64 C = static_cast<INT64>(cycleExact + 0.5);
    if (pos < 0 && C > 0) pos = pos % C + C;
  }
  if (frames < 1) return S_OK;
  const INT64 base = offsetOut - start + pos;
  const bool straight = rate == 1.0 || c.method == KVLOOP_METHOD_PITCHSHIFT || !scratch;
  INT32 seg = legacy ? FindSegmentBySpan(c, base) : -1;
  for (INT64 done = 0; done < frames;) {
    const INT64 p = base + done;
    if (!legacy) {
      seg = -1;
      if (useWarp) seg = FindGrooveSegment(c, static_cast<INT64>(static_cast<UINT32>(p)));
      if (seg < 0) seg = FindSegment(c, p);
      if (seg < 0) seg = 0;
    } else {
      SetAdjustedStarts(c);
    }
    INT64 offset = SegmentOffset(c, seg, p);
    if (offset < 0) offset = 0;
    INT64 s, e;
    SegmentSpan(c, seg, &s, &e);
    INT64 span = e - s;
    if (span < 0) span += c.cycle;
    if (span == 0 && c.count == 1) span = c.cycle;
    INT64 run = 0;
    if (span > 0) {
      if (offset >= span) offset = span - 1;
      run = frames - done < span - offset ? frames - done : span - offset;
      if (run < 0) run = 0;
    }
    if (run == 0) {
      // A segment squeezed to no span: this frame stays silent and the next
      // frame is looked up afresh.
      if (c.overwrite) Silence(out, done, 1, c.stride);
      done += 1;
      if (legacy) seg = (seg + 1) % c.count;
      continue;
    }
    if (straight) {
      RenderSegment(c, out, c.segs[seg], offset, run, static_cast<INT32>(span), done, c.overwrite);
    } else {
      ScratchLock held(lock);
      INT64 span2 = static_cast<INT64>(span * rate);
      if (span2 > KVLOOP_SCRATCH_SPAN / c.channels) span2 = KVLOOP_SCRATCH_SPAN / c.channels;
      if (span2 < 1) span2 = 1;
      const double step = static_cast<double>(span2) / static_cast<double>(span);
      const double sp = offset * step;
      const INT64 s0 = static_cast<INT64>(sp);
      RenderSegment(c, scratch, c.segs[seg], s0, static_cast<INT64>(run * step) + 16, static_cast<INT32>(span2), 0,
                    true);
      Interpolate(scratch, sp - s0, out + done * c.stride, static_cast<DWORD>(span2), static_cast<DWORD>(run),
                  c.channels, step, !c.overwrite);
    }
    done += run;
    if (legacy) seg = (seg + 1) % c.count;
  }
  return S_OK;
}

}  // namespace

extern "C" {

KVAPI HRESULT loop_AddLoopToBuffer2(tKVLOOP* loop, INT32 position, float* out, INT32 frames, INT32 start,
                                    INT32 sourceOffset, DWORD channels, float gain, float, double rate,
                                    const DWORD* tempo, float* scratch, LPCRITICAL_SECTION lock, DWORD,
                                    DWORD flags, const WAVEFORMATEX* outputFormat, const tKVGROOVEWARP* warp) {
  return Render(loop, position, out, frames, start, sourceOffset, channels, gain, rate, tempo, scratch, lock, flags,
                outputFormat, warp, false);
}

KVAPI HRESULT loop_AddLoopToBuffer(tKVLOOP* loop, INT32 position, float* out, INT32 frames, INT32 start,
                                   INT32 sourceOffset, DWORD channels, float gain, float, double rate,
                                   const DWORD* tempo, float* scratch, LPCRITICAL_SECTION lock, DWORD, DWORD flags,
                                   const WAVEFORMATEX* outputFormat) {
  return Render(loop, position, out, frames, start, sourceOffset, channels, gain, rate, tempo, scratch, lock, flags,
                outputFormat, nullptr, true);
}

KVAPI INT64 loop_GetCycleLength(DWORD beats, DWORD spw) {
  const INT64 c = static_cast<INT64>((static_cast<UINT64>(beats) * spw) >> 2);
  return c >= 500 ? c : static_cast<INT64>(spw);
}

KVAPI HRESULT loop_GrooveMapPosition(const tKVGROOVEWARP* warp, INT64* position) {
  if (!warp || !warp->points) return E_FAIL;
  const tKVLIST* list = warp->points;
  if (list->count == 0) return S_FALSE;
  const auto* pt = static_cast<const tKVWARPPOINT*>(list->items);
  INT64 A = static_cast<INT64>(pt[0].input), Cp = A + static_cast<INT64>(pt[0].shift);
  for (LONG i = 1; i < list->count; ++i) {
    const INT64 B = static_cast<INT64>(pt[i].input);
    INT64 C = B + static_cast<INT64>(pt[i].shift);
    if (pt[i - 1].flags & KVWARP_SKIPNEXT) {
      A = B;
      Cp = C;
      continue;
    }
    if (A >= B || Cp > C) continue;
    if (Cp == C) C += 1;
    if (A <= *position && *position < B) {
      *position = (*position - A) * (C - Cp) / (B - A) + Cp;
      return S_OK;
    }
    A = B;
    Cp = C;
  }
  return KVERR_NOTFOUND;
}

KVAPI void loop_InterpolateWrite(const float* source, double start, float* out, DWORD sourceLength, DWORD count,
                                 DWORD channels, double step) {
  Interpolate(source, start, out, sourceLength, count, channels, step, false);
}

KVAPI void loop_InterpolateAdd(const float* source, double start, float* out, DWORD sourceLength, DWORD count,
                               DWORD channels, double step) {
  Interpolate(source, start, out, sourceLength, count, channels, step, true);
}

}  // extern "C"
