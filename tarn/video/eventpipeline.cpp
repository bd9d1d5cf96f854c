// The event pipeline: from an event's source frame to its output-size
// picture, and the joining of two events.
#include "video/eventpipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarnk/imageproc/fields.h"
#include "tarnk/imageproc/filters.h"
#include "tarnk/imageproc/region_ops.h"
#include "tarnk/imageproc/vfx/vfxapply.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibcopy.h"
#include "tarnk/imaging/dibutil.h"
#include "video/framewindow.h"
#include "video/motion.h"

namespace {

// Takes an event from its stream frame to a picture of the output size, and joins two events by
// transition or cross-fade. VideoComp_RenderEvents runs the steps in a fixed order: fetch, field
// fitting, alpha preparation, keyed effects at source size, placement, remaining effects, fade. A
// frame that needs none of them is passed on as the stream delivered it. Work before placement
// draws on the secondary pool, apart from private copies for alpha, and results from placement
// onwards come from the main pool. KVFRAME_TRANSPARENT is carried from frame to frame, because the
// compositor relies on it to decide what may hide lower layers.
constexpr DWORD kPipeCopyQuality = 0x1000003;
// The normal flags plus 0x6000000, the same two scaling bits that the compositor tests for.
constexpr DWORD kPipeCopyBest = 0x7000003;
constexpr DWORD kPipeCopyDraft = 0x1000002;
const KVRGBAFLOAT kPipeClear{0, 0, 0, 0};

// Bytes per pixel: four floats make 16, and everything else is treated as 4.
int PipePixelSize(const tKVFRAMEBUF* f) { return KvGetPixelType(f->image) == KVPT_RGBAF ? 16 : 4; }

RECT PipeWhole(const tKVFRAMEBUF* f) { return RECT{0, 0, f->image->biWidth, std::abs(f->image->biHeight)}; }

// The frame made private before anything writes to it.
tKVFRAMEBUF* PipePrivate(tKVVIDEORENDERCTX* ctx, tKVFRAMEBUF* f, tKVFRAMEPOOL* pool) {
  return (f->flags & KVFRAME_SHARED) ? FramePool_Clone(pool, f, nullptr, &ctx->diag) : f;
}

// amount is the share of clear colour, not of the picture, so a level of 0.75 is passed as 0.25.
// The result is see-through and flagged accordingly.
void PipeFade(tKVFRAMEBUF* f, float amount, DWORD quality) {
  KvDibFadeToColor(f->image, f->bits, nullptr, VideoFrame_Stride(f), &kPipeClear, amount, FALSE, quality);
  f->flags |= KVFRAME_TRANSPARENT;
}

// result = wa x a + wb x b, written into b.
void PipeCrossFade(tKVFRAMEBUF* b, double wb, tKVFRAMEBUF* a, double wa) {
  const RECT clip = PipeWhole(b);
  KvDibWeightedCrossFade(b->bits, &clip, VideoFrame_Stride(b), nullptr, wb, a->bits, &clip, VideoFrame_Stride(a),
                         nullptr, wa, PipePixelSize(b));
}

// All three frames share one format and one time. a is the picture the transition leaves and b the
// one it arrives at.
HRESULT PipeTransition(tKVFRAMEBUF* out, const BYTE* format, int64_t time, tKVFRAMEBUF* a, tKVFRAMEBUF* b,
                        const tKVVIDEOTRANSITION* t, DWORD quality) {
  const double* fmt = reinterpret_cast<const double*>(format);
  return KvVideoPlugin_ApplyTransitionCooked(out->image, out->bits, nullptr, VideoFrame_Stride(out), fmt, time,
                                             a->image, a->bits, nullptr, VideoFrame_Stride(a), fmt, time, b->image,
                                             b->bits, nullptr, VideoFrame_Stride(b), fmt, time, t->factory,
                                             t->transform, t->params, t->lengthA, t->dataA, t->lengthB, t->dataB,
                                             t->automationProgress, t->progress, quality);
}

// Interlaced material fitted to the field being rendered.
tKVFRAMEBUF* VideoComp_FitFields(tKVVIDEORENDERCTX* ctx, const tKVVIDEOEVENTSLICE* event, tKVFRAMEBUF* f,
                                 int fieldType, int outputOrder) {
  // The fitted copy comes from the secondary pool, so the caller grows that pool to the source
  // size first. f is released here and must not be used afterwards.
  tKVFRAMEBUF* out = FramePool_Acquire(&ctx->secondaryPool, TRUE, &ctx->diag);
  const RECT clip = PipeWhole(f);
  if ((ctx->deinterlace == 1 && fieldType == 1) || (event->flags & KVEVENT_BLEND_FIELDS)) {
    KvDibFieldBlend(out->bits, &clip, VideoFrame_Stride(out), nullptr, f->bits, &clip, VideoFrame_Stride(f), nullptr,
                    PipePixelSize(f));
  } else {
    // Field types 2 and 3 always pick opposite fields. With event order 1 and output order 2, type
    // 2 gives false and copies with 0, while type 3 gives true and copies with 1.
    bool field = true;
    if (fieldType == 1) field = event->fieldOrder == 1;
    if (fieldType == 2) field = event->fieldOrder == outputOrder;
    if (fieldType == 3) field = event->fieldOrder != outputOrder;
    const RECT r{0, 0, clip.right * KVSUBPIXEL_ONE, clip.bottom * KVSUBPIXEL_ONE};
    KvDibCopyInterlace(out->image, out->bits, &r, VideoFrame_Stride(out), f->image, f->bits, &r,
                       VideoFrame_Stride(f), field ? 1 : 0, kPipeCopyQuality);
  }
  out->flags |= f->flags & KVFRAME_TRANSPARENT;
  VideoFrame_Release(f);
  return out;
}

}  // namespace

