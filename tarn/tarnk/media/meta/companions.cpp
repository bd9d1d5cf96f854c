/*
 * Finds the companion files that exist beside a media file and fills lists with their paths,
 * either as they are or paired with the paths they get in a rename. Paths are split into folder,
 * base and extension, companion names are built from those parts, and each name is tested on disk.
 * The fill functions rename nothing themselves. The caller does that from the list, and then the
 * last two functions write the new media path into the side files, which must by then stand under
 * their new names.
 */
#include "tarnk/media/meta/companions.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/files/fileattr.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/media/meta/metafiles.h"

namespace {

const char16_t* const kProxyExts[] = {u".kvap0", u".kvap1", u".kvap2"};
const char16_t* const kSecondExts[] = {u".kvk", u".kvl", u".kvvx"};
// One less than the slot, so that a stored path always ends in a NUL.
constexpr size_t kMaxChars = KVRELATED_PATH_CHARS - 1;

bool IsFolder(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::u16string& path) { return KvDoesFileExist(path.c_str()) != FALSE; }

bool SameNoCase(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() && Plat_CompareNoCase(a.c_str(), b.c_str()) == 0;
}

// A path split as drive and folder, base name and extension (with its dot).
struct Parts {
  std::u16string folder, base, ext;
  std::u16string full() const { return folder + base + ext; }
};

// The separator stays with the folder, so that full() gives back the same path. "C:\a\take.wav"
// splits into "C:\a\", "take" and ".wav". Only the last dot of the name counts, and a dot in a
// folder name is never taken for an extension.
Parts Split(const std::u16string& path) {
  Parts p;
  const size_t cut = path.find_last_of(u"\\:");
  p.folder = cut == std::u16string::npos ? std::u16string() : path.substr(0, cut + 1);
  const std::u16string name = path.substr(p.folder.size());
  const size_t dot = name.find_last_of(u'.');
  p.base = dot == std::u16string::npos ? name : name.substr(0, dot);
  p.ext = dot == std::u16string::npos ? std::u16string() : name.substr(dot);
  return p;
}

// The companions of a media file by their names, in list order: each proxy
// followed by its own companions, then the media file's own companions.
struct Companion {
  std::u16string proxy;   // the proxy extension, or empty
  std::u16string second;  // the second-group extension, or empty
  bool appended = false;  // named media.ext + second even for a ".wav"
};

// A ".wav" drops its extension before the second one and others keep it: take.wav has take.kvk,
// but take.mp3 has take.mp3.kvk. A proxy's name always holds the full media name, as in
// take.wav.kvap0 and take.wav.kvap0.kvk.
std::u16string NameOf(const Parts& media, const Companion& c) {
  if (!c.proxy.empty()) return media.full() + c.proxy + c.second;
  if (!c.appended && SameNoCase(media.ext, u".wav")) return media.folder + media.base + c.second;
  return media.full() + c.second;
}

std::vector<Companion> ExistingCompanions(const Parts& media) {
  std::vector<Companion> out;
  for (const char16_t* proxy : kProxyExts) {
    // Companions of a proxy are looked for only when the proxy itself exists.
    if (!Exists(NameOf(media, {proxy, u""}))) continue;
    out.push_back({proxy, u""});
    for (const char16_t* second : kSecondExts)
      if (Exists(NameOf(media, {proxy, second}))) out.push_back({proxy, second});
  }
  for (const char16_t* second : kSecondExts)
    if (Exists(NameOf(media, {u"", second}))) out.push_back({u"", second});
  // New side files of a ".wav" are named take.wav.kvl, not take.kvl: list
  // that one too, or a rename would leave the media's metadata behind.
  const Companion side{u"", u".kvl", true};
  // Only a ".wav" needs this test: for other extensions the loop above has already built the same
  // name, and it would be listed twice.
  if (SameNoCase(media.ext, u".wav") && Exists(NameOf(media, side))) out.push_back(side);
  return out;
}

bool PutPath(WCHAR* slot, const std::u16string& path) {
  if (path.size() > kMaxChars) return false;
  // Whole slots are copied into the list, so the unused part is cleared and not left as stack
  // contents.
  std::memset(slot, 0, KVRELATED_PATH_CHARS * sizeof(WCHAR));
  std::memcpy(slot, path.data(), path.size() * sizeof(WCHAR));
  return true;
}

void Empty(tKVLIST* list) { KvList_DeleteList(list, 0, -1, FALSE); }

int CompareNoCase(DWORD_PTR, const void* a, const void* b) {
  return Plat_CompareNoCase(static_cast<LPCWSTR>(a), static_cast<LPCWSTR>(b));
}

tKVRENAMEITEM* RenameItem(tKVLIST* list, LONG i) { return static_cast<tKVRENAMEITEM**>(list->items)[i]; }

std::u16string Text(const WCHAR* slot) {
  // The scan is bounded, so a slot filled to its last character is still read within its 260.
  size_t n = 0;
  while (n < KVRELATED_PATH_CHARS && slot[n]) ++n;
  return std::u16string(slot, n);
}

}  // namespace

