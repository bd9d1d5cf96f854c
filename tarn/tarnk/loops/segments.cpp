// Fade segments: the loop's audio cut at its stretch markers, and the
// driver that detects, builds markers and cuts.
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/kvapi.h"
#include "tarnk/loops/analysis.h"
#include "tarnk/loops/loop_internal.h"
#include "tarnk/loops/markers.h"
#include "tarnk/loops/pieces.h"

namespace kvloop {

// Each segment gets its own piece list at full capacity here, so rendering can rebuild the pieces
// without allocating. If the insertion fails, no stored segment refers to that list and it is
// destroyed at once.
HRESULT AddSegment(tKVLOOP* loop, INT32 start, INT32 length, INT32 shift) {
  tKVFADESEGMENT seg = {};
  seg.index = loop->segments->count;
  seg.loop = loop;
  seg.start = start;
  seg.length = length;
  seg.headLength = length / 4;
  seg.shift = shift;
  seg.adjustedStart = start;
  HRESULT hr = KvList_CreateExZ(&seg.pieces, sizeof(tKVPIECE), KVLOOP_PIECE_CAPACITY, 4, KVLOOP_LISTFLAGS, 0, 0, 0);
  KV_RETURN_IF_FAILED(hr);
  if (FAILED(hr = KvList_InsertOne(loop->segments, -1, &seg))) KvList_Destroy(seg.pieces);
  return hr;
}

namespace {

bool IsEmpty(const tKVLIST* l) { return !l || l->count == 0; }

}  // namespace

// Cuts the audio from marker to marker around the loop. With the fixed method only enabled markers
// cut; with the others each marker does. If no segment results, the whole audio becomes one.
HRESULT BuildSegments(tKVLOOP* loop) {
  const INT64 N = loop_GetFrameCount(loop);
  const tKVLIST* list = loop->stretch2.markers;
  const bool fixed = loop->stretch2.method == KVLOOP_METHOD_FIXED;
  const LONG count = list ? list->count : 0;
  const auto* m = count ? static_cast<const tKVSTRETCHMARKER*>(list->items) : nullptr;
  auto starts = [&](LONG i) { return !fixed || m[i].enabled; };
  auto prevEnabled = [&](LONG i) {
    for (LONG k = 1; k < count; ++k)
      if (m[(i - k + count) % count].enabled) return (i - k + count) % count;
    return static_cast<LONG>(-1);
  };
  auto nextEnabled = [&](LONG i) {
    for (LONG k = 1; k < count; ++k)
      if (m[(i + k) % count].enabled) return (i + k) % count;
    return static_cast<LONG>(-1);
  };
  LONG first = -1;
  for (LONG i = 0; i < count && first < 0; ++i)
    if (starts(i)) first = i;
  HRESULT hr = S_OK;
  for (LONG i = first; i >= 0;) {
    INT64 shift = 0;
    if (m[i].enabled) {
      shift = m[i].shift;
    } else {
      const LONG P = prevEnabled(i), Q = nextEnabled(i);
      if (P < 0 || Q < 0) {
        shift = 0;
      } else if (P == Q || m[P].position == m[Q].position) {
        shift = m[P].shift;
      } else {
        // A disabled marker moves in proportion to its enabled neighbours. Between a marker at
        // 1000 shifted by 100 and one at 3000 shifted by 300, a marker at 2000 maps to 1100 + 1000
        // * 2200 / 2000 = 2200, a shift of 200.
        const INT64 Pp = m[P].position + m[P].shift, Qp = m[Q].position + m[Q].shift;
        const INT32 div = static_cast<INT32>(m[Q].position - m[P].position);
        const INT64 w = div ? Pp + (m[i].position - m[P].position) * (Qp - Pp) / div : Pp;
        shift = w - m[i].position;
      }
    }
    LONG j = -1;
    // k runs up to count so that a single cutting marker finds itself and its segment spans the
    // full loop.
    for (LONG k = 1; k <= count && j < 0; ++k)
      if (starts((i + k) % count)) j = (i + k) % count;
    INT64 end = m[j].position;
    const bool wraps = j <= i;
    // The last segment runs on to the first cut of the next pass: from 3000 to a first marker at
    // 500 in 4000 frames, the end is 4500 and the length 1500.
    if (wraps) end += N;
    const INT64 length = end - m[i].position;
    // A negative length means the markers are not in position order. Markers at the same position
    // give length 0 and are skipped.
    if (length < 0) return E_FAIL;
    if (length > 0)
      KV_RETURN_IF_FAILED(
          AddSegment(loop, static_cast<INT32>(m[i].position), static_cast<INT32>(length), static_cast<INT32>(shift)));
    if (wraps) break;
    i = j;
  }
  if (loop->segments->count == 0) hr = AddSegment(loop, 0, static_cast<INT32>(N), 0);
  return hr;
}

}  // namespace kvloop

