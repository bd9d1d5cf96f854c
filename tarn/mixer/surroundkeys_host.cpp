// The keyframe lane's operations on a row's keyframe host: envelope 1 holds
// the keyframes, and every change is carried to the partner points of
// envelopes 2 and 30 at the same tick.
#include <algorithm>

#include "mixer/surroundkeys.h"
#include "playback/surroundpath.h"
#include "prefs/prefids.h"
#include "project/projlock.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/envelope_draw.h"

namespace {

// Lets the keyframe lane read and change a row's surround keyframes by index. An index counts the
// points of the pan envelope; the matching points in the other two are found by tick, as their
// indexes may differ. Edits run under the project's write lock, and setting or deleting a keyframe
// releases it before marking the project dirty. Undo is left to separate begin, record and end
// calls. The lane's height comes from the interface font and from what the row can spare.
constexpr int kSkHostUiFont = 100;
constexpr LONG kSkHostRowKeeps = 24;  // pixels a row keeps above its lane
constexpr DWORD kSkHostShowsPanKeys = 0x2;  // the shown-envelope mask's bit for the surround keyframes

// A null envelope or one without a point list counts as zero, so checking an index against this
// count also makes SkHostPoints valid to call.
LONG SkHostCount(const tKVENVELOPE* e) { return e && e->points ? e->points->count : 0; }
tKVENVPOINT* SkHostPoints(const tKVENVELOPE* e) { return static_cast<tKVENVPOINT*>(e->points->items); }

struct SkHostEnvs {
  tKVENVELOPE* keys;        // envelope 1
  tKVENVELOPE* partner[2];  // envelopes 2 and 30
};

// Each of the three may come back null, so partners are tested one by one. Call this with the
// project lock held and do not use the pointers after releasing it.
SkHostEnvs SkHost_Envs(SurroundKeyHost* host) {
  tKVENVELOPESET* set = host ? host->EnvelopeSet() : nullptr;
  return {EnvEdit_FindEnvelope(set, KVENV_PAN),
          {EnvEdit_FindEnvelope(set, KVENV_FRONTREAR), EnvEdit_FindEnvelope(set, KVENV_CENTRE)}};
}

tKVPROJECT* SkHost_Project(SurroundKeyHost* host) { return host ? host->Project() : nullptr; }

// The partner of a keyframe: the point whose segment holds the keyframe's
// tick, or the next one at that tick when only that one matches the
// keyframe's current mark.
tKVENVPOINT* SkHost_Partner(tKVENVELOPE* e, const tKVENVPOINT& key) {
  const LONG i = Envelope_FindSegment(e, key.position);
  if (i < 0) return nullptr;
  tKVENVPOINT* p = SkHostPoints(e);
  const DWORD keyCurrent = key.flags & KVENVPTF_CURRENT;
  // Two points can share a tick until they are normalized, and the current mark then tells them
  // apart. With points 1 and 2 both at tick 480 and only point 2 marked, a marked keyframe at 480
  // gets point 2 even though the search returned 1.
  if ((p[i].flags & KVENVPTF_CURRENT) != keyCurrent && i + 1 < SkHostCount(e) && p[i + 1].position == key.position)
    return &p[i + 1];
  return &p[i];
}

// Ticks strictly increasing: sorted, then each point at or before the one
// before it moved just after it.
void SkHost_Normalize(tKVENVELOPE* e) {
  const LONG n = SkHostCount(e);
  if (n < 2) return;
  tKVENVPOINT* p = SkHostPoints(e);
  // The stable sort keeps points that share a tick in their existing order.
  std::stable_sort(p, p + n, [](const tKVENVPOINT& a, const tKVENVPOINT& b) { return a.position < b.position; });
  // Each point is compared with its already moved neighbour, so a shift carries on as far as
  // needed: ticks 100, 100, 101 become 100, 101, 102.
  for (LONG i = 1; i < n; ++i)
    if (p[i].position <= p[i - 1].position) p[i].position = p[i - 1].position + 1;
}

// Clears the mark on every other point, so at most one stays current; an index of -1 clears them
// all.
void SkHost_MarkCurrent(tKVENVELOPE* e, LONG current) {
  for (LONG i = 0; i < SkHostCount(e); ++i) {
    DWORD& f = SkHostPoints(e)[i].flags;
    f = i == current ? (f | KVENVPTF_CURRENT) : (f & ~KVENVPTF_CURRENT);
  }
}

}  // namespace

