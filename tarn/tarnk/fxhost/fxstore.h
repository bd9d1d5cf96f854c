// What presets and effect packages share: a registry key per item whose
// value holds small data itself and the path of a file for larger data, in
// a default folder kept as "DefLocation".
#pragma once

#include <string>
#include <vector>

#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/types.h"

namespace kvfxstore {

// Data up to this many bytes stays in the registry.
constexpr size_t kInlineBytes = 256;

// The root key's "DefLocation" (expanded), or the folder chosen and stored
// when there is none: `besideProgram` in the program's folder (created), else
// `fallback`.
std::u16string DefaultFolder(LPCWSTR rootKey, LPCWSTR besideProgram, LPCWSTR fallback);
// "DefLocation": 0 when it exists as REG_EXPAND_SZ and fits, else 1.
LONG GetDefaultFolder(LPCWSTR rootKey, LPWSTR buffer, DWORD length);
LONG SetDefaultFolder(LPCWSTR rootKey, LPCWSTR path);

// The name made safe as a file name.
std::u16string FileNameOf(const std::u16string& name);
// Makes the folder and its parents.
bool MakeFolders(const std::u16string& folder);
// Writes the file beside its target and renames it over the target, so that
// a failed write leaves the old file whole. KVERR_FILECREATE when it cannot
// be created.
HRESULT WriteFileAside(const std::u16string& path, const BYTE* bytes, size_t count);
// KVERR_FILEOPEN when the file does not open, KVERR_FILEREAD when it cannot
// be read whole.
HRESULT ReadWholeFile(const std::u16string& path, std::vector<BYTE>* out);
// True when the path names a file directly inside the folder (after both are
// made full; no ".." escapes).
bool IsFileInFolder(const std::u16string& path, const std::u16string& folder);

enum class StoredKind { Missing, Bytes, Path, Other };
// A value holding bytes (REG_BINARY) or a file's path (REG_SZ, with or
// without its terminator); at most `maxBytes`.
StoredKind ReadStored(HKEY key, LPCWSTR name, DWORD maxBytes, std::vector<BYTE>* bytes, std::u16string* path);
// Stores small data in the value, larger data in the file (written aside)
// with its path in the value.
HRESULT Store(HKEY key, LPCWSTR name, const std::vector<BYTE>& bytes, const std::u16string& folder,
              const std::u16string& file);

// The bytes an object's Save writes.
template <class Persist>
HRESULT SavedBytes(Persist* object, std::vector<BYTE>* out);
HRESULT StreamBytes(IStream* stream, std::vector<BYTE>* out);
// A new memory stream holding the bytes, rewound.
HRESULT StreamOfBytes(const std::vector<BYTE>& bytes, IStream** out);

template <class Persist>
HRESULT SavedBytes(Persist* object, std::vector<BYTE>* out) {
  PlatComPtr<IStream> s;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, s.put());
  if (FAILED(hr)) return hr;
  hr = object->Save(s.get(), TRUE);
  if (SUCCEEDED(hr)) {
    const HRESULT read = StreamBytes(s.get(), out);
    if (FAILED(read)) hr = read;
  }
  return hr;
}

}  // namespace kvfxstore
