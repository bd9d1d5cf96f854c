// The video preview render object: one per output of the preview window.
// Its "VideoRender" thread takes commands from a queue, follows the clock of
// the output it is attached to, asks the frame supply (or a media stream)
// for the frame of the current time and draws it into a rectangle of a
// window with DrawDib, or hands it to the external video device.
#pragma once

#include <cstdint>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/devices/ivideo.h"

inline constexpr IID IID_IKvAXVideoPreview = {0xFF70CB11, 0x5891, 0x11D2, {0x89, 0xED, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x56}};

// The renderer's further operations beyond those a video output calls.
struct IKvAXVideoPreview : IKvVideoRenderer {
  // Nominal rate, measured rate, share of the measuring ring filled.
  virtual HRESULT STDMETHODCALLTYPE GetPlaybackStats(double stats[3]) = 0;  // 27
  virtual HRESULT STDMETHODCALLTYPE Reserved28() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved29() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved30() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved31(DWORD, DWORD, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetProjectMode(BOOL project) = 0;  // 32
  virtual HRESULT STDMETHODCALLTYPE Reserved33(DWORD, DWORD, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved34(BYTE record[16], DWORD* word) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLoopRange(BOOL enabled, int64_t start, int64_t length) = 0;  // 35
  virtual HRESULT STDMETHODCALLTYPE Reserved36(DWORD, DWORD) = 0;
  // Lets go of everything the renderer holds (the thread, the outputs,
  // DrawDib); the object itself goes with its last Release.
  virtual HRESULT STDMETHODCALLTYPE Destroy(DWORD flags) = 0;  // 37
};
PLAT_INTERFACE(IKvAXVideoPreview, IID_IKvAXVideoPreview, IUnknown);

// The frame-request and frame-release callbacks (the frame supply's).
struct tKVFRAMEBUF;
typedef HRESULT (*KVFRAMEREQUESTPROC)(int64_t projectFrame, int64_t streamFrame, LONG slotIndex,
                                      BITMAPINFOHEADER** header, const BYTE* format, void** pixels, LONG* stride,
                                      DWORD* status, tKVFRAMEBUF** record, float* fillColour, DWORD flags,
                                      void* directTarget);
typedef HRESULT (*KVFRAMERELEASEPROCF)(LONG slotIndex, DWORD reserved, void* pixels, tKVFRAMEBUF* record);

// The window message the renderer posts (wParam 0) with what it did.
#define KVPREVIEW_MSG_FRAMESTATE 1636
enum : LPARAM {
  KVPREVIEW_DEVICE_DIRECT = 0,  // a frame lent straight to the external device was shown there
  KVPREVIEW_DEVICE_FRAME = 1,   // a frame was handed to the external device
  KVPREVIEW_DRAWN = 2,          // a frame was drawn in the window
  KVPREVIEW_NOTHING = 3,        // no frame to show
};

extern "C" {
HRESULT KvAXFunc_GetVideoPreviewClass2(IKvAXVideoPreview** out);
}

// The next frame any renderer draws goes to the clipboard (Copy Frame).
void VideoPreview_RequestCopy();
// Whether frames go to the external video device.
void VideoPreview_SetExternalMonitor(BOOL on);
BOOL VideoPreview_ExternalMonitor();

// Frame number of a time at a rate: trunc(time x 1e-7 x rate + 0.00001).
int64_t VideoPreview_FrameOfTime(int64_t time, double rate);
// A device's latency in frames as the renderer adds it.
int64_t VideoPreview_LatencyFrames(DWORD latency, double rate);
// The measured rate reported beside the nominal one.
void VideoPreview_Stats(double nominal, const int64_t* intervals, int count, bool playing, double stats[3]);
