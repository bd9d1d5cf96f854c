// Effect parameter automation: the envelopes of a track's or a bus's
// effects turned into envelope segments that a plug-in with media
// parameters receives ahead of the audio it processes, kept right across
// seeks, loops and envelope edits.
#pragma once

#include "platform/dshow/mediaparams.h"
#include "platform/types.h"

struct tKVLIST;
struct tKVENVELOPE;
struct tKVENVELOPESET;
struct CFxParamsUICallback;

// One plug-in parameter (248 bytes, kept in place in the state's list).
struct tFXAUTOPARAM {
  LONGLONG handedStart;  // the range most recently handed to the plug-in
  LONGLONG handedEnd;
  LONG hint;     // last point position found
  LONG handed;   // an envelope was handed and not flushed
  LONG pending;  // the last segment reaches past the processed block
  LONG touched;  // an envelope exists for the parameter (this block)
  MP_ENVELOPE_SEGMENT pendingSegment;
  MP_ENVELOPE_SEGMENT handedSegment;
  LONG point;  // current point, -1 none
  MP_PARAMINFO info;
};
static_assert(sizeof(tFXAUTOPARAM) == 248, "parameter records are 248 bytes");

// The automation of one effect.
struct tFXAUTOSTATE {
  tKVLIST* params;  // tFXAUTOPARAM in place
  DWORD words[4];
  LONGLONG loopShift;    // subtracted from block times so a loop maps back into itself
  LONGLONG processedTo;  // end of the latest block handed over, shifted
  LONGLONG startOffset;  // block position of the latest restart of a block stream
  LONG inLoop;
  DWORD inLoopWord;
  LONG key;  // the effect's index in its chain
  CLSID clsid;
  CFxParamsUICallback* ui;
};

// The loop region a block stream plays: enabled, start and length in 100 ns.
struct tFXAUTOLOOP {
  BOOL enabled;
  LONGLONG start;
  LONGLONG length;
};

inline constexpr LONGLONG kFxAutoForever = 0x7FFFFFFFFFFFFFFFLL;

struct _tag_looppoint;
// The engine's loop record as the loop handling reads it (disabled without
// a record or with an empty loop).
tFXAUTOLOOP FxAutomation_LoopOf(const _tag_looppoint* loop);

LONG FxAutomation_MapCurve(LONG kind);
// The parameter list of a plug-in (read through its parameter information)
// with key and class id; a failure leaves it partly built.
HRESULT FxAutomation_InitState(tFXAUTOSTATE* state, IMediaParamInfo* info, LONG key, const CLSID* clsid);
void FxAutomation_ClearState(tFXAUTOSTATE* state);
// Flushes every handed envelope and forgets where the stream stood.
void FxAutomation_FlushAll(tFXAUTOSTATE* state, IMediaParams* params);
// A new block stream at `position` (100 ns; the loop shift becomes its
// negation, so the plug-in's time starts at 0 there).
void FxAutomation_Restart(tFXAUTOSTATE* state, IMediaParams* params, LONGLONG position);
// The loop end for look-ahead (kFxAutoForever outside a loop); moves the
// loop shift when the stream wraps. Ends are snapped to whole sample frames.
LONGLONG FxAutomation_LoopAdjust(tFXAUTOSTATE* state, const tFXAUTOLOOP* loop, DWORD sampleRate,
                                 LONGLONG blockStart);
// Hands the segments of [start, end) (unshifted times) of every envelope of
// the set whose effect key is the state's, at most 100 ms past `start`
// unless the block is longer; `limit` bounds the look-ahead further.
// `scale` and `offset` map project time to the plug-in's (x and o).
HRESULT FxAutomation_ProcessBlock(tFXAUTOSTATE* state, tKVENVELOPESET* envelopes, IMediaParams* params,
                                  LONGLONG start, LONGLONG end, LONGLONG limit, double scale, LONGLONG offset);

// The write-back of a plug-in's own editor: a callback object the plug-in
// holds (kind 1: the target is the track) turns moved controls into points
// at the track view's cursor, one undo step per capture. Attaching answers
// 1 when the state has a callback already.
HRESULT FxAutomation_AttachUICallback(tFXAUTOSTATE* state, IMediaParams* params, LONG kind, void* target);
void FxAutomation_DetachUICallback(tFXAUTOSTATE* state, IMediaParams* params);
// The undo step of the callback's target; E_FAIL for a target of no kind.
HRESULT FxAutomation_RecordUndo(CFxParamsUICallback* callback);
LONG FxAutomation_LiveUICallbacks();
// The state's callback as the plug-in holds it (null: none).
IMediaParamsUICallback* FxAutomation_UICallback(const tFXAUTOSTATE* state);
