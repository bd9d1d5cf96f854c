/*
 * Keeps named favourite folders in a list and moves that list to and from disk. Loading empties
 * the list, then reads the text file if it exists, or else the packed preference value. Saving
 * writes the text file and turns to the preference value only when that fails and a metric handle
 * was given. In memory an entry is one block holding both texts, built by KvExpFav_Append, which
 * both readers go through. The text reader checks the path's form and drops repeated names; the
 * block reader does neither.
 */
#include "tarnk/browse/favorites.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/fileinfo.h"
#include "platform/files/filemove.h"
#include "platform/files/folder.h"
#include "platform/files/shellfolder.h"
#include "platform/unicode.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/settings/metric.h"

namespace {

// CR and LF are not listed because KvExpFav_ReadText takes them out before a line gets here.
bool ExpFav_IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f'; }

bool ExpFav_IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// After the leading "*": a drive path ("X:\") or a UNC path.
bool ExpFav_PathTextAllowed(const std::u16string& text) {
  // The size tests come before each index, so a short text is refused without reading past its
  // end. In "*D:\Loops*" the letter is at 1, the colon at 2 and the backslash at 3.
  if (text.size() < 2 || text[0] != u'*') return false;
  if (text.size() >= 4 && ExpFav_IsLetter(text[1]) && text[2] == u':' && text[3] == u'\\') return true;
  return text.size() >= 3 && text[1] == u'\\' && text[2] == u'\\';
}

// One line (CR and NUL already gone): S_OK, S_FALSE for a blank line, or
// KVERR_FILECORRUPT.
HRESULT ExpFav_TakeLine(std::u16string line, tKVLIST* list) {
  size_t start = 0;
  while (start < line.size() && ExpFav_IsSpace(line[start])) ++start;
  line.erase(0, start);
  if (line.empty()) return S_FALSE;
  // The path runs to the first tab, the name to the second tab or the line's end; anything after a
  // second tab is ignored.
  const size_t tab = line.find(u'\t');
  if (tab == std::u16string::npos) return KVERR_FILECORRUPT;
  std::u16string path = line.substr(0, tab);
  size_t nameEnd = line.find(u'\t', tab + 1);
  std::u16string name = line.substr(tab + 1, nameEnd == std::u16string::npos ? std::u16string::npos : nameEnd - tab - 1);
  // This check precedes the search for the name, so a malformed path stops the reading even when
  // its name is already listed.
  if (!ExpFav_PathTextAllowed(path) || name.empty()) return KVERR_FILECORRUPT;
  if (KvExpFav_FindName(list, name.c_str()) >= 0) return S_OK;  // the first of a name is kept
  const HRESULT hr = KvExpFav_Append(list, path.c_str(), name.c_str());
  return FAILED(hr) ? hr : S_OK;
}

// The file's bytes as UTF-16 text.
std::u16string ExpFav_Decode(const BYTE* data, size_t size) {
  std::u16string text;
  // The byte order mark picks the decoding, and text without one is read in the system's ANSI code
  // page. Both UTF-16 loops need a whole pair, so an odd last byte is dropped: FF FE 41 00 42
  // gives just "A".
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    for (size_t i = 2; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  } else if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
    for (size_t i = 2; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>((data[i] << 8) | data[i + 1]));
  } else if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    // A file that says it is UTF-8 is read as UTF-8, so names beyond ASCII survive.
    const int n = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(data + 3), static_cast<int>(size - 3),
                                      nullptr, 0);
    // Zero comes back when nothing follows the mark; the text then stays empty and yields no
    // entries.
    if (n > 0) {
      text.resize(static_cast<size_t>(n));
      MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(data + 3), static_cast<int>(size - 3),
                          text.data(), n);
    }
  } else {
    for (size_t i = 0; i < size; ++i) {
      // A byte that does not convert leaves this 0, which KvExpFav_ReadText skips.
      WCHAR c = 0;
      MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(data + i), 1, &c, 1);
      text.push_back(c);
    }
  }
  return text;
}

