/*
 * Keeps the saved states of a plug-in as named values in a registry key of its class, where a
 * value holds either the bytes or the path of a file with them. Each preset function opens that
 * key through a PresetKey, which closes it again on return. Saving takes the bytes from the
 * plug-in's IPersistStream and hands them to kvfxstore; loading runs the other way, through a
 * stream into the plug-in. S_FALSE tells the caller that the key did not open or could not be
 * queried, which SUCCEEDED does not catch.
 */
#include "tarnk/fxhost/dxpresets.h"

#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/persist.h"
#include "platform/files/filemove.h"
#include "platform/registry/registry.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/fxhost/fxstore.h"

namespace {

// The trailing backslash matters, because PresetKey appends the class id directly.
LPCWSTR RootOf(BOOL transform) {
  return transform ? u"Software\\DXTransform\\Presets\\" : u"Software\\DirectShow\\Presets\\";
}

// Saving and deleting both append the class id to this folder. They must go on building the path
// alike, or the delete would refuse files that the save had written.
std::u16string DefaultFolder(BOOL transform) {
  return kvfxstore::DefaultFolder(RootOf(transform), u"Presets\\",
                                  transform ? u"C:\\Program Files\\DXTransform Presets\\"
                                            : u"C:\\Program Files\\DirectShow Presets\\");
}

std::u16string ClassText(IUnknown* plugIn) {
  PlatComPtr<IPersist> persist;
  CLSID clsid{};
  // An empty result stands for a plug-in that gives no class id; PresetKey then opens nothing.
  if (FAILED(plugIn->QueryInterface(IID_IPersist, persist.putVoid())) || !persist ||
      FAILED(persist->GetClassID(&clsid)))
    return {};
  WCHAR text[CHARS_IN_GUID];
  StringFromGUID2(clsid, text, CHARS_IN_GUID);
  return text;
}

// The plug-in's sub-key, read and write; null when it does not open.
class PresetKey {
 public:
  // With create set a missing key is made, otherwise it is only opened. Users have to test get()
  // for null, since a constructor has no result to return.
  PresetKey(IUnknown* plugIn, BOOL transform, bool create) {
    id_ = ClassText(plugIn);
    if (id_.empty()) return;
    const std::u16string path = std::u16string(RootOf(transform)) + id_;
    LSTATUS s = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                         &key_, nullptr)
                       : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key_);
    // The handle has no meaning after a failure, and null keeps the destructor from closing it.
    if (s != ERROR_SUCCESS) key_ = nullptr;
  }
  ~PresetKey() {
    if (key_) RegCloseKey(key_);
  }
  // A copy would close the same handle twice.
  PresetKey(const PresetKey&) = delete;
  PresetKey& operator=(const PresetKey&) = delete;
  HKEY get() const { return key_; }
  const std::u16string& id() const { return id_; }

 private:
  HKEY key_ = nullptr;
  std::u16string id_;
};

}  // namespace

LONG KvDSFilter_SetDefaultSavePath(LPCWSTR path, BOOL transform) {
  return kvfxstore::SetDefaultFolder(RootOf(transform), path);
}

LONG KvDSFilter_GetDefaultSavePath(LPWSTR buffer, DWORD length, BOOL transform) {
  return kvfxstore::GetDefaultFolder(RootOf(transform), buffer, length);
}

// Counts the values of the key whatever their type, so an entry that LoadPreset rejects as invalid
// data is counted too.
HRESULT KvDSFilter_GetPresetCount(IUnknown* plugIn, DWORD* count, BOOL transform) {
  if (!plugIn || !count) return E_POINTER;
  *count = 0;
  PresetKey key(plugIn, transform, false);
  if (!key.get()) return S_FALSE;
  DWORD values = 0;
  if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return S_FALSE;
  *count = values;
  return S_OK;
}

