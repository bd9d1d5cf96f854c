/*
 * Builds the rows of the explorer's tree and folder views and maps tree paths back to file paths.
 * An item is one block holding attributes, icons, a pointer to a separate kind record, the name
 * and the tab-separated column texts. KvExpNs_Enumerate chooses the source by the parent's kind
 * and fills the caller's list; folders and drives are read here, network levels come from the
 * KvExpNet functions. KvExpNs_FilePath goes the other way and splits the tree path into
 * components, a starred one counting as a single component. Rows from a folder start with icon -1,
 * and KvExpNs_RefreshIcons sets their icons through the storage's shared image list and cache.
 */
#include "tarnk/browse/explorer/expitems.h"

#include <cstring>
#include <map>
#include <vector>

#include "platform/files/findfile.h"
#include "platform/files/volume.h"
#include "platform/gdi/edge.h"
#include "platform/shell/shfileinfo.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"
#include "platform/window/metrics.h"
#include "tarnk/browse/explorer/expnetwork.h"
#include "tarnk/browse/favorites.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/format.h"

namespace {

std::u16string ExpItems_String(UINT id) {
  WCHAR text[128] = {};
  KvLoadString(KVLANG_KERNEL, id, text, 128);
  return text;
}

bool ExpItems_IsLower(char16_t c) { return Plat_ToUpperW(c) != c; }

// Puts exactly one backslash in where a does not end in one: "C:\" and "Work" give "C:\Work", as
// do "C:" and "Work". An empty side yields the other side unchanged.
std::u16string ExpItems_Join(const std::u16string& a, const std::u16string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a.back() == u'\\' ? a + b : a + u"\\" + b;
}

std::u16string ExpItems_DateTime(const FILETIME& utc) {
  FILETIME local{};
  SYSTEMTIME t{};
  // A time that cannot be converted yields a lone tab, which reads as an empty column.
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t)) return u"\t";
  WCHAR text[40] = {};
  KvPrintF(text, 40, u"%04u-%02u-%02u %02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
  return text;
}

// Stops at the first real subfolder. "." and ".." carry the directory attribute too, so without
// the name test nearly every folder would seem to have one. A folder that cannot be opened counts
// as having none.
bool ExpItems_HasSubFolder(const std::u16string& folder) {
  WIN32_FIND_DATAW fd{};
  HANDLE find = FindFirstFileW(ExpItems_Join(folder, u"*.*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    const std::u16string n = fd.cFileName;
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && n != u"." && n != u"..") found = true;
  } while (!found && FindNextFileW(find, &fd));
  FindClose(find);
  return found;
}

std::u16string ExpItems_SizeText(ULONGLONG bytes) {
  WCHAR text[64] = {};
  KvGetByteSizeText(static_cast<LONGLONG>(bytes), text);
  return text;
}

