// The transport passes: cue, start, stop, seek, arm and preview walk every
// port of the graph and move it to its new play state. When a device
// transport drives the mixer from outside, it is asked first and a request
// it takes over skips the local pass.
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/playroad.h"
#include "tarnk/engine/portplaystate.h"

namespace kvengine {

namespace {

// Times in this file count units of 100 ns. Both seek passes raise a shorter loop length to this
// value, so 0 or 4000 becomes 10000, while -1 is left alone because it means that the length does
// not change.
constexpr int64_t kPassMinimumLoop = 10000;  // 1 ms
// Marks "no value" in loop times, the last seek, the last sent positions and the play start
// sample, since 0 is a real position for them.
constexpr int64_t kPassNone = -1;
// Transport bits the passes keep.
constexpr DWORD kPassCueing = 0x80;
constexpr DWORD kPassStarting = 0x100;
constexpr DWORD kPassStopping = 0x200;
constexpr DWORD kPassListening = 0x2000;
constexpr DWORD kPassPreviewCued = 0x40000;
constexpr DWORD kPassPreviewStarting = 0x200000;
constexpr DWORD kPassPreviewCueing = 0x400000;
constexpr DWORD kPassPreviewStopping = 0x800000;
// Source messages of the passes.
constexpr DWORD kPassMsgSeeked = 6;
constexpr DWORD kPassMsgCue = 8;
constexpr DWORD kPassMsgStarted = 9;
constexpr DWORD kPassMsgStopped = 10;
constexpr DWORD kPassMsgLocate = 12;
constexpr DWORD kPassMsgPreviewStopped = 14;
constexpr DWORD kPassMsgPreviewSeeked = 18;
constexpr size_t kPassInfoNoPrime = 0xb0;

void PassSetBits(KvRenderContext& c, DWORD bits) {
  // The lock keeps this read-modify-write from losing a bit that another thread changes under the
  // same lock at that moment.
  PlatCriticalSectionLock hold(&c.lock);
  c.transportState |= bits;
}
void PassClearBits(KvRenderContext& c, DWORD bits) {
  PlatCriticalSectionLock hold(&c.lock);
  c.transportState &= ~bits;
}

// The position a driver's block information gives for its kind.
int64_t PassInfoPosition(const KvBlockInfo& info) {
  switch (info.At<DWORD>(kBlockInfoKind)) {
    case 2: return info.At<int64_t>(kBlockInfoTickPosition);
    case 4: return info.At<int64_t>(kBlockInfoPosition);
    default: return info.At<int64_t>(kBlockInfoSamplePosition);
  }
}

// A driver's position is in frames; the passes take times. The driver's
// rate when it gives one, else the mixing rate.
int64_t PassInfoTime(const KvBlockInfo& info, DWORD mixingRate) {
  const DWORD rate = info.At<DWORD>(kBlockInfoSampleRate) ? info.At<DWORD>(kBlockInfoSampleRate) : mixingRate;
  // With neither a driver rate nor a mixing rate there is nothing to convert by, so the time is 0.
  // Otherwise 48000 frames at 48000 Hz become 10000000, one second.
  return rate ? KvFramesToTime(PassInfoPosition(info), rate) : 0;
}

// Copies a seek's loop into a kept loop point: times that are not -1, their
// frames again, the word at 0x20 and the enabled word.
void PassCopyLoop(_tag_looppoint& to, const _tag_looppoint& from, DWORD rate) {
  // The frames that came with the loop are ignored and worked out again at the mixing rate, so
  // time and frames cannot disagree: 5000000 at 48000 Hz gives 24000 frames. A time of -1 keeps
  // both old values.
  if (from.startTime != kPassNone) {
    to.startTime = from.startTime;
    to.startFrames = KvTimeToFrames(to.startTime, rate);
  }
  if (from.lengthTime != kPassNone) {
    to.lengthTime = from.lengthTime;
    to.lengthFrames = KvTimeToFrames(to.lengthTime, rate);
  }
  // Unlike the times, the pass count has no "keep" value and is overwritten by each copy.
  to.maxPasses = from.maxPasses;
  // A looping word of -1 keeps the present on or off state, so a seek can move the loop points
  // without switching the loop.
  if (from.looping != -1) to.looping = to.loopingCopy = from.looping;
  to.reserved1 = 0;
}

}  // namespace

void KvPlayRoad::AddRecordInput(CKvRecordInput* input) {
  recordInputs_.emplace_back(input);
}

HRESULT KvPlayRoad::CueAt(int64_t time) { return CuePass(time, 1, nullptr); }

// Cue and start on the graph's own, without asking a device transport.
HRESULT KvPlayRoad::PlayFrom(int64_t time) {
  HRESULT hr = CuePass(time, 1, nullptr);
  if (SUCCEEDED(hr)) hr = StartPass(time, 1, nullptr);
  // A failed cue or start may leave some ports cued or started already. StopPlay takes those back
  // and tells the source that play has ended.
  if (FAILED(hr)) StopPlay();
  return hr;
}

HRESULT KvPlayRoad::StopPlay() {
  // The ports stop first, so the source hears of the stop once the pass over them is complete.
  StopPass(nullptr);
  KvCallSourceLocked(ctx_, kPassMsgStopped, 0, 0, 0, nullptr);
  return S_OK;
}

// Readies the source first, then the record inputs, the buses and last the hardware ports. A port
// that fails ends the pass at once with the earlier ports still cued, so the callers here follow a
// failure with a stop.
HRESULT KvPlayRoad::CuePass(int64_t t, DWORD, const KvBlockInfo* info) {
  PassSetBits(ctx_, kPassCueing);
  // MIDI ports are not opened by this engine yet: their cue pass has nothing to do.
  const DWORD rate = ctx_.Format().nSamplesPerSec;
  const int64_t f = KvPortFramesOf(t, rate);
  {
    // KvCallSourceLocked takes this lock again inside the scope, so the code relies on the lock
    // being re-entrant. Holding it across both calls keeps the cue message, the cleared positions
    // and the first report together.
    PlatCriticalSectionLock hold(&ctx_.lock);
    const LONG cued = KvCallSourceLocked(ctx_, kPassMsgCue, f, 0, 0, info);
    // A source that could not get ready would play or write a cut or silent
    // mix: the cue fails with the source's reason instead, and the play
    // command or the render shows it.
    if (cued < 0) {
      ctx_.transportState &= ~kPassCueing;
      return static_cast<HRESULT>(cued);
    }
    // The first report after a cue goes out even at the position sent before it.
    ctx_.lastSentPosition = ctx_.lastSentInfoPosition = kPassNone;
    KvCallSourceLocked(ctx_, kMsgPositionReport, f, 0, 0, info);
  }
  for (const PlatComPtr<CKvRecordInput>& r : recordInputs_)
    if (r->State() & kRecInPlay) r->CueRecord(t);
  for (auto* list : {&ctx_.softSynth, &ctx_.fx})
    for (CKvMixerBus* b : *list)
      if (b->Flags() & kPortResetForPlay) KV_RETURN_IF_FAILED(KvPortCue(b, t));
  // Hardware ports come after the buses. KvPortCue also walks a port's inputs, but buses cued
  // above return at once through their kPortCued flag, so nothing is cued twice.
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
    if (p->Flags() & kPortResetForPlay) KV_RETURN_IF_FAILED(KvPortCue(p.get(), t));
  PlatCriticalSectionLock hold(&ctx_.lock);
  // The cueing bit gives way to the cued bit in one locked step, so code that holds the lock sees
  // no moment with neither set. StartFromDevice reads the cued bit to decide whether it still has
  // to cue.
  ctx_.transportState = (ctx_.transportState & ~kPassCueing) | kTsCued;
  ctx_.record.cuePosition = t;
  // A new cue replaces the position that an earlier seek left behind.
  lastSeek_ = kPassNone;
  return S_OK;
}

HRESULT KvPlayRoad::StartPass(int64_t t, DWORD mode, const KvBlockInfo* info) {
  (void)mode;
  // Starts just the ports that carry kPortCued, so a cue pass has to come before this one. The
  // buses start ahead of the hardware ports that pull from them.
  PassSetBits(ctx_, kPassStarting);
  // Only a metronome's start result would count; the other buses' are ignored.
  for (auto* list : {&ctx_.softSynth, &ctx_.fx})
    for (CKvMixerBus* b : *list)
      if (b->Flags() & kPortCued) KvPortStart(b, t);
  {
    // No block renders a half-started set of outputs.
    PlatCriticalSectionLock hold(&ctx_.lock);
    ctx_.playStartSample = kPassNone;
    for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
      if (p->Flags() & kPortCued) KV_RETURN_IF_FAILED(KvPortStart(p.get(), t));
    // Inside the lock: a start never overlaps a recorded block's delivery.
    for (const PlatComPtr<CKvRecordInput>& r : recordInputs_)
      if (r->State() & kRecInPlay) KV_RETURN_IF_FAILED(r->StartRecord(t));
    // The playing bit is set under the same lock hold that started the outputs, so a block
    // rendered after the release finds ports and transport in agreement.
    ctx_.transportState = (ctx_.transportState & ~(kPassStarting | kTsCued)) | kTsPlaying;
  }
  PrimePorts(info);
  {
    PlatCriticalSectionLock hold(&ctx_.lock);
    // Set to -1 a second time, so that whatever the priming render left here does not outlive it.
    ctx_.playStartSample = kPassNone;
  }
  KvCallSourceLocked(ctx_, kPassMsgStarted, KvPortFramesOf(t, ctx_.Format().nSamplesPerSec), 0, 0, nullptr);
  return S_OK;
}

HRESULT KvPlayRoad::PrimePorts(const KvBlockInfo* info) {
  // A render is not primed, and neither is a start whose block information carries a nonzero word
  // at kPassInfoNoPrime.
  if (ctx_.transportState & kTsRender) return S_OK;
  if (info && info->At<DWORD>(kPassInfoNoPrime) != 0) return S_OK;
  // The first source block is rendered ahead, a buffer of the output's
  // latency, so that the device's first request finds it ready.
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_) {
    if (!(p->Flags() & kPortStarted) || !ctx_.mixer) continue;
    int64_t latency = 0;
    DWORD buffers = 0;
    if (FAILED(ctx_.mixer->GetLatency(&latency, &buffers))) continue;
    // One device buffer is the latency in frames divided by the buffer count. A latency of 200000
    // (20 ms) at 48000 Hz is 960 frames, so two buffers give 480. A count of 0 is taken as 1 to
    // avoid dividing by zero.
    const LONG frames =
        static_cast<LONG>(KvPortFramesOf(latency, ctx_.Format().nSamplesPerSec) / (buffers ? buffers : 1));
    if (frames <= 0) continue;
    // Taken anew for each port, so the lock is free between two priming renders.
    PlatCriticalSectionLock hold(&ctx_.lock);
    p->RenderSourceBlock(frames, info);
  }
  return S_OK;
}

