// The MIDI driver interfaces: every MIDI driver model (the built-in driver
// and the soft-synth plug-ins alike) is an IKvSoftSynthDriver listing MIDI
// inputs and outputs; the manager holds them. Plug-ins implement these
// interfaces and share this header with the engine.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/sound/mmsystem.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/engine/enginetypes.h"
#include "tarnk/kvapi.h"

struct IKvMIDIInput;
struct IKvMIDIOutPort;
struct IKvMIDIStreamBuffer;

inline constexpr IID IID_IKvSoftSynthDriver = {0x1405EADB, 0xCBE9, 0x11D0, {0x96, 0xC6, 0x08, 0x00, 0x2B, 0xE5, 0xD6, 0x09}};
inline constexpr IID IID_IKvSoftSynthClass = {0x7ED61D80, 0x3B30, 0x4674, {0xAE, 0x5C, 0xBC, 0x65, 0x6B, 0x4B, 0xCC, 0xBD}};
inline constexpr IID IID_IKvEnumMIDIDrivers = {0x4C8D6C1B, 0x7D68, 0x4E7B, {0xA3, 0xE9, 0x79, 0x6E, 0x01, 0xAB, 0x6E, 0x49}};
inline constexpr IID IID_IKvEnumMIDIDriverModels = {0x7D7D69E8, 0x24F0, 0x44F0, {0xBA, 0xC6, 0x4D, 0xCE, 0xF8, 0xBB, 0x32, 0x75}};
inline constexpr IID IID_IKvHostTransport = {0xF9E9A658, 0x0188, 0x499C, {0x84, 0xB2, 0xF5, 0x8A, 0x4A, 0x84, 0x31, 0x76}};
inline constexpr IID IID_IKvMIDIInput = {0x898650FC, 0xC878, 0x11D0, {0x96, 0xB5, 0xA0, 0xF6, 0x57, 0x00, 0x00, 0x00}};
inline constexpr IID IID_IKvMIDIOutPort = {0x898650FB, 0xC878, 0x11D0, {0x96, 0xB5, 0xA0, 0xF6, 0x57, 0x00, 0x00, 0x00}};
inline constexpr IID IID_IEnumMIDIIn = {0x898650FE, 0xC878, 0x11D0, {0x96, 0xB5, 0xA0, 0xF6, 0x57, 0x00, 0x00, 0x00}};
inline constexpr IID IID_IEnumMIDIOut = {0x898650FD, 0xC878, 0x11D0, {0x96, 0xB5, 0xA0, 0xF6, 0x57, 0x00, 0x00, 0x00}};
inline constexpr IID IID_IKvMIDIStreamBuffer = {0x199E6D9B, 0x67BC, 0x4466, {0xBF, 0x41, 0xB9, 0xEA, 0xCE, 0x25, 0x0D, 0xE3}};
inline constexpr IID IID_IKvMIDIPortOwner = {0x1405EADC, 0xCBE9, 0x11D0, {0x96, 0xC6, 0x08, 0x00, 0x2B, 0xE5, 0xD6, 0x09}};
inline constexpr CLSID CLSID_KvMIDIStreamBuffer = {0xC3E82376, 0x72E8, 0x4011, {0xAC, 0x6B, 0xC3, 0xC2, 0x20, 0x6A, 0xE5, 0x29}};

// A MIDI input's notices to its client: 0 opened, 1 closing, 2 a packing
// buffer is complete (c = buffer index, d = data, e = records), MIM_DATA
// (a = message, b = driver stamp, e = ms since Start), MIM_LONGDATA and
// MIM_LONGERROR (b = stamp, c = index, d = data, e = bytes), MIM_ERROR.
// A non-zero answer to 0 or 1 refuses the open or close.
typedef LONG(CALLBACK* KVMIDIINCALLBACK)(IKvMIDIInput* device, DWORD message, DWORD_PTR context, DWORD_PTR a,
                                         DWORD_PTR b, DWORD_PTR c, void* d, DWORD_PTR e);
