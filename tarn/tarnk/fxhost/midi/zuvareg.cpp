// MIDI plug-in registrations read from the registry, and record equality.
#include "tarnk/fxhost/midi/zuvareg.h"

#include <cstring>

#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/text/format.h"

namespace {

// Renamed classes: the first of each group is the class in use now.
constexpr GUID kAliasGroups[3][6] = {
    {{0xA85BEC19, 0xEC21, 0x4DB8, {0xB9, 0x2B, 0x4E, 0x86, 0x8B, 0x72, 0x52, 0x26}},
     {0xC9CF2E9F, 0xB3A9, 0x49F2, {0xB4, 0xBE, 0x08, 0x15, 0xD4, 0x85, 0x5B, 0xB6}},
     {0x72C47824, 0xBB20, 0x444C, {0xB5, 0xFB, 0xAB, 0x93, 0xAA, 0x66, 0x15, 0x81}},
     {0x70DFC55F, 0x90F7, 0x4044, {0xB0, 0x21, 0xAB, 0x6A, 0x20, 0x9D, 0xB1, 0x11}},
     {0x1D051E3A, 0x51DF, 0x4918, {0xA6, 0x01, 0x64, 0x66, 0x84, 0x7A, 0x90, 0x92}},
     {0x11C589F5, 0x713B, 0x4ED3, {0x87, 0x5F, 0xA2, 0x50, 0xE5, 0x51, 0x9B, 0xFA}}},
    {{0x983AA8E1, 0xA1BB, 0x4E79, {0x84, 0xEE, 0xA6, 0xAB, 0x03, 0x4A, 0x11, 0x74}},
     {0xBD69DDAC, 0xED51, 0x4BB0, {0xBA, 0xB5, 0x8F, 0xF4, 0xEE, 0xF4, 0x2B, 0xD2}},
     {0x2D06B3C0, 0x06B7, 0x48BB, {0x8B, 0xB3, 0xDB, 0x7C, 0x95, 0x31, 0x2F, 0x9E}},
     {0xC0E06608, 0x61A4, 0x418B, {0xB6, 0xCD, 0x78, 0xDF, 0x77, 0xE5, 0x2E, 0xD2}},
     {0xECD78CD8, 0xA9F4, 0x4195, {0xA7, 0x77, 0x19, 0x28, 0xFB, 0xDA, 0x9E, 0x09}},
     {0xBF85461B, 0xECB1, 0x42FA, {0xB4, 0xB0, 0x90, 0x92, 0x8B, 0x08, 0xA5, 0xC9}}},
    {{0x1E63636E, 0xD32C, 0x494A, {0xB6, 0x55, 0x3A, 0x75, 0x68, 0x56, 0xBA, 0xF4}},
     {0xA51EF68F, 0x7C5D, 0x4DE4, {0xBB, 0xF4, 0x7F, 0xD7, 0x45, 0x77, 0x50, 0x99}},
     {0x7B9F9FE9, 0x4E45, 0x4BE7, {0xA3, 0x21, 0x68, 0xDE, 0xE4, 0x24, 0xB3, 0x27}},
     {0x5C9D3CF7, 0x3F67, 0x450B, {0xA4, 0xEC, 0xFC, 0xB4, 0x7A, 0x38, 0x23, 0xAB}},
     {0x168E8067, 0xAA95, 0x420A, {0xA2, 0xD8, 0x4F, 0xC0, 0x53, 0x98, 0x3C, 0x26}},
     {0x217BB0DF, 0x06E1, 0x4C2B, {0x9F, 0x50, 0x5D, 0x0A, 0xA6, 0x76, 0x1B, 0xE0}}},
};
// Classes left out of the lists like the renamed ones, but with no current class to stand in for
// them.
constexpr GUID kAlsoExcluded[2] = {
    {0xA3442C8F, 0xC8EB, 0x4E9E, {0x9B, 0xD9, 0x86, 0x02, 0xCB, 0xCD, 0xD4, 0xDB}},
    {0xF966322B, 0x02D3, 0x4F21, {0x89, 0xF5, 0x3F, 0x9E, 0x95, 0xA0, 0xF3, 0x63}},
};
// The one class for which ReadEntryByName sets ZUVAREG_CURRENTCLASS.
const GUID& kCurrentClassFlagged = kAliasGroups[1][0];

constexpr DWORD kKeyNameChars = 260;

// Compares the terminator too, so "ab" differs from "abc" at the third character. The match is
// exact, including case.
bool SameName(const WCHAR* a, const WCHAR* b) {
  return std::memcmp(a, b, KvStrLen(a) * sizeof(WCHAR) + sizeof(WCHAR)) == 0;
}

// Reads the default value of HKCR\CLSID\{clsid}[\sub] into out.
bool ReadClassValue(LPCWSTR clsidText, LPCWSTR sub, LPWSTR out) {
  // The longest key built here is 6 characters for CLSID\, 38 for the braced id and 15 for
  // \InProcServer32, 59 in all.
  WCHAR keyName[100];
  if (sub)
    KvPrintF(keyName, 100, u"CLSID\\%s\\%s", clsidText, sub);
  else
    KvPrintF(keyName, 100, u"CLSID\\%s", clsidText);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  // Holds back one character, so the terminator written below lands at index KVZUVA_NAME_CHARS - 1
  // at the furthest. out must have room for KVZUVA_NAME_CHARS; a longer value makes the query
  // fail.
  DWORD bytes = (KVZUVA_NAME_CHARS - 1) * sizeof(WCHAR);
  const LSTATUS s = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(out), &bytes);
  RegCloseKey(key);
  if (s != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  out[bytes / sizeof(WCHAR)] = 0;  // a value stored without its terminator
  return true;
}

// Returns S_OK for a complete entry, S_FALSE for one to pass over, and a failure when the name is
// not class id text. Fields are filled step by step, so after S_FALSE the record may be partly
// written. Flags are added to those present, so callers clear the record first.
HRESULT ReadEntryByName(LPCWSTR name, _zuvareginfo* record) {
  HRESULT hr = CLSIDFromString(name, &record->clsid);
  if (FAILED(hr)) return hr;
  if (KvZuva_IsExcludedClass(record->clsid)) return S_FALSE;
  if (record->clsid == kCurrentClassFlagged) record->flags |= ZUVAREG_CURRENTCLASS;
  WCHAR sub[kKeyNameChars + 32];
  KvPrintF(sub, kKeyNameChars + 32, u"%s\\%s", KVZUVA_PLUGINS_KEY, name);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, sub, 0, KEY_READ, &key) != ERROR_SUCCESS) return S_FALSE;
  DWORD type = 0, value = 0, bytes = sizeof value;
  LSTATUS s = RegQueryValueExW(key, u"Type", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
  if (s != ERROR_SUCCESS || type != REG_DWORD || bytes != sizeof value) {
    RegCloseKey(key);
    return S_FALSE;
  }
  record->type = value;
  // The query above overwrote bytes with the size it read, so it is set again before the next one.
  bytes = sizeof value;
  // ExType is optional and adds bits: Type 1 with ExType 4 gives 5. If it is missing or not a
  // DWORD, Type stands alone.
  if (RegQueryValueExW(key, u"ExType", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) == ERROR_SUCCESS &&
      type == REG_DWORD && bytes == sizeof value)
    record->type |= value;
  RegCloseKey(key);
  if (!ReadClassValue(name, nullptr, record->name)) return S_FALSE;
  if (!ReadClassValue(name, u"InProcServer32", record->path)) return S_FALSE;
  // A registration whose file is gone is passed over, not reported as an error.
  return KvDoesFileExist(record->path) ? S_OK : S_FALSE;
}

}  // namespace

