// The frame supply: settling the cooked slices against the slot's settings,
// composing them under the slot's lock, converting and handing out the
// frame. Each request builds its slices in a list of its own, so a preview
// renderer and a render's writer may ask at the same time.
#include "video/framesupply.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "host/services.h"
#include "platform/com/unknown.h"
#include "platform/threads/thread.h"
#include "platform/threads/timeapi.h"
#include "platform/window/message.h"
#include "project/projlock.h"
#include "project/videoslots.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/devices/ivideo.h"
#include "tarnk/engine/engine.h"
#include "tarnk/imageproc/fields.h"
#include "tarnk/imaging/dib.h"
#include "video/compositor.h"
#include "video/framewindow.h"
#include "video/rendercontext.h"
#include "res/commandids.h"

namespace {

// Turns a project frame number into a finished picture for a video slot. A request copies the
// slot's settings under its lock, lets go of it while the slices are built under the project's
// read lock, then locks the slot again and starts over if it changed meanwhile. The slices are
// composed, merged as field pairs or blended over several times, converted, and handed out with
// the slot still locked; the release call gives the record back and unlocks. The slice builder and
// the direct device are plugged in from outside.
constexpr double kSupplyTicks = 10000000.0;
constexpr DWORD kSupplySettled = 0x20;
constexpr DWORD kSupplyUnconverted = 0x4;  // frame flag: hand out in its own type
constexpr UINT kSupplyPoolFailedMessage = 1556;
constexpr WPARAM kSupplyClosePreview = KVCMD_VIEW_VIDEO;
constexpr UINT kSupplyCommand = 0x0111;  // WM_COMMAND
// Bounds the list of times in a request, so it has to match the number of frames the blending
// window can ask for.
constexpr int kSupplyMaxTimes = KVFRAMEWINDOW_SLOTS;

// Holds a reference to each device found by VideoFrames_Start; deleting the object drops them.
struct FrameSupplyService {
  std::vector<PlatComPtr<IKvVideoOutput>> outputs;
  std::vector<PlatComPtr<IUnknown>> inputs;
};

// Guards only the service pointer and its lists. The builder and the device are atomic pointers,
// which requests read without this lock.
std::mutex g_frameSupplyLock;
FrameSupplyService* g_frameSupply = nullptr;
std::atomic<const tKVVIDEOSLICEBUILDER*> g_supplyBuilder{nullptr};
std::atomic<const tKVVIDEODIRECTDEVICE*> g_supplyDevice{nullptr};

// What is copied of a slot under its lock.
struct FrameSupplySettings {
  // Being copies, these can be used after the slot is unlocked; the slot's change count tells
  // whether they still hold.
  tKVVIDEOCOMPOUTPUT output;
  double rate;
  int fieldOrder;
  DWORD divisorX, divisorY;
  int quality;
  BOOL blending;
  double blendLength;
  BYTE format[64];
};

FrameSupplySettings SupplyCopySettings(const tKVVIDEOSLOT* slot, const tKVVIDEORENDERCTX* ctx) {
  const tKVVIDEOFORMAT& f = slot->format;
  FrameSupplySettings s{};
  // Zero, a negative rate and NaN all fail the comparison and become 30, so later divisions by the
  // rate are never by zero.
  s.rate = f.frameRate > 0 ? f.frameRate : 30.0;
  // 0 stands for progressive; 1 and 2 decide in SupplyBuildSlices which field is built first.
  s.fieldOrder = f.interlaced ? int(f.interlacedFieldMode == 1 ? 1 : 2) : 0;
  // Sampling stays off: rate blending is the supply's own frame window.
  // Composed at the render's own (possibly divided) size.
  s.output.width = ctx != nullptr ? ctx->width : LONG(f.width);
  s.output.height = ctx != nullptr ? ctx->height : LONG(f.height);
  s.output.rate = s.rate;
  s.output.fieldOrder = s.fieldOrder;
  s.output.fieldMode = int32_t(f.fieldMode);
  s.divisorX = f.horizontalScale ? f.horizontalScale : 1;
  s.divisorY = f.verticalScale ? f.verticalScale : 1;
  s.quality = ctx != nullptr ? ctx->quality : 3;
  s.blending = f.conversionEnabled;
  s.blendLength = f.conversionAmount;
  std::memcpy(s.format, f.formatData, sizeof s.format);
  // The block's size, rate and field order as the compositor reads them.
  const DWORD size = 64;
  const int32_t order = s.fieldOrder;
  std::memcpy(s.format, &size, 4);
  std::memcpy(s.format + 12, &order, 4);
  std::memcpy(s.format + 16, &s.rate, 8);
  double aspect = 0.0;
  std::memcpy(&aspect, s.format + 24, 8);
  // The negated test also catches NaN, which a test for aspect <= 0 would let through.
  if (!(aspect > 0.0)) {
    aspect = 1.0;
    std::memcpy(s.format + 24, &aspect, 8);
  }
  s.output.pixelAspect = aspect;
  return s;
}

// The request's own slices; kept per thread so that a warm requester
// allocates nothing.
std::vector<tKVVIDEOSLICE>& SupplySlices() {
  // Requests on one thread take turns with this list, and each one empties it at its start. A
  // builder that made another request on the same thread would lose the outer request's slices.
  thread_local std::vector<tKVVIDEOSLICE> slices;
  return slices;
}

// The builder's free callback gives up what each slice holds; clearing the list keeps its capacity
// for the next request.
void SupplyFreeSlices(std::vector<tKVVIDEOSLICE>& slices) {
  const tKVVIDEOSLICEBUILDER* builder = g_supplyBuilder.load();
  for (tKVVIDEOSLICE& s : slices) {
    if (builder != nullptr && builder->free != nullptr) builder->free(&s);
  }
  slices.clear();
}

HRESULT SupplyBuildOne(tKVPROJECT* project, int64_t time, int fieldMode, const tKVVIDEOCOMPOUTPUT& output,
                       std::vector<tKVVIDEOSLICE>& slices) {
  const tKVVIDEOSLICEBUILDER* builder = g_supplyBuilder.load();
  // S_FALSE means there is nothing to show, and the request ends with it instead of trying again.
  if (builder == nullptr || builder->build == nullptr) return S_FALSE;
  tKVVIDEOSLICE slice{};
  const HRESULT hr = builder->build(project, time, fieldMode, &output, &slice);
  if (hr != S_OK) return hr;
  // Set after the build, over whatever the builder left there, because SupplyCompose pairs fields
  // by this mode and numbers window frames by this time.
  slice.fieldMode = fieldMode;
  slice.time = time;
  slices.push_back(slice);
  return S_OK;
}

// Slices for the frame's time (and the blending window's times).
HRESULT SupplyBuildSlices(tKVPROJECT* project, const FrameSupplySettings& s, const int64_t* times, int count,
                          std::vector<tKVVIDEOSLICE>& slices) {
  const bool rendering = Host_IsBusy() != FALSE;
  const bool fullSize = s.divisorX == 1 && s.divisorY == 1;
  // Fields get separate slices only for interlaced output at quality 3 or more, and then only in a
  // render or at full size. A preview with a divisor of 2 gets one slice per time.
  const bool separate = (s.fieldOrder == 1 || s.fieldOrder == 2) && s.quality >= 3 && (rendering || fullSize);
  const tKVVIDEOSLICEBUILDER* builder = g_supplyBuilder.load();
  // Room for two fields per time, so that the list does not have to move while it fills.
  if (slices.capacity() < size_t(count) * 2) slices.reserve(size_t(count) * 2);
  for (int i = 0; i < count; ++i) {
    if (separate) {
      // Field order 1 builds mode 2 first and then mode 3; order 2 builds them the other way
      // round.
      const int first = s.fieldOrder == 1 ? 2 : 3, second = first == 2 ? 3 : 2;
      HRESULT hr = SupplyBuildOne(project, times[i], first, s.output, slices);
      if (hr != S_OK) return hr;
      // The second field lies half a frame later: at 25 frames per second, 10000000 / 25 / 2 =
      // 200000 ticks. A failure here leaves the first field's slice in the list for the caller to
      // free.
      hr = SupplyBuildOne(project, times[i] + int64_t(kSupplyTicks / s.rate / 2.0), second, s.output, slices);
      if (hr != S_OK) return hr;
      tKVVIDEOSLICE& a = slices[slices.size() - 2];
      tKVVIDEOSLICE& b = slices.back();
      // Fields showing the same picture are composed once.
      if (builder->signature != nullptr && builder->signature(&a) == builder->signature(&b) &&
          a.flaggedLayers == 0 && b.flaggedLayers == 0) {
        // Mode 0 makes SupplyCompose treat the remaining slice as a whole frame; left at 2 or 3 it
        // would be paired with the slice of the next time.
        a.fieldMode = 0;
        if (builder->free != nullptr) builder->free(&b);
        slices.pop_back();
      }
    } else {
      // Mode 1 is for progressive output under the same quality and size conditions. Everything
      // else in this branch, reduced interlaced previews included, gets mode 0.
      const int mode = s.fieldOrder == 0 && s.quality >= 3 && (rendering || fullSize) ? 1 : 0;
      const HRESULT hr = SupplyBuildOne(project, times[i], mode, s.output, slices);
      if (hr != S_OK) return hr;
    }
  }
  return S_OK;
}

// One or two slices (a field pair) into a frame of the main pool.
HRESULT SupplyCompose(std::vector<tKVVIDEOSLICE>& slices, tKVVIDEORENDERCTX* ctx, const FrameSupplySettings& s,
                      int64_t time, bool blending, tKVFRAMEBUF** out) {
  *out = nullptr;
  // Without blending this holds the latest frame, and an earlier one is released when replaced.
  // With blending it stays null until the window is blended, unless a direct slice ends the loop.
  tKVFRAMEBUF* result = nullptr;
  bool direct = false;
  for (size_t i = 0; i < slices.size(); ++i) {
    tKVVIDEOSLICE& slice = slices[i];
    tKVFRAMEBUF* frame = nullptr;
    const HRESULT hr = VideoComp_RenderSlice(&slice, ctx, &frame, slice.fieldMode, s.format, FALSE);
    if (hr != S_OK) {
      VideoFrame_Release(result);
      return hr;
    }
    // A direct slice's frame is handed out as it is: the remaining slices are not composed, and
    // the flag skips the blend after the loop.
    if (slice.flags & KVSLICE_DIRECT) {
      VideoFrame_Release(result);
      result = frame;
      direct = true;
      break;
    }
    if ((slice.fieldMode == 2 || slice.fieldMode == 3) && i + 1 < slices.size()) {
      // The second field's rows are about to be written into this frame, and shared pixels belong
      // to someone else. The clone releases the lent frame, so only the new pointer is used from
      // here on.
      if (frame->flags & KVFRAME_SHARED) frame = FramePool_Clone(&ctx->mainPool, frame, nullptr, &ctx->diag);
      // Advancing the index uses up the partner, so the loop does not compose it again as a frame
      // of its own.
      tKVVIDEOSLICE& next = slices[++i];
      tKVFRAMEBUF* other = nullptr;
      // If the second field cannot be composed, the frame goes on as the first one left it and the
      // request still succeeds.
      if (VideoComp_RenderSlice(&next, ctx, &other, next.fieldMode, s.format, FALSE) == S_OK && other != nullptr) {
        KvDibMergeFields(frame->image, frame->bits, VideoFrame_Stride(frame), other->image, other->bits,
                         VideoFrame_Stride(other), next.fieldMode == 2 ? 1 : 0, 0);
        VideoFrame_Release(other);
      }
    }
    if (blending) {
      // Turns the slice's time back into a frame number. Rounding matters: frame 1 at 30 per
      // second was stored as 333333 ticks, which gives 0.99999 here and would truncate to 0. For a
      // field pair this is the first field's time, so the half-frame offset stays out.
      FrameWindow_Store(ctx->blendWindow, frame->image, frame->bits, VideoFrame_Stride(frame),
                        int64_t(std::llround(double(slice.time) / kSupplyTicks * s.rate)));
      // Released straight after storing, so a long window does not tie up one pool record per
      // time.
      VideoFrame_Release(frame);
    } else {
      VideoFrame_Release(result);
      result = frame;
    }
  }
  if (blending && !direct) {
    // The blend needs a destination of its own, since the composed frames have already gone back
    // to their pools.
    result = FramePool_Acquire(&ctx->mainPool, TRUE, &ctx->diag);
    FrameWindow_Blend(ctx->blendWindow, result->image, result->bits, VideoFrame_Stride(result), time, nullptr);
  }
  *out = result;
  return result != nullptr ? S_OK : S_FALSE;
}

// Records of the exhausted slot that still hold a stream's frame go back.
void SupplyReleaseLent(tKVVIDEORENDERCTX* ctx) {
  for (tKVFRAMEPOOL* pool : {&ctx->mainPool, &ctx->secondaryPool, &ctx->passPool, &ctx->convertPool}) {
    if (pool->records == nullptr) continue;
    for (tKVFRAMEBUF* r : *pool->records) {
      // Only records with an owner are released, because those keep a stream's frame on loan. The
      // release clears the owner, so a second pass would skip them.
      if (r->useCount != 0 && r->release != nullptr && r->owner != nullptr) VideoFrame_Release(r);
    }
  }
}

HRESULT SupplyReportExhaustion(tKVVIDEORENDERCTX* ctx) {
  tKVVIDEODIAG& d = ctx->diag;
  // A code of S_OK means no pool has filled in the diagnosis, so there are no details to report.
  if (d.code == S_OK) return E_FAIL;
  // The same code is reported once per context; otherwise each further frame request would add the
  // same details and post the messages again.
  if (d.code != d.lastReported) {
    KvErrorHandler_DetailsAddString(d.code, u"cxAlloc = %d, cyAlloc = %d, cBuffersAllocated = %d", d.width, d.height,
                                    d.records);
    for (int i = 0; i < 32; ++i) KvErrorHandler_DetailsAddString(d.code, u"ESP[%02d] = %08X", i, d.stack[i]);
    d.lastReported = d.code;
    SupplyReleaseLent(ctx);
    if (!Host_IsBusy()) {
      if (HWND frame = Host_FrameWindow()) {
        // Posted, not sent: the slot is still locked here, and a send would wait for the window's
        // thread.
        PostMessageW(frame, kSupplyPoolFailedMessage, 0, 0);
        PostMessageW(frame, kSupplyCommand, kSupplyClosePreview, 0);
      }
    }
  }
  // Makes sure the caller sees a failure even if the recorded code is not a negative one.
  return d.code < 0 ? d.code : E_FAIL;
}

// Hands the frame out in the slot's pixel type.
tKVFRAMEBUF* SupplyConvert(tKVVIDEORENDERCTX* ctx, tKVFRAMEBUF* frame) {
  // The tested bit has the same value as KVFRAME_DIRECT, so frames read straight from a stream
  // pass through unconverted.
  if (frame->flags & kSupplyUnconverted) return frame;
  const int type = KvGetPixelType(frame->image);
  // The clone copies into the convert pool's pixel type and releases the original, so the caller
  // must go on with the returned record only.
  if (ctx->convertPool.pixelType != KVPT_NONE && type != ctx->convertPool.pixelType) {
    return FramePool_Clone(&ctx->convertPool, frame, nullptr, &ctx->diag);
  }
  // Relies on the order of the pixel type constants: types outside the range from KVPT_PAL4 to
  // KVPT_RGB32 are copied into the main pool's type.
  if (type < KVPT_PAL4 || type > KVPT_RGB32) return FramePool_Clone(&ctx->mainPool, frame, nullptr, &ctx->diag);
  return frame;
}

}  // namespace

