// Reading an event's source frame from its stream, converting its rate by a
// frame window (more source frames than output frames) or by cross-fading
// neighbours (fewer).
#include "video/framewindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarnk/imageproc/fields.h"
#include "tarnk/imageproc/region_ops.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/media/fileio/mediaread.h"

namespace {

constexpr double kVsrcTicks = 10000000.0;
constexpr int kVsrcFixedOne = 16384;

// The bytes to copy with a header: three colour masks for BI_BITFIELDS, otherwise the palette. A
// 40-byte header with 256 colours gives 40 + 1024 = 1064, before the cap at KVFRAME_HEADERBYTES.
SIZE_T VsrcSourceHeaderBytes(const BITMAPINFOHEADER* h) {
  SIZE_T n = h->biSize;
  if (h->biCompression == BI_BITFIELDS) {
    n += 12;
  } else {
    n += SIZE_T(h->biClrUsed) * 4;
  }
  return std::min<SIZE_T>(n, KVFRAME_HEADERBYTES);
}

// Weighs a by 1 - m and b by m; the caller then goes on with a and releases b. Both are addressed
// through a's size and pixel type, so they must agree in these.
void VsrcSourceCrossFade(tKVFRAMEBUF* a, tKVFRAMEBUF* b, double m) {
  const RECT clip{0, 0, a->image->biWidth, std::abs(a->image->biHeight)};
  const int pixelSize = KvGetPixelType(a->image) == KVPT_RGBAF ? 16 : 4;
  KvDibWeightedCrossFade(a->bits, &clip, VideoFrame_Stride(a), nullptr, 1.0 - m, b->bits, &clip,
                         VideoFrame_Stride(b), nullptr, m, pixelSize);
}

// The lent record turned into a whole frame from one field.
tKVFRAMEBUF* VsrcSourceWholeFromField(tKVVIDEORENDERCTX* ctx, tKVFRAMEPOOL* pool, tKVFRAMEBUF* frame, bool field) {
  // Uses up the frame passed in: it is released here, and the caller must go on with the returned
  // one.
  tKVFRAMEBUF* whole = FramePool_Acquire(pool, TRUE, &ctx->diag);
  const RECT r{0, 0, frame->image->biWidth * KVSUBPIXEL_ONE, std::abs(frame->image->biHeight) * KVSUBPIXEL_ONE};
  KvDibCopyInterlace(whole->image, whole->bits, &r, VideoFrame_Stride(whole), frame->image, frame->bits, &r,
                     VideoFrame_Stride(frame), field ? 1 : 0, KVFIELDS_SUBPIXEL_RECTS | 3);
  whole->flags |= frame->flags & KVFRAME_TRANSPARENT;
  VideoFrame_Release(frame);
  return whole;
}

}  // namespace

HRESULT VideoSource_ReadFrame(IKvReadVideoStream* reader, tKVFRAMEBUF* record, void* /*extra*/, int64_t frame,
                              DWORD flags, DWORD word) {
  void* pixels = nullptr;
  LONG stride = 0;
  BITMAPINFOHEADER* header = nullptr;
  const HRESULT hr = reader->ReadFrame(frame, &pixels, &stride, &header, word, nullptr, flags, nullptr);
  if (hr != S_OK) return hr;
  // A read that succeeds without a header or pixels is handed back at once and reported as
  // S_FALSE, so callers must test for S_OK.
  if (header == nullptr || pixels == nullptr) {
    reader->ReleaseFrame(pixels);
    return S_FALSE;
  }
  std::memcpy(record->headerCopy, header, VsrcSourceHeaderBytes(header));
  record->bits = static_cast<BYTE*>(pixels);
  // Keeps the pointer as the reader gave it, because VideoSource_FetchEventFrame may move bits to
  // another row.
  record->ownerContext = pixels;
  record->stride = stride;
  return S_OK;
}

