// Composition records of the project's video: one layer per output frame,
// showing the video's source frame at that time fitted into the output.
#include "video/videocomp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/com/unknown.h"
#include "prefs/crc.h"
#include "project/projlock.h"
#include "project/videoslots.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/media.h"
#include "tracks/media_open.h"
#include "video/framesupply.h"

namespace {

// Times here count 100 ns ticks, so frame index over rate times this gives a tick count.
constexpr double kVcompTicks = 10000000.0;
constexpr int64_t kVcompExactFrameNudge = 30;  // 3 us: exact frame times never round down
// Caps both the blend count and the decode divisor.
constexpr int kVcompMaxSamples = 8;
constexpr double kVcompAspectSnap = 0.0001;
// 29.97 against 30000/1001 counts as the same rate, while 23.976 against 24 differs by 0.024 and
// stays apart.
constexpr double kVcompRateSnap = 0.005;
constexpr double kVcompStillRate = 1000.0;
// Byte offsets into the stream's info block: a 32-bit field order at 12, then doubles for the rate
// at 16 and the pixel aspect at 24.
constexpr size_t kVcompOrderAt = 12, kVcompRateAt = 16, kVcompAspectAt = 24;

// The record's layer list: one layer and its one video source, in one block
// freed with the record.
struct VcompLayerBlock {
  // Must stay the first member: VideoComp_Free casts the record's layer pointer back to this
  // block.
  tKVVIDEOLAYER layer;
  tKVVIDEOEVENTSLICE source;
};

LONG VcompFixed(double pixels) { return LONG(std::lround(pixels * KVSUBPIXEL_ONE)); }

// Copies the bytes out instead of casting the pointer, so the offset needs no alignment. The
// caller guarantees that the block reaches past the value.
template <typename T>
T VcompRead(const BYTE* block, size_t at) {
  T v{};
  std::memcpy(&v, block + at, sizeof v);
  return v;
}

// VideoComp_GetSource and VideoComp_PrepareLayer both ask here, so timing and picture agree on
// when the media counts as missing.
tKVMEDIASTREAM* VcompUsableStream(tKVPROJECT* p) {
  auto* stream = static_cast<tKVMEDIASTREAM*>(p->videoStream);
  tKVMEDIA* media = p->videoMedia;
  if (media == nullptr || stream == nullptr || (media->flags & KVMEDIA_OFFLINE) ||
      (stream->flags & KVMEDIASTREAMF_UNAVAILABLE))
    return nullptr;
  return stream;
}

// The media's frame height as its picture header gives it; 0 without one.
LONG VcompMediaHeight(const tKVMEDIASTREAM* stream) {
  // The 0 makes VideoComp_DecodeDivisor ignore the height and use the blend count alone.
  if (stream->formatBytes < sizeof(BITMAPINFOHEADER)) return 0;
  BITMAPINFOHEADER h;
  std::memcpy(&h, stream->format, sizeof h);
  // Top-down pictures have a negative height. Widening before the negation keeps the lowest LONG
  // from overflowing; the next line caps it to the LONG range.
  const int64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
  return LONG(std::min<int64_t>(rows, 0x7FFFFFFF));
}

}  // namespace

// Writes to out only when it returns TRUE. With a video but no usable stream, rate and frame count
// stay 0, which VideoComp_FrameAt answers with frame 0.
BOOL VideoComp_GetSource(tKVPROJECT* p, tKVVIDEOCOMPSOURCE* out) {
  tKVPROJECTVIDEOSOURCE v{};
  if (p == nullptr || !Project_GetVideo(p, &v)) return FALSE;
  *out = tKVVIDEOCOMPSOURCE{};
  out->start = v.startTime;
  out->length = v.lengthTime;
  out->offset = std::max<int64_t>(v.mediaOffset, 0);
  if (const tKVMEDIASTREAM* s = VcompUsableStream(p)) {
    out->rate = VcompRead<double>(s->video.info, kVcompRateAt);
    out->firstFrame = s->video.zero;
    out->frameCount = s->video.frames;
  }
  return TRUE;
}

// Maps a project time to a source frame by flooring media time times rate. At 30 frames per
// second, frame 1 starts at tick 333,333, which alone gives 0.99999 and would floor to 0; with the
// nudge it is 333,363, giving 1.00009 and frame 1. The fraction is taken before the index is
// clamped to the media's range.
int64_t VideoComp_FrameAt(const tKVVIDEOCOMPSOURCE* v, int64_t time, double* ratio, double* fraction) {
  if (ratio) *ratio = 1.0;
  if (fraction) *fraction = 0.0;
  // Written as a negation so that a NaN rate ends here too.
  if (!(v->rate > 0)) return 0;
  const double u = double(time - v->start + v->offset + kVcompExactFrameNudge) * 1e-7 * v->rate;
  const double whole = std::floor(u);
  if (fraction) *fraction = u - whole;
  int64_t index = int64_t(whole);
  // The lower bound wins over the upper one for a media without frames.
  index = std::min(index, v->frameCount - 1);
  return std::max(index, v->firstFrame);
}