// Column texts are label, type, size and free space, the order KvExpNs_Compare expects. Drives
// without a known type are left out.
void ExpItems_ListDrives(CExpStorageFS* storage, tKVLIST* out) {
  const DWORD mask = GetLogicalDrives();
  for (int d = 0; d < 26; ++d) {
    // Bit 0 of the mask stands for A:, bit 1 for B: and so on, so d is both the bit number and the
    // drive number kept in the kind record.
    if (!(mask & (1u << d))) continue;
    const WCHAR letter = static_cast<WCHAR>(u'A' + d);
    const std::u16string root = std::u16string(1, letter) + u":\\";
    const std::u16string drive = std::u16string(1, letter) + u":";
    const UINT type = GetDriveTypeW(root.c_str());
    UINT typeId = 0;
    switch (type) {
      case DRIVE_REMOVABLE: typeId = 48246; break;
      case DRIVE_FIXED: typeId = 48250; break;
      case DRIVE_REMOTE: typeId = 48247; break;
      case DRIVE_CDROM: typeId = 48249; break;
      case DRIVE_RAMDISK: typeId = 48248; break;
      default: continue;
    }
    const std::u16string typeName = ExpItems_String(typeId);
    WCHAR label[MAX_PATH] = {}, fsName[MAX_PATH] = {};
    bool readable = false;
    // Removable drives are not asked for volume data. Their readable flag stays false, so they
    // also get no subfolder probe.
    if (type != DRIVE_REMOVABLE) {
      readable = GetVolumeInformationW(root.c_str(), label, MAX_PATH, nullptr, nullptr, nullptr, fsName, MAX_PATH) &&
                 fsName[0];
      // A fixed drive whose file system cannot be read, such as an unformatted partition, is not
      // listed. CD and network drives stay in the list even when unreadable.
      if (type == DRIVE_FIXED && !readable) continue;
    }
    SHFILEINFOW info{};
    int icon = -1;
    std::u16string shown = drive;
    if (SHGetFileInfoW(root.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME)) shown = info.szDisplayName;
    tKVEXPKIND kind{};
    kind.kind = EXPKIND_DRIVE;
    kind.drive = static_cast<DWORD>(d);
    WCHAR text[512] = {};
    if (type == DRIVE_FIXED || type == DRIVE_CDROM) {
      const std::u16string volume = KvExpNs_CaseAdjust(label);
      DWORD spc = 0, bps = 0, freeClusters = 0, clusters = 0;
      if (readable && GetDiskFreeSpaceW(root.c_str(), &spc, &bps, &freeClusters, &clusters)) {
        // The cast comes first so that the whole product is computed in 64 bits: 8 sectors of 512
        // bytes times 2,000,000 clusters is 8,192,000,000, too much for a DWORD.
        kind.size = static_cast<ULONGLONG>(spc) * bps * clusters;
        kind.freeBytes = static_cast<ULONGLONG>(spc) * bps * freeClusters;
        KvPrintF(text, 512, u"%s (%s)\t%s\t%s\t%s", volume.c_str(), drive.c_str(), typeName.c_str(),
                 ExpItems_SizeText(kind.size).c_str(), ExpItems_SizeText(kind.freeBytes).c_str());
      } else {
        KvPrintF(text, 512, u"%s (%s)\t%s", volume.c_str(), drive.c_str(), typeName.c_str());
      }
    } else {
      KvPrintF(text, 512, u"%s\t%s", shown.c_str(), typeName.c_str());
    }
    DWORD attributes = 0x190000u;
    if (readable && ExpItems_HasSubFolder(root)) attributes |= EXPATTR_HASSUBFOLDERS;
    if (type == DRIVE_CDROM) icon = storage->iconBase + EXPIMG_CDROM;
    // The callback receives the address of the local kind record before KvExpItem_Append copies
    // it, so what it writes there ends up in the item. The pointer is good for the duration of the
    // call, and the result is ignored.
    if (type == DRIVE_CDROM && storage->callback) {
      _EXPMSG m{};
      m.message = EXPMSG_DRIVEADDED;
      m.value = reinterpret_cast<DWORD_PTR>(&kind);
      HRESULT ignored = 0;
      storage->callback(storage, &m, storage->callbackContext, &ignored);
    }
    KvExpItem_Append(out, attributes, icon, icon, &kind, drive.c_str(), text);
  }
}

// The path inside a favourite's "*...*" component.
std::u16string ExpItems_Unstar(const std::u16string& component) {
  if (component.size() >= 2 && component.front() == u'*' && component.back() == u'*')
    return component.substr(1, component.size() - 2);
  return component;
}

bool ExpItems_IsDrivePath(const std::u16string& p) {
  return p.size() >= 2 && p[1] == u':' && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'));
}

// Backslashes at the front yield empty components: "\\srv\share" becomes "", "", "srv", "share".
// Callers that start joining at index 2 rely on that. A trailing backslash adds no component.
std::vector<std::u16string> ExpItems_Components(const std::u16string& treePath) {
  std::vector<std::u16string> parts;
  size_t at = 0;
  while (at < treePath.size()) {
    std::u16string c = KvExpNs_TreeComponent(treePath, &at);
    parts.push_back(c);
  }
  return parts;
}

std::u16string ExpItems_JoinFrom(const std::vector<std::u16string>& parts, size_t from) {
  std::u16string out;
  // The test is on i, not on out being empty, so empty leading components keep their backslashes:
  // "", "", "srv" joined from 0 gives "\\srv". A start beyond the end gives an empty string.
  for (size_t i = from; i < parts.size(); ++i) out = i == from ? parts[i] : out + u"\\" + parts[i];
  return out;
}

// A favourite's path with the rest of the tree path; a drive keeps its '\'.
std::u16string ExpItems_FavoriteJoin(const std::u16string& favorite, const std::u16string& rest) {
  std::u16string base = favorite;
  if (base.size() == 2 && base[1] == u':') base += u'\\';
  return rest.empty() ? base : ExpItems_Join(base, rest);
}

// The network part after Network Neighborhood: after Entire Network,
// provider and domain when Entire Network follows.
std::u16string ExpItems_NetRest(const CExpStorageFS* s, const std::vector<std::u16string>& parts, size_t nethoodAt) {
  size_t from = nethoodAt + 1;
  // Skips three components: Entire Network itself, the provider and the domain. With Network
  // Neighborhood at 1, from goes from 2 to 5, where the server name stands. A shorter path then
  // yields an empty string.
  if (from < parts.size() && lstrcmpiW(parts[from].c_str(), s->networkLabel) == 0) from += 3;
  return ExpItems_JoinFrom(parts, from);
}

}  // namespace