// Reads the double at byte 16 of the format block, the same place ApplyFxChain overwrites for
// single fields. memcpy avoids relying on the alignment of a plain byte pointer.
double VideoFormat_Rate(const BYTE* format) {
  double v = 0.0;
  if (format != nullptr) std::memcpy(&v, format + 16, sizeof v);
  return v;
}

// Without a format the ratio is 1.0, that is, square pixels.
double VideoFormat_PixelAspect(const BYTE* format) {
  double v = 1.0;
  if (format != nullptr) std::memcpy(&v, format + 24, sizeof v);
  return v;
}

int VideoFormat_FieldOrder(const BYTE* format) {
  int32_t v = 0;
  if (format != nullptr) std::memcpy(&v, format + 12, sizeof v);
  return v;
}

// Fills everything between outer, or the whole frame when outer is null, and rect, and returns 1
// if at least one pixel was filled. PlaceEvent passes that on so that the picture can be marked
// transparent.
int VideoComp_FillOutside(tKVFRAMEBUF* frame, const RECT* rect, const RECT* outer, const KVRGBAFLOAT* colour) {
  const LONG w = frame->image->biWidth, h = std::abs(frame->image->biHeight);
  RECT o{0, 0, w, h};
  if (outer != nullptr) {
    // Outer edges round outwards. Division in double with floor matters for negative edges, since
    // integer division would round them towards zero.
    o = RECT{LONG(std::floor(double(outer->left) / KVSUBPIXEL_ONE)), LONG(std::floor(double(outer->top) / KVSUBPIXEL_ONE)),
             LONG(std::ceil(double(outer->right) / KVSUBPIXEL_ONE)), LONG(std::ceil(double(outer->bottom) / KVSUBPIXEL_ONE))};
  }
  // Inward: every pixel not wholly inside the rectangle is filled.
  const RECT in{std::clamp(LONG(std::ceil(double(rect->left) / KVSUBPIXEL_ONE)), o.left, o.right),
                std::clamp(LONG(std::ceil(double(rect->top) / KVSUBPIXEL_ONE)), o.top, o.bottom),
                std::clamp(LONG(std::floor(double(rect->right) / KVSUBPIXEL_ONE)), o.left, o.right),
                std::clamp(LONG(std::floor(double(rect->bottom) / KVSUBPIXEL_ONE)), o.top, o.bottom)};
  // Top and bottom bands run the full width and the side bands only fill the rows between, so no
  // pixel is filled twice. On a 100 x 80 frame with rect spanning 10.25 to 90 across and the full
  // height, only columns 0 to 10 and 90 to 99 are filled. An empty inner rectangle turns the first
  // band into the whole area.
  const bool empty = in.right <= in.left || in.bottom <= in.top;
  const RECT bands[4] = {
      empty ? o : RECT{o.left, o.top, o.right, in.top},
      empty ? RECT{} : RECT{o.left, in.bottom, o.right, o.bottom},
      empty ? RECT{} : RECT{o.left, in.top, in.left, in.bottom},
      empty ? RECT{} : RECT{in.right, in.top, o.right, in.bottom},
  };
  int filled = 0;
  for (const RECT& b : bands) {
    if (b.right <= b.left || b.bottom <= b.top) continue;
    KvDibFillRect(frame->image, frame->bits, &b, VideoFrame_Stride(frame), colour, 3);
    filled = 1;
  }
  return filled;
}

