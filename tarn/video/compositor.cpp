// The slice compositor's layer loop and its compositing of one picture onto
// another, with or without track motion and shadows.
#include "video/compositor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tarnk/imageproc/composite.h"
#include "tarnk/imageproc/overlay.h"
#include "tarnk/imageproc/region_ops.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibcopy.h"
#include "tarnk/imaging/dibutil.h"
#include "tarnk/media/fileio/mediaread.h"
#include "video/eventpipeline.h"
#include "video/framewindow.h"
#include "video/motion.h"
#include "video/shadowglow.h"
#include "video/videodevices.h"

namespace {

// Builds one finished frame from a slice by working through its layers in index order, each later
// layer drawn over what is already there. VideoComp_RenderSlice drives the work: it gets a layer's
// picture from the event pipeline, runs track effects and fade, then adopts the picture or
// composites it onto an accumulator, which is either the output or an open group. A slice that is
// one unchanged stream frame can bypass this through the direct functions. Frames travel as pool
// records that a callee may replace or release, and one marked KVFRAME_SHARED is cloned before
// compositing writes to it.
constexpr LONG kScompSlack = 3;  // rectangle units a full layer may be off by
// Holds neither the area nor the cubic bit, so merging a parent's own picture into its group
// composites directly, without the intermediate scaled copy.
constexpr DWORD kScompParentFlags = 0x1000003;
constexpr DWORD kScompScaleArea = 0x2000000;
constexpr DWORD kScompScaleCubic = 0x4000000;
constexpr DWORD kScompNoEdgeBlend = 0x8000000;

// biHeight is negative for a top-down DIB, so the sign is dropped to get a usable row count.
SIZE ScompSize(const tKVFRAMEBUF* f) { return SIZE{f->image->biWidth, std::abs(f->image->biHeight)}; }

// Tests each edge on its own against the output rectangle in subpixel units. A right edge of width
// * KVSUBPIXEL_ONE - 3 still counts as full, one unit less does not, so small rounding differences
// don't cost a layer its shortcut.
bool ScompRectIsOutput(const RECT& r, const tKVVIDEORENDERCTX* ctx) {
  const LONG w = ctx->width * KVSUBPIXEL_ONE, h = ctx->height * KVSUBPIXEL_ONE;
  return std::abs(r.left) <= kScompSlack && std::abs(r.top) <= kScompSlack && std::abs(r.right - w) <= kScompSlack &&
         std::abs(r.bottom - h) <= kScompSlack;
}

// A layer with track motion is never full, whatever its destination says, because Motion_DrawLayer
// places it rather than the rectangle.
bool ScompLayerFull(const tKVVIDEOLAYER& layer, const tKVVIDEORENDERCTX* ctx) {
  return !(layer.flags & KVLAYER_MOTION) && ScompRectIsOutput(layer.destination, ctx);
}

// Opaque means that nothing beneath can show through, so what lies below may be dropped. A null
// picture passes the test as well, so a caller that wants to adopt the picture must check the
// pointer itself.
bool ScompLayerOpaque(const tKVVIDEOLAYER& layer, const tKVFRAMEBUF* picture) {
  return layer.opacity == 1.0f && (layer.mode == KVCOMPOSITE_BLEND || layer.mode == KVCOMPOSITE_SRCALPHA) &&
         (picture == nullptr || !(picture->flags & KVFRAME_TRANSPARENT));
}

// Track effects and fade of a layer, on P (made when missing).
tKVFRAMEBUF* ScompTrackEffects(tKVVIDEORENDERCTX* ctx, const tKVVIDEOSLICE* slice, const tKVVIDEOLAYER& layer,
                              tKVFRAMEBUF* p, int fieldType, const BYTE* format) {
  // Effects and fade need pixels to work on, so a layer without a picture starts from a blank
  // frame. With neither present, null goes back to the caller unchanged.
  if (p == nullptr && (layer.fxCount > 0 || layer.fade != 0.0f)) p = VideoRender_BlankFrame(ctx, nullptr);
  if (layer.fxCount > 0) {
    VideoComp_ApplyFxChain(ctx, slice->effectTime, &p, format, fieldType, &ctx->mainPool, layer.fx, layer.fxCount);
  }
  if (layer.fade != 0.0f) {
    // The fade writes in place, so a shared frame is cloned first; otherwise the fade would show
    // up for every other holder of those pixels.
    if (p->flags & KVFRAME_SHARED) p = FramePool_Clone(&ctx->mainPool, p, nullptr, &ctx->diag);
    const KVRGBAFLOAT colour{layer.fadeColour[0], layer.fadeColour[1], layer.fadeColour[2], layer.fadeColour[3]};
    KvDibFadeToColor(p->image, p->bits, nullptr, VideoFrame_Stride(p), &colour, layer.fade, FALSE, 3);
    // Fading towards a colour that is itself partly transparent leaves see-through pixels, so the
    // frame may no longer pass as opaque.
    if (layer.fadeColour[3] < 1.0f) p->flags |= KVFRAME_TRANSPARENT;
  }
  return p;
}

// True when the event reaches the layer unaltered: no flag that forces processing, no effects,
// full level, and a destination equal to the layer's to the unit. The slack allowed against the
// output size does not apply here.
bool ScompEventDirect(const tKVVIDEOEVENTSLICE& ev, const tKVVIDEOLAYER& layer) {
  constexpr DWORD kBlocking = KVEVENT_PLACE_ALWAYS | KVEVENT_RATE_CONVERT | KVEVENT_INTERLACE_FILTER;
  const RECT& a = ev.destination;
  const RECT& b = layer.destination;
  return !(ev.flags & kBlocking) && a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom &&
         ev.fxCount == 0 && ev.keyedFxCount == 0 && ev.level == 1.0f && ev.noDirect == 0;
}

}  // namespace