// Only the pointer is kept, so the builder must outlive the requests that use it. Null takes it
// away, and requests then end with S_FALSE.
void VideoFrames_SetSliceBuilder(const tKVVIDEOSLICEBUILDER* builder) { g_supplyBuilder.store(builder); }
void VideoFrames_SetDirectDevice(const tKVVIDEODIRECTDEVICE* device) { g_supplyDevice.store(device); }

// Null means the slot's resources are not built; requests use this as their test for readiness.
tKVVIDEORENDERCTX* VideoSlot_RenderContext(tKVVIDEOSLOT* slot) {
  return slot != nullptr && slot->built ? static_cast<tKVVIDEORENDERCTX*>(slot->resources) : nullptr;
}

HRESULT VideoFrames_Start() {
  std::lock_guard<std::mutex> hold(g_frameSupplyLock);
  // A second start succeeds without listing the devices again; only a stop and a new start refresh
  // the lists.
  if (g_frameSupply != nullptr) return S_OK;
  g_frameSupply = new (std::nothrow) FrameSupplyService();
  if (g_frameSupply == nullptr) return E_OUTOFMEMORY;
  PlatComPtr<IKvEnumVideoOutputs> outputs;
  // A missing enumerator is no error: the list just stays empty and the start still succeeds.
  if (SUCCEEDED(Transport_QueryInternalInterface(IID_IKvEnumVideoOutputs, outputs.putVoid())) && outputs != nullptr) {
    IKvVideoOutput* item = nullptr;
    ULONG fetched = 0;
    while (outputs->Next(1, &item, &fetched) == S_OK && fetched == 1)
      g_frameSupply->outputs.push_back(PlatComPtr<IKvVideoOutput>::Adopt(item));
  }
  PlatComPtr<IKvEnumVideoInputs> inputs;
  if (SUCCEEDED(Transport_QueryInternalInterface(IID_IKvEnumVideoInputs, inputs.putVoid())) && inputs != nullptr) {
    IKvVideoInput* item = nullptr;
    ULONG fetched = 0;
    while (inputs->Next(1, &item, &fetched) == S_OK && fetched == 1)
      g_frameSupply->inputs.push_back(PlatComPtr<IUnknown>::Adopt(item));
  }
  return S_OK;
}

