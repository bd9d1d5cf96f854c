// Keyframes of a filter: finding them around a time, inserting, and
// evaluating the parameters between two of them through the plug-in, which
// alone understands its parameter blocks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/memory.h"
#include "tarnk/imageproc/vfx/vfxfilter.h"

namespace {

// Keeps a filter's keyframes sorted by time and turns a time into parameter data. Lookups go
// through the binary search of KvVideoKeyframe_FindNeighbors, which insertion also uses to keep
// the order. Evaluation writes a stored block unchanged on a keyframe or outside their range, and
// between two of them passes both blocks and a curve-shaped progress on for blending. Parameter
// data stays opaque bytes here, held in locked global memory blocks owned by the list items. The
// default curve is shared by all filters and matters only while a keyframe is being inserted.
DWORD g_defaultCurve = 0;  // process-wide, like the rest of the host's mode

// Stored in a keyframe's curve field; any other number, the initial default 0 included, gives
// linear progress.
enum : DWORD { kCurveHold = 1, kCurveEaseIn = 2, kCurveEaseOut = 3, kCurveSmooth = 4, kCurveSharp = 5 };

// Null while no list exists, so check Count before indexing. Fetch the pointer again after the
// list changes, as KvVideoKeyframe_Insert does after its delete.
tKVVIDEOKEYFRAME* Items(tKVVIDEOFILTERCACHE* r) {
  return r->keyframes ? static_cast<tKVVIDEOKEYFRAME*>(r->keyframes->items) : nullptr;
}
LONG Count(const tKVVIDEOFILTERCACHE* r) { return r->keyframes ? r->keyframes->count : 0; }

// With a limit of 100, -20 becomes 0 and 130 becomes 100. A limit other than KVVFX_NO_LIMIT must
// not be negative, because std::clamp needs ordered bounds.
int64_t Clamp(int64_t t, int64_t limit) { return limit == KVVFX_NO_LIMIT ? t : std::clamp<int64_t>(t, 0, limit); }

double Progress(int64_t t, int64_t t0, int64_t t1) {
  // Two keyframes clamped onto the same end, such as -30 and -10 onto 0, would otherwise divide
  // zero by zero.
  if (t1 == t0) return 0.0;
  return double(t - t0) / double(t1 - t0);
}

// The shaped progress of time between keyframes a and b (limit clamping
// included).
double Between(const tKVVIDEOKEYFRAME& a, const tKVVIDEOKEYFRAME& b, int64_t time, int64_t limit,
               int64_t ta, int64_t tb) {
  // The ramp runs over the clamped span: keyframes at -50 and 150 with limit 100 give 0 to 100, so
  // time 25 is progress 0.25 and not 0.375.
  int64_t t0 = Clamp(ta, limit), t1 = Clamp(tb, limit);
  // std::clamp is undefined when its low bound exceeds the high one, hence the min and max. The
  // clamp also keeps the progress within 0 to 1.
  if (limit != KVVFX_NO_LIMIT) time = std::clamp(time, std::min(t0, t1), std::max(t0, t1));
  (void)b;
  // The earlier keyframe's curve shapes the whole stretch up to the next one.
  return KvVideoKeyframe_Curve(a.curve, Progress(time, t0, t1));
}

// TRUE ties the stream's memory to the stream, so the last release frees both.
HRESULT NewStream(PlatComPtr<IStream>* out) { return CreateStreamOnHGlobal(nullptr, TRUE, out->put()); }

// Writing leaves the position at the end, where a reader would get no bytes.
void Rewind(IStream* s) {
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
}

HRESULT WriteBlock(IStream* s, const tKVVIDEOKEYFRAME& k) {
  ULONG written = 0;
  return k.length ? s->Write(k.data, k.length, &written) : S_OK;
}

// Returns the locked pointer, which is what a keyframe stores; freeing it means GlobalHandle,
// GlobalUnlock, GlobalFree. Length 0 still allocates one byte, so null means failure and not an
// empty block.
BYTE* NewBlock(DWORD length) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length ? length : 1);
  if (!h) return nullptr;
  BYTE* p = static_cast<BYTE*>(GlobalLock(h));
  if (!p) GlobalFree(h);
  return p;
}