// Quality 4 sets both scaling bits (0x2000000 and 0x4000000), which sends every layer without
// motion through the scaled copy in VideoComp_CompositeFrame. Qualities 1 and 2 map to 2 and 3,
// and other values are used as they are.
DWORD VideoComp_CopyFlags(int quality) {
  DWORD q;
  switch (quality) {
    case 1: q = 2; break;
    case 2: q = 3; break;
    case 4: q = 0x6000004; break;
    default: q = DWORD(quality); break;
  }
  return q | KVCOPY_SUBPIXEL;
}

// Finds the one stream frame that would make up the whole output untouched. Each test rules out
// something that would change pixels: a second layer or event, effects, fade, motion, shadows,
// reduced opacity or a smaller destination. On 0, neither frame nor reader has been written, so
// the caller must not use them.
int VideoComp_FindDirectSource(const tKVVIDEOSLICE* slice, tKVVIDEORENDERCTX* ctx, int64_t* frame, int outputOrder,
                               IKvReadVideoStream* match, IKvReadVideoStream** reader) {
  IKvReadVideoStream* r = nullptr;
  int64_t n = 0;
  if (slice->flags & KVSLICE_DIRECT) {
    r = slice->reader;
    n = slice->frame;
    // A null match accepts any stream; otherwise the slice must come from exactly that one.
    if (match != nullptr && r != match) return 0;
  } else {
    if (slice->layerCount != 1 || slice->fxCount != 0) return 0;
    const tKVVIDEOLAYER& layer = slice->layers[0];
    if (layer.countA != 1 || layer.countB != 0 || layer.fxCount != 0 || layer.opacity != 1.0f) return 0;
    if (layer.mode != KVCOMPOSITE_BLEND && layer.mode != KVCOMPOSITE_SRCALPHA) return 0;
    if (layer.fade != 0.0f || (layer.flags & KVLAYER_MOTION) || layer.shadowCount != 0) return 0;
    if (!ScompRectIsOutput(layer.destination, ctx)) return 0;
    const tKVVIDEOEVENTSLICE& ev = layer.eventsA[0];
    if (!ScompEventDirect(ev, layer)) return 0;
    if (match != nullptr && (ev.reader != match || ev.fieldOrder != outputOrder)) return 0;
    r = ev.reader;
    n = ev.frame;
  }
  if (r == nullptr) return 0;
  LONGLONG state = 0;
  const HRESULT hr = r->GetStreamValue(&state);
  // S_FALSE is a success code, so FAILED alone would let it through; here it refuses the stream
  // just as an error does.
  if (FAILED(hr) || hr == S_FALSE) return 0;
  *frame = n;
  if (reader != nullptr) *reader = r;
  return 1;
}

