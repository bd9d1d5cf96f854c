// The device drivers' interfaces, in slot order: the device manager and its
// model objects, the audio driver list, an audio driver model, a multi-port
// wave device, wave outputs and inputs, their enumerators and the device
// transport of host-linked drivers. Optional operations answer E_NOTIMPL so
// fakes in tests override only what they are asked.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/engine/enginetypes.h"

// Declared ahead because the callback types and enumerators below name these by pointer before
// their definitions. IKVMixer is used here only through pointers, so this header does not need its
// definition.
struct IKVMixer;
struct IKvWaveOutput;
struct IKvWaveInput;
struct IKvMultiPortDevice;
struct IKvAudioDriverClass;
struct IMixerDriverModel;

// An id is part of the binary contract: a caller asks for an interface by these values, so
// changing one makes a separately built plug-in or client fail its query. `inline constexpr` lets
// many sources include the header and still share one definition.
inline constexpr IID IID_IKvDeviceManager = {0xDE250458, 0x4722, 0x11D2, {0x86, 0xC9, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};
inline constexpr IID IID_IMixerDriverModel = {0x340E99E4, 0x4059, 0x4405, {0xB8, 0xBE, 0xB5, 0x7D, 0xDA, 0x8E, 0x58, 0x8B}};
inline constexpr IID IID_IEnumDriverModel = {0x9B869163, 0x68C0, 0x4286, {0x97, 0x97, 0xE7, 0xA8, 0x6F, 0xC1, 0xED, 0xD2}};
// Five ids, this one and the next four, differ only in the last digits of their first field, from
// 3688 for the wave input to 368D for the list. Take care when copying them: one wrong digit can
// name a neighbour instead of nothing.
inline constexpr IID IID_IKvAudioDriverList = {0x9F5A368D, 0xBC04, 0x11D0, {0x96, 0x5E, 0x08, 0x00, 0x2B, 0xE5, 0xD6, 0x09}};
inline constexpr IID IID_IKvAudioDriverClass = {0x9F5A368A, 0xBC04, 0x11D0, {0x96, 0x5E, 0x08, 0x00, 0x2B, 0xE5, 0xD6, 0x09}};
inline constexpr IID IID_IKvMultiPortDevice = {0x9F5A368C, 0xBC04, 0x11D0, {0x96, 0x5E, 0x08, 0x00, 0x2B, 0xE5, 0xD6, 0x09}};
inline constexpr IID IID_IKvWaveInput = {0x9F5A3688, 0xBC04, 0x11D0, {0x96, 0x5E, 0x08, 0x00, 0x2B, 0xE5, 0xD6, 0x09}};
inline constexpr IID IID_IKvWaveOutput = {0x9F5A3689, 0xBC04, 0x11D0, {0x96, 0x5E, 0x08, 0x00, 0x2B, 0xE5, 0xD6, 0x09}};
inline constexpr IID IID_IKvMIDIDriverManager = {0x1405EADA, 0xCBE9, 0x11D0, {0x96, 0xC6, 0x08, 0x00, 0x2B, 0xE5, 0xD6, 0x09}};
inline constexpr IID IID_IKvEnumAudioDriverClasses = {0xB2B1DBC4, 0x4C1B, 0x4D84, {0xBB, 0x5D, 0xF5, 0x99, 0x81, 0x9A, 0xD8, 0x24}};
inline constexpr IID IID_IKvEnumWaveInputs = {0x2D47F8CD, 0xBCB9, 0x11D0, {0x96, 0x5E, 0x08, 0x00, 0x2B, 0xE5, 0xD6, 0x09}};
inline constexpr IID IID_IKvEnumWaveOutputs = {0x7B72AFB3, 0xBC12, 0x11D0, {0x96, 0x5E, 0x08, 0x00, 0x2B, 0xE5, 0xD6, 0x09}};
// Our own: the walk over a driver model's multi-port devices.
inline constexpr IID IID_IKvEnumMultiPortDevices = {0x1C02157B, 0x407F, 0x4C67, {0xA4, 0xB7, 0xD3, 0x91, 0xBF, 0xE1, 0x31, 0x51}};
inline constexpr IID IID_IKvDeviceTransport = {0xC3D5A06F, 0xAD5A, 0x4264, {0xB7, 0x00, 0x2B, 0x0B, 0xB0, 0x94, 0x75, 0x7F}};

// A driver model's and a multi-port device's notify callback: (object, code,
// context, 0, 0).
typedef HRESULT(CALLBACK* KVDEVICENOTIFYPROC)(IUnknown* object, DWORD code, DWORD_PTR context, DWORD_PTR a,
                                              DWORD_PTR b);
// A wave output's client callback: (output, code, context, a, b, c, d, e).
typedef LONG(CALLBACK* KVWAVEOUTCALLBACK)(IKvWaveOutput* output, DWORD code, DWORD_PTR context, DWORD_PTR a,
                                          void* b, LONG c, LONG d, DWORD_PTR e);
// The driver list's device notification: (list, code, context, argument).
typedef LONG(CALLBACK* KVDRIVERLISTCALLBACK)(IUnknown* list, DWORD code, DWORD_PTR context, void* argument);

// Wave output client codes.
#define KVWO_OPENED 0u
// The codes run 0, 1, 2, 4, 5, with no 3 defined here, so they cannot serve as indexes into a
// table of five.
#define KVWO_CLOSING 1u
#define KVWO_RENDER 2u
#define KVWO_STARTED 4u
#define KVWO_STOPPED 5u
// This value shares no bit with the codes above. Joined to KVWO_RENDER it would give 0x8002, and
// clearing the bit gives 2 back.
#define KVWO_FIRSTOFCYCLE 0x8000u

// A walk over objects of one interface.
template <class Item>
struct IKvEnum : IUnknown {
  // Follows the COM enumerator convention: S_OK when all `count` items were handed out, S_FALSE
  // when fewer were left. Each item comes with a reference the caller must release. The settings
  // walk asks for one item at a time and stops at the first result that is not S_OK.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, Item** items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  // A walk has a position that its users share, so one that must see every item resets it first,
  // as the settings walk does.
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  // The copy comes back typed as the template base, not as the named enumerator derived from it,
  // so a caller that wants the named type has to query or cast.
  virtual HRESULT STDMETHODCALLTYPE Clone(IKvEnum** out) = 0;
};
// The named types add no methods, so their slots are those of IKvEnum. They exist as separate
// types so that each can carry an id, and a pointer to one still converts to `IKvEnum<Item>*`,
// which lets one template function walk outputs and inputs alike.
struct IKvEnumWaveOutputs : IKvEnum<IKvWaveOutput> {};
struct IKvEnumWaveInputs : IKvEnum<IKvWaveInput> {};
struct IKvEnumMultiPortDevices : IKvEnum<IKvMultiPortDevice> {};
struct IKvEnumAudioDriverClasses : IKvEnum<IKvAudioDriverClass> {};
struct IEnumDriverModel : IKvEnum<IMixerDriverModel> {};
// The base given is IUnknown and not IKvEnum, since the template has no id of its own.
PLAT_INTERFACE(IKvEnumWaveOutputs, IID_IKvEnumWaveOutputs, IUnknown);
PLAT_INTERFACE(IKvEnumWaveInputs, IID_IKvEnumWaveInputs, IUnknown);
PLAT_INTERFACE(IKvEnumMultiPortDevices, IID_IKvEnumMultiPortDevices, IUnknown);
PLAT_INTERFACE(IKvEnumAudioDriverClasses, IID_IKvEnumAudioDriverClasses, IUnknown);
PLAT_INTERFACE(IEnumDriverModel, IID_IEnumDriverModel, IUnknown);

// The order of the methods is the order of the vtable slots, and callers built separately rely on
// it. The Reserved methods hold their places: removing one, or inserting a method in the middle,
// would send later calls to the wrong slot. An output must supply GetName, Open, Close, Start,
// Stop and Cue; the rest have default answers.
struct IKvWaveOutput : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown*, DWORD*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE ReservedN(DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE ReservedO(DWORD) { return E_NOTIMPL; }
  // The length counts characters, terminator included: the settings walk passes 64 for a
  // `WCHAR[64]`. The name also forms the settings key, so an output that changes its name no
  // longer finds what was saved under the old one.
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE NegotiateOutputFormat(WAVEFORMATEXTENSIBLE*) { return E_NOTIMPL; }
  // `context` is handed back as the third argument of `callback`, so whatever it points to must
  // outlive the last call. `format` is not const here, unlike in IKvMultiPortDevice::Open, so pass
  // a copy if the original must not change.
  virtual HRESULT STDMETHODCALLTYPE Open(WAVEFORMATEX* format, void** buffers, DWORD bufferFrames,
                                         DWORD bufferCount, int64_t* bufferTime, KVWAVEOUTCALLBACK callback,
                                         DWORD_PTR context) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE Start(DWORD startMs) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Cue() = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteBuffer(void*, DWORD) { return E_NOTIMPL; }
  // The defaults of these queries fail without writing to the pointer, so a caller has to check
  // the result before it reads its variable.
  virtual HRESULT STDMETHODCALLTYPE GetPositionBytes(int64_t*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetPositionTime(int64_t*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetPlayTime(int64_t*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetPositionFrames(int64_t*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetRate(double) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetMeasuredRate(double*, int64_t*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetPlayLength(int64_t) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetPlayLength(int64_t*) { return E_NOTIMPL; }
  // S_FALSE means the property is not supported, yet it passes SUCCEEDED; compare with S_OK before
  // using the value. No size is passed along: for the ids that driversettings.h lists, the pointer
  // leads to a 32-bit value, and an implementation must not read or write more.
  virtual HRESULT STDMETHODCALLTYPE GetProperty(DWORD, void*) { return S_FALSE; }
  // The settings loader passes the address of a local variable, so an implementation has to copy
  // the value and not keep the pointer.
  virtual HRESULT STDMETHODCALLTYPE SetProperty(DWORD, const void*) { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE SetMaster(IKvWaveOutput*) { return E_NOTIMPL; }
  // The clock arrives as a plain IUnknown, which keeps the clock interface out of this header; an
  // output has to query it for the interface it wants to read.
  virtual HRESULT STDMETHODCALLTYPE SetReferenceClock(IUnknown*) { return E_NOTIMPL; }
  // The speakers the output plays as a WAVEFORMATEXTENSIBLE mask: 3 for a
  // model's stereo port, the pair of a surround or host-link device's port;
  // 0 when it names none.
  virtual DWORD STDMETHODCALLTYPE GetOutputKind() { return 0; }

 protected:
  // Protected, so that code holding an interface pointer cannot delete the object; it must call
  // Release. Being virtual, it still runs the implementation's destructor when the object is
  // deleted through this base.
  virtual ~IKvWaveOutput() = default;
};
PLAT_INTERFACE(IKvWaveOutput, IID_IKvWaveOutput, IUnknown);

// Only GetName has to be supplied. The default answers are of two kinds: E_NOTIMPL is a failure,
// while S_FALSE is a success code that did nothing, so SUCCEEDED alone does not show that an input
// carried out a call.
struct IKvWaveInput : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChannelNames(LPWSTR, DWORD, LPWSTR) { return E_NOTIMPL; }
  // This tag comes through a 32-bit DWORD and a result code. The multi-port device and the driver
  // class return theirs directly as a DWORD_PTR, so a tag holding a pointer would not fit through
  // this one in a 64-bit build.
  virtual HRESULT STDMETHODCALLTYPE GetTag(DWORD*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE ReservedT() { return S_FALSE; }
  // The input's gain range, its gain read and its gain set, for devices
  // that have one.
  virtual HRESULT STDMETHODCALLTYPE ReservedU(LONG* /*minimum*/, LONG* /*maximum*/) { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE ReservedV(LONG* /*gain*/) { return S_FALSE; }
  // The gain to set is passed by address, just like the one that is read.
  virtual HRESULT STDMETHODCALLTYPE ReservedW(LONG* /*gain*/) { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE ReservedX(DWORD) { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE ReservedY() { return S_FALSE; }
  // The default succeeds with S_FALSE and leaves the array untouched, so peaks are valid only
  // after S_OK.
  virtual HRESULT STDMETHODCALLTYPE GetPeaks(float*) { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE NegotiateInputFormat(WAVEFORMATEXTENSIBLE*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE ReservedZ() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Open(WAVEFORMATEX*, int64_t, void*, DWORD_PTR) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE ReservedAA(DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Close() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Start() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reset() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE StopRecording() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE AddBuffer(void*, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetPositionTime(int64_t*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetPositionFrames(int64_t*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE ReservedAB(DWORD, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetBufferTime(int64_t*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetProperty(DWORD, void*) { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE SetProperty(DWORD, const void*) { return S_FALSE; }

 protected:
  virtual ~IKvWaveInput() = default;
};
PLAT_INTERFACE(IKvWaveInput, IID_IKvWaveInput, IUnknown);

// A multichannel wave device seen as stereo ports.
struct IKvMultiPortDevice : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ReservedA(DWORD, DWORD) { return E_NOINTERFACE; }
  // The default accepts any format without looking at it; a device with limits has to override
  // this.
  virtual HRESULT STDMETHODCALLTYPE ReservedB(const WAVEFORMATEX*, DWORD) { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE ReservedC() { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE Acquire() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unacquire() = 0;
  virtual HRESULT STDMETHODCALLTYPE ReservedD() { return S_OK; }
  // The answer is a plain number and not an HRESULT. SUCCEEDED would be true for 0 and for 1
  // alike, so test it against zero.
  virtual DWORD STDMETHODCALLTYPE IsFree() = 0;
  virtual DWORD STDMETHODCALLTYPE ReservedE() { return 1; }
  virtual HRESULT STDMETHODCALLTYPE SetTag(DWORD_PTR) = 0;
  virtual DWORD_PTR STDMETHODCALLTYPE GetTag() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSettingsContext(DWORD_PTR) { return S_OK; }
  virtual DWORD_PTR STDMETHODCALLTYPE GetSettingsContext() { return 0; }
  virtual HRESULT STDMETHODCALLTYPE GetModelKind(DWORD*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) = 0;
  // Outputs come first here and in IKvAudioDriverClass::GetCounts, but
  // IMixerDriverModel::GetCounts takes inputs first. All of them are `DWORD*`, so the compiler
  // does not notice a swap.
  virtual HRESULT STDMETHODCALLTYPE GetPortCounts(DWORD* outputs, DWORD* inputs) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBufferTime(int64_t*, DWORD*) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBufferTime(int64_t) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBufferSizes(DWORD*, DWORD*, DWORD*, DWORD*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE ReservedF(DWORD) { return E_NOTIMPL; }
  virtual LONG STDMETHODCALLTYPE GetClockOffset() { return 0; }
  // `notify` calls get the DWORD_PTR given here as their third argument, after the object and the
  // code.
  virtual HRESULT STDMETHODCALLTYPE Open(const WAVEFORMATEX*, KVDEVICENOTIFYPROC, DWORD_PTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE Prepare() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unprepare() = 0;
  virtual HRESULT STDMETHODCALLTYPE Play() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE StopPlay() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Start(DWORD, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Cue(DWORD, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPositionTime(int64_t*, DWORD*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPositionBytes(int64_t*) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePropertyPage(REFIID, void** out) {
    // The pointer is cleared even though the call fails, so a caller that releases whatever is not
    // null does not act on an uninitialised value. A null `out` is accepted.
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumWaveInputs** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumWaveOutputs** out) = 0;

 protected:
  virtual ~IKvMultiPortDevice() = default;
};
PLAT_INTERFACE(IKvMultiPortDevice, IID_IKvMultiPortDevice, IUnknown);

// An audio driver model (built in, or a plug-in's).
struct IKvAudioDriverClass : IUnknown {
  // The plug-in scan calls this right after it has added the model to the list and does not look
  // at the result, so a failure here does not take the model out again.
  virtual HRESULT STDMETHODCALLTYPE SetMetricRoot(HKVMETRIC) = 0;
  virtual HRESULT STDMETHODCALLTYPE Uninit() = 0;
  // The id decides the place in the sorted list, where 0, 11 and 12 go before all others: 3, 12,
  // 0, 11 ends as 0, 11, 12, 3. A model with id 11 also has no settings loaded or saved.
  virtual HRESULT STDMETHODCALLTYPE GetModelId(DWORD*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCounts(DWORD* outputs, DWORD* inputs) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved1(DWORD, DWORD) { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE Reserved2(DWORD, DWORD) { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE SetTag(DWORD_PTR) { return S_OK; }
  virtual DWORD_PTR STDMETHODCALLTYPE GetTag() { return 0; }
  // This default goes with the next one: a model that refuses a shared thread also reports that it
  // uses its own.
  virtual HRESULT STDMETHODCALLTYPE SetSharedThread(DWORD) { return E_NOTIMPL; }
  virtual DWORD STDMETHODCALLTYPE UsesOwnThreads() { return 1; }
  // The sense is negative: the default 1 says that monitoring is off.
  virtual DWORD STDMETHODCALLTYPE IsMonitoringOff() { return 1; }
  virtual HRESULT STDMETHODCALLTYPE Open() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Close() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE CreateDevices() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetBufferTime(int64_t) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetBufferTime(int64_t*, DWORD*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Activate(const WAVEFORMATEX*, KVDEVICENOTIFYPROC, DWORD_PTR) {
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE Deactivate() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Start() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Stop() { return E_NOTIMPL; }
  // These five default to S_OK, so starting or stopping one direction on a model that does nothing
  // for it counts as success. Start and Stop above fail by default instead.
  virtual HRESULT STDMETHODCALLTYPE StartInputs() { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE StopInputs() { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE StartOutputs(DWORD, DWORD) { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE StopOutputs() { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE CueOutputs(DWORD, DWORD) { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE GetPositionTime(int64_t* out) {
    // Unlike the wave outputs' position queries, this one and the next succeed with position 0, so
    // a zero may mean that the model does not track its position.
    if (out) *out = 0;
    return S_OK;
  }
  virtual HRESULT STDMETHODCALLTYPE GetPositionBytes(int64_t* out) {
    if (out) *out = 0;
    return S_OK;
  }
  virtual HRESULT STDMETHODCALLTYPE CreatePropertyPage(REFIID, void** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE EnumDevices(IKvEnumMultiPortDevices** out) {
    if (out) *out = nullptr;
    // The code differs from the E_NOTIMPL of the two enumerations below; test with FAILED and not
    // for one particular value.
    return E_NOINTERFACE;
  }
  virtual HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumWaveInputs** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumWaveOutputs** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 protected:
  virtual ~IKvAudioDriverClass() = default;
};
PLAT_INTERFACE(IKvAudioDriverClass, IID_IKvAudioDriverClass, IUnknown);

// The entry point every audio driver plug-in exports by this name.
typedef HRESULT (*KVAUDIODRIVERCREATEPROC)(IKvAudioDriverClass** out);
// A narrow string, because GetProcAddress takes export names in that form. The plug-in has to
// export exactly this spelling, without C++ name decoration; the scan unloads a module that lacks
// it and reports nothing. The function must return exactly S_OK and a driver whose reference
// passes to the scan; a driver returned with S_FALSE is released and its module unloaded.
#define KV_AUDIODRIVER_ENTRY "KvAudioDriver_CreateDriverClass"

struct IKvAudioDriverList : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetMetricRoot(HKVMETRIC) = 0;
  // The flags are the KVDL_ bits of driverlist.h joined together: 0x11 asks for KVDL_SOUNDMAPPER
  // and KVDL_WDM.
  virtual HRESULT STDMETHODCALLTYPE Init(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved1(DWORD, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved2(DWORD, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetCallback(KVDRIVERLISTCALLBACK, DWORD_PTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumDrivers(IKvEnumAudioDriverClasses** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved3(DWORD) { return E_NOTIMPL; }
  // This and EnumOutputs walk the channels of every model in the list in one chain, so a caller
  // need not go through EnumDrivers first.
  virtual HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumWaveInputs** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumWaveOutputs** out) = 0;

 protected:
  virtual ~IKvAudioDriverList() = default;
};
PLAT_INTERFACE(IKvAudioDriverList, IID_IKvAudioDriverList, IUnknown);

// What a host-linked device driver's device offers the mixer: each request
// answers 0 when the host takes the transport over.
struct IKvDeviceTransport : IUnknown {
  // Zero is the yes in this interface: `if (StartRequest(...))` enters its branch when the host
  // has not taken over, which is where the caller would run the transport itself.
  virtual LONG STDMETHODCALLTYPE Activate(DWORD flag) = 0;
  virtual LONG STDMETHODCALLTYPE CueRequest(int64_t time, DWORD mode, DWORD reserved) = 0;
  virtual LONG STDMETHODCALLTYPE StartRequest(int64_t time, DWORD mode, DWORD reserved) = 0;
  virtual LONG STDMETHODCALLTYPE StopRequest(DWORD, DWORD, DWORD, DWORD) = 0;
  virtual LONG STDMETHODCALLTYPE SeekRequest(int64_t time, int64_t loopStart, int64_t loopLength, DWORD mode,
                                             DWORD loopEnabled, DWORD reserved) = 0;
};
PLAT_INTERFACE(IKvDeviceTransport, IID_IKvDeviceTransport, IUnknown);

// A driver model as the device manager hands it to the program.
struct IMixerDriverModel : IUnknown {
  // Kept apart from QueryInterface, so an interface reached this way need not be one that
  // QueryInterface on this object also answers.
  virtual HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEnabled(DWORD) = 0;
  // There is no out parameter, so the answer is the HRESULT itself. SUCCEEDED cannot tell S_OK
  // from S_FALSE; compare with the exact code.
  virtual HRESULT STDMETHODCALLTYPE IsEnabled() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetModelId(DWORD*) = 0;
  // Inputs come first here, the reverse of the driver class's GetCounts, so forwarding the two
  // pointers in the same order would exchange the counts.
  virtual HRESULT STDMETHODCALLTYPE GetCounts(DWORD* inputs, DWORD* outputs) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved1() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved2() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved3() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved4() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetSelectedOutput(DWORD*) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSelectedOutput(DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceName(LONG index, BOOL input, LPWSTR, DWORD) = 0;
  // The index is an `int*` while GetDeviceName takes a LONG. The two are distinct types, so the
  // address of a LONG does not convert. Use the same `input` flag in both calls, since the index
  // belongs to that direction.
  virtual HRESULT STDMETHODCALLTYPE FindDevice(int* index, BOOL input, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE SelectMIDIModel(EMIDIDRVMODEL) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSelectedMIDIModel(DWORD*, LPWSTR, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMIDIModelInfo(LONG, DWORD*, LPWSTR, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateMixer(IKVMixer** out, DWORD a, DWORD b, DWORD c) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumWaveInputs** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumWaveOutputs** out) = 0;
};
PLAT_INTERFACE(IMixerDriverModel, IID_IMixerDriverModel, IUnknown);

// All methods but Reserved1 are pure, so an implementation or a test fake has to define every one
// of them.
struct IKvDeviceManager : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetMetricRoot(HKVMETRIC) = 0;
  virtual HRESULT STDMETHODCALLTYPE Init(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsPropertySupported(DWORD id, DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperty(DWORD id, DWORD* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChannelMap(DWORD key, DWORD* entries, DWORD count) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetChannelMap(DWORD key, const DWORD* entries, DWORD count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceName(LONG index, BOOL input, LPWSTR, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindDevice(int* index, BOOL input, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved1() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetSelectedOutput(DWORD*) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSelectedOutput(DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateMixer(IKVMixer** out, DWORD a, DWORD b, DWORD key) = 0;
  virtual HRESULT STDMETHODCALLTYPE SelectDevice(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSelectedDeviceName(LPWSTR, DWORD) = 0;
  // The kind comes straight after `out`, ahead of `a` and `b`, whereas the last DWORD of
  // CreateMixer is a key. Both take three DWORDs, so a call with its arguments in the wrong order
  // still compiles.
  virtual HRESULT STDMETHODCALLTYPE CreateMixerOfKind(IKVMixer** out, DWORD kind, DWORD a, DWORD b) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDriverModel(AUDIODRVMODEL, LPCWSTR name, IMixerDriverModel** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumDriverModels(IEnumDriverModel** out) = 0;
  // The result is a bare IUnknown, unlike the typed enumerator of EnumDriverModels, so the caller
  // has to query it before it can walk anything.
  virtual HRESULT STDMETHODCALLTYPE EnumMIDIDriverModels(IUnknown** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMIDIModelName(EMIDIDRVMODEL, LPWSTR, DWORD) = 0;
  // The count goes by address here but by value in SetActiveMIDIPorts, so give it a variable of
  // its own and check the result before passing it on.
  virtual HRESULT STDMETHODCALLTYPE GetActiveMIDIPorts(EMIDIDRVMODEL, BOOL input, DWORD* flags, LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetActiveMIDIPorts(EMIDIDRVMODEL, BOOL input, const DWORD* flags,
                                                       LONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMIDIPortName(EMIDIDRVMODEL, LONG index, BOOL input, LPWSTR, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindMIDIPort(EMIDIDRVMODEL, int* index, BOOL input, LPCWSTR name) = 0;
};
PLAT_INTERFACE(IKvDeviceManager, IID_IKvDeviceManager, IUnknown);