BYTE* CopyBlock(const tKVVIDEOKEYFRAME& k) {
  BYTE* p = NewBlock(k.length);
  if (p && k.length) std::memcpy(p, k.data, k.length);
  return p;
}

// The keyframe pair and progress that rendering hands over at a time.
struct Pair {
  // Both pointers reach into the list's items and hold only until the list changes.
  const tKVVIDEOKEYFRAME* a;
  const tKVVIDEOKEYFRAME* b;
  double progress;
};

}  // namespace

double KvVideoKeyframe_Curve(DWORD type, double x) {
  switch (type) {
    case kCurveHold:
      return x < 1.0 ? 0.0 : 1.0;
    case kCurveEaseIn:
      return x * x;
    case kCurveEaseOut:
      return 1.0 - (1.0 - x) * (1.0 - x);
    case kCurveSmooth:
      return 3 * x * x - 2 * x * x * x;
    case kCurveSharp:
      return 3 * x - 6 * x * x + 4 * x * x * x;
    default:
      return x;
  }
}

// Returns the value just set, not the previous one. Keyframes already inserted keep their curve,
// since inheritance is resolved at insertion.
DWORD KvVideoKeyframe_SetDefaultKeyframeType(DWORD type) { return g_defaultCurve = type; }

// Gives the last keyframe at or before the time and the first one after it, -1 where there is
// none. For keyframes at 10, 20 and 30, time 20 gives 1 and 2, time 5 gives -1 and 0, time 30
// gives 2 and -1. Both are -1 only for an empty list.
HRESULT KvVideoKeyframe_FindNeighbors(tKVVIDEOFILTERCACHE* r, LONG* before, LONG* after, int64_t time) {
  LONG b = -1, a = -1;
  const LONG n = r ? Count(r) : 0;
  if (n > 0) {
    const tKVVIDEOKEYFRAME* k = Items(r);
    if (time < k[0].time) {
      a = 0;
    } else if (time >= k[n - 1].time) {
      b = n - 1;
    } else {
      // The loop keeps k[lo].time <= time < k[hi].time, which the two tests above establish; it
      // ends with lo and hi adjacent.
      LONG lo = 0, hi = n - 1;
      while (hi - lo > 1) {
        const LONG mid = (lo + hi) / 2;
        if (k[mid].time <= time) lo = mid;
        else hi = mid;
      }
      b = lo;
      a = hi;
    }
  }
  if (before) *before = b;
  if (after) *after = a;
  return S_OK;
}

LONG KvVideoKeyframe_Find(tKVVIDEOFILTERCACHE* r, tKVVIDEOKEYFRAME** keyframe, int64_t time, int64_t limit) {
  if (keyframe) *keyframe = nullptr;
  const LONG n = r ? Count(r) : 0;
  if (n == 0) return -1;
  tKVVIDEOKEYFRAME* k = Items(r);
  LONG before, after;
  KvVideoKeyframe_FindNeighbors(r, &before, &after, time);
  // In a sorted list an exact match can only lie between the neighbours, so at most two items are
  // compared.
  const LONG from = std::max<LONG>(before, 0), to = after < 0 ? n - 1 : after;
  for (LONG i = from; i <= to; ++i) {
    if (k[i].time == time) {
      if (keyframe) *keyframe = &k[i];
      return i;
    }
  }
  if (limit != KVVFX_NO_LIMIT) {
    // Clamped into [0, limit], a keyframe before 0 stands at 0 and one past
    // the limit at the limit.
    if (time == 0) {
      // Only the last keyframe before 0 that has a successor at or after 0 qualifies: of -30, -10
      // and 40 it is -10.
      for (LONG i = 0; i + 1 < n; ++i) {
        if (k[i].time < 0 && k[i + 1].time >= 0) {
          if (keyframe) *keyframe = &k[i];
          return i + 1;
        }
      }
    }
    if (time == limit) {
      for (LONG i = 0; i < n; ++i) {
        if (k[i].time > limit) {
          if (keyframe) *keyframe = &k[i];
          return i;
        }
      }
    }
  }
  return -1;
}

