// The MIDI plug-in chain dialog's record: which plug-ins it lists, its
// edits of the current list, and what OK applies to the track's host.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "midi4/miditrack.h"
#include "mixer/midichain.h"
#include "tarnk/core/containers/list.h"

namespace {

// Edits the record's current list and carries the result over to the track's host. Add, Remove and
// Move each change the list and set a flag in the record; MidiChain_Apply reads the flags and then
// removes, adds and orders, in that sequence. Plug-ins are matched by content through
// MidiChain_Same, so callers may pass copies. Add and Remove leave each order number equal to the
// list index, hidden records included, while Move exchanges two numbers and sorts the list again.
_zuvareginfo* Mc_Items(const tKVLIST* list) { return list ? static_cast<_zuvareginfo*>(list->items) : nullptr; }
LONG Mc_Count(const tKVLIST* list) { return list ? list->count : 0; }

// Answers the first match in list order, or -1 when there is none or no list.
LONG Mc_FindCurrent(const tKVMIDICHAINDLG* record, const _zuvareginfo& r) {
  _zuvareginfo* items = Mc_Items(record->current);
  for (LONG i = 0; i < Mc_Count(record->current); ++i)
    if (MidiChain_Same(items[i], r)) return i;
  return -1;
}

bool Mc_InCurrent(const tKVMIDICHAINDLG* record, const _zuvareginfo& r) { return Mc_FindCurrent(record, r) >= 0; }

void Mc_Renumber(tKVMIDICHAINDLG* record) {
  _zuvareginfo* items = Mc_Items(record->current);
  for (LONG i = 0; i < Mc_Count(record->current); ++i) items[i].order = i;
}

// The listed record itself (not a copy) by its place in the current list.
_zuvareginfo* Mc_Listed(tKVMIDICHAINDLG* record, const _zuvareginfo& r) {
  const LONG at = Mc_FindCurrent(record, r);
  return at < 0 ? nullptr : Mc_Items(record->current) + at;
}

}  // namespace

// Kind, order and flags are left out, so a record still matches its copy after Add or Move has
// changed them. Both texts are compared over the whole array, characters after the terminator
// included.
bool MidiChain_Same(const _zuvareginfo& a, const _zuvareginfo& b) {
  return a.clsid == b.clsid && a.type == b.type && std::memcmp(a.name, b.name, sizeof a.name) == 0 &&
         std::memcmp(a.path, b.path, sizeof a.path) == 0;
}

// The pointers in out lead into the list's storage and hold only until the next edit. Capacity is
// applied before the sort, so it is the last records in list order that are left out.
int MidiChain_Listed(const tKVMIDICHAINDLG* record, _zuvareginfo** out, int capacity) {
  int n = 0;
  _zuvareginfo* items = Mc_Items(record->current);
  for (LONG i = 0; i < Mc_Count(record->current) && n < capacity; ++i)
    if (!(items[i].flags & KVMIDICHAIN_HIDDEN)) out[n++] = items + i;
  std::stable_sort(out, out + n, [](const _zuvareginfo* a, const _zuvareginfo* b) { return a->order < b->order; });
  return n;
}

bool MidiChain_Offered(const tKVMIDICHAINDLG* record, const _zuvareginfo& available) {
  // Editors are offered only while unlisted; the other kinds stay on offer and can be listed
  // twice, which MidiChain_Apply allows for.
  return record->kind != KVMIDICHAIN_EDITOR || !Mc_InCurrent(record, available);
}

HRESULT MidiChain_Add(tKVMIDICHAINDLG* record, const _zuvareginfo& available) {
  if (!record->current) return E_UNEXPECTED;
  _zuvareginfo copy = available;
  copy.kind = record->kind;
  // With orders 0, 1, 2 the copy gets 3 and goes to the end. With orders 0, 5 it gets 2, goes in
  // before the 5, and renumbering makes the three 0, 1, 2.
  copy.order = Mc_Count(record->current);
  // At its sorted place by order: after every record numbered below it.
  LONG at = 0;
  while (at < Mc_Count(record->current) && Mc_Items(record->current)[at].order <= copy.order) ++at;
  const HRESULT hr = KvList_InsertList(record->current, at, &copy, 1);
  if (FAILED(hr)) return hr;
  Mc_Renumber(record);
  record->changed |= KVMIDICHAIN_CHANGED_ADD;
  return S_OK;
}

