/*
 * Keeps key bindings in sorted lists and searches, fills and merges them. Entries are ordered by
 * key, then modifiers, then chord, as Keys_CompareBindings defines it. KeysInsertPosition finds
 * places by that order for both the defaults and the merged records, and Keys_FindBinding relies
 * on it for its binary search, so an entry put in elsewhere could go unfound.
 */
#include "shell/keys.h"
#include "shell/keys_internal.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

int KeysTableSign(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

// No chord sorts after every chord.
int KeysChordOrder(WORD chord) { return chord ? chord : 0xFFFF; }

tKVKEYBIND* KeysAt(tKVLIST* table, LONG i) { return static_cast<tKVKEYBIND*>(table->items) + i; }

// The lookup order of Keys_FindBinding: the entry against the key, with
// the modifiers the entry passes through ignored.
int KeysProbe(const tKVKEYBIND& entry, WORD key, WORD chord, WORD m) {
  if (int c = KeysTableSign(entry.key, key)) return c;
  // The pass-through flags lie four bits above their modifiers. An entry for Ctrl that passes
  // Shift through therefore matches Ctrl+Shift: Shift is dropped from the held modifiers before
  // the comparison.
  WORD wanted = static_cast<WORD>(m & ~((entry.flags >> 4) & KVKEY_MODIFIERS));
  if (int c = KeysTableSign(entry.flags & KVKEY_MODIFIERS, wanted)) return c;
  // Without a chord, an entry matches whatever its chord is. That is how the first key of a chord
  // is recognised; the caller then compares the entry's chord.
  if (chord) return KeysTableSign(KeysChordOrder(entry.chord), KeysChordOrder(chord));
  return 0;
}

// First position whose entry does not sort before `b` (upper: after equals).
LONG KeysInsertPosition(tKVLIST* table, const tKVKEYBIND& b, bool upper) {
  // The search range excludes `hi`, so the result may equal the count, meaning append. With equal
  // entries at 2 and 3, the lower position is 2 and the upper 4.
  LONG lo = 0, hi = table->count;
  while (lo < hi) {
    LONG mid = lo + (hi - lo) / 2;
    int c = Keys_CompareBindings(*KeysAt(table, mid), b);
    if (c < 0 || (upper && c == 0))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

int Keys_CompareBindings(const tKVKEYBIND& a, const tKVKEYBIND& b) {
  if (int c = KeysTableSign(a.key, b.key)) return c;
  if (int c = KeysTableSign(a.flags & KVKEY_MODIFIERS, b.flags & KVKEY_MODIFIERS)) return c;
  return KeysTableSign(KeysChordOrder(a.chord), KeysChordOrder(b.chord));
}

HRESULT Keys_CreateTable(tKVLIST** table) {
  *table = nullptr;
  return KvList_CreateExZ(table, sizeof(tKVKEYBIND), 0, 0, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0);
}

const tKVKEYBIND* Keys_FindBinding(tKVLIST* table, WORD key, WORD chord, WORD modifiers) {
  if (!table || table->count <= 0) return nullptr;
  WORD m = modifiers & KVKEY_MODIFIERS;
  LONG lo = 0, hi = table->count - 1;
  for (LONG probes = 0; lo <= hi && probes < table->count; ++probes) {
    LONG mid = lo + (hi - lo) / 2;
    int c = KeysProbe(*KeysAt(table, mid), key, chord, m);
    // Several neighbouring entries can match when no chord is given. Stepping back makes the
    // result the first of them, so a chord entry is returned ahead of a plain binding.
    if (c == 0) {
      while (mid > 0 && KeysProbe(*KeysAt(table, mid - 1), key, chord, m) == 0) --mid;
      return KeysAt(table, mid);
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return nullptr;
}

// Tables are sorted by key, so a command needs a linear scan. `n` counts from zero across all the
// tables: with two matches in the first, n = 2 gives the first match of the second.
const tKVKEYBIND* Keys_FindBindingForCommand(tKVLIST* const* tables, int count, WORD command, int n) {
  for (int t = 0; t < count; ++t) {
    tKVLIST* table = tables[t];
    if (!table) continue;
    for (LONG i = 0; i < table->count; ++i)
      if (KeysAt(table, i)->command == command && n-- == 0) return KeysAt(table, i);
  }
  return nullptr;
}

// The list ends at KVKEY_END, and a null list inserts nothing. Equal entries keep their given
// order. A failure leaves the earlier ones inserted.
HRESULT Keys_InsertDefaults(tKVLIST* table, const tKVKEYBIND* defaults) {
  if (!table) return E_POINTER;
  for (const tKVKEYBIND* d = defaults; d && d->key != KVKEY_END; ++d)
    KV_RETURN_IF_FAILED(KvList_InsertOne(table, KeysInsertPosition(table, *d, true), d));
  return S_OK;
}

HRESULT Keys_MergeBindings(tKVLIST* table, tKVLIST* records) {
  if (!table) return E_POINTER;
  if (!records) return S_OK;
  for (LONG r = 0; r < records->count; ++r) {
    const tKVKEYBIND record = *KeysAt(records, r);
    if (record.key == KVKEY_END) continue;
    WORD effective = Keys_EffectiveModifiers(record.flags);
    LONG at = KeysInsertPosition(table, record, false);
    bool match = false;
    // A plain entry sorts behind its key's chords, so a chord record can land on it. With only
    // plain K in the table, a record for K, C takes its place.
    if (at < table->count) {
      const tKVKEYBIND& e = *KeysAt(table, at);
      match = e.key == record.key && Keys_EffectiveModifiers(e.flags) == effective &&
              (e.chord == 0 || e.chord == record.chord);
    }
    // A record with a command replaces or adds a binding; one without a command deletes its match.
    if (match && record.command) {
      *KeysAt(table, at) = record;
    } else if (match) {
      KV_RETURN_IF_FAILED(KvList_DeleteList(table, at, 1, FALSE));
    } else if (record.command) {
      KV_RETURN_IF_FAILED(KvList_InsertOne(table, at, &record));
      if (!record.chord) {
        // A plain binding of a key ends the chords that started with it.
        LONG first = at;
        while (first > 0) {
          const tKVKEYBIND& e = *KeysAt(table, first - 1);
          if (e.key != record.key || Keys_EffectiveModifiers(e.flags) != effective) break;
          --first;
        }
        // Chords sort directly before the plain binding, so those to remove form one run, from
        // `first` up to `at`.
        if (first < at) KV_RETURN_IF_FAILED(KvList_DeleteList(table, first, at - first, FALSE));
      }
    }
  }
  return S_OK;
}
