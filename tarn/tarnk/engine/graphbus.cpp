// A bus of the mixing graph: its routes, its connection and stream, and the
// block it renders from its sources, inputs and returns.
#include <cstdlib>
#include <cstring>

#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/mix.h"
#include "tarnk/dsp/kernels/mixchannels.h"
#include "tarnk/dsp/kernels/channelops.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/engine/graphports.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/looparith.h"

namespace kvengine {

namespace {

const double kGraphBusUnity[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

}  // namespace

CKvMixerBus::CKvMixerBus(KvRenderContext* context, EBUSTYPE type) : CKvMixerPort(context, type) {
  ClearFlags(kPortChainTail);
}

CKvMixerBus::~CKvMixerBus() {
  // The graph is detached before anything it could call into goes away.
  if (helper_) {
    helper_->SetNotify(nullptr, nullptr);
    helper_->Uninit();
    helper_->SetGraph(nullptr);
    helper_->SetHostCallback(nullptr, nullptr);
    helper_ = nullptr;
  }
  std::free(renderRaw_);
  synthPort_.Reset();
  synthContainer_.Reset();
  synthDevice_.Reset();
}

CKvMixerPort* CKvMixerBus::Output(DWORD mask) const {
  for (DWORD i = 0; i < outputs_.Count(); ++i)
    if (outputs_[i].mask & mask) return outputs_[i].port;
  return nullptr;
}

HRESULT CKvMixerBus::SetOption(DWORD id, const void* value) {
  if (id != 130) return CKvMixerPort::SetOption(id, value);
  if (!value) return E_POINTER;
  // Whether the ports stay open is decided where the devices are: the
  // outputs this bus plays into. Buses routed into buses leave it to those.
  for (DWORD i = 0; i < outputs_.Count(); ++i)
    if (outputs_[i].port && outputs_[i].port->GetBusType() == KVBUS_HARDWARE) outputs_[i].port->SetOption(id, value);
  return S_OK;
}

HRESULT CKvMixerBus::GetOutputNumber(LONG* out, DWORD mask) {
  if (!out) return E_POINTER;
  CKvMixerPort* t = Output(mask);
  *out = t ? t->GetPortNumber() : -1;
  return S_OK;
}

HRESULT CKvMixerBus::GetFormat(WAVEFORMATEX* out) {
  if (!out) return E_POINTER;
  CKvMixerPort* t = Output(3);
  return t ? t->GetFormat(out) : S_FALSE;
}

HRESULT CKvMixerBus::GetOutDevice(IKvWaveOutput** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CKvMixerPort* t = Output(3);
  return t ? t->GetOutDevice(out) : E_FAIL;
}

LONG CKvMixerBus::BlockFrames() {
  CKvMixerPort* t = Output(3);
  return t ? t->BlockFrames() : 0;
}

HRESULT CKvMixerBus::CanRouteTo(IKVMixerIn* targetIn, DWORD mask) {
  auto* target = static_cast<CKvMixerPort*>(targetIn);
  if (!target || target == this) return S_FALSE;
  const EBUSTYPE to = target->GetBusType();
  switch (type_) {
    case KVBUS_MAIN:
    case KVBUS_PREVIEW:
      return to == KVBUS_HARDWARE ? S_OK : S_FALSE;
    case KVBUS_SUB: {
      if (to == KVBUS_HARDWARE || to == KVBUS_MAIN) return S_OK;
      if (to != KVBUS_SUB) return S_FALSE;
      // A cycle: following the target's routes for the mask through sub
      // buses reaches this bus. The walk is bounded by the bus count.
      CKvMixerPort* p = target;
      for (int steps = 0; p && steps < 256; ++steps) {
        if (p == this) return S_FALSE;
        if (p->GetBusType() != KVBUS_SUB) break;
        p = static_cast<CKvMixerBus*>(p)->Output(mask);
      }
      return S_OK;
    }
    case KVBUS_FX:
    case KVBUS_SOFTSYNTH:
      return (to == KVBUS_MAIN || to == KVBUS_SUB) ? S_OK : S_FALSE;
    default:
      return S_FALSE;
  }
}

HRESULT CKvMixerBus::ReplaceRoute(CKvMixerPort* target, DWORD mask) {
  outputs_.RemoveFirst([](const KvPortLink& l, const void* m) { return l.mask == *static_cast<const DWORD*>(m); },
                       &mask);
  outputMasks_ &= ~mask;
  if (!target) return KVS_NOTHINGDONE;
  const HRESULT hr = outputs_.Append(mask, target);
  if (SUCCEEDED(hr)) outputMasks_ |= mask;
  return hr;
}

HRESULT CKvMixerBus::Route(CKvMixerPort* target, DWORD mask) {
  if (target && CanRouteTo(target, mask) != S_OK) return E_INVALIDARG;
  const HRESULT hr = ReplaceRoute(target, mask);
  if (context_ && type_ != KVBUS_PREVIEW) KvRecomputeSolo(context_);
  return hr;
}

HRESULT CKvMixerBus::SetOutput(LONG id, DWORD mask) {
  if (!context_ || !context_->mixer) return E_UNEXPECTED;
  constexpr DWORD kToBusList = 0x80000000u;
  const LONG number = static_cast<LONG>(static_cast<DWORD>(id) & ~kToBusList);
  const bool toBus = type_ == KVBUS_FX || type_ == KVBUS_SOFTSYNTH || (type_ == KVBUS_SUB && (id & kToBusList));
  PlatComPtr<IKVMixerIn> found;
  HRESULT hr = E_INVALIDARG;
  if (!toBus)
    hr = context_->mixer->GetPort(found.put(), KVBUS_HARDWARE, number);
  else if (number == 0)
    hr = context_->mixer->GetPort(found.put(), KVBUS_MAIN, 0);
  else  // sub buses are entries 1.. of the main/sub list, the main bus entry 0
    hr = context_->mixer->GetPort(found.put(), KVBUS_SUB, number - 1);
  if (FAILED(hr)) return hr;
  // Only the graph's own ports can be routed to.
  auto* target = dynamic_cast<CKvMixerPort*>(found.get());
  if (!target || CanRouteTo(target, mask) != S_OK) return E_INVALIDARG;
  bool suspended = false;
  Suspend(suspended);
  hr = ReplaceRoute(target, mask);
  if (type_ != KVBUS_PREVIEW) KvRecomputeSolo(context_);
  Resume(suspended);
  return hr;
}

HRESULT CKvMixerBus::ApplySolo(BOOL value) {
  const LONG current = (Flags() & kPortSolo) ? -1 : 0;
  if (static_cast<LONG>(value) == current) return S_OK;
  if (value & 1)
    SetFlags(kPortSolo);
  else
    ClearFlags(kPortSolo);
  if (value) {
    ClearFlags(kPortMute);
    SetSoloCounts(0, 0);
    holdCount_.store(0, std::memory_order_release);
  }
  if (type_ != KVBUS_PREVIEW && context_) KvRecomputeSolo(context_);
  return S_OK;
}

HRESULT CKvMixerBus::Connect(const WAVEFORMATEX& format, bool selective) {
  if (Flags() & kPortPrepared) return S_OK;
  selective_ = selective;
  connection_ = format;
  LONG block = 0;
  switch (type_) {
    case KVBUS_MAIN:
    case KVBUS_PREVIEW:
      for (DWORD i = 0; i < outputs_.Count(); ++i) {
        const HRESULT hr = outputs_[i].port->AddInputPort(this, connection_, outputs_[i].mask, selective);
        if (FAILED(hr)) return hr;
        const LONG b = outputs_[i].port->BlockFrames();
        if (b > block) block = b;
      }
      break;
    case KVBUS_SUB:
      if (outputs_.Count() > 0) {
        const HRESULT hr = outputs_[0].port->AddInputPort(this, connection_, outputs_[0].mask, selective);
        if (FAILED(hr)) return hr;
        block = outputs_[0].port->BlockFrames();
      }
      break;
    case KVBUS_FX:
    case KVBUS_SOFTSYNTH:
      // Pulled as returns by their target, never registered as its input.
      if (outputs_.Count() > 0) block = outputs_[0].port->BlockFrames();
      break;
    default:
      break;
  }
  if (block <= 0) return S_OK;
  // Sources may ask for up to twice a device block at varispeed, plus the
  // staging slack: size the buffer for what the hardware port stages.
  const DWORD frames = static_cast<DWORD>(block) * 2 + 500;
  const size_t bytes = static_cast<size_t>(frames) * connection_.nBlockAlign + 15;
  std::free(renderRaw_);
  renderRaw_ = static_cast<BYTE*>(std::malloc(bytes));
  if (!renderRaw_) return E_OUTOFMEMORY;
  render_ = reinterpret_cast<BYTE*>((reinterpret_cast<uintptr_t>(renderRaw_) + 15) & ~uintptr_t{15});
  blockFrames_ = frames;
  KvAudio_FillSilence(&connection_, render_, frames);
  std::memset(pairPositions_, 0, sizeof pairPositions_);
  std::memset(pairOutputPositions_, 0, sizeof pairOutputPositions_);
  loopPosition_ = 0;
  ResetRing();
  SetFlags(kPortPrepared);
  if (helper_) OpenChain();
  ClearFlags(kPortPrepared);
  if (!selective) {
    const HRESULT hr = AllocRings(true);
    if (FAILED(hr)) return hr;
    SetFlags(kPortInputMeter | kPortOutputMeter);
  } else {
    ClearFlags(kPortInputMeter | kPortOutputMeter);
  }
  // The instrument renders into this buffer from now on: it learns the
  // format and the largest block it will be asked for.
  if (type_ == KVBUS_SOFTSYNTH && synthDevice_) {
    const HRESULT hr = synthDevice_->PrepareAudio(&connection_, frames);
    if (FAILED(hr)) {
      FreeRings();
      std::free(renderRaw_);
      renderRaw_ = render_ = nullptr;
      blockFrames_ = 0;
      return hr;
    }
  }
  SetFlags(kPortPrepared);
  return S_OK;
}

HRESULT CKvMixerBus::Disconnect() {
  if (!(Flags() & kPortPrepared)) return S_OK;
  for (DWORD i = 0; i < outputs_.Count(); ++i) {
    const HRESULT hr = outputs_[i].port->RemoveInputPort(this);
    if (FAILED(hr)) return hr;
  }
  if (helper_) helper_->Uninit();
  if (type_ == KVBUS_SOFTSYNTH && synthDevice_) synthDevice_->UnprepareAudio();
  std::free(renderRaw_);
  renderRaw_ = render_ = nullptr;
  blockFrames_ = 0;
  FreeRings();
  ClearFlags(kPortPrepared);
  return S_OK;
}

HRESULT CKvMixerBus::StartStream() {
  if (Flags() & kPortStreamStarted) return S_OK;
  for (DWORD i = 0; i < inputs_.Count(); ++i)
    if (inputs_[i].port->Flags() & kPortPrepared) {
      const HRESULT hr = inputs_[i].port->StartStream();
      if (FAILED(hr)) return hr;
    }
  std::memset(pairPositions_, 0, sizeof pairPositions_);
  std::memset(pairOutputPositions_, 0, sizeof pairOutputPositions_);
  ResetRing();
  ClearFlags(kPortChainTail);
  const bool surroundMain = type_ == KVBUS_MAIN && context_->mixerType == KVMIXER_SURROUND;
  if (helper_ && !surroundMain && ChainHasTail()) {
    SetFlags(kPortChainTail);
    helper_->Start(0);
    resync_ = true;
  }
  SetFlags(kPortStreamStarted);
  return S_OK;
}

HRESULT CKvMixerBus::StopStream() {
  if (!(Flags() & kPortStreamStarted)) return S_OK;
  for (DWORD p = 0; p < 7; ++p)
    if (outputRings_[p].Allocated()) outputRings_[p].Reset();
  if (inputRing_.Allocated()) inputRing_.Reset();
  if ((Flags() & kPortChainTail) && helper_) helper_->Stop();
  ClearLastPeaks();
  ClearFlags(kPortOffRate);
  for (DWORD i = 0; i < inputs_.Count(); ++i)
    if (inputs_[i].port->Flags() & kPortPrepared) inputs_[i].port->StopStream();
  ClearFlags(kPortStreamStarted);
  return S_OK;
}

void CKvMixerBus::SeekTo(int64_t position) {
  CKvMixerPort::SeekTo(position);
  // The chain restarts at the new position: its block times (and the
  // automation handed ahead of them) follow the bus, not the old run.
  resync_ = true;
  if (type_ != KVBUS_FX)
    for (CKvMixerBus* b : context_->fx)
      if (b->Output(3) == this) b->SeekTo(position);
  if (type_ != KVBUS_FX && type_ != KVBUS_SOFTSYNTH)
    for (CKvMixerBus* b : context_->softSynth)
      if (b->Output(3) == this) b->SeekTo(position);
}

HRESULT CKvMixerBus::AskPort(CKvMixerPort* port, const KvBlockCall& base, void* dst, int64_t position,
                             DWORD frames, DWORD& flags, DWORD mask, HRESULT& code) {
  KvBlockCall call = base;
  call.destination = dst;
  call.callerType = type_;
  call.position = position;
  call.frames = frames;
  call.flags = flags;
  call.pairMask = mask;
  // A surround main bus takes each bus feeding it through that bus's ring.
  const bool ring = type_ == KVBUS_MAIN && context_->mixerType == KVMIXER_SURROUND &&
                    (port->GetBusType() == KVBUS_SUB || port->GetBusType() == KVBUS_FX ||
                     port->GetBusType() == KVBUS_SOFTSYNTH);
  if (ring) call.pairMask = base.pairMask;
  const HRESULT r = ring ? static_cast<CKvMixerBus*>(port)->SurroundPull(call) : port->ProcessBlockCall(call);
  if (r < 0) return r;
  if (r != KVS_NOTHINGTOPLAY) {
    code = S_OK;
    flags &= ~kCallWriteInPlace;
  }
  return S_OK;
}

void CKvMixerBus::ResetRing() {
  std::memset(ringRead_, 0, sizeof ringRead_);
  std::memset(ringWaiting_, 0, sizeof ringWaiting_);
}

// The program pans the frames into the pair through its mix callback; without
// one (or when it asks) they go to the same pair at unity gain.
void CKvMixerBus::PanPair(void* destination, const BYTE* source, DWORD frames, DWORD pair, int64_t position,
                          DWORD mask) {
  if (context_->MixThroughCallback(this, mask, position, static_cast<LONG>(frames), destination, source) != 1)
    return;
  const DWORD channels = connection_.nChannels;
  if (2 * pair >= channels) return;
  KVMIXCHANNELSFUNC add = KvAudio_GetMixChannelsFunction(&connection_, &connection_);
  if (!add) return;
  add(destination, channels, 2 * pair, source, channels, 2 * pair, frames, 1.0);
  if (2 * pair + 1 < channels) add(destination, channels, 2 * pair + 1, source, channels, 2 * pair + 1, frames, 1.0);
}

HRESULT CKvMixerBus::SurroundPull(const KvBlockCall& c) {
  if (!render_ || blockFrames_ == 0 || c.frames == 0 || c.frames > blockFrames_) return ProcessBlockCall(c);
  const DWORD p = SpeakerPairIndex(c.pairMask) % 7;
  const bool silent = (c.flags & kCallSilent) != 0;
  const DWORD align = connection_.nBlockAlign;
  if (ringWaiting_[p] > 0) {
    // Another pair rendered these frames earlier in the block.
    const DWORD n = c.frames < ringWaiting_[p] ? c.frames : ringWaiting_[p];
    if (!silent) PanPair(c.destination, render_ + static_cast<size_t>(ringRead_[p]) * align, n, p, c.position,
                         c.pairMask);
    ringWaiting_[p] -= n;
    ringRead_[p] += n;
    if (ringRead_[p] >= blockFrames_) ringRead_[p] = 0;
    return silent ? KVS_NOTHINGTOPLAY : S_OK;
  }
  // A block that no longer fits starts the ring over; frames a pair never
  // came for are dropped with it.
  if (ringRead_[p] + c.frames > blockFrames_) ResetRing();
  BYTE* at = render_ + static_cast<size_t>(ringRead_[p]) * align;
  KvBlockCall call = c;
  call.destination = at;
  call.pairMask = 3;
  call.flags = c.flags | kCallWriteInPlace;
  const HRESULT r = ProcessBlockCall(call);
  if (r < 0) return r;
  // Written in place when audible; otherwise the ring holds silence.
  if (r == KVS_NOTHINGTOPLAY && (silent || !Audible())) KvAudio_FillSilence(&connection_, at, c.frames);
  if (!silent) PanPair(c.destination, at, c.frames, p, c.position, c.pairMask);
  const DWORD pairs = (connection_.nChannels + 1) / 2;
  for (DWORD q = 0; q < 7 && q < pairs; ++q)
    if (q != p && !(kKvPairMasks[q] & c.pairMask)) {
      ringWaiting_[q] += c.frames;
      if (ringWaiting_[q] > blockFrames_) ringWaiting_[q] = blockFrames_;
    }
  ringRead_[p] += c.frames;
  if (ringRead_[p] >= blockFrames_) ringRead_[p] = 0;
  return silent ? KVS_NOTHINGTOPLAY : r;
}

HRESULT CKvMixerBus::GetDeviceTime(int64_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  if (outputs_.Count() == 0) return S_FALSE;
  CKvMixerPort* target = outputs_[0].port;
  if (type_ == KVBUS_PREVIEW && target->GetBusType() == KVBUS_HARDWARE)
    return static_cast<CKvHardwarePort*>(target)->GetPreviewTime(out);
  return target->GetDeviceTime(out);
}

HRESULT CKvMixerBus::GetDeviceFrames(int64_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  if (outputs_.Count() == 0) return S_FALSE;
  return outputs_[0].port->GetDeviceFrames(out);
}

// The preview plays only while reset for play and cued or started; its
// block is a bus block without inputs or returns (the program renders the
// preview when asked for the preview bus's tracks).
HRESULT CKvMixerBus::RenderPreview(const KvBlockCall& c) {
  if (type_ != KVBUS_PREVIEW) return E_UNEXPECTED;
  const DWORD f = Flags();
  if (!(f & kPortPrepared) || !(f & kPortResetForPlay) || !(f & (kPortCued | kPortStarted))) return KVS_NOTHINGTOPLAY;
  KvBlockCall call = c;
  call.pairMask = 3;
  return ProcessBlockCall(call);
}

HRESULT CKvMixerBus::AddMetronome(const KvBlockCall& c, int64_t position) {
  const DWORD room = c.frames < blockFrames_ ? c.frames : blockFrames_;
  const LONG n = context_->CallSource(this, kMsgMetronome, render_, 0, 0, c.rate, position, room, c.words[0],
                                      c.words[1], c.info);
  if (n == kSrcAbort) return KVERR_ABORTREQUESTED;
  if (n <= 0) return KVS_NOTHINGTOPLAY;
  double gains[16];
  for (double& g : gains) g = 0.0;
  gains[0] = context_->metronomeGains[0];
  gains[1] = connection_.nChannels > 1 ? context_->metronomeGains[1] : gains[0];
  const LONG frames = n < static_cast<LONG>(room) ? n : static_cast<LONG>(room);
  KvAudio_Mix(&connection_, c.destination, &connection_, render_, frames, gains);
  return S_OK;
}

HRESULT CKvMixerBus::ProcessBlockCall(const KvBlockCall& c) {
  const DWORD f = Flags();
  if (!(f & kPortPrepared) || !(f & (kPortResetForPlay | kPortHeld)) ||
      !(f & (kPortCued | kPortPreviewCued | kPortStarted | kPortPreviewStarted)) || !render_ || c.frames == 0)
    return KVS_NOTHINGTOPLAY;
  if (!c.destination) return E_POINTER;
  const DWORD pair = (context_->mixerType == KVMIXER_SURROUND && type_ == KVBUS_MAIN)
                         ? SpeakerPairIndex(c.pairMask) % 7
                         : 0;
  const bool silentCall = (c.flags & kCallSilent) != 0;
  const bool audible = Audible();
  // A muted bus adds nothing to its caller, so it never writes there either.
  const bool inPlace = (c.flags & kCallWriteInPlace) && !silentCall && audible && type_ != KVBUS_SOFTSYNTH;
  const bool mayAdd = !silentCall && audible;
  const bool reverse = (f & kPortReverseActive) || c.rate < 0;
  const DWORD blockAlign = connection_.nBlockAlign;
  auto* caller = static_cast<BYTE*>(c.destination);

  int64_t pos = pairPositions_[pair];
  int64_t outPos = pairOutputPositions_[pair];
  if (c.rate < 0) {
    pos -= c.frames;
    outPos -= c.frames;
    if (pos < 0) pos = 0;
    if (outPos < 0) outPos = 0;
  }
  if (c.rate != 1.0)
    SetFlags(kPortOffRate);
  else
    ClearFlags(kPortOffRate);
  // A driver following an outside transport says which tick its block
  // starts on; the meter records carry tick positions from it, so meters
  // read by tick line up with the outside transport. The bus keeps its own
  // running position (a span of a block split at the loop end is not the
  // record's start), so the tick is carried over to where this span starts.
  KvBlockTicks ticks = KvBlockInfoTicks(c.info, connection_.nSamplesPerSec);
  if (ticks.given && ticks.framesPerTick > 0.0 && outPos > ticks.position)
    ticks.tick += static_cast<int64_t>(static_cast<double>(outPos - ticks.position) / ticks.framesPerTick);
  rawPeaks_[pair].store(1, std::memory_order_relaxed);
  if (c.rate != 1.0) resync_ = true;
  const bool bypass = (f & kPortOptionA) && !(c.info && c.info->At<DWORD>(kBlockInfoNoPriming) != 0);

  bool restart = false;
  if (c.loop) restart = KVMixer_AdjustforLoop(*c.loop, loopPosition_, outPos, reverse ? 1 : 0) == S_OK;

  HRESULT code = KVS_NOTHINGTOPLAY;
  DWORD done = 0;
  bool firstSpan = true;
  const bool ownSilent = (f & kPortMuteB) || HoldCount() > 0 || SoloCarry() > 0;
  const DWORD holdSilent = ownSilent ? kCallSilent : 0;
  while (done < c.frames) {
    int64_t span = c.frames - done;
    BYTE* dst = (inPlace ? caller : render_) + static_cast<size_t>(done) * blockAlign;
    DWORD spanFlags = 0;
    if (c.loop) {
      if (KVMixer_AdjustforLoop(*c.loop, loopPosition_, pos, reverse ? 1 : 0) == S_OK) spanFlags |= kCallLoopCrossed;
      KVMixer_BoundbyLoop(*c.loop, loopPosition_, pos, span, reverse ? 1 : 0);
      if (span <= 0) span = c.frames - done;  // a degenerate loop never stalls the block
    }
    const DWORD n = static_cast<DWORD>(span);
    HRESULT spanCode = KVS_NOTHINGTOPLAY;

    // Sources: the program's tracks on this bus.
    const DWORD srcFlags = spanFlags | (c.flags & (kCallSilent | 0x4000000 | 0x20000000)) | holdSilent;
    const LONG r = synthDevice_ ? RenderSynth(dst, pos, n, c.info)
                                : context_->CallSource(this, kMsgTrackAudio, dst, srcFlags, c.pairMask, c.rate, pos,
                                                       n, c.words[0], c.words[1], c.info);
    if (r == kSrcAbort) return KVERR_ABORTREQUESTED;
    if (r == kSrcNothingRendered || r == static_cast<LONG>(KVS_NOTHINGTOPLAY)) {
      KvAudio_FillSilence(&connection_, dst, n);
    } else if (r < 0) {
      return r == -1 ? E_FAIL : static_cast<HRESULT>(r);
    } else {
      spanCode = S_OK;
    }

    // Inputs, then the returns of effect and soft-synth buses routed here.
    DWORD inFlags = spanFlags | (spanCode == KVS_NOTHINGTOPLAY ? kCallWriteInPlace : 0) | (audible ? 0 : kCallSilent);
    for (DWORD i = 0; i < inputs_.Count(); ++i) {
      const HRESULT hr = AskPort(inputs_[i].port, c, dst, pos, n, inFlags, inputs_[i].mask, spanCode);
      if (FAILED(hr)) return hr;
    }
    if (type_ != KVBUS_FX)
      for (CKvMixerBus* b : context_->fx)
        if (b->Output(3) == this) {
          const HRESULT hr = AskPort(b, c, dst, pos, n, inFlags, b->OutputMasks(), spanCode);
          if (FAILED(hr)) return hr;
        }
    if (type_ != KVBUS_FX && type_ != KVBUS_SOFTSYNTH)
      for (CKvMixerBus* b : context_->softSynth)
        if (b->Output(3) == this) {
          const HRESULT hr = AskPort(b, c, dst, pos, n, inFlags, b->OutputMasks(), spanCode);
          if (FAILED(hr)) return hr;
        }

    const DWORD doneMsg = type_ == KVBUS_FX ? kMsgFxSpanRendered : kMsgSpanRendered;
    if (context_->CallSource(this, doneMsg, dst, spanFlags & kCallLoopCrossed, c.pairMask, c.rate, pos, n,
                             c.words[0], c.words[1], c.info) == kSrcAbort)
      return KVERR_ABORTREQUESTED;
    CaptureInput(dst, pos, n, (spanFlags & kCallLoopCrossed) != 0,
                 ownSilent || spanCode == KVS_NOTHINGTOPLAY);
    // The effect chain, in place, while the bus plays at rate 1.0.
    if ((f & kPortChainTail) && helper_ && c.rate == 1.0 &&
        !(context_->transportState.load(std::memory_order_acquire) & kTsFlagA)) {
      // With every effect bypassed the span stays dry; the chain restarts
      // cleanly once the bypass ends.
      if (!silentCall && audible && !context_->fxBypass.load(std::memory_order_acquire)) {
        const LONG got = helper_->ProcessInPlace(dst, static_cast<LONG>(pos), static_cast<LONG>(n), resync_ ? TRUE : FALSE,
                                                 bypass ? FALSE : TRUE);
        if (got >= 0 && static_cast<DWORD>(got) < n)
          KvAudio_FillSilence(&connection_, dst + static_cast<size_t>(got) * blockAlign, n - static_cast<DWORD>(got));
        if (got > 0) spanCode = S_OK;
        resync_ = false;
      } else {
        resync_ = true;
      }
    }
    const DWORD endMsg = type_ == KVBUS_FX ? kMsgFxSpanDone : kMsgSpanDone;
    if (context_->CallSource(this, endMsg, dst, 0, c.pairMask, c.rate, pos, n, c.words[0], c.words[1], c.info) ==
        kSrcAbort)
      return KVERR_ABORTREQUESTED;
    CapturePair(pair, dst, outPos, n, 1.0, false, firstSpan && restart, !audible, ticks.tick, ticks.framesPerTick);
    if (ticks.framesPerTick > 0.0) ticks.tick += static_cast<int64_t>(static_cast<double>(n) / ticks.framesPerTick);

    // Into the caller: an empty destination takes a copy (silence included),
    // a filled one the audible spans.
    if (mayAdd && !inPlace) {
      BYTE* out = caller + static_cast<size_t>(done) * blockAlign;
      if (c.flags & kCallWriteInPlace)
        KvAudio_Copy(&connection_, out, &connection_, dst, n, 1.0f);
      else if (spanCode == S_OK)
        KvAudio_Mix(&connection_, out, &connection_, dst, n, kGraphBusUnity);
    }
    if (spanCode == S_OK) code = S_OK;
    pos += n;
    outPos += n;
    done += n;
    firstSpan = false;
  }

  // Mono output folds the main bus in place.
  if (type_ == KVBUS_MAIN && (context_->transportState.load(std::memory_order_acquire) & kTsMonoOut) &&
      mayAdd && code == S_OK)
    KvAudio_MonoChannel(c.destination, c.destination, &connection_, static_cast<LONG>(c.frames));

  // The metronome, on the bus that carries it, while playing forward.
  // It is added only where this bus has written the caller's block.
  if ((f & kPortMetronome) && context_->metronomeOn.load(std::memory_order_acquire) && !reverse && mayAdd) {
    const HRESULT m = AddMetronome(c, pairPositions_[pair]);
    if (m == KVERR_ABORTREQUESTED) return m;
    if (m == S_OK) code = S_OK;
  }

  if (c.rate < 0) {
    pos -= c.frames;
    outPos -= c.frames;
  }
  pairPositions_[pair] = pos;
  pairOutputPositions_[pair] = outPos;
  if (!mayAdd) return KVS_NOTHINGTOPLAY;
  if ((c.flags & kCallWriteInPlace) && !inPlace) return S_OK;  // copied: the caller's buffer is written
  return code;
}

}  // namespace kvengine
