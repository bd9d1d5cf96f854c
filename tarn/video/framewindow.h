// Source frames of video events and frame-rate conversion: reading a lent
// frame from a stream, a window of source frames blended with kernel weights
// where more than one source frame falls into an output frame, and
// cross-fading (field-aware for interlaced media) where fewer do.
#pragma once

#include <cstdint>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "video/framepool.h"
#include "video/rendercontext.h"
#include "video/videoslice.h"

#define KVFRAMEWINDOW_SLOTS 16
#define KVFRAMEWINDOW_FREE INT64_MAX

// Filter modes: centred kernels, then trailing ones.
enum : int32_t {
  KVFILTER_GAUSSIAN = 0,
  KVFILTER_TRIANGLE = 1,
  KVFILTER_BOX = 2,
  KVFILTER_GAUSSIAN_TRAIL = 3,
  KVFILTER_TRIANGLE_TRAIL = 4,
  KVFILTER_BOX_TRAIL = 5,
};

struct tKVFRAMEWINDOW {
  BITMAPINFOHEADER* images[KVFRAMEWINDOW_SLOTS];
  int64_t frames[KVFRAMEWINDOW_SLOTS];
  double weights[KVFRAMEWINDOW_SLOTS];
  double fieldWeights[KVFRAMEWINDOW_SLOTS][2];  // keep, interpolate (even rows)
  int32_t count;
  double rate;
  double length;  // seconds
  SIZE size;
  SIZE allocated;
  int32_t pixelType;
  int32_t fieldOrder;
  int32_t mode;
};

HRESULT FrameWindow_Init(tKVFRAMEWINDOW* window, double length, int mode, double rate, int fieldOrder, SIZE size,
                         int pixelType);
HRESULT FrameWindow_Configure(tKVFRAMEWINDOW* window, double length, double rate, int fieldOrder, SIZE size);
HRESULT FrameWindow_ListNeeded(tKVFRAMEWINDOW* window, int64_t time, int64_t* frames, int* count);
HRESULT FrameWindow_Store(tKVFRAMEWINDOW* window, BITMAPINFOHEADER* image, BYTE* bits, LONG stride, int64_t frame);
void FrameWindow_ComputeWeights(tKVFRAMEWINDOW* window, int64_t time);
HRESULT FrameWindow_Blend(tKVFRAMEWINDOW* window, BITMAPINFOHEADER* image, BYTE* bits, LONG stride, int64_t time,
                          const SIZE* size);
void FrameWindow_ClearKeys(tKVFRAMEWINDOW* window);
void FrameWindow_Free(tKVFRAMEWINDOW* window);

// 0, 1 (no frame) or the reader's failure. The record holds the lent frame:
// its header copied (cut at KVFRAME_HEADERBYTES), bits at the bottom row.
HRESULT VideoSource_ReadFrame(IKvReadVideoStream* reader, tKVFRAMEBUF* record, void* extra, int64_t frame,
                              DWORD flags, DWORD word);
// The event's source frame, rate-converted when the event allows it; null
// when it cannot be read.
tKVFRAMEBUF* VideoSource_FetchEventFrame(tKVVIDEORENDERCTX* ctx, tKVFRAMEBUF* record, SIZE* size,
                                         tKVFRAMEPOOL* secondary, tKVVIDEOEVENTSLICE* event, double outputRate,
                                         IKvReadVideoStream* reader);
HRESULT VideoSource_InterpolateField(BYTE* top, BITMAPINFOHEADER* image, LONG step, const RECT* rect, double weight,
                                     BOOL parity, int bytesPerPixel);
