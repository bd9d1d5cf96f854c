// tKVLOOP: an audio loop held in memory with its loop information, both
// generations of stretch information and the fade segments (beat slices) that
// the renderer plays at the project tempo.
#pragma once

#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/kvapi.h"

struct tKVLOOP;

// Loop information: the 24-byte "tarn" chunk of the audio file.
#define KVLOOP_ONESHOT 0x1u
struct tKVLOOPINFO {
  DWORD flags;  // KVLOOP_ONESHOT
  DWORD rootNote;
  DWORD reserved;
  DWORD beats;
  WORD meterNumerator;
  WORD meterDenominator;
  float tempo;
};
static_assert(sizeof(tKVLOOPINFO) == 24, "the loop chunk is 24 bytes");

// Stretching methods.
#define KVLOOP_METHOD_LOOPING 1
#define KVLOOP_METHOD_NONLOOPING 2
#define KVLOOP_METHOD_PITCHSHIFT 3
#define KVLOOP_METHOD_FIXED 4

// Legacy stretch information.
struct tKVLEGACYBEAT {
  INT32 position;
  float strength;
};
#define KVLEGACY_MARKER_USER 0       // starts a segment
#define KVLEGACY_MARKER_NOSEGMENT 1  // starts none
#define KVLEGACY_MARKER_AUTO 2       // rebuilt by beat detection
struct tKVLEGACYMARKER {
  INT64 position;
  DWORD zero;
  DWORD type;  // always 2
  INT32 placed;
  DWORD kind;
};
static_assert(sizeof(tKVLEGACYMARKER) == 24, "legacy markers are 24 bytes");
struct tKVSTRETCHINFO {
  DWORD reserved[2];
  INT32 method;
  INT32 sensitivity;  // 0..100
  INT32 spacing;      // division index 0..6
  tKVLIST* beats;     // tKVLEGACYBEAT
  tKVLIST* markers;   // tKVLEGACYMARKER
};

// Stretch information 2.
struct tKVTRANSIENT {
  INT64 position;
  float strength;
  DWORD reserved;
};
static_assert(sizeof(tKVTRANSIENT) == 16, "transients are 16 bytes");
struct tKVSTRETCHMARKER {
  INT64 tick;
  INT64 tickShift;
  float weight;
  DWORD reserved0;
  INT64 position;
  INT64 shift;
  INT64 placed;
  DWORD zero;
  DWORD enabled;  // 1: anchors the stretch; 0: automatic spacing marker
  DWORD reserved1;
  DWORD reserved2;
};
static_assert(sizeof(tKVSTRETCHMARKER) == 64, "stretch markers are 64 bytes");
#define KVSTRETCH2_USESHIFTS 0x1u
struct tKVSTRETCHINFO2 {
  INT32 method;
  INT32 tightness;  // division index 0..11
  INT32 spacing;    // division index 0..11
  DWORD sensitivity;  // percent
  DWORD ticksPerQuarter;
  tKVLIST* transients;  // tKVTRANSIENT
  tKVLIST* markers;     // tKVSTRETCHMARKER
  DWORD flags;          // KVSTRETCH2_USESHIFTS
};

// Piece kinds.
#define KVPIECE_COPY 1
#define KVPIECE_CROSSFADE 2
#define KVPIECE_FADEOUT 3
#define KVPIECE_FADEIN 4
#define KVPIECE_SILENCE 5
#define KVPIECE_VARISPEED 6

struct tKVFADESEGMENT;
struct tKVPIECE {
  INT32 index;
  tKVLOOP* loop;
  tKVFADESEGMENT* segment;
  INT32 kind;
  INT32 length;  // output frames
  INT32 offset;  // in the span
  INT32 source1;
  INT32 source2;  // crossfade only
  INT32 fadeLength;
  INT32 fadePosition;
};

struct tKVFADESEGMENT {
  INT32 index;
  tKVLOOP* loop;
  INT32 start;
  INT32 length;
  INT32 headLength;
  void* block;
  INT32 tailPosition;
  INT32 lastMethod;
  tKVLIST* pieces;  // tKVPIECE
  INT32 lastSpan;
  INT32 shift;
  INT32 adjustedStart;
  INT32 piecesValid;
};

struct tKVLOOP {
  tKVLOOPINFO info;
  tKVSTRETCHINFO stretch;
  tKVSTRETCHINFO2 stretch2;
  WAVEFORMATEX format;  // 16-bit PCM or 32-bit float, mono or stereo
  void** audio;         // points at the variable that holds the first sample
  DWORD audioBytes;
  tKVLIST* segments;  // tKVFADESEGMENT
  DWORD id;
};

// The program's groove record, filled from the stretch markers.
struct tKVGROOVEPOINT {
  UINT64 tick;
  INT64 tickShift;
  float weight;
  BYTE rest[44];
};
static_assert(sizeof(tKVGROOVEPOINT) == 64, "groove points are 64 bytes");
struct tKVGROOVE {
  UINT64 lengthTicks;
  tKVLIST* points;
};

// An event's groove warp.
#define KVWARP_SKIPNEXT 0x4u
struct tKVWARPPOINT {
  UINT64 input;  // source frames from the loop's start over repeated cycles
  UINT64 shift;
  DWORD flags;
  BYTE rest[44];
};
static_assert(sizeof(tKVWARPPOINT) == 64, "warp points are 64 bytes");
struct tKVGROOVEWARP {
  INT64 length;
  tKVLIST* points;
};

// Progress of analysis; KVERR_CANCELLED stops it.
typedef HRESULT (*KVLOOPPROGRESSPROC)(void* context, float progress);

extern "C" {
KVAPI HRESULT loop_Create(tKVLOOP** out, DWORD ticksPerQuarter);
KVAPI HRESULT loop_InitStretchParams(tKVLOOP* loop);
KVAPI HRESULT loop_InitStretch2Params(tKVLOOP* loop, DWORD ticksPerQuarter);
KVAPI void loop_SetNewID(tKVLOOP* loop);
KVAPI void loop_Free(tKVLOOP* loop);
KVAPI void loop_Replace(tKVLOOP* dst, const tKVLOOP* src);
KVAPI void loop_FreeStretchInfo(tKVSTRETCHINFO* info);
KVAPI void loop_FreeStretchInfo2(tKVSTRETCHINFO2* info);
KVAPI HRESULT loop_CopyStretchInfo(tKVSTRETCHINFO* dst, const tKVSTRETCHINFO* src);
KVAPI HRESULT loop_CopyStretchInfo2(tKVSTRETCHINFO2* dst, const tKVSTRETCHINFO2* src);
KVAPI HRESULT loop_ValidateStretchInfo(tKVSTRETCHINFO* info, INT32 frames);
KVAPI HRESULT loop_ValidateStretchInfo2(tKVSTRETCHINFO2* info, DWORD frames, INT32 keepLists);
KVAPI HRESULT loop_ExportStretchInfo2(tKVLOOP* loop, tKVSTRETCHINFO* out, const tKVSTRETCHINFO2* in);
KVAPI HRESULT loop_StretchToGroove(tKVGROOVE* out, tKVLOOP* loop, DWORD ticksPerQuarter);
KVAPI HRESULT loop_DestroyFadeSegments(tKVLOOP* loop);
KVAPI void loop_ResetDataPointers(tKVLOOP* loop);

// Audio frames a loop's kernels may read: never past the audio, 0 without
// audio or with a format the kernels cannot read.
KVAPI DWORD loop_GetFrameCount(const tKVLOOP* loop);
// Division count of a division index (at least 1).
KVAPI double loop_DivisionCount(DWORD beats, INT32 index);
}