// Centres the source in the output at the largest size that keeps its shape. The source rectangle
// is in subpixel units, the output size in whole pixels. For 640x480 into 1280x720 with equal
// aspects, q is 1.333 and the height limits: the picture is 960x720, from x 160 to 1120. Any empty
// source or non-positive aspect leaves an empty rectangle.
void VideoComp_FitRect(RECT* fitted, const RECT* source, RECT* fitted2, SIZE, SIZE outputSize, double sourceAspect,
                       double outputAspect) {
  const double w = double(source->right - source->left) / KVSUBPIXEL_ONE;
  const double h = double(source->bottom - source->top) / KVSUBPIXEL_ONE;
  const double W = outputSize.cx, H = outputSize.cy;
  RECT r{0, 0, 0, 0};
  if (w > 0 && h > 0 && outputAspect > 0 && sourceAspect > 0) {
    const double aspect = sourceAspect / outputAspect;
    const double q = aspect * w / h;
    double fw = 0, fh = 0;
    // Compares the scale each direction allows. If the height could grow further than the width,
    // the width fills the output and the bars lie above and below; otherwise the height fills it.
    if (H / h > W / (aspect * w)) {
      fw = W, fh = W / q;
    } else {
      fw = H * q, fh = H;
    }
    const double left = (W - fw) / 2, top = (H - fh) / 2;
    r = RECT{VcompFixed(left), VcompFixed(top), VcompFixed(left + fw), VcompFixed(top + fh)};
  }
  if (fitted) *fitted = r;
  if (fitted2) *fitted2 = r;
}

// Allows 3 subpixel units per edge to absorb rounding in the fit. The difference is taken in 64
// bits, where two LONG values cannot overflow it.
BOOL VideoComp_SameRect(const RECT* a, const RECT* b) {
  auto near = [](LONG x, LONG y) { return std::llabs(int64_t(x) - int64_t(y)) <= 3; };
  return near(a->left, b->left) && near(a->top, b->top) && near(a->right, b->right) && near(a->bottom, b->bottom)
             ? TRUE
             : FALSE;
}

// Field mode 1 doubles the samples: 3 become 6, while 5 become 10 and are cut to 8. A sample count
// of 0 or less gives 1.
int VideoComp_BlendCount(const tKVVIDEOCOMPOUTPUT* o) {
  if (!o->sampling) return 1;
  int n = o->samples;
  if (o->fieldMode == 1) n *= 2;
  return std::clamp(n, 1, kVcompMaxSamples);
}

// The height ratio is an integer division, so it never asks for fewer rows than the output has:
// 2160 over 540 gives 4, but 1080 over 720 gives 1.
int VideoComp_DecodeDivisor(const tKVVIDEOCOMPOUTPUT* o, LONG mediaHeight) {
  int n = VideoComp_BlendCount(o);
  if (o->fieldMode <= 2 && o->height > 0 && mediaHeight > 0) n = std::max<int>(n, int(mediaHeight / o->height));
  return std::min(n, kVcompMaxSamples);
}

