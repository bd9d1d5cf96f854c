// Engine start-up and shutdown, and the current mixer.
#include "platform/com/unknown.h"
#include "tarnk/engine/engine.h"
#include "tarnk/engine/engine_state.h"
#include "tarnk/engine/mixerprefs.h"
#include "tarnk/engine/transport.h"

namespace kvengine {

// The state is constructed on the first call, so it does not depend on the order in which static
// objects are initialised.
EngineState& Engine() {
  static EngineState state;
  return state;
}

namespace {

// The metronome's stored audible word, the one preference the flat functions
// keep themselves.
void ResetEnginePreferences(EngineState& e) {
  e.metronomeAudible = 1;
  KvEnginePrefsReset();
}

}  // namespace

}  // namespace kvengine

using kvengine::Engine;

// The callback, flags and metric are stored only after the transport's Init succeeds. The GUI
// thread id is reset before that, so a caller has to set it after this call, even after a failed
// one.
HRESULT Transport_Init(KVTRANSPORTCALLBACK callback, DWORD_PTR context, DWORD transportFlags, DWORD mixerFlags,
                       HKVMETRIC metric) {
  auto& e = Engine();
  e.guiThreadId = static_cast<DWORD>(-1);
  PlatComPtr<IKVTransport> transport;
  KV_RETURN_IF_FAILED(KvAudio_CreateTransport(transport.putVoid()));
  const KVTRANSPORTTIMING timing{4, {}};
  const HRESULT hr = transport->Init(&timing, 20, transportFlags, mixerFlags, kvengine::EngineNotify,
                                     reinterpret_cast<DWORD_PTR>(&e), metric);
  if (FAILED(hr)) return hr;
  // The reference moves into the state, where Transport_Cleanup releases it. This must come before
  // Mixer_Init, which refuses to run without a stored transport.
  e.transport = transport.Detach();
  e.transportFlags = transportFlags;
  e.metric = metric;
  e.clientCallback = callback;
  e.clientContext = context;
  (void)Mixer_Init(mixerFlags, metric);
  e.transport->SetAdviseHold(1);
  // The result is the transport's alone. If Mixer_Init failed, start-up still reports success and
  // the device manager may be absent.
  return hr;
}

HRESULT Mixer_Init(DWORD flags, HKVMETRIC metric) {
  auto& e = Engine();
  if (!e.transport) return E_UNEXPECTED;
  IKvDeviceManager* manager = nullptr;
  // The manager is fetched into a local first, so a failure leaves the previous manager and mixer
  // in place. Success drops the current mixer, and Mixer_SetActive must be called again before the
  // mixer functions have a target.
  const HRESULT hr = e.transport->QueryInternalInterface(IID_IKvDeviceManager, reinterpret_cast<void**>(&manager));
  if (FAILED(hr)) return hr;
  PlatComClear(e.deviceManager);
  e.deviceManager = manager;
  PlatComClear(e.currentMixer);
  e.mixerFlags = flags;
  e.metric = metric;
  kvengine::ResetEnginePreferences(e);
  return hr;
}

// The mixer and manager references go first and the transport lets go of its mixer before it
// terminates. A notification sent during Terminate therefore finds no current mixer, though it can
// still reach the client callback. A second call returns E_UNEXPECTED.
HRESULT Transport_Cleanup() {
  auto& e = Engine();
  if (!e.transport) return E_UNEXPECTED;
  PlatComClear(e.currentMixer);
  PlatComClear(e.deviceManager);
  e.transport->SetMixer(nullptr);
  const HRESULT hr = e.transport->Terminate();
  PlatComClear(e.transport);
  return hr;
}

HRESULT Transport_SetAppGUIThreadID(DWORD threadId) {
  Engine().guiThreadId = threadId;
  return S_OK;
}

// The pair is read anew for each forwarded message, so a change takes effect with the next one. A
// null callback leaves EngineNotify to its own default answers.
HRESULT Transport_SetClientContext(KVTRANSPORTCALLBACK callback, DWORD_PTR context) {
  Engine().clientCallback = callback;
  Engine().clientContext = context;
  return S_OK;
}

