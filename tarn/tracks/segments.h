// Engine segment lists: a track's events cut into pieces that each play at
// one rate (cut at tempo and key changes and where the next event starts),
// with gain ramps at the edges, gaps between events and a closing end marker.
// The engine list carries the groove shift; the display list does not.
#pragma once

#include "platform/types.h"

struct tKVEVENT;
struct tKVTRACK;
struct tKVLOOP;
struct tKVMEDIASTREAM;

#define KVSEGMENT_ENDTICK ((1LL << 62) - 1)
#define KVSEGMENT_ENDTIME ((1LL << 61) - 1)

#define KVSEGKIND_LOOP 1u
#define KVSEGKIND_ONESHOT 2u
#define KVSEGKIND_METERLOOMED 3u
#define KVSEGKIND_KEEPPITCH 4u

#define KVSEGRAMP_IN 0
#define KVSEGRAMP_BODY 1
#define KVSEGRAMP_OUT 2

// Slot flags.
#define KVSLOTF_WRAPS 0x01u
#define KVSLOTF_MUTED 0x04u
#define KVSLOTF_OFFLINE 0x08u
#define KVSLOTF_PITCHED 0x20u
#define KVSLOTF_FIELD3 0x1C0u

struct tKVEVENTSLOT {
  LONGLONG mediaOffset;
  tKVMEDIASTREAM* stream;
  tKVLOOP* loop;
  void* warp;  // the event's warp length and list
  DWORD warpChecksum;
  LONG curve;
  float endGain;
  float startGain;
  LONGLONG rampOffset;
  LONGLONG duration;  // 100 ns
  double pitchRatio;  // negative for reversed events
  double tempoValue;
  LONGLONG loopOffset;
  LONGLONG warpPosition;
  LONGLONG anchorTime;
  LONGLONG anchorMediaTime;
  LONGLONG eventId;  // -1 empty
  DWORD flags;       // KVSLOTF_*
};

struct tKVSEGMENT {
  tKVEVENT* event;  // null in gaps and the end marker
  LONGLONG startTime;
  LONGLONG startTick;
  LONGLONG anchorTime;
  LONGLONG anchorToEvent;
  tKVEVENTSLOT slot1;
  tKVEVENTSLOT slot2;  // always empty
  DWORD pieceFlags;    // 0x01: a ramp at a tempo cut
  DWORD kind;          // KVSEGKIND_*, 0 in display gaps
};

DWORD Track_GetSegmentKind(const tKVTRACK* track);
// Builds the display list, then the engine list (track->segments); 1 without
// a current project.
HRESULT TrackBuildSegments(tKVTRACK* track);
// The display list (track->engineList2) and the track's end tick.
HRESULT TrackBuildDisplaySegments(tKVTRACK* track);
LONGLONG Segment_GetAnchorMediaTime(const tKVSEGMENT* segment, const tKVEVENT* event);