void VideoComp_PrepareLayer(tKVVIDEOEVENTSLICE* slot, BOOL* marked, const tKVVIDEOCOMPOUTPUT* o, tKVPROJECT* p,
                            const tKVVIDEOCOMPSOURCE* video, float opacity, float opacity2, int64_t t, int64_t t0,
                            double outputRate, BOOL compare) {
  SIZE sourceSize{0, 0};
  tKVMEDIASTREAM* stream = VcompUsableStream(p);
  if (stream) {
    IKvReadVideoStream* reader = nullptr;
    if (MediaStream_GetVideoReader(stream, &reader) != S_OK) reader = nullptr;
    slot->reader = reader;
    const BYTE* block = stream->video.info;
    if (reader != nullptr) {
      slot->fieldOrder = VcompRead<int32_t>(block, kVcompOrderAt);
      slot->rate = VcompRead<double>(block, kVcompRateAt);
      slot->pixelAspect = VcompRead<double>(block, kVcompAspectAt);
      const int n = VideoComp_DecodeDivisor(o, VcompMediaHeight(stream));
      // When a reduced decode is accepted the source is no longer treated as interlaced, so the
      // time offset and both marking tests below are skipped.
      if (reader->SetDecodeScale(1, DWORD(n)) == S_OK && n > 1) slot->fieldOrder = 0;
      BITMAPINFOHEADER header{};
      DWORD needed = 0;
      if (SUCCEEDED(reader->GetFormat(&header, sizeof header, &needed, nullptr, 0, nullptr)) && header.biWidth > 0 &&
          header.biHeight != 0) {
        // The sign of the height only tells the row order; placement needs the size.
        sourceSize = SIZE{header.biWidth, std::abs(header.biHeight)};
        slot->pixelType = KvGetPixelType(&header);
      }
    } else {
      slot->flags |= KVEVENT_NO_STREAM;
    }
  } else if (p->videoMedia != nullptr && !(p->videoMedia->flags & KVMEDIA_OFFLINE) && p->videoStream == nullptr) {
    slot->flags |= KVEVENT_NO_STREAM;
  }
  // A stream whose format gives no frame rate cannot be timed: it is shown
  // like offline media, with empty rectangles, and asks for no conversion.
  const bool untimed = slot->reader != nullptr && !(slot->rate > 0 && std::isfinite(slot->rate));
  if (untimed) {
    // Clearing the reader also makes online false below, which skips frame choice and rate
    // conversion.
    PlatComClear(slot->reader);
    slot->rate = 0;
    sourceSize = SIZE{0, 0};
  }
  const bool online = slot->reader != nullptr;
  if (!untimed && (sourceSize.cx <= 0 || (slot->flags & KVEVENT_NO_STREAM))) {
    // Without a frame format the output's own format and size stand in.
    if (online || (slot->flags & KVEVENT_NO_STREAM)) {
      sourceSize = SIZE{o->width, o->height};
      slot->pixelType = KVPT_RGB32;
      slot->fieldOrder = o->fieldOrder;
      slot->rate = o->rate;
      slot->pixelAspect = o->pixelAspect;
    }
  }
  if (std::fabs(slot->pixelAspect - o->pixelAspect) <= kVcompAspectSnap) slot->pixelAspect = o->pixelAspect;
  // Snapping makes the exact rate comparison in the field branch below dependable.
  if (std::fabs(slot->rate - outputRate) <= kVcompRateSnap) slot->rate = outputRate;
  // This is the end of the frame range, not its length: first frame 10 with 100 frames gives 110,
  // and the last frame is 109.
  slot->frameCount = video->firstFrame + video->frameCount;

  if (online) {
    slot->frame = VideoComp_FrameAt(video, t, &slot->rateFactor, &slot->fraction);
    slot->timeOffset = 0;
    // For an interlaced source at the output's rate, a half-frame sample stays on the frame of t0
    // and passes the remainder as an offset. At 25 frames per second that offset is 200,000 ticks.
    // Choosing the frame by t could step to another frame instead of the second field.
    if ((slot->fieldOrder == 1 || slot->fieldOrder == 2) && t != t0 && slot->rate == outputRate) {
      const int64_t at = VideoComp_FrameAt(video, t0, &slot->rateFactor, &slot->fraction);
      slot->frame = std::clamp<int64_t>(at, 0, std::max<int64_t>(slot->frameCount - 1, 0));
      slot->timeOffset = t - t0;
    }
  } else {
    slot->rateFactor = 1.0;
  }
  const bool convert = online && outputRate >= 25 && o->fieldMode > 2 &&
                       std::fabs(slot->rate - outputRate) > kVcompRateSnap && slot->rate != kVcompStillRate;
  if (convert) {
    slot->flags |= KVEVENT_RATE_CONVERT;
  } else {
    slot->flags &= ~KVEVENT_RATE_CONVERT;
  }

  // The stream's identity as the project names it (media id and stream
  // number): an address could be reused by another stream after a free.
  uint32_t identity[2] = {0, 0};
  if (online) {
    identity[0] = stream->media->id;
    identity[1] = uint32_t(stream->index);
  }
  // Folds the identity into the checksum that VcompBuilderSignature later continues with the frame
  // number. Without a reader, zeros are folded in.
  slot->checksum += Crc_Update(slot->checksum, identity, sizeof identity);
  if (compare && slot->fieldOrder != 0 && slot->fieldOrder != o->fieldOrder) *marked = TRUE;

  slot->videoTime = std::max<int64_t>(t - video->start, 0);
  slot->crop = RECT{0, 0, sourceSize.cx * KVSUBPIXEL_ONE, sourceSize.cy * KVSUBPIXEL_ONE};
  RECT second{};
  VideoComp_FitRect(&slot->destination, &slot->crop, &second, sourceSize, SIZE{o->width, o->height},
                    slot->pixelAspect, o->pixelAspect);
  // An interlaced source that is scaled or moved has lines that no longer match the output's
  // lines, so the layer is marked.
  if (slot->fieldOrder != 0 && !VideoComp_SameRect(&slot->destination, &slot->crop)) *marked = TRUE;
  slot->level = opacity;
  slot->transitionLevel = opacity2;
  slot->alphaMode = -1;
}

