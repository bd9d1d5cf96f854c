// The synth ports through the transport's play steps: their streams open
// with the audio streams, and the cue, start, stop, seek and arm passes
// reach them after the audio ports. The preview synth follows the preview.
#include "tarnk/engine/mixer.h"
#include "tarnk/engine/portplaystate.h"
#include "tarnk/engine/synthport.h"

namespace kvengine {

namespace {
CKvSynthPort* StreamPortOf(IUnknown* p) { return static_cast<CKvSynthPort*>(static_cast<IKvSynthPort*>(p)); }
// True only when all the given bits are set, not just one of them.
bool StreamPortHas(IUnknown* p, DWORD bits) { return (StreamPortOf(p)->State() & bits) == bits; }
constexpr DWORD kStreamReady = kSynthActive | kSynthPrepared;
constexpr DWORD kStreamPlaying = kStreamReady | kSynthPlaying;
constexpr DWORD kMixerGateMidiPreview = 0x20000;
constexpr DWORD kMixerMsgMidiPreviewStarted = 15;
constexpr DWORD kMixerMsgMidiPreviewStopped = 13;
}  // namespace

// Picks the ports a pass works on: the preview synth alone, or the listed ports followed by the
// metronome. The pointers are borrowed, and an absent port is left out rather than entered as
// null.
std::vector<IUnknown*> Mixer::SynthPortsOf(bool preview) const {
  std::vector<IUnknown*> ports;
  if (preview) {
    if (previewSynthPort_) ports.push_back(previewSynthPort_.get());
    return ports;
  }
  // A copy, so adding the metronome does not touch the mixer's list.
  ports = midiInPorts_;
  if (metronomeSynthPort_) ports.push_back(metronomeSynthPort_.get());
  return ports;
}

// Opens and starts each port that is both active and prepared; the others are passed over.
HRESULT Mixer::StartSynthStreams(bool preview) {
  for (IUnknown* p : SynthPortsOf(preview)) {
    if (!StreamPortHas(p, kStreamReady)) continue;
    CKvSynthPort* port = StreamPortOf(p);
    HRESULT hr = port->OpenDevice();
    if (SUCCEEDED(hr)) hr = port->PlayStarted();
    if (FAILED(hr)) {
      // One failure undoes the whole set, including the ports started before this one.
      StopSynthStreams(preview);
      return hr;
    }
    // Set only after both the opening and the start succeeded.
    port->SetStreaming(true);
  }
  return S_OK;
}

// Has no state test, so it also reaches ports that StartSynthStreams skipped or left half started.
// Each port stops before its device is closed.
void Mixer::StopSynthStreams(bool preview) {
  for (IUnknown* p : SynthPortsOf(preview)) {
    CKvSynthPort* port = StreamPortOf(p);
    port->Stop();
    port->PlayEnded();
    port->CloseDevice();
    port->SetStreaming(false);
  }
}

HRESULT Mixer::CueSynthPorts(int64_t time, bool preview) {
  for (IUnknown* p : SynthPortsOf(preview)) {
    const DWORD s = StreamPortOf(p)->State();
    if ((s & kStreamPlaying) != kStreamPlaying) continue;
    // A port already waiting for its start is not prerolled twice, but a running one is prerolled
    // again.
    if ((s & kSynthStartPending) && !(s & kSynthRunning)) continue;
    const HRESULT hr = StreamPortOf(p)->Preroll(time);
    // Takes back the ports cued earlier in this pass, so none is left waiting for a start.
    if (FAILED(hr)) {
      StopSynthPorts(preview);
      return hr;
    }
  }
  return S_OK;
}

HRESULT Mixer::StartSynthPorts(int64_t time, bool preview) {
  for (IUnknown* p : SynthPortsOf(preview)) {
    const DWORD s = StreamPortOf(p)->State();
    // Starts only ports that have a start pending and are not yet running; a port that was never
    // cued is left alone.
    if ((s & (kStreamPlaying | kSynthStartPending)) != (kStreamPlaying | kSynthStartPending) || (s & kSynthRunning))
      continue;
    const HRESULT hr = StreamPortOf(p)->Start(time);
    if (FAILED(hr)) {
      StopSynthPorts(preview);
      return hr;
    }
  }
  return S_OK;
}

// A pending start counts as well as a running port, so this also cancels a cue. The devices stay
// open, unlike in StopSynthStreams.
void Mixer::StopSynthPorts(bool preview) {
  for (IUnknown* p : SynthPortsOf(preview)) {
    const DWORD s = StreamPortOf(p)->State();
    if ((s & kStreamPlaying) == kStreamPlaying && (s & (kSynthStartPending | kSynthRunning))) StreamPortOf(p)->Stop();
  }
}

void Mixer::SeekSynthPorts(int64_t time, bool preview) {
  for (IUnknown* p : SynthPortsOf(preview))
    if (StreamPortHas(p, kStreamPlaying)) StreamPortOf(p)->Seek(time, nullptr);
}

HRESULT Mixer::ArmSynthPorts() {
  HRESULT last = S_OK;
  // Goes over the list itself, so neither the metronome nor the preview synth is armed.
  for (IUnknown* p : midiInPorts_)
    if (StreamPortHas(p, kStreamReady) && !StreamPortHas(p, kSynthArmed)) last = StreamPortOf(p)->ArmDevice();
  return last;
}

// Tests the armed bit alone, so a port switched off since it was armed is still disarmed.
HRESULT Mixer::DisarmSynthPorts() {
  for (IUnknown* p : midiInPorts_)
    if (StreamPortHas(p, kSynthArmed)) StreamPortOf(p)->DisarmDevice();
  return S_OK;
}

HRESULT Mixer::StartMIDIPreviewStreams(DWORD_PTR, DWORD_PTR) {
  KvRenderContext& c = road_.Context();
  // The audio streams come first; if they fail, no synth is opened, the gate stays shut and the
  // program gets no message.
  const HRESULT audio = road_.StartAudioStreams();
  if (FAILED(audio)) {
    road_.StopAudioStreams();
    return audio;
  }
  const HRESULT hr = StartSynthStreams(true);
  {
    // The position and the gate bit change together under the lock, which this block gives up
    // before the program is told.
    PlatCriticalSectionLock hold(&c.lock);
    c.record.position = 0;
    c.transportState |= kMixerGateMidiPreview;
  }
  KvCallSourceLocked(c, kMixerMsgMidiPreviewStarted, 0, 0, 0, nullptr);
  return hr;
}

HRESULT Mixer::StopMIDIPreviewStreams() {
  KvRenderContext& c = road_.Context();
  HRESULT hr = S_OK;
  // When audio is kept, the synth and audio streams run on; only the gate and the position are
  // reset and the message sent.
  if (!(c.configFlags & kCfgKeepAudio)) {
    StopSynthStreams(true);
    hr = road_.StopAudioStreams();
  }
  {
    PlatCriticalSectionLock hold(&c.lock);
    c.transportState &= ~kMixerGateMidiPreview;
    c.record.position = 0;
  }
  KvCallSourceLocked(c, kMixerMsgMidiPreviewStopped, 0, 0, 0, nullptr);
  return hr;
}

// Starts the road's pass, then the preview bus, then the synth. If the road fails, neither of the
// others is started.
HRESULT Mixer::MIDIPreviewCall1(int64_t time) {
  if (!PortsPrepared()) return S_FALSE;
  KV_RETURN_IF_FAILED(road_.StartPreviewPass(time));
  if (previewSynthBus_) KvPortStart(static_cast<CKvMixerBus*>(previewSynthBus_.get()), time);
  return StartSynthPorts(time, true);
}

// Stops in the reverse manner, with the road's pass last. With nothing prepared it succeeds, where
// the start gives S_FALSE.
HRESULT Mixer::MIDIPreviewCall2() {
  if (!PortsPrepared()) return S_OK;
  if (previewSynthBus_) KvPortStop(static_cast<CKvMixerBus*>(previewSynthBus_.get()));
  StopSynthPorts(true);
  return road_.StopPreviewPass();
}

HRESULT Mixer::MIDIPreviewCall3(int64_t time) {
  if (!PortsPrepared()) return S_FALSE;
  KV_RETURN_IF_FAILED(road_.CuePreviewPass(time));
  KV_RETURN_IF_FAILED(CueSynthPorts(time, true));
  if (previewSynthBus_) {
    auto* bus = static_cast<CKvMixerBus*>(previewSynthBus_.get());
    // The bus is cued only if it was reset for play; otherwise the cue ends successfully with the
    // synth's preroll.
    if (bus->Flags() & kPortResetForPlay) return KvPortCue(bus, time);
  }
  return S_OK;
}

HRESULT Mixer::MIDIPreviewCall4(int64_t time, int64_t end, const _tag_looppoint* loop) {
  if (!PortsPrepared()) return S_FALSE;
  // A negative time leaves the bus and synth as they are and goes only to the road. From 0 on,
  // both are stopped before the synth is moved.
  if (time >= 0) {
    if (previewSynthBus_) KvPortStop(static_cast<CKvMixerBus*>(previewSynthBus_.get()));
    StopSynthPorts(true);
    SeekSynthPorts(time, true);
  }
  return road_.SeekPreviewPass(time, end, loop);
}

}  // namespace kvengine
