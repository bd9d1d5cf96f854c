// The AutoThru port and the engine's list of its targets.
#include "midi4/autothru.h"

#include <algorithm>

#include "midi4/midiengine.h"
#include "platform/threads/critical_section.h"
#include "playback/midiports.h"
#include "host/services.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// The status values have a zero low nibble, so a channel from 0 to 15 can be ORed in, and
// RecordNote can compare them once the channel is masked off.
constexpr BYTE kStatusNoteOff = 0x80;
constexpr BYTE kStatusNoteOn = 0x90;
constexpr BYTE kStatusControl = 0xB0;
constexpr BYTE kControlAllNotesOff = 123;
constexpr int kChannels = 16;
constexpr int kNotes = 128;

IKvSynthPort* TargetAt(const tKVLIST* list, LONG index) {
  return static_cast<IKvSynthPort**>(list->items)[index];
}

// Compares raw pointers, so a port counts as present only under the same pointer it was added
// with. A null list gives -1. AddPort and RemovePort call this with the engine lock held, which
// keeps the index valid until they use it.
LONG FindTarget(const tKVLIST* list, IKvSynthPort* output) {
  for (LONG i = 0; list && i < list->count; ++i)
    if (TargetAt(list, i) == output) return i;
  return -1;
}

// All Notes Off on every channel of an output: 1 when it does not answer
// the output interface.
HRESULT SilenceOutput(IKvSynthPort* output) {
  PlatComPtr<IKvSynthPort> port;
  if (!output || FAILED(output->QueryInterface(IID_IKvSynthPort, port.putVoid())) || !port)
    return S_FALSE;
  // The status sits in the low byte and the controller number in the next: channel 2 gives 0xB0 |
  // 2 | 123 << 8 = 0x7BB2.
  for (DWORD channel = 0; channel < kChannels; ++channel)
    port->SendShortMessage(0, kStatusControl | channel | static_cast<DWORD>(kControlAllNotesOff) << 8);
  return S_OK;
}

}  // namespace

CKvMidiThruPort::CKvMidiThruPort(CKvMidiEngine* engine) : engine_(engine) {
  LPCWSTR name = Host_String(kMidiThruNameString);
  if (!name || !name[0]) name = u"AutoThru";
  size_t i = 0;
  // Stops at 63 characters, which leaves the last of the 64 places for the terminator.
  for (; name[i] && i + 1 < std::size(name_); ++i) name_[i] = name[i];
  name_[i] = 0;
}