// Overwrites the record without releasing what it held, so a used one must go through
// VideoComp_Free first. Outside the video's span the record still succeeds, with one layer that
// has no source.
HRESULT VideoComp_BuildAt(tKVVIDEOSLICE* r, tKVPROJECT* p, const tKVVIDEOCOMPOUTPUT* o, int64_t t0, int64_t t,
                          BOOL compare) {
  *r = tKVVIDEOSLICE{};
  r->time = t0;
  // Rounds to the nearest frame: tick 333,333 at 30 frames per second gives 0.99999 and becomes
  // frame 1.
  r->frame = o->rate > 0 ? int64_t(std::floor(double(t0) * 1e-7 * o->rate + 0.5)) : 0;
  auto* block = new (std::nothrow) VcompLayerBlock{};
  if (block == nullptr) return E_OUTOFMEMORY;
  tKVVIDEOLAYER& layer = block->layer;
  BOOL marked = FALSE;
  tKVVIDEOCOMPSOURCE video{};
  // The span excludes its end, so a sample exactly at start plus length shows no video.
  if (VideoComp_GetSource(p, &video) && video.start <= t && t < video.start + video.length) {
    layer.countA = 1;
    layer.eventsA = &block->source;
    VideoComp_PrepareLayer(&block->source, &marked, o, p, &video, 1.0f, 1.0f, t, t0, o->rate, compare);
  }
  layer.opacity = 1.0f;
  layer.weightB = 0.0f;
  layer.destination = RECT{0, 0, o->width * KVSUBPIXEL_ONE, o->height * KVSUBPIXEL_ONE};
  r->layers = &block->layer;
  r->layerCount = 1;
  r->flaggedLayers = marked ? 1 : 0;
  return S_OK;
}

// Frame 1 at 30 frames per second has t0 333,333; half a frame adds 166,666, so t is 499,999.
HRESULT VideoComp_Build(tKVVIDEOSLICE* r, tKVPROJECT* p, const tKVVIDEOCOMPOUTPUT* o, int64_t index, BOOL compare,
                        BOOL halfFrame) {
  const double rate = o->rate > 0 ? o->rate : 30.0;
  const int64_t t0 = std::llround(double(index) / rate * kVcompTicks);
  int64_t t = t0;
  if (halfFrame) t += std::llround(kVcompTicks / rate) / 2;
  HRESULT hr;
  {
    // Held across the whole build because the project's media and stream are read at several
    // points.
    ProjectLock lock(p, ProjectLock::kRead);
    hr = VideoComp_BuildAt(r, p, o, t0, t, compare);
  }
  // Replaces the number derived from the time, which would be 0 for an output without a rate.
  r->frame = index;
  return hr;
}

// Releases the reader before deleting the block that holds its pointer. The final reset makes a
// second call harmless and lets the record be built again.
void VideoComp_Free(tKVVIDEOSLICE* r) {
  if (r->layers != nullptr) {
    auto* block = reinterpret_cast<VcompLayerBlock*>(r->layers);
    PlatComClear(block->source.reader);
    delete block;
  }
  PlatComClear(r->reader);
  *r = tKVVIDEOSLICE{};
}

namespace {

// Passes one time as both t0 and t, so slices built this way carry no field time offset.
HRESULT VcompBuilderBuild(tKVPROJECT* p, int64_t time, int, const tKVVIDEOCOMPOUTPUT* o, tKVVIDEOSLICE* out) {
  return VideoComp_BuildAt(out, p, o, time, time, FALSE);
}

void VcompBuilderFree(tKVVIDEOSLICE* slice) { VideoComp_Free(slice); }

// Equal signatures mean the same stream and source frame: a 25 fps video in a 50 fps output gives
// output frames 0 and 1 the same value. Placement and opacity are not included. A record without a
// source gives 0.
DWORD VcompBuilderSignature(const tKVVIDEOSLICE* slice) {
  if (slice->layerCount < 1 || slice->layers[0].countA < 1) return 0;
  const tKVVIDEOEVENTSLICE& e = slice->layers[0].eventsA[0];
  return Crc_Update(e.checksum, &e.frame, sizeof e.frame);
}

const tKVVIDEOSLICEBUILDER kVcompBuilder{&VcompBuilderBuild, &VcompBuilderFree, &VcompBuilderSignature};

}  // namespace

const tKVVIDEOSLICEBUILDER* VideoComp_SliceBuilder() { return &kVcompBuilder; }
