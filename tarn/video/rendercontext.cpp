// A video slot's render resources: four frame pools at the output format,
// the rasterizer made on first use.
#include "video/rendercontext.h"

#include <new>

#include "tarnk/imaging/abuffer.h"
#include "tarnk/imaging/dibcopy.h"
#include "video/framewindow.h"

namespace {
// Builds, lends out and tears down the resources one video slot renders with. VideoRender_Init
// sets up the pools and both frame windows in turn, and any failure hands the half-built context
// to VideoRender_Free. The rasterizer is left out of that and made by VideoRender_Rasterizer when
// first asked for.
constexpr int kRenderMainBase = 10;
constexpr int kRenderSecondaryBase = 7;
constexpr int kRenderPassBase = 7;
constexpr int kRenderConvertBase = 4;
}  // namespace

// The context is zeroed first, so after a failure at any step VideoRender_Free meets null pointers
// for what was not made. It must therefore hold no resources on entry: they would be dropped
// without being freed.
HRESULT VideoRender_Init(tKVVIDEORENDERCTX* ctx, int pixelType, LONG width, LONG height, int convertType) {
  *ctx = tKVVIDEORENDERCTX{};
  ctx->pixelType = pixelType;
  ctx->width = width;
  ctx->height = height;
  ctx->quality = 3;
  HRESULT hr = FramePool_Init(&ctx->mainPool, 0, kRenderMainBase, pixelType, width, height, 0, VideoFrame_ReleaseRequest);
  if (SUCCEEDED(hr)) {
    hr = FramePool_Init(&ctx->secondaryPool, 0, kRenderSecondaryBase, pixelType, width, height, 0,
                        VideoFrame_ReleaseRequest);
  }
  // Width and height are 0 because this pool's records carry no images of their own.
  if (SUCCEEDED(hr)) hr = FramePool_Init(&ctx->passPool, 0, kRenderPassBase, pixelType, 0, 0, 0, VideoFrame_ReleaseRequest);
  if (SUCCEEDED(hr)) {
    hr = FramePool_Init(&ctx->convertPool, 0, kRenderConvertBase, convertType, width, height, 0,
                        VideoFrame_ReleaseRequest);
  }
  if (SUCCEEDED(hr)) {
    ctx->eventWindow = new (std::nothrow) tKVFRAMEWINDOW{};
    // Configured per event; it holds no images until then.
    hr = ctx->eventWindow == nullptr ? E_OUTOFMEMORY
                                     : FrameWindow_Init(ctx->eventWindow, 0.0, KVFILTER_BOX, 0.0, -1, SIZE{width, height},
                                                        pixelType);
  }
  if (SUCCEEDED(hr)) {
    ctx->blendWindow = new (std::nothrow) tKVFRAMEWINDOW{};
    hr = ctx->blendWindow == nullptr ? E_OUTOFMEMORY
                                     : FrameWindow_Init(ctx->blendWindow, 0.0, KVFILTER_BOX, 0.0, -1, SIZE{width, height},
                                                        pixelType);
  }
  if (FAILED(hr)) VideoRender_Free(ctx);
  return hr;
}

// Ends by zeroing the context, so no pointer to a deleted object is left and a later
// VideoRender_Init can start over.
void VideoRender_Free(tKVVIDEORENDERCTX* ctx) {
  FramePool_Destroy(&ctx->mainPool);
  FramePool_Destroy(&ctx->secondaryPool);
  FramePool_Destroy(&ctx->passPool);
  FramePool_Destroy(&ctx->convertPool);
  if (ctx->rasterizer != nullptr) {
    ctx->rasterizer->Cleanup();
    delete ctx->rasterizer;
  }
  for (tKVFRAMEWINDOW* window : {ctx->eventWindow, ctx->blendWindow}) {
    if (window == nullptr) continue;
    FrameWindow_Free(window);
    delete window;
  }
  *ctx = tKVVIDEORENDERCTX{};
}

// The context keeps ownership, so callers must not delete the result. After a failed allocation
// the pointer stays null and the next call tries again.
A_Buffer* VideoRender_Rasterizer(tKVVIDEORENDERCTX* ctx) {
  if (ctx->rasterizer == nullptr) {
    ctx->rasterizer = new (std::nothrow) A_Buffer();
    if (ctx->rasterizer != nullptr) ctx->rasterizer->Init();
  }
  return ctx->rasterizer;
}

// A null pool means the main pool. The image is cleared on every call, and the frame is flagged
// transparent to match.
tKVFRAMEBUF* VideoRender_BlankFrame(tKVVIDEORENDERCTX* ctx, tKVFRAMEPOOL* pool) {
  static const KVRGBAFLOAT kRenderClear{0, 0, 0, 0};
  tKVFRAMEBUF* frame = FramePool_Acquire(pool != nullptr ? pool : &ctx->mainPool, TRUE, &ctx->diag);
  KvDibFillRect(frame->image, frame->bits, nullptr, VideoFrame_Stride(frame), &kRenderClear, 3);
  frame->flags |= KVFRAME_TRANSPARENT;
  return frame;
}
