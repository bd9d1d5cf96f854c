// The MIDI model records: built once at Init, read and written by the
// program's device settings through the manager.
#include "tarnk/devices/midirecords.h"

#include <new>
#include <utility>

#include "tarnk/core/files/strhelpers.h"

namespace kvdevices {
namespace {

// Counts what is left of a walk by stepping through it. Takes over the caller's reference to the
// walk, which is released on return; a null walk counts as 0.
template <class Walk, class Item>
DWORD MidiRecordsCount(Walk* walk) {
  DWORD n = 0;
  if (!walk) return 0;
  auto held = PlatComPtr<Walk>::Adopt(walk);
  PlatComPtr<Item> item;
  while (walk->Next(1, item.put(), nullptr) == S_OK && item) {
    // Emptied each round, so a Next that delivers nothing ends the loop instead of showing the
    // previous port again.
    item = nullptr;
    ++n;
  }
  return n;
}

// The name of the port at `index` of a driver's walk; S_FALSE past the end.
template <class Walk, class Item>
HRESULT MidiRecordsPortName(Walk* walk, LONG index, LPWSTR buffer, DWORD length) {
  if (!walk) return S_FALSE;
  auto held = PlatComPtr<Walk>::Adopt(walk);
  walk->Reset();
  // Zero and negative indexes both give the first port.
  if (index > 0) walk->Skip(static_cast<ULONG>(index));
  PlatComPtr<Item> item;
  HRESULT hr = walk->Next(1, item.put(), nullptr);
  if (hr == S_OK && item) hr = item->GetName(buffer, length);
  item = nullptr;
  return hr;
}

// Gives the position of the first port with this name, so of two ports with equal names the lower
// index wins. Without a match *index is left as it was. The walk is released on return.
template <class Walk, class Item>
HRESULT MidiRecordsFind(Walk* walk, int* index, LPCWSTR name) {
  if (!walk) return S_FALSE;
  auto held = PlatComPtr<Walk>::Adopt(walk);
  PlatComPtr<Item> item;
  HRESULT found = S_FALSE;
  for (int at = 0; found != S_OK && walk->Next(1, item.put(), nullptr) == S_OK && item; ++at) {
    // Cleared for each port, so a name that cannot be read does not leave the previous port's text
    // to be compared.
    WCHAR text[260] = {};
    item->GetName(text, 260);
    if (KvStrCmp(text, name) == 0) {
      *index = at;
      found = S_OK;
    }
    item = nullptr;
  }
  return found;
}

}  // namespace


// Replaces the old snapshot, which is gone even if this call fails. When memory runs out, the
// records made before that are kept and E_OUTOFMEMORY is returned.
HRESULT KvMidiRecords::Build(IKvMIDIDriverManager* manager) {
  records_.clear();
  if (!manager) return S_FALSE;
  PlatComPtr<IKvEnumMIDIDrivers> drivers;
  HRESULT hr = manager->EnumDrivers(drivers.put());
  if (FAILED(hr) || !drivers) return FAILED(hr) ? hr : S_FALSE;
  PlatComPtr<IKvSoftSynthDriver> driver;
  hr = S_OK;
  while (drivers->Next(1, driver.put(), nullptr) == S_OK && driver) {
    auto record = std::unique_ptr<KvMidiModelRecord>(new (std::nothrow) KvMidiModelRecord);
    if (!record) {
      hr = E_OUTOFMEMORY;
      break;
    }
    // Moving hands the reference to the record and leaves driver empty for the next round.
    record->model = std::move(driver);
    record->kind = record->model->GetDriverType();
    record->model->GetName(record->name, 260);
    IEnumMIDIOut* outs = nullptr;
    IEnumMIDIIn* ins = nullptr;
    // A driver that cannot list a direction is recorded with no ports there, instead of failing
    // the whole build.
    if (FAILED(record->model->EnumMIDIOut(&outs))) outs = nullptr;
    if (FAILED(record->model->EnumMIDIIn(&ins))) ins = nullptr;
    record->outputs = MidiRecordsCount<IEnumMIDIOut, IKvMIDIOutPort>(outs);
    record->inputs = MidiRecordsCount<IEnumMIDIIn, IKvMIDIInput>(ins);
    // One flag per port, all off at first. With 2 outputs and 3 inputs there are 5 flags, and
    // input 0 is at index 2.
    record->active.assign(record->outputs + record->inputs, 0);
    records_.push_back(std::move(record));
  }
  drivers = nullptr;
  if (FAILED(hr)) return hr;
  return records_.empty() ? S_FALSE : S_OK;
}

// The returned record belongs to this object and is valid until the next Build or Clear.
KvMidiModelRecord* KvMidiRecords::Find(EMIDIDRVMODEL kind) const {
  for (const auto& r : records_)
    if (r->kind == kind) return r.get();
  return nullptr;
}

KvMidiModelRecord* KvMidiRecords::At(LONG index) const {
  if (index < 0 || static_cast<size_t>(index) >= records_.size()) return nullptr;
  return records_[static_cast<size_t>(index)].get();
}

HRESULT KvMidiRecords::ModelName(EMIDIDRVMODEL kind, LPWSTR buffer, DWORD length) const {
  if (KvMidiModelRecord* r = Find(kind)) r->model->GetName(buffer, length);
  return S_FALSE;
}

// Pass null flags to learn the count first; the array must then hold that many entries. A model
// without ports in this direction reports a count of 1 but writes no flags.
HRESULT KvMidiRecords::GetActive(EMIDIDRVMODEL kind, BOOL input, DWORD* flags, LONG* count) const {
  KvMidiModelRecord* r = Find(kind);
  if (!r) return S_FALSE;
  if (!count) return E_POINTER;
  const DWORD n = input ? r->inputs : r->outputs;
  const DWORD* from = r->active.data() + (input ? r->outputs : 0);
  *count = n ? static_cast<LONG>(n) : 1;
  if (flags)
    for (DWORD i = 0; i < n; ++i) flags[i] = from[i];
  return S_OK;
}

HRESULT KvMidiRecords::SetActive(EMIDIDRVMODEL kind, BOOL input, const DWORD* flags, LONG count) {
  KvMidiModelRecord* r = Find(kind);
  if (!r) return S_FALSE;
  const DWORD n = input ? r->inputs : r->outputs;
  if (n == 0) return S_FALSE;
  if (!flags) return E_POINTER;
  DWORD* to = r->active.data() + (input ? r->outputs : 0);
  // Copies no more flags than there are ports: a count of 5 with 3 ports takes 3, and a negative
  // count takes none. Ports beyond the count keep their flags.
  const DWORD take = count < 0 ? 0 : (static_cast<DWORD>(count) < n ? static_cast<DWORD>(count) : n);
  for (DWORD i = 0; i < take; ++i) to[i] = flags[i];
  return S_OK;
}

// The snapshot only decides whether there are ports at all; the name comes from a fresh walk of
// the driver. The helper releases that walk.
HRESULT KvMidiRecords::PortName(EMIDIDRVMODEL kind, LONG index, BOOL input, LPWSTR buffer, DWORD length) const {
  KvMidiModelRecord* r = Find(kind);
  if (!r || !(input ? r->inputs : r->outputs)) return S_FALSE;
  if (!buffer) return E_POINTER;
  if (input) {
    IEnumMIDIIn* walk = nullptr;
    if (FAILED(r->model->EnumMIDIIn(&walk))) return S_FALSE;
    return MidiRecordsPortName<IEnumMIDIIn, IKvMIDIInput>(walk, index, buffer, length);
  }
  IEnumMIDIOut* walk = nullptr;
  if (FAILED(r->model->EnumMIDIOut(&walk))) return S_FALSE;
  return MidiRecordsPortName<IEnumMIDIOut, IKvMIDIOutPort>(walk, index, buffer, length);
}

// Sets *index to -1 before searching, so the caller can test it whatever the result code.
HRESULT KvMidiRecords::FindPort(EMIDIDRVMODEL kind, int* index, BOOL input, LPCWSTR name) const {
  if (!index) return E_POINTER;
  *index = -1;
  KvMidiModelRecord* r = Find(kind);
  if (!r || !name) return S_FALSE;
  if (input) {
    IEnumMIDIIn* walk = nullptr;
    if (FAILED(r->model->EnumMIDIIn(&walk))) return S_FALSE;
    return MidiRecordsFind<IEnumMIDIIn, IKvMIDIInput>(walk, index, name);
  }
  IEnumMIDIOut* walk = nullptr;
  if (FAILED(r->model->EnumMIDIOut(&walk))) return S_FALSE;
  return MidiRecordsFind<IEnumMIDIOut, IKvMIDIOutPort>(walk, index, name);
}

}  // namespace kvdevices