HRESULT KvPlayRoad::StopPass(const KvBlockInfo*) {
  {
    PlatCriticalSectionLock hold(&ctx_.lock);
    // The cued and playing bits go before any port is touched, so code that reads the state during
    // the pass no longer takes the transport for running.
    ctx_.transportState = (ctx_.transportState & ~(kTsCued | kTsPlaying)) | kPassStopping;
  }
  for (const PlatComPtr<CKvRecordInput>& r : recordInputs_)
    if (r->State() & kRecInPlay) {
      PlatCriticalSectionLock hold(&ctx_.lock);
      r->StopRecord();
    }
  // Stops in the opposite order to the cue: outputs first, then effects, then soft synths. The
  // answers of KvPortStop are ignored so that one failing port does not keep the others running.
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
    if (p->Flags() & (kPortCued | kPortStarted)) KvPortStop(p.get());
  for (auto* list : {&ctx_.fx, &ctx_.softSynth})
    for (CKvMixerBus* b : *list)
      if (b->Flags() & (kPortCued | kPortStarted)) KvPortStop(b);
  PlatCriticalSectionLock hold(&ctx_.lock);
  ctx_.playStartSample = kPassNone;
  ctx_.transportState &= ~kPassStopping;
  return S_OK;
}

HRESULT KvPlayRoad::StopTransportPass() {
  // An answer of 0 means that the device transport took the stop over, and the local pass is
  // skipped. A render does not ask the device, so it stays under the engine's own control.
  if (extension_ && !(ctx_.transportState & kTsRender) && extension_->StopRequest(0, 0, 1, 0) == 0) return S_OK;
  return StopPlay();
}