extern "C" {

// Works in a fixed order: old segments go first, transients are detected if needed, the stretch
// information is validated against the frame count, then markers are built and the audio is cut at
// them.
KVAPI HRESULT autoreg_CreateFadeSegments2(tKVLOOP* loop, DWORD flags, KVLOOPPROGRESSPROC callback,
                                          void* context) {
  using namespace kvloop;
  loop_SetNewID(loop);
  loop_DestroyFadeSegments(loop);
  KV_RETURN_IF_FAILED(KvList_CreateExZ(&loop->segments, sizeof(tKVFADESEGMENT), -1, 16, KVLOOP_LISTFLAGS, 0, 0, 0));
  tKVSTRETCHINFO2& s2 = loop->stretch2;
  tKVSTRETCHINFO& s1 = loop->stretch;
  // Legacy beats or markers count only while the newer lists are both empty. They also keep a
  // missing transient list from starting a detection.
  const bool legacy = IsEmpty(s2.markers) && IsEmpty(s2.transients) && (s1.beats || s1.markers);
  if (legacy) {
    if (!s1.beats)
      KV_RETURN_IF_FAILED(KvList_CreateExZ(&s1.beats, sizeof(tKVLEGACYBEAT), -1, 16, KVLOOP_LISTFLAGS, 0, 0, 0));
    if (!s1.markers)
      KV_RETURN_IF_FAILED(KvList_CreateExZ(&s1.markers, sizeof(tKVLEGACYMARKER), -1, 16, KVLOOP_LISTFLAGS, 0, 0, 0));
  }
  bool detect = false;
  if (!s2.transients) {
    KV_RETURN_IF_FAILED(KvList_CreateExZ(&s2.transients, sizeof(tKVTRANSIENT), -1, 16, KVLOOP_LISTFLAGS, 0, 0, 0));
    detect = !legacy;
  } else if (flags & KVAUTOREG_REDETECT) {
    if (s2.transients->count) KvList_DeleteList(s2.transients, 0, -1, FALSE);
    // Markers built from the old transients no longer fit, so a new detection also asks for a
    // rebuild.
    flags |= KVAUTOREG_REBUILD;
    detect = true;
  }
  const DWORD N = loop_GetFrameCount(loop);
  if (detect) autoreg_DetectTransients(loop, 0, static_cast<INT32>(N), callback, context);
  loop_ValidateStretchInfo2(&s2, N, 1);
  const double tight = loop_DivisionCount(loop->info.beats, s2.tightness);
  const double space = loop_DivisionCount(loop->info.beats, s2.spacing);
  const float sens = static_cast<float>(s2.sensitivity) * 0.01f;
  HRESULT hr = BuildStretchMarkers(loop, flags, tight, space, sens, legacy);
  if (SUCCEEDED(hr)) hr = BuildSegments(loop);
  return hr;
}

KVAPI BOOL loop_NeedsTransientDetection(const tKVLOOP* loop) {
  using namespace kvloop;
  const tKVSTRETCHINFO2& s2 = loop->stretch2;
  const tKVSTRETCHINFO& s1 = loop->stretch;
  // As loop_CreateFadeSegments2 sees it: an empty list beside no markers is
  // no analysis; then only legacy information stops the detection.
  const bool stored = s2.transients && !(s2.transients->count == 0 && IsEmpty(s2.markers));
  const bool legacy = IsEmpty(s2.markers) && (s1.beats || s1.markers);
  return !stored && !legacy ? TRUE : FALSE;
}

KVAPI HRESULT loop_CreateTransientList(tKVLOOP* loop) {
  using namespace kvloop;
  KvList_Destroy(loop->stretch2.transients);
  // Cleared so that a failed creation does not leave the destroyed list in place.
  loop->stretch2.transients = nullptr;
  return KvList_CreateExZ(&loop->stretch2.transients, sizeof(tKVTRANSIENT), -1, 16, KVLOOP_LISTFLAGS, 0, 0, 0);
}

KVAPI HRESULT loop_CreateFadeSegments2(tKVLOOP* loop, KVLOOPPROGRESSPROC callback, void* context) {
  HRESULT hr = S_OK;
  // Empty lists without a single marker are no analysis, only what a project
  // saved before its loops were analysed reads back: built from them the loop
  // would play as one slice, off the beat grid. Detect as for a new loop.
  tKVSTRETCHINFO2& s = loop->stretch2;
  if (s.transients && s.transients->count == 0 && (!s.markers || s.markers->count == 0)) {
    KvList_Destroy(s.transients);
    s.transients = nullptr;
  }
  if (loop->stretch2.transients) {
    hr = autoreg_CreateFadeSegments2(loop, 0, callback, context);
    // If building from the stored transients fails, they are discarded, and the call below starts
    // again with a missing list, which triggers detection unless legacy information is used. Its
    // result replaces the first one.
    if (FAILED(hr)) {
      KvList_Destroy(loop->stretch2.transients);
      loop->stretch2.transients = nullptr;
    }
  }
  if (!loop->stretch2.transients) hr = autoreg_CreateFadeSegments2(loop, KVAUTOREG_REBUILD, callback, context);
  return hr;
}

}  // extern "C"
