// IKVMixerIn: every port and bus of the mixer (hardware outputs, the main
// bus, sub, effect, soft-synth and preview buses), in slot order. Each
// operation answers E_NOTIMPL until the port classes give it a body, so a
// fake in a test overrides only what it is asked.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "tarnk/engine/enginetypes.h"

// Gives every kind of mixer port one interface, so the mixer and its callers can handle a port
// without knowing its class. The first part holds the settings, meters and routing; after the
// destructor come the calls the mixer makes to connect, start and stop ports and to pull audio
// through them. The defaults keep no state and return fixed answers, some clearing their output
// through the shared helper Nothing. Since calls go by vtable slot, a method added, removed or
// moved shifts those declared after it.
struct IKVMixer;
struct IKvWaveOutput;
namespace kvengine {
struct KvBlockInfo;
}

// Differs from IID_IKVMixer only in the last digit of the first field, 1D75 against 1D74. A mix-up
// of the two compiles without complaint and shows up as a failed or wrong query.
inline constexpr IID IID_IKVMixerIn = {0xCBBB1D75, 0x20B9, 0x11D1, {0x82, 0x6D, 0x08, 0x00, 0x2B, 0xE5, 0xD6, 0x09}};

struct IKVMixerIn : IUnknown {
  // Fails with E_NOTIMPL, where the mixer's method of the same name answers E_NOINTERFACE; both
  // clear the pointer.
  virtual HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void** out) { return Nothing(out); }
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) { return E_NOTIMPL; }
  // There is no separate failure value: a caller cannot tell this default from a port whose type
  // really is 0.
  virtual EBUSTYPE STDMETHODCALLTYPE GetBusType() { return 0; }
  // Port numbers are counted from 0 where the host transport proxy walks them, so -1 cannot be
  // mistaken for one of those.
  virtual LONG STDMETHODCALLTYPE GetPortNumber() { return -1; }
  virtual HRESULT STDMETHODCALLTYPE SetUserValue(DWORD_PTR) { return E_NOTIMPL; }
  // The value is the return itself, so 0 may mean "never set" or "set to 0". GetUserPair can tell
  // the two apart because it returns an HRESULT.
  virtual DWORD_PTR STDMETHODCALLTYPE GetUserValue() { return 0; }
  virtual HRESULT STDMETHODCALLTYPE SetUserPair(DWORD_PTR, DWORD_PTR) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetUserPair(DWORD_PTR*, DWORD_PTR*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved1(DWORD, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved2(DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved3() { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE GetLabel(LPWSTR, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetLabel(LPCWSTR) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetOutDeviceName(LPWSTR, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetRate(double, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetRate(double*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetReverse(BOOL) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetReverse(LONG*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetFormat(const WAVEFORMATEX*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetSolo(BOOL) { return E_NOTIMPL; }
  // The default is a failure, not the S_FALSE that the mixer's state queries use. A caller that
  // merely compares with S_OK takes it for a no, which for a negated question such as this one
  // reads as "soloed".
  virtual HRESULT STDMETHODCALLTYPE IsNotSoloed() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE IsAudible() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetMute(BOOL) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE IsNotMuted() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetChannelGains(const double*, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetChannelGains(double*, DWORD) { return E_NOTIMPL; }
  // The B calls have slots of their own, so overriding the plain solo and mute operations leaves
  // these at E_NOTIMPL.
  virtual HRESULT STDMETHODCALLTYPE SetSoloB(BOOL) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE IsNotSoloedB() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE IsAudibleB() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetMuteB(DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE IsNotMutedB() { return E_NOTIMPL; }
  // No count is passed, unlike SetChannelGains, so the array's length has to be agreed between
  // caller and port.
  virtual HRESULT STDMETHODCALLTYPE SetPairGains(const double*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetPairGains(double*) { return E_NOTIMPL; }
  // GetPanRecord returns the same seven values in the same order. The five floats are
  // interchangeable to the compiler, so a swapped pair goes unnoticed; change both signatures
  // together.
  virtual HRESULT STDMETHODCALLTYPE SetPanRecord(float, float, float, float, float, DWORD, DWORD) {
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE GetPanRecord(float*, float*, float*, float*, float*, DWORD*, DWORD*) {
    return E_NOTIMPL;
  }
  virtual DWORD STDMETHODCALLTYPE GetPanMode() { return 0; }
  virtual HRESULT STDMETHODCALLTYPE SetPanMode(DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetMonoMeters(BOOL) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE IsNotMonoMeters() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetProperty(DWORD, const void*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetOption(DWORD, const void*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetEndTime(int64_t) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetEndTime(int64_t*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE EnableOutputMeter(BOOL, DWORD) { return E_NOTIMPL; }
  // Has the same parameter list as GetPeaks, so calling one in place of the other compiles
  // silently.
  virtual HRESULT STDMETHODCALLTYPE GetPeaksAt(int64_t, float*, LONG*, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetPeaks(int64_t, float*, LONG*, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE EnableInputMeter(BOOL) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE CaptureInputPeaks() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetInputPeaks(int64_t, float*, LONG*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetDeviceFormat(const WAVEFORMATEX*, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE FlushMeters(int64_t) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetLoopRecord(_tag_looppoint*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetDeviceTime(int64_t*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetDeviceFrames(int64_t*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetEffectChain(IUnknown** out) { return Nothing(out); }
  virtual HRESULT STDMETHODCALLTYPE GetEffectChainTail(DWORD*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved5(DWORD* out) {
    // The value is cleared even though the call fails, whereas GetEffectChainTail leaves its DWORD
    // as it was.
    if (out) *out = 0;
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE SetEffectChain(IUnknown*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved6(DWORD, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE HasChainOutput() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetOptionA(BOOL) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetOptionA() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetOptionB(BOOL) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetOptionB() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE RemoveFromMixer() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetOutput(LONG, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetOutputNumber(LONG*, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE CanRouteTo(IKVMixerIn*, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetSoftSynth(IUnknown*, DWORD) { return E_NOTIMPL; }
  // The host transport proxy finds an instrument's bus through this: it needs S_OK and a non-null
  // device, asks the device for IID_IKvSynthContainer and compares the pointer with the
  // instrument's. A bus that keeps this default never matches and is passed over. The proxy
  // releases the device afterwards, so an override must hand out a reference.
  virtual HRESULT STDMETHODCALLTYPE GetSoftSynthDevice(IUnknown** out) { return Nothing(out); }
  virtual HRESULT STDMETHODCALLTYPE GetFillRatio(double*) { return E_NOTIMPL; }
  // The deleting destructor's slot.
  virtual ~IKVMixerIn() = default;
  // This slot follows the destructor's, so the destructor's place in the declaration order matters
  // to everything from here on.
  virtual LONG STDMETHODCALLTYPE GetBlockFrames() { return 0; }
  virtual HRESULT STDMETHODCALLTYPE GetOutDevice(IKvWaveOutput** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  // Mixer-side operations (the mixer's own code calls them).
  virtual HRESULT STDMETHODCALLTYPE ConnectPort(const WAVEFORMATEX*, BOOL) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE AddInput(IKVMixerIn*, const WAVEFORMATEX*, DWORD, BOOL) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE StopPort() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE RemoveInput(IKVMixerIn*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE PortBeginPlay() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE PortEndPlay() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE PortArm() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE PortDisarm() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE PortStart() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE PortStop() { return E_NOTIMPL; }
  // Neither this nor PortSeek takes a position, though the mixer's CuePorts and SeekPorts do, so a
  // port has to learn the position some other way.
  virtual HRESULT STDMETHODCALLTYPE PortCue() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE PortSeek() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE StartPortStream() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE StopPortStream() { return E_NOTIMPL; }
  // Renders or adds `frames` at `position` into the destination; the words,
  // loop record and block information pass down to the sources.
  virtual HRESULT STDMETHODCALLTYPE ProcessBlock(void*, EBUSTYPE, int64_t, DWORD, DWORD, DWORD, double, DWORD_PTR,
                                                 DWORD_PTR, DWORD_PTR, _tag_looppoint*, const kvengine::KvBlockInfo*) {
    // The destination is left untouched, so after this result its contents are whatever was there
    // before, not silence.
    return E_NOTIMPL;
  }
  // The positionless pull of monitoring: `frames` into the destination, the
  // four words passed down to the sources unchanged.
  virtual HRESULT STDMETHODCALLTYPE ProcessBlockBuffered(void*, EBUSTYPE, DWORD, DWORD, DWORD, DWORD_PTR, DWORD_PTR,
                                                         DWORD_PTR, DWORD_PTR) {
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE SetMetronomeBus(BOOL) { return E_NOTIMPL; }
  // One call with a BOOL, where the mixer has separate Hold and ReleaseHold operations.
  virtual HRESULT STDMETHODCALLTYPE Hold(BOOL) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetSignedRate(double*) { return E_NOTIMPL; }
  // Ignoring a notification counts as success, so a port with no interest in them needs no
  // override.
  virtual HRESULT STDMETHODCALLTYPE Notify(DWORD, DWORD_PTR) { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE ApplySolo(BOOL) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved7(DWORD) { return S_OK; }

 protected:
  // Takes void* so that both void** and IUnknown** can be passed without a cast. The price is that
  // any pointer compiles: pass the address of the caller's pointer, because passing the object
  // pointer itself would overwrite the first word of the object.
  static HRESULT Nothing(void* out) {
    // A null argument is allowed and just skips the write; the result is the same failure.
    if (out) *static_cast<void**>(out) = nullptr;
    return E_NOTIMPL;
  }
};
PLAT_INTERFACE(IKVMixerIn, IID_IKVMixerIn, IUnknown);
