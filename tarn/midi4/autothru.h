// The AutoThru port: MIDI played live into the program is echoed to the
// outputs the user plays through. The port looks like any MIDI output;
// what is sent to it goes to every target of the engine's target list, and
// the notes it forwarded are remembered so they can all be stopped when the
// targets change.
#pragma once

#include <atomic>

#include "platform/types.h"
#include "tarnk/engine/synthport.h"

class CKvMidiEngine;

inline constexpr GUID GUID_KvMidiThruPort = {0xD4A64F99, 0x80B5, 0x4EC5, {0xBC, 0xA8, 0x22, 0x99, 0x2D, 0x56, 0xBF, 0x51}};
inline constexpr UINT kMidiThruNameString = 2814;  // "AutoThru"

// The port's flags word.
inline constexpr DWORD kMidiThruOption5 = 0x20;
inline constexpr DWORD kMidiThruOption6 = 0x40;
inline constexpr DWORD kMidiThruDisabled = 0x80;

class CKvMidiThruPort final : public PlatComObject<IKvSynthPort> {
 public:
  explicit CKvMidiThruPort(CKvMidiEngine* engine);
  CKvMidiThruPort(const CKvMidiThruPort&) = delete;
  CKvMidiThruPort& operator=(const CKvMidiThruPort&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void** out) override;
  // At most length - 1 characters, terminated.
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override;
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLabel(LPWSTR buffer, DWORD length) override { return GetName(buffer, length); }
  HRESULT STDMETHODCALLTYPE SetLabel(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(DWORD* out) override;
  HRESULT STDMETHODCALLTYPE SetActive(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsInactive() override { return IsThruEnabled() ? S_FALSE : S_OK; }
  // The kind the port reports: not a device of any driver.
  LONG STDMETHODCALLTYPE GetPortId() override { return -2; }
  HRESULT STDMETHODCALLTYPE SetPortIndex(LONG) override { return E_NOTIMPL; }
  LONG STDMETHODCALLTYPE GetPortIndex() override { return -1; }
  HRESULT STDMETHODCALLTYPE GetDeviceId(GUID* out) override;
  HRESULT STDMETHODCALLTYPE SetUserPair(void*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetUserPair(void** block, DWORD* word) override;
  HRESULT STDMETHODCALLTYPE GetDeviceName(LPWSTR buffer, DWORD length) override { return GetName(buffer, length); }
  HRESULT STDMETHODCALLTYPE SetOwner(IUnknown*) override { return E_NOTIMPL; }
  // Forwards to every target and records the notes; 1 while disabled or
  // without an engine.
  HRESULT STDMETHODCALLTYPE SendShortMessage(int64_t time, DWORD message) override;
  HRESULT STDMETHODCALLTYPE SendLongMessage(int64_t, const BYTE*, DWORD) override { return E_NOTIMPL; }

  // The option pairs of the flags word.
  BOOL IsOption5Clear() const { return (flags_ & kMidiThruOption5) ? FALSE : TRUE; }
  void SetOption5(BOOL on) { SetFlag(kMidiThruOption5, on); }
  BOOL IsOption6Clear() const { return (flags_ & kMidiThruOption6) ? FALSE : TRUE; }
  void SetOption6(BOOL on) { SetFlag(kMidiThruOption6, on); }
  BOOL IsThruEnabled() const { return (flags_ & kMidiThruDisabled) ? FALSE : TRUE; }
  HRESULT SetThruDisabled(BOOL disabled) {
    SetFlag(kMidiThruDisabled, disabled);
    return S_FALSE;
  }

  // Sends a note-off through the port for every note it forwarded as
  // sounding, and forgets them.
  void AllThruNotesOff();
  BOOL IsNoteSounding(int channel, int note) const { return notes_[channel & 15][note & 127] != 0; }
  // The engine is going: the port forwards nothing after this.
  void Detach() { engine_ = nullptr; }

 private:
  ~CKvMidiThruPort() = default;
  void SetFlag(DWORD bit, BOOL on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }
  void RecordNote(DWORD message);

  GUID id_ = GUID_KvMidiThruPort;
  CKvMidiEngine* engine_;  // the owner; not referenced
  std::atomic<DWORD> flags_{0};
  WCHAR name_[64] = {};
  LONG notes_[16][128] = {};
};

// The engine port list of the AutoThru targets. Each acts on the engine the
// engine host keeps and answers 1 when there is none.
HRESULT MidiEngine_AddPort(IKvSynthPort* output);
HRESULT MidiEngine_RemovePort(IKvSynthPort* output);
HRESULT MidiEngine_ResetPorts();
// Sends All Notes Off on every channel of one output; without an output, of
// the engine host's MIDI outputs from the first, stopping at the first that
// does not answer. 1 when the given output does not answer.
HRESULT MidiEngine_SilenceOutputs(void* project, IKvSynthPort* output);
// The first target (referenced), or null.
IKvSynthPort* MidiEngine_GetFirstPort();
// The first target's port editor (referenced), or null.
IUnknown* MidiEngine_GetFirstPortEditor();
// The AutoThru port (referenced), or null.
IKvSynthPort* MidiEngine_GetThruPort();
HRESULT MidiEngine_GetPortInterface(LONG index, REFIID iid, void** out);
