// The docked Explorer's extension list, file filter and stored patterns.
#include "docked/explorer_files.h"

#include <cstring>
#include <string>

#include "platform/com/unknown.h"
#include "platform/win32.h"
#include "project/render.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/media/fileio/fiointerfaces.h"

namespace {

// The list stores pointers to strings, not the strings themselves, hence the item size of
// sizeof(void*) where these lists are created.
LPCWSTR ExpFiles_At(tKVLIST* list, LONG i) { return static_cast<LPCWSTR const*>(list->items)[i]; }

// Inserts in order, ignoring case; an extension already there is skipped.
void ExpFiles_Insert(tKVLIST* list, const std::u16string& extension) {
  // Drops empty pieces, a lone dot and the match-all ".*", which would otherwise enter the list as
  // if it were a real extension.
  if (extension.size() < 2 || extension[0] != u'.' || extension == u".*") return;
  LONG low = 0, high = list->count;
  // When nothing matches, low ends as the insertion point. Adding ".mid" to .cda, .lnk, .trn: mid
  // 1 is smaller, so low is 2; mid 2 is greater, so high is 2, and it goes in at 2.
  // Explorer_HasExtension must compare the same way, or its search would miss entries.
  while (low < high) {
    const LONG mid = (low + high) / 2;
    const int c = lstrcmpiW(ExpFiles_At(list, mid), extension.c_str());
    if (c == 0) return;
    if (c < 0) low = mid + 1;
    else high = mid;
  }
  // The size is in bytes and includes the zero: ".wav" takes 5 units, or 10 bytes.
  KvList_AllocAndInsertItem(list, extension.c_str(), static_cast<DWORD>((extension.size() + 1) * sizeof(WCHAR)), low,
                            nullptr);
}

// A reader's ';'-separated extensions ("*.wav;*.wave" or ".wav;.wave").
void ExpFiles_InsertRun(tKVLIST* list, const std::u16string& run) {
  size_t at = 0;
  // The bound includes run.size() so that a run ending in ';' yields one last empty piece, which
  // ExpFiles_Insert drops. After the last piece, at is size + 1 and the loop ends.
  while (at <= run.size()) {
    size_t end = run.find(u';', at);
    if (end == std::u16string::npos) end = run.size();
    std::u16string one = run.substr(at, end - at);
    while (!one.empty() && one.front() == u' ') one.erase(0, 1);
    while (!one.empty() && one.back() == u' ') one.pop_back();
    if (!one.empty() && one.front() == u'*') one.erase(0, 1);
    ExpFiles_Insert(list, one);
    at = end + 1;
  }
}

// The extension of the name part of a path, with its dot, or empty.
std::u16string ExpFiles_Extension(const std::u16string& path) {
  // A dot before the last separator belongs to a folder: "C:\a.b\song" has no extension.
  const size_t slash = path.find_last_of(u"\\/");
  const size_t dot = path.find_last_of(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return std::u16string();
  return path.substr(dot);
}

}  // namespace

tKVLIST* Explorer_BuildMediaExtensionListFrom(IKvFileIOManager* manager) {
  tKVLIST* list = nullptr;
  if (FAILED(KvList_CreateExZ(&list, sizeof(void*), 64, 64, KVLIST_OWNSITEMS, 0, 0, 0))) return nullptr;
  for (const char16_t* own : {u".trn", u".lnk", u".trn-zip", u".trn-bak", u".groove", u".cda", u".mid", u".rmi", u".smf"})
    ExpFiles_Insert(list, own);
  if (!manager) return list;
  const ULONG readers = manager->GetReaderCount();
  for (ULONG i = 0; i < readers; ++i) {
    PlatComPtr<IKvReadFileClass> reader;
    // A reader that can't be had or described is passed over, so the others still add their
    // extensions.
    if (FAILED(manager->GetReaderClass(reader.put(), static_cast<LONG>(i))) || !reader) continue;
    WCHAR extensions[1024] = {};
    if (SUCCEEDED(reader->GetDescription(nullptr, 0, extensions, 1024, nullptr, 0))) {
      extensions[1023] = 0;
      Explorer_AddExtensions(list, extensions);
    }
  }
  return list;
}

void Explorer_AddExtensions(tKVLIST* extensions, LPCWSTR run) {
  if (extensions && run) ExpFiles_InsertRun(extensions, run);
}

tKVLIST* Explorer_BuildMediaExtensionList() { return Explorer_BuildMediaExtensionListFrom(Render_GetFileIOManager()); }

// Binary search, valid only on a list kept sorted by ExpFiles_Insert. An empty extension is never
// found, so with mediaOnly a plain file without one is hidden.
BOOL Explorer_HasExtension(tKVLIST* extensions, LPCWSTR extension) {
  if (!extensions || !extension || !*extension) return FALSE;
  LONG low = 0, high = extensions->count;
  while (low < high) {
    const LONG mid = (low + high) / 2;
    const int c = lstrcmpiW(ExpFiles_At(extensions, mid), extension);
    if (c == 0) return TRUE;
    if (c < 0) low = mid + 1;
    else high = mid;
  }
  return FALSE;
}

int Explorer_FilterFile(tKVLIST*, tKVLIST* extensions, int mediaOnly, LPCWSTR path) {
  if (!mediaOnly) return 1;
  if (!path) return 0;
  std::u16string name = path;
  std::u16string extension = ExpFiles_Extension(name);
  // "song.wav.lnk" loses ".lnk" and is judged as ".wav"; "Music.lnk" has nothing left to judge and
  // is shown.
  if (lstrcmpiW(extension.c_str(), u".lnk") == 0) {
    // A shortcut shows when what it names would.
    name.erase(name.size() - extension.size());
    extension = ExpFiles_Extension(name);
    if (extension.empty()) return 1;
  }
  return Explorer_HasExtension(extensions, extension.c_str()) ? 1 : 0;
}

tKVLIST* Explorer_LoadFilterPatterns(HKVMETRIC metric) {
  tKVLIST* list = nullptr;
  if (FAILED(KvList_CreateExZ(&list, sizeof(void*), 16, 16, KVLIST_OWNSITEMS, 0, 0, 0))) return nullptr;
  WCHAR block[KVEXPLORER_PATTERN_BYTES / sizeof(WCHAR)] = {};
  const DWORD read = KvGetMetricBinary(metric, KVEXPLORER_METRIC_PATTERNS, block, sizeof block);
  // The reported size may exceed the block, so it is cut to what the block holds before being
  // turned into units, at most 1024.
  const size_t units = (read > sizeof block ? sizeof block : read) / sizeof(WCHAR);
  // Each string ends at its zero or at the block's end; an empty one ends the list.
  for (size_t at = 0; at < units && block[at];) {
    size_t end = at;
    while (end < units && block[end]) ++end;
    // Built from a start and an end pointer because a string filling the block to its end has no
    // zero to stop at.
    const std::u16string one(block + at, block + end);
    KvList_AllocAndInsertItem(list, one.c_str(), static_cast<DWORD>((one.size() + 1) * sizeof(WCHAR)), -1, nullptr);
    at = end + 1;
  }
  return list;
}

HRESULT Explorer_SaveFilterPatterns(HKVMETRIC metric, tKVLIST* patterns) {
  WCHAR block[KVEXPLORER_PATTERN_BYTES / sizeof(WCHAR)] = {};
  size_t used = 0;
  for (LONG i = 0; patterns && i < patterns->count; ++i) {
    const LPCWSTR one = ExpFiles_At(patterns, i);
    const size_t length = static_cast<size_t>(lstrlenW(one)) + 1;
    // length counts the zero. "*.wav" needs 6 units: with 1018 used it just fits the 1024, with
    // 1019 the packing stops. An empty string also stops it, because the loader would take it for
    // the end of the list.
    if (length == 1 || used + length > sizeof block / sizeof(WCHAR)) break;
    std::memcpy(block + used, one, length * sizeof(WCHAR));
    used += length;
  }
  // Only the used part is written; with no patterns the byte count is 0.
  return KvSetMetricBinary(metric, KVEXPLORER_METRIC_PATTERNS, block, static_cast<DWORD>(used * sizeof(WCHAR)));
}