// Stops at the limit, so a text without a terminator is never read beyond it.
size_t ExpFav_Length(const WCHAR* s, size_t limit) {
  size_t n = 0;
  while (n < limit && s[n]) ++n;
  return n;
}

std::u16string ExpFav_Line(const tKVEXPFAVORITE* e) {
  // Both stored lengths count the terminator, which must not reach the file, hence the minus one
  // here and for the name.
  std::u16string line(e->text, e->pathLength - 1u);
  line += u'\t';
  line.append(KvExpFav_Name(e), e->nameLength - 1u);
  line += u"\r\n";
  return line;
}

// Writes the whole file beside the old one, then puts it in place.
HRESULT ExpFav_WriteFile(const WCHAR* path, const tKVLIST* list) {
  std::u16string aside(path);
  aside += u".new";
  // CREATE_ALWAYS empties any ".new" file left behind by an earlier save.
  HANDLE file = CreateFileW(aside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  HRESULT hr = S_OK;
  // Writes UTF-16 low byte first, to match the FF FE mark. A short write counts as a failure, as
  // on a full disk, and ends the entry loop below through hr.
  auto write = [&](const std::u16string& text, bool mark) {
    std::vector<BYTE> bytes;
    bytes.reserve(text.size() * 2 + 2);
    if (mark) bytes.insert(bytes.end(), {0xFF, 0xFE});
    for (char16_t c : text) {
      bytes.push_back(static_cast<BYTE>(c & 0xFF));
      bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written != bytes.size())
      hr = KVERR_FILEWRITE;
  };
  // The mark goes first even when there are no entries; without it ExpFav_Decode would take the
  // file for ANSI text.
  write(std::u16string(), true);
  for (LONG i = 0; SUCCEEDED(hr) && list && i < list->count; ++i) write(ExpFav_Line(KvExpFav_At(list, i)), false);
  // The handle was opened without sharing, so it has to be closed before the file can be moved or
  // deleted.
  CloseHandle(file);
  if (SUCCEEDED(hr) && !MoveFileExW(aside.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    hr = KVERR_FILEWRITE;
  // After any failure the partial file goes and the old one at the real path is left as it was.
  if (FAILED(hr)) DeleteFileW(aside.c_str());
  return hr;
}

}  // namespace

extern "C" HRESULT KvExpFav_CreateList(tKVLIST** list, LONG capacity) {
  // The elements are pointers to the entry blocks, which is how KvExpFav_At reads them.
  return KvList_CreateExZ(list, sizeof(void*), capacity, 16, KVLIST_OWNSITEMS, 0, 0, 0);
}

extern "C" HRESULT KvExpFav_Append(tKVLIST* list, LPCWSTR pathText, LPCWSTR name) {
  if (!list || !pathText || !name) return E_INVALIDARG;
  // The lengths include the terminator. Scanning ends at 0x8000 characters, enough for the next
  // line to refuse the text and keep both lengths within a WORD.
  const size_t pl = ExpFav_Length(pathText, 0x8000) + 1, nl = ExpFav_Length(name, 0x8000) + 1;
  if (pl > 0x7FFF || nl > 0x7FFF) return E_INVALIDARG;
  const size_t bytes = offsetof(tKVEXPFAVORITE, text) + (pl + nl) * sizeof(WCHAR);
  // The block starts zeroed and the copies leave out the terminators, so both texts end in the
  // zeros already there. "*D:\Loops*" with "Loops" gives lengths 11 and 6: 17 characters, 34 bytes
  // after the two length words, with the name starting at text + 11.
  std::vector<BYTE> block(bytes, 0);
  auto* e = reinterpret_cast<tKVEXPFAVORITE*>(block.data());
  e->pathLength = static_cast<WORD>(pl);
  e->nameLength = static_cast<WORD>(nl);
  std::memcpy(e->text, pathText, (pl - 1) * sizeof(WCHAR));
  std::memcpy(e->text + pl, name, (nl - 1) * sizeof(WCHAR));
  const HRESULT hr = KvList_AllocAndInsertItem(list, block.data(), static_cast<DWORD>(bytes), -1, nullptr);
  return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

extern "C" const tKVEXPFAVORITE* KvExpFav_At(const tKVLIST* list, LONG index) {
  if (!list || index < 0 || index >= list->count) return nullptr;
  return static_cast<const tKVEXPFAVORITE* const*>(list->items)[index];
}

extern "C" LPCWSTR KvExpFav_Name(const tKVEXPFAVORITE* entry) { return entry ? entry->text + entry->pathLength : nullptr; }

extern "C" LONG KvExpFav_FindName(const tKVLIST* list, LPCWSTR name) {
  for (LONG i = 0; list && name && i < list->count; ++i)
    if (lstrcmpiW(KvExpFav_Name(KvExpFav_At(list, i)), name) == 0) return i;
  return -1;
}

extern "C" HRESULT KvExpFav_ReadText(const BYTE* data, size_t size, tKVLIST* list) {
  if (!list || (!data && size)) return E_INVALIDARG;
  if (size > KVEXPFAV_MAXFILEBYTES) return KVERR_FILETOOLARGE;
  const std::u16string text = ExpFav_Decode(data, size);
  std::u16string line;
  // Runs one step past the end so that a last line without a newline is still taken. After a final
  // newline that step sees a blank line, which does no harm.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != u'\n') {
      // Dropped before the length test, so these characters do not count towards the line limit.
      if (text[i] == u'\r' || text[i] == 0) continue;
      if (line.size() >= KVEXPFAV_MAXLINECHARS) return KVERR_BUFFERTOOSMALL;
      line.push_back(text[i]);
      continue;
    }
    const HRESULT hr = ExpFav_TakeLine(line, list);
    if (FAILED(hr)) return hr;
    line.clear();
  }
  return S_OK;
}

extern "C" HRESULT KvExpFav_ReadBlock(const BYTE* data, size_t size, tKVLIST* list) {
  if (!list || (!data && size)) return E_INVALIDARG;
  // Counts whole characters, so an odd last byte is ignored. The position is shared by all calls
  // of next, which makes each call continue after the previous string's terminator.
  size_t chars = size / 2, at = 0;
  auto next = [&](std::u16string* out) {
    out->clear();
    while (at < chars) {
      const char16_t c = static_cast<char16_t>(data[at * 2] | (data[at * 2 + 1] << 8));
      ++at;
      if (!c) return true;
      out->push_back(c);
    }
    return false;  // ran off the block: no terminator
  };
  std::u16string path, name;
  while (next(&path) && !path.empty()) {
    // A path whose name is cut off by the end of the block is discarded, not stored half read.
    if (!next(&name)) break;
    // A pair with an empty name is skipped and reading goes on; an empty path ends the block.
    if (name.empty()) continue;
    if (FAILED(KvExpFav_Append(list, path.c_str(), name.c_str()))) return E_OUTOFMEMORY;
  }
  return S_OK;
}

extern "C" HRESULT KvExpFav_PackBlock(const tKVLIST* list, BYTE* out, DWORD capacity, DWORD* used) {
  DWORD at = 0;
  HRESULT hr = S_OK;
  for (LONG i = 0; list && i < list->count; ++i) {
    const tKVEXPFAVORITE* e = KvExpFav_At(list, i);
    // Both terminators are included and get copied with the texts. An entry with lengths 11 and 6
    // needs 34 bytes, and 36 must be free.
    const DWORD need = (static_cast<DWORD>(e->pathLength) + e->nameLength) * 2u;
    // Room is kept for the empty string that ends the block.
    if (at + need + 2u > capacity) {
      // Packing ends at the first entry that does not fit, even if a later one would. The value 1
      // passes SUCCEEDED, so a caller has to compare with it to notice the loss.
      hr = 1;
      break;
    }
    for (WORD k = 0; k < e->pathLength + e->nameLength; ++k) {
      out[at++] = static_cast<BYTE>(e->text[k] & 0xFF);
      out[at++] = static_cast<BYTE>(e->text[k] >> 8);
    }
  }
  if (at + 2u <= capacity) {
    out[at++] = 0;
    out[at++] = 0;
  }
  if (used) *used = at;
  return hr;
}

extern "C" BOOL KvExpFav_FilePath(LPCWSTR subFolder, BOOL create, LPWSTR out, int size) {
  WCHAR base[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, base)) || !base[0]) return FALSE;
  std::u16string path(base);
  if (path.back() != u'\\') path += u'\\';
  path += KVEXPFAV_MAKERFOLDER;
  path += u'\\';
  // CreateDirectoryW makes one level at a time, so the outer folder comes before the subfolder.
  // The results are ignored because an existing folder also reports failure; a real one shows when
  // the file is opened.
  if (create) CreateDirectoryW(path.c_str(), nullptr);
  if (subFolder && *subFolder) {
    path += subFolder;
    if (create) CreateDirectoryW(path.c_str(), nullptr);
    path += u'\\';
  }
  path += KVEXPFAV_FILENAME;
  // Equal sizes are refused too, since the terminator needs a place; copy does not add one.
  if (path.size() >= MAX_PATH || static_cast<int>(path.size()) >= size) return FALSE;
  path.copy(out, path.size());
  out[path.size()] = 0;
  return TRUE;
}

