// The instrument interfaces of soft-synth plug-ins as the engine calls
// them: the instrument (device), its multi-output container and the device
// callback. Plug-ins implement these and share this header with the engine.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "tarnk/kvapi.h"

struct IKvSoftSynthDevice;

inline constexpr IID IID_IKvSoftSynthDevice = {0x69586CC8, 0x9E85, 0x47D8, {0x93, 0xB3, 0x4E, 0xAD, 0x90, 0x66, 0x0A, 0xAE}};
inline constexpr IID IID_IKvSynthContainer = {0x488CBB29, 0xDF61, 0x441D, {0x9A, 0x16, 0x86, 0x33, 0x0E, 0x2E, 0x10, 0x18}};

// The device's information record. The instrument allocates the texts with
// the COM task allocator; the caller frees them.
struct KvSynthDeviceInfo {
  DWORD mask;  // bits 1 and 2 ask for texts 1 and 2
  DWORD reserved1[2];
  LPWSTR texts[4];
  DWORD reserved2[2];
  DWORD inactive;  // nonzero: the synth port starts inactive
  DWORD reserved3[6];
  DWORD extraOutputs;   // number of extra outputs of the instrument
  DWORD isExtraOutput;  // nonzero: itself an extra output of another instance
  DWORD outputNumber;   // which extra output of its owner, from 0
  GUID owner;           // the owning instance's device GUID
};

// The device callback given to Open: (reserved, message, context, record or
// event buffer, time, block information record or null).
typedef HRESULT(CALLBACK* KVSYNTHDEVICECALLBACK)(DWORD_PTR reserved, DWORD message, void* context, void* buffer,
                                                 int64_t time, const void* blockInfo);

struct IKvSoftSynthDevice : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved4() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved5() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetClassId(GUID* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved7() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) = 0;
  // 3 makes a stop stop the device in every mode.
  virtual HRESULT STDMETHODCALLTYPE GetCaps(DWORD* out) = 0;
  // 0 = open.
  virtual HRESULT STDMETHODCALLTYPE Open(DWORD buffers, int64_t latency, KVSYNTHDEVICECALLBACK callback, void* context,
                                         DWORD value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE Start(int64_t position) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Preroll(int64_t position) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved15() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE StartArmed() = 0;
  virtual HRESULT STDMETHODCALLTYPE HaltArmed() = 0;
  virtual HRESULT STDMETHODCALLTYPE SendLong(const BYTE* data, DWORD length) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendShort(DWORD message, DWORD timeMs) = 0;
  // Note-ons, with their time in 100 ns.
  virtual HRESULT STDMETHODCALLTYPE SendTimed(DWORD message, int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved21() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved22() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved23() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved24() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved25() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetLink(DWORD value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLink(DWORD* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved28() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved29() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved30() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved31() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved32() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved33() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved34() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved35() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved36() { return E_NOTIMPL; }
  // Before a bus lets the device go for good.
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved38() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved39() { return E_NOTIMPL; }
  // The soft-synth bus's play-state steps.
  virtual HRESULT STDMETHODCALLTYPE StartAt(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE StopAt() = 0;
  virtual HRESULT STDMETHODCALLTYPE CueAt(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE Arm() = 0;
  virtual HRESULT STDMETHODCALLTYPE Disarm() = 0;
  // Frames rendered, -2 for nothing (the bus writes silence), or a failure.
  virtual LONG STDMETHODCALLTYPE Render(void* destination, int64_t position, DWORD frames, const void* blockInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved46() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved47() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved48() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetInfo(KvSynthDeviceInfo* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtraOutput(DWORD index, IKvSoftSynthDevice** out) = 0;

 protected:
  virtual ~IKvSoftSynthDevice() = default;
};
PLAT_INTERFACE(IKvSoftSynthDevice, IID_IKvSoftSynthDevice, IUnknown);
