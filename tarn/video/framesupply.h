// The project video frame supply: a frame number of one of the project's
// video slots turned into a composed frame. The slot's settings are copied
// under its lock, the video track code describes what is visible as cooked
// slices under the project's lock, the compositor renders them into the
// slot's pools, and the frame is handed out with the slot still locked for
// the requester until it gives the frame back.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "project/project.h"
#include "video/framepool.h"
#include "video/videoslice.h"

struct IKvVideoOutput;
struct tKVVIDEOSLOT;
struct tKVVIDEORENDERCTX;

// What the video track code offers: the slice at a time for the slot's
// output (S_FALSE when nothing is visible, called under the project's read
// lock) and its release.
struct tKVVIDEOSLICEBUILDER {
  HRESULT (*build)(tKVPROJECT* project, int64_t time, int fieldMode, const tKVVIDEOCOMPOUTPUT* output,
                   tKVVIDEOSLICE* out);
  void (*free)(tKVVIDEOSLICE* slice);
  // A checksum of everything that changes the composed picture.
  DWORD (*signature)(const tKVVIDEOSLICE* slice);
};
void VideoFrames_SetSliceBuilder(const tKVVIDEOSLICEBUILDER* builder);

// The external monitor's shortcut: a device frame buffer a single slice is
// read straight into. Installed by the external output code; may be null.
struct tKVVIDEODIRECTDEVICE {
  BOOL (*enabled)();
  // The current device's frame buffer under the device list's lock, or null
  // (the lock is then not held).
  void* (*lockFrameBuffer)();
  void (*unlock)();
};
void VideoFrames_SetDirectDevice(const tKVVIDEODIRECTDEVICE* device);

HRESULT VideoFrames_Start();
void VideoFrames_Stop();
LONG VideoFrames_GetOutputCount(int which);
IKvVideoOutput* VideoFrames_GetOutput(LONG index);

// Request flags.
#define KVFRAMEREQ_DIRECT 0x2u  // the direct target counts

// S_OK: frame handed out (the slot stays locked until VideoFrames_Release);
// S_FALSE: nothing to show; else a failure.
HRESULT VideoFrames_Request(int64_t projectFrame, int64_t streamFrame, LONG slotIndex, BITMAPINFOHEADER** header,
                            const BYTE* format, void** pixels, LONG* stride, DWORD* status, tKVFRAMEBUF** record,
                            float* fillColour, DWORD flags, void* directTarget);
HRESULT VideoFrames_Release(LONG slotIndex, DWORD reserved, void* pixels, tKVFRAMEBUF* record);
// The same on a given project (the requests above use the current one).
HRESULT Engine_RenderFromCookedSlices(tKVPROJECT* project, int64_t projectFrame, LONG slotIndex,
                                      BITMAPINFOHEADER** header, void** pixels, LONG* stride, tKVFRAMEBUF** record,
                                      float* fillColour, DWORD flags, void* directTarget);
HRESULT VideoFrames_ReleaseFor(tKVPROJECT* project, LONG slotIndex, tKVFRAMEBUF* record);

// The render context a slot's resources hold (null when not built).
tKVVIDEORENDERCTX* VideoSlot_RenderContext(tKVVIDEOSLOT* slot);
// Installs the video layer on the project's slots: one slot per engine
// video output (at least `minimumSlots`), resources built at the slot's
// format.
void VideoLayer_Install(LONG minimumSlots);