BOOL EnvelopeHost_IsShown(SurroundKeyHost* host) {
  if (!host || !SurroundKeys_Exist(host->EnvelopeSet())) return FALSE;
  const EMIXERTYPE type = Project_GetMixerType(host->Project());
  return (type == 2 || type == 3) && host->ShowsKeys();
}

LONG EnvelopeHost_GetKeyframeCount(SurroundKeyHost* host) {
  return host ? SurroundKeys_Count(host->EnvelopeSet()) : 0;
}

LONG EnvelopeHost_FindSegment(SurroundKeyHost* host, LONGLONG tick) {
  if (!host) return 0;
  ProjectLock lock(host->Project(), ProjectLock::kRead);
  return SurroundKeys_FindSegment(host->EnvelopeSet(), tick);
}

int EnvelopeHost_GetKeyframe(SurroundKeyHost* host, LONG index, LONG* type, LONGLONG* tick, BOOL* selected,
                             RECT* rect, LONGLONG* dragOrigin) {
  ProjectLock lock(SkHost_Project(host), ProjectLock::kRead);
  const SkHostEnvs env = SkHost_Envs(host);
  if (index < 0 || index >= SkHostCount(env.keys)) return 0;
  const tKVENVPOINT& key = SkHostPoints(env.keys)[index];
  if (type) *type = SurroundKeys_TypeOfCurve(key.curve);
  if (tick) *tick = key.position;
  if (selected) *selected = (key.flags & KVENVPTF_SELECTED) ? TRUE : FALSE;
  if (rect) *rect = RECT{};
  if (dragOrigin) *dragOrigin = key.dragOrigin;
  return 1;
}

int EnvelopeHost_SetKey(SurroundKeyHost* host, LONG index, const LONG* type, const LONGLONG* tick,
                        const BOOL* selected, const LONGLONG* dragOrigin) {
  tKVPROJECT* project = SkHost_Project(host);
  ProjectLock lock(project, ProjectLock::kWrite);
  const SkHostEnvs env = SkHost_Envs(host);
  if (index < 0 || index >= SkHostCount(env.keys)) return 0;
  tKVENVPOINT& key = SkHostPoints(env.keys)[index];
  // Copied before any change, because the partners still sit at the old tick and carry the old
  // mark. A search with the changed keyframe could pick other points.
  const tKVENVPOINT before = key;
  if (type) key.curve = SurroundKeys_CurveOfType(*type);
  if (tick) key.position = *tick;
  if (selected) key.flags = *selected ? (key.flags | KVENVPTF_SELECTED) : (key.flags & ~KVENVPTF_SELECTED);
  if (dragOrigin) key.dragOrigin = *dragOrigin;
  // Partners take over the curve and the tick only; selection and drag origin stay on the pan
  // point.
  for (tKVENVELOPE* e : env.partner) {
    tKVENVPOINT* partner = e ? SkHost_Partner(e, before) : nullptr;
    if (!partner) continue;
    partner->curve = key.curve;
    partner->position = key.position;
  }
  lock.Unlock();
  Project_SetDirty(project, KVDIRTY_MIXSTATE);
  return 1;
}

int EnvelopeHost_InsertKey(SurroundKeyHost* host, LONGLONG tick) {
  if (!host) return 0;
  ProjectLock lock(host->Project(), ProjectLock::kWrite);
  return SurroundKeys_InsertAt(host->EnvelopeSet(), tick);
}

int EnvelopeHost_DeleteKey(SurroundKeyHost* host, LONG index) {
  tKVPROJECT* project = SkHost_Project(host);
  ProjectLock lock(project, ProjectLock::kWrite);
  const SkHostEnvs env = SkHost_Envs(host);
  if (index <= 0 || index >= SkHostCount(env.keys)) return 0;
  tKVENVELOPESET* set = host->EnvelopeSet();
  // Read before the deletion, after which this index no longer refers to the same point; the
  // partners are found by this tick.
  const LONGLONG at = SkHostPoints(env.keys)[index].position;
  Envelope_DeletePoint(set, env.keys, index);
  for (tKVENVELOPE* e : env.partner) {
    const LONG i = e ? Envelope_FindSegment(e, at) : -1;
    // The segment search can return a point that lies before the tick, so only an exact match is
    // deleted. Point 0 of a partner stays, as keyframe 0 does.
    if (i > 0 && SkHostPoints(e)[i].position == at) Envelope_DeletePoint(set, e, i);
  }
  lock.Unlock();
  Project_SetDirty(project, KVDIRTY_MIXSTATE);
  return 1;
}

