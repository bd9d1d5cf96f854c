// A layer's picture from its one or two events: each event's source frame
// fitted to the output's fields, its alpha prepared, its keyframed plug-ins
// run, placed at its rectangle or polygon, its effects and level applied;
// two events joined by a transition or a cross-fade. Also the effect-chain
// runner of layers and the output.
#pragma once

#include "platform/types.h"
#include "tarnk/imaging/dibcopy.h"
#include "video/framepool.h"
#include "video/rendercontext.h"
#include "video/videoslice.h"

// The output format block: the frame rate is a double at byte 16, the pixel
// aspect one at byte 24, the field order a 32-bit word at byte 12.
double VideoFormat_Rate(const BYTE* format);
double VideoFormat_PixelAspect(const BYTE* format);
int VideoFormat_FieldOrder(const BYTE* format);

// Never null: a transparent black frame stands in for a picture that cannot
// be made.
tKVFRAMEBUF* VideoComp_RenderEvents(tKVVIDEORENDERCTX* ctx, int64_t effectTime, tKVVIDEOEVENTSLICE* events,
                                    int count, const tKVVIDEOTRANSITION* transition, const DWORD transitionWords[2],
                                    tKVFRAMEBUF* passScratch, int fieldType, const BYTE* format, BOOL force);
// Runs the plug-ins in order; a failing one leaves the last good frame.
// Always 0.
HRESULT VideoComp_ApplyFxChain(tKVVIDEORENDERCTX* ctx, int64_t effectTime, tKVFRAMEBUF** frame, const BYTE* format,
                               int fieldType, tKVFRAMEPOOL* pool, const tKVVIDEOFX* fx, int count);
int VideoComp_PlaceEvent(tKVVIDEORENDERCTX* ctx, const tKVVIDEOEVENTSLICE* event, tKVFRAMEBUF* destination,
                         tKVFRAMEBUF* source, SIZE sourceSize, DWORD copyFlags);
int VideoComp_FillOutside(tKVFRAMEBUF* frame, const RECT* rect, const RECT* outer, const KVRGBAFLOAT* colour);
