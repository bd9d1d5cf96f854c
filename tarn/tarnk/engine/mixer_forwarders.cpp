// The flat Mixer_ and MIDIMixer_ functions: each forwards to the current
// mixer or the device manager and answers its own "none" value without one.
#include "tarnk/engine/engine.h"
#include "tarnk/engine/engine_state.h"
#include "tarnk/engine/mixer.h"

using kvengine::Engine;

namespace {

// Read afresh by each forwarder, so a change of current mixer takes effect on the next call. No
// reference is added for the caller to release.
IKVMixer* CurrentMixer() { return Engine().currentMixer; }
// A null argument selects the current mixer, which may itself be null, so callers still have to
// test the result.
IKVMixer* MixerOrCurrent(IKVMixer* mixer) { return mixer ? mixer : CurrentMixer(); }

// Called before the mixer is looked up, so that a failed call leaves the caller a null pointer
// instead of a stale one.
template <class T>
void ClearOut(T** out) {
  if (out) *out = nullptr;
}

}  // namespace

// Without a mixer the name buffer is left untouched, so the caller must check the result before
// reading it.
HRESULT Mixer_GetName(LPWSTR name, DWORD capacity) {
  IKVMixer* m = CurrentMixer();
  return m ? m->GetName(name, capacity) : E_UNEXPECTED;
}

HRESULT Mixer_GetConfiguration(EMIXERTYPE* type, DWORD* channels, DWORD* channelPairs, DWORD* subBuses,
                               DWORD* fxBuses) {
  IKVMixer* m = CurrentMixer();
  return m ? m->GetConfiguration(type, channels, channelPairs, subBuses, fxBuses) : E_UNEXPECTED;
}

HRESULT Mixer_GetDriverModelandName(AUDIODRVMODEL* model, LPWSTR name, DWORD capacity) {
  IKVMixer* m = CurrentMixer();
  return m ? m->GetDriverModelAndName(model, name, capacity) : E_UNEXPECTED;
}

// The result of the inner call is not checked; the preset KVMIXER_NONE is what remains when there
// is no mixer to ask.
EMIXERTYPE Mixer_GetMixerType(IKVMixer* mixer) {
  EMIXERTYPE type = KVMIXER_NONE;
  if (IKVMixer* m = MixerOrCurrent(mixer)) m->GetMixerType(&type);
  return type;
}

BOOL Mixer_IsSurroundType(IKVMixer* mixer) {
  if (!MixerOrCurrent(mixer)) return FALSE;
  const EMIXERTYPE type = Mixer_GetMixerType(mixer);
  // Both ends are included: types 2 and 5 count as surround, 1 and 6 do not.
  return type >= 2 && type <= 5;
}

// Answers -1 without a mixer, which keeps that case apart from a mixer that has zero ports of the
// type.
LONG Mixer_NumBusTypePorts(EBUSTYPE type) {
  IKVMixer* m = CurrentMixer();
  return m ? m->GetPortCount(type) : -1;
}

// Without a mixer the error code itself comes back as a negative number, so callers must test for
// a value below zero before using it as a count.
LONG Mixer_GetNumHardwareBuses(IKVMixer* mixer) {
  IKVMixer* m = MixerOrCurrent(mixer);
  return m ? m->GetPortCount(KVBUS_HARDWARE) : static_cast<LONG>(E_UNEXPECTED);
}

// Here a missing mixer gives 0, so the result can serve directly as a loop bound but does not show
// whether a mixer exists.
LONG Mixer_GetNumMainBuses() {
  IKVMixer* m = CurrentMixer();
  return m ? m->GetPortCount(KVBUS_MAIN) : 0;
}

LONG Mixer_GetNumSubBuses() {
  IKVMixer* m = CurrentMixer();
  return m ? m->GetPortCount(KVBUS_SUB) : 0;
}

HRESULT Mixer_GetOutDevice(IKVMixerOut** out, EBUSTYPE type, DWORD index) {
  ClearOut(out);
  IKVMixer* m = CurrentMixer();
  return m ? m->GetOutDevice(out, type, index) : E_UNEXPECTED;
}

HRESULT Mixer_EnumHardwareBus(IKVMixerIn** out, LONG index) {
  ClearOut(out);
  IKVMixer* m = CurrentMixer();
  return m ? m->GetPort(out, KVBUS_HARDWARE, index) : E_UNEXPECTED;
}

