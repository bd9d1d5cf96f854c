// Creating, copying, validating and freeing loop records and their stretch
// information.
#include "tarnk/loops/loop.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/kvapi.h"
#include "tarnk/loops/loop_internal.h"

namespace {

// Process-wide. Fade segments are built on analysing threads too (one per
// media file, outside the project lock), so the counter is atomic.
std::atomic<DWORD> g_nextLoopId{0x80000000u};

// Overwrites *dst without freeing it, so the caller must have released any list it held. A null
// source is copied as null and counts as success.
HRESULT CopyList(tKVLIST** dst, const tKVLIST* src) {
  *dst = nullptr;
  if (!src) return S_OK;
  HRESULT hr = KvList_CreateExZ(dst, src->itemSize, src->count, 16, KVLOOP_LISTFLAGS, 0, 0, 0);
  KV_RETURN_IF_FAILED(hr);
  if (src->count > 0) hr = KvList_InsertList(*dst, -1, src->items, src->count);
  return hr;
}

// Takes the pointer's address so that it can be cleared; a second call then finds nothing to do.
void DestroyList(tKVLIST** list) {
  if (!*list) return;
  KvList_DeleteList(*list, 0, -1, FALSE);
  KvList_Destroy(*list);
  *list = nullptr;
}

template <typename T>
T Clamp(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

extern "C" {

KVAPI HRESULT loop_Create(tKVLOOP** out, DWORD ticksPerQuarter) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // GHND zeroes the block, so the list pointers start as null, which DestroyList and the tests for
  // missing lists rely on. The block stays locked for as long as the returned pointer is used.
  HGLOBAL mem = GlobalAlloc(GHND, sizeof(tKVLOOP));
  if (!mem) return E_OUTOFMEMORY;
  auto* loop = static_cast<tKVLOOP*>(GlobalLock(mem));
  if (!loop) {
    GlobalFree(mem);
    return E_OUTOFMEMORY;
  }
  loop_InitStretchParams(loop);
  loop_InitStretch2Params(loop, ticksPerQuarter);
  loop_SetNewID(loop);
  *out = loop;
  return S_OK;
}

// Sets only the plain settings and leaves the beat and marker lists alone. Sensitivity 10 means a
// strength threshold of 2.0, and spacing 4 cuts a 4-beat loop into 16 divisions.
KVAPI HRESULT loop_InitStretchParams(tKVLOOP* loop) {
  loop->stretch.method = KVLOOP_METHOD_LOOPING;
  loop->stretch.sensitivity = 10;
  loop->stretch.spacing = 4;
  return S_OK;
}

KVAPI HRESULT loop_InitStretch2Params(tKVLOOP* loop, DWORD ticksPerQuarter) {
  tKVSTRETCHINFO2& s = loop->stretch2;
  s.method = KVLOOP_METHOD_LOOPING;
  s.tightness = 4;
  s.spacing = 4;
  s.sensitivity = 100;
  s.ticksPerQuarter = ticksPerQuarter;
  s.flags = 0;
  return S_OK;
}

// Relaxed order is enough: the atomic add alone keeps threads from drawing the same number, and no
// other data is published through it.
KVAPI void loop_SetNewID(tKVLOOP* loop) { loop->id = g_nextLoopId.fetch_add(1, std::memory_order_relaxed); }

// Releases what hangs off the record; neither the tKVLOOP block nor the audio is freed here.
KVAPI void loop_Free(tKVLOOP* loop) {
  if (!loop) return;
  loop_DestroyFadeSegments(loop);
  loop_FreeStretchInfo(&loop->stretch);
  loop_FreeStretchInfo2(&loop->stretch2);
}

// A shallow copy: dst takes over src's list pointers and its own are overwritten unfreed. Release
// dst's lists beforehand, and afterwards free the shared lists through only one of the two
// records.
KVAPI void loop_Replace(tKVLOOP* dst, const tKVLOOP* src) {
  std::memcpy(dst, src, sizeof(tKVLOOP));
  if (!dst->segments) return;
  auto* segs = static_cast<tKVFADESEGMENT*>(dst->segments->items);
  for (LONG i = 0; i < dst->segments->count; ++i) {
    // Segments and pieces point back at their loop and would still name src after the copy. The
    // pieces' segment pointers stay right, as the segment array itself has not moved.
    segs[i].loop = dst;
    if (!segs[i].pieces) continue;
    auto* pieces = static_cast<tKVPIECE*>(segs[i].pieces->items);
    for (LONG k = 0; k < segs[i].pieces->count; ++k) pieces[k].loop = dst;
  }
}

KVAPI void loop_FreeStretchInfo(tKVSTRETCHINFO* info) {
  DestroyList(&info->beats);
  DestroyList(&info->markers);
}

KVAPI void loop_FreeStretchInfo2(tKVSTRETCHINFO2* info) {
  DestroyList(&info->transients);
  DestroyList(&info->markers);
}

// Unlike loop_CopyStretchInfo2, this does not free dst's lists, so dst must be a different record
// that owns none.
KVAPI HRESULT loop_CopyStretchInfo(tKVSTRETCHINFO* dst, const tKVSTRETCHINFO* src) {
  dst->reserved[0] = src->reserved[0];
  dst->reserved[1] = src->reserved[1];
  dst->method = src->method;
  dst->sensitivity = src->sensitivity;
  dst->spacing = src->spacing;
  HRESULT hr = CopyList(&dst->beats, src->beats);
  HRESULT hr2 = CopyList(&dst->markers, src->markers);
  // Both lists are attempted even if the first fails, so neither pointer keeps a stale value; the
  // first error is the one reported.
  return FAILED(hr) ? hr : hr2;
}

KVAPI HRESULT loop_CopyStretchInfo2(tKVSTRETCHINFO2* dst, const tKVSTRETCHINFO2* src) {
  // Copying onto itself must stop here, because the next step would free the very lists to be
  // copied.
  if (dst == src) return S_OK;
  loop_FreeStretchInfo2(dst);
  dst->method = src->method;
  dst->tightness = src->tightness;
  dst->spacing = src->spacing;
  dst->sensitivity = src->sensitivity;
  dst->ticksPerQuarter = src->ticksPerQuarter;
  dst->flags = src->flags;
  HRESULT hr = CopyList(&dst->transients, src->transients);
  HRESULT hr2 = CopyList(&dst->markers, src->markers);
  return FAILED(hr) ? hr : hr2;
}

KVAPI HRESULT loop_ValidateStretchInfo(tKVSTRETCHINFO* info, INT32 frames) {
  if (tKVLIST* beats = info->beats) {
    auto* b = static_cast<const tKVLEGACYBEAT*>(beats->items);
    for (LONG i = 0; i < beats->count; ++i)
      if (b[i].position >= frames) {
        // One beat at or past the end discards the whole list, which makes
        // autoreg_CreateFadeSegments detect beats again. The loop has to stop at once, as b points
        // into the destroyed list.
        DestroyList(&info->beats);
        break;
      }
  }
  info->method = Clamp(info->method, 1, 4);
  if (tKVLIST* markers = info->markers)
    for (LONG i = markers->count - 1; i >= 0; --i)
      if (static_cast<const tKVLEGACYMARKER*>(markers->items)[i].position >= frames)
        KvList_DeleteList(markers, i, 1, FALSE);
  return S_OK;
}

// A nonzero keepLists skips only the list checks; the settings are brought into range either way.
KVAPI HRESULT loop_ValidateStretchInfo2(tKVSTRETCHINFO2* info, DWORD frames, INT32 keepLists) {
  if (!keepLists) {
    if (tKVLIST* t = info->transients)
      for (LONG i = t->count - 1; i >= 0; --i) {
        const INT64 p = static_cast<const tKVTRANSIENT*>(t->items)[i].position;
        if (p < 0 || p >= static_cast<INT64>(frames)) {
          // A single transient outside the audio costs the whole list, whereas stretch markers
          // past the end are removed one at a time.
          DestroyList(&info->transients);
          break;
        }
      }
    if (tKVLIST* m = info->markers)
      for (LONG i = m->count - 1; i >= 0; --i)
        if (static_cast<const tKVSTRETCHMARKER*>(m->items)[i].position >= static_cast<INT64>(frames))
          KvList_DeleteList(m, i, 1, FALSE);
  }
  info->method = Clamp(info->method, 1, 4);
  info->tightness = Clamp(info->tightness, 0, 11);
  info->spacing = Clamp(info->spacing, 0, 11);
  if (info->sensitivity > 100) info->sensitivity = 100;
  return S_OK;
}

// Writes the newer stretch markers as legacy user markers, then fills the rest of the grid with
// no-segment markers. With sensitivity and spacing 0, a later cut walks this same grid, finds
// those markers within its tolerance and adds no automatic ones, so only the user markers start
// segments. Lists that out already holds are appended to, not replaced.
KVAPI HRESULT loop_ExportStretchInfo2(tKVLOOP* loop, tKVSTRETCHINFO* out, const tKVSTRETCHINFO2* in) {
  out->method = in->method > 3 ? 1 : in->method;
  out->sensitivity = 0;
  out->spacing = 0;
  HRESULT hr = S_OK;
  if (!out->beats) hr = KvList_CreateExZ(&out->beats, sizeof(tKVLEGACYBEAT), -1, 16, KVLOOP_LISTFLAGS, 0, 0, 0);
  KV_RETURN_IF_FAILED(hr);
  if (!out->markers)
    hr = KvList_CreateExZ(&out->markers, sizeof(tKVLEGACYMARKER), -1, 16, KVLOOP_LISTFLAGS, 0, 0, 0);
  KV_RETURN_IF_FAILED(hr);
  const tKVLEGACYBEAT first = {0, 0.0f};
  hr = KvList_InsertOne(out->beats, -1, &first);
  if (in->markers) {
    auto* m = static_cast<const tKVSTRETCHMARKER*>(in->markers->items);
    for (LONG i = 0; i < in->markers->count; ++i) {
      const tKVLEGACYMARKER lm = {m[i].position, 0, 2, static_cast<INT32>(m[i].position), KVLEGACY_MARKER_USER};
      hr = KvList_InsertOne(out->markers, -1, &lm);
    }
  }
  const INT64 frames = loop_GetFrameCount(loop);
  const double rate = loop->format.nSamplesPerSec;
  double wholes = loop->info.beats / 4.0;
  if (!(wholes >= 1.0)) wholes = 1.0;
  // The step has to match LegacyGridStep at spacing 0 and the widening in WalkLegacyGrid. For 8
  // beats in 176400 frames, wholes is 2 and the step 88200.
  INT64 step = static_cast<INT64>(frames / wholes + 0.5);
  // A step of 0 would never grow in the doubling below.
  if (step < 1) step = 2;
  const INT64 minStep = static_cast<INT64>(rate * 0.051);
  while (step < minStep) step *= 2;
  if (step > frames) step = frames;
  const INT64 tol = static_cast<INT64>(rate * 0.0045);
  if (step >= 1)
    for (INT64 p = step; p < frames; p += step) {
      auto* lm = static_cast<const tKVLEGACYMARKER*>(out->markers->items);
      LONG after = -1;
      bool near = false;
      for (LONG i = 0; i < out->markers->count; ++i) {
        if (std::llabs(static_cast<INT64>(lm[i].placed) - p) < tol) near = true;
        // Remembers the last marker before p, so the grid marker is inserted in position order.
        if (lm[i].position < p) after = i;
      }
      if (near) continue;
      const tKVLEGACYMARKER grid = {p, 0, 2, static_cast<INT32>(p), KVLEGACY_MARKER_NOSEGMENT};
      hr = KvList_InsertOne(out->markers, after + 1, &grid);
    }
  if (out->markers->count > 0) {
    auto* lm = static_cast<tKVLEGACYMARKER*>(out->markers->items);
    // A first marker within a twentieth of the step snaps to the loop start: with a step of 88200,
    // one at 300 moves to 0. Its placed value keeps the old position.
    if (lm[0].position < step / 20) lm[0].position = 0;
  }
  return hr;
}

KVAPI HRESULT loop_StretchToGroove(tKVGROOVE* out, tKVLOOP* loop, DWORD ticksPerQuarter) {
  (void)ticksPerQuarter;  // the markers carry their own tick positions
  // An existing point list is emptied and reused. This comes before the format checks, so after
  // E_FAIL the groove has no points but keeps its former length.
  if (out->points)
    KvList_DeleteList(out->points, 0, -1, FALSE);
  else
    KV_RETURN_IF_FAILED(KvList_CreateExZ(&out->points, sizeof(tKVGROOVEPOINT), -1, 16, KVLOOP_LISTFLAGS, 0, 0, 0));
  if (loop->format.nBlockAlign == 0 || loop_GetFrameCount(loop) < 1 || loop->info.meterDenominator == 0)
    return E_FAIL;
  const tKVSTRETCHINFO2& s = loop->stretch2;
  out->lengthTicks = static_cast<UINT64>(
      static_cast<double>(loop->info.beats) * s.ticksPerQuarter * 4.0 / loop->info.meterDenominator + 0.5);
  HRESULT hr = S_OK;
  if (!s.markers) return hr;
  auto* m = static_cast<const tKVSTRETCHMARKER*>(s.markers->items);
  for (LONG i = 0; i < s.markers->count; ++i) {
    // Automatic spacing markers do not anchor the stretch and so give no groove point.
    if (m[i].enabled != 1) continue;
    tKVGROOVEPOINT g = {};
    g.tick = static_cast<UINT64>(m[i].tick);
    // The groove counts the shift in the opposite direction: a marker shift of 10 becomes -10.
    g.tickShift = -m[i].tickShift;
    g.weight = m[i].weight;
    hr = KvList_InsertOne(out->points, -1, &g);
  }
  return hr;
}

KVAPI HRESULT loop_DestroyFadeSegments(tKVLOOP* loop) {
  if (!loop->segments) return S_OK;
  auto* segs = static_cast<tKVFADESEGMENT*>(loop->segments->items);
  for (LONG i = 0; i < loop->segments->count; ++i) {
    if (segs[i].block) {
      // Only the locked pointer is stored, so the handle is looked up from it before unlocking and
      // freeing.
      HGLOBAL h = GlobalHandle(segs[i].block);
      GlobalUnlock(h);
      GlobalFree(h);
    }
    // The piece lists are reachable only through the segment records, so they must go before the
    // segment list does.
    DestroyList(&segs[i].pieces);
  }
  DestroyList(&loop->segments);
  return S_OK;
}

// Empties each segment's piece list but keeps the list itself, the segment and its block.
KVAPI void loop_ResetDataPointers(tKVLOOP* loop) {
  if (!loop->segments) return;
  auto* segs = static_cast<tKVFADESEGMENT*>(loop->segments->items);
  for (LONG i = 0; i < loop->segments->count; ++i)
    if (segs[i].pieces) KvList_DeleteList(segs[i].pieces, 0, -1, FALSE);
}

KVAPI DWORD loop_GetFrameCount(const tKVLOOP* loop) {
  const WAVEFORMATEX& f = loop->format;
  // audio points at a variable, so both that pointer and the sample pointer it leads to are
  // checked.
  if (!loop->audio || !*loop->audio || f.nBlockAlign == 0) return 0;
  // The kernels read 16-bit or 32-bit samples, one or two a frame; a format
  // that claims fewer bytes a frame than that must not lead them past the end.
  const DWORD width = (f.wBitsPerSample == 16 ? 2u : 4u) * (f.nChannels == 1 ? 1u : 2u);
  const DWORD byAlign = loop->audioBytes / f.nBlockAlign;
  const DWORD byWidth = loop->audioBytes / width;
  // The smaller count wins: 1000 bytes of 16-bit stereo with a block align of 2 would give 500
  // frames, but at 4 bytes read per frame only 250 fit.
  return byAlign < byWidth ? byAlign : byWidth;
}

KVAPI double loop_DivisionCount(DWORD beats, INT32 index) {
  const double wholes = beats / 4.0;
  double n;
  // Indexes 0 to 6 double the divisions per four beats from 1 to 64. Indexes 7 to 11 are the
  // triplet series, 6, 12, 24, 48 and 96.
  if (index >= 0 && index <= 6)
    n = wholes * std::ldexp(1.0, index);
  else if (index >= 7 && index <= 11)
    n = wholes * std::ldexp(1.0, index - 6) * 3.0;
  else
    n = wholes;
  // Short loops, and loops with 0 beats, still get one division, so the result can be divided by:
  // 2 beats at index 0 give 0.5, raised to 1.
  if (!(n > 1.0)) n = 1.0;
  return n;
}

}  // extern "C"