HRESULT KvPlayRoad::RequestCue(int64_t t, DWORD mode) {
  if (extension_ && !(ctx_.transportState & kTsRender) && extension_->CueRequest(t, mode, 0) == 0) return S_OK;
  const HRESULT hr = CuePass(t, mode, nullptr);
  // Cleans up through the transport stop, which asks the device transport first, rather than
  // through StopPlay directly.
  if (FAILED(hr)) StopTransportPass();
  return hr;
}

HRESULT KvPlayRoad::RequestStart(int64_t t, DWORD mode) {
  if (extension_ && !(ctx_.transportState & kTsRender) && extension_->StartRequest(t, mode, 0) == 0) return S_OK;
  const HRESULT hr = StartPass(t, mode, nullptr);
  // As after a failed cue, ports that did start are stopped again, while the caller still gets the
  // reason of the failed start.
  if (FAILED(hr)) StopTransportPass();
  return hr;
}

HRESULT KvPlayRoad::RequestSeek(int64_t t, int64_t end, DWORD mode, const _tag_looppoint* L) {
  if (extension_ && !(ctx_.transportState & kTsRender)) {
    int64_t start = kPassNone, length = kPassNone;
    DWORD enabled = static_cast<DWORD>(-1);
    if (L) {
      // Mode 1 hands the loop over in times, other modes in frames. Without a loop the start,
      // length and enabled word stay -1. The end is not part of the device request and serves the
      // local pass alone.
      start = mode == 1 ? L->startTime : L->startFrames;
      length = mode == 1 ? L->lengthTime : L->lengthFrames;
      enabled = static_cast<DWORD>(L->looping);
    }
    if (extension_->SeekRequest(t, start, length, mode, enabled, 0) == 0) return S_OK;
  }
  return SeekPass(t, end, mode, L, nullptr);
}