extern "C" HRESULT KvExplorer_GetMyFavorites(tKVMETRIC* metric, LONG metricId, LPCWSTR subFolder, tKVLIST* list) {
  if (!list) return E_INVALIDARG;
  // Emptied before anything can fail, so after an error the list never holds its former entries.
  KvList_DeleteList(list, 0, -1, TRUE);
  WCHAR path[MAX_PATH] = {};
  const BOOL named = KvExpFav_FilePath(subFolder, FALSE, path, MAX_PATH);
  if (!named || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
    if (!metric) return E_INVALIDARG;
    BYTE block[KVEXPFAV_MAXMETRICBYTES] = {};
    DWORD bytes = 0;
    // A preference value that cannot be read means no favourites, not an error.
    if (FAILED(KvGetMetricBinaryEx(metric, metricId, block, sizeof block, &bytes))) return S_OK;
    return KvExpFav_ReadBlock(block, bytes < sizeof block ? bytes : sizeof block, list);
  }
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(file, &length)) {
    CloseHandle(file);
    return KVERR_FILEREAD;
  }
  // Checked before the buffer is allocated, and it keeps the size within the DWORD that ReadFile
  // takes.
  if (length.QuadPart > static_cast<LONGLONG>(KVEXPFAV_MAXFILEBYTES)) {
    CloseHandle(file);
    return KVERR_FILETOOLARGE;
  }
  std::vector<BYTE> bytes(static_cast<size_t>(length.QuadPart));
  DWORD read = 0;
  const BOOL ok = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                                    read == bytes.size());
  CloseHandle(file);
  if (!ok) return KVERR_FILEREAD;
  return KvExpFav_ReadText(bytes.data(), bytes.size(), list);
}

extern "C" HRESULT KvExplorer_SaveMyFavorites(tKVMETRIC* metric, LONG metricId, LPCWSTR subFolder, tKVLIST* list) {
  if (!list) return E_INVALIDARG;
  WCHAR path[MAX_PATH] = {};
  HRESULT hr = KvExpFav_FilePath(subFolder, TRUE, path, MAX_PATH) ? ExpFav_WriteFile(path, list) : KVERR_FILEOPEN;
  if (SUCCEEDED(hr)) return S_OK;
  if (!metric) return hr;
  BYTE block[KVEXPFAV_MAXMETRICBYTES] = {};
  DWORD used = 0;
  // A partial fit replaces the file's error with 1. When everything fits, the file's error is
  // still returned although the preference value was stored.
  if (KvExpFav_PackBlock(list, block, sizeof block, &used) == 1) hr = 1;
  const HRESULT stored = KvSetMetricBinary(metric, metricId, block, used);
  return FAILED(stored) ? stored : hr;
}
