// Registry enumeration and key information, in creation order.
#include <algorithm>
#include <cstring>

#include "platform/registry/registry.h"
#include "platform/registry/registry_keys_internal.h"

namespace {

// Splits the 100 ns count into two halves: 0x100000002 gives high 1 and low 2. A null `ft` means
// the caller does not want the time.
void PutFileTime(int64_t t, FILETIME* ft) {
  if (!ft) return;
  ft->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(t) & 0xFFFFFFFFu);
  ft->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(t) >> 32);
}

// Copies a name into a buffer of *cch characters (terminator included); on
// success *cch is the length without the terminator.
bool CopyName(const std::u16string& name, LPWSTR out, LPDWORD cch) {
  // The terminator needs room as well: "abc" fits with *cch of 4 but not 3. On failure *cch is
  // left alone, so the needed size has to come from RegQueryInfoKeyW.
  if (!out || !cch || *cch <= name.size()) return false;
  std::memcpy(out, name.data(), name.size() * sizeof(WCHAR));
  out[name.size()] = 0;
  *cch = static_cast<DWORD>(name.size());
  return true;
}

// The store keeps no class names: every key's class is empty.
void EmptyClass(LPWSTR cls, LPDWORD cch) {
  // A zero-sized buffer has no room even for the terminator and is not touched.
  if (cls && cch && *cch) cls[0] = 0;
  if (cch) *cch = 0;
}

}  // namespace

extern "C" {

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
  if (lpReserved || !lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> guard(Reg_StoreMutex());
  LONG err;
  RegKeyNode* n = Reg_ReadKey(hKey, KEY_ENUMERATE_SUB_KEYS, &err);
  if (!n) return err;
  // The index is a position in the current list. Deleting sub-key 0 moves the old 1 to 0, so a
  // loop that deletes as it goes must ask for 0 again.
  if (dwIndex >= n->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const RegKeyNode& k = *n->subkeys[dwIndex];
  if (!CopyName(k.name, lpName, lpcchName)) return ERROR_MORE_DATA;
  EmptyClass(lpClass, lpcchClass);
  PutFileTime(k.lastWrite, lpftLastWriteTime);
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpReserved || !lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> guard(Reg_StoreMutex());
  LONG err;
  RegKeyNode* n = Reg_ReadKey(hKey, KEY_QUERY_VALUE, &err);
  if (!n) return err;
  if (dwIndex >= n->values.size()) return ERROR_NO_MORE_ITEMS;
  const RegValueRec& v = n->values[dwIndex];
  // By the time the data turns out too large, the name, its length and the type are already
  // written. A retry must set *lpcchValueName again: after "abc" it holds 3, which is too small
  // for the same name.
  if (!CopyName(v.name, lpValueName, lpcchValueName)) return ERROR_MORE_DATA;
  if (lpType) *lpType = v.type;
  const DWORD need = static_cast<DWORD>(v.data.size());
  // Without a data buffer the call succeeds and reports just the size in bytes.
  if (lpData) {
    if (*lpcbData < need) {
      *lpcbData = need;
      return ERROR_MORE_DATA;
    }
    // An empty value may have a null data pointer, which memcpy must not be given.
    if (need) std::memcpy(lpData, v.data.data(), need);
  }
  if (lpcbData) *lpcbData = need;
  return ERROR_SUCCESS;
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         FILETIME* lpftLastWriteTime) {
  if (lpReserved) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> guard(Reg_StoreMutex());
  LONG err;
  // KEY_QUERY_VALUE is enough for the whole call, including the sub-key figures.
  RegKeyNode* n = Reg_ReadKey(hKey, KEY_QUERY_VALUE, &err);
  if (!n) return err;
  EmptyClass(lpClass, lpcchClass);
  // Name lengths are in characters without the terminator and data is in bytes. A longest name of
  // "Path" gives 4, so the caller needs a buffer of 5. A key with no entries reports zeros.
  size_t maxSub = 0, maxName = 0, maxData = 0;
  for (const auto& s : n->subkeys) maxSub = std::max(maxSub, s->name.size());
  for (const auto& v : n->values) {
    maxName = std::max(maxName, v.name.size());
    maxData = std::max(maxData, v.data.size());
  }
  if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(n->subkeys.size());
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = static_cast<DWORD>(maxSub);
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcValues) *lpcValues = static_cast<DWORD>(n->values.size());
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = static_cast<DWORD>(maxName);
  if (lpcbMaxValueLen) *lpcbMaxValueLen = static_cast<DWORD>(maxData);
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  PutFileTime(n->lastWrite, lpftLastWriteTime);
  return ERROR_SUCCESS;
}

}  // extern "C"