// Returns the record itself when no rate conversion applies, a frame from the secondary pool when
// one was made, or null on failure. The event's own frame is read first in either case, since it
// supplies the size.
tKVFRAMEBUF* VideoSource_FetchEventFrame(tKVVIDEORENDERCTX* ctx, tKVFRAMEBUF* record, SIZE* size,
                                         tKVFRAMEPOOL* secondary, tKVVIDEOEVENTSLICE* event, double outputRate,
                                         IKvReadVideoStream* reader) {
  const DWORD readFlags = (ctx->renderFlags & KVRENDER_QUALITY_READ) ? KVREADFRAME_QUALITY : 0;
  const bool transparent = event->alphaMode != 0 && event->alphaMode != -1;
  auto readInto = [&](tKVFRAMEBUF* r, int64_t n) -> bool {
    VideoFrame_SetLent(r, reader);
    if (VideoSource_ReadFrame(reader, r, nullptr, n, readFlags, 0) != S_OK) {
      // Nothing was lent, so the owner is cleared before the record is released.
      r->owner = nullptr;
      VideoFrame_Release(r);
      return false;
    }
    // Moves bits to the lowest address of the picture: 480 rows at stride -2880 move it back by
    // 479 * 2880 bytes.
    if (r->stride < 0) r->bits += ptrdiff_t(std::abs(r->image->biHeight) - 1) * r->stride;
    if (transparent) r->flags |= KVFRAME_TRANSPARENT;
    return true;
  };
  if (!readInto(record, event->frame)) return nullptr;
  size->cx = record->image->biWidth;
  size->cy = std::abs(record->image->biHeight);

  const double r = event->rate;
  if (!(event->flags & KVEVENT_RATE_CONVERT) || r == KVVIDEO_STILL_RATE) return record;

  // Source frames used per second of output: 60 at factor 1 against an output of 30 goes to the
  // window, 24 at factor 0.5 gives 12 and is cross-faded.
  const double sourceRate = r * event->rateFactor;
  if (sourceRate > outputRate && ctx->eventWindow != nullptr) {
    // More source frames than output frames: blend those of the span.
    VideoFrame_Release(record);
    tKVFRAMEWINDOW* window = ctx->eventWindow;
    FrameWindow_ClearKeys(window);
    // The span is one output frame measured in source time: factor 2 at 25 frames per second gives
    // 0.08 s, or four frames of a 50 fps source.
    if (FAILED(FrameWindow_Configure(window, event->rateFactor / outputRate, r, event->fieldOrder, *size))) {
      return nullptr;
    }
    // The source position in 100 ns units: frame 90 with fraction 0.5 at 60 fps is 1.508333 s, or
    // 15083333, before the offset.
    const int64_t t = int64_t(std::llround((double(event->frame) + event->fraction) / r * kVsrcTicks)) +
                      event->timeOffset;
    int64_t needed[KVFRAMEWINDOW_SLOTS];
    int count = 0;
    FrameWindow_ListNeeded(window, t, needed, &count);
    for (int i = 0; i < count; ++i) {
      // Near either end of the media the window asks for frames that do not exist; these are left
      // out, as are frames that fail to read.
      if (needed[i] < 0 || needed[i] > event->frameCount - 1) continue;
      if (!readInto(record, needed[i])) continue;
      FrameWindow_Store(window, record->image, record->bits, VideoFrame_Stride(record), needed[i]);
      VideoFrame_Release(record);
    }
    // Null here, because the record has already been released; the cross-fade path below can still
    // fall back on it.
    if (FAILED(FramePool_GrowTo(secondary, size->cx, size->cy))) return nullptr;
    tKVFRAMEBUF* out = FramePool_Acquire(secondary, TRUE, &ctx->diag);
    FrameWindow_Blend(window, out->image, out->bits, VideoFrame_Stride(out), t, size);
    if (transparent) out->flags |= KVFRAME_TRANSPARENT;
    return out;
  }
  // Also reached by a faster source when the context has no window: it then shows its nearest
  // frame unblended.
  if (event->fraction == 0.0 || sourceRate >= outputRate) return record;

  // Fewer source frames: cross-fade the neighbours by the sub-frame position.
  if (FAILED(FramePool_GrowTo(secondary, size->cx, size->cy))) return record;
  const bool interlaced = event->fieldOrder == 1 || event->fieldOrder == 2;
  tKVFRAMEBUF* result = nullptr;
  // An interlaced frame holds two moments, so its first half is interpolated from its own fields;
  // the second half, like any progressive frame, needs the next frame as well.
  if (event->fraction > 0.5 || !interlaced) {
    double m = event->fraction;
    tKVFRAMEBUF* a = FramePool_Clone(secondary, record, nullptr, &ctx->diag);
    tKVFRAMEBUF* nextRecord = FramePool_Acquire(&ctx->passPool, FALSE, &ctx->diag);
    // Stops at the last frame: with 100 frames, frame 99 is faded with itself.
    const int64_t next = std::min(event->frame + 1, std::max<int64_t>(event->frameCount - 1, event->frame));
    tKVFRAMEBUF* b = readInto(nextRecord, next) ? FramePool_Clone(secondary, nextRecord, nullptr, &ctx->diag) : nullptr;
    if (interlaced) {
      // The two frames contribute opposite fields, and which one each gives swaps with the field
      // order.
      a = VsrcSourceWholeFromField(ctx, secondary, a, event->fieldOrder != 1);
      if (b != nullptr) b = VsrcSourceWholeFromField(ctx, secondary, b, event->fieldOrder == 1);
      // Stretches the second half of the frame to the full fade: fraction 0.75 becomes 0.5.
      m = (event->fraction - 0.5) * 2.0;
    }
    if (b != nullptr) {
      VsrcSourceCrossFade(a, b, m);
      VideoFrame_Release(b);
    }
    result = a;
  } else {
    result = FramePool_Clone(secondary, record, nullptr, &ctx->diag);
    const RECT rect{0, 0, size->cx, size->cy};
    const LONG stride = VideoFrame_Stride(result);
    // The helper counts rows from the top, so it starts at the last row in memory and steps back
    // by the stride.
    BYTE* top = result->bits + ptrdiff_t(size->cy - 1) * stride;
    VideoSource_InterpolateField(top, result->image, -stride, &rect, 2.0 * event->fraction,
                                 event->fieldOrder == 1, 4);
  }
  if (transparent) result->flags |= KVFRAME_TRANSPARENT;
  event->fieldOrder = 0;  // the frame is progressive now
  return result;
}

