/*
 * Creates the file-system storage behind the explorer control and answers the control's messages.
 * GetCExpStorageFS fills in the labels, paths, column texts and image list up front, and the
 * message handler then reads them. Message offers each record to the client's callback first; what
 * the callback declines is answered from those fields or passed on to the namespace, file
 * operation, favourites or preview functions. Answers travel back in the same record, often in the
 * field that carried the question. OnLastRelease frees what the storage owns.
 */
#include "tarnk/browse/explorer/expstorage.h"

#include <map>
#include <new>
#include <string>

#include "platform/files/file.h"
#include "platform/files/shellfolder.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/edge.h"
#include "platform/gdi/object.h"
#include "platform/modules/module.h"
#include "platform/registry/registry.h"
#include "platform/shell/shfileinfo.h"
#include "platform/unicode.h"
#include "tarnk/browse/explorer/expitems.h"
#include "tarnk/browse/explorer/expnetwork.h"
#include "tarnk/browse/explorer/expops.h"
#include "tarnk/browse/explorer/expwindow.h"
#include "tarnk/browse/favorites.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/language/langimages.h"

namespace {

// The capacity counts the terminator and must be at least 1, since capacity - 1 is unsigned.
// Longer text is cut: a capacity of 70 keeps 69 characters.
void ExpStorage_Copy(WCHAR* out, size_t capacity, const std::u16string& text) {
  const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  text.copy(out, n);
  out[n] = 0;
}

void ExpStorage_String(UINT id, WCHAR* out, size_t capacity) {
  // Zeroed first, so a load that writes nothing yields an empty string.
  WCHAR text[260] = {};
  KvLoadString(KVLANG_KERNEL, id, text, 260);
  ExpStorage_Copy(out, capacity, text);
}

// The display name registered for a class id, else the default string.
void ExpStorage_ClassLabel(LPCWSTR clsid, UINT fallback, WCHAR* out, size_t capacity) {
  // Tried in order, so a user's own name for the class wins over the machine-wide one.
  static const struct {
    HKEY root;
    const char16_t* format;
  } kPlaces[] = {{HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\CLSID\\"},
                 {HKEY_CURRENT_USER, u"Software\\Classes\\CLSID\\"},
                 {HKEY_LOCAL_MACHINE, u"Software\\Classes\\CLSID\\"}};
  for (const auto& p : kPlaces) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(p.root, (std::u16string(p.format) + clsid).c_str(), 0, 0x20019, &key) != 0) continue;
    WCHAR value[260] = {};
    // One character is held back from the size because registry strings need not be stored with a
    // terminator; the zeroed last element then ends the text. A value too long for the buffer
    // fails, and the next place is tried.
    DWORD bytes = sizeof value - sizeof(WCHAR), type = 0;
    const LSTATUS r = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
    RegCloseKey(key);
    // An empty name counts as missing, so the search goes on.
    if (r == 0 && value[0]) {
      ExpStorage_Copy(out, capacity, value);
      return;
    }
  }
  ExpStorage_String(fallback, out, capacity);
}

// On failure the output is left as it was; the callers pass zero-initialised fields, which then
// stay empty.
void ExpStorage_RegText(LPCWSTR subKey, LPCWSTR name, WCHAR* out, size_t capacity) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, 0x20019, &key) != 0) return;
  WCHAR value[260] = {};
  DWORD bytes = 520 - sizeof(WCHAR), type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) == 0)
    ExpStorage_Copy(out, capacity, value);
  RegCloseKey(key);
}

// A shell folder's path and display name; the ordinary name when either fails.
void ExpStorage_ShellLabel(int csidl, UINT fallback, WCHAR* label, WCHAR* pathOut) {
  WCHAR path[MAX_PATH] = {};
  SHFILEINFOW info{};
  if (SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path)) && path[0] &&
      SHGetFileInfoW(path, 0, &info, sizeof info, SHGFI_DISPLAYNAME) && info.szDisplayName[0]) {
    ExpStorage_Copy(label, EXPLABEL_CHARS, info.szDisplayName);
    // Written only together with the shell's label: when the fallback string is used, the path
    // stays empty even if the folder was found.
    if (pathOut) ExpStorage_Copy(pathOut, MAX_PATH, path);
    return;
  }
  ExpStorage_String(fallback, label, EXPLABEL_CHARS);
}

// The shell goes by the name and the given attributes alone, so the path need not exist. The
// result is a position in the whole image list, not an offset from iconBase.
int ExpStorage_ShellIcon(CExpStorageFS* s, LPCWSTR path, DWORD attributes) {
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(path, attributes, &info, sizeof info, SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES) ||
      !info.hIcon)
    return s->iconBase + EXPIMG_NOICON;
  // Index -1 appends. The list keeps its own copy of the picture, so the icon handle is destroyed
  // whether or not the append worked.
  const int index = ImageList_ReplaceIcon(s->imageList, -1, info.hIcon);
  DestroyIcon(info.hIcon);
  return index < 0 ? s->iconBase + EXPIMG_NOICON : index;
}

