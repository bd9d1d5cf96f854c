// The preview's time line on the hardware output port that carries it: the
// preview runs from a source anchor at the port's own rate and direction,
// wraps in its own loop and stops at its own end, so the transport can ask
// where the preview is whatever the project's play position.
#include "tarnk/core/startup/timebase.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/engine/graphports.h"
#include "tarnk/engine/looparith.h"
#include "tarnk/engine/portplaystate.h"

namespace kvengine {

namespace {

// x + 0.5 truncated toward zero.
int64_t Rnd(double x) { return KvSaturatingInt64(x + 0.5); }

}  // namespace

DWORD CKvHardwarePort::PreviewRate() const {
  return connection_.nSamplesPerSec ? connection_.nSamplesPerSec : context_->Format().nSamplesPerSec;
}

HRESULT CKvHardwarePort::SetCarriesPreview(BOOL flag) {
  PlatCriticalSectionLock hold(&previewLock_);
  carriesPreview_ = flag ? 1 : 0;
  previewRenderFrame_ = 0;
  return S_OK;
}

bool CKvHardwarePort::CarriesPreview() const {
  PlatCriticalSectionLock hold(&previewLock_);
  return carriesPreview_ != 0;
}

CKvMixerPort* CKvHardwarePort::PreviewInput() const {
  for (DWORD i = 0; i < inputs_.Count(); ++i)
    if (inputs_[i].port->GetBusType() == KVBUS_PREVIEW) return inputs_[i].port;
  return nullptr;
}

// The end is kept in full: a long preview's end frame does not wrap.
HRESULT CKvHardwarePort::SetPreviewEnd(int64_t time) {
  PlatCriticalSectionLock hold(&previewLock_);
  previewEndTime_ = time;
  previewEndFrame_ = KvTimeToFrames(time, PreviewRate());
  return S_OK;
}

HRESULT CKvHardwarePort::SetPreviewLoop(int64_t position, const _tag_looppoint* loop) {
  PlatCriticalSectionLock hold(&previewLock_);
  const DWORD rate = PreviewRate();
  if (loop) {
    _tag_looppoint& L = previewLoop_;
    if (loop->startTime != -1) L.startTime = loop->startTime;
    L.startFrames = KvTimeToFrames(L.startTime, rate);
    if (loop->lengthTime != -1) L.lengthTime = loop->lengthTime;
    L.lengthFrames = KvTimeToFrames(L.lengthTime, rate);
    L.maxPasses = loop->maxPasses;
    L.looping = loop->looping;
    L.loopingCopy = loop->loopingCopy;
  }
  if (position >= 0) previewRenderFrame_ = KvTimeToFrames(position, rate);
  return S_FALSE;
}

HRESULT CKvHardwarePort::PortSeekPreview(int64_t time, int64_t end, const _tag_looppoint* loop) {
  if (CarriesPreview())
    if (CKvMixerPort* bus = PreviewInput()) KV_RETURN_IF_FAILED(KvPortSeek(bus, time, end));
  SetPreviewLoop(time, loop);
  if (end >= 0) SetPreviewEnd(end);
  if (time >= 0) {
    PlatCriticalSectionLock hold(&previewLock_);
    const int64_t frame = KvTimeToFrames(time, PreviewRate());
    previewSourceAnchor_ = previewRenderFrame_ = frame;
    previewRenderCounter_ = 0;
    previewRenderWraps_ = 0;
  }
  return S_OK;
}

HRESULT CKvHardwarePort::GetPreviewFrame(int64_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  if (!device_) return E_UNEXPECTED;
  const int64_t start = PreviewDeviceStart();
  if (!(Flags() & kPortPreviewStarted) || start < 0) return S_OK;
  int64_t p = 0;
  device_->GetPositionFrames(&p);
  const int64_t d = start < p ? p - start : 0;
  const double rate = rate_.load(std::memory_order_acquire);
  const bool reverse = (Flags() & kPortReverseRequested) != 0;

  PlatCriticalSectionLock hold(&previewLock_);
  const int64_t step = Rnd(static_cast<double>(d - previewDeviceAnchor_) * rate);
  int64_t f = reverse ? previewSourceAnchor_ - step : previewSourceAnchor_ + step;
  _tag_looppoint& L = previewLoop_;
  if (KVMixer_AdjustforLoop(L, previewSourceAnchor_, f, reverse ? 1 : 0) == S_OK) {
    // A wrapped frame lies inside the loop, so the anchors move onto its
    // boundary and the device anchor counts back from now.
    previewDeviceAnchor_ = d;
    if (previewLoopCounter_ != 0) --previewLoopCounter_;
    if (!reverse) {
      previewSourceAnchor_ = L.startFrames;
      if (rate != 0.0) previewDeviceAnchor_ = d - Rnd(static_cast<double>(f - previewSourceAnchor_) / rate);
    } else {
      previewSourceAnchor_ = L.startFrames + L.lengthFrames;
      if (rate != 0.0) previewDeviceAnchor_ = d - Rnd(static_cast<double>(previewSourceAnchor_ - f) / rate);
    }
  }
  if (f < 0) f = 0;
  if (f > previewEndFrame_) f = previewEndFrame_;
  if (!reverse && f < previewSourceAnchor_) {
    f = previewSourceAnchor_;
    if (f > previewEndFrame_) f = previewEndFrame_;
  }
  previewCurrentFrame_ = f;
  *out = f;
  return S_FALSE;
}

HRESULT CKvHardwarePort::GetPreviewTime(int64_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  if (!device_) return E_UNEXPECTED;
  int64_t frame = 0;
  KV_RETURN_IF_FAILED(GetPreviewFrame(&frame));
  PlatCriticalSectionLock hold(&previewLock_);
  *out = frame == previewEndFrame_ ? previewEndTime_ : KvSamplesToNanoTime(frame, portFormat_.nSamplesPerSec);
  return S_OK;
}

void CKvHardwarePort::GetLastBlock(int64_t* position, DWORD* kind) const {
  if (position) *position = lastBlockPosition_.load(std::memory_order_acquire);
  if (kind) *kind = lastBlockKind_.load(std::memory_order_acquire);
}

// The block position the port reports while it renders: while started,
// where the block information says it plays, or its own render position.
void CKvHardwarePort::ReportBlock(const KvBlockInfo* info) {
  const DWORD kind = info ? info->At<DWORD>(kBlockInfoKind) : 4;
  int64_t position = 0;
  if (Flags() & kPortStarted) position = info ? info->At<int64_t>(kBlockInfoTickPosition) : playPosition_;
  lastBlockPosition_.store(position, std::memory_order_release);
  lastBlockKind_.store(kind, std::memory_order_release);
}

void CKvHardwarePort::CuePreviewLine(int64_t frame) {
  PlatCriticalSectionLock hold(&previewLock_);
  previewRenderFrame_ = previewSourceAnchor_ = previewCurrentFrame_ = frame;
  previewRenderCounter_ = 0;
  previewRenderWraps_ = 0;
}

void CKvHardwarePort::StartPreviewLine(int64_t deviceAnchor) {
  PlatCriticalSectionLock hold(&previewLock_);
  previewDeviceAnchor_ = deviceAnchor;
  ClearPreviewDeviceStart();  // until the render pass plays the first block
}

void CKvHardwarePort::StopPreviewLine() {
  PlatCriticalSectionLock hold(&previewLock_);
  previewCurrentFrame_ = 0;
  previewLoopCounter_ = 0;
  ClearPreviewDeviceStart();
}

void CKvHardwarePort::HoldPreviewLine() {
  PlatCriticalSectionLock hold(&previewLock_);
  previewRenderFrame_ = previewSourceAnchor_ = 0;
  previewRenderCounter_ = 0;
  previewRenderWraps_ = 0;
}

void CKvHardwarePort::ReleasePreviewLine() {
  PlatCriticalSectionLock hold(&previewLock_);
  previewRenderFrame_ = 0;
  previewRenderCounter_ = 0;
  previewLoopCounter_ = 0;
}

HRESULT CKvHardwarePort::RenderPreviewInto(const KvBlockCall& c) {
  if (!CarriesPreview()) return KVS_NOTHINGTOPLAY;
  CKvMixerPort* bus = PreviewInput();
  if (!bus) return KVS_NOTHINGTOPLAY;
  KvBlockCall call = c;
  call.callerType = KVBUS_HARDWARE;
  call.pairMask = 3;
  if (c.info) {
    // The preview keeps the block's tempo and value; its position and loop
    // are its own, not the driver's.
    previewInfo_ = *c.info;
    previewInfo_.Put<DWORD>(kBlockInfoValid, previewInfo_.At<DWORD>(kBlockInfoValid) & 0x30);
    call.info = &previewInfo_;
  }
  return static_cast<CKvMixerBus*>(bus)->RenderPreview(call);
}

// The preview's source block, added to the staged project block: rendered
// from the preview's own render frame up to its end (or its loop's end),
// then advanced and wrapped in its own loop. The passes own the frame; a
// seek that lands while the block renders wins over the advance.
void CKvHardwarePort::RenderPreviewSource(LONG block, double rate, bool reverse, const KvBlockInfo* info) {
  int64_t position = 0;
  int64_t end = 0;
  _tag_looppoint loop{};
  {
    PlatCriticalSectionLock hold(&previewLock_);
    if (!carriesPreview_) return;
    if (previewRenderCounter_ == 0) previewLoopStart_ = previewRenderFrame_;
    position = previewRenderFrame_;
    loop = previewLoop_;
    end = previewEndFrame_ > 0 ? previewEndFrame_ : INT64_MAX;
  }
  const int64_t loopEnd = loop.startFrames + loop.lengthFrames;
  if (loop.looping && previewLoopStart_ <= loopEnd) end = loopEnd;
  previewRenderFlags_ &= ~kCallWriteInPlace;
  if (reverse ? position <= 0 : position > end) return;

  KvBlockCall call;
  call.destination = staging_;
  call.position = reverse ? position - block : position;
  if (call.position < 0) call.position = 0;
  call.frames = static_cast<DWORD>(block);
  call.flags = previewRenderFlags_;
  call.rate = reverse ? -rate : rate;
  call.loop = &loop;
  call.info = info;
  if (FAILED(RenderPreviewInto(call))) return;

  int64_t next = reverse ? position - block : position + block;
  if (next < 0) next = 0;
  previewRenderFlags_ &= ~kCallLoopCrossed;
  const bool wrapped = KVMixer_AdjustforLoop(loop, previewLoopStart_, next, reverse ? 1 : 0) == S_OK;
  if (wrapped) {
    previewLoopStart_ = loop.startFrames;
    previewRenderFlags_ |= kCallLoopCrossed;
  }
  PlatCriticalSectionLock hold(&previewLock_);
  if (previewRenderFrame_ != position) return;
  previewRenderFrame_ = next;
  ++previewRenderCounter_;
  if (wrapped) ++previewRenderWraps_;
}

bool CKvHardwarePort::PreviewAtStart() const {
  PlatCriticalSectionLock hold(&previewLock_);
  return carriesPreview_ && previewRenderFrame_ <= 0;
}

void CKvHardwarePort::MarkPreviewDeviceStart() {
  int64_t expected = -1;
  if (previewDeviceStart_.load(std::memory_order_acquire) < 0)
    previewDeviceStart_.compare_exchange_strong(expected, sampleCounter_.load(), std::memory_order_acq_rel);
}

}  // namespace kvengine