// *length goes in as the buffer size in characters with the terminator and comes out without it,
// as RegEnumValueW defines. A buffer that is too small gives S_FALSE, just like an index past the
// end.
HRESULT KvDSFilter_GetPresetName(IUnknown* plugIn, DWORD index, LPWSTR name, DWORD* length, BOOL transform) {
  if (!plugIn || !name || !length) return E_POINTER;
  PresetKey key(plugIn, transform, false);
  if (!key.get()) return S_FALSE;
  return RegEnumValueW(key.get(), index, name, length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS ? S_OK
                                                                                                             : S_FALSE;
}

HRESULT KvDSFilter_SavePreset(IUnknown* plugIn, LPCWSTR name, BOOL transform) {
  if (!plugIn || !name) return E_POINTER;
  // Saving is the one operation that creates the key, so a class gets its key with its first
  // preset.
  PresetKey key(plugIn, transform, true);
  if (!key.get()) return S_FALSE;
  PlatComPtr<IPersistStream> persist;
  KV_RETURN_IF_FAILED(plugIn->QueryInterface(IID_IPersistStream, persist.putVoid()));
  std::vector<BYTE> bytes;
  KV_RETURN_IF_FAILED(kvfxstore::SavedBytes(persist.get(), &bytes));
  return kvfxstore::Store(key.get(), name, bytes, DefaultFolder(transform) + key.id(),
                          kvfxstore::FileNameOf(name) + u".dxp");
}

HRESULT KvDSFilter_LoadPreset(IUnknown* plugIn, LPCWSTR name, BOOL transform) {
  if (!plugIn || !name) return E_POINTER;
  PresetKey key(plugIn, transform, false);
  if (!key.get()) return S_FALSE;
  std::vector<BYTE> bytes;
  std::u16string path;
  // Path and Bytes both leave the state in bytes, so the code after the switch need not know where
  // it was stored.
  switch (kvfxstore::ReadStored(key.get(), name, 1024, &bytes, &path)) {
    case kvfxstore::StoredKind::Missing:
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case kvfxstore::StoredKind::Other:
      return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    case kvfxstore::StoredKind::Path:
      KV_RETURN_IF_FAILED(kvfxstore::ReadWholeFile(path, &bytes));
      break;
    case kvfxstore::StoredKind::Bytes:
      break;
  }
  PlatComPtr<IPersistStream> persist;
  KV_RETURN_IF_FAILED(plugIn->QueryInterface(IID_IPersistStream, persist.putVoid()));
  PlatComPtr<IStream> stream;
  KV_RETURN_IF_FAILED(kvfxstore::StreamOfBytes(bytes, stream.put()));
  const HRESULT hr = persist->Load(stream.get());
  // S_FALSE is turned into S_OK because callers of this function read S_FALSE as a key that did
  // not open.
  return hr == S_FALSE ? S_OK : hr;
}

HRESULT KvDSFilter_DeletePreset(IUnknown* plugIn, LPCWSTR name, BOOL transform) {
  if (!plugIn || !name) return E_POINTER;
  PresetKey key(plugIn, transform, false);
  if (!key.get()) return S_FALSE;
  std::vector<BYTE> bytes;
  std::u16string path;
  const kvfxstore::StoredKind kind = kvfxstore::ReadStored(key.get(), name, 1024, &bytes, &path);
  if (kind == kvfxstore::StoredKind::Missing) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (kind == kvfxstore::StoredKind::Path) {
    // Only files of this class's preset folder are ours to delete; a value
    // naming another file is refused and both are left alone.
    if (!kvfxstore::IsFileInFolder(path, DefaultFolder(transform) + key.id())) return E_ACCESSDENIED;
    // A file that is already gone does not block the delete. After any other failure the value
    // stays, so the preset remains listed and the delete can be repeated.
    if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
      return HRESULT_FROM_WIN32(GetLastError());
  }
  const LSTATUS s = RegDeleteValueW(key.get(), name);
  return s == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(s);
}
