// How a previewed media file plays: the source description of its event
// source for each block (speed, transposition, tempo, start in the media)
// and, while the project plays, where a loop or tempo-following preview
// starts so that it falls into step with the project's measures.
#pragma once

#include "platform/types.h"
#include "playback/eventsource.h"
#include "prefs/prefids.h"
#include "tarnk/engine/rendercontext.h"

struct tKVPROJECT;
struct tKVTRACK;
struct tKVMEDIASTREAM;
struct tKVLOOP;
struct tKVLOOPINFO;

// Preview kinds of a request.
inline constexpr DWORD kPreviewLoopMedia = 2;
inline constexpr DWORD kPreviewMeterloomedMedia = 3;

// Transposes kind 3 previews keeping pitch instead of changing rate.

struct tKVPREVIEWREQUEST {
  LONGLONG startPosition;   // output frames where the preview began (ticks for lookups while stopped)
  DWORD kind;               // kPreviewLoopMedia, kPreviewMeterloomedMedia, other: plain media
  const tKVLOOPINFO* info;  // the stream's loop information, or null
  tKVLOOP* loop;            // the loop record a loop preview renders through (null: plays as plain media)
  tKVTRACK* track;          // the track whose media plays, or null
  INT32 loopMedia;          // handed on as the description's loop-media word
};

// Clears the start cache when a preview starts.
void Preview_ResetStart();
// Fills desc for the block; *outFrames receives frames. Returns frames in
// the loop case, 0 otherwise. playPosition is in frames when positionKind is
// 4, else in ticks.
LONG Preview_FillDescription(const kvengine::_tmixercb* record, tKVPROJECT* project, tKVMEDIASTREAM* stream,
                             const WAVEFORMATEX* format, void* buffer, LONGLONG playPosition, DWORD positionKind,
                             LONG frames, const tKVPREVIEWREQUEST* request, tKVSOURCEDESC* desc, LONG* outFrames);

// The start cache, for tests: start offset (frames), measure start (ticks), last tempo.
void Preview_GetStartCache(LONGLONG* offset, LONGLONG* measureStart, double* lastTempo);