void EnvelopeHost_Normalize(SurroundKeyHost* host) {
  ProjectLock lock(SkHost_Project(host), ProjectLock::kWrite);
  const SkHostEnvs env = SkHost_Envs(host);
  SkHost_Normalize(env.keys);
  // Each envelope is spaced out separately. The three still agree afterwards if they held the same
  // ticks before, since the new ticks depend on nothing else.
  for (tKVENVELOPE* e : env.partner) SkHost_Normalize(e);
}

void EnvelopeHost_SetCurrent(SurroundKeyHost* host, LONG index) {
  ProjectLock lock(SkHost_Project(host), ProjectLock::kWrite);
  const SkHostEnvs env = SkHost_Envs(host);
  if (index < 0 || index >= SkHostCount(env.keys)) return;
  SkHost_MarkCurrent(env.keys, index);
  const LONGLONG at = SkHostPoints(env.keys)[index].position;
  // The partners are marked too, because SkHost_Partner relies on the mark to choose between two
  // points at one tick.
  for (tKVENVELOPE* e : env.partner)
    if (e) SkHost_MarkCurrent(e, Envelope_FindSegment(e, at));
}

LONG EnvelopeHost_GetCurrent(SurroundKeyHost* host) {
  ProjectLock lock(SkHost_Project(host), ProjectLock::kRead);
  const SkHostEnvs env = SkHost_Envs(host);
  if (!env.keys) return -1;
  const LONG n = SkHostCount(env.keys);
  for (LONG i = 0; i < n; ++i)
    if (SkHostPoints(env.keys)[i].flags & KVENVPTF_CURRENT) return i;
  return n;
}

BOOL EnvelopeHost_IsAvailable(SurroundKeyHost*) { return TRUE; }

// The host is not used: one preference bit decides for every row, which is why the row fitting
// code can pass null.
BOOL EnvelopeHost_IsLaneVisible(SurroundKeyHost*) {
  return (ProjPrefs_GetDword(kPrefFrameFlags1) & kSkHostShowsPanKeys) ? TRUE : FALSE;
}

HRESULT EnvelopeHost_BeginUndo(SurroundKeyHost* host, DWORD kind) {
  return host ? EnvEdit_BeginUndo(host->EnvelopeSet(), kind) : E_INVALIDARG;
}

HRESULT EnvelopeHost_RecordUndo(SurroundKeyHost* host) {
  return host ? EnvEdit_RecordUndo(host->EnvelopeSet()) : E_INVALIDARG;
}

HRESULT EnvelopeHost_EndUndo(SurroundKeyHost* host, BOOL cancel) {
  if (!host) return E_INVALIDARG;
  // A cancelled step is closed without marking the project changed.
  if (!cancel) Undo_MarkChanged(host->Project());
  return EnvEdit_EndUndo(host->EnvelopeSet(), cancel);
}

// A lane of 17 in a row of 36 would leave 19 pixels, so it is cut to 12. In a row of 20 the result
// would be -4, which becomes 0, no lane at all.
LONG KeyframeLane_FitHeight(LONG laneHeight, LONG rowHeight) {
  if (rowHeight - laneHeight < kSkHostRowKeeps) laneHeight = rowHeight - kSkHostRowKeeps;
  return std::max<LONG>(laneHeight, 0);
}

LONG EnvelopeHost_GetLaneHeight(SurroundKeyHost* host, LONG rowHeight) {
  if (!EnvelopeHost_IsShown(host) || !EnvelopeHost_IsLaneVisible(host)) return 0;
  const SIZE* font = KvGetUIFontSize(kSkHostUiFont);
  // The height comes out odd and above the font's: 16 gives 17, and 17 gives 19.
  const LONG lane = ((font ? font->cy : 0) + 1) | 1;
  return KeyframeLane_FitHeight(lane, rowHeight);
}

LONG KeyframeLane_HandleSize(BOOL full) {
  const SIZE* font = KvGetUIFontSize(kSkHostUiFont);
  const LONG h = font ? font->cy : 0;
  // The font height is rounded up to even, then the small handle is half of that plus one, made
  // odd: a height of 15 gives 16 for the full handle and 9 for the small one.
  const LONG even = h + (h & 1);
  return full ? even : ((even / 2 + 1) | 1);
}

LONG KeyframeLane_HandleInset(LONG value, BOOL full) { return full ? value - 1 : value - 2; }
