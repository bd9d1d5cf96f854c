/*
 * Reads and writes settings by id along two routes: an id that has a row in the preferences table
 * goes straight to its field in g_kvPrefs, and any other id goes to a map held in memory. The
 * public getters and setters look for the row first, and the row's type and size then decide how
 * the bytes are converted. The store's mutex guards the map alone; the record is reached without
 * taking it.
 */
#include "project/projprefs.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "prefs/prefs.h"

namespace {

// A setting that is a field of the live preferences record is read from and
// written to that field; only the others live in the store below.
const _kvviewfield* ProjPrefs_RecordRow(int id) { return Prefs_FindRow(id); }

DWORD ProjPrefs_RowType(const _kvviewfield* row) { return row->typeFlags & KVPF_TYPEMASK; }

// A row that is neither float nor double answers 0.0; its integer is not converted.
double ProjPrefs_RecordReal(const _kvviewfield* row) {
  const void* field = Prefs_FieldOf(&g_kvPrefs, row);
  if (ProjPrefs_RowType(row) == KVPT_FLOAT) return *static_cast<const float*>(field);
  if (ProjPrefs_RowType(row) == KVPT_DOUBLE) return *static_cast<const double*>(field);
  return 0.0;
}

LONGLONG ProjPrefs_RecordInteger(const _kvviewfield* row) {
  const void* field = Prefs_FieldOf(&g_kvPrefs, row);
  const DWORD type = ProjPrefs_RowType(row);
  // The cast drops the fraction, so a field holding 2.9 reads as 2.
  if (type == KVPT_FLOAT || type == KVPT_DOUBLE) return static_cast<LONGLONG>(ProjPrefs_RecordReal(row));
  if (row->size == 8) return *static_cast<const LONGLONG*>(field);
  if (row->size != 4) return 0;
  // Signedness matters when widening to 64 bits: the bits 0xFFFFFFFF give -1 for a signed row and
  // 4294967295 for the others.
  if (type == KVPT_SIGNED) return *static_cast<const LONG*>(field);
  return *static_cast<const DWORD*>(field);
}

// Type is tested before size, because a float also has 4 bytes and a double 8. A 4-byte integer
// keeps the low 32 bits, which suits signed and unsigned rows alike; other integer sizes are left
// untouched.
void ProjPrefs_RecordSetInteger(const _kvviewfield* row, LONGLONG value) {
  void* field = Prefs_FieldOf(&g_kvPrefs, row);
  const DWORD type = ProjPrefs_RowType(row);
  if (type == KVPT_FLOAT) *static_cast<float*>(field) = static_cast<float>(value);
  else if (type == KVPT_DOUBLE) *static_cast<double*>(field) = static_cast<double>(value);
  else if (row->size == 8) *static_cast<LONGLONG*>(field) = value;
  else if (row->size == 4) *static_cast<DWORD*>(field) = static_cast<DWORD>(value);
}

void ProjPrefs_RecordSetReal(const _kvviewfield* row, double value) {
  void* field = Prefs_FieldOf(&g_kvPrefs, row);
  if (ProjPrefs_RowType(row) == KVPT_FLOAT) *static_cast<float*>(field) = static_cast<float>(value);
  else if (ProjPrefs_RowType(row) == KVPT_DOUBLE) *static_cast<double*>(field) = value;
  else ProjPrefs_RecordSetInteger(row, static_cast<LONGLONG>(value));
}

// The members are independent and no setter converts between them: an id set only as a DWORD still
// reads 0.0 as a double.
struct ProjPrefValue {
  LONGLONG integer = 0;
  double real = 0.0;
  std::u16string text;
};

struct ProjPrefStore {
  std::mutex lock;
  std::map<int, ProjPrefValue> values;
};

// Built on the first call, so it is ready even for a caller that runs during static
// initialisation.
ProjPrefStore& ProjPrefs_Store() {
  static ProjPrefStore store;
  return store;
}

// Leaves the map empty, so an id outside the record reads as zero or empty text until it is set.
// Hold the store's lock when passing the shared map.
void ProjPrefs_FillDefaults(std::map<int, ProjPrefValue>& v) {
  v.clear();
}

// Answers a copy, so the text stays valid after the lock is released. An unknown id is not added
// to the map.
ProjPrefValue ProjPrefs_Get(int id) {
  ProjPrefStore& s = ProjPrefs_Store();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.values.empty()) ProjPrefs_FillDefaults(s.values);
  auto it = s.values.find(id);
  return it == s.values.end() ? ProjPrefValue{} : it->second;
}

// Creates the entry if needed and runs the change while the lock is held. The mutex is not
// recursive, so the change must not call back into the store.
template <class F>
void ProjPrefs_Change(int id, F change) {
  ProjPrefStore& s = ProjPrefs_Store();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.values.empty()) ProjPrefs_FillDefaults(s.values);
  change(s.values[id]);
}

}  // namespace

