// What the compositor reads of a video slot while the thread composing a
// frame holds it: the output format, the render settings, the four frame
// pools, the rasterizer, the event frame window and the pools' diagnostics.
// The video layer builds one per slot.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "video/framepool.h"

class A_Buffer;
struct tKVFRAMEWINDOW;

// Render flags.
#define KVRENDER_QUALITY_READ 0x20u  // streams read at full quality (read flag 8)

struct tKVVIDEORENDERCTX {
  int pixelType;
  LONG width;
  LONG height;
  DWORD renderFlags;
  int quality;      // 1-4
  int deinterlace;  // the de-interlace switch
  tKVFRAMEPOOL mainPool;
  tKVFRAMEPOOL secondaryPool;
  tKVFRAMEPOOL passPool;     // records without images, for lent frames
  tKVFRAMEPOOL convertPool;  // the consumer's pixel type
  A_Buffer* rasterizer;      // created on first use
  tKVFRAMEWINDOW* eventWindow;  // rate conversion of one event
  tKVFRAMEWINDOW* blendWindow;  // frame blending of whole output frames
  tKVVIDEODIAG diag;
};

// The pools of a slot at its output type and size; the rasterizer is made on
// first use. E_OUTOFMEMORY leaves nothing allocated.
HRESULT VideoRender_Init(tKVVIDEORENDERCTX* ctx, int pixelType, LONG width, LONG height, int convertType);
void VideoRender_Free(tKVVIDEORENDERCTX* ctx);
// The slot's rasterizer, made when missing; null without memory.
A_Buffer* VideoRender_Rasterizer(tKVVIDEORENDERCTX* ctx);
// A main-pool frame filled with transparent black.
tKVFRAMEBUF* VideoRender_BlankFrame(tKVVIDEORENDERCTX* ctx, tKVFRAMEPOOL* pool);