// The storage's fourteen pictures in the kernel's language module.
constexpr int kExpNodeStrip = 380;

void ExpStorage_Images(CExpStorageFS* s, const _initexpstorage* init) {
  s->iconBase = 0;  // this platform has no system image list to copy: the storage's own come first
  const int given = init && init->images ? ImageList_GetImageCount(init->images) : 0;
  // A copy is taken because the storage destroys its list at the end, and the client's must
  // survive that. A null or empty client list, or a failed copy, leads to the built-in strip
  // instead.
  if (given > 0) s->imageList = KvImageList_Duplicate(init->images);
  if (!s->imageList) {
    s->imageList = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 32, 32);
    if (!s->imageList) return;
    // The language module's strip of the storage's own pictures; magenta
    // shows through.
    if (HBITMAP strip = KvLoadBitmap(KvKernelLang(), MAKEINTRESOURCEW(kExpNodeStrip))) {
      ImageList_AddMasked(s->imageList, strip, RGB(255, 0, 255));
      DeleteObject(strip);
    }
  }
  // Keep the storage's images exactly at iconBase .. iconBase + 13; a
  // missing picture is left clear, its mask all transparent.
  static const WORD kClearMask[16] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                      0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  // A list of 10 pictures gets 4 clear ones, so icons appended later start at 14 and never take a
  // number reserved for the storage's own kinds.
  while (ImageList_GetImageCount(s->imageList) < EXPIMG_COUNT) {
    HBITMAP one = CreateBitmap(16, 16, 1, 32, nullptr);
    HBITMAP mask = CreateBitmap(16, 16, 1, 1, kClearMask);
    const bool added = one && mask && ImageList_Add(s->imageList, one, mask) >= 0;
    if (one) DeleteObject(one);
    if (mask) DeleteObject(mask);
    // Without this exit a failing add would leave the count unchanged and the loop would never
    // end.
    if (!added) break;
  }
  ImageList_SetBkColor(s->imageList, CLR_NONE);
  s->folderIcon = ExpStorage_ShellIcon(s, u"Z:\\", FILE_ATTRIBUTE_DIRECTORY);
  s->folderOpenIcon = s->folderIcon;
  // Counted last, so that a folder icon just appended is included.
  s->imageCount = ImageList_GetImageCount(s->imageList);
}

}  // namespace

// The caller owns the returned list and must destroy it. The function is looked up at run time, so
// a library without it gives null.
extern "C" HIMAGELIST KvImageList_Duplicate(HIMAGELIST list) {
  HMODULE module = LoadLibraryW(u"COMCTL32.DLL");
  if (!module) return nullptr;
  using DuplicateProc = HIMAGELIST (*)(HIMAGELIST);
  auto duplicate = reinterpret_cast<DuplicateProc>(GetProcAddress(module, "ImageList_Duplicate"));
  HIMAGELIST copy = duplicate ? duplicate(list) : nullptr;
  FreeLibrary(module);
  return copy;
}