// Copies the parameter bytes from the stream if there is one, else from memory, and keeps the list
// sorted. A keyframe with an equal time stays in front of the new one unless replace removes it.
HRESULT KvVideoKeyframe_Insert(tKVVIDEOFILTERCACHE* r, int64_t time, DWORD curve, DWORD flags, IStream* source,
                               const void* data, DWORD length, LONG* index, BOOL replace) {
  if (index) *index = -1;
  if (!r) return E_POINTER;
  if (!r->keyframes) {
    const HRESULT hr =
        KvList_CreateExZ(&r->keyframes, sizeof(tKVVIDEOKEYFRAME), 0, 0, KVLIST_INPLACE | KVLIST_ANYTHREAD, 0, 0, 0);
    if (FAILED(hr)) return hr;
  }
  tKVVIDEOKEYFRAME item{};
  item.time = time;
  item.curve = curve;
  item.flags = flags;
  item.length = length;
  item.data = NewBlock(length);
  if (!item.data) return E_OUTOFMEMORY;
  if (source) {
    ULONG read = 0;
    // The block starts zeroed, so bytes that a short read does not deliver are zero.
    if (length) source->Read(item.data, length, &read);
  } else if (data && length) {
    std::memcpy(item.data, data, length);
  }
  if (replace) {
    tKVVIDEOKEYFRAME* found = nullptr;
    // Searched without a limit, so only an exactly equal time is replaced, not a keyframe that
    // merely clamps onto it.
    const LONG at = KvVideoKeyframe_Find(r, &found, time, KVVFX_NO_LIMIT);
    if (at >= 0) {
      // The list item holds the only pointer to this block, so the block has to go before the item
      // does.
      HGLOBAL h = GlobalHandle(found->data);
      GlobalUnlock(h);
      GlobalFree(h);
      KvList_DeleteList(r->keyframes, at, 1, FALSE);
    }
  }
  LONG before;
  // Looked up after the deletion above, which may have shifted the indices.
  KvVideoKeyframe_FindNeighbors(r, &before, nullptr, time);
  LONG position = std::max<LONG>(before, 0);
  const tKVVIDEOKEYFRAME* k = Items(r);
  while (position < Count(r) && k[position].time <= time) ++position;
  // Inheritance is settled now and stored as a concrete curve: the preceding keyframe's, or the
  // process default at the front of the list.
  if (item.curve == KVVFX_CURVE_INHERIT) item.curve = position > 0 ? k[position - 1].curve : g_defaultCurve;
  const HRESULT hr = KvList_InsertList(r->keyframes, position, &item, 1);
  // The list takes ownership of the block only when the insert succeeds.
  if (FAILED(hr)) {
    HGLOBAL h = GlobalHandle(item.data);
    GlobalUnlock(h);
    GlobalFree(h);
    return hr;
  }
  if (index) *index = position;
  return S_OK;
}

