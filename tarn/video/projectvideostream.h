// The project's composed video as a readable video stream for file writers:
// every frame a writer reads is composed on demand by the frame supply on
// the writer's thread. It also answers IStream, whose byte positions are
// frame positions scaled by the frame's image size.
#pragma once

#include <cstdint>

#include "platform/com/stream.h"
#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "project/project.h"
#include "tarnk/media/fileio/mediaread.h"


// A stream object with one reference and nothing open yet (null without
// memory); its IStream side stands for the object.
IStream* ProjectVideoStream_Construct();
// Opens a constructed stream over slot `streamIndex` of the project, frames
// first .. first + count - 1, keeping copies of the bitmap format and the
// 64-byte video format block. E_OUTOFMEMORY when a copy cannot be had (the
// caller then releases the object); E_INVALIDARG for another object.
HRESULT ProjectVideoStream_Open(IStream* object, tKVPROJECT* project, LONG streamIndex,
                                const BITMAPINFOHEADER* bitmapFormat, const BYTE* videoFormat64, int64_t firstFrame,
                                int64_t frameCount, DWORD reserved, int64_t baseTime);

// The render job's order: construct, open (released on failure), take the
// render side's video interface and let go of the construction reference.
// The caller holds the one reference left.
HRESULT ProjectVideoStream_Create(tKVPROJECT* project, LONG streamIndex, const BITMAPINFOHEADER* bitmapFormat,
                                  const BYTE* videoFormat64, int64_t firstFrame, int64_t frameCount, DWORD reserved,
                                  int64_t baseTime, IKvReadVideoStream** out);

// Told after every frame read (the preview window shows the render's frames).
typedef void (*KVRENDERFRAMESINK)(int64_t position, BOOL last);
void ProjectVideoStream_SetRenderFrameSink(KVRENDERFRAMESINK sink);