int VideoComp_CanReadDirect(const tKVVIDEOSLICE* slice, tKVVIDEORENDERCTX* ctx, const void* directTarget,
                            int outputOrder, IKvReadVideoStream* match) {
  const auto* target = static_cast<const tKVDEVICEFRAMEBUFFER*>(directTarget);
  // The size field is checked before format and variant are used, so a record of another layout is
  // turned down early. A zero format means there is nothing to match.
  if (target == nullptr || target->size != sizeof(tKVDEVICEFRAMEBUFFER) || target->format == 0) return 0;
  int64_t n = 0;
  IKvReadVideoStream* reader = nullptr;
  if (!VideoComp_FindDirectSource(slice, ctx, &n, outputOrder, match, &reader)) return 0;
  DWORD format = 0, variant = 0;
  if (reader->GetDirectFormat(&format, &variant) != S_OK) return 0;
  return format == target->format && variant == target->variant ? 1 : 0;
}

// Lends the stream's own pixels to the caller through a pass pool record instead of copying them.
// The release callback is set before the read, and the record is tied to the reader only once a
// usable frame has arrived.
int VideoComp_ReadDirectFrame(const tKVVIDEOSLICE* slice, tKVVIDEORENDERCTX* ctx, tKVFRAMEBUF** out,
                              void* directTarget, int outputOrder, IKvReadVideoStream* match) {
  int64_t n = 0;
  IKvReadVideoStream* reader = nullptr;
  if (!VideoComp_FindDirectSource(slice, ctx, &n, outputOrder, match, &reader)) return 0;
  tKVFRAMEBUF* record = FramePool_Acquire(&ctx->passPool, FALSE, &ctx->diag);
  record->release = VideoFrame_ReleaseRequest;
  void* pixels = nullptr;
  LONG stride = 0;
  BITMAPINFOHEADER* header = nullptr;
  DWORD flags = KVREADFRAME_LEND | ((ctx->renderFlags & KVRENDER_QUALITY_READ) ? KVREADFRAME_QUALITY : 0);
  if (reader->ReadFrame(n, &pixels, &stride, &header, 0, nullptr, flags, directTarget) != S_OK || header == nullptr) {
    return 0;
  }
  if (stride == 0) {
    reader->ReleaseFrame(pixels);
    return 0;
  }
  // The header is copied into the record with the 12 bytes that follow it, capped at the record's
  // header space so that a large biSize cannot run past the end.
  std::memcpy(record->headerCopy, header, std::min<size_t>(header->biSize + 12, KVFRAME_HEADERBYTES));
  VideoFrame_SetLent(record, reader);
  record->bits = static_cast<BYTE*>(pixels);
  // Keeps the pointer that ReadFrame returned, which is also the value ReleaseFrame takes to give
  // the frame back.
  record->ownerContext = pixels;
  record->stride = stride;
  if (directTarget != nullptr) record->flags |= KVFRAME_DIRECT;
  *out = record;
  return 1;
}

// Renders the layer's A events and, if there are B events, mixes the two results by weightB.
// eventsA[0] is read without a check, so countA must be at least 1, as VideoComp_RenderSlice
// ensures.
tKVFRAMEBUF* VideoComp_RenderLayerEvents(tKVVIDEOLAYER* layer, tKVVIDEORENDERCTX* ctx, int64_t effectTime,
                                         int fieldType, const BYTE* format, BOOL forceCopy) {
  if (layer->countB > 0) forceCopy = TRUE;
  // Unmodified stream frames are also ruled out when the pass pool already has a record owned by
  // this reader, so one stream isn't asked to lend two frames to the same pass.
  BOOL forceA = forceCopy || (layer->eventsA[0].reader && FramePool_HasOwner(&ctx->passPool, layer->eventsA[0].reader));
  tKVFRAMEBUF* a = VideoComp_RenderEvents(ctx, effectTime, layer->eventsA, layer->countA, layer->transition,
                                          layer->transitionWords, nullptr, fieldType, format, forceA);
  if (layer->countB <= 0) return a;
  BOOL forceB = forceCopy || (layer->eventsB[0].reader && FramePool_HasOwner(&ctx->passPool, layer->eventsB[0].reader));
  tKVFRAMEBUF* b = VideoComp_RenderEvents(ctx, effectTime, layer->eventsB, layer->countB, nullptr, nullptr, nullptr,
                                          fieldType, format, forceB);
  // The mix is written into a, so a must be both private and of the output type. b is only read,
  // which is why only its pixel type matters.
  if (KvGetPixelType(a->image) != ctx->pixelType || (a->flags & KVFRAME_SHARED)) {
    a = FramePool_Clone(&ctx->mainPool, a, nullptr, &ctx->diag);
  }
  if (KvGetPixelType(b->image) != ctx->pixelType) b = FramePool_Clone(&ctx->mainPool, b, nullptr, &ctx->diag);
  const RECT clip{0, 0, ctx->width, ctx->height};
  // With weightB at 0.25 the result is 0.75 of a plus 0.25 of b.
  const double x = layer->weightB;
  KvDibWeightedCrossFade(a->bits, &clip, VideoFrame_Stride(a), nullptr, 1.0 - x, b->bits, &clip,
                         VideoFrame_Stride(b), nullptr, x, ctx->pixelType == KVPT_RGBAF ? 16 : 4);
  a->flags |= b->flags & KVFRAME_TRANSPARENT;
  VideoFrame_Release(b);
  return a;
}