// Rewrites rows in place as a mix of their own pixels and the mean of the rows above and below.
// Alternate rows keep a share of weight and 1 - weight: at weight 0 one set is fully replaced and
// the other unchanged. Parity picks the set, counted from the rectangle's top.
HRESULT VideoSource_InterpolateField(BYTE* top, BITMAPINFOHEADER* /*image*/, LONG step, const RECT* rect,
                                     double weight, BOOL parity, int bytesPerPixel) {
  if (bytesPerPixel != 4) return E_NOTIMPL;
  const LONG rows = rect->bottom - rect->top, width = rect->right - rect->left;
  if (rows <= 0 || width <= 0) return S_OK;
  // Rows are rewritten from the original neighbours, so keep the one above.
  thread_local std::vector<BYTE> previous;
  if (previous.size() < size_t(width) * 4) previous.resize(size_t(width) * 4);
  BYTE* first = top + ptrdiff_t(rect->top) * step + ptrdiff_t(rect->left) * 4;
  // The first row has none above it and stands in for its own neighbour, as the last row does
  // below.
  std::memcpy(previous.data(), first, size_t(width) * 4);
  for (LONG y = 0; y < rows; ++y) {
    BYTE* row = first + ptrdiff_t(y) * step;
    const BYTE* below = y + 1 < rows ? row + step : row;
    const bool odd = ((y + (parity ? 0 : 1)) % 2) != 0;
    const int64_t h = int64_t((odd ? weight : 1.0 - weight) * kVsrcFixedOne);
    BYTE current[4];
    for (LONG x = 0; x < width; ++x) {
      std::memcpy(current, row + 4 * x, 4);
      for (int c = 0; c < 4; ++c) {
        // With h at 8192 (one half), neighbours 100 and 120 and a current value of 200 give 0.5 *
        // 110 + 0.5 * 200 = 155.
        const int64_t v = ((int64_t(previous[4 * x + c]) + below[4 * x + c]) * (kVsrcFixedOne - h) / 2 +
                           h * current[c]) / kVsrcFixedOne;
        row[4 * x + c] = BYTE(std::clamp<int64_t>(v, 0, 255));
      }
      // Hands the original pixel to the next row, whose upper neighbour has by now been
      // overwritten.
      std::memcpy(&previous[4 * x], current, 4);
    }
  }
  return S_OK;
}