extern "C" IExpStorage* GetCExpStorageFS(EXPSTORAGECALLBACK callback, DWORD_PTR context, const _initexpstorage* init) {
  auto* s = new (std::nothrow) CExpStorageFS();
  if (!s) return nullptr;
  s->callback = callback;
  s->callbackContext = context;
  // May be null when memory is short; creation goes on, and deleting a null map at the end does
  // nothing.
  s->iconCache = new (std::nothrow) std::map<std::u16string, int>();
  ExpStorage_ShellLabel(CSIDL_DESKTOPDIRECTORY, 48241, s->desktopLabel, s->desktopPath);
  ExpStorage_ShellLabel(CSIDL_PERSONAL, 48242, s->documentsLabel, s->documentsPath);
  ExpStorage_ShellLabel(6, 48243, s->favoritesLabel, nullptr);
  ExpStorage_ShellLabel(18, 48244, s->networkLabel, nullptr);
  ExpStorage_ShellLabel(37, 48245, s->systemLabel, nullptr);
  ExpStorage_String(48255, s->fileColumns, EXPLABEL_CHARS);
  ExpStorage_String(48256, s->driveColumns, EXPLABEL_CHARS);
  ExpStorage_String(48257, s->networkColumns, EXPLABEL_CHARS);
  // The client's column texts replace the defaults loaded above; a null field keeps the default.
  if (init && init->fileColumns) ExpStorage_Copy(s->fileColumns, EXPLABEL_CHARS, init->fileColumns);
  if (init && init->driveColumns) ExpStorage_Copy(s->driveColumns, EXPLABEL_CHARS, init->driveColumns);
  if (init && init->networkColumns) ExpStorage_Copy(s->networkColumns, EXPLABEL_CHARS, init->networkColumns);
  // Needs both labels already set. Two labels of at most 69 characters and the backslash make 139,
  // which fits the 142-character field.
  const std::u16string docsTree = std::u16string(s->desktopLabel) + u"\\" + s->documentsLabel;
  ExpStorage_Copy(s->documentsTreePath, sizeof s->documentsTreePath / sizeof(WCHAR), docsTree);
  // Labels the namespace needs on any thread are all fixed here, once.
  ExpStorage_ClassLabel(u"{20D04FE0-3AEA-1069-A2D8-08002B30309D}", 48258, s->computerLabel, EXPLABEL_CHARS);
  ExpStorage_ClassLabel(u"{208D2C60-3AEA-1069-A2D7-08002B30309D}", 48259, s->nethoodLabel, EXPLABEL_CHARS);
  ExpStorage_RegText(u"SYSTEM\\CurrentControlSet\\Services\\LanmanWorkstation\\networkprovider", u"name",
                     s->providerName, 260);
  ExpStorage_RegText(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", u"DefaultDomainName",
                     s->domainName, 260);
  ExpStorage_Images(s, init);
  return s;
}

void CExpStorageFS::OnLastRelease() {
  if (imageList) ImageList_Destroy(imageList);
  if (favorites) KvList_Destroy(favorites);
  // The field is a void pointer, so it must be cast back to the exact map type for the destructor
  // to run.
  delete static_cast<std::map<std::u16string, int>*>(iconCache);
  delete this;
}