// Draws source onto destination and leaves ownership of both with the caller. A quad, as the
// shadow pass supplies, takes the motion path even when the layer has no motion flag.
HRESULT VideoComp_CompositeFrame(tKVVIDEORENDERCTX* ctx, const tKVVIDEOLAYER* layer, const tKVMOTIONQUAD* quad,
                                 tKVFRAMEBUF* destination, SIZE destinationSize, tKVFRAMEBUF* source, SIZE sourceSize,
                                 DWORD copyFlags) {
  if ((layer->flags & KVLAYER_MOTION) || quad != nullptr) {
    return Motion_DrawLayer(ctx, layer, quad, destination, destinationSize, source, sourceSize, copyFlags);
  }
  tKVCOMPOSITEPARAMS params{16, layer->mode, layer->opacity, nullptr};
  if (layer->mode == KVCOMPOSITE_OVERLAY) params.compositor = KvOverlay_GetCompositor(&layer->compositorId);
  const RECT& r = layer->destination;
  // Exact means equal size, not equal position: a layer that is moved but not scaled still
  // qualifies.
  const bool exact = int64_t(sourceSize.cx) * KVSUBPIXEL_ONE == r.right - r.left &&
                     int64_t(sourceSize.cy) * KVSUBPIXEL_ONE == r.bottom - r.top;
  const RECT srcRect{0, 0, sourceSize.cx * KVSUBPIXEL_ONE, sourceSize.cy * KVSUBPIXEL_ONE};
  // The area bit always forces the intermediate copy, while the cubic bit forces it only when
  // there is real scaling to do.
  if (!(copyFlags & kScompScaleArea) && !((copyFlags & kScompScaleCubic) && !exact)) {
    return KvDibComposite(destination->image, destination->bits, &r, VideoFrame_Stride(destination), source->image,
                          source->bits, &srcRect, VideoFrame_Stride(source), &params, KVCOMPOSITE_SUBPIXEL);
  }
  // Best quality: scale into a copy first, then composite pixel for pixel.
  tKVFRAMEBUF* copy = FramePool_Acquire(&ctx->mainPool, TRUE, &ctx->diag);
  KvDibCopy(copy->image, copy->bits, &r, VideoFrame_Stride(copy), source->image, source->bits, &srcRect,
            VideoFrame_Stride(source), copyFlags | kScompNoEdgeBlend);
  const LONG w = destinationSize.cx * KVSUBPIXEL_ONE, h = destinationSize.cy * KVSUBPIXEL_ONE;
  // Source and target share this clipped rectangle, so the second step maps pixel to pixel without
  // scaling again. A layer wholly outside the frame clips to nothing and is skipped with S_OK.
  const RECT clipped{std::clamp<LONG>(r.left, 0, w), std::clamp<LONG>(r.top, 0, h), std::clamp<LONG>(r.right, 0, w),
                     std::clamp<LONG>(r.bottom, 0, h)};
  HRESULT hr = S_OK;
  if (clipped.right > clipped.left && clipped.bottom > clipped.top) {
    hr = KvDibComposite(destination->image, destination->bits, &clipped, VideoFrame_Stride(destination), copy->image,
                        copy->bits, &clipped, VideoFrame_Stride(copy), &params, KVCOMPOSITE_SUBPIXEL);
  }
  VideoFrame_Release(copy);
  return hr;
}

