/*
 * Keeps an item's data in a registry value when small and in a file when larger, and manages the
 * default folder for such files. Store picks the place by size and ReadStored reports which was
 * used, leaving the caller to read the file with ReadWholeFile. The default folder comes from
 * "DefLocation", with environment names expanded, and is chosen and stored on first need. The
 * stream helpers turn an object's saved stream into bytes and bytes back into a stream.
 */
#include "tarnk/fxhost/fxstore.h"

#include <new>

#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/fileinfo.h"
#include "platform/files/filemove.h"
#include "platform/files/folder.h"
#include "platform/modules/module.h"
#include "platform/registry/registry.h"
#include "platform/shell/process.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/fxhost/streamio.h"

namespace {

// Replaces %NAME% with the environment variable's value. An unclosed "%", an empty "%%", an unset
// name or a value of 1024 characters or more stays as written, percent signs included.
std::u16string Expand(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t end = text[i] == u'%' ? text.find(u'%', i + 1) : std::u16string::npos;
    if (end == std::u16string::npos || end == i + 1) {
      out += text[i];
      continue;
    }
    const std::u16string name = text.substr(i + 1, end - i - 1);
    WCHAR value[1024];
    DWORD n = GetEnvironmentVariableW(name.c_str(), value, 1024);
    if (n == 0 || n >= 1024) {
      out += text.substr(i, end - i + 1);
    } else {
      out.append(value, n);
    }
    // Moves to the closing percent sign; the loop's own step then passes it, so it can't open
    // another name.
    i = end;
  }
  return out;
}

// Only a REG_EXPAND_SZ value counts, and one that is empty or over 1024 bytes is treated as not
// set.
bool ReadDefLocation(LPCWSTR rootKey, std::u16string* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, rootKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  WCHAR text[513] = {};
  DWORD type = 0, bytes = 1024;
  const LSTATUS s = RegQueryValueExW(key, u"DefLocation", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
  RegCloseKey(key);
  if (s != ERROR_SUCCESS || type != REG_EXPAND_SZ) return false;
  // Registry text may lack a terminator, so one is placed after the characters read: 20 bytes put
  // it at index 10.
  text[bytes / 2 < 512 ? bytes / 2 : 512] = 0;
  *out = Expand(text);
  return !out->empty();
}

// Empty when the path can't be resolved or does not fit MAX_PATH. Slashes become backslashes so
// that callers can compare and search for one separator.
std::u16string FullPath(const std::u16string& path) {
  WCHAR full[MAX_PATH];
  LPWSTR part = nullptr;
  DWORD n = KvGetFullPathName(path.c_str(), MAX_PATH, full, &part);
  if (n == 0 || n >= MAX_PATH) return {};
  std::u16string r(full, n);
  for (auto& c : r)
    if (c == u'/') c = u'\\';
  return r;
}

}  // namespace