extern "C" {

HRESULT KvFillRelatedExtsList(tKVLIST* list) {
  if (!list) return E_INVALIDARG;
  std::vector<const char16_t*> all(std::begin(kProxyExts), std::end(kProxyExts));
  all.insert(all.end(), std::begin(kSecondExts), std::end(kSecondExts));
  for (const char16_t* ext : all) {
    // Skipping extensions already present makes a second call add nothing. Both searches rely on
    // the list being sorted by this same comparison.
    if (KvList_FindSortedItemRange(list, ext, 0, -1, CompareNoCase) >= 0) continue;
    LONG at = KvList_FindSortedInsertIndexRange(list, ext, 0, -1, CompareNoCase);
    // The size includes the terminator: ".kvap0" takes (6 + 1) * 2 = 14 bytes.
    const DWORD bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(ext) + 1) * sizeof(WCHAR));
    const HRESULT hr = KvList_AllocAndInsertItem(list, ext, bytes, at, nullptr);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT KvFillRelatedFilenamesList(tKVLIST* list, LPCWSTR mediaPath, BOOL emptyFirst) {
  if (!list || !mediaPath) return E_INVALIDARG;
  if (emptyFirst) Empty(list);
  const std::u16string path = mediaPath;
  // A folder has no companions: S_FALSE leaves the list without new items and is not a failure.
  if (IsFolder(path)) return S_FALSE;
  if (!Exists(path)) return KVERR_NOTFOUND;
  const Parts media = Split(path);
  for (const Companion& c : ExistingCompanions(media)) {
    WCHAR item[KVRELATED_PATH_CHARS];
    if (!PutPath(item, NameOf(media, c))) {
      // One path too long drops the whole list, including items it held before the call, so that
      // no caller works from a partial set.
      Empty(list);
      return KVERR_BADFILENAME;
    }
    const HRESULT hr = KvList_AllocAndInsertItem(list, item, sizeof item, -1, nullptr);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT KvFillRenameFilenamesList(tKVLIST* list, LPCWSTR oldPath, LPCWSTR newPath) {
  if (!list || !oldPath || !newPath) return E_INVALIDARG;
  // Emptied before the checks, so a refused rename leaves no old pairs behind.
  Empty(list);
  const std::u16string from = oldPath, to = newPath;
  if (IsFolder(from)) return S_FALSE;
  if (!Exists(from)) return KVERR_NOTFOUND;
  if (Exists(to)) return KVERR_FILEEXISTS;
  const Parts a = Split(from), b = Split(to);
  std::u16string name = b.base + b.ext;
  // The new path may have at most 258 characters. The name is checked without its folder, from a
  // copy because the check takes a writable buffer.
  if (to.size() + 1 >= KVRELATED_PATH_CHARS || name.empty() || !KvValidateFileName(name.data(), FALSE))
    return KVERR_BADFILENAME;
  // The renamed companions keep the old folder and media extension and take
  // the new base name.
  Parts renamed = a;
  // Only the base changes. Renaming C:\a\take.wav to C:\b\new.aif pairs C:\a\take.kvk with
  // C:\a\new.kvk, and C:\a\take.wav.kvl with C:\a\new.wav.kvl.
  renamed.base = b.base;
  for (const Companion& c : ExistingCompanions(a)) {
    tKVRENAMEITEM item;
    if (!PutPath(item.from, NameOf(a, c)) || !PutPath(item.to, NameOf(renamed, c))) {
      Empty(list);
      return KVERR_BADFILENAME;
    }
    const HRESULT hr = KvList_AllocAndInsertItem(list, &item, sizeof item, -1, nullptr);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // extern "C"

HRESULT KvRenameChangeAttachedFilenameMeta(tKVLIST* list, LPCWSTR newMediaPath) {
  if (!list || !newMediaPath) return E_INVALIDARG;
  HRESULT result = S_OK;
  for (LONG i = 0; i < list->count; ++i) {
    const std::u16string side = Text(RenameItem(list, i)->to);
    if (!SameNoCase(Split(side).ext, u".kvl")) continue;
    if (!Exists(side)) {
      // One bad side file does not stop the others from being rebound; the last error is what the
      // caller gets.
      result = KVERR_NOTFOUND;
      continue;
    }
    const HRESULT hr = KvFMMeta_ChangeAttachedFilename(side.c_str(), newMediaPath);
    if (FAILED(hr)) result = hr;
  }
  return result;
}

HRESULT KvRenameChangeAttachedFilenameMeta(tKVLIST* list) {
  if (!list) return E_INVALIDARG;
  HRESULT result = S_OK;
  for (LONG i = 0; i < list->count; ++i) {
    // Each item is tried as a media file, and its side file is looked for among all the items.
    // "new.mp3" pairs with "new.mp3.kvl", while an item without such a partner is passed over.
    const std::u16string media = Text(RenameItem(list, i)->to);
    std::u16string side = media + u".kvl";
    // List paths hold at most 259 characters, so the name sought is cut to that length too.
    if (side.size() > kMaxChars) side.resize(kMaxChars);
    for (LONG j = 0; j < list->count; ++j) {
      const std::u16string candidate = Text(RenameItem(list, j)->to);
      if (!SameNoCase(candidate, side)) continue;
      if (!Exists(media) || !Exists(candidate)) {
        result = KVERR_FILEOPEN;
        continue;
      }
      const HRESULT hr = KvFMMeta_ChangeAttachedFilename(candidate.c_str(), media.c_str());
      if (FAILED(hr)) result = hr;
    }
  }
  return result;
}