// A MIDI output port's callback (given to Open): (port, message, context,
// a, b, d). 0 opened, 1 closing (negative refuses); 969 fill the event
// buffer `a` for the span `b` (100 ns), d the caller's argument or the
// render's transport record: 0 filled, KVS_NOTHINGTOPLAY; 4 (soft
// synths) fill the 72-byte musical-time answer `a` for the moment `b`.
typedef HRESULT(CALLBACK* KVMIDIOUTCALLBACK)(IKvMIDIOutPort* port, DWORD message, DWORD_PTR context, void* a,
                                             int64_t b, DWORD_PTR d);

inline constexpr DWORD KVMIDI_NOTICE_OPEN = 0;
inline constexpr DWORD KVMIDI_NOTICE_CLOSE = 1;
inline constexpr DWORD KVMIDI_NOTICE_BUFFERDONE = 2;
inline constexpr DWORD KVMIDI_NOTICE_FILL = 969;
inline constexpr DWORD KVMIDI_NOTICE_TIME = 4;
// A short-message record of an input packing buffer.
struct KvMidiInRecord {
  DWORD stamp;
  DWORD bufferIndex;
  DWORD message;
  DWORD reserved;
};
static_assert(sizeof(KvMidiInRecord) == 16);

struct IKvMIDIInput : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetInfo(DWORD* record) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetInfo(const DWORD* record) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetProperty(DWORD id, const DWORD* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperty(DWORD id, DWORD* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsRealDevice(DWORD* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Open(BYTE** buffers, DWORD* size, DWORD* count, KVMIDIINCALLBACK callback,
                                         DWORD_PTR context) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close(BYTE** buffers) = 0;
  virtual HRESULT STDMETHODCALLTYPE Start() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE QueueBuffer(BYTE* data, DWORD size) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddBuffer(BYTE* data, DWORD size) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddListener(IKvMIDIOutPort* listener) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveListener(IKvMIDIOutPort* listener) = 0;
};
PLAT_INTERFACE(IKvMIDIInput, IID_IKvMIDIInput, IUnknown);

struct IKvMIDIStreamBuffer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClassId(CLSID* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved1() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved2() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reset(DWORD, DWORD) = 0;
  // 0 added, 1 full; a short message without a status byte is dropped (0).
  virtual HRESULT STDMETHODCALLTYPE AddShortEvent(int64_t time, DWORD event, DWORD argument) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddLongEvent(int64_t time, DWORD length, const BYTE* data, DWORD argument) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved3() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved4() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Send(int64_t reference) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSpan(int64_t* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBaseTime(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBaseTime(int64_t* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEndTime(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEndTime(int64_t* out) = 0;
};
PLAT_INTERFACE(IKvMIDIStreamBuffer, IID_IKvMIDIStreamBuffer, IUnknown);

// A MIDI output port: the kernel's own outputs and every soft-synth device
// (which extends it with its audio side) answer it.
struct IKvMIDIOutPort : IUnknown {
  // Services of the driver behind the port; E_NOINTERFACE by default.
  virtual HRESULT STDMETHODCALLTYPE QueryService(REFIID, void** out) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  // The hardware device number; -1 for ports without one.
  virtual LONG STDMETHODCALLTYPE GetDeviceId() = 0;
  // Four words the port keeps for its owner and hands back unchanged.
  virtual HRESULT STDMETHODCALLTYPE GetPortSettings(DWORD* settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPortSettings(const DWORD* settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetKind(DWORD* kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE Open(DWORD count, int64_t span, KVMIDIOUTCALLBACK callback, DWORD_PTR context,
                                         DWORD synchronous) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE Start(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE StartAt(int64_t time) = 0;
  // A hardware port's synchronous refill of one stream buffer; ports
  // without stream buffers have nothing to play.
  virtual HRESULT STDMETHODCALLTYPE QueueStreamBuffer(int64_t, int64_t, int64_t, DWORD_PTR) {
    return KVS_NOTHINGTOPLAY;
  }
  virtual HRESULT STDMETHODCALLTYPE BeginStream() = 0;
  virtual HRESULT STDMETHODCALLTYPE EndStream() = 0;
  virtual HRESULT STDMETHODCALLTYPE SendLongMessage(const BYTE* data, DWORD length) = 0;
  // Also the listener entry of a MIDI input's thru.
  virtual HRESULT STDMETHODCALLTYPE SendShortMessage(DWORD message, DWORD stamp) = 0;
  // The message now and, for a positive duration (100 ns), its note-off.
  virtual HRESULT STDMETHODCALLTYPE PlayNote(DWORD message, int64_t duration) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStreamPosition(int64_t* out) {
    (void)out;
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE GetStreamTicks(DWORD* out) {
    (void)out;
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE Reserved1(DWORD) { return E_NOTIMPL; }
  // The owner object as IKvMIDIPortOwner; S_FALSE and null without one.
  virtual HRESULT STDMETHODCALLTYPE GetOwner(IUnknown** out) {
    if (out) *out = nullptr;
    return S_FALSE;
  }
  // The kernel's ports take their owner object here; soft synths refuse.
  virtual HRESULT STDMETHODCALLTYPE Reserved2(IUnknown*) { return E_NOTIMPL; }
  // The object told of this port (a MIDI input: its AddListener and
  // RemoveListener); null detaches.
  virtual HRESULT STDMETHODCALLTYPE SetSink(IUnknown* sink) = 0;
  // The sink as IKvMIDIInput; E_NOINTERFACE without one.
  virtual HRESULT STDMETHODCALLTYPE GetSink(IKvMIDIInput** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOptionA() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOptionA(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOptionB() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOptionB(BOOL value) = 0;
  // Option C mutes the sink: S_OK when on and a sink is attached.
  virtual HRESULT STDMETHODCALLTYPE GetOptionC() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOptionC(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePropertyPage(REFIID, void** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
};
PLAT_INTERFACE(IKvMIDIOutPort, IID_IKvMIDIOutPort, IUnknown);

// The walks over a driver's devices: Next answers S_OK with at least one
// item, S_FALSE with none.
template <class T>
struct IKvMidiEnum : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, T** items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IKvMidiEnum** out) = 0;
};
struct IEnumMIDIIn : IKvMidiEnum<IKvMIDIInput> {};
struct IEnumMIDIOut : IKvMidiEnum<IKvMIDIOutPort> {};
PLAT_INTERFACE(IEnumMIDIIn, IID_IEnumMIDIIn, IUnknown);
PLAT_INTERFACE(IEnumMIDIOut, IID_IEnumMIDIOut, IUnknown);

// A MIDI driver class: the kernel's own MIDI drivers and every soft-synth
// plug-in's driver object.
struct IKvSoftSynthDriver : IUnknown {
  // Once after loading: the manager's settings handle and the manager.
  virtual HRESULT STDMETHODCALLTYPE Initialize(DWORD_PTR parent, IUnknown* manager) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryService(REFIID iid, void** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) = 0;
  // KVMIDIDRV_SOFTSYNTH (3) marks a soft synth.
  virtual EMIDIDRVMODEL STDMETHODCALLTYPE GetDriverType() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved1(DWORD) { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE Reserved2() { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE Reserved3() { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE Reserved4() { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE Reserved5() { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE Reserved6() { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE Reserved7() { return S_OK; }
  // The driver's settings page.
  virtual HRESULT STDMETHODCALLTYPE CreatePropertyPage(REFIID, void** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE GetPortCount(DWORD* out) {
    if (out) *out = 0;
    return S_FALSE;
  }
  // The ports of plain MIDI drivers: inputs, then outputs.
  virtual HRESULT STDMETHODCALLTYPE EnumMIDIIn(IEnumMIDIIn** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumMIDIOut(IEnumMIDIOut** out) = 0;
};
PLAT_INTERFACE(IKvSoftSynthDriver, IID_IKvSoftSynthDriver, IUnknown);

struct tKVSYNTHDEVICEINFO;

// The driver class of a soft synth: the driver interface and its devices.
struct IKvSoftSynthClass : IKvSoftSynthDriver {
  // 0 DLS synthesizer, 1 VST instrument host, 5 ReWire mixer host.
  virtual DWORD STDMETHODCALLTYPE GetSynthKind() = 0;
  // Device `index` from 0; S_FALSE past the last, the record untouched.
  virtual HRESULT STDMETHODCALLTYPE GetDeviceInfo(DWORD index, tKVSYNTHDEVICEINFO* info) = 0;
  // Opens a device GetDeviceInfo described; out is an IKvSoftSynthDevice.
  virtual HRESULT STDMETHODCALLTYPE OpenDevice(const tKVSYNTHDEVICEINFO* info, void** device) = 0;
  // S_OK when the driver may be closed.
  virtual HRESULT STDMETHODCALLTYPE QueryClose() = 0;
  virtual DWORD STDMETHODCALLTYPE IsClosed() = 0;
};
PLAT_INTERFACE(IKvSoftSynthClass, IID_IKvSoftSynthClass, IKvSoftSynthDriver);

// The MIDI device results as HRESULTs (one mapping for inputs and outputs).
KVAPI HRESULT MIDIDevice_ErrorToHResult(MMRESULT result);
// Adds the line naming the device to the error details; `result` -1 is a
// failure of the device's own (an argument, an open device).
KVAPI void MIDIDevice_ReportError(MMRESULT result, HRESULT code, BOOL input, LPCWSTR deviceName);

// The plug-in entry points, exported by name from each DLL of the folder
// "MIDI Drivers": the driver maker (a negative result is a failure) and the
// optional language notice.
typedef HRESULT (*KVMIDIDRIVERCREATEPROC)(IKvSoftSynthDriver** out);
typedef HRESULT (*KVDLLUPDATELCIDPROC)(DWORD lcid);
#define KV_MIDIDRIVER_ENTRY "KvMIDIDriver_CreateDriverClass"
#define KV_DLL_UPDATELCID "KvDLL_UpdateLCID"

struct IKvEnumMIDIDrivers : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IKvSoftSynthDriver** items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IKvEnumMIDIDrivers** out) = 0;
};
PLAT_INTERFACE(IKvEnumMIDIDrivers, IID_IKvEnumMIDIDrivers, IUnknown);

struct IKvEnumMIDIDriverModels : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, EMIDIDRVMODEL* items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IKvEnumMIDIDriverModels** out) = 0;
};
PLAT_INTERFACE(IKvEnumMIDIDriverModels, IID_IKvEnumMIDIDriverModels, IUnknown);

// Manager flags of Init. The flavour bits follow the models' kinds (bit 0
// the mapper, kind 0; bit 1 the MME devices, kind 1): the program drops the
// mapper and keeps every MIDI device, inputs included (the mapper has none).
inline constexpr DWORD KVMIDIMGR_MAPPER = 0x1;
inline constexpr DWORD KVMIDIMGR_MME = 0x2;
inline constexpr DWORD KVMIDIMGR_KIND2 = 0x8;
inline constexpr DWORD KVMIDIMGR_SOFTSYNTHS = 0x10;

struct IKvMIDIDriverManager : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID iid, void** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMetricRoot(HKVMETRIC metric) = 0;
  // S_OK with at least one driver, else S_FALSE.
  virtual HRESULT STDMETHODCALLTYPE Init(DWORD flags, IUnknown* hostTransport) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindMIDIInput(LPCWSTR name, IKvMIDIInput** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindMIDIOutput(LPCWSTR name, IKvMIDIOutPort** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumDrivers(IKvEnumMIDIDrivers** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumMIDIDriverModels(IKvEnumMIDIDriverModels** out) = 0;
};
PLAT_INTERFACE(IKvMIDIDriverManager, IID_IKvMIDIDriverManager, IUnknown);

// Makes the manager; IUnknown or IKvMIDIDriverManager only.
KVAPI HRESULT KvDevices_CreateMIDIDriverManager(REFIID iid, void** out);
// Points the plug-in scan at another folder (null: beside the kernel library).
KVAPI void KvDevices_SetMIDIDriverFolderForTests(LPCWSTR folder);
