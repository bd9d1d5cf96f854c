// The hardware output port: the root of the pull graph. It asks the buses
// routed to it for each block, keeps the staging block the render pass plays
// out at the varispeed rate, and turns the device's frame counter into the
// project position.
#include <cstdlib>
#include <cstring>

#include "tarnk/devices/idrivers.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/engine/graphports.h"
#include "tarnk/engine/looparith.h"
#include "tarnk/engine/playroad.h"

namespace kvengine {

namespace {
inline constexpr DWORD kStagingSlack = 500;
}

// These two locks live as long as the port. The ring lock is different: Connect creates it along
// with the staging area, and ringLockMade_ records whether it exists.
CKvHardwarePort::CKvHardwarePort(KvRenderContext* context) : CKvMixerPort(context, KVBUS_HARDWARE) {
  InitializeCriticalSection(&rateLock_);
  InitializeCriticalSection(&previewLock_);
}

// FreeStaging also deletes the ring lock, and returns without harm if Disconnect has already
// released everything.
CKvHardwarePort::~CKvHardwarePort() {
  if (converter_) KvAudio_ResampleClose(converter_);
  FreeStaging();
  FreeRings();
  device_.Reset();
  DeleteCriticalSection(&previewLock_);
  DeleteCriticalSection(&rateLock_);
}

// A null device is refused and the current one kept. The block size given here must not be zero,
// or Connect will fail later.
HRESULT CKvHardwarePort::SetDevice(IKvWaveOutput* device, DWORD blockFrames) {
  if (!device) return E_UNEXPECTED;
  device_ = PlatComPtr<IKvWaveOutput>(device);
  device_->GetName(name_, 260);
  // Ends the name inside its 260 characters whatever GetName wrote.
  name_[259] = 0;
  blockFrames_ = blockFrames;
  ClearFlags(kPortMute);
  return S_OK;
}

HRESULT CKvHardwarePort::GetOutDevice(IKvWaveOutput** out) {
  if (!out) return E_POINTER;
  device_.CopyTo(out);
  return device_ ? S_OK : E_FAIL;
}

HRESULT CKvHardwarePort::GetFormat(WAVEFORMATEX* out) {
  if (!out) return E_POINTER;
  *out = deviceFormat_;
  return S_OK;
}

HRESULT CKvHardwarePort::SetFormat(const WAVEFORMATEX* format) {
  if (!format) return E_POINTER;
  deviceFormat_ = *format;
  return S_OK;
}

// Negotiates with the device but stores nothing; deviceFormat_ changes through SetFormat alone.
HRESULT CKvHardwarePort::SetDeviceFormat(const WAVEFORMATEX* format, DWORD) {
  if (!device_) return E_UNEXPECTED;
  if (!format) return E_POINTER;
  WAVEFORMATEXTENSIBLE ask{};
  ask.Format = *format;
  // The extensible structure is used as a plain format, so no extra bytes are announced after the
  // header.
  ask.Format.cbSize = 0;
  switch (format->wFormatTag) {
    case 1:
      break;
    case 3:
      // A float mixing format is asked of the device as 16-bit PCM.
      ask.Format.wFormatTag = 1;
      ask.Format.wBitsPerSample = 16;
      // Block align and byte rate must follow the new sample size. Stereo at 48000 Hz gives 4
      // bytes a frame and 192000 bytes a second.
      ask.Format.nBlockAlign = static_cast<WORD>(format->nChannels * 2);
      ask.Format.nAvgBytesPerSec = ask.Format.nBlockAlign * format->nSamplesPerSec;
      break;
    case 0xFE00:
      ask.Format.wFormatTag = 1;
      break;
    default:
      return E_FAIL;
  }
  return device_->NegotiateOutputFormat(&ask);
}

HRESULT CKvHardwarePort::SetOption(DWORD id, const void* value) {
  // The base class goes first, and the switch below sees just those options it answers with
  // E_NOTIMPL and that carry a value.
  const HRESULT base = CKvMixerPort::SetOption(id, value);
  if (base != E_NOTIMPL || !value) return base;
  switch (id) {
    case 6:
    case 8:
      // The length reaches the device only while the port is reset for play; at other times the
      // option is accepted and not forwarded.
      if ((Flags() & kPortResetForPlay) && device_)
        return device_->SetPlayLength(*static_cast<const int64_t*>(value));
      return S_OK;
    case 114: return device_ ? device_->SetProperty(0x43, value) : E_NOTIMPL;
    case 115: return device_ ? device_->SetProperty(0x44, value) : E_NOTIMPL;
    case 130:
      // The mixer's option says "ports closed": bit 0 clear keeps them open.
      keepsDeviceOpen_ = (*static_cast<const DWORD*>(value) & 1) == 0;
      return E_NOTIMPL;
    default: return E_NOTIMPL;
  }
}

// Bit 0 of the value decides, so both 1 and -1 turn solo on. A soloed port can't stay muted, so
// turning it on also drops the port's own mute and any solo mute.
HRESULT CKvHardwarePort::SetSolo(BOOL value) {
  const LONG current = (Flags() & kPortSolo) ? -1 : 0;
  if (static_cast<LONG>(value) != current) {
    if (value & 1)
      SetFlags(kPortSolo);
    else
      ClearFlags(kPortSolo);
  }
  if (Flags() & kPortSolo) {
    ClearFlags(kPortMute);
    soloMuted_.store(0, std::memory_order_release);
  }
  return S_OK;
}

// Once the port is reset for play, a change of direction is just noted as pending; otherwise all
// three direction flags change at once.
HRESULT CKvHardwarePort::SetReverse(BOOL value) {
  PlatCriticalSectionLock hold(&rateLock_);
  const bool on = (value & 1) != 0;
  if (Flags() & kPortResetForPlay) {
    if (on)
      SetFlags(kPortReversePending);
    else
      ClearFlags(kPortReversePending);
    // Compared with the requested direction, so reversing and then going back before the change is
    // applied leaves nothing pending.
    ratePending_ = on != ((Flags() & kPortReverseRequested) != 0);
  } else {
    const DWORD bits = kPortReverseRequested | kPortReversePending | kPortReverseActive;
    if (on)
      SetFlags(bits);
    else
      ClearFlags(bits);
    ratePending_ = false;
  }
  return S_OK;
}

HRESULT CKvHardwarePort::SetRate(double rate, DWORD) {
  // Going backwards from a standstill at frame 0 has nowhere to go, so the request is accepted and
  // ignored. The position is read before rateLock_ is taken, because GetDeviceFrames takes the
  // mixer and ring locks itself.
  if ((Flags() & kPortStarted) && rate < 0 && rate_.load() == 0.0) {
    int64_t at = 0;
    if (SUCCEEDED(GetDeviceFrames(&at)) && at == 0) return S_OK;
  }
  PlatCriticalSectionLock hold(&rateLock_);
  // The rate is stored as a magnitude and the direction as flags. A rate of -1.5 stores 1.5 with
  // the reverse flags set, and GetSignedRate puts the sign back.
  const double magnitude = rate < 0 ? -rate : rate;
  rateTarget_ = magnitude;
  rate_.store(magnitude, std::memory_order_release);
  ratePending_ = false;
  const bool on = rate < 0;
  const DWORD bits = kPortReverseRequested | kPortReversePending | kPortReverseActive;
  if (on)
    SetFlags(bits);
  else
    ClearFlags(bits);
  return S_OK;
}

HRESULT CKvHardwarePort::GetSignedRate(double* out) {
  if (!out) return E_POINTER;
  const double r = rate_.load(std::memory_order_acquire);
  *out = (Flags() & kPortReverseRequested) ? -r : r;
  return S_OK;
}

// staging_ is an aligned pointer into stagingRaw_, so the raw pointer is the one to free. The ring
// lock goes with the buffers, and E_UNEXPECTED means there was nothing to release.
HRESULT CKvHardwarePort::FreeStaging() {
  if (!stagingRaw_) return E_UNEXPECTED;
  std::free(stagingRaw_);
  std::free(scratch_);
  stagingRaw_ = staging_ = scratch_ = nullptr;
  stagingBlock_ = stagingCapacity_ = 0;
  staged_ = blockUsed_ = 0;
  if (ringLockMade_) DeleteCriticalSection(&ringLock_);
  ringLockMade_ = false;
  return S_OK;
}

// An already prepared port keeps its existing format and returns S_OK. A selective connection gets
// the staging buffers but no rings, converter or end frame. kPortPrepared is set last, so a failed
// attempt leaves the port unprepared.
HRESULT CKvHardwarePort::Connect(const WAVEFORMATEX& format, bool selective) {
  if (Flags() & kPortPrepared) return S_OK;
  connection_ = format;
  selective_ = selective;
  if (blockFrames_ == 0) return E_UNEXPECTED;
  stagingBlock_ = blockFrames_;
  // The staging area holds a block and a ring of a block, plus slack: a
  // source block at up to twice the rate fits.
  stagingCapacity_ = stagingBlock_ * 2 + kStagingSlack;
  // With 1024-frame blocks of 8 bytes a frame, the capacity is 2548 frames or 20384 bytes. Staging
  // then allocates 20399 bytes and scratch 40783.
  const size_t bytes = static_cast<size_t>(stagingCapacity_) * format.nBlockAlign;
  stagingRaw_ = static_cast<BYTE*>(std::malloc(bytes + 15));
  scratch_ = static_cast<BYTE*>(std::malloc(2 * bytes + 15));
  portFormat_ = format;
  if (!stagingRaw_ || !scratch_) {
    std::free(stagingRaw_);
    std::free(scratch_);
    stagingRaw_ = scratch_ = nullptr;
    return E_OUTOFMEMORY;
  }
  // Rounds up to a 16-byte boundary, for example 0x1008 to 0x1010. The 15 spare bytes in the
  // allocation cover the furthest the pointer can move.
  staging_ = reinterpret_cast<BYTE*>((reinterpret_cast<uintptr_t>(stagingRaw_) + 15) & ~uintptr_t{15});
  InitializeCriticalSection(&ringLock_);
  ringLockMade_ = true;
  if (!selective) {
    HRESULT hr = AllocRings(false);
    if (SUCCEEDED(hr) && !converter_)
      hr = KvAudio_ResampleOpen(&converter_, KvAudio_GetSampleType(&format), static_cast<LONG>(format.nSamplesPerSec),
                                static_cast<LONG>(format.nSamplesPerSec), format.nChannels, 0x100 | 1);
    if (FAILED(hr)) {
      // The ring lock already exists here, so the unwinding goes through FreeStaging, which
      // deletes it along with the buffers.
      FreeRings();
      FreeStaging();
      return hr;
    }
    if (endTime_ > 0) endFrame_ = KvTimeToFrames(endTime_, format.nSamplesPerSec);
  }
  ClearFlags(kPortInputMeter | kPortOutputMeter);
  SetFlags(kPortPrepared);
  return S_OK;
}

// The first input fixes the port's format by connecting it. While the port stays prepared, later
// inputs are just appended and their format is not looked at.
HRESULT CKvHardwarePort::AddInputPort(CKvMixerPort* source, const WAVEFORMATEX& format, DWORD mask,
                                      bool selective) {
  const HRESULT hr = inputs_.Append(mask, source);
  if (FAILED(hr)) return hr;
  if (!(Flags() & kPortPrepared)) return Connect(format, selective);
  return S_OK;
}

LONG CALLBACK CKvHardwarePort::DeviceCallback(IKvWaveOutput*, DWORD code, DWORD_PTR context, DWORD_PTR, void* b,
                                              LONG c, LONG, DWORD_PTR) {
  // The context is the this pointer that OpenDevice handed to the device.
  auto* self = reinterpret_cast<CKvHardwarePort*>(context);
  // The first-of-cycle bit can accompany a code, so it is masked off before the comparison.
  switch (code & ~static_cast<DWORD>(KVWO_FIRSTOFCYCLE)) {
    case KVWO_RENDER:
      // The device may ask for data before the graph is ready; no block is rendered until both the
      // port and the engine are prepared.
      if (!self || !(self->Flags() & kPortPrepared) ||
          !(self->context_->engineState.load(std::memory_order_acquire) & kEsPortsPrepared))
        return 0;
      return self->context_->RenderBlock(self, b, c, nullptr);
    case KVWO_STOPPED:
      if (self) {
        self->deviceCued_ = false;
        self->sampleCounter_ = 0;
      }
      return 0;
    // The port agrees to its device opening and closing.
    case KVWO_OPENED:
    case KVWO_CLOSING:
    case 955:
    case 956:
      return 1;
    default:
      return 0;
  }
}

HRESULT CKvHardwarePort::OpenDevice() {
  if (deviceOpen_) return S_OK;
  if (!device_) return E_UNEXPECTED;
  // The device gets the mixer's device format at the mixing rate; blocks
  // are converted into it as they are played out.
  WAVEFORMATEX format = context_->deviceFormat.nChannels ? context_->deviceFormat : connection_;
  // If the device format's rate differs from the mixing rate, the whole connection format is used
  // instead.
  if (format.nSamplesPerSec != connection_.nSamplesPerSec) format = connection_;
  // A local copy is passed, so whatever Open writes there does not change the context's latency.
  int64_t time = context_->latencyTime;
  const HRESULT hr = device_->Open(&format, nullptr, 0, 0, &time, &CKvHardwarePort::DeviceCallback,
                                   reinterpret_cast<DWORD_PTR>(this));
  if (FAILED(hr)) return hr;
  // The device may have negotiated a format of its own for its blocks.
  portFormat_ = format.nChannels == connection_.nChannels ? format : connection_;
  // portFormat_ takes the device's format only if the channel count matches; a stereo connection
  // answered with six channels keeps its own format.
  sampleCounter_ = 0;
  deviceOpen_ = true;
  return S_OK;
}

// S_FALSE means the device isn't open. It is still a success code, so SUCCEEDED alone does not
// prove that the device was cued.
HRESULT CKvHardwarePort::CueDevice() {
  if (!deviceOpen_) return S_FALSE;
  const HRESULT hr = device_->Cue();
  deviceCued_ = SUCCEEDED(hr);
  return hr;
}

HRESULT CKvHardwarePort::StartDevice() {
  if (!deviceOpen_) return S_FALSE;
  const HRESULT hr = device_->Start(0);
  deviceRunning_ = SUCCEEDED(hr);
  return hr;
}

HRESULT CKvHardwarePort::StopDevice() {
  // A device that is cued but not yet running has to be stopped too.
  if (!deviceRunning_ && !deviceCued_) return S_FALSE;
  device_->Stop();
  deviceRunning_ = deviceCued_ = false;
  return S_OK;
}

HRESULT CKvHardwarePort::CloseDevice() {
  if (!deviceOpen_) return S_FALSE;
  StopDevice();
  device_->Close();
  deviceOpen_ = false;
  portFormat_ = connection_;
  return S_OK;
}

// When the device is to stay open, a port that isn't held just has its counter and play-reset flag
// cleared. The force argument overrides this and closes the device.
HRESULT CKvHardwarePort::ClosePortDevice(bool force) {
  if (!keepsDeviceOpen_ || force) return CloseDevice();
  if (!(Flags() & kPortHeld)) {
    sampleCounter_ = 0;
    ClearFlags(kPortResetForPlay);
  }
  return S_OK;
}

void CKvHardwarePort::ResetRate() {
  PlatCriticalSectionLock hold(&rateLock_);
  rate_.store(rateTarget_, std::memory_order_release);
  ratePending_ = false;
}

// The device is closed before the buffers are freed, because kPortPrepared is still set and a
// render callback would pass the check in DeviceCallback. A selective port leaves the device
// alone.
HRESULT CKvHardwarePort::Disconnect() {
  if (!(Flags() & kPortPrepared)) return S_OK;
  if (!selective_) CloseDevice();
  FreeStaging();
  FreeRings();
  if (converter_) KvAudio_ResampleClose(converter_);
  converter_ = nullptr;
  ClearFlags(kPortPrepared);
  return S_OK;
}

HRESULT CKvHardwarePort::RemoveInputPort(CKvMixerPort* source) {
  CKvMixerPort::RemoveInputPort(source);
  // Removing one input tears down the whole connection even if others remain. The next
  // AddInputPort connects the port again.
  return Disconnect();
}

HRESULT CKvHardwarePort::StartStream() {
  if (Flags() & kPortStreamStarted) return S_OK;
  // Inputs start before the port marks itself started, so a failure leaves the flag clear and a
  // later call tries again. Preview inputs are passed over here and in StopStream.
  for (DWORD i = 0; i < inputs_.Count(); ++i) {
    CKvMixerPort* p = inputs_[i].port;
    if (p->GetBusType() != KVBUS_PREVIEW && (p->Flags() & kPortPrepared)) {
      const HRESULT hr = p->StartStream();
      if (FAILED(hr)) return hr;
    }
  }
  stagingBlock_ = blockFrames_;
  staged_ = blockUsed_ = 0;
  renderPosition_ = 0;
  wrapsPending_.store(0, std::memory_order_release);
  loopHold_ = 0;
  for (KvPeakRing& r : outputRings_)
    if (r.Allocated()) r.Reset();
  SetFlags(kPortStreamStarted);
  return S_OK;
}

HRESULT CKvHardwarePort::StopStream() {
  if (!(Flags() & kPortStreamStarted)) return S_OK;
  for (DWORD i = 0; i < inputs_.Count(); ++i) {
    CKvMixerPort* p = inputs_[i].port;
    if (p->GetBusType() != KVBUS_PREVIEW && (p->Flags() & kPortPrepared)) p->StopStream();
  }
  ClearFlags(kPortStreamStarted);
  return S_OK;
}

void CKvHardwarePort::BeginPlayAt(int64_t position, int64_t deviceAnchor) {
  // The ring lock exists only while the port is connected, and a critical section that was never
  // initialised must not be entered.
  PlatCriticalSectionLock hold(ringLockMade_ ? &ringLock_ : nullptr);
  playPosition_ = position;
  loopPosition_ = position;
  loopStartPosition_ = position;
  referenceFrames_ = 0;
  // Elapsed play is measured from this device frame. A negative anchor means playback has not
  // reached the device yet, and GetDeviceFrames then reports the start position stored below.
  deviceAnchor_ = deviceAnchor;
  lastReported_ = position;
  staged_ = blockUsed_ = 0;
  played_ = 0;
  renderFlags_ = 0;
  playStartSample_ = -1;
  CKvMixerPort::SeekTo(position);
}

HRESULT CKvHardwarePort::ProcessBlockCall(const KvBlockCall& c) {
  if (!(Flags() & kPortPrepared)) return KVS_NOTHINGTOPLAY;
  KvBlockCall call = c;
  call.callerType = KVBUS_HARDWARE;
  // Inputs learn the direction from the sign of the rate.
  if (Flags() & kPortReverseActive) call.rate = -call.rate;
  renderPosition_ += c.frames;
  call.flags = c.flags | kCallWriteInPlace | ((Flags() & kPortMuteB) ? kCallSilent : 0);
  const bool rendering = (context_->transportState.load(std::memory_order_acquire) & kTsRender) != 0;
  bool any = false;
  HRESULT failed = S_OK;
  for (DWORD i = 0; i < inputs_.Count(); ++i) {
    const KvPortLink& in = inputs_[i];
    if (in.port->GetBusType() == KVBUS_PREVIEW) continue;
    // When rendering, an input sharing no channel pair with the request is skipped: mask 2 against
    // request 1 gives 0, while mask 3 passes.
    if (rendering && c.pairMask && !(in.mask & c.pairMask)) continue;
    call.pairMask = in.mask;
    const HRESULT r = in.port->ProcessBlockCall(call);
    if (r < 0) {
      failed = r;
      break;
    }
    if (r != KVS_NOTHINGTOPLAY) {
      any = true;
      // Once one input has left a block, later ones must add to it instead of writing over it.
      call.flags &= ~kCallWriteInPlace;
    }
  }
  // Inputs are called even if the port is not audible; their output is replaced afterwards. The
  // fill also clears whatever the buffer held when nothing played or an input failed.
  if (!Audible() || !any || FAILED(failed)) KvAudio_FillSilence(&connection_, c.destination, c.frames);
  // The metronome is heard where the preview is, and never in a render to
  // file; the click synth adds to the block the inputs left.
  CKvMixerBus* click = context_->metronomeSynthBus.load(std::memory_order_acquire);
  if (SUCCEEDED(failed) && click && !rendering && context_->metronomeOn.load(std::memory_order_acquire) &&
      CarriesPreview()) {
    // The click gets a copy of the call with its flags cleared, so it neither overwrites the block
    // nor inherits the silent flag. It comes after the silence fill, so it is heard even when no
    // input had anything to play.
    KvBlockCall m = call;
    m.flags = 0;
    m.pairMask = 3;
    click->ProcessBlockCall(m);
  }
  // A failed input is reported so that the render pass ends the block in
  // silence instead of retrying it.
  return failed;
}

// Adds the frames played since the last base point, scaled by the rate, to loopPosition_. Returns
// S_FALSE for a freshly computed position and S_OK for the stored one.
HRESULT CKvHardwarePort::GetDeviceFrames(int64_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  if (!device_) return E_UNEXPECTED;
  // The loop is copied under the mixer lock before the ring lock is taken:
  // the transport takes them in the other order.
  _tag_looppoint loop;
  {
    PlatCriticalSectionLock mixerLock(&context_->lock);
    loop = context_->TransportLoop();
  }
  PlatCriticalSectionLock hold(ringLockMade_ ? &ringLock_ : nullptr);
  if (deviceAnchor_ < 0) {
    *out = lastReported_;
    return S_OK;
  }
  int64_t d = 0;
  device_->GetPositionFrames(&d);
  // Frames still within the output latency have not been heard yet. With a device count of 10000,
  // latency 1000 and anchor 2000, 7000 frames have elapsed.
  const int64_t dl = (outputLatency_ >= 0 && outputLatency_ < d) ? d - outputLatency_ : 0;
  const int64_t e = deviceAnchor_ <= dl ? dl - deviceAnchor_ : 0;
  const int64_t s = e - referenceFrames_;
  const double rate = rate_.load(std::memory_order_acquire);
  const bool reverse = (Flags() & kPortReverseRequested) != 0;
  // For 10 elapsed frames at rate 1.25, forward play advances 13 frames and reverse play goes back
  // 12.
  int64_t p = reverse ? loopPosition_ - static_cast<int64_t>(static_cast<double>(s) * rate - 0.5)
                      : loopPosition_ + static_cast<int64_t>(static_cast<double>(s) * rate + 0.5);
  if (KVMixer_AdjustforLoop(loop, loopPosition_, p, reverse ? 1 : 0) == S_OK) {
    // After a loop wrap the base moves to the loop edge, and referenceFrames_ is chosen so that
    // the same device count yields p again.
    referenceFrames_ = e;
    DWORD w = wrapsPending_.load(std::memory_order_acquire);
    // A failed exchange reloads w, so a concurrent change is respected and the count can't drop
    // below zero.
    while (w > 0 && !wrapsPending_.compare_exchange_weak(w, w - 1, std::memory_order_acq_rel)) {
    }
    if (!reverse) {
      loopPosition_ = loop.startFrames;
      if (p >= loop.startFrames && rate != 0.0) {
        // With loop start 1000, p 1300, rate 1.5 and e 5000, the reference becomes 4800. The 200
        // frames since then give 1000 + 300 = 1300.
        referenceFrames_ = e - static_cast<int64_t>(static_cast<double>(p - loop.startFrames) / rate);
      } else if (p < loop.startFrames) {
        // A position before the loop can't be measured forward from its start, so the base becomes
        // frame 0.
        loopPosition_ = 0;
        referenceFrames_ = e - static_cast<int64_t>(rate != 0.0 ? static_cast<double>(p) / rate : 0.0);
      }
    } else {
      const int64_t end = loop.startFrames + loop.lengthFrames;
      loopPosition_ = end;
      if (p <= end && rate != 0.0) {
        referenceFrames_ = e - static_cast<int64_t>(static_cast<double>(end - p) / rate + 0.5);
      } else if (p > end) {
        loopPosition_ = 0;
        // With base 0 in reverse, the elapsed count has to be negative to give a positive p. At
        // rate 1 and p 9200 it is -9200.
        referenceFrames_ = e + static_cast<int64_t>(rate != 0.0 ? static_cast<double>(p) / rate + 0.5 : 0.0);
      }
    }
  }
  if (p < 0) p = 0;
  if (endFrame_ > 0 && p > endFrame_) p = endFrame_;
  // Forward play must not report a position before its own base.
  if (!reverse && p < loopPosition_) p = loopPosition_;
  lastReported_ = p;
  *out = p;
  return S_FALSE;
}

HRESULT CKvHardwarePort::GetDeviceTime(int64_t* out) {
  if (!out) return E_POINTER;
  if (!device_) return E_UNEXPECTED;
  int64_t frames = 0;
  const HRESULT hr = GetDeviceFrames(&frames);
  // S_OK and S_FALSE both pass through to the caller, with the end position reported as the exact
  // endTime_, since converting it to frames and back could lose part of a frame.
  if (FAILED(hr)) return hr;
  *out = (endFrame_ > 0 && frames == endFrame_) ? endTime_ : KvFramesToTime(frames, connection_.nSamplesPerSec);
  return hr;
}

HRESULT CKvHardwarePort::GetFillRatio(double* out) {
  if (!out) return E_POINTER;
  *out = 0.0;
  // The zero check also guards the division, because FreeStaging sets stagingBlock_ to 0. With 512
  // of 1024 frames staged the ratio is 0.5.
  if (!(Flags() & (kPortPrepared | kPortResetForPlay)) || stagingBlock_ == 0) return S_OK;
  *out = static_cast<double>(staged_) / static_cast<double>(stagingBlock_);
  return S_OK;
}

}  // namespace kvengine
