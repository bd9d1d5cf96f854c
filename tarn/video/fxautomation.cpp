// Effect parameter automation: segments built from envelope points and
// handed ahead of each block, taken back when an envelope changes, goes
// away or the stream seeks, and re-timed when a loop wraps.
#include "video/fxautomation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/envelope.h"
#include "tracks/tempomap.h"

namespace {

// Turns envelope points into curve segments in the plug-in's time and hands them over ahead of the
// audio, remembering per parameter what was handed so that it can be taken back.
// FxAutomation_InitState builds the parameter records and FxAutomation_Restart sets a stream's
// time origin. For a block, FxAutomation_LoopAdjust goes before FxAutomation_ProcessBlock, because
// it may move the loop shift that is added to the handed times.
constexpr LONGLONG kFxAutoLookAhead = 1000000;  // 100 ms
constexpr LONG kFxAutoListGrow = 4;
constexpr DWORD kFxAutoListFlags = KVLIST_INPLACE | KVLIST_ANYTHREAD | KVLIST_LOCKED;

tFXAUTOPARAM* FxAuto_Params(const tFXAUTOSTATE* s) {
  return s->params ? static_cast<tFXAUTOPARAM*>(s->params->items) : nullptr;
}
LONG FxAuto_ParamCount(const tFXAUTOSTATE* s) { return s->params ? s->params->count : 0; }

const tKVENVPOINT* FxAuto_Points(const tKVENVELOPE* e) {
  return e->points ? static_cast<const tKVENVPOINT*>(e->points->items) : nullptr;
}
LONG FxAuto_PointCount(const tKVENVELOPE* e) { return e->points ? e->points->count : 0; }

// The hint survives, so the next search still starts near the last point found.
void FxAuto_ClearParam(tFXAUTOPARAM* p) {
  p->handedStart = p->handedEnd = 0;
  p->handed = p->pending = 0;
  p->pendingSegment = MP_ENVELOPE_SEGMENT{};
  p->handedSegment = MP_ENVELOPE_SEGMENT{};
  p->point = -1;
}

// What one block's walk over an envelope needs.
struct FxAutoWalk {
  const tKVENVELOPE* envelope;
  double scale;     // x
  LONGLONG offset;  // o
  LONGLONG shift;   // s
  LONGLONG blockEnd;  // shifted
};

// With scale 2, offset 1000 and shift 500, project time 3000 becomes 500 + 6000 - 1000 = 5500.
LONGLONG FxAuto_PlugInTime(const FxAutoWalk& w, LONGLONG tick) {
  return w.shift + static_cast<LONGLONG>(w.scale * static_cast<double>(Project_TicksToTime(tick))) - w.offset;
}
// The inverse, but for a time without the shift: 5000 gives (5000 + 1000) / 2 = 3000. Callers
// subtract the shift first.
LONGLONG FxAuto_TickOf(const FxAutoWalk& w, LONGLONG unshifted) {
  return Project_TimeToTicks(static_cast<LONGLONG>(static_cast<double>(unshifted + w.offset) / w.scale));
}

// The segment at the current position from point `*point`; true when it
// ends inside the block, the position and point then moved on past it.
bool FxAuto_BuildSegment(const FxAutoWalk& w, LONGLONG* tick, LONG* point, MP_ENVELOPE_SEGMENT* seg) {
  const tKVENVPOINT* pts = FxAuto_Points(w.envelope);
  const LONG count = FxAuto_PointCount(w.envelope);
  const tKVENVPOINT& p = pts[*point];
  const tKVENVPOINT* n = *point + 1 < count ? &pts[*point + 1] : nullptr;
  const LONGLONG start = FxAuto_PlugInTime(w, p.position);
  // The last point has no successor, so its value is held forever.
  const LONGLONG end = n ? FxAuto_PlugInTime(w, n->position) : kFxAutoForever;
  const float endValue = n ? n->value : p.value;
  bool firstHalf = false;
  *seg = MP_ENVELOPE_SEGMENT{};
  // These curves bend both ways, so they are handed as two halves, one per call. A smooth rise
  // from 0 to 1 over 0..1000 is a square curve up to 0.5 at 500, then an inverse square one.
  if ((p.curve == KVENVCURVE_SMOOTH || p.curve == KVENVCURVE_SHARP) && n && end - start > 1) {
    const LONGLONG middle = start + static_cast<LONGLONG>(static_cast<double>(end - start) / 2.0 + 0.5);
    const float middleValue = std::min(p.value, endValue) + std::fabs(p.value - endValue) / 2.0f;
    const bool smooth = p.curve == KVENVCURVE_SMOOTH;
    firstHalf = FxAuto_PlugInTime(w, *tick) < middle;
    if (firstHalf)
      *seg = {start, middle, p.value, middleValue, smooth ? MP_CURVE_SQUARE : MP_CURVE_INVSQUARE, 0};
    else
      *seg = {middle, end, middleValue, endValue, smooth ? MP_CURVE_INVSQUARE : MP_CURVE_SQUARE, 0};
  } else {
    // A smooth or sharp curve lands here when it is too short to split or has no next point, and
    // becomes a straight line.
    const bool halves = p.curve == KVENVCURVE_SMOOTH || p.curve == KVENVCURVE_SHARP;
    const LONG curve = halves ? MP_CURVE_LINEAR : FxAutomation_MapCurve(p.curve);
    *seg = {start, end, p.value, curve == MP_CURVE_JUMP ? p.value : endValue, curve, 0};
  }
  if (seg->rtEnd >= w.blockEnd) return false;
  *tick = FxAuto_TickOf(w, seg->rtEnd - w.shift) + (firstHalf ? 1 : 0);
  // This cannot run past the last point, whose segment ends at forever and has already returned
  // false.
  if (!firstHalf) ++*point;
  return true;
}

// The point at or before `tick`, walking from the hint.
LONG FxAuto_FindPoint(const tKVENVELOPE* e, LONG hint, LONGLONG tick) {
  const tKVENVPOINT* pts = FxAuto_Points(e);
  const LONG count = FxAuto_PointCount(e);
  // The envelope must have at least one point, sorted by position. A tick before the first point
  // yields point 0.
  LONG i = std::clamp<LONG>(hint, 0, count - 1);
  while (i + 1 < count && pts[i + 1].position <= tick) ++i;
  while (i > 0 && pts[i].position > tick) --i;
  return i;
}

void FxAuto_Flush(IMediaParams* params, DWORD index, tFXAUTOPARAM* p) {
  LONGLONG end = p->handedEnd;
  // A pending segment can differ from what was handed, so its end decides how far the flush
  // reaches.
  if (p->pending) end = p->pendingSegment.rtEnd;
  params->FlushEnvelope(index, p->handedStart, end);
  FxAuto_ClearParam(p);
}

void FxAuto_ProcessParam(tFXAUTOPARAM* p, DWORD index, const tKVENVELOPE* e, IMediaParams* params, LONGLONG start,
                         LONGLONG end, const FxAutoWalk& walk) {
  // An envelope that is empty, bypassed or orphaned no longer drives the parameter, so what it
  // handed is taken back once.
  if (FxAuto_PointCount(e) == 0 || (e->flags & KVENVF_BYPASSED) || e->fxOrphaned) {
    if (p->handed) FxAuto_Flush(params, index, p);
    return;
  }
  const LONGLONG startTick = FxAuto_TickOf(walk, start);
  LONG point = FxAuto_FindPoint(e, p->point < 0 ? p->hint : p->point, startTick);
  LONGLONG tick = startTick;
  if (p->pending) {
    // The walk runs on copies: this only rebuilds the unfinished segment to see whether an edit
    // changed it, and the real walk below starts from the same place.
    LONGLONG t = tick;
    LONG at = point;
    MP_ENVELOPE_SEGMENT again;
    FxAuto_BuildSegment(walk, &t, &at, &again);
    if (std::memcmp(&again, &p->pendingSegment, sizeof again) != 0) p->pendingSegment = again;
  }
  if (p->handed) {
    // The unfinished segment is built again below, so it is withdrawn from its start first to
    // avoid handing it twice. The record stays handed, which keeps the new start from being
    // overwritten in the loop.
    if (p->pending && p->handedEnd > p->pendingSegment.rtStart) {
      params->FlushEnvelope(index, p->pendingSegment.rtStart, p->handedEnd);
      p->handedStart = p->pendingSegment.rtStart;
      p->handedEnd = p->pendingSegment.rtEnd;
    } else {
      params->FlushEnvelope(index, p->handedStart, p->handedEnd);
      p->handedStart = p->handedEnd = 0;
      p->handed = 0;
    }
  }
  MP_ENVELOPE_SEGMENT seg{};
  for (;;) {
    bool more = FxAuto_BuildSegment(walk, &tick, &point, &seg);
    const DWORD caps = p->info.mopCaps;
    const bool jumpsOnly = p->info.mpType == MPT_FLOAT && caps == MP_CAPS_CURVE_JUMP;
    if (!(caps & static_cast<DWORD>(seg.iCurve)) || jumpsOnly) {
      // The plug-in cannot follow the curve: the value at the block start, held.
      const float v = Envelope_GetValueAt(e, startTick, kFxAutoForever);
      // A float parameter that knows only jumps gets a zero-length segment at the block start;
      // others get the value across the whole block. Either way one segment ends the walk.
      seg = {walk.shift + start, walk.shift + (jumpsOnly ? start : end), v, v, MP_CURVE_JUMP, 0};
      more = false;
    }
    params->AddEnvelope(index, 1, &seg);
    p->handedSegment = seg;
    if (!p->handed) p->handedStart = seg.rtStart;
    p->handedEnd = seg.rtEnd;
    p->handed = 1;
    if (!more) break;
  }
  p->point = point;
  p->hint = point;
  // A segment that ends exactly at the block end is finished, as the next block begins with its
  // successor.
  p->pending = seg.rtEnd > walk.blockEnd ? 1 : 0;
  if (p->pending) p->pendingSegment = seg;
}

// Rounds to the nearest sample frame and back: at 44100 Hz, 1000 is 4.41 frames, so it becomes
// frame 4, or 907.
LONGLONG FxAuto_Snap(LONGLONG t, DWORD rate) {
  if (rate == 0) return 0;
  const auto frames = static_cast<LONGLONG>(static_cast<double>(t) * 1e-7 * rate + 0.5);
  return static_cast<LONGLONG>(static_cast<double>(frames) / rate * 1e7 + 0.5);
}

}  // namespace