// The list stores pointers to item blocks it owns, because the blocks differ in length.
// KvExpItem_At therefore reads a pointer per row.
HRESULT KvExpItem_CreateList(tKVLIST** list) {
  return KvList_CreateExZ(list, sizeof(void*), 64, 64, KVLIST_OWNSITEMS, 0, 0, 0);
}

// Assembles the block in a temporary buffer and lets the list make its own copy. The kind record
// is duplicated, so the caller's may be a local variable. S_FALSE means the row was left out for
// lack of memory, so a plain FAILED test does not notice it.
HRESULT KvExpItem_Append(tKVLIST* list, DWORD attributes, int icon, int openIcon, const tKVEXPKIND* kind, LPCWSTR name,
                         LPCWSTR text) {
  if (!list || !name) return E_INVALIDARG;
  const size_t nl = static_cast<size_t>(lstrlenW(name)) + 1;
  // Both lengths include the terminating zero. A zero textLength marks an item without column
  // texts, for which KvExpItem_Column shows the name.
  const size_t tl = text && *text ? static_cast<size_t>(lstrlenW(text)) + 1 : 0;
  // The lengths are stored as WORDs, so anything above 65,535 characters with its terminator would
  // be cut off on storing.
  if (nl > 0xFFFF || tl > 0xFFFF) return E_INVALIDARG;
  tKVEXPKIND* kindCopy = nullptr;
  if (kind) {
    kindCopy = new (std::nothrow) tKVEXPKIND(*kind);
    if (!kindCopy) return S_FALSE;  // the one item is dropped
  }
  // Measured from the text member, not from the size of the struct. Name "D:" and text "Data" take
  // 3 + 5 = 8 characters there, both terminators included.
  const size_t bytes = offsetof(tKVEXPITEM, text) + (nl + tl) * sizeof(WCHAR);
  std::vector<BYTE> block(bytes, 0);
  auto* item = reinterpret_cast<tKVEXPITEM*>(block.data());
  item->attributes = attributes;
  item->icon = icon;
  item->openIcon = openIcon;
  item->kindData = kindCopy;
  item->nameLength = static_cast<WORD>(nl);
  item->textLength = static_cast<WORD>(tl);
  std::memcpy(item->text, name, nl * sizeof(WCHAR));
  if (tl) std::memcpy(item->text + nl, text, tl * sizeof(WCHAR));
  // Until the insert succeeds the kind copy belongs to this function, so the failure path has to
  // delete it. Afterwards the item in the list holds it.
  if (FAILED(KvList_AllocAndInsertItem(list, block.data(), static_cast<DWORD>(bytes), -1, nullptr))) {
    delete kindCopy;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Out-of-range indexes, -1 included, give null, so callers can pass a message's index unchecked
// and test the result.
tKVEXPITEM* KvExpItem_At(const tKVLIST* list, LONG index) {
  if (!list || index < 0 || index >= list->count) return nullptr;
  return static_cast<tKVEXPITEM* const*>(list->items)[index];
}

// Columns count from 0. With text "Data (D:)", tab, "Local", column 1 is "Local" and column 2 is
// empty. The text starts at nameLength because that count covers the name's terminator.
std::u16string KvExpItem_Column(const tKVEXPITEM* item, int n) {
  if (!item->textLength) return n == 0 ? std::u16string(item->text) : std::u16string();
  const std::u16string text(item->text + item->nameLength);
  size_t start = 0;
  for (int i = 0; i < n; ++i) {
    const size_t tab = text.find(u'\t', start);
    if (tab == std::u16string::npos) return std::u16string();
    start = tab + 1;
  }
  const size_t end = text.find(u'\t', start);
  return text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
}

// The kind records are allocations of their own next to the item blocks, so they are deleted
// before the list drops its rows. The list itself remains and can be filled again.
void KvExpItem_ClearList(tKVLIST* list) {
  if (!list) return;
  for (LONG i = 0; i < list->count; ++i) {
    tKVEXPITEM* item = KvExpItem_At(list, i);
    delete item->kindData;
    item->kindData = nullptr;
  }
  KvList_DeleteList(list, 0, -1, TRUE);
}

// Network computers and shares can be opened whatever their attributes say, while the documents
// entry is refused even with the directory bit. The favourites code uses this test to decide what
// may be added.
bool KvExpNs_HasChildren(DWORD kind, DWORD attributes) {
  if (kind == EXPKIND_NETCOMPUTER || kind == EXPKIND_SHARE) return true;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) && kind != EXPKIND_DOCUMENTS;
}

bool KvExpNs_IsContainer(DWORD kind, DWORD attributes) {
  switch (kind) {
    case EXPKIND_DESKTOP:
    case EXPKIND_DOCUMENTS:
    case EXPKIND_FAVORITES:
    case EXPKIND_FAVORITE:
    case EXPKIND_DRIVE:
    case EXPKIND_FILE:
    case EXPKIND_ROOT: return (attributes & EXPATTR_CONTAINER) != 0;
    default: return false;
  }
}

// Text with any lower-case letter is taken as deliberately written and returned as it is.
// Otherwise all but the first character are lowered: "PROGRAM FILES" becomes "Program files",
// while "MyDir" stays.
std::u16string KvExpNs_CaseAdjust(const std::u16string& text) {
  for (char16_t c : text)
    if (ExpItems_IsLower(c)) return text;
  std::u16string out = text;
  for (size_t i = 1; i < out.size(); ++i) out[i] = Plat_ToLowerW(out[i]);
  return out;
}

// Returns the component at *at and moves *at past it and its separator, so repeated calls walk the
// path. "Desktop\*C:\Work*\Sub" yields "Desktop", "*C:\Work*" and "Sub".
std::u16string KvExpNs_TreeComponent(const std::u16string& treePath, size_t* at) {
  size_t i = *at;
  size_t end;
  if (i < treePath.size() && treePath[i] == u'*') {
    const size_t close = treePath.find(u'*', i + 1);
    // A star that is not closed makes the rest of the path one component.
    end = close == std::u16string::npos ? treePath.size() : close + 1;
  } else {
    end = treePath.find(u'\\', i);
    if (end == std::u16string::npos) end = treePath.size();
  }
  std::u16string part = treePath.substr(i, end - i);
  *at = end < treePath.size() && treePath[end] == u'\\' ? end + 1 : end;
  return part;
}

// Returns the number of rows added, or -1 if the folder cannot be opened; 0 is thus a folder with
// nothing to show. Rows are appended unsorted, so callers sort afterwards.
LONG KvExpNs_ListFolder(CExpStorageFS* storage, const std::u16string& folder, tKVLIST* list) {
  WIN32_FIND_DATAW fd{};
  HANDLE find = FindFirstFileW(ExpItems_Join(folder, u"*.*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return -1;
  const std::u16string fileType = ExpItems_String(48254), folderType = ExpItems_String(48253);
  LONG added = 0;
  do {
    const std::u16string name = fd.cFileName;
    // In a do-while loop, continue jumps to the condition, so FindNextFileW still advances past
    // skipped entries.
    if (name == u"." || name == u".." || (fd.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) continue;
    const std::u16string path = ExpItems_Join(folder, name);
    SHFILEINFOW info{};
    // With SHGFI_USEFILEATTRIBUTES the shell answers from the name and the attributes passed in
    // and does not open the file.
    SHGetFileInfoW(path.c_str(), fd.dwFileAttributes, &info, sizeof info,
                   SHGFI_DISPLAYNAME | SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES);
    const std::u16string shown = info.szDisplayName[0] ? std::u16string(info.szDisplayName) : name;
    tKVEXPKIND kind{};
    kind.kind = EXPKIND_FILE;
    kind.lastWrite = fd.ftLastWriteTime;
    DWORD attributes = fd.dwFileAttributes & 0xFFFFu;
    std::u16string text;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      attributes |= EXPATTR_CONTAINER;
      if (ExpItems_HasSubFolder(path)) attributes |= EXPATTR_HASSUBFOLDERS;
      const std::u16string type = info.szTypeName[0] ? std::u16string(info.szTypeName) : folderType;
      // The two tabs leave the size column empty for folders, so type and date stay in columns 2
      // and 3 as they are for files.
      text = shown + u"\t\t" + type + u"\t" + ExpItems_DateTime(fd.ftLastWriteTime);
    } else {
      ULONGLONG size = (static_cast<ULONGLONG>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
      if (size <= 1024) size = 1024;  // small files show as one kilobyte and sort together
      kind.size = size;
      std::u16string type = info.szTypeName;
      // Without a type name from the shell, the extension in capitals goes into the resource
      // pattern, for example "TXT " for "notes.txt". A name with no dot, or one ending in a dot,
      // keeps an empty type.
      if (type.empty()) {
        const size_t dot = name.rfind(u'.');
        if (dot != std::u16string::npos && dot + 1 < name.size()) {
          std::u16string ext = name.substr(dot + 1);
          for (auto& c : ext) c = Plat_ToUpperW(c);
          WCHAR t[128] = {};
          KvPrintF(t, 128, fileType.c_str(), (ext + u" ").c_str());
          type = t;
        }
      }
      text = shown + u"\t" + ExpItems_SizeText(size) + u"\t" + type + u"\t" + ExpItems_DateTime(fd.ftLastWriteTime);
    }
    // A row that could not be stored is not counted, and the listing goes on with the next entry.
    if (KvExpItem_Append(list, attributes, -1, -1, &kind, name.c_str(), text.c_str()) == S_OK) ++added;
  } while (FindNextFileW(find, &fd));
  FindClose(find);
  (void)storage;
  return added;
}

namespace {

int ExpItems_CompareChildren(DWORD_PTR, const void* a, const void* b) {
  // Owning lists hand the item pointers themselves.
  const auto* x = static_cast<const tKVEXPITEM*>(a);
  const auto* y = static_cast<const tKVEXPITEM*>(b);
  const bool fx = x->attributes & FILE_ATTRIBUTE_DIRECTORY, fy = y->attributes & FILE_ATTRIBUTE_DIRECTORY;
  if (fx != fy) return fx ? -1 : 1;
  return lstrcmpiW(KvExpItem_Column(x, 0).c_str(), KvExpItem_Column(y, 0).c_str());
}

int ExpItems_Sign(long long v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

void KvExpNs_SortChildren(tKVLIST* list) {
  if (list && list->count > 1) KvList_HeapSort(list, 0, ExpItems_CompareChildren);
}

// The column counts from 1 and its sign gives the direction: -3 is column 3 descending.
// KvExpItem_Column counts from 0, hence the offsets below. The branch is chosen by the kind of a
// alone, so both items should come from the same listing.
int KvExpNs_Compare(const tKVEXPITEM* a, const tKVEXPITEM* b, int column) {
  const int dir = column < 0 ? -1 : 1;
  const int c = column < 0 ? -column : column;
  const DWORD kind = KvExpItem_Kind(a);
  if (kind == EXPKIND_DRIVE) {
    const tKVEXPKIND* x = a->kindData;
    const tKVEXPKIND* y = b->kindData;
    int r = 0;
    if (c == 2) r = lstrcmpW(KvExpItem_Column(a, 1).c_str(), KvExpItem_Column(b, 1).c_str());
    else if (c == 3) r = x->size < y->size ? -1 : (x->size > y->size ? 1 : 0);
    else if (c == 4) r = x->freeBytes < y->freeBytes ? -1 : (x->freeBytes > y->freeBytes ? 1 : 0);
    // Equal values fall back to the drive number. Widening to signed first makes 2 - 3 come out as
    // -1 instead of wrapping round as unsigned.
    if (!r) r = ExpItems_Sign(static_cast<long long>(x->drive) - static_cast<long long>(y->drive));
    return dir * r;
  }
  // The range test relies on the network kinds having consecutive values. The Entire Network row
  // is decided before dir is applied, so it stays first in both directions.
  if (kind >= EXPKIND_ENTIRENET && kind <= EXPKIND_SHARE) {
    if (kind == EXPKIND_ENTIRENET) return -1;
    if (KvExpItem_Kind(b) == EXPKIND_ENTIRENET) return 1;
    return dir * lstrcmpW(KvExpItem_Column(a, c - 1).c_str(), KvExpItem_Column(b, c - 1).c_str());
  }
  // Folder view: folders before files ascending, after them descending.
  const bool fa = a->attributes & FILE_ATTRIBUTE_DIRECTORY, fb = b->attributes & FILE_ATTRIBUTE_DIRECTORY;
  if (fa != fb) return dir * (fa ? -1 : 1);
  const int byName = lstrcmpiW(KvExpItem_Column(a, 0).c_str(), KvExpItem_Column(b, 0).c_str());
  int r = 0;
  const tKVEXPKIND* x = a->kindData;
  const tKVEXPKIND* y = b->kindData;
  if (c == 2 && x && y) r = x->size < y->size ? -1 : (x->size > y->size ? 1 : 0);
  else if (c == 3) r = lstrcmpW(KvExpItem_Column(a, 2).c_str(), KvExpItem_Column(b, 2).c_str());
  else if (c == 4 && x && y) {
    const ULONGLONG tx = (static_cast<ULONGLONG>(x->lastWrite.dwHighDateTime) << 32) | x->lastWrite.dwLowDateTime;
    const ULONGLONG ty = (static_cast<ULONGLONG>(y->lastWrite.dwHighDateTime) << 32) | y->lastWrite.dwLowDateTime;
    r = tx < ty ? -1 : (tx > ty ? 1 : 0);
  }
  // Equal values, column 1 and missing kind records all end up at the name, compared without case.
  // The direction applies to this fallback too.
  if (!r) r = byName;
  return dir * r;
}

// The item's kind decides how the tree path is read; component 0 is the desktop label. Network
// levels give provider and domain names or the tree path itself, not something that can be opened
// as a file.
std::u16string KvExpNs_FilePath(const CExpStorageFS* s, const tKVEXPITEM* item, const std::u16string& treePath) {
  if (!item) return std::u16string();
  const std::vector<std::u16string> parts = ExpItems_Components(treePath);
  switch (KvExpItem_Kind(item)) {
    case 0: return std::u16string();
    case EXPKIND_DESKTOP:
    case EXPKIND_NETHOOD:
    case EXPKIND_ENTIRENET: return treePath;
    case EXPKIND_COMPUTER: return ExpItems_JoinFrom(parts, 1);
    case EXPKIND_DOCUMENTS: return s->documentsPath;
    case EXPKIND_FAVORITES: return s->favoritesLabel;
    case EXPKIND_FAVORITE:
    case EXPKIND_DRIVE:
    case EXPKIND_FILE: {
      // By the component after the desktop label.
      for (size_t i = 1; i < parts.size(); ++i) {
        // A starred component other than the favourites folder carries the favourite's own path,
        // so what stands before it is dropped: "Desktop\*My Favorites*\*C:\Work*\Sub" gives
        // "C:\Work\Sub". It is tested ahead of the labels.
        if (parts[i].size() >= 2 && parts[i].front() == u'*' && parts[i] != u"*My Favorites*")
          return ExpItems_FavoriteJoin(ExpItems_Unstar(parts[i]), ExpItems_JoinFrom(parts, i + 1));
      }
      if (parts.size() < 2) return treePath;
      const std::u16string& top = parts[1];
      if (lstrcmpiW(top.c_str(), s->nethoodLabel) == 0) return u"\\\\" + ExpItems_NetRest(s, parts, 1);
      if (lstrcmpiW(top.c_str(), s->computerLabel) == 0) return ExpItems_FavoriteJoin(ExpItems_JoinFrom(parts, 2), u"");
      if (lstrcmpiW(top.c_str(), s->documentsLabel) == 0)
        return ExpItems_Join(s->documentsPath, ExpItems_JoinFrom(parts, 2));
      // The label is checked for being set first, since an empty one would equal an empty
      // component.
      if (s->rootLabel[0] && lstrcmpiW(top.c_str(), s->rootLabel) == 0)
        return ExpItems_Join(s->rootPath, ExpItems_JoinFrom(parts, 2));
      // What matches no label is an ordinary entry of the desktop folder, so its path continues
      // from there.
      return ExpItems_Join(s->desktopPath, ExpItems_JoinFrom(parts, 1));
    }
    case EXPKIND_PROVIDER:
    case EXPKIND_DOMAIN: return ExpItems_JoinFrom(parts, 3);
    case EXPKIND_NETCOMPUTER: {
      // Both ways lead to provider\domain\computer. Under Entire Network the tree path already
      // names all three; directly under Network Neighborhood the storage's own provider and domain
      // are put in front.
      if (parts.size() > 2 && lstrcmpiW(parts[2].c_str(), s->networkLabel) == 0) return ExpItems_JoinFrom(parts, 3);
      WCHAR out[MAX_PATH * 2] = {};
      KvPrintF(out, MAX_PATH * 2, u"%s\\%s\\%s", s->providerName, s->domainName, ExpItems_JoinFrom(parts, 2).c_str());
      return out;
    }
    case EXPKIND_SHARE: {
      for (size_t i = 1; i < parts.size(); ++i)
        if (parts[i].size() >= 2 && parts[i].front() == u'*' && parts[i] != u"*My Favorites*")
          return u"\\\\" + ExpItems_Unstar(parts[i]).substr(ExpItems_Unstar(parts[i]).rfind(u'\\') == 0 ? 1 : 0);
      return u"\\\\" + ExpItems_NetRest(s, parts, 1);
    }
    case EXPKIND_ROOT: return s->rootPath;
    default: return std::u16string();
  }
}

// Starts from KvExpNs_FilePath and drops leading components by kind. A network computer arrives as
// provider\domain\srv, and joining from index 2 turns that into "\\srv".
std::u16string KvExpNs_ParentPath(const CExpStorageFS* s, const tKVEXPITEM* item, const std::u16string& treePath) {
  const std::u16string p = KvExpNs_FilePath(s, item, treePath);
  const std::vector<std::u16string> parts = ExpItems_Components(p);
  switch (KvExpItem_Kind(item)) {
    case EXPKIND_NETHOOD:
    case EXPKIND_DOMAIN: return ExpItems_JoinFrom(parts, 1);
    case EXPKIND_ENTIRENET: return ExpItems_JoinFrom(parts, 2);
    case EXPKIND_FILE:
    case EXPKIND_NETCOMPUTER:
      if (ExpItems_IsDrivePath(p) || (!p.empty() && p[0] == u'\\')) return p;
      return u"\\\\" + ExpItems_JoinFrom(parts, 2);
    default: return p;
  }
}

// Without a parent the result is the desktop row alone. columnSet tells the caller which columns
// fit: 1 for drives, 2 for network levels, 0 for the rest. Rows that fail to append are left out
// without an error.
HRESULT KvExpNs_Enumerate(CExpStorageFS* s, const tKVEXPITEM* parent, const std::u16string& treePath, tKVLIST* out,
                          int* columnSet) {
  *columnSet = 0;
  const int base = s->iconBase;
  if (!parent) {
    KvExpItem_Append(out, 0x1F0000u, base + EXPIMG_DESKTOP, base + EXPIMG_DESKTOP, nullptr, s->desktopLabel, nullptr);
    tKVEXPITEM* desktop = KvExpItem_At(out, out->count - 1);
    // The desktop row is appended without a kind record and gets it here. The test also covers a
    // failed append, where the last row is absent or already has its kind.
    if (desktop && !desktop->kindData) {
      desktop->kindData = new (std::nothrow) tKVEXPKIND{};
      if (desktop->kindData) desktop->kindData->kind = EXPKIND_DESKTOP;
    }
    return S_OK;
  }
  auto special = [&](DWORD kind, DWORD attributes, int icon, int openIcon, LPCWSTR name, LPCWSTR text) {
    tKVEXPKIND k{};
    k.kind = kind;
    KvExpItem_Append(out, attributes, icon, openIcon, &k, name, text);
  };
  WCHAR text[256] = {};
  switch (KvExpItem_Kind(parent)) {
    case EXPKIND_DESKTOP: {
      // The desktop folder's files are sorted before the fixed entries are appended, so those
      // follow in the order given here and are not mixed in.
      if (s->desktopPath[0] && KvExpNs_ListFolder(s, s->desktopPath, out) > 0) KvExpNs_SortChildren(out);
      KvPrintF(text, 256, u"%s\t\t%s", s->computerLabel, s->systemLabel);
      special(EXPKIND_COMPUTER, 0x1F0000u, base + EXPIMG_COMPUTER, base + EXPIMG_COMPUTER, s->computerLabel, text);
      if (s->documentsPath[0]) {
        KvPrintF(text, 256, u"%s\t\t%s", s->documentsLabel, s->systemLabel);
        special(EXPKIND_DOCUMENTS, 0x1D0000u, s->folderIcon, s->folderOpenIcon, s->documentsLabel, text);
      }
      // Bit 0 of SM_NETWORK is set when a network is present.
      if (GetSystemMetrics(SM_NETWORK) & 1)
        special(EXPKIND_NETHOOD, 0x1F0000u, base + EXPIMG_NETHOOD, base + EXPIMG_NETHOOD, s->nethoodLabel, nullptr);
      // An existing but empty list still shows the folder, with different attributes. The starred
      // name is the fixed text KvExpNs_FilePath compares with; the label is just the shown text.
      if (s->favorites)
        special(EXPKIND_FAVORITES, s->favorites->count ? 0x1F0000u : 0x1D0000u, base + EXPIMG_FAVORITE,
                base + EXPIMG_FAVORITEOPEN, u"*My Favorites*", s->favoritesLabel);
      if (s->rootPath[0]) {
        KvPrintF(text, 256, u"%s\t\t%s", s->rootLabel, s->systemLabel);
        special(EXPKIND_ROOT, 0x1F0000u, s->folderIcon, base + EXPIMG_FAVORITEOPEN, s->rootLabel, text);
      }
      return S_OK;
    }
    case EXPKIND_COMPUTER:
      *columnSet = 1;
      ExpItems_ListDrives(s, out);
      return S_OK;
    case EXPKIND_FAVORITES:
      for (LONG i = 0; s->favorites && i < s->favorites->count; ++i) {
        const tKVEXPFAVORITE* f = KvExpFav_At(s->favorites, i);
        const std::u16string path = ExpItems_Unstar(f->text);
        DWORD attributes = EXPATTR_CONTAINER;
        // Favourites without a drive or a leading backslash are network names, marked as
        // expandable without a probe. The others are searched for a subfolder.
        if (!(ExpItems_IsDrivePath(path) || (!path.empty() && path[0] == u'\\')) || ExpItems_HasSubFolder(path))
          attributes |= EXPATTR_HASSUBFOLDERS;
        // The item is named by the starred path, so a tree path carries the target with it. Column
        // 0 shows the favourite's name, by which ExpFavStore_Find looks it up.
        special(EXPKIND_FAVORITE, attributes, base + EXPIMG_FAVORITE, base + EXPIMG_FAVORITEOPEN, f->text,
                KvExpFav_Name(f));
      }
      return S_OK;
    case EXPKIND_FAVORITE: {
      const std::u16string path = ExpItems_Unstar(parent->text);
      // A favourite that is neither a drive path nor starts with a backslash is read as a server
      // name, and its shares are listed instead of files.
      if (ExpItems_IsDrivePath(path) || (!path.empty() && path[0] == u'\\')) {
        if (KvExpNs_ListFolder(s, ExpItems_FavoriteJoin(path, u""), out) < 0) return EXPRESULT_CANNOTLIST;
        KvExpNs_SortChildren(out);
        return S_OK;
      }
      *columnSet = 2;
      return KvExpNet_ListShares(s, u"\\\\" + path, out);
    }
    case EXPKIND_NETHOOD:
    case EXPKIND_ENTIRENET:
    case EXPKIND_PROVIDER:
    case EXPKIND_DOMAIN:
    case EXPKIND_NETCOMPUTER:
      *columnSet = 2;
      return KvExpNet_Enumerate(s, parent, treePath, out);
    case EXPKIND_DOCUMENTS:
    case EXPKIND_ROOT:
    case EXPKIND_DRIVE:
    case EXPKIND_FILE:
    case EXPKIND_SHARE: {
      std::u16string path = KvExpNs_FilePath(s, parent, treePath);
      if (path.size() == 2 && path[1] == u':') path += u'\\';
      if (KvExpNs_ListFolder(s, path, out) < 0) {
        // On failure the caller's list is emptied, including rows it held before the call.
        KvExpItem_ClearList(out);
        return EXPRESULT_CANNOTLIST;
      }
      KvExpNs_SortChildren(out);
      return S_OK;
    }
    default: return S_OK;
  }
}

// Drives and files are the kinds handled; the others keep the icons they were created with. A CD
// drive keeps the image set by ExpItems_ListDrives.
HRESULT KvExpNs_RefreshIcons(CExpStorageFS* s, tKVEXPITEM* item, const std::u16string& path) {
  const DWORD kind = KvExpItem_Kind(item);
  if (kind != EXPKIND_DRIVE && kind != EXPKIND_FILE) return S_OK;
  if (kind == EXPKIND_DRIVE && item->icon == s->iconBase + EXPIMG_CDROM) return S_OK;
  const bool container = KvExpNs_IsContainer(kind, item->attributes);
  // The cache maps "D:" or "F:" plus the shell's type name to an image index, the prefix keeping
  // containers and files with the same type name apart. It may be null, and then each call adds an
  // image.
  auto* cache = static_cast<std::map<std::u16string, int>*>(s->iconCache);
  SHFILEINFOW info{};
  int index = -1;
  if (SHGetFileInfoW(path.c_str(), item->attributes & 0xFFFFu, &info, sizeof info,
                     SHGFI_ICON | SHGFI_SMALLICON | SHGFI_TYPENAME) &&
      info.hIcon) {
    // One image per kind of file: the list grows with the kinds, not the files.
    const std::u16string key = std::u16string(container ? u"D:" : u"F:") + info.szTypeName;
    auto found = cache ? cache->find(key) : std::map<std::u16string, int>::iterator();
    if (cache && found != cache->end()) {
      index = found->second;
    } else {
      index = ImageList_ReplaceIcon(s->imageList, -1, info.hIcon);
      if (index >= 0) {
        s->imageCount = ImageList_GetImageCount(s->imageList);
        if (cache) (*cache)[key] = index;
      }
    }
    // SHGetFileInfoW hands the icon over to the caller and the image list keeps its own copy, so
    // the handle is destroyed on a cache hit as well.
    DestroyIcon(info.hIcon);
  }
  // The index is still -1 if the shell gave no icon or the image could not be added. Containers
  // then get the folder pair. For files openIcon is read from item->icon, so the first assignment
  // has to come first.
  if (index < 0) {
    item->icon = container ? s->folderIcon : s->iconBase + EXPIMG_NOICON;
    item->openIcon = container ? s->folderOpenIcon : item->icon;
  } else {
    item->icon = item->openIcon = index;
  }
  return S_OK;
}