// Draws the source into an output-size frame and returns 1 when part of the destination may be
// left uncovered. The source's size is changed only in a local header copy, so the record stays
// intact for its release.
int VideoComp_PlaceEvent(tKVVIDEORENDERCTX* ctx, const tKVVIDEOEVENTSLICE* event, tKVFRAMEBUF* destination,
                         tKVFRAMEBUF* source, SIZE sourceSize, DWORD copyFlags) {
  // The source header as big as the frame that was read.
  alignas(8) BYTE headerBytes[KVFRAME_HEADERBYTES];
  std::memcpy(headerBytes, source->image, std::min<size_t>(source->image->biSize + 12, sizeof headerBytes));
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(headerBytes);
  const LONG stride = VideoFrame_Stride(source);
  BYTE* bits = source->bits;
  if (sourceSize.cy < std::abs(header->biHeight)) {
    // A smaller height keeps the top rows: the bottom row moves up.
    bits += ptrdiff_t(std::abs(header->biHeight) - sourceSize.cy) * stride;
  }
  header->biWidth = sourceSize.cx;
  header->biHeight = sourceSize.cy;
  // Fewer than three points enclose no area, so such an event falls back to the rectangle.
  if ((event->flags & KVEVENT_PLACE_POLYGON) && event->polygon.count >= 3) {
    Motion_DrawEventPolygon(ctx, event, destination, header, bits, stride, copyFlags);
    return 1;
  }
  const RECT& crop = event->crop;
  // An empty crop leaves nothing to draw, but the destination must still be cleared, since a pool
  // frame can hold an older picture.
  if (crop.right <= crop.left || crop.bottom <= crop.top) {
    KvDibFillRect(destination->image, destination->bits, nullptr, VideoFrame_Stride(destination), &kPipeClear, 3);
    return 1;
  }
  // Filling comes before copying because the fill includes pixels that the rectangle only partly
  // covers. Done afterwards, it would wipe the picture's soft edge.
  const int filled = VideoComp_FillOutside(destination, &event->destination, nullptr, &kPipeClear);
  KvDibCopy(destination->image, destination->bits, &event->destination, VideoFrame_Stride(destination), header, bits,
            &crop, stride, copyFlags | KVCOPY_SUBPIXEL);
  return filled;
}

// Runs the effects in order, each on the result of the one before. *frame may end up as a
// different record, so callers must go on with the new pointer. format must be non-null with at
// least 64 readable bytes, and a count of 0 leaves the frame as it was.
HRESULT VideoComp_ApplyFxChain(tKVVIDEORENDERCTX* ctx, int64_t effectTime, tKVFRAMEBUF** frame, const BYTE* format,
                               int fieldType, tKVFRAMEPOOL* pool, const tKVVIDEOFX* fx, int count) {
  BYTE fmt[64];
  std::memcpy(fmt, format, sizeof fmt);
  if (fieldType == 2 || fieldType == 3) {
    // A single field lasts half a frame, so effects see twice the rate, for example 50 instead of
    // 25. The change goes into the local copy, not the caller's format.
    const double doubled = VideoFormat_Rate(format) * 2.0;
    std::memcpy(fmt + 16, &doubled, sizeof doubled);
  }
  const double* f = reinterpret_cast<const double*>(fmt);
  tKVFRAMEBUF* current = *frame;
  for (int i = 0; i < count; ++i) {
    const tKVVIDEOFX& e = fx[i];
    if (KvGetPixelType(current->image) != pool->pixelType) current = FramePool_Clone(pool, current, nullptr, &ctx->diag);
    // An in-place effect gets one private frame as both source and target; the others read current
    // and write to a fresh frame.
    tKVFRAMEBUF* dst = e.inPlace ? PipePrivate(ctx, current, pool) : FramePool_Acquire(pool, TRUE, &ctx->diag);
    if (e.inPlace) current = dst;
    const HRESULT hr = KvVideoPlugin_ApplyFilterAutoCooked(
        dst->image, dst->bits, nullptr, VideoFrame_Stride(dst), f, effectTime, current->image, current->bits,
        nullptr, VideoFrame_Stride(current), f, effectTime, e.factory, e.transform, e.params, e.lengthA, e.dataA,
        e.lengthB, e.dataB, e.automationProgress, e.progress, TRUE, DWORD(ctx->quality));
    // A failing effect ends the chain but not the rendering: the picture reached so far is kept
    // and the result is still S_OK.
    if (FAILED(hr)) {
      if (!e.inPlace) VideoFrame_Release(dst);
      break;
    }
    if (!e.inPlace) {
      // The new frame doesn't inherit flags by itself, so transparency is carried over before the
      // old one is released.
      dst->flags |= current->flags & KVFRAME_TRANSPARENT;
      VideoFrame_Release(current);
      current = dst;
    }
    if (e.flags & KVVIDEOFX_TRANSPARENT) current->flags |= KVFRAME_TRANSPARENT;
  }
  *frame = current;
  return S_OK;
}