DWORD ProjPrefs_GetDword(int id) {
  if (const _kvviewfield* row = ProjPrefs_RecordRow(id)) return static_cast<DWORD>(ProjPrefs_RecordInteger(row));
  return static_cast<DWORD>(ProjPrefs_Get(id).integer);
}
double ProjPrefs_GetDouble(int id) {
  if (const _kvviewfield* row = ProjPrefs_RecordRow(id)) return ProjPrefs_RecordReal(row);
  return ProjPrefs_Get(id).real;
}
LONGLONG ProjPrefs_GetInt64(int id) {
  if (const _kvviewfield* row = ProjPrefs_RecordRow(id)) return ProjPrefs_RecordInteger(row);
  return ProjPrefs_Get(id).integer;
}

int ProjPrefs_GetString(int id, LPWSTR out, int size) {
  if (!out || size <= 0) return 0;
  std::u16string text;
  if (const _kvviewfield* row = ProjPrefs_RecordRow(id)) {
    if (ProjPrefs_RowType(row) == KVPT_TEXT) {
      const WCHAR* field = static_cast<const WCHAR*>(Prefs_FieldOf(&g_kvPrefs, row));
      const DWORD capacity = row->size / sizeof(WCHAR);
      // A field filled to its capacity may have no terminator, so the scan is bounded by the
      // capacity too.
      DWORD n = 0;
      while (n < capacity && field[n]) ++n;
      text.assign(field, n);
    }
  } else {
    text = ProjPrefs_Get(id).text;
  }
  // One place is kept for the terminator: with size 4, "abcdef" is cut to "abc" and the answer is
  // 3.
  const int n = static_cast<int>(text.size() < static_cast<size_t>(size - 1) ? text.size() : size - 1);
  for (int i = 0; i < n; ++i) out[i] = text[i];
  out[n] = 0;
  return n;
}

void ProjPrefs_SetDword(int id, DWORD value) {
  if (const _kvviewfield* row = ProjPrefs_RecordRow(id)) {
    ProjPrefs_RecordSetInteger(row, value);
    return;
  }
  ProjPrefs_Change(id, [&](ProjPrefValue& v) { v.integer = value; });
}
void ProjPrefs_SetDouble(int id, double value) {
  if (const _kvviewfield* row = ProjPrefs_RecordRow(id)) return ProjPrefs_RecordSetReal(row, value);
  ProjPrefs_Change(id, [&](ProjPrefValue& v) { v.real = value; });
}
void ProjPrefs_SetInt64(int id, LONGLONG value) {
  if (const _kvviewfield* row = ProjPrefs_RecordRow(id)) return ProjPrefs_RecordSetInteger(row, value);
  ProjPrefs_Change(id, [&](ProjPrefValue& v) { v.integer = value; });
}
void ProjPrefs_SetString(int id, LPCWSTR text) {
  if (const _kvviewfield* row = ProjPrefs_RecordRow(id)) {
    if (ProjPrefs_RowType(row) != KVPT_TEXT) return;
    // Cut to the field's capacity, terminated, the rest zero.
    WCHAR* field = static_cast<WCHAR*>(Prefs_FieldOf(&g_kvPrefs, row));
    // Capacity counts characters, not bytes. A field of 8 characters takes at most 7, and a null
    // text just clears it.
    const DWORD capacity = row->size / sizeof(WCHAR);
    std::memset(field, 0, row->size);
    for (DWORD i = 0; text && i + 1 < capacity && text[i]; ++i) field[i] = text[i];
    return;
  }
  ProjPrefs_Change(id, [&](ProjPrefValue& v) { v.text = text ? std::u16string(text) : std::u16string(); });
}

void ProjPrefs_RestoreDefault(int id) {
  if (const _kvviewfield* row = ProjPrefs_RecordRow(id)) {
    // Copying the raw bytes by row size works for every type, text included.
    std::memcpy(Prefs_FieldOf(&g_kvPrefs, row), Prefs_FieldOf(&g_kvPrefsDefaults, row), row->size);
    return;
  }
  std::map<int, ProjPrefValue> defaults;
  ProjPrefs_FillDefaults(defaults);
  ProjPrefStore& s = ProjPrefs_Store();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.values.empty()) ProjPrefs_FillDefaults(s.values);
  auto it = defaults.find(id);
  // An id without a default loses its entry, so later reads fall back to zero or empty text.
  if (it == defaults.end()) s.values.erase(id);
  else s.values[id] = it->second;
}

void ProjPrefs_Reset() {
  g_kvPrefs = g_kvPrefsDefaults;
  ProjPrefStore& s = ProjPrefs_Store();
  std::lock_guard<std::mutex> hold(s.lock);
  ProjPrefs_FillDefaults(s.values);
}