LONG FxAutomation_MapCurve(LONG kind) {
  switch (kind) {
    case KVENVCURVE_HOLD: return MP_CURVE_JUMP;
    case KVENVCURVE_FAST: return MP_CURVE_INVSQUARE;
    case KVENVCURVE_SLOW: return MP_CURVE_SQUARE;
    default: return MP_CURVE_LINEAR;
  }
}

// A record's place in the list is the parameter's index in every plug-in call. An existing list is
// appended to, so clear the state before building it again. The loop shift is not set here;
// FxAutomation_Restart does that.
HRESULT FxAutomation_InitState(tFXAUTOSTATE* state, IMediaParamInfo* info, LONG key, const CLSID* clsid) {
  if (!state || !info) return E_INVALIDARG;
  state->key = key;
  state->clsid = clsid ? *clsid : CLSID{};
  std::memset(state->words, 0, sizeof state->words);
  if (!state->params)
    KV_RETURN_IF_FAILED(
        KvList_CreateExZ(&state->params, sizeof(tFXAUTOPARAM), 0, kFxAutoListGrow, kFxAutoListFlags, 0, 0, 0));
  DWORD count = 0;
  KV_RETURN_IF_FAILED(info->GetParamCount(&count));
  for (DWORD i = 0; i < count; ++i) {
    tFXAUTOPARAM p{};
    FxAuto_ClearParam(&p);
    KV_RETURN_IF_FAILED(info->GetParamInfo(i, &p.info));
    KV_RETURN_IF_FAILED(KvList_InsertOne(state->params, -1, &p));
  }
  return S_OK;
}