tKVFRAMEBUF* VideoComp_RenderEvents(tKVVIDEORENDERCTX* ctx, int64_t effectTime, tKVVIDEOEVENTSLICE* events,
                                    int count, const tKVVIDEOTRANSITION* transition, const DWORD /*words*/[2],
                                    tKVFRAMEBUF* /*passScratch*/, int fieldType, const BYTE* format, BOOL force) {
  // Only the first two events are used. Joining needs placed frames, so passing a stream's frame
  // straight through is ruled out.
  if (count > 1) {
    count = 2;
    force = TRUE;
  }
  if (count == 1 && transition != nullptr) force = TRUE;
  const DWORD copy = ctx->quality == 4 ? kPipeCopyBest : ctx->quality == 1 ? kPipeCopyDraft : kPipeCopyQuality;
  const double outputRate = VideoFormat_Rate(format), outputAspect = VideoFormat_PixelAspect(format);
  tKVFRAMEBUF* results[2] = {nullptr, nullptr};
  for (int i = 0; i < count; ++i) {
    tKVVIDEOEVENTSLICE* ev = &events[i];
    // Starts as the output size and is handed to the fetch by address; the scale test below
    // compares whatever it holds afterwards.
    SIZE size{ctx->width, ctx->height};
    tKVFRAMEBUF* frame = nullptr;
    if (ev->reader != nullptr) {
      tKVFRAMEBUF* record = FramePool_Acquire(&ctx->passPool, FALSE, &ctx->diag);
      frame = VideoSource_FetchEventFrame(ctx, record, &size, &ctx->secondaryPool, ev, outputRate, ev->reader);
    }
    if (frame == nullptr) frame = VideoRender_BlankFrame(ctx, nullptr);

    // Scaling is also needed when sizes match but pixel shapes differ, as with a pixel aspect of
    // 1.0 against 0.9.
    const bool scale = (ev->flags & KVEVENT_PLACE_ALWAYS) || size.cx != ctx->width || size.cy != ctx->height ||
                       std::fabs(ev->pixelAspect - outputAspect) > 0.0001;
    // Both 32-bit types are treated alike, so either can carry alpha. Alpha mode 2 with parameters
    // adding up to zero or less needs no preparation and doesn't block the shortcut.
    const int srcType = ev->pixelType == KVPT_RGBA32 ? KVPT_RGB32 : ev->pixelType;
    const bool alpha = (srcType == KVPT_RGB32 || srcType == KVPT_RGBAF) &&
                       !(ev->alphaMode == 2 && ev->alphaParams[0] + ev->alphaParams[1] + ev->alphaParams[2] <= 0.0f);
    const bool interlaced = ev->fieldOrder == 1 || ev->fieldOrder == 2;
    const bool fit = interlaced && fieldType != 0 && (ctx->deinterlace || (ev->flags & KVEVENT_BLEND_FIELDS));
    // The width test catches a frame wider than the picture it holds, which would otherwise be
    // handed on with stray columns.
    const bool passThrough = ev->fxCount == 0 && ev->level == 1.0f && ev->keyedFxCount == 0 && !scale && !force &&
                             !alpha && !fit && frame->image->biWidth == size.cx;
    if (passThrough) {
      results[i] = frame;
      continue;
    }
    // If the pool can't grow, fitting is skipped and the picture goes on with its fields as they
    // are.
    if (fit && SUCCEEDED(FramePool_GrowTo(&ctx->secondaryPool, size.cx, size.cy))) {
      frame = VideoComp_FitFields(ctx, ev, frame, fieldType, VideoFormat_FieldOrder(format));
    }
    if (alpha) {
      frame = PipePrivate(ctx, frame, &ctx->mainPool);
      const RECT r = PipeWhole(frame);
      KvDibPrepAlpha(frame->bits, r.right, r.bottom, VideoFrame_Stride(frame), nullptr, ev->alphaMode,
                     ev->alphaParams, PipePixelSize(frame));
      // Modes 0 and -1 still run through the preparation, but the picture continues to count as
      // opaque.
      if (ev->alphaMode != 0 && ev->alphaMode != -1) frame->flags |= KVFRAME_TRANSPARENT;
    }
    if (ev->keyedFxCount > 0) {
      VideoComp_ApplyFxChain(ctx, effectTime, &frame, format, fieldType, &ctx->secondaryPool, ev->keyedFx,
                             ev->keyedFxCount);
    }
    // Placement into an output-size frame.
    tKVFRAMEBUF* placed = FramePool_Acquire(&ctx->mainPool, TRUE, &ctx->diag);
    // The placement has to stay the left operand: with the flag test first, a transparent source
    // would skip the drawing altogether.
    if (VideoComp_PlaceEvent(ctx, ev, placed, frame, size, copy) || (frame->flags & KVFRAME_TRANSPARENT)) {
      placed->flags |= KVFRAME_TRANSPARENT;
    }
    VideoFrame_Release(frame);
    if (ev->fxCount > 0) {
      VideoComp_ApplyFxChain(ctx, effectTime, &placed, format, fieldType, &ctx->mainPool, ev->fx, ev->fxCount);
    }
    // The level is applied here only to a lone event. Two events without a transition use their
    // levels as cross-fade weights further down, and a transition uses transitionLevel, so no
    // level is applied twice.
    if (transition == nullptr && count == 1 && ev->level != 1.0f) PipeFade(placed, 1.0f - ev->level, copy);
    if (transition != nullptr && ev->transitionLevel != 1.0f) PipeFade(placed, 1.0f - ev->transitionLevel, copy);
    results[i] = placed;
  }
  if (count == 2 && transition != nullptr) {
    tKVFRAMEBUF* out = FramePool_Acquire(&ctx->mainPool, TRUE, &ctx->diag);
    PipeTransition(out, format, effectTime, results[0], results[1], transition, copy);
    if ((results[0]->flags | results[1]->flags) & KVFRAME_TRANSPARENT || (transition->flags & 1u)) {
      out->flags |= KVFRAME_TRANSPARENT;
    }
    VideoFrame_Release(results[0]);
    VideoFrame_Release(results[1]);
    return out;
  }
  if (count == 2) {
    // The second frame receives the mix, so it is the one made private, and the first is converted
    // to its pixel type if they differ. Levels of 0.4 and 0.6 give 0.4 of the first plus 0.6 of
    // the second.
    tKVFRAMEBUF* second = PipePrivate(ctx, results[1], &ctx->mainPool);
    tKVFRAMEBUF* first = results[0];
    if (KvGetPixelType(first->image) != KvGetPixelType(second->image)) {
      first = FramePool_Clone(&ctx->mainPool, first, nullptr, &ctx->diag);
    }
    PipeCrossFade(second, events[1].level, first, events[0].level);
    second->flags |= first->flags & KVFRAME_TRANSPARENT;
    VideoFrame_Release(first);
    return second;
  }
  if (count == 1 && transition != nullptr) {
    tKVFRAMEBUF* out = FramePool_Acquire(&ctx->mainPool, TRUE, &ctx->diag);
    tKVFRAMEBUF* blank = VideoRender_BlankFrame(ctx, nullptr);
    // A blank frame stands in for the missing partner. At an event's end the picture is the side
    // being left, at its start the side being reached.
    const bool fadeOut = (events[0].flags & KVEVENT_TRANSITION_OUT) != 0;
    PipeTransition(out, format, effectTime, fadeOut ? results[0] : blank, fadeOut ? blank : results[0], transition,
                    copy);
    // One side is blank, so the result is flagged transparent whatever the event's own picture
    // was.
    out->flags |= KVFRAME_TRANSPARENT;
    VideoFrame_Release(blank);
    VideoFrame_Release(results[0]);
    return out;
  }
  // With no events the caller still gets a frame to release, a blank one.
  return count >= 1 ? results[count - 1] : VideoRender_BlankFrame(ctx, nullptr);
}