HRESULT KvPlayRoad::SeekPass(int64_t t, int64_t end, DWORD mode, const _tag_looppoint* given,
                             const KvBlockInfo* info) {
  // Stops and moves the ports, stores the loop, and if the transport was playing cues and starts
  // them again at the new time. A negative time moves nothing and just updates the loop.
  PassSetBits(ctx_, kTsSeeking);
  _tag_looppoint L{};
  if (given) {
    L = *given;
    // Works on the copy, so the caller's loop point is not changed. A length of 2500 becomes
    // 10000.
    if (L.lengthTime != kPassNone && L.lengthTime < kPassMinimumLoop) L.lengthTime = kPassMinimumLoop;
  }
  const DWORD rate = ctx_.Format().nSamplesPerSec;
  if (t >= 0) {
    for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
      if (p->Flags() & kPortResetForPlay) {
        // The stop clears the cued and started flags. Without it, KvPortCue and KvPortStart
        // further down would return at once and the port would not be restarted at the new time.
        KvPortStop(p.get());
        KvPortSeek(p.get(), t, end);
      }
    for (auto* list : {&ctx_.fx, &ctx_.softSynth})
      for (CKvMixerBus* b : *list)
        if (b->Flags() & kPortResetForPlay) {
          KvPortStop(b);
          KvPortSeek(b, t, end);
        }
  }
  bool playing;
  {
    PlatCriticalSectionLock hold(&ctx_.lock);
    if (given) {
      PassCopyLoop(ctx_.TransportLoop(), L, rate);
      // PassCopyLoop does not carry the kind, so it is copied here.
      ctx_.TransportLoop().kind = L.kind;
    }
    if (t >= 0) lastSeek_ = t;
    // Read under the lock and kept, so the rest of the pass follows one answer even if the state
    // changes meanwhile.
    playing = (ctx_.transportState & kTsPlaying) != 0;
    if (playing && t >= 0) ctx_.record.cuePosition = t;
  }
  if (playing && t >= 0) {
    // The source learns the new position before the ports are cued, so it can move before new
    // blocks are asked of it.
    KvCallSourceLocked(ctx_, kPassMsgSeeked, KvPortFramesOf(t, rate), 0, 0, info);
    for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
      if (p->Flags() & kPortResetForPlay) KvPortCue(p.get(), t);
    for (auto* list : {&ctx_.fx, &ctx_.softSynth})
      for (CKvMixerBus* b : *list)
        if (b->Flags() & kPortResetForPlay) KvPortCue(b, t);
    // Starting waits until the cue loops are done, so no output runs while another is still being
    // cued.
    for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
      if (p->Flags() & kPortResetForPlay) KvPortStart(p.get(), t);
    for (auto* list : {&ctx_.fx, &ctx_.softSynth})
      for (CKvMixerBus* b : *list)
        if (b->Flags() & kPortResetForPlay) KvPortStart(b, t);
    PlatCriticalSectionLock hold(&ctx_.lock);
    ctx_.playStartSample = kPassNone;
  } else if (t >= 0) {
    // While stopped the ports are not cued again, and the source just gets a locate message with
    // both extra values at -1.
    KvCallSourceLocked(ctx_, kPassMsgLocate, mode == 1 ? KvPortFramesOf(t, rate) : 0, static_cast<DWORD_PTR>(-1),
                       static_cast<DWORD_PTR>(-1), info);
  }
  PassClearBits(ctx_, kTsSeeking);
  return S_OK;
}