// Writes at the stream's current position and does not rewind it; callers that read the result
// back rewind first.
HRESULT KvVideoKeyframe_GetValueAt(tKVVIDEOFILTERCACHE* r, IStream* out, int64_t time, int64_t limit) {
  if (!r || !out) return E_POINTER;
  tKVVIDEOKEYFRAME* found = nullptr;
  if (KvVideoKeyframe_Find(r, &found, time, limit) >= 0) return WriteBlock(out, *found);
  LONG before, after;
  KvVideoKeyframe_FindNeighbors(r, &before, &after, time);
  const tKVVIDEOKEYFRAME* k = Items(r);
  // Without keyframes the plug-in's present parameters are the value at any time.
  if (before < 0 && after < 0) return r->params ? r->params->Save(out) : E_NOINTERFACE;
  // Outside the keyframes the nearest one holds, which needs no plug-in; only blending does.
  if (before < 0) return WriteBlock(out, k[0]);
  if (after < 0) return WriteBlock(out, k[before]);
  if (!r->params) return E_NOINTERFACE;
  PlatComPtr<IStream> a, b;
  HRESULT hr = NewStream(&a);
  if (SUCCEEDED(hr)) hr = NewStream(&b);
  if (FAILED(hr)) return hr;
  WriteBlock(a.get(), k[before]);
  WriteBlock(b.get(), k[after]);
  Rewind(a.get());
  Rewind(b.get());
  const double progress = Between(k[before], k[after], time, limit, k[before].time, k[after].time);
  return r->params->Interpolate(out, a.get(), b.get(), progress);
}

// Pins the value the filter already has at this time as a new keyframe. Returns -1, inserting
// nothing, when a keyframe already stands there.
LONG KvVideoKeyframe_InsertSmart(tKVVIDEOFILTERCACHE* r, int64_t time, int64_t limit) {
  if (!r || !r->params || KvVideoKeyframe_Find(r, nullptr, time, limit) >= 0) return -1;
  PlatComPtr<IStream> value;
  if (FAILED(NewStream(&value)) || FAILED(KvVideoKeyframe_GetValueAt(r, value.get(), time, limit))) return -1;
  LARGE_INTEGER zero{};
  ULARGE_INTEGER end{};
  // The stream is new, so its position after the write equals the number of bytes written.
  value->Seek(zero, STREAM_SEEK_CUR, &end);
  Rewind(value.get());
  LONG index = -1;
  if (FAILED(KvVideoKeyframe_Insert(r, time, KVVFX_CURVE_INHERIT, 0, value.get(), nullptr, DWORD(end.QuadPart),
                                    &index, FALSE))) {
    return -1;
  }
  return index;
}

HRESULT KvVideoKeyframe_SetTransformParam(tKVVIDEOFILTERCACHE* r, int64_t time, int64_t limit) {
  if (!r || !r->params) return S_OK;
  // A timeless filter is evaluated at 0 whatever time is asked for, and currentTime records that
  // 0.
  if (r->flags & KVVFX_FLAG_TIMELESS) time = 0;
  r->currentTime = time;
  PlatComPtr<IStream> value;
  HRESULT hr = NewStream(&value);
  if (SUCCEEDED(hr)) hr = KvVideoKeyframe_GetValueAt(r, value.get(), time, limit);
  if (FAILED(hr)) return hr;
  Rewind(value.get());
  r->params->Load(value.get());
  return S_OK;
}

