// Segment rendering: fills a stretch of a track's buffer with the track's
// dry audio by walking its engine segment list. Each usable slot of a
// segment renders through one of the track's two event sources, shaped by
// the slot's gain ramp; where nothing plays the buffer gets silence, except
// where it is known to hold silence already.
#pragma once

#include "platform/types.h"
#include "playback/trackgraph.h"

struct tKVTRACK;
struct tKVSEGMENT;
struct tKVEVENTSLOT;
struct tKVLIST;
struct tKVSOURCEDESC;
class CEventSource;

// 1 on success, 0 when the track must be reset (no segment list, or the
// position lies before the segment found). allSilent ends 1 when no segment
// touched had a slot with a stream.
LONG Segments_Render(tKVPLAYGRAPH* graph, tKVTRACK* track, LONGLONG sourcePosition, LONGLONG bufferPosition,
                     LONG frames, DWORD rateFlags, BOOL* allSilent, const tKVPORTREQUEST* request);
// 1 when at least one slot wrote audio into out.
LONG Segments_RenderSlots(tKVPLAYGRAPH* graph, tKVTRACK* track, float* out, const tKVSEGMENT* segment,
                          LONGLONG positionInSegment, LONGLONG bufferPosition, LONG frames, DWORD rateFlags,
                          const tKVPORTREQUEST* request);
CEventSource* Segments_ChooseSource(tKVPLAYGRAPH* graph, tKVTRACK* track, const tKVEVENTSLOT* slot,
                                    LONGLONG startTime, LONGLONG eventId, LONGLONG otherEventId);
// Fills the description the slot's piece is rendered from.
void Segments_FillDescription(const tKVPLAYGRAPH* graph, const tKVTRACK* track, const tKVEVENTSLOT* slot,
                              LONGLONG startTime, tKVSOURCEDESC* desc);
void Segments_Scale(tKVSEGMENT* segment, double factor);
void Segments_ScalePair(tKVSEGMENT* segment, tKVSEGMENT* next, double factor);
LONG Segments_IndexAt(const tKVLIST* list, LONGLONG timeKey);
// 1 when either description is empty or the two differ in any word.
LONG Segments_DescriptionDiffers(const tKVSOURCEDESC* a, const tKVSOURCEDESC* b);
