/*
 * Stores numbered preferences as registry values under a versioned Metrics key. A handle holds two
 * open keys with their paths; the sign of the number picks the key, and its magnitude with a type
 * prefix makes the value name. Accessors resolve the handle, pick the key, build the name and then
 * read or write. Readers and the number setters accept KVMETRIC_KERNEL, which works between
 * KvMetric_OpenKernel and KvMetric_CloseKernel; the binary and string setters refuse it.
 */
#include "tarnk/core/settings/metric.h"

#include <cstdlib>
#include <cstring>

#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/settings/reghelpers.h"
#include "tarnk/core/startup/kernelstate.h"
#include "tarnk/core/text/format.h"

namespace {

constexpr WCHAR kProductRoot[] = u"Software\\Halvern Media Software\\";
HKVMETRIC g_metricKernel = nullptr;

// Gives NULL for KVMETRIC_KERNEL while the kernel's handle is not open, so callers test the result
// and not their argument.
HKVMETRIC Resolve(HKVMETRIC m) { return m == KVMETRIC_KERNEL ? g_metricKernel : m; }

// The top byte is the major number and the next the minor one; the low 16 bits play no part.
// 0x02010000 is 2.1.
int Major(DWORD version) { return static_cast<int>(version >> 24); }
int Minor(DWORD version) { return static_cast<int>((version >> 16) & 0xFF); }

// "<root>\%s\%d.%d\Metrics" and, with a sub-key, "...\Metrics\%s".
void MetricsPath(WCHAR* out, LPCWSTR root, LPCWSTR name, DWORD version, LPCWSTR subKey) {
  int n = KvPrintF(out, 260, u"%s\\%s\\%d.%d\\Metrics", root, name, Major(version), Minor(version));
  // Appends at the length the first call returned, within what is left of the 260 characters.
  // Version 0x02010000 and sub-key "Kernel" end the path in "\2.1\Metrics\Kernel".
  if (subKey) KvPrintF(out + n, 260 - n, u"\\%s", subKey);
}

void ProductPath(WCHAR* out, LPCWSTR product, DWORD version, LPCWSTR subKey) {
  MetricsPath(out, u"Software\\Halvern Media Software", product, version, subKey);
}

void ServicePath(WCHAR* out, LPCWSTR service, DWORD version, LPCWSTR subKey) {
  MetricsPath(out, u"SYSTEM\\CurrentControlSet\\Services", service, version, subKey);
}

HKEY Create(HKEY root, LPCWSTR path) {
  HKEY k = nullptr;
  return RegCreateKeyW(root, path, &k) == ERROR_SUCCESS ? k : nullptr;
}

// Opening creates the keys that do not exist yet. A key that cannot be opened stays NULL and the
// call still returns S_OK; the accessors then answer with defaults or an error. The paths are kept
// for KvMetric_OpenSubKey and KvMetric_CloseAndDeleteKey. The caller releases the handle with
// KvMetric_Close.
HRESULT OpenPaths(HKVMETRIC* out, const WCHAR* path, HKEY userRoot) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  auto* m = static_cast<tKVMETRIC*>(std::calloc(1, sizeof(tKVMETRIC)));
  if (!m) return E_OUTOFMEMORY;
  lstrcpynW(m->machinePath, path, 260);
  lstrcpynW(m->userPath, path, 260);
  m->machine = Create(HKEY_LOCAL_MACHINE, path);
  m->user = Create(userRoot, path);
  *out = m;
  return S_OK;
}

// The value name of a setting: "%d", "B%d", "S%d" or "Z%d" of |n|.
void ValueName(WCHAR* out, LONG n, DWORD type) {
  // Widened before the sign is changed, because the magnitude of the lowest LONG does not fit a
  // LONG. For REG_SZ both -5 and 5 give "S5"; only the key chosen by KeyOf tells them apart.
  unsigned long long v = n < 0 ? 0ull - static_cast<long long>(n) : static_cast<unsigned long long>(n);
  const WCHAR* prefix = type == REG_DWORD ? u"" : type == REG_BINARY ? u"B" : type == REG_SZ ? u"S" : u"Z";
  KvPrintF(out, 24, u"%s%I64u", prefix, v);
}

HKEY KeyOf(HKVMETRIC m, LONG n) { return n < 0 ? m->machine : m->user; }

