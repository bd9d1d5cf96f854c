// The MIDI sources bracket: the program's MIDI player callback is told that
// sources begin, the synth ports are prepared for it, and the reverse at
// the end. Play preparation, offline render and the program's own bracket
// share it. Also the relay of port events to the program.
#include "tarnk/engine/hosttransport.h"
#include "tarnk/engine/mixer.h"
#include "tarnk/engine/playconfig.h"
#include "tarnk/engine/synthport.h"

namespace kvengine {
namespace {

// Compared for equality in BeginMidiSources, not tested as bits: a port is prepared for render
// only when its Caps() is exactly this value.
constexpr DWORD kSourcesCapsRender = 3;

// The casts are unchecked, so midiInPorts_ may hold nothing but synth ports.
CKvSynthPort* SourcesPort(IUnknown* p) { return static_cast<CKvSynthPort*>(static_cast<IKvSynthPort*>(p)); }

}  // namespace

LONG Mixer::BeginMidiSources(KVMIDIPLAYERCALLBACK player, void* context, DWORD caps) {
  // The player gets a pointer to a local copy, so nothing it writes there changes the stored
  // record.
  KvMidiPlayerRecord record = midiPlayerRecord_;
  LONG r = player(&record, kMidiPlayerBegin, context, -1, 0, 0);
  // A player that refuses is never stored, so a null midiPlayer_ later means there is no end to
  // announce.
  if (r < 0) return r;
  midiPlayer_ = player;
  midiPlayerContext_ = context;
  for (IUnknown* p : midiInPorts_) {
    CKvSynthPort* port = SourcesPort(p);
    const DWORD s = port->State();
    if ((s & kSynthActive) && !(s & kSynthPrepared) && (caps == kMidiSourcesAllCaps || port->Caps() == caps))
      r = port->Prepare();
  }
  return r;
}

// The reverse of the begin: ports are unprepared while the player is still stored, then the player
// is told, then it is forgotten. Only ports both active and prepared are touched. Without a player
// the result is 0.
LONG Mixer::EndMidiSources() {
  for (IUnknown* p : midiInPorts_) {
    CKvSynthPort* port = SourcesPort(p);
    if ((port->State() & (kSynthActive | kSynthPrepared)) == (kSynthActive | kSynthPrepared)) port->Unprepare();
  }
  LONG r = 0;
  if (midiPlayer_) {
    KvMidiPlayerRecord record = midiPlayerRecord_;
    r = midiPlayer_(&record, kMidiPlayerEnd, midiPlayerContext_, -1, 0, 0);
  }
  midiPlayer_ = nullptr;
  midiPlayerContext_ = nullptr;
  TransportWord().fetch_and(~kMixerTransportSources);
  return r;
}

HRESULT Mixer::BeginSourceCallback(void* callback, DWORD_PTR context) {
  if (midiInPorts_.empty()) return S_OK;
  auto* player = reinterpret_cast<KVMIDIPLAYERCALLBACK>(callback);
  if (!player) return E_POINTER;
  const LONG r = BeginMidiSources(player, reinterpret_cast<void*>(context), kMidiSourcesAllCaps);
  if (r < 0) {
    // The player is stored only once it has accepted the begin, so this match means a later step
    // failed and the bracket must be closed.
    if (midiPlayer_ == player) EndMidiSources();
    return r;
  }
  TransportWord().fetch_or(kMixerTransportSources);
  return r;
}

HRESULT Mixer::EndSourceCallback() {
  if (midiInPorts_.empty()) return S_OK;
  if (!(TransportWord() & kMixerTransportSources)) return S_FALSE;
  return EndMidiSources();
}

HRESULT Mixer::BeginRenderSources(const tMIXERPLAYCONFIG& config) {
  auto* player = reinterpret_cast<KVMIDIPLAYERCALLBACK>(config.midiPlayer);
  if (!player) return S_OK;
  const LONG r = BeginMidiSources(player, config.midiPlayerContext, kSourcesCapsRender);
  // No clean-up here: PrepareRender reacts to the failure with UnprepareRender, which ends the
  // sources if a player was stored.
  if (r < 0) return r;
  TransportWord().fetch_or(kMixerTransportSources);
  return S_OK;
}

HRESULT Mixer::SetPortEventCallback(void* callback, DWORD_PTR context) {
  portEvent_ = reinterpret_cast<KVPORTEVENTCALLBACK>(callback);
  portEventContext_ = context;
  return S_OK;
}

// With no callback set the answer is 1. A null rest is allowed and sends eight zeros.
LONG Mixer::RelayPortEvent(IKVMixerIn* port, DWORD_PTR value, const DWORD_PTR rest[8]) {
  if (!portEvent_) return 1;
  DWORD_PTR a[8] = {};
  for (int i = 0; rest && i < 8; ++i) a[i] = rest[i];
  return portEvent_(this, port, value, portEventContext_, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}

HRESULT Mixer::ConnectHostTransport(IUnknown* transport) {
  if (!owner_) return S_FALSE;
  PlatComPtr<IKvHostTransport> held;
  if (FAILED(owner_->QueryInternalInterface(IID_IKvHostTransport, held.putVoid())) || !held)
    return S_FALSE;
  PlatComPtr<IKvMIDIDriverManager> manager;
  PlatComPtr<IKvHostTransport> proxy;
  HRESULT hr = owner_->QueryInternalInterface(IID_IKvMIDIDriverManager, manager.putVoid());
  if (SUCCEEDED(hr)) hr = manager->QueryInternalInterface(IID_IKvHostTransport, proxy.putVoid());
  if (SUCCEEDED(hr)) hr = proxy->SetImplementation(transport);
  if (SUCCEEDED(hr)) {
    // The transport learns of this mixer only after the proxy has accepted the implementation, so
    // a failed connect leaves hostProxy_ as it was.
    HostTransportProxy_SetMixer(held.get(), this);
    if (hostProxy_ != held) {
      hostProxy_ = held;
    }
  }
  proxy = nullptr;
  manager = nullptr;
  held = nullptr;
  return SUCCEEDED(hr) ? S_OK : hr;
}

}  // namespace kvengine