HRESULT CKvMidiThruPort::QueryInternalInterface(REFIID, void** out) {
  if (out) *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT CKvMidiThruPort::GetName(LPWSTR buffer, DWORD length) {
  if (!buffer || length == 0) return E_INVALIDARG;
  DWORD i = 0;
  // Longer names are cut, not refused: with a length of 5, "AutoThru" comes out as "Auto" and the
  // terminator.
  for (; name_[i] && i + 1 < length; ++i) buffer[i] = name_[i];
  buffer[i] = 0;
  return S_OK;
}

HRESULT CKvMidiThruPort::GetDeviceCaps(DWORD* out) {
  if (out) *out = static_cast<DWORD>(-1);
  return S_OK;
}

HRESULT CKvMidiThruPort::GetDeviceId(GUID* out) {
  if (!out) return E_POINTER;
  *out = id_;
  return S_OK;
}

HRESULT CKvMidiThruPort::GetUserPair(void** block, DWORD* word) {
  if (block) *block = nullptr;
  if (word) *word = 0;
  return E_NOTIMPL;
}

void CKvMidiThruPort::RecordNote(DWORD message) {
  // For example, 0x643C91 splits into status 0x90, channel 1 and note 60, and sets notes_[1][60].
  // The masks keep both indexes inside the 16 by 128 table. Other kinds of message leave the table
  // as it is.
  const DWORD status = message & 0xF0;
  const DWORD channel = message & 0x0F;
  const DWORD note = (message >> 8) & 0x7F;
  // A note-on of velocity 0 still counts as sounding: the note-off the
  // port sends later is harmless, a stuck note is not.
  if (status == kStatusNoteOn)
    notes_[channel][note] = 1;
  else if (status == kStatusNoteOff)
    notes_[channel][note] = 0;
}

HRESULT CKvMidiThruPort::SendShortMessage(int64_t time, DWORD message) {
  CKvMidiEngine* engine = engine_;
  if (!IsThruEnabled() || !engine) return S_FALSE;
  {
    // Held for the whole walk so that AddPort, RemovePort and ResetPorts can't change the list
    // under it. The targets are therefore called with the lock held.
    PlatCriticalSectionLock hold(&engine->lock);
    const tKVLIST* targets = engine->thruTargets;
    for (LONG i = 0; targets && i < targets->count; ++i) {
      IKvSynthPort* target = TargetAt(targets, i);
      PlatComPtr<IKvSynthPort> port;
      // A target that no longer answers ends the forwarding for this message.
      if (!target || FAILED(target->QueryInterface(IID_IKvSynthPort, port.putVoid())) || !port)
        break;
      // The result is ignored: one target's failed send doesn't keep the message from the next.
      port->SendShortMessage(time, message);
    }
  }
  RecordNote(message);
  return S_OK;
}

// Sends through SendShortMessage, so the note-offs reach just the ports still in the target list.
// Code that takes targets out must call this first.
void CKvMidiThruPort::AllThruNotesOff() {
  for (int channel = 0; channel < kChannels; ++channel)
    for (int note = 0; note < kNotes; ++note) {
      if (!notes_[channel][note]) continue;
      SendShortMessage(0, kStatusNoteOff | static_cast<DWORD>(channel) | static_cast<DWORD>(note) << 8);
      // RecordNote has already cleared the entry if the message went through; this also clears it
      // when SendShortMessage returned early.
      notes_[channel][note] = 0;
    }
}

HRESULT MidiEngine_AddPort(IKvSynthPort* output) {
  CKvMidiEngine* engine = MidiEngine_Get();
  if (!engine || !engine->thruTargets || !output) return S_FALSE;
  PlatCriticalSectionLock hold(&engine->lock);
  // A port is listed once and holds one list reference, so a single RemovePort undoes any number
  // of adds.
  if (FindTarget(engine->thruTargets, output) >= 0) return S_FALSE;
  KV_RETURN_IF_FAILED(KvList_InsertPtr(engine->thruTargets, -1, output));
  // This is the list's own reference, taken only after the insert succeeded, so a failed insert
  // has nothing to release.
  output->AddRef();
  return S_OK;
}

HRESULT MidiEngine_RemovePort(IKvSynthPort* output) {
  CKvMidiEngine* engine = MidiEngine_Get();
  if (!engine || !engine->thruTargets) return S_FALSE;
  if (engine->thruPort) engine->thruPort->AllThruNotesOff();
  // Declared outside the locked block, so that silencing the port and releasing it happen after
  // the lock is dropped.
  PlatComPtr<IKvSynthPort> removed;
  {
    PlatCriticalSectionLock hold(&engine->lock);
    const LONG index = FindTarget(engine->thruTargets, output);
    if (index < 0) return S_FALSE;
    // Takes over the reference AddPort gave the list, without adding another.
    removed = PlatComPtr<IKvSynthPort>::Adopt(TargetAt(engine->thruTargets, index));
    KvList_DeleteList(engine->thruTargets, index, 1, FALSE);
  }
  // While positioned the player owns the output's notes.
  if (!engine->positioned) SilenceOutput(removed.get());
  return S_FALSE;
}

HRESULT MidiEngine_ResetPorts() {
  CKvMidiEngine* engine = MidiEngine_Get();
  if (!engine || !engine->thruTargets) return S_FALSE;
  if (engine->thruPort) engine->thruPort->AllThruNotesOff();
  // Takes the first target each time and locks again for each one, so no port is silenced or
  // released under the lock. A port added meanwhile is removed too.
  for (;;) {
    PlatComPtr<IKvSynthPort> target;
    {
      PlatCriticalSectionLock hold(&engine->lock);
      if (engine->thruTargets->count == 0) break;
      target = PlatComPtr<IKvSynthPort>::Adopt(TargetAt(engine->thruTargets, 0));
      KvList_DeleteList(engine->thruTargets, 0, 1, FALSE);
    }
    if (!engine->positioned) SilenceOutput(target.get());
  }
  return S_FALSE;
}

HRESULT MidiEngine_SilenceOutputs(void*, IKvSynthPort* output) {
  if (output) return SilenceOutput(output);
  // The walk answers S_OK even when it stops early.
  for (LONG i = 0, n = Engine_GetMidiOutCount(); i < n; ++i)
    if (SilenceOutput(Engine_GetMidiOut(i)) != S_OK) break;
  return S_OK;
}

IKvSynthPort* MidiEngine_GetFirstPort() {
  CKvMidiEngine* engine = MidiEngine_Get();
  if (!engine || !engine->thruTargets) return nullptr;
  PlatCriticalSectionLock hold(&engine->lock);
  if (engine->thruTargets->count == 0) return nullptr;
  IKvSynthPort* first = TargetAt(engine->thruTargets, 0);
  // Referenced before the lock is dropped; otherwise a RemovePort on another thread could release
  // the port before the caller has it. The caller must release it.
  if (first) first->AddRef();
  return first;
}

IUnknown* MidiEngine_GetFirstPortEditor() {
  CKvMidiEngine* engine = MidiEngine_Get();
  if (!engine || !engine->thruTargets) return nullptr;
  PlatCriticalSectionLock hold(&engine->lock);
  if (engine->thruTargets->count == 0) return nullptr;
  IUnknown* editor = nullptr;
  IKvSynthPort* first = TargetAt(engine->thruTargets, 0);
  if (!first || FAILED(first->QueryInterface(IID_IKvSynthPort, reinterpret_cast<void**>(&editor)))) return nullptr;
  return editor;
}

IKvSynthPort* MidiEngine_GetThruPort() {
  CKvMidiEngine* engine = MidiEngine_Get();
  if (!engine || !engine->thruPort) return nullptr;
  IKvSynthPort* port = nullptr;
  engine->thruPort->QueryInterface(IID_IKvSynthPort, reinterpret_cast<void**>(&port));
  return port;
}

HRESULT MidiEngine_GetPortInterface(LONG index, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CKvMidiEngine* engine = MidiEngine_Get();
  if (!engine || !engine->thruTargets) return S_FALSE;
  PlatCriticalSectionLock hold(&engine->lock);
  // Checked under the lock because the count can change between calls. An index isn't a lasting
  // handle: once target 0 is removed, the former target 1 answers to 0.
  if (index < 0 || index >= engine->thruTargets->count) return S_FALSE;
  IKvSynthPort* target = TargetAt(engine->thruTargets, index);
  // A refused interface returns the target's own failure code, while a missing engine or a bad
  // index gives S_FALSE. S_FALSE passes SUCCEEDED with a null `out`, so callers must test the
  // pointer or compare with S_OK.
  return target ? target->QueryInterface(iid, out) : S_FALSE;
}