// The port is written only when there is a mixer. A value of -1 is still stored, and S_FALSE marks
// it; since S_FALSE passes SUCCEEDED, callers must compare with S_OK.
HRESULT Mixer_GetPreviewPort(LONG& port) {
  IKVMixer* m = CurrentMixer();
  if (!m) return E_UNEXPECTED;
  port = m->GetPreviewPort();
  return port == -1 ? S_FALSE : S_OK;
}

// Covers the main and sub types only; effect and soft-synth buses get no flush call from here.
void Mixer_FlushAll() {
  if (IKVMixer* m = CurrentMixer()) {
    m->FlushBus(KVBUS_MAIN, -1, 0, -1);
    m->FlushBus(KVBUS_SUB, -1, 0, -1);
  }
}

// The bus number is always taken as one of the main type. 0xFFFFFFFF turns into -1 in the cast,
// the same bus value that Mixer_FlushAll passes.
void Mixer_FlushBus(DWORD bus, int64_t from, int64_t to) {
  if (IKVMixer* m = CurrentMixer()) m->FlushBus(KVBUS_MAIN, static_cast<LONG>(bus), from, to);
}

HRESULT Mixer_GetMainBusRouting(DWORD* routes, DWORD* count) {
  IKVMixer* m = CurrentMixer();
  return m ? m->GetMainBusRouting(routes, count) : E_UNEXPECTED;
}

// The mixer argument is ignored and the current mixer is used.
HRESULT Mixer_AssignMetronomePort(IKVMixer*, DWORD pair) {
  IKVMixer* m = CurrentMixer();
  if (!m) return E_UNEXPECTED;
  DWORD pairs = 0;
  m->GetConfiguration(nullptr, nullptr, &pairs, nullptr, nullptr);
  // A pair outside the range becomes -1: with 2 pairs, 1 is passed on as 1 and 2 as -1. As pairs
  // starts at 0, every request becomes -1 if the count is not filled in.
  m->AssignMetronomePort(pair < pairs ? static_cast<LONG>(pair) : -1);
  return S_FALSE;
}

HRESULT Mixer_SetMetronomeOnPreview(int on) {
  IKVMixer* m = CurrentMixer();
  return m ? m->SetMetronomeOnPreview(on) : E_UNEXPECTED;
}

HRESULT Mixer_GetMetronomeOnPreview() {
  IKVMixer* m = CurrentMixer();
  return m ? m->GetMetronomeOnPreview() : E_UNEXPECTED;
}

HRESULT Mixer_SetMetronomeMute(int mute) {
  // The engine keeps the opposite of the argument, so mute 0 stores 1. This happens before the
  // mixer is looked up, so the choice is recorded even without one and the call still succeeds.
  Engine().metronomeAudible = mute == 0 ? 1 : 0;
  if (IKVMixer* m = CurrentMixer()) m->SetMetronomeMute(mute);
  return S_OK;
}

HRESULT Mixer_GetMetronomeMute() {
  if (IKVMixer* m = CurrentMixer()) return m->GetMetronomeMute();
  return Engine().metronomeAudible ? 1 : 0;
}

HRESULT Mixer_SetMetronomeGain(double* gain) {
  IKVMixer* m = CurrentMixer();
  return m ? m->SetMetronomeGain(gain) : E_UNEXPECTED;
}

HRESULT Mixer_GetMetronomeGain(double* gain) {
  IKVMixer* m = CurrentMixer();
  return m ? m->GetMetronomeGain(gain) : E_UNEXPECTED;
}

HRESULT Mixer_GetOutputDevicePeak(DWORD device, float* peaks, int* clip) {
  IKVMixer* m = CurrentMixer();
  return m ? m->GetOutputDevicePeak(device, peaks, clip) : E_UNEXPECTED;
}

HRESULT Mixer_EnableRecordInput(DWORD device, BOOL on) {
  // EnableRecordInput is called on the concrete Mixer class, hence the cast. It gives null both
  // for a missing mixer and for another implementation of the interface, and both answer
  // E_UNEXPECTED.
  auto* m = dynamic_cast<kvengine::Mixer*>(CurrentMixer());
  return m ? m->EnableRecordInput(device, on) : E_UNEXPECTED;
}

HRESULT Mixer_GetOutputDeviceRange(DWORD device, LONG* min, LONG* max) {
  IKVMixer* m = CurrentMixer();
  return m ? m->GetOutputDeviceRange(device, min, max) : E_UNEXPECTED;
}