// Returns E_POINTER for a null record. Which fields are inputs and which are answers differs by
// message, so each case has its own contract.
HRESULT CExpStorageFS::Message(_EXPMSG* m) {
  if (!m) return E_POINTER;
  if (callback) {
    HRESULT result = S_OK;
    // A nonzero return ends the message here, with S_OK if the callback set no result. On zero,
    // the switch below works on the same record, including any change the callback made to it.
    if (callback(this, m, callbackContext, &result)) return result;
  }
  auto item = [&]() { return KvExpItem_At(m->items, static_cast<LONG>(m->index)); };
  // The caller's buffer must hold MAX_PATH characters. A null buffer is skipped and the message
  // still succeeds.
  auto out = [&](const std::u16string& text) {
    if (m->buffer) ExpStorage_Copy(m->buffer, MAX_PATH, text);
  };
  switch (m->message) {
    case EXPMSG_QUERYCAPS: m->value = 1; return S_OK;
    case EXPMSG_ENUMCHILDREN: {
      auto* target = reinterpret_cast<tKVLIST*>(m->value);
      if (!target) return E_INVALIDARG;
      int set = 0;
      const HRESULT hr = KvExpNs_Enumerate(this, m->items ? item() : nullptr, m->path ? m->path : u"", target, &set);
      // The index named the parent item on the way in and is overwritten with the set number, even
      // when the enumeration fails.
      m->index = set;
      return hr;
    }
    case EXPMSG_GETFILEPATH:
      out(m->items ? KvExpNs_FilePath(this, item(), m->path ? m->path : u"") : std::u16string());
      return S_OK;
    case EXPMSG_GETIMAGELIST:
      // Hands out the storage's own handle, not a copy: the caller must not destroy it, and it
      // dies with the storage. A zero value asks only for the base index.
      if (m->value) *reinterpret_cast<HIMAGELIST*>(m->value) = imageList;
      m->index = iconBase;
      return S_OK;
    case EXPMSG_FREEITEM:
      if (tKVEXPITEM* it = item()) {
        // Frees the kind record but not the item itself. Clearing the pointer makes a repeated
        // message harmless.
        delete it->kindData;
        it->kindData = nullptr;
      }
      return S_OK;
    case EXPMSG_QUERYDROPLIST: m->value = 0; return S_OK;
    case EXPMSG_QUERYDROPTREE: m->value = 1; return S_OK;
    case EXPMSG_GETCOLUMNS: {
      const WCHAR* sets[] = {fileColumns, driveColumns, networkColumns};
      if (m->index < 0 || m->index > 2) return E_NOTIMPL;
      // The buffer is replaced with a pointer into the storage, so the caller must neither free
      // nor write through it, nor keep it longer than the storage.
      m->buffer = const_cast<WCHAR*>(sets[m->index]);
      return S_OK;
    }
    case EXPMSG_COMPARE:
      // The path and buffer fields carry item records here, not text. Widening through LONG_PTR
      // keeps the sign, so a result of -1 is still -1 when the caller casts it back.
      m->value = static_cast<DWORD_PTR>(static_cast<LONG_PTR>(
          KvExpNs_Compare(reinterpret_cast<const tKVEXPITEM*>(m->path), reinterpret_cast<const tKVEXPITEM*>(m->buffer),
                          static_cast<int>(static_cast<LONG_PTR>(m->value)))));
      return S_OK;
    case EXPMSG_SETROOT:
      // Here the buffer is an input: the label comes in path and the root's path in buffer. A null
      // one clears its field.
      ExpStorage_Copy(rootLabel, EXPLABEL_CHARS, m->path ? m->path : u"");
      ExpStorage_Copy(rootPath, MAX_PATH, m->buffer ? m->buffer : u"");
      return S_OK;
    // These three paths are joined from labels fixed at creation, so they are display paths, not
    // file-system ones.
    case EXPMSG_GETCOMPUTERPATH: out(std::u16string(desktopLabel) + u"\\" + computerLabel); return S_OK;
    case EXPMSG_GETNETWORKPATH: out(std::u16string(desktopLabel) + u"\\" + nethoodLabel); return S_OK;
    case EXPMSG_GETENTIRENETWORKPATH:
      out(std::u16string(desktopLabel) + u"\\" + nethoodLabel + u"\\" + networkLabel);
      return S_OK;
    case EXPMSG_FINDCOMPUTER: out(KvExpNet_FindComputer(m->path ? m->path : u"")); return S_OK;
    case EXPMSG_GETPARENTPATH: out(KvExpNs_ParentPath(this, item(), m->path ? m->path : u"")); return S_OK;
    case EXPMSG_CANEXPAND: {
      const tKVEXPITEM* it = item();
      m->value = it && KvExpNs_HasChildren(KvExpItem_Kind(it), it->attributes) ? 1 : 0;
      return S_OK;
    }
    case EXPMSG_CANEXPANDKIND: {
      // The value holds the kind record's address until the answer replaces it, so it must be read
      // first; the index carries the attributes.
      const auto* kind = reinterpret_cast<const tKVEXPKIND*>(m->value);
      m->value = kind && KvExpNs_HasChildren(kind->kind, static_cast<DWORD>(m->index)) ? 1 : 0;
      return S_OK;
    }
    case EXPMSG_GETICONS: {
      tKVEXPITEM* it = item();
      if (!it) return E_INVALIDARG;
      return KvExpNs_RefreshIcons(this, it, KvExpNs_FilePath(this, it, m->path ? m->path : u""));
    }
    case EXPMSG_SETRELATEDFILES: relatedFiles = static_cast<DWORD>(m->value); return S_OK;
    case EXPMSG_PREVIEWNEXT:
    case EXPMSG_SETSEQUENCEPREVIEW:
    case EXPMSG_STOPPREVIEW:
    case EXPMSG_STARTPREVIEW:
    case EXPMSG_PREVIEWSTOPPED: return KvExplorer_PreviewMessage(m->window, m->message, m->index);
    case EXPMSG_GETFAVORITES:
    case EXPMSG_SETFAVORITES:
    case EXPMSG_ADDFAVORITE: return KvExpFavStore_Message(this, m);
    case EXPMSG_RENAME:
    case EXPMSG_DELETE: {
      // Several items come as a list of their indexes (element 0 of a node
      // list is its header, never an item).
      const auto* selection = reinterpret_cast<const tKVLIST*>(m->value);
      // An index of -1 means a selection, and only a delete looks into it. With indexes 4 and 7,
      // item 4 alone decides whether the favourites store or the file operations get the whole
      // message.
      const tKVEXPITEM* first =
          m->index != -1 ? item()
          : (m->message == EXPMSG_DELETE && selection && selection->count)
              ? KvExpItem_At(m->items, static_cast<const LONG*>(selection->items)[0])
              : nullptr;
      if (KvExpItem_Kind(first) == EXPKIND_FAVORITE) return KvExpFavStore_Message(this, m);
      return KvExpOps_Message(this, m);
    }
    case EXPMSG_NEWFOLDER:
    case EXPMSG_COPY:
    case EXPMSG_MOVE:
    case EXPMSG_DROPEFFECT:
    case EXPMSG_CANDROPON:
    case EXPMSG_CANDROPONOTHER:
    case EXPMSG_MAKESHORTCUTS: return KvExpOps_Message(this, m);
    // Messages such as EXPMSG_REORDER or EXPMSG_DRAWITEM end here unless the callback has handled
    // them.
    default: return E_NOTIMPL;
  }
}