// Works in one direction: a may be any member of a group, but b has to be its first. An older id
// as a and the current one as b gives TRUE; swapped, it gives FALSE. An id outside the groups
// gives FALSE even when a and b are the same, which is why callers compare the ids directly as
// well.
KVAPI BOOL Plug_HasAnEqual(REFGUID a, GUID b) {
  for (const auto& group : kAliasGroups)
    for (const GUID& member : group)
      if (member == a) return b == group[0];
  return FALSE;
}

BOOL KvZuva_IsExcludedClass(REFGUID clsid) {
  // Starts at 1 because the first member of each group is the class in use and must stay listed.
  for (const auto& group : kAliasGroups)
    for (int i = 1; i < 6; ++i)
      if (group[i] == clsid) return TRUE;
  for (const GUID& g : kAlsoExcluded)
    if (g == clsid) return TRUE;
  return FALSE;
}

// The loose comparison: name and path are ignored, and order counts just when the left record is
// of the ordered kind. The left id may be an older one of the right id's group.
bool operator==(const _zuvareginfo& a, const _zuvareginfo& b) {
  if (!(a.clsid == b.clsid) && !Plug_HasAnEqual(a.clsid, b.clsid)) return false;
  if (a.type != b.type) return false;
  return a.kind != ZUVAREG_KIND_ORDERED || a.order == b.order;
}