HRESULT Mixer_SetOutputDeviceGain(DWORD device, LONG* gain) {
  IKVMixer* m = CurrentMixer();
  return m ? m->SetOutputDeviceGain(device, gain) : E_UNEXPECTED;
}

HRESULT Mixer_GetOutputDeviceGain(DWORD device, LONG* gain) {
  IKVMixer* m = CurrentMixer();
  return m ? m->GetOutputDeviceGain(device, gain) : E_UNEXPECTED;
}

HRESULT Mixer_GetCirbufFillRatios(double* ratios, DWORD* count) {
  IKVMixer* m = CurrentMixer();
  return m ? m->GetCirbufFillRatios(ratios, count) : E_UNEXPECTED;
}

HRESULT Mixer_CreateBusRenderStream2(IKvReadAudioStream** out, DWORD bus, DWORD flags, int64_t start, int64_t end,
                                     KVMIXERCALLBACK callback, WAVEFORMATEX* format, DWORD_PTR context,
                                     int64_t user) {
  IKVMixer* m = CurrentMixer();
  return m ? m->CreateBusRenderStream2(out, bus, flags, start, end, callback, format, context, user)
           : E_UNEXPECTED;
}

BOOL Mixer_IsPlayPrepared() {
  IKVMixer* m = CurrentMixer();
  // Compares with S_OK exactly, because S_FALSE would pass a SUCCEEDED test and count as prepared.
  return m && m->IsPlayPrepared() == S_OK;
}

// A missing mixer answers S_FALSE, so callers that test only for failure carry on as if nothing
// were wrong.
HRESULT Mixer_MIDISetInputThru(DWORD port) {
  IKVMixer* m = CurrentMixer();
  return m ? m->SetMIDIThru(port) : S_FALSE;
}

HRESULT Mixer_SetPref(DWORD id, void* value) {
  IKVMixer* m = CurrentMixer();
  return m ? m->SetPref(id, value) : E_UNEXPECTED;
}

HRESULT Mixer_GetPref(DWORD id, void* value) {
  IKVMixer* m = CurrentMixer();
  return m ? m->GetPref(id, value) : E_UNEXPECTED;
}

// Goes to the device manager, so it works before any mixer exists. Without a manager the out
// pointer is not written, so the caller should initialize it.
HRESULT Mixer_EnumDriverModels(IEnumDriverModel** out) {
  IKvDeviceManager* dm = Engine().deviceManager;
  return dm ? dm->EnumDriverModels(out) : E_UNEXPECTED;
}

HRESULT Mixer_GetDriverModel(AUDIODRVMODEL model, LPCWSTR name, IMixerDriverModel** out) {
  IKvDeviceManager* dm = Engine().deviceManager;
  return dm ? dm->GetDriverModel(model, name, out) : E_UNEXPECTED;
}

// A missing mixer is reported as E_NOINTERFACE here, not as the E_UNEXPECTED that most Mixer_
// calls use.
HRESULT MIDIMixer_EnumMixerMIDIIn(IEnumMIDIMixerIn** out) {
  ClearOut(out);
  IKVMixer* m = CurrentMixer();
  return m ? m->EnumMixerMIDIIn(out) : E_NOINTERFACE;
}

HRESULT MIDIMixer_EnumMixerMIDIOut(IEnumMIDIMixerOut** out) {
  ClearOut(out);
  IKVMixer* m = CurrentMixer();
  return m ? m->EnumMixerMIDIOut(out) : E_NOINTERFACE;
}

HRESULT MIDIMixer_GetActiveMIDIPorts(EMIDIDRVMODEL model, int input, int* states, LONG* count) {
  IKvDeviceManager* dm = Engine().deviceManager;
  // The caller's array is passed in place, not copied, which relies on int and DWORD having the
  // same size.
  return dm ? dm->GetActiveMIDIPorts(model, input, reinterpret_cast<DWORD*>(states), count) : E_UNEXPECTED;
}

HRESULT MIDIMixer_SetActiveMIDIPorts(EMIDIDRVMODEL model, int input, int* const states, LONG count) {
  IKvDeviceManager* dm = Engine().deviceManager;
  // The manager gets a const view of the same array, so the states are input only.
  return dm ? dm->SetActiveMIDIPorts(model, input, reinterpret_cast<const DWORD*>(states), count) : E_UNEXPECTED;
}