HRESULT Transport_QueryInternalInterface(REFIID iid, void** out) {
  auto& e = Engine();
  if (!e.transport) return E_UNEXPECTED;
  // Internal interfaces are tried first; if that fails, the result of the ordinary QueryInterface
  // is what the caller sees.
  const HRESULT hr = e.transport->QueryInternalInterface(iid, out);
  if (SUCCEEDED(hr)) return hr;
  return e.transport->QueryInterface(iid, out);
}

HRESULT Mixer_QueryAudioInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto& e = Engine();
  // The device manager is asked first, and its failure only moves the search on.
  if (e.deviceManager) {
    if (SUCCEEDED(e.deviceManager->QueryInternalInterface(iid, out))) return S_OK;
    if (SUCCEEDED(e.deviceManager->QueryInterface(iid, out))) return S_OK;
  }
  // A current mixer has the last word: the transport is asked only when there is none.
  if (e.currentMixer) {
    if (SUCCEEDED(e.currentMixer->QueryInternalInterface(iid, out))) return S_OK;
    return e.currentMixer->QueryInterface(iid, out);
  }
  if (e.transport && SUCCEEDED(e.transport->QueryInternalInterface(iid, out))) return S_OK;
  return E_NOINTERFACE;
}

HRESULT Mixer_SetActive(IKVMixer* mixer) {
  auto& e = Engine();
  // The new reference first, so making the current mixer current again
  // never frees it.
  if (mixer) mixer->AddRef();
  // The old reference is released when this local goes out of scope, after currentMixer already
  // names the new mixer. A null argument simply leaves no mixer current.
  auto previous = PlatComPtr<IKVMixer>::Adopt(e.currentMixer);
  e.currentMixer = mixer;
  return S_OK;
}

HRESULT Mixer_SetActive(_tmixerprops*, int, int, int, int, int) { return E_FAIL; }
HRESULT Mixer_SetConfiguration(_tmixerprops*) { return E_FAIL; }
HRESULT Mixer_UpdateConfiguration(_tmixerprops*, int, int) { return E_FAIL; }
HRESULT Mixer_TestMixerSettings(_tmixerprops*) { return E_NOTIMPL; }
// This and the three tests below look at none of their arguments, so S_OK says nothing about the
// settings passed in.
HRESULT Mixer_TestRouting(DWORD*, DWORD) { return S_OK; }
HRESULT Mixer_TestArmedRecordPorts(_tmixerprops*) { return S_OK; }
HRESULT Mixer_TestPreviewPortAssignment(DWORD) { return S_OK; }
HRESULT Mixer_TestPreviewPortSettings(WAVEFORMATEX*) { return S_OK; }
HRESULT Mixer_UpdateAll() { return S_OK; }
void Mixer_DummbyCall() {}

namespace kvengine {

// The failure without a mixer matters to EngineNotify: it refuses a start with it, and during sync
// preparation it clears the play flag.
HRESULT StartPlayStreamsHook() {
  IKVMixer* m = Engine().currentMixer;
  return m ? m->StartPlayStreams() : E_UNEXPECTED;
}
HRESULT StopPlayStreamsHook() {
  IKVMixer* m = Engine().currentMixer;
  return m ? m->StopPlayStreams() : E_UNEXPECTED;
}
HRESULT StartPreviewStreamsHook() {
  IKVMixer* m = Engine().currentMixer;
  return m ? m->StartPreviewStreams() : E_UNEXPECTED;
}
HRESULT StopPreviewStreamsHook() {
  IKVMixer* m = Engine().currentMixer;
  return m ? m->StopPreviewStreams() : E_UNEXPECTED;
}
HRESULT StartMIDIPreviewStreamsHook(DWORD_PTR a, DWORD_PTR b) {
  IKVMixer* m = Engine().currentMixer;
  return m ? m->StartMIDIPreviewStreams(a, b) : E_UNEXPECTED;
}
HRESULT StopMIDIPreviewStreamsHook() {
  IKVMixer* m = Engine().currentMixer;
  return m ? m->StopMIDIPreviewStreams() : E_UNEXPECTED;
}

}  // namespace kvengine