// Takes over picture and releases it at the end, so the caller must not touch it afterwards. The
// accumulator is passed by address because it may be created or replaced by a clone here.
HRESULT VideoComp_CompositeLayer(tKVVIDEORENDERCTX* ctx, const tKVVIDEOLAYER* layer, tKVFRAMEBUF** accumulator,
                                 tKVFRAMEBUF* picture, DWORD copyFlags) {
  if (*accumulator == nullptr) *accumulator = VideoRender_BlankFrame(ctx, nullptr);
  if ((*accumulator)->flags & KVFRAME_SHARED) {
    *accumulator = FramePool_Clone(&ctx->mainPool, *accumulator, nullptr, &ctx->diag);
  }
  if (KvGetPixelType(picture->image) != ctx->pixelType) {
    picture = FramePool_Clone(&ctx->mainPool, picture, nullptr, &ctx->diag);
  }
  tKVFRAMEBUF* acc = *accumulator;
  const SIZE accSize = ScompSize(acc), picSize = ScompSize(picture);
  HRESULT last = S_OK;
  if (layer->shadowCount > 0) {
    FramePool_GrowTo(&ctx->secondaryPool, layer->shadowSize.cx, layer->shadowSize.cy);
    const int pixelSize = ctx->pixelType == KVPT_RGBAF ? 16 : 4;
    for (int i = 0; i < layer->shadowCount; ++i) {
      const tKVSHADOWGLOW& rec = layer->shadows[i];
      tKVFRAMEBUF* drawing = VideoRender_BlankFrame(ctx, &ctx->secondaryPool);
      VideoComp_CompositeFrame(ctx, layer, &rec.quad, drawing, ScompSize(drawing), picture, picSize, copyFlags);
      const LONG accStride = VideoFrame_Stride(acc), drawStride = VideoFrame_Stride(drawing);
      const RECT accRect{0, 0, accSize.cx, accSize.cy};
      // Drawing frames need not have exactly the layer's shadowSize, so the smaller of both sizes
      // keeps the area within the frame.
      const RECT drawRect{0, 0, std::min(layer->shadowSize.cx, ScompSize(drawing).cx),
                          std::min(layer->shadowSize.cy, ScompSize(drawing).cy)};
      // Bits begin at the bottom row, so the last row in memory is the top of the picture. With
      // 480 rows of 2880 bytes the top row starts at 479 * 2880 = 1379520, and the negated stride
      // then walks downwards.
      BYTE* accTop = acc->bits + ptrdiff_t(accSize.cy - 1) * accStride;
      BYTE* drawTop = drawing->bits + ptrdiff_t(ScompSize(drawing).cy - 1) * drawStride;
      last = Motion_DrawShadowGlow(accTop, &accRect, -accStride, drawTop, &drawRect, -drawStride, pixelSize, &rec,
                                   &layer->quad);
      VideoFrame_Release(drawing);
    }
  }
  // The picture goes on after all its shadows; the other way round they would cover it.
  VideoComp_CompositeFrame(ctx, layer, nullptr, acc, accSize, picture, picSize, copyFlags);
  VideoFrame_Release(picture);
  return last;
}