void VideoFrames_Stop() {
  std::lock_guard<std::mutex> hold(g_frameSupplyLock);
  if (g_frameSupply == nullptr) return;
  delete g_frameSupply;
  g_frameSupply = nullptr;
}

// 0 asks for outputs, any other value for inputs. Before the start and after the stop the count is
// 0.
LONG VideoFrames_GetOutputCount(int which) {
  std::lock_guard<std::mutex> hold(g_frameSupplyLock);
  if (g_frameSupply == nullptr) return 0;
  return LONG(which == 0 ? g_frameSupply->outputs.size() : g_frameSupply->inputs.size());
}

// The pointer is borrowed: no reference is added for the caller, so it may only be relied on until
// VideoFrames_Stop drops the list's own.
IKvVideoOutput* VideoFrames_GetOutput(LONG index) {
  std::lock_guard<std::mutex> hold(g_frameSupplyLock);
  if (g_frameSupply == nullptr || index < 0 || size_t(index) >= g_frameSupply->outputs.size()) return nullptr;
  return g_frameSupply->outputs[size_t(index)].get();
}

// On S_OK the slot stays locked and the record in use, so each success needs one matching
// VideoFrames_ReleaseFor. With any other result the slot is unlocked and there is nothing to
// release.
HRESULT Engine_RenderFromCookedSlices(tKVPROJECT* project, int64_t projectFrame, LONG slotIndex,
                                      BITMAPINFOHEADER** header, void** pixels, LONG* stride, tKVFRAMEBUF** record,
                                      float* fillColour, DWORD flags, void* directTarget) {
  // The target counts only together with its flag; without it the request takes the composing
  // path.
  if (!(flags & KVFRAMEREQ_DIRECT)) directTarget = nullptr;
  if (header) *header = nullptr;
  if (pixels) *pixels = nullptr;
  if (record) *record = nullptr;
  std::vector<tKVVIDEOSLICE>& slices = SupplySlices();
  SupplyFreeSlices(slices);

  // Settle the slices against the slot's settings.
  tKVVIDEOSLOT* slot = nullptr;
  FrameSupplySettings settings{};
  int64_t frameTime = 0;
  bool blending = false;
  for (;;) {
    slot = Project_LockVideoSlot(project, slotIndex, 0);
    if (slot == nullptr) return E_INVALIDARG;
    // The slot exists but its resources are not built. The lock is dropped before yielding, so
    // that another thread can build them.
    if (!VideoSlot_RenderContext(slot)) {
      Project_UnlockVideoSlot(project, slot, 0, FALSE);
      Sleep(0);
      continue;
    }
    const LONG changes = slot->changes;
    tKVVIDEORENDERCTX* ctx = VideoSlot_RenderContext(slot);
    settings = SupplyCopySettings(slot, ctx);
    // Adding 0.5 before the truncation rounds to the nearest tick: frame 2 at 30 per second is
    // 666666.67 and becomes 666667.
    frameTime = int64_t(1.0 / settings.rate * double(projectFrame) * kSupplyTicks + 0.5);
    int64_t times[kSupplyMaxTimes] = {frameTime};
    int timeCount = 1;
    // Blending needs a window longer than one frame: at 25 per second a frame lasts 0.04 seconds,
    // so a length of 0.1 blends and 0.02 does not.
    blending = settings.blending && 1.0 / settings.rate < settings.blendLength && settings.quality > 2;
    if (blending && ctx->blendWindow != nullptr) {
      // The project's frames around this one, blended at the output rate.
      tKVFRAMEWINDOW* w = ctx->blendWindow;
      FrameWindow_ClearKeys(w);
      FrameWindow_Configure(w, settings.blendLength, settings.rate, settings.fieldOrder, SIZE{ctx->width, ctx->height});
      int64_t frames[KVFRAMEWINDOW_SLOTS];
      FrameWindow_ListNeeded(w, frameTime, frames, &timeCount);
      for (int i = 0; i < timeCount; ++i) times[i] = int64_t(double(frames[i]) / settings.rate * kSupplyTicks + 0.5);
      // With no frames needed the loop above has not run, so times[0] is still the frame's own
      // time and one plain slice is built.
      if (timeCount == 0) blending = false, timeCount = 1;
    } else {
      blending = false;
    }
    // Unlocked before the project's lock is taken, and the block below ends before the slot is
    // locked again, so this loop does not hold both at once.
    Project_UnlockVideoSlot(project, slot, 0, FALSE);

    HRESULT built = S_FALSE;
    {
      ProjectLock lock(project, ProjectLock::kRead);
      if (Project_GetVideo(project, nullptr)) built = SupplyBuildSlices(project, settings, times, timeCount, slices);
    }
    // No builder, no video in the project or nothing to show. The slot is not locked at this
    // point, so only the slices need freeing.
    if (built == S_FALSE) {
      SupplyFreeSlices(slices);
      return S_FALSE;
    }

    slot = Project_LockVideoSlot(project, slotIndex, 0);
    const bool ready = VideoSlot_RenderContext(slot) != nullptr;
    // The only way out of the loop into composing, and it keeps the slot locked. An equal change
    // count shows that the copied settings still match the slot.
    if (ready && slot->changes == changes && SUCCEEDED(built)) break;
    // A failed build is final even if the slot changed meanwhile; the caller gets opaque black as
    // its fill colour.
    if (ready && FAILED(built)) {
      if (fillColour) {
        const float black[4] = {0, 0, 0, 1};
        std::memcpy(fillColour, black, sizeof black);
      }
      Project_UnlockVideoSlot(project, slot, 0, FALSE);
      SupplyFreeSlices(slices);
      return built;
    }
    // The slot changed or lost its resources during the build, so these slices may have the wrong
    // size or rate. They are dropped and the settings read afresh.
    Project_UnlockVideoSlot(project, slot, 0, FALSE);
    SupplyFreeSlices(slices);
    if (!ready) Sleep(0);
  }
  slot->frameStatus |= kSupplySettled;
  tKVVIDEORENDERCTX* ctx = VideoSlot_RenderContext(slot);

  // Compose, under the guard that turns pool exhaustion into a failure.
  HRESULT hr = S_FALSE;
  tKVFRAMEBUF* frame = nullptr;
  try {
    bool done = false;
    const tKVVIDEODIRECTDEVICE* device = g_supplyDevice.load();
    // The device path needs exactly one slice, which rules out field pairs and blending over
    // several times, and it is not used while the host is busy.
    if (slices.size() == 1 && device != nullptr && device->enabled() && !Host_IsBusy()) {
      if (void* target = device->lockFrameBuffer()) {
        // Only a device that takes the stream's coded frames gets them as
        // they are; any other gets the composed picture.
        done = VideoComp_CanReadDirect(&slices[0], ctx, target, settings.fieldOrder, nullptr) == 1 &&
               VideoComp_ReadDirectFrame(&slices[0], ctx, &frame, target, settings.fieldOrder, nullptr) == 1;
        // Unlocked whether or not the read worked; when it did not, the frame is composed below.
        device->unlock();
        hr = done ? S_OK : S_FALSE;
      }
    } else if (directTarget != nullptr) {
      // Set before the attempt, so there is no fallback here: a caller with its own target gets
      // the stream's frame or S_FALSE, not a composed picture.
      done = true;
      hr = slices.size() == 1 &&
                   VideoComp_ReadDirectFrame(&slices[0], ctx, &frame, directTarget, settings.fieldOrder, nullptr) == 1
               ? S_OK
               : S_FALSE;
    }
    if (!done) hr = SupplyCompose(slices, ctx, settings, frameTime, blending, &frame);
    // Kept inside the guard because the conversion may acquire a record and so may throw as well.
    if (hr == S_OK) frame = SupplyConvert(ctx, frame);
  } catch (const KvFramePoolExhausted&) {
    hr = SupplyReportExhaustion(ctx);
    // The record may already have been given back while the exhaustion was reported, so the
    // pointer is dropped to keep the release below from running on it again.
    frame = nullptr;
  }
  SupplyFreeSlices(slices);
  if (hr != S_OK) {
    VideoFrame_Release(frame);
    Project_UnlockVideoSlot(project, slot, 0, FALSE);
    return hr;
  }
  // These point into the record, not at copies, so they are valid only until the record is
  // released.
  if (header) *header = frame->image;
  if (pixels) *pixels = frame->bits;
  if (stride) *stride = VideoFrame_Stride(frame);
  if (record) *record = frame;
  return S_OK;
}

