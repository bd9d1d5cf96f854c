// The project's video slots: one per video output the video layer offers,
// each with its picture format and the render resources built from it.
// Slots are shared by the GUI, video render and video cache threads: each
// has its own lock and a count of users; a format change rebuilds the
// resources once the last user lets go.
#pragma once

#include "platform/threads/critical_section.h"
#include "platform/types.h"
#include "project/project.h"
#include "tracks/media.h"

struct tKVVIDEOFORMAT {
  DWORD formatType;
  DWORD width;
  DWORD height;
  BYTE formatData[64];  // the video layer's format block
  DWORD pixelFormat[4];
  double rateNumerator;
  DWORD horizontalScale;
  DWORD verticalScale;
  DWORD scaledWidth;
  DWORD scaledHeight;
  DWORD rateDivisor;
  double frameRate;  // frames per second
  DWORD flags;
  DWORD flags2;
  DWORD progressiveFieldMode;
  DWORD interlacedFieldMode;
  DWORD fieldMode;  // the one in force
  DWORD fourthSurfaceFormat;
  DWORD interlaced;
  DWORD conversionEnabled;
  double conversionAmount;
  DWORD conversionParameter;
  DWORD lastWord;
};

// What a slot's render resources are made of belongs to the video layer;
// without one installed a slot is built from its format alone.
struct tKVVIDEOSLOT;
struct tKVVIDEOLAYEROPS {
  LONG (*outputCount)();
  HRESULT (*build)(tKVVIDEOSLOT* slot);  // surfaces, conversions, drawing buffer
  void (*free)(tKVVIDEOSLOT* slot);
  // Told before the project's video changes (attach FALSE: the layer lets
  // go of its per-project object) and after (TRUE); may be null.
  void (*attachProject)(tKVPROJECT* project, BOOL attach);
};
void VideoSlot_SetLayer(const tKVVIDEOLAYEROPS* ops);
const tKVVIDEOLAYEROPS* VideoSlot_GetLayer();

struct tKVVIDEOSLOT {
  CRITICAL_SECTION lock;
  DWORD built;
  LONG users;
  LONG lockCount;
  tKVVIDEOFORMAT format;
  DWORD index;
  void* resources;  // the video layer's
  LONG changes;      // raised by every rebuild and free: requesters see edits
  DWORD frameStatus; // bit 0x20: a frame request settled its slices
};

void VideoSlot_InitFormat(tKVVIDEOFORMAT* format);
// One slot per output the layer reports (none without a layer).
HRESULT Project_CreateVideoSlots(tKVPROJECT* project);
void Project_FreeVideoSlots(tKVPROJECT* project);
LONG Project_GetVideoSlotCount(tKVPROJECT* project);
// Mode 0 on the GUI thread reads without locking; mode 1 counts a user.
tKVVIDEOSLOT* Project_LockVideoSlot(tKVPROJECT* project, LONG index, int mode);
void Project_UnlockVideoSlot(tKVPROJECT* project, tKVVIDEOSLOT* slot, int mode, BOOL rebuild);
void Project_UnlockVideoSlotAt(tKVPROJECT* project, LONG index, int mode, BOOL rebuild);
HRESULT VideoSlot_Rebuild(tKVPROJECT* project, const tKVVIDEOFORMAT* format, LONG index);
void VideoSlot_FreeResources(tKVPROJECT* project, LONG index);
double Project_GetVideoSlotFrameRate(tKVPROJECT* project, LONG index);
double Project_GetVideoSlotFormat(tKVPROJECT* project, LONG index, DWORD* type, BYTE* formatData64, SIZE* size);
HRESULT Project_SetVideoSlotFormat(tKVPROJECT* project, LONG index, DWORD type, const BYTE* formatData64,
                                   const SIZE* size, double rate);
HRESULT Project_GetVideoSlotScaling(tKVPROJECT* project, LONG index, POINT* scale, DWORD* fieldMode,
                                    DWORD* interlaced);
HRESULT Project_SetVideoSlotScaling(tKVPROJECT* project, LONG index, POINT scale, DWORD fieldMode, DWORD interlaced);
// second 0: the current slot, clamped to -1..count - 1 and rebuilt; second
// 1: the second current-slot word, clamped the same way. The stored value.
LONG Project_SelectVideoSlot(tKVPROJECT* project, LONG index, int second);
void Project_RebuildVideoSlots(tKVPROJECT* project);

// The first of the project's two video stream index words when `which` is
// nonzero, else the second.
DWORD Project_GetVideoStreamIndex(tKVPROJECT* project, int which);
// 0 when `which` is nonzero, else the number of video slots.
LONG Project_CountVideoSlots(tKVPROJECT* project, int which);

// The project's video source: the media, its video stream and where it sits.
// 1 and the source record when the project has a video media, else 0.
BOOL Project_GetVideo(tKVPROJECT* project, tKVPROJECTVIDEOSOURCE* out);
// Replacing an existing video asks first when *ask is set (cleared here):
// No stores 0 in *answer and answers 1, Yes stores 1 and goes on; without
// the question a zero *answer answers 1. The current slot takes the
// stream's picture format (a rate below 0.005 runs at 15). keepTimes puts
// the previous placement back. 0 when the source was set.
int Project_SetVideoSource(tKVPROJECT* project, tKVMEDIA* media, DWORD streamIndex, tKVMEDIASTREAM* stream,
                           BOOL* ask, BOOL* answer, BOOL keepTimes);
