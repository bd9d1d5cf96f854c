// IKVTransport: the engine's clock and command object, in slot order, with
// E_NOTIMPL defaults for the reserved slots.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/sound/mmsystem.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/engine/enginetypes.h"

// Forward declarations are enough for the pointers used below, and the callback type has to name
// IKVTransport before the interface is defined.
struct IKVMixer;
struct IKVTransport;

// The transport's notification callback and the program's client callback:
// (transport, message, request flags or null, context, data or null, extra).
typedef LONG(CALLBACK* KVTRANSPORTCALLBACK)(IKVTransport* transport, DWORD message, DWORD* flags,
                                            DWORD_PTR context, void* data, DWORD extra);

// Callers ask for the interface by this value, so it stands for the exact slot layout below; under
// COM rules a changed layout needs a new IID.
inline constexpr IID IID_IKVTransport = {0x26014346, 0xD5D1, 0x11D0, {0x96, 0xDB, 0x08, 0x00, 0x2B, 0xE5, 0xD6, 0x09}};

// Status bits (GetStatus answers status | sync status).
#define KVTS_INITIALISED 0x1u
// The states are separate bits and can be set together: 0x22 is running plus recording. Test one
// with &, not by comparing the whole word.
#define KVTS_RUNNING 0x2u
#define KVTS_CHANGING 0x4u
#define KVTS_MONITORING 0x10u
#define KVTS_RECORDING 0x20u
#define KVTS_MIDIPREVIEW 0x200u
#define KVTS_PREVIEW 0x400u
#define KVTS_PREVIEWSTOPPING 0x800u
#define KVTS_REVERSE 0x4000u
#define KVTS_EXTERNALSTART 0x8000u

// Request flags.
#define KVTR_RECORD 0x10000000u
#define KVTR_PLAY 0x20000000u
// Unlike its neighbours this covers two bits, 0x08000000 and 0x04000000. A plain & test is nonzero
// when either is set; compare the masked value with KVTR_MIDI to require both.
#define KVTR_MIDI 0x0C000000u
#define KVTR_MONITORONLY 0x00800000u

// Transport messages.
#define KVTM_STARTING 0x0u
// Messages are whole values, not bits: this one is 0, and 0x7 contains the bits of 0x1 and 0x6, so
// compare them with ==.
#define KVTM_STARTED 0x1u
#define KVTM_STOPPING 0x6u
#define KVTM_STOPPED 0x7u
#define KVTM_INITIALISED 0x9u
#define KVTM_DEVICEEVENT 0x40u
#define KVTM_SYNCPREPARE 0x400u
#define KVTM_SUSPEND 0x600u
#define KVTM_RESUME 0x700u
#define KVTM_REQUESTPLAY 0x2000u
#define KVTM_SYNCREQUESTPLAY 0x2500u
#define KVTM_SYNCCUE 0x4000u
#define KVTM_SYNCSTARTED 0x4001u
#define KVTM_SYNCSTOPPING 0x4006u
#define KVTM_SYNCSTOPPED 0x4007u
#define KVTM_SYNCPREPAREFAILED 0x4800u
// The preview group repeats the four plain start and stop codes with 0x8000 added, so 0x7 becomes
// 0x8007. The sync group does the same for 0x1, 0x6 and 0x7 with 0x4000.
#define KVTM_PREVIEWSTARTING 0x8000u
#define KVTM_PREVIEWSTARTED 0x8001u
#define KVTM_PREVIEWSTOPPING 0x8006u
#define KVTM_PREVIEWSTOPPED 0x8007u

// Init's timing record: the timer period in milliseconds comes first.
struct KVTRANSPORTTIMING {
  DWORD periodMs;
  DWORD reserved[4];
};

