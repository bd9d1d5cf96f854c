// The soft-synth device interfaces: the device (a MIDI output port with an
// audio side), its owner object, the multi-output container, the event
// buffer a device hands the engine once per block, and the device-info
// record. Plug-ins implement these and share this header with the engine.
#pragma once

#include <cstdint>

#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/types.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/kvapi.h"

struct IKvSoftSynthDevice;

inline constexpr IID IID_IKvSoftSynthDevice = {0x69586CC8, 0x9E85, 0x47D8, {0x93, 0xB3, 0x4E, 0xAD, 0x90, 0x66, 0x0A, 0xAE}};
inline constexpr IID IID_IKvSynthContainer = {0x488CBB29, 0xDF61, 0x441D, {0x9A, 0x16, 0x86, 0x33, 0x0E, 0x2E, 0x10, 0x18}};
inline constexpr IID IID_IKvMIDIEventBuffer = {0x199E6D9B, 0x67BC, 0x4466, {0xBF, 0x41, 0xB9, 0xEA, 0xCE, 0x25, 0x0D, 0xE3}};

// Device kinds of the info record.
inline constexpr DWORD KVSYNTH_KIND_DLS = 0;
inline constexpr DWORD KVSYNTH_KIND_VST = 1;
inline constexpr DWORD KVSYNTH_KIND_REWIRE = 5;
inline constexpr DWORD KVSYNTH_KIND_NONE = 7;

// String mask bits: which of the four strings are wanted (in) or given
// (out); bits 4 and 5 make the two id words count for matching.
inline constexpr DWORD KVSYNTH_STR_PATH = 0x1;
inline constexpr DWORD KVSYNTH_STR_NAME = 0x2;
inline constexpr DWORD KVSYNTH_STR_FULLNAME = 0x4;
inline constexpr DWORD KVSYNTH_STR_MAKER = 0x8;
inline constexpr DWORD KVSYNTH_STR_ALL = 0xF;
inline constexpr DWORD KVSYNTH_ID1_VALID = 0x10;
inline constexpr DWORD KVSYNTH_ID2_VALID = 0x20;

// Render answers besides a frame count.
inline constexpr LONG KVSYNTH_RENDER_SILENT = -2;
inline constexpr LONG KVSYNTH_RENDER_FAILED = -3;

// The port callback's message asking for the next block's MIDI.
inline constexpr DWORD KVSYNTH_MSG_FILL = 969;

// Describes one device of a driver (92 bytes where pointers are 32-bit).
// The caller zero-fills it and sets the mask; the callee allocates the
// strings with CoTaskMemAlloc and the caller frees them.
struct tKVSYNTHDEVICEINFO {
  DWORD reserved;  // 0
  DWORD kind;      // KVSYNTH_KIND_*
  DWORD mask;      // KVSYNTH_STR_* and the id-valid bits
  // 0 the instrument's file path, 1 device name, 2 full product name,
  // 3 maker's name.
  LPWSTR texts[4];
  DWORD id1;  // plug-in-defined ids, compared to match devices
  LONG id2;
  DWORD inactive;  // nonzero: the synth port starts inactive
  DWORD reserved3[6];
  DWORD extraOutputs;   // number of further outputs of the instrument
  DWORD isExtraOutput;  // nonzero: itself a further output of another
  DWORD outputNumber;   // which output of its owner, from 0
  GUID owner;           // the owning instance's port settings
};
using KvSynthDeviceInfo = tKVSYNTHDEVICEINFO;

// Whether two records describe the same device: the id words and the four
// strings (both absent or equal) agree.
KVAPI BOOL KvDeviceInfo_IsEqual(const tKVSYNTHDEVICEINFO* a, const tKVSYNTHDEVICEINFO* b);
// Frees the record's strings and clears their pointers.
KVAPI void KvDeviceInfo_FreeStrings(tKVSYNTHDEVICEINFO* info);