// Reads a value of exactly `type`; ERROR_SUCCESS with its size in *bytes.
LSTATUS Query(HKEY key, LPCWSTR name, DWORD type, void* buffer, DWORD* bytes) {
  DWORD t = 0;
  LSTATUS st = RegQueryValueExW(key, name, nullptr, &t, static_cast<BYTE*>(buffer), bytes);
  // A value of another type counts as missing. The buffer may have been written by then, so
  // callers must not use it after a failure.
  if (st == ERROR_SUCCESS && t != type) return ERROR_FILE_NOT_FOUND;
  return st;
}

// Leaves *value untouched on failure; KvGetMetricEx and KvGetMetricUsingName put the default there
// beforehand and depend on this.
bool ReadDword(HKEY key, LPCWSTR name, DWORD* value) {
  DWORD v = 0, size = sizeof v;
  if (Query(key, name, REG_DWORD, &v, &size) != ERROR_SUCCESS || size != sizeof v) return false;
  *value = v;
  return true;
}

HRESULT Write(HKEY key, LPCWSTR name, DWORD type, const void* data, DWORD size) {
  if (!key) return E_FAIL;
  return RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS ? S_OK : E_FAIL;
}

// Shared reader of both text types; returns the length in characters. The default is used when the
// key or value is missing, when the value does not fit, and when it is empty unless keepEmpty is
// set. A NULL default gives empty text.
int StringValue(HKVMETRIC metric, LONG n, DWORD type, LPWSTR buffer, int length, LPCWSTR def, BOOL keepEmpty) {
  if (!buffer || length <= 0) return 0;
  std::memset(buffer, 0, length * sizeof(WCHAR));
  HKVMETRIC m = Resolve(metric);
  HKEY key = m ? KeyOf(m, n) : nullptr;
  if (key) {
    WCHAR name[24];
    ValueName(name, n, type);
    DWORD bytes = static_cast<DWORD>(length) * sizeof(WCHAR);
    if (Query(key, name, type, buffer, &bytes) == ERROR_SUCCESS) {
      // Registry text need not be terminated: the last slot is kept for it.
      int chars = static_cast<int>(bytes / sizeof(WCHAR));
      // With length 4, an unterminated "ABCD" of 8 bytes counts 4 characters and is cut to "ABC".
      if (chars >= length) chars = length - 1;
      std::memset(buffer + chars, 0, (length - chars) * sizeof(WCHAR));
      int stored = chars;
      while (stored > 0 && buffer[stored - 1] == 0 && type == REG_SZ) --stored;
      // A multi-string has zeros between its parts, so they are not stripped as for REG_SZ; the
      // count is just one less, leaving out the final zero. "A", zero, "B", zero, zero in a larger
      // buffer gives 4.
      if (type == REG_MULTI_SZ) stored = chars > 0 ? chars - 1 : 0;
      if (stored > 0) return stored;
      if (keepEmpty) return 0;
    } else {
      // Removes what a failed read, such as one of the wrong type, may have left before the
      // default is considered.
      std::memset(buffer, 0, length * sizeof(WCHAR));
    }
  }
  if (!def) {
    buffer[0] = 0;
    return 0;
  }
  lstrcpynW(buffer, def, length);
  return lstrlenW(buffer);
}

}  // namespace

extern "C" HRESULT KvMetric_Open(HKVMETRIC* out, LPCWSTR product, DWORD version, LPCWSTR subKey) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!product) return E_INVALIDARG;
  WCHAR path[260];
  ProductPath(path, product, version, subKey);
  return OpenPaths(out, path, HKEY_CURRENT_USER);
}

extern "C" HRESULT KvMetric_OpenService(HKVMETRIC* out, LPCWSTR service, DWORD version, LPCWSTR subKey) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!service) return E_INVALIDARG;
  WCHAR path[260];
  ServicePath(path, service, version, subKey);
  // Both halves of a service handle lie under HKEY_LOCAL_MACHINE at the same path, so n and -n
  // name the same value there.
  return OpenPaths(out, path, HKEY_LOCAL_MACHINE);
}

