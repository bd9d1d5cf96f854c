// Start-up and exit of the project video's services: the frame supply, the
// video layer of the project's slots, the thumbnail cache and the external
// video devices.
#include "prefs/prefs.h"
#include "shell/videopreview.h"
#include "video/framesupply.h"
#include "video/projectvideostream.h"
#include "video/videocomp.h"
#include "video/videocache.h"
#include "video/videodevices.h"

namespace {

// The render's frames shown in the preview while a render writes them.
void VideoServices_ShowRenderFrame(int64_t position, BOOL last) { VideoPreview_ShowRenderFrame(position, last); }

// The external device's frame buffer for single-source frames.
// The device entry a requesting thread holds locked between the two calls.
thread_local tVIDEODEVICEENTRY* g_videoServicesLocked = nullptr;

BOOL VideoServices_DirectEnabled() { return g_kvPrefs.enableExternalMonitor; }
void* VideoServices_LockFrameBuffer() {
  tVIDEODEVICEENTRY* e = VideoDevices_LockCurrent(nullptr);
  if (e == nullptr) return nullptr;
  if (tKVDEVICEFRAMEBUFFER* target = VideoDevices_GetFrameBuffer(e)) {
    g_videoServicesLocked = e;
    return target;
  }
  VideoDevices_Unlock(e);
  return nullptr;
}
void VideoServices_Unlock() {
  VideoDevices_Unlock(g_videoServicesLocked);
  g_videoServicesLocked = nullptr;
}

const tKVVIDEODIRECTDEVICE kVideoServicesDevice = {&VideoServices_DirectEnabled, &VideoServices_LockFrameBuffer,
                                                   &VideoServices_Unlock};

}  // namespace

HRESULT VideoPreview_StartServices() {
  VideoFrames_Start();
  // One slot per engine video output; a project always has one to preview.
  VideoLayer_Install(1);
  VideoFrames_SetSliceBuilder(VideoComp_SliceBuilder());
  VideoFrames_SetDirectDevice(&kVideoServicesDevice);
  ProjectVideoStream_SetRenderFrameSink(&VideoServices_ShowRenderFrame);
  return VideoCache_Start();
}

void VideoPreview_StartDevices(HWND frame) {
  VideoDevices_Init(frame, g_kvPrefs.externalMonitorDeviceGUID[0] ? g_kvPrefs.externalMonitorDeviceGUID : nullptr);
}

void VideoPreview_StopServices() {
  VideoDevices_Destroy();
  VideoCache_Stop();
  ProjectVideoStream_SetRenderFrameSink(nullptr);
  VideoFrames_SetDirectDevice(nullptr);
  VideoFrames_SetSliceBuilder(nullptr);
  VideoFrames_Stop();
}
