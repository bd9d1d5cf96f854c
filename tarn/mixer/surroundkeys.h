// Surround pan keyframes as a list: adding one on the path, the segment at a
// tick, completing the partner envelopes, and the operations the keyframe
// lane reaches through a row's keyframe host (reading, changing, adding,
// deleting, the current keyframe, the lane's height).
//
// Files: surroundkeys.cpp (list), surroundkeys_host.cpp (host operations).
#pragma once

#include "platform/types.h"
#include "tracks/envelope.h"

struct tKVPROJECT;

// Adds a keyframe at the tick: on the path's position and smoothness there
// when there are keyframes, else on each envelope's own curve. 1 when it
// worked on keyframe envelopes, 0 without any.
int SurroundKeys_InsertAt(tKVENVELOPESET* set, LONGLONG tick);
// The keyframe whose segment holds the tick; 0 without keyframes.
LONG SurroundKeys_FindSegment(tKVENVELOPESET* set, LONGLONG tick);
// Gives a set holding a pan path its front/back (starting at y) and
// smoothness envelopes, with a point at every keyframe's tick.
void SurroundKeys_Complete(tKVPROJECT* project, tKVENVELOPESET* set, float y);

// Keyframe types the lane and its menus use, and their curve kinds.
enum : LONG {
  kKeyframeLinear = 0,
  kKeyframeHold = 1,
  kKeyframeFast = 2,
  kKeyframeSlow = 3,
  kKeyframeSmooth = 4,
  kKeyframeSharp = 5,
};
LONG SurroundKeys_TypeOfCurve(LONG curve);
LONG SurroundKeys_CurveOfType(LONG type);

// What a track row or bus row gives the keyframe lane.
class SurroundKeyHost {
 public:
  virtual ~SurroundKeyHost() = default;
  // Opens the surround panner for the row's target at a screen point.
  virtual void OpenPanner(POINT screen) = 0;
  virtual tKVENVELOPESET* EnvelopeSet() = 0;
  virtual tKVPROJECT* Project() = 0;
  virtual BOOL ShowsKeys() = 0;
  // An expanded host shows each keyframe group on a line of its own, and a
  // Shift press or double-click in it adds a keyframe; a row's lane is not.
  virtual BOOL Expanded() { return FALSE; }
};

BOOL EnvelopeHost_IsShown(SurroundKeyHost* host);
LONG EnvelopeHost_GetKeyframeCount(SurroundKeyHost* host);
LONG EnvelopeHost_FindSegment(SurroundKeyHost* host, LONGLONG tick);
// 1 when keyframe `index` exists; every out may be null (the rectangle is
// always emptied).
int EnvelopeHost_GetKeyframe(SurroundKeyHost* host, LONG index, LONG* type, LONGLONG* tick, BOOL* selected,
                             RECT* rect, LONGLONG* dragOrigin);
// Sets what is given on keyframe `index` and moves its partners with it; 1
// when the keyframe existed.
int EnvelopeHost_SetKey(SurroundKeyHost* host, LONG index, const LONG* type, const LONGLONG* tick,
                        const BOOL* selected, const LONGLONG* dragOrigin);
int EnvelopeHost_InsertKey(SurroundKeyHost* host, LONGLONG tick);
// Keyframe 0 is never deleted.
int EnvelopeHost_DeleteKey(SurroundKeyHost* host, LONG index);
// Leaves each keyframe envelope's ticks strictly increasing, in order.
void EnvelopeHost_Normalize(SurroundKeyHost* host);
void EnvelopeHost_SetCurrent(SurroundKeyHost* host, LONG index);
// The first current keyframe; the count when none is; -1 without keyframe envelope.
LONG EnvelopeHost_GetCurrent(SurroundKeyHost* host);
BOOL EnvelopeHost_IsAvailable(SurroundKeyHost* host);
BOOL EnvelopeHost_IsLaneVisible(SurroundKeyHost* host);
HRESULT EnvelopeHost_BeginUndo(SurroundKeyHost* host, DWORD kind);
HRESULT EnvelopeHost_RecordUndo(SurroundKeyHost* host);
HRESULT EnvelopeHost_EndUndo(SurroundKeyHost* host, BOOL cancel);
// The lane's height under a row of `rowHeight`; 0 when not shown.
LONG EnvelopeHost_GetLaneHeight(SurroundKeyHost* host, LONG rowHeight);

// The lane height a row keeps: at least 24 pixels stay for the row.
LONG KeyframeLane_FitHeight(LONG laneHeight, LONG rowHeight);
// A handle's size from the interface font (full, else the small handle).
LONG KeyframeLane_HandleSize(BOOL full);
LONG KeyframeLane_HandleInset(LONG value, BOOL full);
// One keyframe diamond centred at (x, y) in its type's colour; a ghost is
// only outlined. Files: surroundkeys_lane.cpp.
void KeyframeLane_DrawHandle(HDC dc, int x, int y, int width, int height, LONG type, BOOL selected, BOOL current,
                             BOOL ghost);
struct tKVTRACK;
// Raise a track's row, or the bus rows, so that a keyframe handle fits
// above the 24 pixels a row keeps, while the keyframe lane is shown.
void Track_FitKeyframeLane(tKVTRACK* track);
void Bus_FitKeyframeLane();
// A project that became surround: every track and bus with keyframe points
// gets room for its lane and its partner envelopes completed.
void Project_CompleteSurroundKeys(tKVPROJECT* project);