// Recovers product and version from the parent's path and opens a new, independent handle. The
// sub-key goes directly below Metrics, not below the parent's own: a parent at "2.1\Metrics\A"
// with sub-key "B" gives "2.1\Metrics\B".
extern "C" HRESULT KvMetric_OpenSubKey(HKVMETRIC* out, HKVMETRIC parent, LPCWSTR subKey) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  parent = Resolve(parent);
  if (!parent) return E_FAIL;
  // Only product handles carry the product layout; service handles do not.
  LPCWSTR p = parent->userPath;
  int rootLen = lstrlenW(kProductRoot);
  if (Plat_CompareNoCase(p, kProductRoot, rootLen) != 0) return E_FAIL;
  p += rootLen;
  LPCWSTR slash = p;
  while (*slash && *slash != u'\\') ++slash;
  if (!*slash || slash == p || slash - p >= 260) return E_FAIL;
  WCHAR product[260];
  // The count given to lstrcpynW includes the terminator, hence the + 1.
  lstrcpynW(product, p, static_cast<int>(slash - p) + 1);
  // "major.minor" in decimal.
  LPCWSTR q = slash + 1;
  DWORD major = 0, minor = 0;
  if (*q < u'0' || *q > u'9') return E_FAIL;
  while (*q >= u'0' && *q <= u'9') major = major * 10 + static_cast<DWORD>(*q++ - u'0');
  if (*q++ != u'.') return E_FAIL;
  while (*q >= u'0' && *q <= u'9') minor = minor * 10 + static_cast<DWORD>(*q++ - u'0');
  // Packs the version back as Major and Minor unpack it: "2.1" becomes 0x02010000.
  return KvMetric_Open(out, product, (major << 24) | ((minor & 0xFF) << 16), subKey);
}

extern "C" HRESULT KvMetric_Close(HKVMETRIC metric) {
  if (!metric || metric == KVMETRIC_KERNEL) return S_OK;
  // The comparison keeps a key shared by both halves from being closed twice.
  if (metric->user && metric->user != metric->machine) RegCloseKey(metric->user);
  if (metric->machine) RegCloseKey(metric->machine);
  std::free(metric);
  return S_OK;
}

extern "C" HRESULT KvMetric_CloseAndDeleteKey(HKVMETRIC metric) {
  if (!metric || metric == KVMETRIC_KERNEL) return E_FAIL;
  WCHAR user[260], machine[260];
  // The paths are copied out because KvMetric_Close frees the handle that holds them; both keys
  // are closed before they are deleted. The handle is gone afterwards, and S_OK does not tell
  // whether the deletions worked.
  lstrcpynW(user, metric->userPath, 260);
  lstrcpynW(machine, metric->machinePath, 260);
  KvMetric_Close(metric);
  KvRegDeleteKey(HKEY_CURRENT_USER, user);
  KvRegDeleteKey(HKEY_LOCAL_MACHINE, machine);
  return S_OK;
}

// Without a sub-key the path ends at Metrics itself.
extern "C" HRESULT KvMetric_DeleteAll(LPCWSTR product, DWORD version) { return KvMetric_DeleteKey(product, version, nullptr); }

extern "C" HRESULT KvMetric_DeleteAllService(LPCWSTR service, DWORD version) {
  return KvMetric_DeleteKeyService(service, version, nullptr);
}

extern "C" HRESULT KvMetric_DeleteKey(LPCWSTR product, DWORD version, LPCWSTR subKey) {
  if (!product) return E_INVALIDARG;
  WCHAR path[260];
  ProductPath(path, product, version, subKey);
  KvRegDeleteKey(HKEY_LOCAL_MACHINE, path);
  KvRegDeleteKey(HKEY_CURRENT_USER, path);
  return S_OK;
}

extern "C" HRESULT KvMetric_DeleteKeyService(LPCWSTR service, DWORD version, LPCWSTR subKey) {
  if (!service) return E_INVALIDARG;
  WCHAR path[260];
  ServicePath(path, service, version, subKey);
  KvRegDeleteKey(HKEY_LOCAL_MACHINE, path);
  return S_OK;
}

// Returns 0 for a missing value as well as for a stored 0; KvDoesMetricExist tells the two apart.
extern "C" DWORD KvGetMetric(HKVMETRIC metric, LONG n) {
  HKVMETRIC m = Resolve(metric);
  DWORD v = 0;
  if (!m || !KeyOf(m, n)) return 0;
  WCHAR name[24];
  ValueName(name, n, REG_DWORD);
  return ReadDword(KeyOf(m, n), name, &v) ? v : 0;
}

