// The video layer of the project's slots: as many slots as the engine has
// video outputs, each holding a render context at its format.
#include <algorithm>
#include <new>

#include "project/videoslots.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/media_open.h"
#include "video/framesupply.h"
#include "video/rendercontext.h"

namespace {

LONG g_videoLayerMinimumSlots = 0;

LONG VideoLayerOutputCount() { return std::max(VideoFrames_GetOutputCount(0), g_videoLayerMinimumSlots); }

HRESULT VideoLayerBuild(tKVVIDEOSLOT* slot) {
  auto* ctx = new (std::nothrow) tKVVIDEORENDERCTX{};
  if (ctx == nullptr) return E_OUTOFMEMORY;
  const tKVVIDEOFORMAT& f = slot->format;
  const LONG w = LONG(std::max<DWORD>(1, f.scaledWidth ? f.scaledWidth : f.width));
  const LONG h = LONG(std::max<DWORD>(1, f.scaledHeight ? f.scaledHeight : f.height));
  // Composition runs in 32-bit RGBA; frames are handed out in the slot's type.
  const int handedOut = KvIsPixelType(int(f.formatType)) ? int(f.formatType) : KVPT_RGB32;
  const HRESULT hr = VideoRender_Init(ctx, KVPT_RGBA32, w, h, handedOut);
  if (FAILED(hr)) {
    delete ctx;
    return hr;
  }
  slot->resources = ctx;
  return S_OK;
}

void VideoLayerFree(tKVVIDEOSLOT* slot) {
  auto* ctx = static_cast<tKVVIDEORENDERCTX*>(slot->resources);
  if (ctx == nullptr) return;
  VideoRender_Free(ctx);
  delete ctx;
}

// The project's video interface: the reader of its video stream, which the
// preview and the thumbnails read formats and frames from.
void VideoLayerAttachProject(tKVPROJECT* p, BOOL attach) {
  if (!attach || p == nullptr || p->videoInterface != nullptr) return;
  auto* stream = static_cast<tKVMEDIASTREAM*>(p->videoStream);
  if (p->videoMedia == nullptr || stream == nullptr || (p->videoMedia->flags & KVMEDIA_OFFLINE) ||
      (stream->flags & KVMEDIASTREAMF_UNAVAILABLE))
    return;
  IKvReadVideoStream* reader = nullptr;
  if (MediaStream_GetVideoReader(stream, &reader) == S_OK) p->videoInterface = reader;
}

const tKVVIDEOLAYEROPS kVideoLayerOps = {&VideoLayerOutputCount, &VideoLayerBuild, &VideoLayerFree,
                                         &VideoLayerAttachProject};

}  // namespace

void VideoLayer_Install(LONG minimumSlots) {
  g_videoLayerMinimumSlots = minimumSlots;
  VideoSlot_SetLayer(&kVideoLayerOps);
}
