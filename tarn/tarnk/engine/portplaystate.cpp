/*
 * Carries one port, and through recursion the ports routed into it, from one play state to the
 * next. Buses move their position and pass the step to their instrument, while hardware ports
 * re-anchor their render positions and drive the output device. Transport, arming and preview
 * share that one device, so a step looks at the flags of the other two before it starts or stops
 * it. The flags are therefore both the guard against repeated steps and the record of who still
 * needs the device. Cue and start set theirs back when the device fails, so a later call can try
 * again.
 */
#include "tarnk/engine/portplaystate.h"

#include "tarnk/devices/idrivers.h"
#include "tarnk/engine/enginetypes.h"
#include "tarnk/engine/isoftsynth.h"
#include "tarnk/engine/playroad.h"

namespace kvengine {

namespace {

bool PortIsHardware(CKvMixerPort* port) { return port->GetBusType() == KVBUS_HARDWARE; }

// The instrument of a soft-synth bus, which follows the bus's play steps.
IKvSoftSynthDevice* BusInstrument(CKvMixerPort* port) {
  // The type check has to come first, because the cast below it is valid only for a bus.
  if (port->GetBusType() != KVBUS_SOFTSYNTH) return nullptr;
  return static_cast<CKvMixerBus*>(port)->SoftSynth();
}

bool EnginePortsPrepared(CKvMixerPort* port) {
  // While the engine keeps its ports prepared, the stop and disarm steps leave the device running.
  return (port->Context()->engineState.load(std::memory_order_acquire) & kEsPortsPrepared) != 0;
}

// Walks the ports routed into `port` that carry all of `need`, stopping at
// the first failure. A hardware port never visits the preview bus, which
// follows the preview steps instead.
template <class Step>
HRESULT WalkChildren(CKvMixerPort* port, DWORD need, Step step) {
  const KvPortLinks& in = port->Inputs();
  for (DWORD i = 0; i < in.Count(); ++i) {
    CKvMixerPort* child = in[i].port;
    // A child must carry every bit of the mask, not just one of them. Empty links are passed over.
    if (!child || (child->Flags() & need) != need) continue;
    if (PortIsHardware(port) && child->GetBusType() == KVBUS_PREVIEW) continue;
    const HRESULT hr = step(child);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

int64_t DeviceFramesNow(CKvHardwarePort* port) {
  // Stays 0 when the port has no output device, so the positions are then anchored at the start.
  int64_t at = 0;
  PlatComPtr<IKvWaveOutput> out;
  if (SUCCEEDED(port->GetOutDevice(out.put())) && out) {
    out->GetPositionFrames(&at);
  }
  return at;
}

// New render positions at the time, anchored at the device's frame counter;
// under the mixer lock, which the render pass holds while it reads them.
void MovePortTo(CKvHardwarePort* hw, int64_t time) {
  // The device is asked before the lock is taken, so the render pass does not wait for that call.
  // The frames use the port's own rate: one second on a 44100 Hz port is 44100, whatever the
  // mixing rate.
  const int64_t device = DeviceFramesNow(hw);
  PlatCriticalSectionLock hold(&hw->Context()->lock);
  hw->BeginPlayAt(KvPortFramesOf(time, hw->PortFormat().nSamplesPerSec), device);
}

void ResetPortMeters(CKvMixerPort* port) {
  PlatCriticalSectionLock hold(&port->Context()->lock);
  for (DWORD p = 0; p < 7; ++p) port->OutputRing(p).Reset();
  port->InputRing().Reset();
}

// Starts the device unless it already runs (cued first).
HRESULT StartPortDevice(CKvHardwarePort* hw) {
  if (hw->DeviceRunning()) return S_OK;
  HRESULT hr = hw->CueDevice();
  if (FAILED(hr)) return hr;
  hr = hw->StartDevice();
  return hr;
}

// The pending direction becomes the direction.
void SettlePortDirection(CKvMixerPort* port) {
  if (port->Flags() & kPortReversePending)
    port->SetFlags(kPortReverseRequested | kPortReverseActive);
  else
    port->ClearFlags(kPortReverseRequested | kPortReverseActive);
}

}  // namespace

int64_t KvPortFramesOf(int64_t time, DWORD rate) { return KvTimeToFrames(time, rate); }

LONG KvCallSourceLocked(KvRenderContext& context, DWORD message, int64_t position, DWORD_PTR a10, DWORD_PTR a12,
                        const KvBlockInfo* info) {
  PlatCriticalSectionLock hold(&context.lock);
  return context.CallSource(nullptr, message, nullptr, 0, 0, 1.0, position, a10, a12, 0, info);
}

HRESULT KvPortCue(CKvMixerPort* port, int64_t time) {
  if (!port) return E_POINTER;
  if (port->Flags() & kPortCued) return S_OK;
  // Inputs are cued first, so the device is not cued before its feeds are ready. A failing input
  // returns here with this port's flag still clear.
  KV_RETURN_IF_FAILED(WalkChildren(port, kPortPrepared, [&](CKvMixerPort* c) { return KvPortCue(c, time); }));
  if (!PortIsHardware(port)) {
    if (time >= 0) {
      PlatCriticalSectionLock hold(&port->Context()->lock);
      // Buses count in mixing-rate frames, unlike hardware ports, which use their own format. A
      // negative time skips the move.
      port->SeekTo(KvPortFramesOf(time, port->Context()->Format().nSamplesPerSec));
    }
    if (IKvSoftSynthDevice* synth = BusInstrument(port)) KV_RETURN_IF_FAILED(synth->SeekAudio(time));
    port->SetFlags(kPortCued);
    return S_OK;
  }
  auto* hw = static_cast<CKvHardwarePort*>(port);
  if (time >= 0) MovePortTo(hw, time);
  // A previewing port is already cued: its device stays as it is.
  if (hw->Flags() & (kPortPreviewCued | kPortPreviewStarted)) {
    hw->SetFlags(kPortCued);
    return S_OK;
  }
  hw->SetFlags(kPortCued);
  hw->SetSilenceCountdown(hw->OutputLatency());
  if (!hw->DeviceRunning()) {
    const HRESULT hr = hw->CueDevice();
    if (FAILED(hr)) {
      // Without this the next cue would return at the top and not try the device again.
      hw->ClearFlags(kPortCued);
      return hr;
    }
  }
  return S_OK;
}

HRESULT KvPortStart(CKvMixerPort* port, int64_t time) {
  if (!port) return E_POINTER;
  if (port->Flags() & kPortStarted) return S_OK;
  KV_RETURN_IF_FAILED(WalkChildren(port, kPortPrepared, [&](CKvMixerPort* c) { return KvPortStart(c, time); }));
  if (!PortIsHardware(port)) {
    if (IKvSoftSynthDevice* synth = BusInstrument(port)) KV_RETURN_IF_FAILED(synth->StartAudio(time));
    port->ClearFlags(kPortCued);
    port->SetFlags(kPortStarted);
    return S_OK;
  }
  auto* hw = static_cast<CKvHardwarePort*>(port);
  // Set before the device runs, so a block it asks for at once already finds the port started.
  // ReportBlock, for one, gives position 0 without this flag.
  hw->SetFlags(kPortStarted);
  // A running preview already drives the device, so the port just joins in.
  if (!(hw->Flags() & kPortPreviewStarted)) {
    const HRESULT hr = StartPortDevice(hw);
    if (FAILED(hr)) {
      // The cue stays set so that the next start tries the device again.
      hw->ClearFlags(kPortStarted);
      return hr;
    }
  }
  hw->ClearFlags(kPortCued);
  return S_OK;
}

HRESULT KvPortStop(CKvMixerPort* port) {
  if (!port) return E_POINTER;
  if (!(port->Flags() & (kPortCued | kPortStarted))) return S_OK;
  HRESULT own = S_OK;
  if (PortIsHardware(port)) {
    auto* hw = static_cast<CKvHardwarePort*>(port);
    const bool previewing = (hw->Flags() & kPortPreviewStarted) != 0;
    // The device stops only if no preview uses it and the engine does not keep its ports prepared.
    if (!previewing && !EnginePortsPrepared(hw)) hw->StopDevice();
    hw->ResetRate();
    hw->ClearFlags(kPortCued | kPortStarted | kPortPlayCleared);
    // GetPreviewFrame reads its direction from kPortReverseRequested, so settling the direction
    // now would turn a running preview around. It waits until no preview is going.
    if (!previewing) SettlePortDirection(hw);
  } else {
    port->ClearFlags(kPortCued | kPortStarted);
    if (IKvSoftSynthDevice* synth = BusInstrument(port)) own = synth->StopAudio();
    ResetPortMeters(port);
    port->ClearFlags(kPortPlayCleared);
  }
  port->ClearLastPeaks();
  // Inputs stop after the port itself, so it no longer counts as playing when its feeds go quiet.
  const HRESULT children = WalkChildren(port, kPortPrepared, [](CKvMixerPort* c) { return KvPortStop(c); });
  // The instrument's answer is the bus's; a child's failure still shows.
  return FAILED(children) ? children : own;
}

HRESULT KvPortSeek(CKvMixerPort* port, int64_t time, int64_t end) {
  if (!port) return E_POINTER;
  // Children's answers are not checked: a seek moves every port it can.
  const KvPortLinks& in = port->Inputs();
  for (DWORD i = 0; i < in.Count(); ++i)
    if (in[i].port && (in[i].port->Flags() & kPortResetForPlay)) KvPortSeek(in[i].port, time, end);
  if (PortIsHardware(port)) {
    auto* hw = static_cast<CKvHardwarePort*>(port);
    // The end time applies to hardware ports alone. Buses pass it on to their inputs and do not
    // use it themselves.
    if (end >= 0) hw->SetEndTime(end);
    if (time >= 0) MovePortTo(hw, time);
    return S_FALSE;
  }
  if (time >= 0) {
    {
      PlatCriticalSectionLock hold(&port->Context()->lock);
      port->SeekTo(KvPortFramesOf(time, port->Context()->Format().nSamplesPerSec));
    }
    // The peaks in the rings belong to the position before the seek.
    ResetPortMeters(port);
  }
  return S_FALSE;
}

HRESULT KvPortArm(CKvMixerPort* port) {
  if (!port) return E_POINTER;
  if (PortIsHardware(port)) {
    // A cued hardware port already has its device readied by the transport, so it is left as it is
    // and does not get the armed flag.
    if (port->Flags() & kPortCued) return S_OK;
  } else if (port->Flags() & kPortArmed) {
    return S_OK;
  }
  KV_RETURN_IF_FAILED(WalkChildren(port, kPortPrepared, [](CKvMixerPort* c) { return KvPortArm(c); }));
  // An armed bus returned above, but an armed hardware port gets this far, so its newly prepared
  // inputs are armed while its device is left alone.
  if (port->Flags() & kPortArmed) return S_OK;
  if (PortIsHardware(port)) {
    KV_RETURN_IF_FAILED(StartPortDevice(static_cast<CKvHardwarePort*>(port)));
  } else {
    {
      PlatCriticalSectionLock hold(&port->Context()->lock);
      // An armed bus runs without a play position and counts from 0.
      port->SeekTo(0);
    }
    if (IKvSoftSynthDevice* synth = BusInstrument(port)) KV_RETURN_IF_FAILED(synth->BeginPreview());
  }
  port->SetFlags(kPortArmed);
  return S_OK;
}

HRESULT KvPortDisarm(CKvMixerPort* port) {
  if (!port) return E_POINTER;
  // Ports that are not armed end the walk, so inputs behind them are not visited.
  if (!(port->Flags() & kPortArmed)) return S_OK;
  if (PortIsHardware(port)) {
    if (!EnginePortsPrepared(port)) static_cast<CKvHardwarePort*>(port)->StopDevice();
  } else {
    if (IKvSoftSynthDevice* synth = BusInstrument(port)) synth->EndPreview();
    ResetPortMeters(port);
  }
  port->ClearFlags(kPortArmed | kPortPlayCleared);
  port->ClearLastPeaks();
  return WalkChildren(port, kPortPrepared, [](CKvMixerPort* c) { return KvPortDisarm(c); });
}

HRESULT KvPortCuePreview(CKvHardwarePort* hw, int64_t time) {
  if (!hw) return E_POINTER;
  if (hw->Flags() & kPortPreviewCued) return S_OK;
  // The preview bus is reached here and not through WalkChildren, which skips it for hardware
  // ports.
  if (hw->CarriesPreview())
    if (CKvMixerPort* bus = hw->PreviewInput()) KV_RETURN_IF_FAILED(KvPortCue(bus, time));
  if (time >= 0) hw->CuePreviewLine(KvPortFramesOf(time, hw->Context()->Format().nSamplesPerSec));
  hw->SetFlags(kPortPreviewCued);
  // A port that plays, or is armed, for the transport has its device going.
  if (hw->Flags() & (kPortCued | kPortStarted | kPortArmed)) return S_OK;
  hw->SetSilenceCountdown(hw->OutputLatency());
  if (!hw->DeviceRunning()) {
    const HRESULT hr = hw->CueDevice();
    if (FAILED(hr)) {
      hw->ClearFlags(kPortPreviewCued);
      return hr;
    }
  }
  return S_OK;
}

HRESULT KvPortStartPreview(CKvHardwarePort* hw, int64_t time) {
  if (!hw) return E_POINTER;
  if (hw->Flags() & kPortPreviewStarted) return S_OK;
  if (hw->CarriesPreview())
    if (CKvMixerPort* bus = hw->PreviewInput()) KV_RETURN_IF_FAILED(KvPortStart(bus, time));
  // The preview counts device frames from its own start, or from the
  // device's count when the device already plays for an armed transport.
  const DWORD f = hw->Flags();
  // An armed port that is not started, with its counter at 96000, anchors the preview there. In
  // the other cases the anchor is 0.
  hw->StartPreviewLine((f & kPortArmed) && !(f & kPortStarted) ? hw->SampleCounter() : 0);
  hw->SetFlags(kPortPreviewStarted);
  if (!(hw->Flags() & (kPortStarted | kPortArmed))) {
    const HRESULT hr = StartPortDevice(hw);
    // Stricter than the transport start: a success code other than S_OK also counts as failure and
    // is returned as E_FAIL.
    if (hr != S_OK) {
      hw->ClearFlags(kPortPreviewStarted);
      return FAILED(hr) ? hr : E_FAIL;
    }
  }
  hw->ClearFlags(kPortPreviewCued);
  return S_OK;
}

HRESULT KvPortStopPreview(CKvHardwarePort* hw) {
  if (!hw) return E_POINTER;
  // The device, rate and direction are left alone while the transport plays or is armed on this
  // port, or while the engine keeps its ports prepared.
  if (!(hw->Flags() & (kPortStarted | kPortArmed)) && !EnginePortsPrepared(hw)) {
    hw->StopDevice();
    hw->ResetRate();
    SettlePortDirection(hw);
  }
  hw->ClearFlags(kPortPreviewCued | kPortPreviewStarted);
  hw->StopPreviewLine();
  if (hw->CarriesPreview())
    if (CKvMixerPort* bus = hw->PreviewInput()) KvPortStop(bus);
  return S_OK;
}

HRESULT KvPortFlushMeters(CKvMixerPort* port, int64_t time) {
  if (!port) return E_POINTER;
  if (PortIsHardware(port) || time < 0) return S_OK;
  // The rings are trimmed in mixing-rate frames: 2500000, a quarter second, is frame 12000 at
  // 48000 Hz.
  const int64_t frames = KvPortFramesOf(time, port->Context()->Format().nSamplesPerSec);
  PlatCriticalSectionLock hold(&port->Context()->lock);
  for (DWORD p = 0; p < 7; ++p) port->OutputRing(p).Trim(frames);
  port->InputRing().Trim(frames);
  return S_OK;
}

}  // namespace kvengine