extern "C" DWORD KvGetMetricEx(HKVMETRIC metric, LONG n, DWORD minimum, DWORD maximum, DWORD def) {
  HKVMETRIC m = Resolve(metric);
  if (!m || !KeyOf(m, n)) return def;
  WCHAR name[24];
  ValueName(name, n, REG_DWORD);
  DWORD v = def;
  ReadDword(KeyOf(m, n), name, &v);
  // Equal bounds switch the range off. Otherwise the default is clamped too: with range 1 to 10
  // and default 0, a missing value gives 1. Without a key the default was already returned
  // unclamped.
  if (minimum != maximum) {
    if (v < minimum) v = minimum;
    if (v > maximum) v = maximum;
  }
  return v;
}

extern "C" BOOL KvGetMetricBool(HKVMETRIC metric, LONG n, BOOL def) {
  HKVMETRIC m = Resolve(metric);
  if (!m || !KeyOf(m, n)) return def;
  WCHAR name[24];
  ValueName(name, n, REG_DWORD);
  DWORD v;
  if (!ReadDword(KeyOf(m, n), name, &v)) return def != 0;
  return v != 0;
}

extern "C" HRESULT KvSetMetric(HKVMETRIC metric, LONG n, DWORD value) {
  HKVMETRIC m = Resolve(metric);
  if (!m) return E_FAIL;
  WCHAR name[24];
  ValueName(name, n, REG_DWORD);
  return Write(KeyOf(m, n), name, REG_DWORD, &value, sizeof value);
}

// Values addressed by name lie in the user half only and get no type prefix.
extern "C" DWORD KvGetMetricUsingName(HKVMETRIC metric, LPCWSTR name, DWORD def) {
  HKVMETRIC m = Resolve(metric);
  DWORD v = def;
  if (m && m->user && name) ReadDword(m->user, name, &v);
  return v;
}

extern "C" HRESULT KvSetMetricUsingName(HKVMETRIC metric, LPCWSTR name, DWORD value) {
  HKVMETRIC m = Resolve(metric);
  if (!m || !name) return E_FAIL;
  return Write(m->user, name, REG_DWORD, &value, sizeof value);
}

// S_FALSE means no binary value of that number, KVERR_NOTFOUND no usable handle or key. When the
// buffer is too small, *bytes holds the size needed.
extern "C" HRESULT KvGetMetricBinaryEx(HKVMETRIC metric, LONG n, void* buffer, DWORD size, DWORD* bytes) {
  if (!bytes) return E_INVALIDARG;
  *bytes = 0;
  HKVMETRIC m = Resolve(metric);
  if (!m || !KeyOf(m, n)) return KVERR_NOTFOUND;
  if (buffer && size) std::memset(buffer, 0, size);
  WCHAR name[24];
  ValueName(name, n, REG_BINARY);
  DWORD got = buffer ? size : 0;
  DWORD type = 0;
  LSTATUS st = RegQueryValueExW(KeyOf(m, n), name, nullptr, &type, static_cast<BYTE*>(buffer), &got);
  // A query without a buffer succeeds and reports the stored size, so the second test is needed:
  // NULL with size 0 on a 12-byte value gives KVERR_BUFFERTOOSMALL and 12.
  if (st == ERROR_MORE_DATA || (st == ERROR_SUCCESS && type == REG_BINARY && got > size)) {
    *bytes = got;
    return KVERR_BUFFERTOOSMALL;
  }
  if (st != ERROR_SUCCESS || type != REG_BINARY) {
    if (buffer && size) std::memset(buffer, 0, size);
    return S_FALSE;
  }
  *bytes = got;
  return S_OK;
}

extern "C" DWORD KvGetMetricBinary(HKVMETRIC metric, LONG n, void* buffer, DWORD size) {
  DWORD bytes = 0;
  HRESULT hr = KvGetMetricBinaryEx(metric, n, buffer, size, &bytes);
  if (hr != S_OK) {
    // The too-small case can leave partial data behind, which is cleared here.
    if (buffer && size) std::memset(buffer, 0, size);
    return 0;
  }
  return bytes;
}