// The strict form, chosen by passing a pointer: kind, name and path have to agree too.
bool operator==(const _zuvareginfo& a, const _zuvareginfo* b) {
  if (!(a.clsid == b->clsid) && !Plug_HasAnEqual(a.clsid, b->clsid)) return false;
  if (a.type != b->type || a.kind != b->kind) return false;
  if (a.kind == ZUVAREG_KIND_ORDERED && a.order != b->order) return false;
  return SameName(a.name, b->name) && SameName(a.path, b->path);
}

// Built on the strict form, so a difference in name or path alone is enough to make two records
// unequal here.
bool operator!=(const _zuvareginfo& a, const _zuvareginfo& b) { return !(a == &b); }

// KVS_ZUVA_NOMORE tells the caller to stop counting up, and a missing plug-ins key counts as an
// empty one. S_FALSE means this index gave nothing usable and the next may be tried.
HRESULT KvZuva_ReadRegistryEntry(DWORD index, _zuvareginfo* record) {
  HKEY plugins = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, KVZUVA_PLUGINS_KEY, 0, KEY_READ, &plugins) != ERROR_SUCCESS)
    return KVS_ZUVA_NOMORE;
  WCHAR name[kKeyNameChars];
  DWORD chars = kKeyNameChars;
  const LSTATUS s = RegEnumKeyExW(plugins, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(plugins);
  if (s == ERROR_NO_MORE_ITEMS) return KVS_ZUVA_NOMORE;
  if (s != ERROR_SUCCESS) return S_FALSE;
  return ReadEntryByName(name, record);
}

HRESULT KvZuva_FindRegisteredClass(_zuvareginfo* record) {
  HKEY plugins = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, KVZUVA_PLUGINS_KEY, 0, KEY_READ, &plugins) != ERROR_SUCCESS)
    return KVS_ZUVA_NOMORE;
  HRESULT result = KVS_ZUVA_NOMORE;
  for (DWORD i = 0;; ++i) {
    WCHAR name[84];
    DWORD chars = 84;
    const LSTATUS s = RegEnumKeyExW(plugins, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (s == ERROR_NO_MORE_ITEMS) break;
    // From here on a search without a match ends in S_FALSE; KVS_ZUVA_NOMORE is left for a
    // plug-ins key that is absent or has no subkeys.
    result = S_FALSE;
    if (s != ERROR_SUCCESS) continue;
    CLSID clsid;
    HRESULT hr = CLSIDFromString(name, &clsid);
    if (FAILED(hr)) {
      result = hr;
      break;
    }
    if (KvZuva_IsExcludedClass(clsid)) continue;
    // A caller may ask with an older id. Keys under older ids were skipped above, so the request
    // is switched to the current class when its key comes up, and the test below then matches. If
    // the current class has no key, the record keeps the id it came with.
    if (Plug_HasAnEqual(record->clsid, clsid)) record->clsid = clsid;
    if (clsid == record->clsid) {
      const CLSID keep = record->clsid;
      // Clears what the caller had in the record, order and kind included, because ReadEntryByName
      // adds to the flags instead of setting them.
      std::memset(record, 0, sizeof *record);
      record->clsid = keep;
      result = ReadEntryByName(name, record);
      break;
    }
  }
  RegCloseKey(plugins);
  return result;
}

extern "C" KVAPI HRESULT KvZUVA_BuildPlugList(tKVLIST* list, DWORD value, DWORD mask) {
  if (!list) return E_UNEXPECTED;
  for (DWORD i = 0;; ++i) {
    _zuvareginfo record;
    // Cleared on each round so that flags from the previous entry do not carry over.
    std::memset(&record, 0, sizeof record);
    const HRESULT hr = KvZuva_ReadRegistryEntry(i, &record);
    // The normal end is KVS_ZUVA_NOMORE, not S_OK. Records inserted before a failure stay in the
    // list, which remains the caller's to destroy.
    if (hr == KVS_ZUVA_NOMORE || FAILED(hr)) return hr;
    if (hr != S_OK) continue;
    record.flags &= ~(ZUVAREG_CURRENTCLASS | ZUVAREG_FROMDLL);
    // With mask 6 and value 2, type 3 passes since 3 & 6 is 2, type 6 fails since it gives 6, and
    // type 1 fails since it gives 0. The first test means that a value of 0 selects nothing.
    if ((record.type & mask) != 0 && (record.type & mask) == value) {
      const HRESULT added = KvList_InsertList(list, -1, &record, 1);
      if (FAILED(added)) return added;
    }
  }
}
