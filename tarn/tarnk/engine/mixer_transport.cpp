// The mixer's transport gates: the stream operations, and the cue, start,
// stop, seek, arm and preview operations, which run their pass only while
// the ports are prepared for play. Without prepared ports the preview
// operations drive the hardware outputs and the output driver themselves.
#include "tarnk/engine/mixer.h"
#include "tarnk/engine/portplaystate.h"
#include "tarnk/engine/synthport.h"

namespace kvengine {

namespace {
// Passes transport commands on to the render road, the synth ports and the MIDI inputs in a fixed
// order. Arm, cue and start go to the road first, and a failure to cue or start stops the ports
// again. Cue, start, stop and seek do nothing and answer S_OK while the ports are not prepared.
// Preview has a second path for that case, in which the hardware ports and the driver are worked
// directly. On that path the cued and preview bits of transportState link CuePreview, PlayPreview
// and StopPreview.
constexpr DWORD kGateStreamsNotified = 0x20000;
constexpr DWORD kGatePreviewCued = 0x40000;
constexpr DWORD kGateMsgStreamsStarted = 15;
constexpr DWORD kGateMsgStreamsStopped = 13;
constexpr DWORD kGateMsgPreviewStopped = 14;
}  // namespace

// Flushes the meters of the started hardware ports for a general request, or those of the one main
// or sub bus whose user value is `bus`. No such bus answers S_FALSE.
HRESULT Mixer::FlushBus(EBUSTYPE kind, LONG bus, int64_t time, int64_t other) {
  if (kind == static_cast<EBUSTYPE>(-1) || bus == -1 || type_ == 3 || type_ == 7) {
    (void)other;
    for (const PlatComPtr<CKvHardwarePort>& p : road_.HardwarePorts())
      if (p->Flags() & kPortStarted) KvPortFlushMeters(p.get(), time);
    return S_OK;
  }
  // The number passes through DWORD so that it is not sign-extended: -2 is compared as 0xFFFFFFFE,
  // also where DWORD_PTR has 64 bits.
  for (CKvMixerBus* b : road_.Context().mainSub)
    if (b->UserValue() == static_cast<DWORD_PTR>(static_cast<DWORD>(bus))) return KvPortFlushMeters(b, time);
  return S_FALSE;
}

HRESULT Mixer::FlushOutputs() {
  for (const PlatComPtr<CKvHardwarePort>& p : road_.HardwarePorts())
    if (p->Flags() & kPortStarted) KvPortFlushMeters(p.get(), -1);
  return S_OK;
}

// Starts audio, then the synth streams, then arms the MIDI inputs. Only S_OK leads on to the next
// step: another success code ends the sequence without undoing it, while a failure stops the audio
// streams.
HRESULT Mixer::StartPlayStreams() {
  // A port that came after the play was prepared (an instrument inserted
  // between plays) is prepared now, as the play's own ports were; else its
  // device would stay closed and its tracks silent.
  if (midiPlayer_)
    for (IUnknown* p : midiInPorts_) {
      auto* port = static_cast<CKvSynthPort*>(static_cast<IKvSynthPort*>(p));
      // The comparison with kSynthActive alone picks ports that are active and not yet prepared,
      // so none is prepared twice.
      if ((port->State() & (kSynthActive | kSynthPrepared)) == kSynthActive) port->Prepare();
    }
  HRESULT hr = road_.StartAudioStreams();
  if (hr == S_OK) hr = StartSynthStreams(false);
  if (hr == S_OK) ArmMidiInputs();
  if (FAILED(hr)) road_.StopAudioStreams();
  return hr;
}

HRESULT Mixer::StopPlayStreams() {
  HRESULT hr = S_OK;
  // With kCfgKeepAudio set, the MIDI inputs and synth streams keep running as well as the audio.
  if (!(road_.Context().configFlags & kCfgKeepAudio)) {
    DisarmMidiInputs();
    StopSynthStreams(false);
    hr = road_.StopAudioStreams();
  }
  return hr;
}

HRESULT Mixer::StartPreviewStreams() {
  KvRenderContext& c = road_.Context();
  const HRESULT hr = road_.StartAudioStreams();
  if (hr == S_OK) {
    {
      // Position and flag change together under the lock. The lock ends with this block, before
      // the source is called.
      PlatCriticalSectionLock hold(&c.lock);
      c.record.position = 0;
      c.transportState |= kGateStreamsNotified;
    }
    KvCallSourceLocked(c, kGateMsgStreamsStarted, 0, 0, 0, nullptr);
  } else if (FAILED(hr)) {
    road_.StopAudioStreams();
  }
  return hr;
}

HRESULT Mixer::StopPreviewStreams() {
  KvRenderContext& c = road_.Context();
  // Here kCfgKeepAudio spares only the audio streams. The flag is still cleared and the source
  // still told. If stopping fails, both are left as they were.
  if (!(c.configFlags & kCfgKeepAudio)) {
    const HRESULT hr = road_.StopAudioStreams();
    if (hr != S_OK) return hr;
  }
  {
    PlatCriticalSectionLock hold(&c.lock);
    c.transportState &= ~kGateStreamsNotified;
    c.record.position = 0;
  }
  KvCallSourceLocked(c, kGateMsgStreamsStopped, 0, 0, 0, nullptr);
  return S_OK;
}

// The road is armed first, and if it refuses, the synth ports and MIDI inputs stay untouched.
// DisarmPorts goes the opposite way, inputs first.
HRESULT Mixer::ArmPorts(DWORD) {
  const HRESULT hr = road_.ArmPass();
  if (FAILED(hr)) return hr;
  ArmSynthPorts();
  ListenMidiInputs(true);
  return hr;
}

HRESULT Mixer::DisarmPorts(DWORD) {
  ListenMidiInputs(false);
  DisarmSynthPorts();
  return road_.DisarmPass();
}

// Cues road, synths and MIDI inputs in turn. If any of them fails, StopPorts brings back those
// already cued, so no part waits alone for a start.
HRESULT Mixer::CuePorts(int64_t time, DWORD mode) {
  if (!PortsPrepared()) return S_OK;
  HRESULT hr = road_.RequestCue(time, mode);
  if (SUCCEEDED(hr)) hr = CueSynthPorts(time, false);
  if (SUCCEEDED(hr)) hr = CueMidiInputs(time, mode);
  if (FAILED(hr)) StopPorts();
  return hr;
}

HRESULT Mixer::StartPorts(int64_t time, DWORD mode) {
  if (!PortsPrepared()) return S_OK;
  HRESULT hr = road_.RequestStart(time, mode);
  if (SUCCEEDED(hr)) hr = StartSynthPorts(time, false);
  if (SUCCEEDED(hr)) hr = StartMidiInputs(time, mode);
  if (FAILED(hr)) StopPorts();
  return hr;
}

HRESULT Mixer::StopPorts() {
  if (!PortsPrepared()) return S_OK;
  road_.StopTransportPass();
  StopMidiInputs();
  StopSynthPorts(false);
  return S_OK;
}

// The road's answer is what the caller gets, but the synth ports are moved whatever it was. A
// negative time leaves them where they are.
HRESULT Mixer::SeekPorts(int64_t time, int64_t end, DWORD mode, const _tag_looppoint* loop) {
  if (!PortsPrepared()) return S_OK;
  const HRESULT hr = road_.RequestSeek(time, end, mode, loop);
  if (time >= 0) {
    StopSynthPorts(false);
    SeekSynthPorts(time, false);
    // A seek while playing cues and starts the ports again at the new time.
    if (road_.Context().transportState & kTsPlaying) {
      CueSynthPorts(time, false);
      StartSynthPorts(time, false);
    }
  }
  return hr;
}

// Without prepared ports a preview starts only if it is cued and not already running. In other
// states the call does nothing and answers S_OK.
HRESULT Mixer::PlayPreview(int64_t time) {
  HRESULT hr = S_OK;
  KvRenderContext& c = road_.Context();
  if (PortsPrepared()) {
    hr = road_.StartPreviewPass(time);
  } else if ((c.transportState & (kGatePreviewCued | kTsPreview)) == kGatePreviewCued) {
    for (const PlatComPtr<CKvHardwarePort>& p : road_.HardwarePorts())
      if (p->Flags() & kPortPrepared) {
        hr = KvPortStartPreview(p.get(), time);
        if (FAILED(hr)) break;
      }
    // While the transport plays, the driver is already in use and is left alone. StopPreview and
    // CuePreview apply the same test.
    if (SUCCEEDED(hr) && driverC_ && !(c.transportState & kTsPlaying)) hr = driverC_->Start(0, 0);
    if (SUCCEEDED(hr)) c.transportState |= kTsPreview;
  }
  if (FAILED(hr)) StopPreview(0);
  return hr;
}

// On the direct path the driver stops before the ports it feeds from, and the bits are cleared
// before the source is told.
HRESULT Mixer::StopPreview(DWORD) {
  if (PortsPrepared()) return road_.StopPreviewPass();
  KvRenderContext& c = road_.Context();
  if (driverC_ && !(c.transportState & kTsPlaying)) driverC_->Stop();
  for (const PlatComPtr<CKvHardwarePort>& p : road_.HardwarePorts())
    if (p->Flags() & kPortPrepared) KvPortStopPreview(p.get());
  {
    PlatCriticalSectionLock hold(&c.lock);
    c.transportState &= ~(kGatePreviewCued | kTsPreview);
    c.record.position = 0;
  }
  KvCallSourceLocked(c, kGateMsgPreviewStopped, 0, 0, 0, nullptr);
  return S_OK;
}

HRESULT Mixer::CuePreview(int64_t time) {
  if (PortsPrepared()) return road_.CuePreviewPass(time);
  KvRenderContext& c = road_.Context();
  // A port that fails returns at once, before the cued bit is set, so a following PlayPreview
  // starts nothing.
  for (const PlatComPtr<CKvHardwarePort>& p : road_.HardwarePorts())
    if (p->Flags() & kPortPrepared) KV_RETURN_IF_FAILED(KvPortCuePreview(p.get(), time));
  HRESULT hr = S_OK;
  if (driverC_ && !(c.transportState & kTsPlaying)) hr = driverC_->Cue(0, 0);
  c.transportState |= kGatePreviewCued;
  return hr;
}

HRESULT Mixer::SeekPreviewPorts(int64_t time, int64_t end, const _tag_looppoint* loop) {
  if (!PortsPrepared()) return S_OK;
  return road_.SeekPreviewPass(time, end, loop);
}

}  // namespace kvengine
