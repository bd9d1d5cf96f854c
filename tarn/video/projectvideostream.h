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


// Allocates, constructs and opens a stream over slot `streamIndex` of the
// project, frames first .. first + count - 1; the caller holds the one
// reference. E_OUTOFMEMORY when its blocks cannot be had.
HRESULT ProjectVideoStream_Create(tKVPROJECT* project, LONG streamIndex, const BITMAPINFOHEADER* bitmapFormat,
                                  const BYTE* videoFormat64, int64_t firstFrame, int64_t frameCount, DWORD reserved,
                                  int64_t baseTime, IKvReadVideoStream** out);

// Told after every frame read (the preview window shows the render's frames).
typedef void (*KVRENDERFRAMESINK)(int64_t position, BOOL last);
void ProjectVideoStream_SetRenderFrameSink(KVRENDERFRAMESINK sink);