extern "C" HRESULT KvSetMetricBinary(HKVMETRIC metric, LONG n, const void* data, DWORD size) {
  if (metric == KVMETRIC_KERNEL || !metric) return E_FAIL;
  WCHAR name[24];
  ValueName(name, n, REG_BINARY);
  return Write(KeyOf(metric, n), name, REG_BINARY, data, size);
}

extern "C" int KvGetMetricStringEx(HKVMETRIC metric, LONG n, LPWSTR buffer, int length, LPCWSTR def,
                                   BOOL keepEmpty) {
  return StringValue(metric, n, REG_SZ, buffer, length, def, keepEmpty);
}

extern "C" int KvGetMetricMultiStringEx(HKVMETRIC metric, LONG n, LPWSTR buffer, int length, LPCWSTR def,
                                        BOOL keepEmpty) {
  return StringValue(metric, n, REG_MULTI_SZ, buffer, length, def, keepEmpty);
}

extern "C" HRESULT KvSetMetricString(HKVMETRIC metric, LONG n, LPCWSTR text) {
  if (metric == KVMETRIC_KERNEL || !metric || !text) return E_FAIL;
  WCHAR name[24];
  ValueName(name, n, REG_SZ);
  // The stored size is in bytes and includes the terminator: "abc" is written as 8.
  return Write(KeyOf(metric, n), name, REG_SZ, text, static_cast<DWORD>((lstrlenW(text) + 1) * sizeof(WCHAR)));
}

// length counts characters and has to include the closing zeros, since the data is stored as
// given: "A" and "B" with their zeros and the final one make 5, written as 10 bytes.
extern "C" HRESULT KvSetMetricMultiString(HKVMETRIC metric, LONG n, LPCWSTR data, int length) {
  if (metric == KVMETRIC_KERNEL || !metric || !data || length < 0) return E_FAIL;
  WCHAR name[24];
  ValueName(name, n, REG_MULTI_SZ);
  return Write(KeyOf(metric, n), name, REG_MULTI_SZ, data, static_cast<DWORD>(length) * sizeof(WCHAR));
}

extern "C" HRESULT KvDoesMetricExist(HKVMETRIC metric, LONG n, DWORD type) {
  HKVMETRIC m = Resolve(metric);
  if (!m || !KeyOf(m, n)) return S_FALSE;
  WCHAR name[24];
  ValueName(name, n, type);
  // One byte is enough to probe: ERROR_MORE_DATA proves that a longer value exists, and its type
  // is compared as well.
  BYTE probe;
  DWORD size = 1, t = 0;
  LSTATUS st = RegQueryValueExW(KeyOf(m, n), name, nullptr, &t, &probe, &size);
  return (st == ERROR_SUCCESS || st == ERROR_MORE_DATA) && t == type ? S_OK : S_FALSE;
}

// The type only selects the value name. S_FALSE means no handle or key; a value that is not there
// gives E_FAIL.
extern "C" HRESULT KvDeleteMetric(HKVMETRIC metric, LONG n, DWORD type) {
  HKVMETRIC m = Resolve(metric);
  if (!m || !KeyOf(m, n)) return S_FALSE;
  WCHAR name[24];
  ValueName(name, n, type);
  return RegDeleteValueW(KeyOf(m, n), name) == ERROR_SUCCESS ? S_OK : E_FAIL;
}

extern "C" HRESULT KvDeleteMetricUsingName(HKVMETRIC metric, LPCWSTR name, DWORD) {
  HKVMETRIC m = Resolve(metric);
  if (!m || !m->user) return S_FALSE;
  return name && RegDeleteValueW(m->user, name) == ERROR_SUCCESS ? S_OK : E_FAIL;
}

extern "C" HRESULT KvMetric_OpenKernel() {
  // A repeated call keeps the open handle, so it does not leak.
  if (g_metricKernel) return S_OK;
  return KvMetric_Open(&g_metricKernel, u"TARN Pro", KVKERNEL_VERSION, u"Kernel");
}

extern "C" void KvMetric_CloseKernel() {
  KvMetric_Close(g_metricKernel);
  // With NULL here, later uses of KVMETRIC_KERNEL get defaults or errors instead of reaching freed
  // memory.
  g_metricKernel = nullptr;
}
