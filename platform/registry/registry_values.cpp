// Registry values: reading, writing and deleting.
#include <cstdlib>
#include <cstring>

#include "platform/registry/registry.h"
#include "platform/registry/registry_keys_internal.h"
#include "platform/unicode.h"

namespace {

// Serves the Win32 calls that read, write and delete registry values. Each exported function
// checks its arguments, takes the store mutex and holds it to the end. Reads go through
// QueryValue, which copies the record out, then CopyOut, which applies the size rules. Writes and
// deletes run as a callback inside Reg_StoreModify, which learns through the changed flag whether
// the tree was altered. Calls that name a sub key reach it through SubKey. A null value name is
// treated as the empty name, which stands for the key's default value.
std::u16string ValueName(LPCWSTR name) { return name ? std::u16string(name) : std::u16string(); }

// Copies data out as Win32 does: a NULL buffer asks for the size, a short
// buffer gets ERROR_MORE_DATA and the size needed.
LONG CopyOut(const std::vector<BYTE>& data, LPBYTE out, LPDWORD cbOut) {
  const DWORD need = static_cast<DWORD>(data.size());
  if (!out) {
    if (cbOut) *cbOut = need;
    return ERROR_SUCCESS;
  }
  // Reads the count without a null check, so callers must reject a buffer that comes without one.
  if (*cbOut < need) {
    *cbOut = need;
    return ERROR_MORE_DATA;
  }
  // The data pointer of an empty vector may be null, which memcpy must not be given even for zero
  // bytes.
  if (need) std::memcpy(out, data.data(), need);
  *cbOut = need;
  return ERROR_SUCCESS;
}

// Callers hold the store mutex. The record is copied, so nothing they keep points into the node;
// on failure type and data stay untouched.
LONG QueryValue(HKEY hKey, const std::u16string& name, DWORD* type, std::vector<BYTE>* data) {
  LONG err;
  RegKeyNode* n = Reg_ReadKey(hKey, KEY_QUERY_VALUE, &err);
  if (!n) return err;
  int i = n->FindValue(name);
  if (i < 0) return ERROR_FILE_NOT_FOUND;
  *type = n->values[static_cast<size_t>(i)].type;
  *data = n->values[static_cast<size_t>(i)].data;
  return ERROR_SUCCESS;
}

LONG SetValue(HKEY hKey, const std::u16string& name, DWORD type, const BYTE* p, DWORD cb) {
  RegHandleInfo h;
  LONG err = Reg_GetHandle(hKey, &h);
  if (err != ERROR_SUCCESS) return err;
  if (!(h.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // Copied before the store is entered. A null p is fine only with cb 0, which gives an empty
  // value.
  std::vector<BYTE> data(p, p + cb);
  return Reg_StoreModify(h.root, [&](RegTree& t, bool* changed) -> LONG {
    LONG e;
    bool created = false;
    RegKeyNode* n = Reg_ResolveHandle(t, h, true, &created, &e);
    if (!n) return e;
    int i = n->FindValue(name);
    if (i >= 0) {
      RegValueRec& v = n->values[static_cast<size_t>(i)];
      // Writing what is already there changes nothing on disk.
      if (v.type == type && v.data == data) {
        *changed = created;
        return ERROR_SUCCESS;
      }
      // Replaced in place, so the record keeps its position and the name it was first stored
      // under.
      v.type = type;
      v.data = std::move(data);
    } else {
      n->values.push_back(RegValueRec{name, type, std::move(data)});
    }
    n->lastWrite = Reg_Now();
    *changed = true;
    return ERROR_SUCCESS;
  });
}

// A key below hKey opened for the call, or hKey itself for an empty path.
class SubKey {
 public:
  SubKey(HKEY base, LPCWSTR sub, REGSAM sam, bool create) {
    // The caller's own handle is borrowed: owned_ stays false, so the destructor leaves it open.
    // The sam argument plays no part here, and the access the handle already has decides.
    if (!sub || !*sub) {
      key_ = base;
      return;
    }
    err_ = create ? RegCreateKeyExW(base, sub, 0, nullptr, 0, sam, nullptr, &key_, nullptr)
                  : RegOpenKeyExW(base, sub, 0, sam, &key_);
    owned_ = err_ == ERROR_SUCCESS;
  }
  ~SubKey() {
    if (owned_) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  SubKey(const SubKey&) = delete;
  SubKey& operator=(const SubKey&) = delete;
  HKEY key() const { return key_; }
  LONG error() const { return err_; }

 private:
  HKEY key_ = nullptr;
  LONG err_ = ERROR_SUCCESS;
  bool owned_ = false;
};

// Maps a stored type to the RRF_RT bits that accept it. Four bytes of REG_BINARY yield the binary
// and DWORD bits, so a caller asking for either gets them. Types not listed yield 0 and pass only
// when the caller accepts RRF_RT_ANY.
DWORD TypeFlag(DWORD type, size_t size) {
  switch (type) {
    case REG_NONE: return RRF_RT_REG_NONE;
    case REG_SZ: return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
    case REG_DWORD: return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD: return RRF_RT_REG_QWORD;
    case REG_BINARY:
      // RRF_RT_DWORD and RRF_RT_QWORD take binary data of their width.
      return RRF_RT_REG_BINARY | (size == 4 ? RRF_RT_REG_DWORD : 0) | (size == 8 ? RRF_RT_REG_QWORD : 0);
    default: return 0;
  }
}

// Joins bytes low byte first: 41 00 becomes u'A'. An odd last byte is dropped, so 5 bytes give 2
// characters; Terminate pads beforehand to keep it.
std::u16string ToText(const std::vector<BYTE>& d) {
  std::u16string s(d.size() / 2, u'\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(d[2 * i] | (d[2 * i + 1] << 8));
  return s;
}

std::vector<BYTE> ToBytes(const std::u16string& s) {
  std::vector<BYTE> d;
  for (char16_t c : s) {
    d.push_back(static_cast<BYTE>(c & 0xFF));
    d.push_back(static_cast<BYTE>(c >> 8));
  }
  return d;
}

// %NAME% from the process environment; unknown names stay as written.
std::u16string Expand(const std::u16string& s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    size_t close = s[i] == u'%' ? s.find(u'%', i + 1) : std::u16string::npos;
    if (close == std::u16string::npos) {
      out += s[i++];
      continue;
    }
    std::u16string name = s.substr(i + 1, close - i - 1);
    const char* v = name.empty() ? nullptr : std::getenv(Plat_ToUtf8(name).c_str());
    if (v) {
      out += Plat_FromUtf8(v);
      i = close + 1;
    } else {
      out += s.substr(i, close - i);
      // Resumes on the closing percent sign, not after it, as it may open the next name. With A
      // unset, %A%PATH% first emits %A and then still expands %PATH%.
      i = close;
    }
  }
  return out;
}

// String data with the terminators RegGetValue promises.
void Terminate(DWORD type, std::vector<BYTE>* data) {
  if (data->size() % 2) data->push_back(0);
  std::u16string s = ToText(*data);
  if (s.empty() || s.back() != 0) s += u'\0';
  // A multi-string ends in two nulls. Empty data gets one from the line above and one here, 4
  // bytes in all.
  if (type == REG_MULTI_SZ && (s.size() < 2 || s[s.size() - 2] != 0)) s += u'\0';
  *data = ToBytes(s);
}

}  // namespace

extern "C" {

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> guard(Reg_StoreMutex());
  DWORD type;
  std::vector<BYTE> data;
  LONG err = QueryValue(hKey, ValueName(lpValueName), &type, &data);
  if (err != ERROR_SUCCESS) return err;
  // Set before the copy, so the type is reported even when the buffer is too short.
  if (lpType) *lpType = type;
  return CopyOut(data, lpData, lpcbData);
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  if (!lpData && cbData) return ERROR_NOACCESS;
  std::lock_guard<std::recursive_mutex> guard(Reg_StoreMutex());
  return SetValue(hKey, ValueName(lpValueName), dwType, lpData, cbData);
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  std::lock_guard<std::recursive_mutex> guard(Reg_StoreMutex());
  RegHandleInfo h;
  LONG err = Reg_GetHandle(hKey, &h);
  if (err != ERROR_SUCCESS) return err;
  if (!(h.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::u16string name = ValueName(lpValueName);
  return Reg_StoreModify(h.root, [&](RegTree& t, bool* changed) -> LONG {
    LONG e;
    RegKeyNode* n = Reg_ResolveHandle(t, h, false, nullptr, &e);
    if (!n) return e;
    int i = n->FindValue(name);
    // Returns with the changed flag untouched, since nothing was removed.
    if (i < 0) return ERROR_FILE_NOT_FOUND;
    n->values.erase(n->values.begin() + i);
    n->lastWrite = Reg_Now();
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                     LPDWORD pcbData) {
  if (!(dwFlags & RRF_RT_ANY) || (pvData && !pcbData)) return ERROR_INVALID_PARAMETER;
  // Win32 refuses to return unexpanded text for a caller asking for the
  // expanded type.
  if ((dwFlags & RRF_RT_ANY) == RRF_RT_REG_EXPAND_SZ && !(dwFlags & RRF_NOEXPAND)) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> guard(Reg_StoreMutex());
  // Kept because CopyOut overwrites *pcbData with the size needed. For a 4-byte buffer and 10
  // bytes of data, fail must clear 4 bytes, not 10.
  const DWORD given = pcbData ? *pcbData : 0;
  auto fail = [&](LONG e) {
    if ((dwFlags & RRF_ZEROONFAILURE) && pvData && given) std::memset(pvData, 0, given);
    return e;
  };
  SubKey key(hkey, lpSubKey, KEY_QUERY_VALUE, false);
  if (key.error() != ERROR_SUCCESS) return fail(key.error());
  DWORD type;
  std::vector<BYTE> data;
  LONG err = QueryValue(key.key(), ValueName(lpValue), &type, &data);
  if (err != ERROR_SUCCESS) return fail(err);
  // Tests the type as stored, before expansion turns REG_EXPAND_SZ into REG_SZ.
  if ((dwFlags & RRF_RT_ANY) != RRF_RT_ANY && !(TypeFlag(type, data.size()) & dwFlags))
    return fail(ERROR_UNSUPPORTED_TYPE);
  if (type == REG_EXPAND_SZ && !(dwFlags & RRF_NOEXPAND)) {
    Terminate(type, &data);
    data = ToBytes(Expand(ToText(data)));
    type = REG_SZ;
  }
  // Runs before the size is reported, so the count includes added terminators: "ab" stored as 4
  // bytes reads as 6. Text that already ends properly is unchanged.
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) Terminate(type, &data);
  if (pdwType) *pdwType = type;
  err = CopyOut(data, static_cast<LPBYTE>(pvData), pcbData);
  // A short buffer also goes through fail and may be zeroed, while *pcbData keeps the size needed.
  return err == ERROR_SUCCESS ? err : fail(err);
}

// Sets the default value of the key, creating the sub key if needed. The last argument is ignored:
// the length comes from the text's terminator, so "hi" is stored as 6 bytes.
LSTATUS RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD) {
  if (dwType != REG_SZ || !lpData) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> guard(Reg_StoreMutex());
  SubKey key(hKey, lpSubKey, KEY_SET_VALUE, true);
  if (key.error() != ERROR_SUCCESS) return key.error();
  std::vector<BYTE> data = ToBytes(std::u16string(lpData) + u'\0');
  return SetValue(key.key(), std::u16string(), REG_SZ, data.data(), static_cast<DWORD>(data.size()));
}

LSTATUS RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, PLONG lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> guard(Reg_StoreMutex());
  SubKey key(hKey, lpSubKey, KEY_QUERY_VALUE, false);
  if (key.error() != ERROR_SUCCESS) return key.error();
  DWORD type;
  std::vector<BYTE> data;
  LONG err = QueryValue(key.key(), std::u16string(), &type, &data);
  // A key without a default value reads as the empty string.
  if (err == ERROR_FILE_NOT_FOUND) data.assign(2, 0);
  else if (err != ERROR_SUCCESS) return err;
  // CopyOut works on a local DWORD because the caller's count is a signed LONG. The count is
  // written back on ERROR_MORE_DATA too, so the caller learns the size to retry with.
  DWORD cb = lpcbData ? static_cast<DWORD>(*lpcbData) : 0;
  err = CopyOut(data, reinterpret_cast<LPBYTE>(lpData), &cb);
  if (lpcbData) *lpcbData = static_cast<LONG>(cb);
  return err;
}

}  // extern "C"
