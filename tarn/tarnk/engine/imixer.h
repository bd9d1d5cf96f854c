// IKVMixer: the engine's mixer, in slot order. Each operation answers
// E_NOTIMPL (or its documented "no" value) until the mixer gives it a body,
// so fakes in tests override only what they are asked.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "tarnk/engine/enginetypes.h"
#include "tarnk/engine/imixerin.h"

// Sets out the calls by which the engine's mixer is configured, played, rendered and asked for its
// ports, with an enumerator to walk those ports. IKVMixer holds no data: a default body returns a
// fixed answer and in some cases clears an output pointer first. Ports come back as IKVMixerIn,
// either by bus type and number or through the walk. The host transport proxy is one caller: it
// asks IsRenderPrepared before letting a live call through, then looks for an instrument's bus
// with GetPortCount and GetPort. Callers reach the methods by vtable slot, so the order of
// declaration is part of the contract.
struct IKVMixerOut;
struct IKvSynthPort;
struct IKvReadAudioStream;
struct IEnumMIDIMixerIn;
struct IEnumMIDIMixerOut;
struct IEnumKVMixerIn;
struct _tmixercb;
struct tMIXERPLAYCONFIG;

// The mixer callback: (play-state record, message, six values).
typedef LONG(CALLBACK* KVMIXERCALLBACK)(_tmixercb* state, DWORD message, DWORD_PTR a, DWORD_PTR b, void* c,
                                        DWORD_PTR d, void* e, DWORD_PTR f);