void FxAutomation_ClearState(tFXAUTOSTATE* state) {
  if (!state) return;
  if (state->params) KvList_Destroy(state->params);
  state->params = nullptr;
}

void FxAutomation_FlushAll(tFXAUTOSTATE* state, IMediaParams* params) {
  if (!state) return;
  state->inLoop = 0;
  state->inLoopWord = 0;
  std::memset(state->words, 0, sizeof state->words);
  tFXAUTOPARAM* p = FxAuto_Params(state);
  for (LONG i = 0; i < FxAuto_ParamCount(state); ++i) {
    // Without a plug-in the records are still cleared, just not flushed.
    if (p[i].handed && params) params->FlushEnvelope(static_cast<DWORD>(i), p[i].handedStart, p[i].handedEnd);
    FxAuto_ClearParam(&p[i]);
  }
}

void FxAutomation_Restart(tFXAUTOSTATE* state, IMediaParams* params, LONGLONG position) {
  if (!state) return;
  // The flush comes first because the handed ranges are in the old stream's time.
  FxAutomation_FlushAll(state, params);
  state->loopShift = -position;
  state->processedTo = 0;
}

LONGLONG FxAutomation_LoopAdjust(tFXAUTOSTATE* state, const tFXAUTOLOOP* loop, DWORD rate, LONGLONG blockStart) {
  if (!loop || !loop->enabled) {
    state->inLoop = 0;
    return kFxAutoForever;
  }
  const LONGLONG start = FxAuto_Snap(loop->start, rate);
  const LONGLONG end = FxAuto_Snap(loop->start + loop->length, rate);
  // The block start runs on through loops; subtracting the shift gives the project position.
  const LONGLONG d = blockStart - state->loopShift;
  const bool inside = d >= start && d <= end;
  if (!inside && !state->inLoop) return kFxAutoForever;
  if (inside) state->inLoop = 1;
  // For a loop from 20000000 to 60000000, a block at 60000000 with shift 0 sets the shift to
  // 40000000. The position is then the loop start again, while the plug-in's time goes on without
  // a jump.
  if (d >= end) state->loopShift = blockStart - start;
  return end;
}

