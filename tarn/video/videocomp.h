// The composition record of one output frame of the project's video: the
// frame's single layer, the video source it shows (stream, source frame,
// placement) and whether the layer needs field handling. The frame supply
// renders what is built here.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "project/project.h"
#include "video/videoslice.h"

struct tKVVIDEOSLICEBUILDER;

// What composition reads of the project's video and its media.
struct tKVVIDEOCOMPSOURCE {
  int64_t start;   // absolute time, 100 ns
  int64_t length;  // 100 ns
  int64_t offset;  // media time shown at the start, 100 ns
  double rate;     // the media's frames per second
  int64_t firstFrame;
  int64_t frameCount;
};

// 0 or the failure of creating the layer list (the record then has none).
HRESULT VideoComp_Build(tKVVIDEOSLICE* record, tKVPROJECT* project, const tKVVIDEOCOMPOUTPUT* output,
                        int64_t frameIndex, BOOL compare, BOOL halfFrame);
// The same for an output frame given by its own time t0 and sampled time
// t, with the project's read lock held by the caller.
HRESULT VideoComp_BuildAt(tKVVIDEOSLICE* record, tKVPROJECT* project, const tKVVIDEOCOMPOUTPUT* output,
                          int64_t t0, int64_t t, BOOL compare);
void VideoComp_PrepareLayer(tKVVIDEOEVENTSLICE* slot, BOOL* marked, const tKVVIDEOCOMPOUTPUT* output,
                            tKVPROJECT* project, const tKVVIDEOCOMPSOURCE* video, float opacity, float opacity2,
                            int64_t sampledTime, int64_t frameTime, double outputRate, BOOL compare);
int64_t VideoComp_FrameAt(const tKVVIDEOCOMPSOURCE* video, int64_t time, double* ratio, double* fraction);
void VideoComp_FitRect(RECT* fitted, const RECT* source, RECT* fitted2, SIZE sourceSize, SIZE outputSize,
                       double sourceAspect, double outputAspect);
BOOL VideoComp_SameRect(const RECT* a, const RECT* b);
int VideoComp_BlendCount(const tKVVIDEOCOMPOUTPUT* output);
// The n of the factor 1 / n a media stream is asked to decode at: the blend
// count, raised to the media's height over the output's when the output
// takes whole frames (field mode 2 or less), at most 8.
int VideoComp_DecodeDivisor(const tKVVIDEOCOMPOUTPUT* output, LONG mediaHeight);
void VideoComp_Free(tKVVIDEOSLICE* record);

// The project's video as composition reads it; FALSE without a video.
BOOL VideoComp_GetSource(tKVPROJECT* project, tKVVIDEOCOMPSOURCE* out);
// The slice builder the frame supply is given at start-up.
const tKVVIDEOSLICEBUILDER* VideoComp_SliceBuilder();
