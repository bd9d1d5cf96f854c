// Track motion drawing: a layer's picture drawn as a textured quadrilateral,
// clipped to the destination frame, by the slot's anti-aliased polygon
// rasterizer; and the convex clipping it rests on.
#pragma once

#include "platform/types.h"
#include "video/framepool.h"
#include "video/rendercontext.h"
#include "video/videoslice.h"

// A plane: p is inside when dot(p, normal) >= distance.
struct KVCLIPPLANE {
  float distance;
  float normal[3];
};

int Motion_PlanesFromPolygon(KVCLIPPLANE* planes, const tKVPOLYGON* polygon);
bool Motion_ClipByPlane(tKVPOLYGON* out, const tKVPOLYGON* polygon, const KVCLIPPLANE* plane);
bool Motion_ClipPolygon(tKVPOLYGON* polygon, const KVCLIPPLANE* planes, int count);

// The layer's picture through `quad` (the layer's own when null). 0, or
// E_OUTOFMEMORY without a rasterizer; a degenerate or clipped-away quad draws
// nothing.
HRESULT Motion_DrawLayer(tKVVIDEORENDERCTX* ctx, const tKVVIDEOLAYER* layer, const tKVMOTIONQUAD* quad,
                         tKVFRAMEBUF* destination, SIZE destinationSize, tKVFRAMEBUF* source, SIZE sourceSize,
                         DWORD copyFlags);
// An event's picture through its placement polygon onto a destination
// cleared to transparent black.
void Motion_DrawEventPolygon(tKVVIDEORENDERCTX* ctx, const tKVVIDEOEVENTSLICE* event, tKVFRAMEBUF* destination,
                             BITMAPINFOHEADER* source, BYTE* sourceBits, LONG sourceStride, DWORD copyFlags);