HRESULT KvPlayRoad::ArmPass() {
  // Arming a playing or already armed transport changes nothing and counts as success.
  if (ctx_.transportState & (kTsPlaying | kTsArmed)) return S_OK;
  HRESULT hr = S_OK;
  for (CKvMixerBus* b : ctx_.softSynth)
    if (b->Flags() & kPortResetForPlay) KvPortArm(b);
  PassSetBits(ctx_, kPassListening);
  for (CKvMixerBus* b : ctx_.fx)
    if (b->Flags() & kPortResetForPlay) KV_RETURN_IF_FAILED(KvPortArm(b));
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
    if (p->Flags() & kPortResetForPlay) {
      hr = KvPortArm(p.get());
      if (FAILED(hr)) break;
    }
  for (const PlatComPtr<CKvRecordInput>& r : recordInputs_)
    if (r->State() & kRecInPlay) {
      hr = r->Arm();
      if (FAILED(hr)) break;
    }
  // Reached even when a hardware port or record input failed above, which lets DisarmPass undo
  // what was armed, since it returns at once without this bit. A failing effect bus returns
  // earlier and leaves the bit clear.
  PassSetBits(ctx_, kTsArmed);
  return hr;
}

HRESULT KvPlayRoad::DisarmPass() {
  // Goes on only when armed and not playing. During play the ports are in use, so the call returns
  // S_OK and leaves them armed.
  if ((ctx_.transportState & (kTsArmed | kTsPlaying)) != kTsArmed) return S_OK;
  PassClearBits(ctx_, kTsArmed);
  HRESULT hr = S_OK;
  for (const PlatComPtr<CKvRecordInput>& r : recordInputs_)
    if (r->State() & kRecArmed) {
      hr = r->Disarm();
      if (FAILED(hr)) break;
    }
  // A failure ends the loop over its own list, but the lists after it are still disarmed.
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
    if (p->Flags() & kPortArmed) {
      hr = KvPortDisarm(p.get());
      if (FAILED(hr)) break;
    }
  for (CKvMixerBus* b : ctx_.fx)
    if (b->Flags() & kPortArmed) {
      hr = KvPortDisarm(b);
      if (FAILED(hr)) break;
    }
  for (CKvMixerBus* b : ctx_.softSynth)
    if (b->Flags() & kPortArmed) hr = KvPortDisarm(b);
  // Cleared after the buses, just as ArmPass sets it before the effects and outputs.
  PassClearBits(ctx_, kPassListening);
  return hr;
}

HRESULT KvPlayRoad::CuePreviewPass(int64_t t) {
  // The preview bus joins the connected graph when a preview first cues,
  // so that the output carrying it pulls it; renders never see it.
  if (previewBus_ && (ctx_.transportState & kTsConnected)) {
    // The prepared flag keeps a later cue from connecting the bus again.
    if (!(previewBus_->Flags() & kPortPrepared)) KV_RETURN_IF_FAILED(previewBus_->Connect(ctx_.Format(), false));
    previewBus_->SetFlags(kPortResetForPlay);
  }
  PassSetBits(ctx_, kPassPreviewCueing);
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
    if (p->Flags() & kPortPrepared) KV_RETURN_IF_FAILED(KvPortCuePreview(p.get(), t));  // cueing stays set
  PlatCriticalSectionLock hold(&ctx_.lock);
  ctx_.transportState = (ctx_.transportState & ~kPassPreviewCueing) | kPassPreviewCued;
  return S_OK;
}

HRESULT KvPlayRoad::StartPreviewPass(int64_t t) {
  // Needs a cued preview that is not yet running, so a start without a cue, or a second start,
  // does nothing and returns S_OK.
  if ((ctx_.transportState & (kPassPreviewCued | kTsPreview)) != kPassPreviewCued) return S_OK;
  HRESULT hr = S_OK;
  {
    // Held over the whole loop, so no block is rendered with part of the outputs previewing.
    PlatCriticalSectionLock hold(&ctx_.lock);
    for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
      if (p->Flags() & kPortPrepared) {
        hr = KvPortStartPreview(p.get(), t);
        if (FAILED(hr)) break;
      }
    if (SUCCEEDED(hr)) {
      ctx_.transportState = (ctx_.transportState & ~kPassPreviewCued) | kTsPreview | kPassPreviewStarting;
      ctx_.transportState &= ~kPassPreviewStarting;
    }
  }
  // Called after the lock scope has ended. It stops the ports that did start and tells the source
  // that the preview has stopped.
  if (FAILED(hr)) StopPreviewPass();
  return hr;
}