namespace kvfxstore {

std::u16string DefaultFolder(LPCWSTR rootKey, LPCWSTR besideProgram, LPCWSTR fallback) {
  std::u16string folder;
  if (ReadDefLocation(rootKey, &folder)) return folder;
  WCHAR program[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
  // A result of MAX_PATH means the path was cut off, so it is treated as unknown and leads to the
  // fallback. A program at "C:\Apps\host.exe" gives "C:\Apps\" plus besideProgram.
  std::u16string path(program, n > 0 && n < MAX_PATH ? n : 0);
  size_t slash = path.find_last_of(u"\\/");
  if (slash != std::u16string::npos) {
    folder = path.substr(0, slash + 1) + besideProgram;
    MakeFolders(folder);
  } else {
    folder = fallback;
  }
  // Stored so that later calls return the same folder.
  SetDefaultFolder(rootKey, folder.c_str());
  return folder;
}

// The length is in characters and includes the terminator: a folder of 20 characters needs 21. On
// failure the buffer is untouched.
LONG GetDefaultFolder(LPCWSTR rootKey, LPWSTR buffer, DWORD length) {
  std::u16string folder;
  if (!buffer || !ReadDefLocation(rootKey, &folder) || folder.size() + 1 > length) return 1;
  std::copy(folder.begin(), folder.end(), buffer);
  buffer[folder.size()] = 0;
  return 0;
}

LONG SetDefaultFolder(LPCWSTR rootKey, LPCWSTR path) {
  HKEY key = nullptr;
  if (!path || RegCreateKeyExW(HKEY_CURRENT_USER, rootKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
                   ERROR_SUCCESS)
    return 1;
  // The size is in bytes with the terminator, so 6 characters give 14.
  const DWORD bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(path) + 1) * 2);
  const LSTATUS s = RegSetValueExW(key, u"DefLocation", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(path), bytes);
  RegCloseKey(key);
  return s == ERROR_SUCCESS ? 0 : 1;
}

// KvValidateFileName edits its text in place, hence the writable, terminated copy.
std::u16string FileNameOf(const std::u16string& name) {
  std::vector<WCHAR> text(name.begin(), name.end());
  text.push_back(0);
  KvValidateFileName(text.data(), TRUE);
  return text.data();
}

// Starts at 3 to pass over a drive root such as "C:\". For "C:\A\B" it tries "C:\A" and then
// "C:\A\B". Single failures are ignored, since the final check on the whole folder decides the
// result.
bool MakeFolders(const std::u16string& folder) {
  for (size_t i = 3; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != u'\\' && folder[i] != u'/') continue;
    const std::u16string part = folder.substr(0, i);
    if (GetFileAttributesW(part.c_str()) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(part.c_str(), nullptr);
  }
  const DWORD a = GetFileAttributesW(folder.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

HRESULT WriteFileAside(const std::u16string& path, const BYTE* bytes, size_t count) {
  const std::u16string aside = path + u".new";
  HANDLE f = CreateFileW(aside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return KVERR_FILECREATE;
  DWORD written = 0;
  const BOOL ok = WriteFile(f, bytes, static_cast<DWORD>(count), &written, nullptr) && written == count;
  // Taken before CloseHandle, which could change the last error.
  const DWORD err = ok ? 0 : GetLastError();
  CloseHandle(f);
  if (!ok || !MoveFileExW(aside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD e = err ? err : GetLastError();
    DeleteFileW(aside.c_str());
    // Falls back to a write fault because an error of 0 would turn into S_OK.
    return HRESULT_FROM_WIN32(e ? e : ERROR_WRITE_FAULT);
  }
  return S_OK;
}

HRESULT ReadWholeFile(const std::u16string& path, std::vector<BYTE>* out) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  DWORD high = 0;
  const DWORD size = GetFileSize(f, &high);
  HRESULT hr = S_OK;
  // Files of 4 GB or more are refused, as the size must fit one DWORD. An empty file is fine and
  // gives an empty vector.
  if (high || size == INVALID_FILE_SIZE) {
    hr = KVERR_FILEREAD;
  } else {
    try {
      out->resize(size);
      DWORD got = 0;
      if (size && (!ReadFile(f, out->data(), size, &got, nullptr) || got != size)) hr = KVERR_FILEREAD;
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
  }
  CloseHandle(f);
  return hr;
}

// The folder gets a closing backslash so that "C:\P\1" does not match "C:\P\12\a.kvg". Any further
// backslash after it means a subfolder, so "C:\P\1\x\a.kvg" is refused too. A path that can't be
// resolved counts as outside.
bool IsFileInFolder(const std::u16string& path, const std::u16string& folder) {
  const std::u16string file = FullPath(path);
  std::u16string dir = FullPath(folder);
  if (file.empty() || dir.empty()) return false;
  if (dir.back() != u'\\') dir += u'\\';
  if (file.size() <= dir.size() || Plat_CompareNoCase(file.c_str(), dir.c_str(), static_cast<int>(dir.size())) != 0)
    return false;
  return file.find(u'\\', dir.size()) == std::u16string::npos;
}

// Fills either bytes or path, according to the value's type. A value longer than maxBytes fails
// the query and so reads as Missing.
StoredKind ReadStored(HKEY key, LPCWSTR name, DWORD maxBytes, std::vector<BYTE>* bytes, std::u16string* path) {
  std::vector<BYTE> data(maxBytes + 2, 0);
  DWORD type = 0, size = maxBytes;
  if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return StoredKind::Missing;
  if (type == REG_BINARY) {
    bytes->assign(data.begin(), data.begin() + size);
    return StoredKind::Bytes;
  }
  if (type != REG_SZ) return StoredKind::Other;
  path->assign(reinterpret_cast<const WCHAR*>(data.data()), size / 2);
  while (!path->empty() && path->back() == 0) path->pop_back();
  return StoredKind::Path;
}

// 256 bytes go into the value, 257 into a file. S_FALSE means the registry write failed; file
// errors come back as failures.
HRESULT Store(HKEY key, LPCWSTR name, const std::vector<BYTE>& bytes, const std::u16string& folder,
              const std::u16string& file) {
  if (bytes.size() <= kInlineBytes)
    return RegSetValueExW(key, name, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS
               ? S_OK
               : S_FALSE;
  MakeFolders(folder);
  const std::u16string path = folder + u"\\" + file;
  // The file is written before the value, so a failed write never leaves the value pointing to a
  // file that was not made.
  KV_RETURN_IF_FAILED(WriteFileAside(path, bytes.data(), bytes.size()));
  // The path without its terminator, as other readers of this layout expect.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                        static_cast<DWORD>(path.size() * 2)) == ERROR_SUCCESS
             ? S_OK
             : S_FALSE;
}

// Takes the current position as the end of the data, so it must be called right after the Save,
// before any seek.
HRESULT StreamBytes(IStream* stream, std::vector<BYTE>* out) {
  ULONGLONG end = 0;
  KV_RETURN_IF_FAILED(KvFx_Tell(stream, &end));
  if (end > 0x7FFFFFFF) return E_OUTOFMEMORY;
  out->resize(static_cast<size_t>(end));
  KV_RETURN_IF_FAILED(KvFx_SeekTo(stream, 0));
  return end ? KvFx_ReadExact(stream, out->data(), static_cast<ULONG>(end)) : S_OK;
}

HRESULT StreamOfBytes(const std::vector<BYTE>& bytes, IStream** out) {
  *out = nullptr;
  PlatComPtr<IStream> s;
  KV_RETURN_IF_FAILED(CreateStreamOnHGlobal(nullptr, TRUE, s.put()));
  HRESULT hr = bytes.empty() ? S_OK : KvFx_WriteAll(s.get(), bytes.data(), static_cast<ULONG>(bytes.size()));
  // Without the rewind a reader would start at the end and find nothing.
  if (SUCCEEDED(hr)) hr = KvFx_SeekTo(s.get(), 0);
  if (FAILED(hr)) return hr;
  *out = s.Detach();
  return S_OK;
}

}  // namespace kvfxstore