inline constexpr IID IID_IKVMixer = {0xCBBB1D74, 0x20B9, 0x11D1, {0x82, 0x6D, 0x08, 0x00, 0x2B, 0xE5, 0xD6, 0x09}};
inline constexpr IID IID_IEnumKVMixerIn = {0xCBBB1D77, 0x20B9, 0x11D1, {0x82, 0x6D, 0x08, 0x00, 0x2B, 0xE5, 0xD6, 0x09}};
// No interface struct of its own goes with this IID: both walks use IEnumKVMixerIn, so the IID is
// what tells the record inputs from the ports.
inline constexpr IID IID_IEnumKVMixerRecordIn = {0x73B1E751, 0x1951, 0x11D2, {0x96, 0x4C, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};

// Supplies the whole function body, which is why the declarations that use it end without a
// semicolon. The body writes to no output parameter, so after E_NOTIMPL a caller must not read
// what it passed in. It is undefined again after the struct, to keep it out of the files that
// include this one.
#define KVMIXER_NOTIMPL(...) \
  { return E_NOTIMPL; }

// An override replaces a default only when its signature matches exactly. With one parameter type
// changed it becomes a new virtual in a new slot and callers still reach the default, so mark
// implementations with override. IUnknown's own methods get no body here; an implementation, fakes
// included, has to bring them.
struct IKVMixer : IUnknown {
  // Answers success rather than E_NOTIMPL, so a caller that checks the result carries on as if the
  // call had been handled.
  virtual HRESULT STDMETHODCALLTYPE ReservedDeviceCall() { return S_OK; }
  // The requested IID is ignored and the pointer is cleared before the failure is returned, so a
  // caller that releases whatever it got back finds null rather than a stale value.
  virtual HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void** out) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  // The 0 is the same number as S_OK, so a caller cannot tell this default from a success.
  virtual HRESULT STDMETHODCALLTYPE TakeChangeMark() { return 0; }
  // State queries: S_OK yes, S_FALSE no.
  virtual HRESULT STDMETHODCALLTYPE IsPrepared() { return S_FALSE; }
  // S_FALSE is a success code (1), so SUCCEEDED() is true for both answers of these queries.
  // Compare with S_OK instead, as the host transport proxy does.
  virtual HRESULT STDMETHODCALLTYPE IsPlayPrepared() { return S_FALSE; }
  // The proxy refuses its live calls with S_FALSE while this answers S_OK. Any other value, a
  // failure code included, counts as "not rendering", so a mixer that keeps this default lets the
  // calls through.
  virtual HRESULT STDMETHODCALLTYPE IsRenderPrepared() { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE IsSuspended() { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE IsSourceCallbackActive() { return S_FALSE; }
  // This and the queries down to QueryState8000000 take no argument and default to no, so an
  // implementation that overrides just some of them reports the others as not in force.
  virtual HRESULT STDMETHODCALLTYPE QueryState8() { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE QueryState3000() { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE QueryState4000000() { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE QueryState2000() { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE QueryInitFlag8() { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE QueryState80000() { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE QueryState8000000() { return S_FALSE; }
  // The buffer stays unwritten by default, without even a terminator, so the text may be used only
  // after the result has been checked.
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetConfiguration(EMIXERTYPE*, DWORD*, DWORD*, DWORD*, DWORD*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetMixerType(EMIXERTYPE*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetConfiguration(EMIXERTYPE, DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetDriverModelAndName(AUDIODRVMODEL*, LPWSTR, DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetDriverModel(AUDIODRVMODEL, LPCWSTR, DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetBufferTime(int64_t) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetLatency(int64_t*, DWORD*) KVMIXER_NOTIMPL()
  virtual DWORD STDMETHODCALLTYPE IsMonitoringOff() { return 1; }
  virtual HRESULT STDMETHODCALLTYPE GetOutputDevicePeak(DWORD, float*, int*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetOutputDeviceRange(DWORD, LONG*, LONG*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetOutputDeviceGain(DWORD, LONG*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetOutputDeviceGain(DWORD, LONG*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetPlaybackRate(double, DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetPlaybackRate(double*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetReverse(DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetReverse(DWORD*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetFlagA(DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetFlagA() { return S_FALSE; }
  // The setter fails by default while GetFlagB succeeds with S_FALSE. A mixer that overrides
  // neither therefore reads as "off" and refuses to be changed; the flag A pair behaves the same
  // way.
  virtual HRESULT STDMETHODCALLTYPE SetFlagB(DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetFlagB() { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE SetDeviceFormat(const WAVEFORMATEX*, DWORD, DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetFormats(const WAVEFORMATEX*, const WAVEFORMATEX*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetFormats(WAVEFORMATEX*, WAVEFORMATEX*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetOutputValue(int64_t) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE Reserved1(DWORD, DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetPreviewEnd(int64_t) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetPreviewEnd(int64_t*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetPref(DWORD, void*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetPref(DWORD, void*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE AddBus(LONG, IKVMixerIn**) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE AddFXBus(LONG, IKVMixerIn**) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE AddSoftSynth(IUnknown*, LONG, IKVMixerIn**) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE CreatePreviewSynth(IUnknown*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetSynthRouting(IKvSynthPort*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetSynthPort(IKvSynthPort** out) {
    // The null test lets a caller pass no output pointer; otherwise the pointer is set even though
    // nothing was found.
    if (out) *out = nullptr;
    // Having no port is not reported as a failure: SUCCEEDED() holds while the pointer is null. A
    // caller must test for S_OK or test the pointer before using it.
    return S_FALSE;
  }
  // Succeeds, while Reserved1, Reserved3 and Reserved4 answer E_NOTIMPL; the reserved slots do not
  // share one default.
  virtual HRESULT STDMETHODCALLTYPE Reserved2(DWORD, DWORD) { return S_OK; }
  // The host transport proxy falls back to this once it has found the instrument's bus but has no
  // program implementation, or the mixer is not prepared. Its result goes straight back to the
  // plug-in, so with this default the plug-in sees E_NOTIMPL.
  virtual HRESULT STDMETHODCALLTYPE ResetSynthBus(IKVMixerIn*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE RemoveBus(LONG) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE RemoveBuses(EBUSTYPE) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetFXBusAssignment(LONG, LONG*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetFXBusAssignment(LONG, LONG) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetPreviewPort(LONG) KVMIXER_NOTIMPL()
  virtual LONG STDMETHODCALLTYPE GetPreviewPort() { return -1; }
  virtual HRESULT STDMETHODCALLTYPE AssignMetronomePort(LONG) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetMetronomeMute(int) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetMetronomeMute() { return 0; }
  virtual HRESULT STDMETHODCALLTYPE SetMetronomeGain(const double*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetMetronomeGain(double*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetMetronomeOnPreview(int) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetMetronomeOnPreview() KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE CreateMetronome(IUnknown*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE FlushBus(EBUSTYPE, LONG, int64_t, int64_t) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE FlushOutputs() KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetPosition(int64_t) KVMIXER_NOTIMPL()
  virtual int64_t STDMETHODCALLTYPE GetPosition() { return -1; }
  // The callback travels as void*, so the compiler checks neither its signature nor its calling
  // convention, unlike the KVMIXERCALLBACK parameters of the bus render calls. Caller and
  // implementation have to agree on both.
  virtual HRESULT STDMETHODCALLTYPE SetMixCallback(void*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetConversionCallback(void*, DWORD_PTR) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE ConnectHostTransport(IUnknown*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetOptionBits(int, int) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE StartPlayStreams() KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE StopPlayStreams() KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE StartPreviewStreams() KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE StopPreviewStreams() KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE ArmPorts(DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE DisarmPorts(DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE CuePorts(int64_t, DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE StartPorts(int64_t, DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE StopPorts() KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SeekPorts(int64_t, int64_t, DWORD, const _tag_looppoint*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE PlayPreview(int64_t) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE StopPreview(DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE CuePreview(int64_t) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SeekPreviewPorts(int64_t, int64_t, const _tag_looppoint*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE StartMIDIPreviewStreams(DWORD_PTR, DWORD_PTR) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE StopMIDIPreviewStreams() KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE MIDIPreviewCall1(int64_t) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE MIDIPreviewCall2() KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE MIDIPreviewCall3(int64_t) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE MIDIPreviewCall4(int64_t, int64_t, const _tag_looppoint*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE BeginMIDIPlayer(void*, DWORD_PTR) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE EndMIDIPlayer() KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE CreateClock(IUnknown** out) {
    if (out) *out = nullptr;
    // The code differs from the E_NOINTERFACE of GetClockSource though both hand back null, so
    // test with FAILED() rather than for one particular code.
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE GetClockTime(int64_t*, DWORD*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE Reserved3(DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetClockSource(void** out) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  // Succeeds without doing anything, while GetClockTime and GetLastClockTime fail by default.
  // Success here therefore does not show that a clock exists.
  virtual HRESULT STDMETHODCALLTYPE ServiceClock() { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE GetLastClockTime(int64_t*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetPreviewPortInfo(int64_t*, DWORD*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetReferenceClock(IUnknown*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetLoop(int64_t, int64_t, DWORD, const _tag_looppoint*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetLoop(_tag_looppoint*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetPreviewLoop(int64_t, int64_t, const _tag_looppoint*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetPreviewLoop(_tag_looppoint*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE CreateBusRenderStream(IKvReadAudioStream**, DWORD, DWORD, int64_t, int64_t,
                                                          KVMIXERCALLBACK, WAVEFORMATEX*, DWORD_PTR)
      KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE CreateBusRenderStream2(IKvReadAudioStream**, DWORD, DWORD, int64_t, int64_t,
                                                           KVMIXERCALLBACK, WAVEFORMATEX*, DWORD_PTR, int64_t)
      KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE CreateBusRenderStreamEx(IKvReadAudioStream**, DWORD, DWORD, int64_t, int64_t,
                                                            void*, WAVEFORMATEX*, DWORD_PTR, int64_t)
      KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE Reserved4(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD)
      KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE BeginBusRender(KVMIXERCALLBACK, WAVEFORMATEX*, DWORD_PTR, DWORD)
      KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE EndBusRender() KVMIXER_NOTIMPL()
  // The MIDI player callback of the program's own sources bracket.
  virtual HRESULT STDMETHODCALLTYPE BeginSourceCallback(void*, DWORD_PTR) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE EndSourceCallback() KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE FindPort(IKVMixerIn** out, EBUSTYPE, LONG) {
    if (out) *out = nullptr;
    // A port that is not there is a failure here, unlike GetSynthPort, which answers S_FALSE for
    // the same case.
    return E_NOINTERFACE;
  }
  // The proxy calls this for soft-synth numbers 0 to GetPortCount - 1 and moves on when one fails
  // or yields null. The last result is what it returns if no bus matches: with two ports, a
  // failure at 0 followed by success at 1 gives S_OK, while success at 0 and a failure at 1 gives
  // that failure. The proxy keeps the port in a smart pointer that releases it, so an
  // implementation must hand out a reference of its own.
  virtual HRESULT STDMETHODCALLTYPE GetPort(IKVMixerIn** out, EBUSTYPE, LONG) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  // Hands out an IKVMixerOut, not the IKvWaveOutput that a port's own GetOutDevice returns. The
  // number is a DWORD here but a LONG in GetPort, so a -1 meaning "no port" would arrive as
  // 4294967295.
  virtual HRESULT STDMETHODCALLTYPE GetOutDevice(IKVMixerOut** out, EBUSTYPE, DWORD) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  // The chain comes back as a bare IUnknown, so the caller has to query it for the interface it
  // needs. The bus type and number select the port, as in GetPort.
  virtual HRESULT STDMETHODCALLTYPE GetPortEffectChain(IUnknown** out, EBUSTYPE, LONG) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  // S_FALSE passes SUCCEEDED() although the buffer was not written. Check for S_OK before reading
  // the name.
  virtual HRESULT STDMETHODCALLTYPE GetInputName(LPWSTR, DWORD, DWORD, LONG) { return S_FALSE; }
  // Zero agrees with GetPort's default failure: a loop over the count never starts. In the proxy's
  // bus search this means S_OK is returned with no bus touched, so an override of one of the two
  // needs the other as well.
  virtual LONG STDMETHODCALLTYPE GetPortCount(EBUSTYPE) { return 0; }
  virtual HRESULT STDMETHODCALLTYPE GetMainBusRouting(DWORD*, DWORD*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetMainBusRouting(const DWORD*, DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE GetSubBusRouting(DWORD*, DWORD*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetSubBusRouting(const DWORD*, DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetMIDIThru(DWORD) KVMIXER_NOTIMPL()
  virtual DWORD STDMETHODCALLTYPE GetMIDIThru() { return static_cast<DWORD>(-1); }
  virtual HRESULT STDMETHODCALLTYPE EnumPorts(IEnumKVMixerIn** out) {
    if (out) *out = nullptr;
    // The two general walks answer E_NOTIMPL and the two MIDI walks below answer E_NOINTERFACE;
    // all four clear the pointer first, so a null test covers them alike.
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE EnumInputs(IUnknown** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE EnumMixerMIDIIn(IEnumMIDIMixerIn** out) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  virtual HRESULT STDMETHODCALLTYPE EnumMixerMIDIOut(IEnumMIDIMixerOut** out) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  // As with SetMixCallback, the function is untyped and nothing checks its signature. The
  // DWORD_PTR is wide enough to carry a pointer.
  virtual HRESULT STDMETHODCALLTYPE SetPortEventCallback(void*, DWORD_PTR) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE SetNotifyWindow(DWORD_PTR) KVMIXER_NOTIMPL()
  virtual DWORD_PTR STDMETHODCALLTYPE GetNotifyWindow() { return 0; }
  virtual HRESULT STDMETHODCALLTYPE GetCirbufFillRatios(double*, DWORD*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE ActivateDevice(DWORD) KVMIXER_NOTIMPL()
  // Bypass of every audio effect chain, mixer-wide. IsFxBypassOff answers
  // S_OK (0) while the bypass is in force, S_FALSE while effects run.
  virtual HRESULT STDMETHODCALLTYPE SetFxBypass(DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE IsFxBypassOff() { return S_FALSE; }
  // The interval the program reads ahead of the play position (100 ns) and
  // its kind: the device's values, else the mixer's buffer time.
  virtual HRESULT STDMETHODCALLTYPE GetLookAhead(int64_t*, DWORD*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE PreparePlay(IUnknown*, tMIXERPLAYCONFIG*) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE UnpreparePlay() KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE Suspend() KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE Resume() KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE StartEngineStreams() KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE StopEngineStreams() KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE PrepareRender(IUnknown*, tMIXERPLAYCONFIG*, DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE UnprepareRender(DWORD) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE StartRender(int64_t, int64_t) KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE StopRender() KVMIXER_NOTIMPL()
  // Holds nest; the program holds the mixer while it reconfigures it and
  // while the application is active. IsNotHeld: S_OK while none is in force.
  virtual HRESULT STDMETHODCALLTYPE Hold() KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE ReleaseHold() KVMIXER_NOTIMPL()
  virtual HRESULT STDMETHODCALLTYPE IsNotHeld() { return S_OK; }

 protected:
  // Protected, so code that holds an IKVMixer* cannot delete it and has to give it up through
  // Release. Being virtual, it takes vtable space too, here after the last operation, so it shifts
  // none of the slots above.
  virtual ~IKVMixer() = default;
};
PLAT_INTERFACE(IKVMixer, IID_IKVMixer, IUnknown);

#undef KVMIXER_NOTIMPL

// The walk over the mixer's ports (and, with its own IID, over the record
// inputs).
struct IEnumKVMixerIn : IUnknown {
  // All four operations are pure, unlike the mixer's, so even a fake walk has to define each of
  // them. By the COM enumerator convention, asking for 4 items with 3 left stores 3, sets fetched
  // to 3 and answers S_FALSE. A caller must therefore use the fetched count and release each
  // pointer it received.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IKVMixerIn** items, ULONG* fetched) = 0;
  // By the same convention this answers S_FALSE when fewer than count items were left. No pointers
  // are handed out, so there is nothing to release.
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  // Returns the walk to its first item; pointers already obtained from Next still belong to the
  // caller.
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  // The copy starts at the current position and then advances on its own, so one walk can look
  // ahead without moving the other. The caller releases it.
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumKVMixerIn** out) = 0;
};
PLAT_INTERFACE(IEnumKVMixerIn, IID_IEnumKVMixerIn, IUnknown);