HRESULT MidiChain_Remove(tKVMIDICHAINDLG* record, const _zuvareginfo& connected) {
  const LONG at = Mc_FindCurrent(record, connected);
  if (at < 0) return S_FALSE;
  if (Mc_Items(record->current)[at].flags & KVMIDICHAIN_FIXED) return S_FALSE;
  const HRESULT hr = KvList_DeleteList(record->current, at, 1, FALSE);
  if (FAILED(hr)) return hr;
  Mc_Renumber(record);
  record->changed |= KVMIDICHAIN_CHANGED_REMOVE;
  return S_OK;
}

HRESULT MidiChain_Move(tKVMIDICHAINDLG* record, const _zuvareginfo& connected, int step) {
  _zuvareginfo* shown[256];
  const int n = MidiChain_Listed(record, shown, static_cast<int>(std::size(shown)));
  _zuvareginfo* self = Mc_Listed(record, connected);
  // The search compares addresses. A null or hidden record is not among those shown and gives n,
  // which is refused below before any indexing.
  const int at = static_cast<int>(std::find(shown, shown + n, self) - shown);
  const int other = at + (step < 0 ? -1 : 1);
  if (!self || at >= n || other < 0 || other >= n) return S_FALSE;
  // Hidden records are stepped over and keep their number: with A 0, a hidden record 1 and B 2,
  // moving B up gives B 0, hidden 1, A 2.
  std::swap(shown[at]->order, shown[other]->order);
  // The list stays in order: Add and Remove number it in list order.
  _zuvareginfo* items = Mc_Items(record->current);
  std::stable_sort(items, items + Mc_Count(record->current),
                   [](const _zuvareginfo& a, const _zuvareginfo& b) { return a.order < b.order; });
  record->changed |= KVMIDICHAIN_CHANGED_ORDER;
  return S_OK;
}

INT_PTR MidiChain_Apply(tKVMIDICHAINDLG* record) {
  DWORD changed = record->changed;
  if (!changed) return 0;
  if (changed & (KVMIDICHAIN_CHANGED_ADD | KVMIDICHAIN_CHANGED_REMOVE)) changed |= KVMIDICHAIN_CHANGED_ORDER;
  IKVMidiTrack* host = record->host;
  if (!host) return 0;
  INT_PTR applied = 0;
  _zuvareginfo* items = Mc_Items(record->current);
  const LONG count = Mc_Count(record->current);
  if (changed & KVMIDICHAIN_CHANGED_REMOVE) {
    // Only plug-ins of the dialog's kind: the host's others are not listed.
    LONG index = 0;
    for (;;) {
      _zuvareginfo* held = nullptr;
      if (host->GetPlugin(index, &held) != S_OK || !held) break;
      // After a removal the index stays, so that the plug-in moving into the freed place is looked
      // at next. A failed removal advances it, otherwise the loop would not end.
      if (held->kind == record->kind && !Mc_InCurrent(record, *held) && SUCCEEDED(host->RemovePlugin(index)))
        continue;
      ++index;
    }
    applied |= KVMIDICHAIN_APPLIED_REMOVED;
  }
  if (changed & KVMIDICHAIN_CHANGED_ADD) {
    for (LONG i = 0; i < count; ++i) {
      if (host->FindPlugin(&items[i]) >= 0) continue;
      _zuvareginfo connect = items[i];
      // Only a provisional number; the last pass below writes the list's number into the host's
      // record.
      connect.order = -1;
      host->AddPlugin(&connect);
    }
    applied |= KVMIDICHAIN_APPLIED_ADDED;
  }
  // A plug-in listed twice takes the place of its first listing.
  std::vector<LONG> placed;
  for (LONG i = 0; i < count; ++i) {
    // Looked up afresh, since the removals and additions above can change the host's indices.
    const LONG index = host->FindPlugin(&items[i]);
    if (index < 0 || std::find(placed.begin(), placed.end(), index) != placed.end()) continue;
    placed.push_back(index);
    _zuvareginfo* held = nullptr;
    if (host->GetPlugin(index, &held) == S_OK && held) held->order = items[i].order;
  }
  // The order bit is part of every result from here: a removal alone gives 2 | 4 = 6.
  return applied | KVMIDICHAIN_APPLIED_ORDER;
}