// The order of the virtual methods is the binary contract. IUnknown takes slots 0 to 2, so the
// first method here is slot 3, and the trailing numbers let you check the count. Inserting,
// removing or moving a method shifts the later slots, and callers built against the old order
// would then call the wrong one. Pure methods must be supplied by an implementation; the others
// have a default answer and are overridden only where supported.
struct IKVTransport : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void** out) = 0;   // 3
  virtual HRESULT STDMETHODCALLTYPE SetHostValue(DWORD) = 0;                           // 4
  virtual HRESULT STDMETHODCALLTYPE SetMixer(IKVMixer*) = 0;                           // 5
  // Slot 6. The context has the same pointer-sized type as the callback's fourth argument, so an
  // object address fits in it.
  virtual HRESULT STDMETHODCALLTYPE Init(const KVTRANSPORTTIMING* timing, DWORD size, DWORD flagsA, DWORD flagsB,
                                         KVTRANSPORTCALLBACK callback, DWORD_PTR context, HKVMETRIC metric) = 0;
  virtual HRESULT STDMETHODCALLTYPE Terminate() = 0;                                   // 7
  // Slot 8. Each output is optional and is zeroed when given. S_FALSE still passes SUCCEEDED, so a
  // caller must compare with S_OK to tell real settings from these zeros.
  virtual HRESULT STDMETHODCALLTYPE GetSMPTE_MTC(DWORD, DWORD* format, int* mtcRate, int64_t* offset) {
    if (format) *format = 0;
    if (mtcRate) *mtcRate = 0;
    if (offset) *offset = 0;
    return S_FALSE;
  }
  virtual HRESULT STDMETHODCALLTYPE SetReferenceClock(IUnknown*, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetReferenceClock(void** out) = 0;                 // 10
  virtual HRESULT STDMETHODCALLTYPE GetMixerClockSource(void** out) = 0;               // 11
  virtual HRESULT STDMETHODCALLTYPE SetAdviseHold(DWORD) = 0;                          // 12
  virtual HRESULT STDMETHODCALLTYPE FireAdvises() = 0;                                 // 13
  // Slots 14 to 17 answer S_FALSE and leave their arguments untouched. After the default getter a
  // caller's records hold whatever they held before, although SUCCEEDED is true.
  virtual HRESULT STDMETHODCALLTYPE SetExternalSyncSettings(void*, void*) { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE GetExternalSyncSettings(void*, void*) { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE FeedSyncInput(const GUID*, void*) { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE ResumeListenForSync() { return S_FALSE; }
  // Slots 18 to 21 are pure, so even a transport without sync has to answer them, while the sync
  // commands from slot 22 on fail by default.
  virtual HRESULT STDMETHODCALLTYPE CanEnableExternalSync(DWORD kind) = 0;             // 18
  virtual HRESULT STDMETHODCALLTYPE EnableExternalSync(int on, DWORD kind) = 0;        // 19
  virtual HRESULT STDMETHODCALLTYPE CanGenerateSync(DWORD kind) = 0;                   // 20
  virtual HRESULT STDMETHODCALLTYPE GenerateSync(int on, DWORD kind) = 0;              // 21
  virtual HRESULT STDMETHODCALLTYPE SyncStart(int64_t) { return E_NOTIMPL; }           // 22
  virtual HRESULT STDMETHODCALLTYPE SyncPrepare(int64_t) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SyncCue(int64_t, int64_t, int64_t) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SyncStop() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE RequestPlayFrom(int64_t) { return E_NOTIMPL; }     // 26
  // The two placeholders keep StopCurrent at slot 29; removing them would move it to 27.
  virtual HRESULT STDMETHODCALLTYPE Reserved27(DWORD, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved28(DWORD, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE StopCurrent() { return E_NOTIMPL; }                // 29
  virtual HRESULT STDMETHODCALLTYPE PlayFrom(DWORD, int64_t, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved31(DWORD, DWORD, DWORD, DWORD, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved32(DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE EndPlayback(DWORD) { return E_NOTIMPL; }           // 33
  virtual HRESULT STDMETHODCALLTYPE Seek(DWORD, int64_t, int64_t, DWORD, const _tag_looppoint*) {
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE StartPlayback(DWORD, int64_t) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE StopPlayback(DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetRate(double, DWORD) { return E_NOTIMPL; }       // 37
  // Pure although SetRate has a failing default: a transport that cannot change its rate must
  // still report one.
  virtual HRESULT STDMETHODCALLTYPE GetRate(double*) = 0;                              // 38
  virtual HRESULT STDMETHODCALLTYPE StartPreview(DWORD, int64_t) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved40(DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE StopPreview(DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SeekPreview(int64_t, int64_t, const _tag_looppoint*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE StartMIDIPreview(DWORD, int64_t) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE StopMIDIPreview(DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SeekMIDIPreview(int64_t, int64_t, const _tag_looppoint*) { return E_NOTIMPL; }
  // Unlike the other reserved slots this one answers S_OK, so a caller sees success although
  // nothing is done.
  virtual HRESULT STDMETHODCALLTYPE Reserved46(DWORD) { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE GetTime(MMTIME*, DWORD source) = 0;                // 47
  virtual HRESULT STDMETHODCALLTYPE GetTransportPosition(int64_t*, DWORD, DWORD) = 0;  // 48
  virtual HRESULT STDMETHODCALLTYPE GetStatus(DWORD*) = 0;                             // 49
  virtual HRESULT STDMETHODCALLTYPE WaitState(DWORD timeoutMs) = 0;                    // 50
  virtual HRESULT STDMETHODCALLTYPE GetClientValue(DWORD*) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetClientValue(DWORD) = 0;
  // The signature carries no buffer size, so caller and implementation must agree by id on the
  // type behind the pointer; the same holds for SetMetric.
  virtual HRESULT STDMETHODCALLTYPE GetMetric(DWORD id, void* out) = 0;                // 53
  virtual HRESULT STDMETHODCALLTYPE SetMetric(DWORD id, const void* data) = 0;         // 54
  virtual HRESULT STDMETHODCALLTYPE SetTempo(DWORD, int64_t, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFrameRate(double, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOffset(DWORD, int64_t) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentPos(int64_t, int64_t, DWORD) = 0;        // 58
  virtual HRESULT STDMETHODCALLTYPE SetLength(int64_t) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLength(int64_t*) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLoop(const _tag_looppoint*) = 0;                // 61
  virtual HRESULT STDMETHODCALLTYPE GetLoop(_tag_looppoint*) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPreviewLength(int64_t) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved64(DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetPreviewLoop(const _tag_looppoint*) = 0;         // 65
  virtual HRESULT STDMETHODCALLTYPE EnumAudioOutputs(void** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumAudioInputs(void** out) = 0;
  // Slots 68 to 71 share this default: the output is cleared before S_FALSE is returned. As
  // S_FALSE passes SUCCEEDED, a caller that skipped the null check would otherwise go on with an
  // uninitialised pointer.
  virtual HRESULT STDMETHODCALLTYPE EnumMIDIOut(void** out) {
    if (out) *out = nullptr;
    return S_FALSE;
  }
  virtual HRESULT STDMETHODCALLTYPE EnumMIDIIn(void** out) {
    if (out) *out = nullptr;
    return S_FALSE;
  }
  virtual HRESULT STDMETHODCALLTYPE EnumVideoInputs(void** out) {
    if (out) *out = nullptr;
    return S_FALSE;
  }
  virtual HRESULT STDMETHODCALLTYPE EnumVideoOutputs(void** out) {
    if (out) *out = nullptr;
    return S_FALSE;
  }
  virtual HRESULT STDMETHODCALLTYPE EnumMixerPorts(void** out) = 0;                    // 72
  virtual HRESULT STDMETHODCALLTYPE EnumMixerInputs(void** out) = 0;                   // 73

 protected:
  // Being protected, it stops outside code from deleting through the interface, so lifetime goes
  // through Release. Being virtual, it also takes up space in the table, which is why it stands
  // after the last method.
  virtual ~IKVTransport() = default;                                                   // 74
};
PLAT_INTERFACE(IKVTransport, IID_IKVTransport, IUnknown);
