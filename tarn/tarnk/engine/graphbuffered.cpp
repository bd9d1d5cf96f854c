// The positionless pull of monitoring: while the transport is armed but
// neither plays nor previews, the hardware ports pull their buses for the
// live inputs without positions, loops or rate.
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/mix.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/engine/graphports.h"

namespace kvengine {

namespace {
const double kBufferedUnity[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
}  // namespace

// Pulls the inputs one after another straight into the device's buffer. The first that sounds
// overwrites it and the later ones mix on top, so the order of inputs_ decides which bus does the
// copy.
HRESULT CKvHardwarePort::ProcessBlockBuffered(void* destination, EBUSTYPE, DWORD frames, DWORD flags, DWORD,
                                              DWORD_PTR w0, DWORD_PTR w1, DWORD_PTR w2, DWORD_PTR w3) {
  if (!(Flags() & kPortPrepared)) return KVS_NOTHINGTOPLAY;
  if (!destination) return E_POINTER;
  // A muted or held port still pulls its inputs, but with kCallSilent. A bus answers such a call
  // with KVS_NOTHINGTOPLAY, so any stays false and the fill below silences the block.
  DWORD inFlags = flags | kCallWriteInPlace | (((Flags() & kPortMuteB) || HoldCount() > 0) ? kCallSilent : 0);
  bool any = false;
  for (DWORD i = 0; i < inputs_.Count(); ++i) {
    const KvPortLink& in = inputs_[i];
    if (in.port->GetBusType() == KVBUS_PREVIEW) continue;
    const HRESULT r = in.port->ProcessBlockBuffered(destination, KVBUS_HARDWARE, frames, inFlags, in.mask, w0, w1,
                                                    w2, w3);
    if (r < 0) break;
    if (r != KVS_NOTHINGTOPLAY) {
      any = true;
      inFlags &= ~kCallWriteInPlace;
    }
  }
  // A block no input wrote is silence, not what the buffer held before.
  if (!any || !Audible()) KvAudio_FillSilence(&connection_, destination, frames);
  return S_OK;
}

HRESULT CKvMixerBus::ProcessBlockBuffered(void* destination, EBUSTYPE, DWORD frames, DWORD flags, DWORD pairMask,
                                          DWORD_PTR w0, DWORD_PTR w1, DWORD_PTR w2, DWORD_PTR w3) {
  const DWORD f = Flags();
  // Unlike ProcessBlockCall, this asks for no cued or started flag, since monitoring runs before
  // either; prepared plus reset for play or held is enough.
  if (!(f & kPortPrepared) || !(f & (kPortResetForPlay | kPortHeld)) || !render_ || frames == 0)
    return KVS_NOTHINGTOPLAY;
  if (!destination) return E_POINTER;
  // Only a surround main bus keeps one output position per speaker pair; other buses use entry 0.
  // The modulo keeps the index inside the seven entries.
  const DWORD pair = (context_->mixerType == KVMIXER_SURROUND && type_ == KVBUS_MAIN)
                         ? SpeakerPairIndex(pairMask) % 7
                         : 0;
  const bool silentCall = (flags & kCallSilent) != 0;
  const bool audible = Audible();
  const bool mayAdd = !silentCall && audible;
  const DWORD align = connection_.nBlockAlign;
  auto* caller = static_cast<BYTE*>(destination);
  const bool bypass = (f & kPortOptionA) != 0;
  // Every effect bypassed: the chain neither delivers nor takes the span.
  const bool chainOn = (f & kPortChainTail) && helper_ && !context_->fxBypass.load(std::memory_order_acquire);
  // The chain misses audio while bypassed, so the first ProcessInPlace after the bypass must be
  // told to restart.
  if ((f & kPortChainTail) && !chainOn) resync_ = true;
  HRESULT code = KVS_NOTHINGTOPLAY;
  for (DWORD done = 0; done < frames;) {
    // render_ holds blockFrames_ frames, so a longer request runs in spans: with 1000 frames of
    // room, 2400 are rendered as 1000, 1000 and 400.
    const DWORD n = frames - done < blockFrames_ ? frames - done : blockFrames_;
    HRESULT spanCode = KVS_NOTHINGTOPLAY;
    // The chain's queued output first; otherwise the span starts silent (a
    // soft synth's own device plays through its synth port, not here).
    LONG queued = 0;
    if (chainOn && helper_->GetQueuedFrames() > 0) queued = helper_->Read(render_, n);
    if (queued < 0) queued = 0;
    // If 300 of 480 frames were queued, the last 180 are silenced here, so inputs that mix never
    // add to an earlier span's leftovers.
    if (static_cast<DWORD>(queued) < n)
      KvAudio_FillSilence(&connection_, render_ + static_cast<size_t>(queued) * align, n - static_cast<DWORD>(queued));
    if (queued > 0) spanCode = S_OK;
    // Queued output already fills the span, so inputs must mix onto it; without any, the first
    // input that sounds may overwrite.
    DWORD inFlags = (spanCode == KVS_NOTHINGTOPLAY ? kCallWriteInPlace : 0) | (audible ? 0 : kCallSilent);
    auto ask = [&](CKvMixerPort* port, DWORD mask) {
      const HRESULT r = port->ProcessBlockBuffered(render_, type_, n, inFlags, mask, w0, w1, w2, w3);
      if (r >= 0 && r != KVS_NOTHINGTOPLAY) {
        spanCode = S_OK;
        inFlags &= ~kCallWriteInPlace;
      }
      return r;
    };
    for (DWORD i = 0; i < inputs_.Count(); ++i) {
      const HRESULT r = ask(inputs_[i].port, inputs_[i].mask);
      if (r < 0) return r;
    }
    // Soft synth buses are not registered as inputs, so they are found by their route. Effect and
    // soft synth buses take no such returns.
    if (type_ != KVBUS_FX && type_ != KVBUS_SOFTSYNTH)
      for (CKvMixerBus* b : context_->softSynth)
        if (b->Output(3) == this) {
          const HRESULT r = ask(b, b->OutputMasks());
          if (r < 0) return r;
        }
    // A span that began with queued output is not processed again. Position 0 is passed because
    // this pull has none.
    if (chainOn && queued == 0 && mayAdd) {
      const LONG got = helper_->ProcessInPlace(render_, 0, static_cast<LONG>(n), resync_ ? TRUE : FALSE,
                                               bypass ? FALSE : TRUE);
      if (got >= 0 && static_cast<DWORD>(got) < n)
        KvAudio_FillSilence(&connection_, render_ + static_cast<size_t>(got) * align, n - static_cast<DWORD>(got));
      if (got > 0) spanCode = S_OK;
      resync_ = false;
    }
    const LONG end = context_->CallSource(this, type_ == KVBUS_FX ? kMsgFxSpanDone : kMsgSpanDone, render_, 0,
                                          pairMask, 1.0, 0, n, w0, w1, nullptr);
    if (end == kSrcAbort) return KVERR_ABORTREQUESTED;
    // No tick is known here, hence -1 and 0.0. The running output position still advances, even
    // for silent calls.
    CapturePair(pair, render_, pairOutputPositions_[pair], n, 1.0, false, false, !audible, -1, 0.0);
    pairOutputPositions_[pair] += n;
    // An empty destination takes a copy (silence included), a filled one
    // the spans that sound.
    BYTE* out = caller + static_cast<size_t>(done) * align;
    // The caller's flag holds for the whole call, since each span lands in a different part of the
    // destination. Copied silence also returns S_OK, which tells the caller to mix its next input.
    if (mayAdd && (flags & kCallWriteInPlace)) {
      KvAudio_Copy(&connection_, out, &connection_, render_, n, 1.0f);
      code = S_OK;
    } else if (mayAdd && spanCode == S_OK) {
      KvAudio_Mix(&connection_, out, &connection_, render_, static_cast<LONG>(n), kBufferedUnity);
      code = S_OK;
    }
    done += n;
  }
  return silentCall ? KVS_NOTHINGTOPLAY : code;
}

}  // namespace kvengine
