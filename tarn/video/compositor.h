// The slice compositor: one cooked slice to one finished frame of the output
// size and type. The layer loop with its compositing rules and groups, the
// output effects, and the fast paths that hand a stream's frame through.
// Every frame it hands out is a pool record the caller releases; it keeps
// no state between slices.
#pragma once

#include "platform/types.h"
#include "video/framepool.h"
#include "video/rendercontext.h"
#include "video/videoslice.h"

// Field type 0 progressive, 1 interlaced frame, 2 and 3 one field. Only the
// failure of reading a one-frame slice is returned; running out of records
// throws KvFramePoolExhausted.
HRESULT VideoComp_RenderSlice(tKVVIDEOSLICE* slice, tKVVIDEORENDERCTX* ctx, tKVFRAMEBUF** out, int fieldType,
                              const BYTE* format, BOOL copyRequested);
int VideoComp_FindDirectSource(const tKVVIDEOSLICE* slice, tKVVIDEORENDERCTX* ctx, int64_t* frame, int outputOrder,
                               IKvReadVideoStream* match, IKvReadVideoStream** reader);
// 1 when the slice is one stream frame served unchanged and the direct
// target (a device's frame buffer record) takes the stream's coded format.
int VideoComp_CanReadDirect(const tKVVIDEOSLICE* slice, tKVVIDEORENDERCTX* ctx, const void* directTarget,
                            int outputOrder, IKvReadVideoStream* match);
int VideoComp_ReadDirectFrame(const tKVVIDEOSLICE* slice, tKVVIDEORENDERCTX* ctx, tKVFRAMEBUF** out,
                              void* directTarget, int outputOrder, IKvReadVideoStream* match);
tKVFRAMEBUF* VideoComp_RenderLayerEvents(tKVVIDEOLAYER* layer, tKVVIDEORENDERCTX* ctx, int64_t effectTime,
                                         int fieldType, const BYTE* format, BOOL forceCopy);
HRESULT VideoComp_CompositeLayer(tKVVIDEORENDERCTX* ctx, const tKVVIDEOLAYER* layer, tKVFRAMEBUF** accumulator,
                                 tKVFRAMEBUF* picture, DWORD copyFlags);
HRESULT VideoComp_CompositeFrame(tKVVIDEORENDERCTX* ctx, const tKVVIDEOLAYER* layer, const tKVMOTIONQUAD* quad,
                                 tKVFRAMEBUF* destination, SIZE destinationSize, tKVFRAMEBUF* source, SIZE sourceSize,
                                 DWORD copyFlags);
// The copy flags of a render quality.
DWORD VideoComp_CopyFlags(int quality);