HRESULT FxAutomation_ProcessBlock(tFXAUTOSTATE* state, tKVENVELOPESET* envelopes, IMediaParams* params,
                                  LONGLONG start, LONGLONG end, LONGLONG limit, double scale, LONGLONG offset) {
  if (!state || !params) return E_INVALIDARG;
  // Look-ahead has already covered this block. With 10 ms blocks from 0, the first call reaches
  // 1000000, blocks ending up to 900000 are skipped, and the one ending at 1000000 is processed.
  if (state->processedTo > end + state->loopShift) return S_OK;
  limit = std::min(limit, start + kFxAutoLookAhead);
  // The limit can only shorten the look-ahead, never the block itself.
  end = std::max(end, limit);
  state->processedTo = state->loopShift + end;
  tFXAUTOPARAM* p = FxAuto_Params(state);
  const LONG count = FxAuto_ParamCount(state);
  for (LONG i = 0; i < count; ++i) p[i].touched = 0;
  // A scale of zero or less becomes 1, since FxAuto_TickOf divides by it.
  const FxAutoWalk walk{nullptr, scale > 0 ? scale : 1.0, offset, state->loopShift, state->loopShift + end};
  if (envelopes && envelopes->envelopes) {
    auto** list = static_cast<tKVENVELOPE**>(envelopes->envelopes->items);
    for (LONG i = 0; i < envelopes->envelopes->count; ++i) {
      const tKVENVELOPE* e = list[i];
      if (!e || e->id < KVENV_FIRSTPARAM || e->fxIndex != state->key) continue;
      // The envelope may name a parameter the plug-in does not have, and the number is used as an
      // index next.
      if (e->fxParam >= static_cast<DWORD>(count)) continue;
      tFXAUTOPARAM& param = p[e->fxParam];
      param.touched = 1;
      FxAutoWalk w = walk;
      w.envelope = e;
      FxAuto_ProcessParam(&param, e->fxParam, e, params, start, end, w);
    }
  }
  // An envelope deleted since the last block: what it handed is taken back.
  for (LONG i = 0; i < count; ++i)
    if (p[i].handed && !p[i].touched) {
      // A null envelope set touches no parameter, so everything still handed is withdrawn here.
      params->FlushEnvelope(static_cast<DWORD>(i), p[i].handedStart, p[i].handedEnd);
      FxAuto_ClearParam(&p[i]);
    }
  return S_OK;
}