// One block's MIDI for a soft synth: the engine packs the events due in
// the block, each with its time in 100 ns, and the device plays them.
struct IKvMIDIEventBuffer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved1(DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved2(DWORD, DWORD, DWORD, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved3(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD) { return E_NOTIMPL; }
  // The block is done: move on by the duration; 0 or less empties it.
  virtual HRESULT STDMETHODCALLTYPE Advance(int64_t duration) = 0;
  // S_OK packed, S_FALSE full (the message is lost).
  virtual HRESULT STDMETHODCALLTYPE PackShortMessage(int64_t time, DWORD message, DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE PackLongMessage(int64_t time, DWORD length, const BYTE* data, DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved5(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved6(DWORD, DWORD) { return E_NOTIMPL; }
  // The span of the packed events in 100 ns.
  virtual HRESULT STDMETHODCALLTYPE GetLastEventOffset(int64_t* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStartTime(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStartTime(int64_t* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved7(DWORD) { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE Reserved8(DWORD) { return S_FALSE; }
};
PLAT_INTERFACE(IKvMIDIEventBuffer, IID_IKvMIDIEventBuffer, IUnknown);

// A soft-synth device: a MIDI output port that is also an audio source of
// the mixer's soft-synth bus.
struct IKvSoftSynthDevice : IKvMIDIOutPort {
  virtual HRESULT STDMETHODCALLTYPE Reserved3(DWORD, DWORD) { return E_NOTIMPL; }
  // The instrument name; the result is the device's instance number.
  virtual DWORD STDMETHODCALLTYPE GetSynthName(LPWSTR buffer, LONG length) = 0;
  // Before the mixer lets the device go.
  virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
  // Afterwards Render gets blocks of up to maxFrames frames in `format`.
  virtual HRESULT STDMETHODCALLTYPE PrepareAudio(const WAVEFORMATEX* format, DWORD maxFrames) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnprepareAudio() = 0;
  // The bus's play steps: start, stop (every sounding note ends), restart
  // at a position, and the preview bracket.
  virtual HRESULT STDMETHODCALLTYPE StartAudio(int64_t position) = 0;
  virtual HRESULT STDMETHODCALLTYPE StopAudio() = 0;
  virtual HRESULT STDMETHODCALLTYPE SeekAudio(int64_t position) = 0;
  virtual HRESULT STDMETHODCALLTYPE BeginPreview() = 0;
  virtual HRESULT STDMETHODCALLTYPE EndPreview() = 0;
  // Frames written (at most the prepared maximum), KVSYNTH_RENDER_SILENT
  // or KVSYNTH_RENDER_FAILED.
  virtual LONG STDMETHODCALLTYPE Render(void* destination, int64_t position, DWORD frames, const void* transport) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveState(IStream* stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadState(IStream* stream) = 0;
  // Asks an open property page to redraw.
  virtual HRESULT STDMETHODCALLTYPE RefreshPage(DWORD) { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE GetDeviceInfo(tKVSYNTHDEVICEINFO* info) = 0;
  // Further outputs of a multi-output instrument from index 0 (referenced);
  // S_FALSE and null past the last.
  virtual HRESULT STDMETHODCALLTYPE GetOutputDevice(DWORD index, IKvSoftSynthDevice** out) = 0;
};
PLAT_INTERFACE(IKvSoftSynthDevice, IID_IKvSoftSynthDevice, IKvMIDIOutPort);

// The owner object behind a device's port.
struct IKvMIDIPortOwner : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, LONG length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetKind(DWORD* kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved1(DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetVoiceSetManager(IUnknown** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SelectVoiceSet(const void* descriptor) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVoiceSet(void* descriptor) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved2(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved3(DWORD, DWORD, DWORD, DWORD) { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE Reserved4(DWORD, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Save(IStream* stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(IStream* stream) = 0;
};
PLAT_INTERFACE(IKvMIDIPortOwner, IID_IKvMIDIPortOwner, IUnknown);

// The port source of a multi-output instrument: its name, kind and the
// walk over its output ports.
struct IKvSynthContainer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetKind(DWORD* kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumPorts(IEnumMIDIOut** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved1(DWORD) { return E_NOTIMPL; }
};
PLAT_INTERFACE(IKvSynthContainer, IID_IKvSynthContainer, IUnknown);

// The 16 bytes of a device's port settings read as its instance GUID.
inline HRESULT KvSynth_GetPortGuid(IKvMIDIOutPort* port, GUID* out) {
  if (!out) return E_POINTER;
  *out = GUID{};
  if (!port) return S_FALSE;
  static_assert(sizeof(GUID) == 4 * sizeof(DWORD));
  DWORD words[4] = {};
  const HRESULT hr = port->GetPortSettings(words);
  if (SUCCEEDED(hr)) __builtin_memcpy(out, words, sizeof words);
  return hr;
}