HRESULT KvPlayRoad::StopPreviewPass() {
  {
    PlatCriticalSectionLock hold(&ctx_.lock);
    // The state bits are cleared first, so a preview seek that looks at them from now on does not
    // restart the preview.
    ctx_.transportState = (ctx_.transportState & ~(kPassPreviewCued | kTsPreview)) | kPassPreviewStopping;
  }
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
    if (p->Flags() & kPortPrepared) KvPortStopPreview(p.get());
  PassClearBits(ctx_, kPassPreviewStopping);
  KvCallSourceLocked(ctx_, kPassMsgPreviewStopped, 0, 0, 0, nullptr);
  return S_OK;
}

HRESULT KvPlayRoad::SeekPreviewPass(int64_t t, int64_t end, const _tag_looppoint* given) {
  PassSetBits(ctx_, kTsSeeking2);
  _tag_looppoint L{};
  if (given) {
    L = *given;
    if (L.lengthTime != kPassNone && L.lengthTime < kPassMinimumLoop) L.lengthTime = kPassMinimumLoop;
  }
  const DWORD rate = ctx_.Format().nSamplesPerSec;
  // Stays null when no loop was given, and PortSeekPreview then leaves the port's loop as it is.
  const _tag_looppoint* loop = given ? &L : nullptr;
  if (t >= 0) {
    for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
      if (p->Flags() & kPortResetForPlay) {
        // Clears the preview cued and started flags, without which the cue and start below would
        // return early.
        KvPortStopPreview(p.get());
        p->PortSeekPreview(t, end, loop);
      }
  } else {
    SetPreviewLoop(t, loop);
  }
  bool previewing;
  {
    PlatCriticalSectionLock hold(&ctx_.lock);
    if (given) PassCopyLoop(ctx_.record.previewLoop, L, rate);
    previewing = (ctx_.transportState & kTsPreview) != 0;
    // The kept preview position follows a seek only while the preview runs.
    if (previewing && t >= 0) ctx_.record.previewPosition = t;
  }
  if (previewing && t >= 0) {
    KvCallSourceLocked(ctx_, kPassMsgPreviewSeeked, KvPortFramesOf(t, rate), 0, 0, nullptr);
    for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
      if (p->Flags() & kPortResetForPlay) KvPortCuePreview(p.get(), t);
    for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
      if (p->Flags() & kPortResetForPlay) KvPortStartPreview(p.get(), t);
  }
  PassClearBits(ctx_, kTsSeeking2);
  return S_OK;
}

HRESULT KvPlayRoad::StartFromDevice(const KvBlockInfo* info) {
  {
    PlatCriticalSectionLock hold(&ctx_.lock);
    // Checked before the pointer, so a call without block information still gets S_FALSE while the
    // device is not active.
    if (!(ctx_.engineState & kEsDeviceActive)) return S_FALSE;
  }
  if (!info) return E_POINTER;
  const int64_t p = PassInfoTime(*info, ctx_.Format().nSamplesPerSec);
  const DWORD kind = info->At<DWORD>(kBlockInfoKind);
  // A transport that is already cued is not cued again and starts at the device's position.
  if (!(ctx_.transportState & kTsCued)) KV_RETURN_IF_FAILED(CuePass(p, kind, info));
  KV_RETURN_IF_FAILED(StartPass(p, kind, info));
  return NotifyTransportState(TRUE, p);
}

HRESULT KvPlayRoad::StopFromDevice(const KvBlockInfo* info) {
  {
    PlatCriticalSectionLock hold(&ctx_.lock);
    if (!(ctx_.engineState & kEsDeviceActive)) return S_FALSE;
  }
  if (!info) return E_POINTER;
  // Runs StopPass and not StopPlay, so kPassMsgStopped is not sent from here. The outcome goes out
  // through NotifyTransportState.
  StopPass(info);
  return NotifyTransportState(FALSE, PassInfoTime(*info, ctx_.Format().nSamplesPerSec));
}

}  // namespace kvengine
