// Media read-ahead: before the mixer asks for them, each audible audio track
// requests the reader blocks its engine segments will need over a window
// around the play position, nearest first, and lets go of the blocks the
// window has left. The track playback graph runs a pass when playback starts
// or moves and, while playing, from its per-block bus mixing.
#pragma once

#include "platform/types.h"

struct tKVLIST;
struct tKVREADER;
struct tKVREADBLOCK;
struct tKVSEGMENT;
struct tKVMEDIASTREAM;
struct _tag_looppoint;

// Class bit the passes mark their blocks with; the preview uses 2.
#define KVREADAHEAD_CLASS 1u

// Read-ahead state of one audio track, kept by the graph beside the track.
struct tKVREADAHEADTRACK {
  tKVLIST* list;       // referenced tKVREADBLOCK*, or null
  INT32 excluded;      // nonzero: skipped by the pass
  INT32 silentMark;    // set by a pass that found the track inaudible
  LONGLONG horizon;    // frame position up to which the last pass requested blocks
  LONG segmentCache[2];  // first and last segment of the previous pass (-1: none)
};

// One track of the project as the graph sees it for a pass. Tracks that are
// not audio tracks with media carry state null.
struct tKVREADAHEADENTRY {
  tKVREADAHEADTRACK* state;
  tKVLIST* segments;      // the track's engine segment list (tKVSEGMENT items)
  BOOL inaudible;         // every route of the track has zero gain
  LONGLONG effectLatency; // frames held inside the track's effects
  BOOL keepsPitch;        // a Meterloomed track that keeps its pitch
};

struct tKVREADAHEADPASS {
  tKVREADER* reader;
  WAVEFORMATEX outputFormat;
  double speed;            // negative plays backwards
  LONGLONG position;       // play position, output frames
  LONG extension;          // base extension of every track's window, frames
  LONGLONG lookAhead;      // the mixer's look-ahead interval, 100 ns
  DWORD readBehindMs;      // "playback disk read behind (mS)", default 250
  DWORD readAheadMs;       // "playback disk read ahead (mS)", default 1000
  const _tag_looppoint* loop;  // the transport loop when looping, else null
  BOOL synced;             // the block flags hold all of 0x34000
  double hostTempo;        // beats per minute, read when synced
};

#define KVREADAHEAD_BEHIND_MS 250u
#define KVREADAHEAD_AHEAD_MS 1000u

// One pass over every track. Holds the reader while it requests and issues
// the planned reads at the end.
HRESULT ReadAhead_Schedule(const tKVREADAHEADPASS* pass, tKVREADAHEADENTRY* tracks, LONG count);
// The pass for one track over the output-frame window [start, end) with the
// priorities at its two ends.
HRESULT ReadAhead_Track(const tKVREADAHEADPASS* pass, tKVREADAHEADENTRY* track, LONGLONG start, LONGLONG end,
                        double priorityStart, double priorityEnd);

// Block lists. Begin creates the list (reserving room so passes on a device
// thread do not grow it) or clears the class bits of every block and drops
// the blocks that lost them.
// The last index in [first, first + count) whose segment starts at or before
// the time (sorted search), not below 0.
LONG ReadAhead_SegmentIndexInRange(tKVLIST* segments, LONGLONG time, LONG first, LONG count);
HRESULT ReadAhead_BeginList(tKVLIST** list, DWORD classBits);
void ReadAhead_ClearMarks(tKVLIST* list, DWORD classBits);
// Releases every block whose class bits do not include all of classBits.
void ReadAhead_Purge(tKVLIST* list, DWORD classBits);
// 1 (and the class bits set) when the block is listed, else 0.
BOOL ReadAhead_Mark(tKVLIST* list, DWORD classBits, tKVREADBLOCK* block);
// Lists the block at the front (the list takes over the caller's reference).
HRESULT ReadAhead_Add(tKVLIST* list, DWORD classBits, tKVREADBLOCK* block);
// The end frame of the first listed block of stream covering frame
// (lowering its priority and marking it with class 1), -1 when none covers
// it, 0 without a list.
LONGLONG ReadAhead_FindCovering(tKVLIST* list, const tKVMEDIASTREAM* stream, LONGLONG frame, DWORD priority);
// Releases every block and destroys the list.
void ReadAhead_FreeList(tKVLIST** list);
void ReadAhead_FreeTrack(tKVREADAHEADTRACK* track);
// Blocks held in a list.
LONG ReadAhead_Count(tKVLIST* list);