// Unlike KvVideoKeyframe_SetTransformParam, this hands over both blocks and the progress and
// leaves the blending to params. Subtracting the offset brings the time onto the keyframes' own
// scale.
HRESULT KvVideoKeyframe_ApplyAt(IKvVideoEffectParams* params, tKVVIDEOFILTERCACHE* r, int64_t time, int64_t offset,
                                int64_t limit) {
  if (!params || !r) return E_POINTER;
  time -= offset;
  PlatComPtr<IStream> first, second;
  HRESULT hr = NewStream(&first);
  if (SUCCEEDED(hr)) hr = NewStream(&second);
  if (FAILED(hr)) {
    params->EnableAutomation(FALSE);
    return hr;
  }
  const LONG n = Count(r);
  // With no keyframes the automation switch and states stay as they were.
  if (n == 0) return S_OK;
  params->EnableAutomation(TRUE);
  const tKVVIDEOKEYFRAME* k = Items(r);
  Pair pair{};
  tKVVIDEOKEYFRAME* found = nullptr;
  LONG before, after;
  KvVideoKeyframe_FindNeighbors(r, &before, &after, time);
  // Tested before the neighbours, because a keyframe clamped onto 0 or the limit counts as a match
  // even where the raw times suggest a blend.
  if (KvVideoKeyframe_Find(r, &found, time, limit) >= 0) {
    pair = {found, found, 0.0};
  } else if (before < 0) {
    pair = {&k[0], &k[0], 1.0};
  } else if (after < 0) {
    pair = {&k[n - 1], &k[n - 1], 0.0};
  } else {
    pair = {&k[before], &k[after], Between(k[before], k[after], time, limit, k[before].time, k[after].time)};
  }
  WriteBlock(first.get(), *pair.a);
  WriteBlock(second.get(), *pair.b);
  Rewind(first.get());
  Rewind(second.get());
  // The local stream references end with this function, so params must read the streams or take
  // its own references during the call.
  params->SetAutomationStates(first.get(), second.get());
  params->SetAutomationProgress(pair.progress);
  return S_OK;
}

// Gives the caller its own copies of both blocks, to be freed like those of NewBlock. With no
// keyframes it returns S_OK and leaves the outputs untouched.
HRESULT KvVideoPlugin_GetAutomationParamsAt(BYTE** dataA, DWORD* lengthA, BYTE** dataB, DWORD* lengthB,
                                            double* progress, tKVVIDEOFILTERCACHE* r, int64_t time, int64_t offset,
                                            int64_t limit, double frameRate) {
  if (!r) return E_POINTER;
  time -= offset;
  const LONG n = Count(r);
  if (n == 0) return S_OK;
  const tKVVIDEOKEYFRAME* k = Items(r);
  // Keyframe times on the frame grid.
  const auto grid = [frameRate](int64_t t) {
    if (frameRate == 0.0) return t;
    // Rounds down to a whole frame; the small addend catches products just under one. At 30 frames
    // per second, 333333 gives 0.999999, which still counts as frame 1 and maps back to 333333.
    const int64_t frames = int64_t(double(t) * 1e-7 * frameRate + 0.00001);
    return int64_t(double(frames) / frameRate * 1e7 + 0.5);
  };
  LONG before;
  KvVideoKeyframe_FindNeighbors(r, &before, nullptr, time);
  // Stays in force when the time lies past the last keyframe on the grid.
  Pair pair{&k[n - 1], &k[n - 1], 0.0};
  for (LONG i = std::max<LONG>(before, 0); i < n; ++i) {
    const int64_t t = grid(k[i].time);
    if (t == time) {
      pair = {&k[i], &k[i], 0.0};
      break;
    }
    if (t > time) {
      if (i == std::max<LONG>(before, 0)) {
        pair = {&k[i], &k[i], 0.0};
      } else {
        // Both ends are taken on the grid. At 25 frames per second keyframes at 500000 and 1300000
        // move to 400000 and 1200000, so time 800000 has linear progress 0.5 instead of 0.375.
        pair = {&k[i - 1], &k[i], Between(k[i - 1], k[i], time, limit, grid(k[i - 1].time), t)};
      }
      break;
    }
  }
  if (dataA) *dataA = nullptr;
  if (lengthA) *lengthA = 0;
  if (dataB) *dataB = nullptr;
  if (lengthB) *lengthB = 0;
  if (progress) *progress = 0.0;
  // A block that cannot be had is left out rather than written to.
  if (dataA) {
    *dataA = CopyBlock(*pair.a);
    // A failed copy leaves a null block together with length 0.
    if (lengthA && *dataA) *lengthA = pair.a->length;
  }
  if (dataB) {
    *dataB = CopyBlock(*pair.b);
    if (lengthB && *dataB) *lengthB = pair.b->length;
  }
  if (progress) *progress = pair.progress;
  return S_OK;
}