HRESULT VideoFrames_ReleaseFor(tKVPROJECT* project, LONG slotIndex, tKVFRAMEBUF* record) {
  // The record goes back before the slot is unlocked, because the pools have no lock of their own
  // and rely on the slot's.
  if (record != nullptr && record->release != nullptr) record->release(record, record->ownerContext, record->owner);
  Project_UnlockVideoSlotAt(project, slotIndex, 0, FALSE);
  return S_OK;
}

// Always serves the host's current project; the stream frame and the format are ignored, and the
// status is just set to 0.
HRESULT VideoFrames_Request(int64_t projectFrame, int64_t /*streamFrame*/, LONG slotIndex, BITMAPINFOHEADER** header,
                            const BYTE* /*format*/, void** pixels, LONG* stride, DWORD* status, tKVFRAMEBUF** record,
                            float* fillColour, DWORD flags, void* directTarget) {
  if (status) *status = 0;
  return Engine_RenderFromCookedSlices(Host_CurrentProject(), projectFrame, slotIndex, header, pixels, stride,
                                       record, fillColour, flags, directTarget);
}

// Looks up the current project again, so it must still be the one the frame was requested from;
// the slot is found in it by index.
HRESULT VideoFrames_Release(LONG slotIndex, DWORD, void*, tKVFRAMEBUF* record) {
  return VideoFrames_ReleaseFor(Host_CurrentProject(), slotIndex, record);
}
