// A track's envelope set (volume, pan and effect-parameter envelopes) and
// its envelopes. The state words are the envelope editor's; the project
// model stores them as they stand.
#pragma once

#include "platform/types.h"
#include "tarnk/core/containers/list.h"

#define KVENVSET_TAG 65u
#define KVENVELOPE_TAG 64u

// Curve kinds of the segment that begins at a point; any other value is linear.
enum EENVCURVE : LONG {
  KVENVCURVE_HOLD = 0,
  KVENVCURVE_LINEAR = 1,
  KVENVCURVE_FAST = 2,
  KVENVCURVE_SLOW = -2,
  KVENVCURVE_SMOOTH = 4,
  KVENVCURVE_SHARP = -4,
};

// Envelope ids.
#define KVENV_VOLUME 0u
#define KVENV_PAN 1u
#define KVENV_FRONTREAR 2u
#define KVENV_MAINSEND 3u
#define KVENV_CENTRE 30u
#define KVENV_FIRSTFXBUS 65u
#define KVENV_FIRSTPARAM 128u
#define KVENV_LASTPARAM 227u

#define KVENVF_BYPASSED 0x2u
#define KVENVF_HIDDEN 0x4u

// Point flags: the keyframe lane's selection and current keyframe.
#define KVENVPTF_SELECTED 0x1u
#define KVENVPTF_CURRENT 0x2u

struct tKVENVPOINT {
  LONGLONG position;  // ticks
  float value;
  LONG curve;  // EENVCURVE
  LONGLONG dragOrigin = 0;  // the keyframe's tick when a drag began (the keyframe lane's)
  DWORD flags = 0;          // KVENVPTF_*
  DWORD reserved = 0;
};
static_assert(sizeof(tKVENVPOINT) == 32, "envelope points are 32-byte items");

struct tKVENVELOPESET;

struct tKVENVELOPE {
  DWORD tag;  // KVENVELOPE_TAG
  tKVENVELOPESET* set;
  BYTE* selection;  // a byte per point, or null for the set's range
  DWORD flags;      // KVENVF_*
  DWORD id;
  DWORD fxParam;   // index of the automated plug-in parameter
  LONG fxIndex;    // the effect's slot in its owner's chain, -1 none
  CLSID fxClsid;   // the plug-in's class, zero none
  DWORD paramType;  // 0 integer, 1 float, 2 boolean, 3 enumeration, 4 unset
  DWORD paramCaps;  // 1: jumps only
  float min;
  float max;
  float def;
  LONG defaultCurve;
  tKVLIST* points;  // tKVENVPOINT in place, ascending ticks, the anchor at 0 first
  DWORD infoRead;
  WCHAR clsidText[64];
  WCHAR label[32];
  WCHAR unit[32];
  tKVLIST* enumTexts;  // WCHAR[32] items
  // Working marks of the effect-slot re-mapping (never saved): visited in
  // the current pass, and orphaned until the caller keeps or removes it.
  LONG fxVisited;
  LONG fxOrphaned;
};

struct tKVENVELOPESET {
  DWORD tag;            // KVENVSET_TAG for the track view's own set
  tKVLIST* envelopes;   // tKVENVELOPE*, ids unique
  LONGLONG origin;      // tick of the owner's start
  LONGLONG endLimit;    // points stay before it; the largest value: no limit
  RECT rect;
  LONGLONG viewStart;
  LONGLONG viewLength;
  LONG activeIndex;
  LONG currentIndex;
  LONG selectionFirst;  // -1 none
  LONG selectionCount;
  LONG activeEffectId;  // 128..227, -1 all, -2 none
  void* owner;          // first word: 32 track, 5 bus, 65 track view
  void* host;
};

// A new envelope with a range and points (none: reset to the default).
HRESULT Envelope_Create(tKVENVELOPE** out, float min, float max, float def, DWORD id, LONG count,
                        const tKVENVPOINT* points);
// A new envelope of an id, its range from the id, starting with a stored point
// (the project file's form).
HRESULT Envelope_Create(tKVENVELOPE** out, DWORD id, DWORD flags, const tKVENVPOINT* first);
void Envelope_Destroy(tKVENVELOPE* envelope);
void Envelope_Reset(tKVENVELOPE* envelope);
LONG Envelope_DefaultCurve(DWORD id);
// The range and default an id is created with.
void Envelope_RangeOf(DWORD id, float* min, float* max, float* def);
LONG Envelope_FindSegment(const tKVENVELOPE* envelope, LONGLONG tick);
float Envelope_GetValueAt(const tKVENVELOPE* envelope, LONGLONG tick, LONGLONG limit);
float Envelope_GetSegmentValue(const tKVENVELOPE* envelope, LONG index, LONGLONG tick);
int Envelope_HasPointAt(const tKVENVELOPE* envelope, LONGLONG tick);
LONG Envelope_InsertPoint(tKVENVELOPESET* set, tKVENVELOPE* envelope, LONGLONG tick, float value, BOOL replace);
LONG Envelope_InsertPointOnCurve(tKVENVELOPESET* set, tKVENVELOPE* envelope, LONGLONG tick);
int Envelope_DeletePoint(tKVENVELOPESET* set, tKVENVELOPE* envelope, LONG index);
void Envelope_SetPointValue(tKVENVELOPE* envelope, LONGLONG tick, float value);
int Envelope_FlipPoint(tKVENVELOPE* envelope, LONG index);
void Envelope_FlipAll(tKVENVELOPE* envelope);
HRESULT Envelope_CheckCurvesForParam(const tKVENVELOPE* target, const tKVENVELOPE* source);
HRESULT Envelope_Remap(tKVENVELOPE* target, const tKVENVELOPE* source);
void Envelope_SortPoints(tKVENVELOPE* envelope);
// The curve value at m (0..1) between r and s.
double Envelope_CurveValue(LONG curve, double r, double s, double m);

// Adds at index (-1 appends); 1 without adding when an envelope of that id is there.
HRESULT EnvEdit_AddEnvelope(tKVENVELOPESET* set, tKVENVELOPE* envelope, LONG index);
inline HRESULT EnvEdit_AttachEnvelope(tKVENVELOPESET* set, tKVENVELOPE* envelope, LONG index) {
  return EnvEdit_AddEnvelope(set, envelope, index);
}
tKVENVELOPE* EnvEdit_FindEnvelope(tKVENVELOPESET* set, DWORD id);
LONG EnvEdit_CountFxEnvelopes(tKVENVELOPESET* set, LONG slot);
int EnvEdit_RemoveEnvelope(tKVENVELOPESET* set, DWORD id);
void EnvEdit_InitForTrackView(tKVENVELOPESET* set, void* track);
// Frees every envelope and the list.
void EnvEdit_FreeEnvelopes(tKVENVELOPESET* set);
void EnvEdit_ScaleTicks(tKVENVELOPESET* set, double factor);
