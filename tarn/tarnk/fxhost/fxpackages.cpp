/*
 * Saves, loads, renames, deletes and lists effect packages for the current user. Each package is a
 * registry key named by its id, with its name, type and flags as values and its chain in "Stream",
 * either as bytes or as a file path. Saving runs through SaveBytes into kvfxstore::Store, and the
 * load functions come back through ReadBytes. Rename and delete work on the stored path directly
 * and first check that it lies in the package's own folder. No state is held in memory between
 * calls, apart from an enumerator's key and position.
 */
#include "tarnk/fxhost/fxpackages.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/files/file.h"
#include "platform/files/filemove.h"
#include "platform/files/folder.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/fxhost/fxstore.h"
#include "tarnk/fxhost/streamio.h"

namespace {

// Ends in a backslash because the id text is appended directly to form a package's key path.
constexpr WCHAR kPackagesKey[] = u"Software\\DirectShow\\Presets\\FX Packages\\";

// Gives the id in its braced form, which names both the registry key and the package's folder.
std::u16string IdText(REFGUID id) {
  WCHAR text[CHARS_IN_GUID];
  StringFromGUID2(id, text, CHARS_IN_GUID);
  return text;
}

// When no default folder is stored yet, this call chooses one and writes it to the registry, so
// even building a path can have that effect.
std::u16string DefaultFolder() {
  return kvfxstore::DefaultFolder(kPackagesKey, u"Presets\\FX Packages\\",
                                  u"C:\\Program Files\\DirectShow Presets\\FX Packages\\");
}

// No separator is added between the two parts, so the default folder has to end in a backslash:
// "D:\FX\" gives "D:\FX\{...}".
std::u16string PackageFolder(REFGUID id) { return DefaultFolder() + IdText(id); }

// Owns an open package key for one scope. get() is null when the key could not be opened or
// created, which callers must test. Copying is disabled because two owners would close the same
// handle twice.
class PackageKey {
 public:
  PackageKey(REFGUID id, bool create) {
    if (FXPackage_OpenPackageRegKey(id, &key_, create) != 0) key_ = nullptr;
  }
  ~PackageKey() {
    if (key_) RegCloseKey(key_);
  }
  PackageKey(const PackageKey&) = delete;
  PackageKey& operator=(const PackageKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The name goes out at the full size of its buffer, whatever the length of the text; ReadName asks
// for at most that same size.
void WriteRecordValues(HKEY key, const tKVFXPACKAGE* record) {
  RegSetValueExW(key, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(record->name), sizeof record->name);
  RegSetValueExW(key, u"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&record->value1), 4);
  RegSetValueExW(key, u"Flags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&record->value2), 4);
}

// Accepts only a four-byte REG_DWORD. On failure *out is untouched, so the caller's earlier value
// serves as the default.
bool ReadPackageDword(HKEY key, LPCWSTR name, DWORD* out) {
  DWORD type = 0, size = 4, v = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != 4)
    return false;
  *out = v;
  return true;
}

// The local buffer starts zeroed and its last kept character is forced to zero, because registry
// strings need not be stored with a terminator. A value that is absent, too long or of another
// type leaves the record's name unchanged.
bool ReadName(HKEY key, tKVFXPACKAGE* record) {
  WCHAR name[KVGRAPH_USER_NAME_CHARS + 1] = {};
  DWORD type = 0, size = sizeof record->name;
  if (RegQueryValueExW(key, u"Name", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  name[KVGRAPH_USER_NAME_CHARS - 1] = 0;
  std::memcpy(record->name, name, sizeof record->name);
  return true;
}

// Shared by both save functions. A null id gets a new one, written into the caller's record; an
// existing id overwrites that package. S_FALSE means a registry step failed. The file name only
// matters above 256 bytes, when Store puts the data in a file.
HRESULT SaveBytes(const std::vector<BYTE>& bytes, tKVFXPACKAGE* record, LPCWSTR extension) {
  if (record->guid == GUID_NULL && FAILED(CoCreateGuid(&record->guid))) return E_FAIL;
  PackageKey key(record->guid, true);
  if (!key.get()) return S_FALSE;
  const std::u16string file = kvfxstore::FileNameOf(record->name) + extension;
  const HRESULT hr = kvfxstore::Store(key.get(), u"Stream", bytes, PackageFolder(record->guid), file);
  // Name, type and flags follow only once the data itself is stored.
  if (hr == S_OK) WriteRecordValues(key.get(), record);
  return hr;
}

// The package's bytes from its value or file.
HRESULT ReadBytes(HKEY key, DWORD maxValue, std::vector<BYTE>* bytes, std::u16string* path) {
  // Missing also covers a value longer than maxValue, since the registry query fails for it. Only
  // the Path case fills in path and goes on to read the file.
  switch (kvfxstore::ReadStored(key, u"Stream", maxValue, bytes, path)) {
    case kvfxstore::StoredKind::Missing:
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case kvfxstore::StoredKind::Other:
      return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    case kvfxstore::StoredKind::Path:
      return kvfxstore::ReadWholeFile(*path, bytes);
    case kvfxstore::StoredKind::Bytes:
      return S_OK;
  }
  return E_FAIL;
}

// Walks the package keys by registry index. It takes over the key passed in and closes it when
// destroyed.
class PackageEnum final : public PlatComObject<IKvEnumFXPackages> {
 public:
  explicit PackageEnum(HKEY key) : key_(key) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, tKVFXPACKAGE* records, ULONG* fetched) override {
    if (!records && count) return E_POINTER;
    ULONG n = 0;
    while (n < count) {
      WCHAR name[CHARS_IN_GUID + 8];
      // Reset on each pass because RegEnumKeyExW overwrites it with the length of the name found.
      DWORD length = CHARS_IN_GUID + 8;
      const LSTATUS s = RegEnumKeyExW(key_, index_, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (s == ERROR_NO_MORE_ITEMS) break;
      // Advanced before the checks below, so a key that can't be read or whose name is not an id
      // is passed over instead of being met again forever. With keys {A}, "junk", {B}, Next(2)
      // returns both packages and leaves the index at 3.
      ++index_;
      if (s != ERROR_SUCCESS) continue;
      GUID id{};
      if (FAILED(CLSIDFromString(name, &id))) continue;
      tKVFXPACKAGE record{};
      FXPackage_GetPackageInfo(id, &record);
      records[n++] = record;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  // Counts registry keys, including those Next would pass over, and does not look for the end; a
  // later Next finds that out and returns S_FALSE.
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    index_ += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    index_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvEnumFXPackages**) override { return E_NOTIMPL; }

 private:
  ~PackageEnum() override { RegCloseKey(key_); }
  HKEY key_;
  DWORD index_ = 0;
};

}  // namespace

// Returns 0 or 1, not a Win32 error code. The caller closes the key. Without create, a package
// that does not exist gives 1.
LONG FXPackage_OpenPackageRegKey(GUID id, HKEY* key, BOOL create) {
  if (!key) return 1;
  *key = nullptr;
  const std::u16string path = std::u16string(kPackagesKey) + IdText(id);
  const LSTATUS s = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             key, nullptr)
                           : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, key);
  return s == ERROR_SUCCESS ? 0 : 1;
}

// S_FALSE means there is no such package, and the record is then untouched. A missing name or type
// keeps what the caller had in the record, while missing flags become 0.
HRESULT FXPackage_GetPackageInfo(GUID id, tKVFXPACKAGE* record) {
  if (!record || id == GUID_NULL) return E_FAIL;
  PackageKey key(id, false);
  if (!key.get()) return S_FALSE;
  record->guid = id;
  ReadName(key.get(), record);
  ReadPackageDword(key.get(), u"Type", &record->value1);
  if (!ReadPackageDword(key.get(), u"Flags", &record->value2)) record->value2 = 0;
  return S_OK;
}

HRESULT FXPackage_GetPackageCount(void*, DWORD* count) {
  if (count) *count = 0;
  return S_OK;
}

// Only reports a folder already stored; unlike the DefaultFolder helper it never chooses one.
// Apart from E_POINTER, the result is 0 or 1.
LONG FXPackage_GetDefaultSavePath(LPWSTR buffer, DWORD length) {
  if (!buffer) return E_POINTER;
  return kvfxstore::GetDefaultFolder(kPackagesKey, buffer, length);
}

// The text is kept as given and its %NAME% parts are expanded at each read. It should end in a
// backslash, because PackageFolder appends the id directly. No existing files are moved.
LONG FXPackage_SetDefaultSavePath(LPCWSTR path) {
  if (!path) return E_POINTER;
  return kvfxstore::SetDefaultFolder(kPackagesKey, path);
}

// The last argument is ignored, so the buffer must have room for MAX_PATH characters; a longer
// folder is cut to MAX_PATH - 1 plus the terminator.
LONG FXPackage_BuildPath(GUID id, LPWSTR path, DWORD) {
  if (!path) return E_POINTER;
  const std::u16string folder = PackageFolder(id);
  const size_t n = folder.size() < MAX_PATH - 1 ? folder.size() : MAX_PATH - 1;
  std::copy(folder.begin(), folder.begin() + static_cast<ptrdiff_t>(n), path);
  path[n] = 0;
  return 0;
}

// After a successful save the graph is handed the record, including an id created during this
// call, so that it carries the package's identity.
HRESULT FXPackage_SavePackage(IPersistStreamInit* graph, tKVFXPACKAGE* record) {
  if (!graph || !record) return E_POINTER;
  std::vector<BYTE> bytes;
  const HRESULT saved = kvfxstore::SavedBytes(graph, &bytes);
  if (saved != S_OK && saved != S_FALSE) return saved;
  const HRESULT hr = SaveBytes(bytes, record, u".kvg");
  if (hr == S_OK) {
    PlatComPtr<IKVGraphBuilder> builder;
    if (SUCCEEDED(graph->QueryInterface(IID_IKVGraphBuilder, builder.putVoid())) && builder)
      builder->SetUserRecord(record);
  }
  return hr;
}

// The extension must bring its own dot; null means none.
HRESULT FXPackage_SavePackageData(const BYTE* bytes, DWORD count, tKVFXPACKAGE* record, LPCWSTR extension) {
  if (!bytes || !record) return E_POINTER;
  return SaveBytes(std::vector<BYTE>(bytes, bytes + count), record, extension ? extension : u"");
}

// The stored bytes are fetched and wrapped in a stream before the graph is touched, so a missing
// key or unreadable file leaves the current chain alone.
HRESULT FXPackage_LoadPackage(IPersistStreamInit* graph, const tKVFXPACKAGE* record, BOOL clearOnFailure,
                              BOOL reportErrors) {
  if (!graph || !record || record->guid == GUID_NULL) return E_POINTER;
  PackageKey key(record->guid, false);
  if (!key.get()) return S_FALSE;
  std::vector<BYTE> bytes;
  std::u16string path;
  // The limit of 1024 bytes leaves room for a path of 512 characters; data kept inline by Store is
  // at most 256 bytes.
  KV_RETURN_IF_FAILED(ReadBytes(key.get(), 1024, &bytes, &path));
  PlatComPtr<IStream> stream;
  KV_RETURN_IF_FAILED(kvfxstore::StreamOfBytes(bytes, stream.put()));
  PlatComPtr<IKVGraphBuilder> builder;
  if (FAILED(graph->QueryInterface(IID_IKVGraphBuilder, builder.putVoid())) || !builder) return E_NOINTERFACE;
  // A copy of the current chain, for putting back if the load fails. If it can't be made the load
  // goes ahead without one.
  PlatComPtr<IStream> backup;
  if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, backup.put())) && FAILED(builder->Save(backup.get(), FALSE)))
    backup = nullptr;
  const BOOL oldClear = builder->SetClearOnLoadFailure(clearOnFailure);
  const BOOL oldReport = builder->SetReportLoadErrors(reportErrors);
  const HRESULT hr = builder->Load(stream.get());
  // Both settings return to their old values before the backup is loaded, so that load runs under
  // the graph's own settings.
  builder->SetClearOnLoadFailure(oldClear);
  builder->SetReportLoadErrors(oldReport);
  if (FAILED(hr) && clearOnFailure) {
    if (backup && SUCCEEDED(KvFx_SeekTo(backup.get(), 0))) builder->Load(backup.get());
    return hr;
  }
  // Reached after a successful load, and also after a failed one when clearOnFailure is false; the
  // load's result is returned either way.
  builder->SetUserRecord(record);
  return hr;
}

// Copies the raw bytes to the caller's stream without building a graph. The record is refreshed
// first, so it may have changed even if reading the bytes then fails. The stream is not rewound.
HRESULT FXPackage_LoadPackageData(IStream* stream, tKVFXPACKAGE* record) {
  if (!stream || !record || record->guid == GUID_NULL) return E_POINTER;
  PackageKey key(record->guid, false);
  if (!key.get()) return S_FALSE;
  ReadName(key.get(), record);
  ReadPackageDword(key.get(), u"Type", &record->value1);
  ReadPackageDword(key.get(), u"Flags", &record->value2);
  std::vector<BYTE> bytes;
  std::u16string path;
  KV_RETURN_IF_FAILED(ReadBytes(key.get(), 4096, &bytes, &path));
  // Writes pieces of at most 64 KB: 150000 bytes go out as 65536, 65536 and 18928.
  for (size_t at = 0; at < bytes.size(); at += 65536) {
    const size_t piece = bytes.size() - at < 65536 ? bytes.size() - at : 65536;
    KV_RETURN_IF_FAILED(KvFx_WriteAll(stream, bytes.data() + at, static_cast<ULONG>(piece)));
  }
  return S_OK;
}

// For a package held inline only the "Name" value changes; one held in a file has the file renamed
// to match.
HRESULT FXPackage_RenamePackage(const tKVFXPACKAGE* record) {
  if (!record || record->guid == GUID_NULL) return E_POINTER;
  PackageKey key(record->guid, false);
  if (!key.get()) return S_FALSE;
  std::vector<BYTE> bytes;
  std::u16string path;
  const kvfxstore::StoredKind kind = kvfxstore::ReadStored(key.get(), u"Stream", 1024, &bytes, &path);
  if (kind == kvfxstore::StoredKind::Missing) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (kind == kvfxstore::StoredKind::Path) {
    const std::u16string folder = PackageFolder(record->guid);
    // Only the package's own file moves; a value naming another file is
    // refused and left alone.
    if (!kvfxstore::IsFileInFolder(path, folder)) return E_ACCESSDENIED;
    const std::u16string renamed = folder + u"\\" + kvfxstore::FileNameOf(record->name) + u".kvg";
    // Paths differing only in case name the same file, so there is nothing to copy. Otherwise the
    // copy comes first, and if it fails the old file and all values are still as they were.
    if (Plat_CompareNoCase(renamed.c_str(), path.c_str()) != 0) {
      if (!CopyFileW(path.c_str(), renamed.c_str(), FALSE)) return HRESULT_FROM_WIN32(GetLastError());
      DeleteFileW(path.c_str());
      RegSetValueExW(key.get(), u"Stream", 0, REG_SZ, reinterpret_cast<const BYTE*>(renamed.c_str()),
                     static_cast<DWORD>(renamed.size() * 2));
    }
  }
  RegSetValueExW(key.get(), u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(record->name), sizeof record->name);
  return S_OK;
}

// Removes the registry key first, then the file, then its folder. Inline packages are finished
// once the key is gone.
HRESULT FXPackage_DeletePackage(const GUID* id) {
  if (!id || *id == GUID_NULL) return E_POINTER;
  std::u16string path;
  {
    // The inner scope closes this handle before the key is deleted below.
    PackageKey key(*id, false);
    if (!key.get()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    std::vector<BYTE> bytes;
    const kvfxstore::StoredKind kind = kvfxstore::ReadStored(key.get(), u"Stream", 1024, &bytes, &path);
    if (kind == kvfxstore::StoredKind::Missing) return E_FAIL;
    if (kind != kvfxstore::StoredKind::Path) path.clear();
  }
  const std::u16string folder = PackageFolder(*id);
  // A value naming a file outside the package's folder is refused before
  // anything is removed.
  if (!path.empty() && !kvfxstore::IsFileInFolder(path, folder)) return E_ACCESSDENIED;
  HKEY packages = nullptr;
  LSTATUS s = RegOpenKeyExW(HKEY_CURRENT_USER, kPackagesKey, 0, KEY_ALL_ACCESS, &packages);
  if (s != ERROR_SUCCESS) return HRESULT_FROM_WIN32(s);
  s = RegDeleteTreeW(packages, IdText(*id).c_str());
  RegCloseKey(packages);
  if (s != ERROR_SUCCESS) return HRESULT_FROM_WIN32(s);
  if (path.empty()) return S_OK;
  // A file that is already gone does not count as a failure.
  if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(GetLastError());
  const size_t slash = path.find_last_of(u'\\');
  // RemoveDirectoryW only removes an empty folder, so another file in it gives an error here,
  // after the package itself is gone.
  if (slash != std::u16string::npos && !RemoveDirectoryW(path.substr(0, slash).c_str()))
    return HRESULT_FROM_WIN32(GetLastError());
  return S_OK;
}

HRESULT FXPackage_CreateEnumerator(IKvEnumFXPackages** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  HKEY key = nullptr;
  // Creating instead of opening lets a user with no packages get an empty enumerator, not an
  // error.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kPackagesKey, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return E_FAIL;
  *out = new (std::nothrow) PackageEnum(key);
  if (!*out) {
    // The enumerator would have owned the key; without one it must be closed here.
    RegCloseKey(key);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