HRESULT VideoComp_RenderSlice(tKVVIDEOSLICE* slice, tKVVIDEORENDERCTX* ctx, tKVFRAMEBUF** out, int fieldType,
                              const BYTE* format, BOOL copyRequested) {
  *out = nullptr;
  tKVFRAMEBUF* output = nullptr;
  const DWORD copyFlags = VideoComp_CopyFlags(ctx->quality);
  if (slice->flags & KVSLICE_DIRECT) {
    tKVFRAMEBUF* record = FramePool_Acquire(&ctx->passPool, FALSE, &ctx->diag);
    record->release = VideoFrame_ReleaseRequest;
    VideoFrame_SetLent(record, slice->reader);
    const DWORD flags = (ctx->renderFlags & KVRENDER_QUALITY_READ) ? KVREADFRAME_QUALITY : 0;
    const HRESULT hr = slice->reader != nullptr ? VideoSource_ReadFrame(slice->reader, record, nullptr, slice->frame, flags, 0)
                                                : S_FALSE;
    if (hr != S_OK) {
      // No frame was obtained, so the record is detached from the reader before release. An
      // S_FALSE result then falls through to the blank frame below, while a real failure ends the
      // slice with *out still null.
      record->owner = nullptr;
      VideoFrame_Release(record);
      if (FAILED(hr)) return hr;
    } else {
      output = copyRequested ? FramePool_Clone(&ctx->mainPool, record, nullptr, &ctx->diag) : record;
    }
  } else {
    // With several layers the pictures get composited on, so frames lent by a stream are avoided
    // from the start.
    if (slice->layerCount > 1) copyRequested = TRUE;
    tKVFRAMEBUF* group = nullptr;
    for (int i = 0; i < slice->layerCount; ++i) {
      tKVVIDEOLAYER& layer = slice->layers[i];
      tKVFRAMEBUF* p = layer.countA > 0
                           ? VideoComp_RenderLayerEvents(&layer, ctx, slice->effectTime, fieldType, format, copyRequested)
                           : nullptr;
      const bool member = (layer.flags & KVLAYER_GROUP_MEMBER) != 0;
      const bool ifPicture = (layer.flags & KVLAYER_GROUP_IF_PICTURE) != 0;
      const bool parent = (layer.flags & KVLAYER_GROUP_PARENT) != 0;
      // A parent's effects belong to the whole group, so they wait until the group is complete.
      if (!parent) p = ScompTrackEffects(ctx, slice, layer, p, fieldType, format);
      const bool fullOpaque = ScompLayerFull(layer, ctx) && ScompLayerOpaque(layer, p);
      if (member) {
        if (p == nullptr) p = VideoRender_BlankFrame(ctx, nullptr);
        if (fullOpaque) {
          VideoFrame_Release(group);
          group = p;
        } else {
          VideoComp_CompositeLayer(ctx, &layer, &group, p, copyFlags);
        }
      } else if (!ifPicture && parent) {
        // The parent's own picture, after its parentFx, joins the group on top of the members
        // through a plain full-size layer. The parent's opacity, mode and motion are left for the
        // group as a whole.
        if (p != nullptr) {
          VideoComp_ApplyFxChain(ctx, slice->effectTime, &p, format, fieldType, &ctx->mainPool, layer.parentFx,
                                 layer.parentFxCount);
          tKVVIDEOLAYER merge{};
          merge.mode = 3;
          merge.opacity = 1.0f;
          merge.destination = RECT{0, 0, ctx->width * KVSUBPIXEL_ONE, ctx->height * KVSUBPIXEL_ONE};
          VideoComp_CompositeLayer(ctx, &merge, &group, p, kScompParentFlags);
        }
        if (group == nullptr) group = VideoRender_BlankFrame(ctx, nullptr);
        // Members may not cover the full frame, so the group is marked transparent before it meets
        // the output.
        group->flags |= KVFRAME_TRANSPARENT;
        group = ScompTrackEffects(ctx, slice, layer, group, fieldType, format);
        VideoComp_CompositeLayer(ctx, &layer, &output, group, copyFlags);
        // CompositeLayer has released the group, so the pointer is cleared; the next member then
        // starts a new one.
        group = nullptr;
      } else if (!ifPicture) {
        // The first full, opaque picture becomes the output itself, saving a blank frame and a
        // composite. It may still be a stream's shared frame, which CompositeLayer clones if
        // another layer follows.
        if (output == nullptr && fullOpaque && p != nullptr) {
          output = p;
        } else {
          if (p == nullptr) p = VideoRender_BlankFrame(ctx, nullptr);
          VideoComp_CompositeLayer(ctx, &layer, &output, p, copyFlags);
        }
      } else if (p != nullptr) {
        VideoComp_CompositeLayer(ctx, &layer, &group, p, copyFlags);
      }
    }
    // Members whose parent never followed are dropped here and don't reach the output.
    VideoFrame_Release(group);
    if (slice->fxCount > 0) {
      if (output == nullptr) output = VideoRender_BlankFrame(ctx, nullptr);
      VideoComp_ApplyFxChain(ctx, slice->effectTime, &output, format, fieldType, &ctx->mainPool, slice->fx,
                             slice->fxCount);
    }
  }
  if (output == nullptr) output = VideoRender_BlankFrame(ctx, nullptr);
  // Callers get a frame with a positive stride, so a lent frame with reversed rows is copied.
  if (output->stride < 0) output = FramePool_Clone(&ctx->mainPool, output, nullptr, &ctx->diag);
  *out = output;
  return S_OK;
}
