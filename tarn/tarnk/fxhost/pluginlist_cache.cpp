// The plug-in list's registry cache "DXCache": checksums of the filter
// registrations, the validity test, reading and writing the whole cache and
// the per-entry operations.
#include <cstring>

#include "platform/com/guid.h"
#include "platform/dshow/filtermapper.h"
#include "platform/registry/registry.h"
#include "tarnk/fxhost/pluginlist.h"
#include "tarnk/fxhost/pluginlist_vst.h"

namespace {

// Keeps the plug-in list in the registry, one sub-key per class with a name and a flags word, so a
// later run can skip the enumeration. Sums over the class names registered under two keys tell
// whether that copy is still current: WriteCache stores them after the entries, and TestCache
// compares them with fresh ones. Further copies of the sums record separately whether the track
// and automation tests were done. Renaming, ignoring and setting flags work on one entry in place,
// and turn to the VST list object when the cache has no such entry.
constexpr DWORD kCacheVersion = 4;
constexpr DWORD kCacheNameChars = 81;  // names of up to 80 characters

// Owns the open cache key for one scope. get() is null when the key could not be opened, so
// callers test it first; without `create` a missing key stays missing.
class CacheKey {
 public:
  explicit CacheKey(REGSAM access, bool create = false) {
    LSTATUS s = create ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, kvplugin::kCacheKey, 0, nullptr, 0, access, nullptr,
                                         &key_, nullptr)
                       : RegOpenKeyExW(HKEY_LOCAL_MACHINE, kvplugin::kCacheKey, 0, access, &key_);
    if (s != ERROR_SUCCESS) key_ = nullptr;
  }
  ~CacheKey() {
    if (key_) RegCloseKey(key_);
  }
  // A copy would close the same handle twice.
  CacheKey(const CacheKey&) = delete;
  CacheKey& operator=(const CacheKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Adds up the sub-key names of `path`, each read as a GUID and split into four 32-bit words. Only
// names count, so a changed value below a sub-key goes unnoticed. A key that cannot be opened
// gives all zeros.
kvplugin::Checksum ChecksumOf(LPCWSTR path) {
  kvplugin::Checksum sum{};
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return sum;
  for (DWORD i = 0;; ++i) {
    WCHAR name[kCacheNameChars];
    DWORD length = kCacheNameChars;
    LSTATUS s = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    // A name over 80 characters does not fit; it is left out and the enumeration goes on with the
    // next index.
    if (s == ERROR_MORE_DATA) continue;
    if (s != ERROR_SUCCESS) break;
    // A name that does not parse adds what the parser left (zeros).
    GUID g{};
    CLSIDFromString(name, &g);
    BYTE bytes[16];
    std::memcpy(bytes, &g.Data1, 4);
    // Data2 and Data3 go in low byte first, so Data2 = 2 and Data3 = 3 make the second word
    // 0x00030002.
    bytes[4] = static_cast<BYTE>(g.Data2);
    bytes[5] = static_cast<BYTE>(g.Data2 >> 8);
    bytes[6] = static_cast<BYTE>(g.Data3);
    bytes[7] = static_cast<BYTE>(g.Data3 >> 8);
    std::memcpy(bytes + 8, g.Data4, 8);
    for (int w = 0; w < 4; ++w) {
      DWORD word = static_cast<DWORD>(bytes[w * 4]) | static_cast<DWORD>(bytes[w * 4 + 1]) << 8 |
                   static_cast<DWORD>(bytes[w * 4 + 2]) << 16 | static_cast<DWORD>(bytes[w * 4 + 3]) << 24;
      // Unsigned addition wraps and does not depend on order, so the same set of names gives the
      // same sum however the registry lists them.
      sum.sum[w] += word;
    }
  }
  RegCloseKey(key);
  return sum;
}

// 16 bytes of a REG_BINARY value; another size or type reads as zeros.
// `placeholder` tells a 4-byte value apart.
kvplugin::Checksum ReadChecksum(HKEY cache, LPCWSTR name, bool* placeholder = nullptr) {
  kvplugin::Checksum sum{};
  BYTE bytes[16];
  DWORD type = 0, size = sizeof bytes;
  LSTATUS s = RegQueryValueExW(cache, name, nullptr, &type, bytes, &size);
  // Only the size is tested, not the type or the contents. The flag is set but not cleared here,
  // so one variable can collect the answer over several reads.
  if (placeholder && s == ERROR_SUCCESS && size == 4) *placeholder = true;
  if (s != ERROR_SUCCESS || type != REG_BINARY || size != sizeof bytes) return sum;
  for (int w = 0; w < 4; ++w)
    sum.sum[w] = static_cast<DWORD>(bytes[w * 4]) | static_cast<DWORD>(bytes[w * 4 + 1]) << 8 |
                 static_cast<DWORD>(bytes[w * 4 + 2]) << 16 | static_cast<DWORD>(bytes[w * 4 + 3]) << 24;
  return sum;
}

// A null `sum` stores a four-byte marker instead of 16 bytes. ReadChecksum tells it by that size,
// reports it through `placeholder` and returns zeros.
bool WriteChecksum(HKEY cache, LPCWSTR name, const kvplugin::Checksum* sum) {
  if (!sum) {
    const BYTE p[4] = {0xEF, 0xBE, 0xAD, 0xDE};
    return RegSetValueExW(cache, name, 0, REG_BINARY, p, sizeof p) == ERROR_SUCCESS;
  }
  BYTE bytes[16];
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b) bytes[w * 4 + b] = static_cast<BYTE>(sum->sum[w] >> (8 * b));
  return RegSetValueExW(cache, name, 0, REG_BINARY, bytes, sizeof bytes) == ERROR_SUCCESS;
}

// An entry whose flags are missing or of another type counts as valid, so ReadCache still accepts
// it.
DWORD ReadFlags(HKEY entry) {
  DWORD type = 0, value = 0, size = sizeof value;
  if (RegQueryValueExW(entry, u"Flags", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    return KVPLUGIN_VALID;
  return value;
}

bool WriteFlags(HKEY entry, DWORD flags) {
  return RegSetValueExW(entry, u"Flags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof flags) ==
         ERROR_SUCCESS;
}

// The entry's sub-key of the cache, opened for reading and writing.
HKEY OpenEntry(HKEY cache, REFCLSID clsid, bool create) {
  // The caller closes the returned handle; null means the entry is absent or could not be opened.
  HKEY entry = nullptr;
  const std::u16string name = kvplugin::ClassKeyName(clsid);
  LSTATUS s = create ? RegCreateKeyExW(cache, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &entry, nullptr)
                     : RegOpenKeyExW(cache, name.c_str(), 0, KEY_ALL_ACCESS, &entry);
  return s == ERROR_SUCCESS ? entry : nullptr;
}

}  // namespace

namespace kvplugin {

const WCHAR kCacheKey[] = u"Software\\Halvern Media Software\\TARN Pro\\5.0\\DXCache";

// Gives the braced text form of the class, which names the entry and which ReadCache parses back
// into a CLSID.
std::u16string ClassKeyName(REFCLSID clsid) {
  WCHAR text[CHARS_IN_GUID];
  StringFromGUID2(clsid, text, CHARS_IN_GUID);
  return text;
}

Checksum FilterChecksum() { return ChecksumOf(u"filter\\"); }

Checksum CategoryChecksum() {
  const std::u16string path = u"CLSID\\" + ClassKeyName(CLSID_LegacyAmFilterCategory) + u"\\Instance\\";
  return ChecksumOf(path.c_str());
}

// Tests in stages, and leaves all later answers false once a stage fails: version first, then the
// two main sums, then the track and automation copies.
CacheState TestCache(HKEY cache, const Checksum& filters, const Checksum& category) {
  CacheState state;
  BYTE version[4];
  DWORD type = 0, size = sizeof version;
  if (RegQueryValueExW(cache, u"Version", nullptr, &type, version, &size) != ERROR_SUCCESS || type != REG_BINARY ||
      size != 4)
    return state;
  const DWORD v = version[0] | version[1] << 8 | version[2] << 16 | static_cast<DWORD>(version[3]) << 24;
  // Newer versions pass too: bytes 3,0,0,0 are refused, 4,0,0,0 and 5,0,0,0 are accepted.
  if (v < kCacheVersion) return state;
  const Checksum am1 = ReadChecksum(cache, u"CheckSumAM1");
  const Checksum dx5 = ReadChecksum(cache, u"CheckSumDX5");
  if (!(am1 == filters) || !(dx5 == category)) return state;
  state.valid = true;
  bool placeholder = false;
  const Checksum am1Track = ReadChecksum(cache, u"CheckSumAM1Track", &placeholder);
  const Checksum dx5Track = ReadChecksum(cache, u"CheckSumDX5Track", &placeholder);
  const Checksum am1Auto = ReadChecksum(cache, u"CheckSumAM1Automation", &placeholder);
  const Checksum dx5Auto = ReadChecksum(cache, u"CheckSumDX5Automation", &placeholder);
  // The main sums already equal the current ones here, so comparing with them is as good as
  // comparing with `filters` and `category`.
  state.trackValid = am1Track == am1 && dx5Track == dx5;
  state.automationValid = am1Auto == am1 && dx5Auto == dx5;
  state.placeholderSeen = placeholder;
  return state;
}

// Builds nodes from the sub-keys alone; the version and the sums are values of the key and do not
// show up in this enumeration. Nodes are pushed at the front, so the list runs opposite to
// registry order. The caller owns it.
tKVPLUGIN_LIST_NODE* ReadCache(HKEY cache) {
  tKVPLUGIN_LIST_NODE* list = nullptr;
  DWORD count = 0;
  for (DWORD i = 0;; ++i) {
    WCHAR name[kCacheNameChars];
    DWORD length = kCacheNameChars;
    LSTATUS s = RegEnumKeyExW(cache, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (s == ERROR_MORE_DATA) continue;
    if (s != ERROR_SUCCESS) break;
    HKEY entry = nullptr;
    if (RegOpenKeyExW(cache, name, 0, KEY_READ, &entry) != ERROR_SUCCESS) continue;
    // The query may fill 64 characters, and the 65th is kept for the terminator, since registry
    // strings need not be terminated. A longer name makes the query fail and the entry is skipped.
    WCHAR text[65] = {};
    DWORD type = 0, bytes = 128;
    const bool named = RegQueryValueExW(entry, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) ==
                       ERROR_SUCCESS;
    DWORD flags = ReadFlags(entry);
    RegCloseKey(entry);
    // Both low bits are required: flags 0x1 are skipped, 0x200003 pass.
    if (!named || (flags & KVPLUGIN_VALID) != KVPLUGIN_VALID) continue;
    CLSID clsid{};
    CLSIDFromString(name, &clsid);
    // Sets KVPLUGIN_EXCLUDED and the top bit, both inside KVPLUGIN_EXCLUSION_MASK. This changes
    // the node only, not the stored entry.
    if (IsExcludedClass(clsid)) flags |= 0x81000000u;
    text[64] = 0;
    if (PushFront(&list, count, flags, clsid, text)) ++count;
  }
  return list;
}

// Writes entries over what the key holds and does not remove entries for classes outside `list`; a
// full replacement needs DeleteCache first.
bool WriteCache(tKVPLUGIN_LIST_NODE* list, const Checksum& filters, const Checksum& category, bool trackComputed,
                bool automationComputed) {
  CacheKey cache(KEY_ALL_ACCESS, true);
  if (!cache.get()) return false;
  for (auto* n = list; n; n = n->next) {
    HKEY entry = OpenEntry(cache.get(), n->clsid, true);
    if (!entry) {
      // Leaves before the version and sums are written. After DeleteCache the key then has no
      // version, and TestCache refuses it.
      RegFlushKey(cache.get());
      return false;
    }
    // The size is in bytes and includes the terminator: a six-character name is stored as 14
    // bytes.
    RegSetValueExW(entry, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(n->name),
                   static_cast<DWORD>(2 * std::char_traits<char16_t>::length(n->name) + 2));
    WriteFlags(entry, n->flags);
    RegCloseKey(entry);
  }
  const BYTE version[4] = {kCacheVersion, 0, 0, 0};
  RegSetValueExW(cache.get(), u"Version", 0, REG_BINARY, version, sizeof version);
  WriteChecksum(cache.get(), u"CheckSumAM1", &filters);
  WriteChecksum(cache.get(), u"CheckSumDX5", &category);
  // Tests not done get the marker, which lets the main list be valid while its track or automation
  // flags are not.
  WriteChecksum(cache.get(), u"CheckSumAM1Track", trackComputed ? &filters : nullptr);
  WriteChecksum(cache.get(), u"CheckSumDX5Track", trackComputed ? &category : nullptr);
  WriteChecksum(cache.get(), u"CheckSumAM1Automation", automationComputed ? &filters : nullptr);
  WriteChecksum(cache.get(), u"CheckSumDX5Automation", automationComputed ? &category : nullptr);
  RegFlushKey(cache.get());
  return true;
}

void DeleteCache() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kCacheKey); }

}  // namespace kvplugin

// Entries missing from the cache go to the VST list object; without it they
// are a failure.
namespace {

// Rename takes no class and works on the entry chosen by Select, so Select must succeed first.
// Names are cut to KVVST_NAME_CHARS characters.
HRESULT VstRename(REFCLSID clsid, LPCWSTR name) {
  IKvVstList* vst = kvplugin::VstList();
  if (!vst || FAILED(vst->Select(clsid))) return E_FAIL;
  WCHAR cut[KVVST_NAME_CHARS + 1];
  int i = 0;
  for (; name[i] && i < KVVST_NAME_CHARS; ++i) cut[i] = name[i];
  cut[i] = 0;
  return kvplugin::VstResult(vst->Rename(cut));
}

// Changes only bits in the exclusion mask and keeps the others. With flags 0x3 and bits
// 0x01000003, setting gives 0x01000003 and clearing gives 0x3 again.
HRESULT VstIgnore(REFCLSID clsid, BOOL set, DWORD bits) {
  IKvVstList* vst = kvplugin::VstList();
  DWORD flags = 0;
  if (!vst || FAILED(vst->Select(clsid)) || FAILED(vst->GetFlags(&flags))) return E_FAIL;
  const DWORD change = bits & KVPLUGIN_EXCLUSION_MASK;
  flags = set ? (flags | change) : (flags & ~change);
  return kvplugin::VstResult(vst->SetFlags(flags));
}

HRESULT VstSetFlags(REFCLSID clsid, DWORD flags) {
  IKvVstList* vst = kvplugin::VstList();
  if (!vst || FAILED(vst->Select(clsid))) return E_FAIL;
  return kvplugin::VstResult(vst->SetFlags(flags));
}

}  // namespace
// The entry is opened without creating it, so a class unknown to the cache reaches the VST list
// and does not become a new entry.
HRESULT KvPlugIn_Rename(REFCLSID clsid, LPCWSTR name) {
  CacheKey cache(KEY_ALL_ACCESS);
  if (!name) return E_FAIL;
  HKEY entry = cache.get() ? OpenEntry(cache.get(), clsid, false) : nullptr;
  if (!entry) return VstRename(clsid, name);
  LSTATUS s = RegSetValueExW(entry, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                             static_cast<DWORD>(2 * std::char_traits<char16_t>::length(name) + 2));
  RegCloseKey(entry);
  return s == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT KvPlugIn_Ignore(REFCLSID clsid, BOOL set, DWORD bits) {
  CacheKey cache(KEY_ALL_ACCESS);
  HKEY entry = cache.get() ? OpenEntry(cache.get(), clsid, false) : nullptr;
  if (!entry) return VstIgnore(clsid, set, bits);
  const DWORD change = bits & KVPLUGIN_EXCLUSION_MASK;
  DWORD flags = ReadFlags(entry);
  flags = set ? (flags | change) : (flags & ~change);
  const bool ok = WriteFlags(entry, flags);
  RegCloseKey(entry);
  return ok ? S_OK : E_FAIL;
}

// Replaces the whole flags word, exclusion bits included, where KvPlugIn_Ignore merges. `flush`
// writes the change to disk at once and plays no part on the VST path.
HRESULT KvPlugIn_SetFlags(REFCLSID clsid, DWORD flags, BOOL flush) {
  CacheKey cache(KEY_ALL_ACCESS);
  HKEY entry = cache.get() ? OpenEntry(cache.get(), clsid, false) : nullptr;
  if (!entry) return VstSetFlags(clsid, flags);
  const bool ok = WriteFlags(entry, flags);
  if (flush) RegFlushKey(entry);
  RegCloseKey(entry);
  return ok ? S_OK : E_FAIL;
}

// Chooses the store by the node's own KVPLUGIN_VST bit, not by looking in the cache first, and
// creates a missing cache entry.
HRESULT KvPlugIn_UpdateFlags(tKVPLUGIN_LIST_NODE* node) {
  if (!node) return E_POINTER;
  if (node->flags & KVPLUGIN_VST) {
    IKvVstList* vst = kvplugin::VstList();
    if (!vst) return E_FAIL;
    const HRESULT selected = vst->Select(node->clsid);
    return FAILED(selected) ? selected : vst->SetFlags(node->flags);
  }
  CacheKey cache(KEY_ALL_ACCESS);
  if (!cache.get()) return E_FAIL;
  HKEY entry = OpenEntry(cache.get(), node->clsid, true);
  if (!entry) return E_FAIL;
  const bool ok = WriteFlags(entry, node->flags);
  RegCloseKey(entry);
  return ok ? S_OK : E_FAIL;
}
