/*
 * Carries out the explorer's file operations on disk and answers its drag-and-drop questions.
 * KvExpOps_Message sends each message to one handler; the handlers take their input from the
 * message's fields, whose meaning changes with the message, and write answers back into it.
 * Renaming, deleting, copying and moving go through ExpOps_Shell. When the storage has
 * relatedFiles set, deleting, copying and moving take the side files of each media file along, and
 * these are collected before the media files are touched. Rename and new folder also update the
 * item list, so it matches the disk without being read again.
 */
#include "tarnk/browse/explorer/expops.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/persist.h"
#include "platform/com/unknown.h"
#include "platform/files/fileattr.h"
#include "platform/files/folder.h"
#include "platform/files/pathmap.h"
#include "platform/shell/fileop.h"
#include "platform/shell/shelllink.h"
#include "platform/unicode.h"
#include "platform/window/input.h"
#include "tarnk/browse/explorer/expitems.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/format.h"
#include "tarnk/media/meta/companions.h"

namespace {

bool ExpOps_Exists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::u16string ExpOps_FileName(const std::u16string& path) {
  // The colon counts as a separator too, so "C:take.wav" gives "take.wav".
  const size_t slash = path.find_last_of(u"\\:");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The result has no closing backslash, "C:\a.wav" gives "C:", so callers add their own.
std::u16string ExpOps_Folder(const std::u16string& path) {
  const size_t slash = path.find_last_of(u'\\');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// The extension with its dot, or empty.
std::u16string ExpOps_Extension(const std::u16string& path) {
  const std::u16string name = ExpOps_FileName(path);
  const size_t dot = name.rfind(u'.');
  // A name that only starts with a dot, such as ".cue", has no extension. Dots in folder names do
  // not count, since only the file name is searched.
  return dot == std::u16string::npos || dot == 0 ? std::u16string() : name.substr(dot);
}

// SHFileOperationW reads a list of names, each ended by a null, with one more null after the last.
// Without that final one it would read on past the names.
std::u16string ExpOps_DoubleNul(const std::vector<std::u16string>& paths) {
  std::u16string out;
  for (const auto& p : paths) {
    out += p;
    out += u'\0';
  }
  out += u'\0';
  return out;
}

// The shell operation with the keyboard focus kept.
int ExpOps_Shell(HWND owner, UINT func, const std::u16string& from, const std::u16string& to, FILEOP_FLAGS flags,
                 BOOL* aborted, LPVOID* mappings) {
  HWND focus = GetFocus();
  SHFILEOPSTRUCTW op{};
  op.hwnd = owner;
  op.wFunc = func;
  op.pFrom = from.c_str();
  // A delete has no destination; its empty string becomes a null pointer.
  op.pTo = to.empty() ? nullptr : to.c_str();
  op.fFlags = flags;
  const int r = SHFileOperationW(&op);
  if (focus) SetFocus(focus);
  if (aborted) *aborted = op.fAnyOperationsAborted;
  // A caller that passes mappings owns the handle and must free it with SHFreeNameMappings;
  // otherwise it is freed here.
  if (mappings) *mappings = op.hNameMappings;
  else if (op.hNameMappings) SHFreeNameMappings(op.hNameMappings);
  return r;
}

// The side files that belong to a media file, copied out before the list goes. A failure gives an
// empty result, so callers treat it like a file without companions.
std::vector<std::u16string> ExpOps_Related(const std::u16string& media) {
  std::vector<std::u16string> out;
  tKVLIST* list = nullptr;
  if (FAILED(KvList_CreateExZ(&list, sizeof(void*), 8, 8, KVLIST_OWNSITEMS, 0, 0, 0))) return out;
  if (SUCCEEDED(KvFillRelatedFilenamesList(list, media.c_str(), TRUE)))
    for (LONG i = 0; i < list->count; ++i) out.emplace_back(static_cast<const WCHAR* const*>(list->items)[i]);
  KvList_Destroy(list);
  return out;
}

bool ExpOps_SameNoCase(const std::u16string& a, const std::u16string& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

HRESULT ExpOps_Rename(CExpStorageFS*, _EXPMSG* m) {
  if (!m->path || !m->buffer) return E_INVALIDARG;
  const std::u16string oldPath = m->path;
  std::u16string newPath = m->buffer;
  // "Take.wav" renamed to "Take" stays a wave file; a final dot keeps the name as typed.
  if (ExpOps_Extension(newPath).empty() && !newPath.empty() && newPath.back() != u'.')
    newPath += ExpOps_Extension(oldPath);
  if (ExpOps_Shell(m->window, FO_RENAME, ExpOps_DoubleNul({oldPath}), ExpOps_DoubleNul({newPath}), 0, nullptr,
                   nullptr) != 0)
    return EXPRESULT_RENAMEREFUSED;
  // The disk is already changed from here on; what follows only replaces the record at the same
  // index.
  tKVEXPITEM* old = KvExpItem_At(m->items, static_cast<LONG>(m->index));
  if (!old) return S_OK;
  const std::u16string name = ExpOps_FileName(newPath);
  // These values are read now because the old record is gone after KvList_DeleteList.
  const bool hadText = old->textLength != 0;
  const DWORD attributes = old->attributes;
  const int icon = old->icon, openIcon = old->openIcon;
  tKVEXPKIND* kind = old->kindData;
  // Detached so that the kind record passes to the new item and never has two owners.
  old->kindData = nullptr;
  KvList_DeleteList(m->items, static_cast<LONG>(m->index), 1, FALSE);
  const std::u16string text = hadText ? KvExpNs_CaseAdjust(name) : std::u16string();
  const HRESULT hr = KvExpItem_InsertTaking(m->items, static_cast<LONG>(m->index), attributes, icon, openIcon, kind, name.c_str(),
                                            hadText ? text.c_str() : nullptr);
  // On failure KvExpItem_InsertTaking has not taken the kind record, so it is still ours to free.
  if (FAILED(hr)) delete kind;
  return S_OK;
}

HRESULT ExpOps_Delete(CExpStorageFS* s, _EXPMSG* m) {
  std::vector<std::u16string> paths;
  // m->path holds several names, each ended by a null, and an empty one ends the list.
  for (LPCWSTR p = m->path; p && *p; p += lstrlenW(p) + 1) paths.emplace_back(p);
  if (paths.empty()) return E_INVALIDARG;
  std::vector<std::u16string> related;
  if (s->relatedFiles) {
    for (const auto& p : paths)
      for (auto& r : ExpOps_Related(p)) {
        // A side file that the user selected as well, or that two media files share, must appear
        // only once.
        bool listed = false;
        for (const auto& q : paths) listed = listed || ExpOps_SameNoCase(q, r);
        for (const auto& q : related) listed = listed || ExpOps_SameNoCase(q, r);
        if (!listed) related.push_back(r);
      }
  }
  FILEOP_FLAGS flags = FOF_ALLOWUNDO;
  // The first operation asks for confirmation unless the message's flags are exactly 1.
  if (m->flags == 1) flags |= FOF_NOCONFIRMATION;
  BOOL aborted = FALSE;
  const int r = ExpOps_Shell(m->window, FO_DELETE, ExpOps_DoubleNul(paths), std::u16string(), flags, &aborted, nullptr);
  // The disk is checked as well as the shell's result: one file left behind makes the whole delete
  // count as aborted, and the side files then stay.
  bool remains = false;
  for (const auto& p : paths) remains = remains || ExpOps_Exists(p);
  if (r != 0 || aborted || remains) return EXPRESULT_ABORTED;
  // The user has already agreed to the media files, so their companions go without a second
  // question or a progress window.
  if (!related.empty() && ExpOps_Shell(m->window, FO_DELETE, ExpOps_DoubleNul(related), std::u16string(),
                                       FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT, &aborted, nullptr) != 0)
    return EXPRESULT_ABORTED;
  return S_OK;
}

HRESULT ExpOps_NewFolder(CExpStorageFS* s, _EXPMSG* m) {
  if (!m->path) return E_INVALIDARG;
  WCHAR base[64] = {};
  KvLoadString(KVLANG_KERNEL, 48263, base, 64);
  std::u16string parent = m->path;
  // Drops a closing backslash so that the join below does not double it.
  if (!parent.empty() && parent.back() == u'\\') parent.pop_back();
  std::u16string path = parent + u"\\" + base;
  // Tries the plain name, then "name (2)", "name (3)" and so on up to 99999. If all are taken,
  // CreateDirectoryW fails on the last one and the caller gets EXPRESULT_NOTCREATED.
  for (unsigned n = 2; ExpOps_Exists(path) && n < 100000; ++n) {
    WCHAR numbered[MAX_PATH] = {};
    KvPrintF(numbered, MAX_PATH, u"%s\\%s (%u)", parent.c_str(), base, n);
    path = numbered;
  }
  if (!CreateDirectoryW(path.c_str(), nullptr)) return EXPRESULT_NOTCREATED;
  if (m->items) {
    tKVEXPKIND kind{};
    kind.kind = EXPKIND_FILE;
    const std::u16string name = ExpOps_FileName(path);
    // Appended at the end, without sorting the list again.
    KvExpItem_Append(m->items, FILE_ATTRIBUTE_DIRECTORY | EXPATTR_CONTAINER, s->folderIcon, s->folderOpenIcon, &kind,
                     name.c_str(), name.c_str());
  }
  return S_OK;
}

// The entries' file-system paths, each once ignoring case.
std::vector<std::u16string> ExpOps_Sources(const tKVLIST* items) {
  std::vector<std::u16string> out;
  for (LONG i = 0; items && i < items->count; ++i) {
    // Entries lie in place, itemSize bytes apart.
    const auto* f = reinterpret_cast<const tKVEXPFILE*>(static_cast<const BYTE*>(items->items) + i * items->itemSize);
    std::u16string p = f->path;
    bool seen = false;
    for (const auto& q : out) seen = seen || ExpOps_SameNoCase(q, p);
    // The order of the first appearances is kept; entries without a path are dropped.
    if (!seen && !p.empty()) out.push_back(p);
  }
  return out;
}

// A companion's name for the media file's new name: the part that follows
// the media file's name (or its name without the extension) carries over.
std::u16string ExpOps_CompanionFor(const std::u16string& media, const std::u16string& companion,
                                   const std::u16string& newMedia) {
  const std::u16string mName = ExpOps_FileName(media), cName = ExpOps_FileName(companion);
  const std::u16string nName = ExpOps_FileName(newMedia);
  const std::u16string folder = ExpOps_Folder(newMedia);
  // With "Take.wav" landing as "Song.aif", "Take.wav.pk" becomes "Song.aif.pk". This test must
  // come before the stem test, which matches too but would give "Song.wav.pk".
  if (cName.size() > mName.size() && lstrcmpiW(cName.substr(0, mName.size()).c_str(), mName.c_str()) == 0)
    return folder + u"\\" + nName + cName.substr(mName.size());
  const std::u16string ext = ExpOps_Extension(mName), nExt = ExpOps_Extension(nName);
  const std::u16string mStem = mName.substr(0, mName.size() - ext.size());
  const std::u16string nStem = nName.substr(0, nName.size() - nExt.size());
  // With the same names "Take.txt" matches only the stem "Take" and becomes "Song.txt".
  if (cName.size() > mStem.size() && lstrcmpiW(cName.substr(0, mStem.size()).c_str(), mStem.c_str()) == 0)
    return folder + u"\\" + nStem + cName.substr(mStem.size());
  // A companion named differently keeps its name and only changes folder.
  return folder + u"\\" + cName;
}

HRESULT ExpOps_CopyMove(CExpStorageFS* s, _EXPMSG* m, bool move) {
  // For copy and move the value field holds the target's kind record. Favorites have their own
  // handler, and kinds other than the four below are refused.
  const auto* target = reinterpret_cast<const tKVEXPKIND*>(m->value);
  const DWORD kind = target ? target->kind : 0;
  if (kind == EXPKIND_FAVORITES) return KvExpFavStore_Message(s, m);
  if (kind != EXPKIND_DOCUMENTS && kind != EXPKIND_DRIVE && kind != EXPKIND_FILE && kind != EXPKIND_ROOT)
    return E_NOTIMPL;
  if (!m->buffer) return E_INVALIDARG;
  std::u16string folder = m->buffer;
  // "C:\Music\" loses its backslash, "C:\" keeps it.
  if (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
  const std::vector<std::u16string> sources = ExpOps_Sources(m->items);
  if (sources.empty()) return S_OK;
  const UINT func = move ? FO_MOVE : FO_COPY;
  // A name already taken in the target folder gets a new one instead of being overwritten, which
  // is why the real names have to be asked for below.
  FILEOP_FLAGS flags = FOF_RENAMEONCOLLISION;
  if (!move) flags |= FOF_SIMPLEPROGRESS;
  if (!s->relatedFiles) {
    return ExpOps_Shell(m->window, func, ExpOps_DoubleNul(sources), ExpOps_DoubleNul({folder}), flags, nullptr,
                        nullptr) == 0
               ? S_OK
               : E_FAIL;
  }
  // With related files: the media files first, then each side file to the
  // name its media file ended with, so a renamed collision keeps its pair.
  // Listed first: a move takes the media files away.
  std::vector<std::vector<std::u16string>> companions;
  // Stays in step with sources: companions[k] belongs to sources[k].
  for (const auto& source : sources) companions.push_back(ExpOps_Related(source));
  LPVOID handle = nullptr;
  const int r = ExpOps_Shell(m->window, func, ExpOps_DoubleNul(sources), ExpOps_DoubleNul({folder}),
                             flags | FOF_WANTMAPPINGHANDLE, nullptr, &handle);
  std::vector<std::pair<std::u16string, std::u16string>> renamed;
  // The mappings list only files that got another name. They are copied out here because the
  // handle is freed before the result is checked.
  if (auto* h = static_cast<SHNAMEMAPPINGHANDLEW*>(handle))
    for (UINT i = 0; i < h->uNumberOfMappings; ++i)
      renamed.emplace_back(h->lpSHNameMapping[i].pszOldPath, h->lpSHNameMapping[i].pszNewPath);
  if (handle) SHFreeNameMappings(handle);
  if (r != 0) return E_FAIL;
  HRESULT result = S_OK;
  for (size_t k = 0; k < sources.size(); ++k) {
    const std::u16string& source = sources[k];
    // Assumes the file kept its name, then lets a mapping for the same source replace that.
    std::u16string landed = folder + u"\\" + ExpOps_FileName(source);
    for (const auto& [from, to] : renamed)
      if (ExpOps_SameNoCase(from, source)) landed = to;
    std::vector<std::u16string> sideFrom, sideTo;
    tKVLIST* pairs = nullptr;
    KvList_CreateExZ(&pairs, sizeof(void*), 8, 8, KVLIST_OWNSITEMS, 0, 0, 0);
    for (const std::u16string& candidate : companions[k]) {
      // Skips a companion already taken for this file and one that is itself among the sources,
      // since the main operation has handled it.
      bool listed = false;
      for (const auto& q : sideFrom) listed = listed || ExpOps_SameNoCase(q, candidate);
      for (const auto& q : sources) listed = listed || ExpOps_SameNoCase(q, candidate);
      if (listed) continue;
      sideFrom.push_back(candidate);
      sideTo.push_back(ExpOps_CompanionFor(source, candidate, landed));
    }
    for (size_t i = 0; i < sideFrom.size(); ++i) {
      // One operation per side file, because each has an exact target name. A failure makes the
      // final result E_FAIL, but the remaining files are still tried.
      if (ExpOps_Shell(m->window, func, ExpOps_DoubleNul({sideFrom[i]}), ExpOps_DoubleNul({sideTo[i]}),
                       FOF_MULTIDESTFILES | FOF_NOCONFIRMATION | FOF_SILENT, nullptr, nullptr) != 0) {
        result = E_FAIL;
        continue;
      }
      // Only side files that really arrived are recorded, so the list passed on below names
      // existing files.
      if (pairs) {
        tKVRENAMEITEM item{};
        lstrcpynW(item.from, sideFrom[i].c_str(), KVRELATED_PATH_CHARS);
        lstrcpynW(item.to, sideTo[i].c_str(), KVRELATED_PATH_CHARS);
        KvList_AllocAndInsertItem(pairs, &item, sizeof item, -1, nullptr);
      }
    }
    // A side file names its media file: it must name the one it now sits beside.
    if (pairs && pairs->count && !ExpOps_SameNoCase(landed, folder + u"\\" + ExpOps_FileName(source)))
      KvRenameChangeAttachedFilenameMeta(pairs, landed.c_str());
    if (pairs) KvList_Destroy(pairs);
  }
  return result;
}

HRESULT ExpOps_Shortcuts(_EXPMSG* m) {
  // Shortcuts are made only in targets of kind EXPKIND_FILE.
  const auto* target = reinterpret_cast<const tKVEXPKIND*>(m->value);
  if (!target || target->kind != EXPKIND_FILE) return E_NOTIMPL;
  if (!m->buffer || !m->items) return E_INVALIDARG;
  PlatComPtr<IShellLinkW> link;
  // One link object serves all entries: each round sets a new path and saves it under another
  // name.
  HRESULT hr = Plat_CreateShellLink(IID_IShellLinkW, link.putVoid());
  if (FAILED(hr)) return hr;
  PlatComPtr<IPersistFile> file;
  hr = link->QueryInterface(IID_IPersistFile, file.putVoid());
  // Stops at the first failure and returns it; shortcuts saved before that stay on disk.
  for (LONG i = 0; SUCCEEDED(hr) && i < m->items->count; ++i) {
    const auto* entry = reinterpret_cast<const tKVEXPFILE*>(static_cast<const BYTE*>(m->items->items) +
                                                            i * m->items->itemSize);
    WCHAR name[MAX_PATH] = {}, path[MAX_PATH] = {};
    // "C:\Music\Take.wav" gives "Shortcut to Take.wav", saved with ".lnk" after it.
    KvPrintF(name, MAX_PATH, u"Shortcut to %s", ExpOps_FileName(entry->path).c_str());
    if (KvPrintF(path, MAX_PATH, u"%s\\%s.lnk", m->buffer, name) <= 0) continue;
    hr = link->SetPath(entry->path);
    if (SUCCEEDED(hr)) hr = file->Save(path, TRUE);
  }
  return hr;
}

// The volume test's device: the nearest existing folder's file system.
bool ExpOps_Device(const std::u16string& win, dev_t* device) {
  std::string path;
  if (!Plat_WinToLinuxPath(win, &path)) return false;
  struct stat st {};
  // A path that does not exist yet is shortened until a parent does: "/a/b/new" tries "/a/b", then
  // "/a". The root itself is not tried, so the test can fail.
  while (!path.empty()) {
    if (stat(path.c_str(), &st) == 0) {
      *device = st.st_dev;
      return true;
    }
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    path.resize(slash);
  }
  return false;
}

bool ExpOps_IsDragged(const tKVLIST* entries, const tKVEXPITEM* target) {
  for (LONG i = 0; entries && target && target->kindData && i < entries->count; ++i) {
    const auto* f = reinterpret_cast<const tKVEXPFILE*>(static_cast<const BYTE*>(entries->items) + i * entries->itemSize);
    // Compared by address, so an equal kind is not enough; it must be the very record the entry
    // was made from. A target without a kind record never matches.
    if (f->kindData == reinterpret_cast<DWORD_PTR>(target->kindData)) return true;
  }
  return false;
}

// Works out from the keys, the drag's ends and the target whether a drop is allowed and whether it
// copies. Ctrl, with or without Shift, allows a copy on any target.
HRESULT ExpOps_DropEffect(_EXPMSG* m) {
  auto* state = reinterpret_cast<tKVEXPDRAGSTATE*>(m->value);
  // For the drop messages the index field carries a pointer to the target item, not a position.
  const auto* target = reinterpret_cast<const tKVEXPITEM*>(m->index);
  if (!state || !target) return E_INVALIDARG;
  const bool container = KvExpNs_IsContainer(KvExpItem_Kind(target), target->attributes);
  const DWORD keys = state->keyFlags;
  bool allowed = false, copy = false;
  if ((keys & EXPDRAG_SHIFT) && (keys & EXPDRAG_CTRL)) {
    allowed = copy = true;
  } else if (keys & EXPDRAG_SHIFT) {
    // Shift within the list is allowed on any row: it moves onto a container and copies otherwise.
    // Elsewhere Shift moves, and only onto a container.
    if ((keys & EXPDRAG_FROMLIST) && (keys & EXPDRAG_OVERLIST)) {
      allowed = true;
      copy = !container;
    } else {
      allowed = container;
    }
  } else if (keys & EXPDRAG_CTRL) {
    allowed = copy = true;
  } else if (container) {
    std::u16string source;
    // The first entry's path stands for the whole drag.
    if (m->items && m->items->count) source = reinterpret_cast<const tKVEXPFILE*>(m->items->items)->path;
    std::u16string where;
    if (keys & EXPDRAG_OVERLIST) where = std::u16string(state->treeSelectedPath) + u"\\" + KvExpItem_Name(target);
    else where = (keys & EXPDRAG_FROMLIST) ? state->treeDropHighlightPath : state->treeSelectedPath;
    copy = KvExpOps_DifferentVolumes(source, where);
    // Without keys a drop on another volume copies and one on the same volume moves; a move of an
    // item onto itself is refused.
    allowed = copy || !ExpOps_IsDragged(m->items, target);
  }
  // Only the two answer bits are rewritten, and the copy bit is set only together with the allowed
  // bit.
  state->keyFlags = (keys & ~(EXPDRAG_ALLOWED | EXPDRAG_COPY)) | (allowed ? EXPDRAG_ALLOWED : 0u) |
                    (allowed && copy ? EXPDRAG_COPY : 0u);
  return S_OK;
}

// Answers 1 or 0 in the value field. With other set, a target that is itself being dragged is
// refused as well.
HRESULT ExpOps_DropTest(_EXPMSG* m, bool other) {
  const auto* target = reinterpret_cast<const tKVEXPITEM*>(m->index);
  bool ok = target && KvExpNs_IsContainer(KvExpItem_Kind(target), target->attributes);
  if (ok && other && ExpOps_IsDragged(m->items, target)) ok = false;
  m->value = ok ? 1 : 0;
  return S_OK;
}

}  // namespace

HRESULT KvExpItem_InsertTaking(tKVLIST* list, LONG index, DWORD attributes, int icon, int openIcon, tKVEXPKIND* kind,
                               LPCWSTR name, LPCWSTR text) {
  // The count before appending is the new item's index.
  const LONG before = list ? list->count : 0;
  // Null is passed for the kind so that no copy is made; the caller's own record is attached
  // below.
  const HRESULT hr = KvExpItem_Append(list, attributes, icon, openIcon, nullptr, name, text);
  // On any failure kind still belongs to the caller. A success code other than S_OK is turned into
  // an error for the same reason.
  if (hr != S_OK) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  KvExpItem_At(list, before)->kindData = kind;
  // A negative index, or one at or past the old end, leaves the item last.
  if (index >= 0 && index < before) KvList_MoveRange(list, before, index, 1);
  return S_OK;
}

bool KvExpOps_DifferentVolumes(const std::u16string& a, const std::u16string& b) {
  dev_t da = 0, db = 0;
  // The file system's device numbers decide when both paths can be resolved; the form of the paths
  // is only the fallback.
  if (ExpOps_Device(a, &da) && ExpOps_Device(b, &db)) return da != db;
  const bool ua = a.rfind(u"\\\\", 0) == 0, ub = b.rfind(u"\\\\", 0) == 0;
  const bool xa = a.size() >= 2 && a[1] == u':', xb = b.size() >= 2 && b[1] == u':';
  // A UNC path and a drive path count as different volumes, two UNC paths as the same.
  if ((ua && xb) || (xa && ub)) return true;
  return xa && xb && a[0] != b[0];
}

HRESULT KvExpOps_Message(CExpStorageFS* s, _EXPMSG* m) {
  switch (m->message) {
    case EXPMSG_RENAME: return ExpOps_Rename(s, m);
    case EXPMSG_DELETE: return ExpOps_Delete(s, m);
    case EXPMSG_NEWFOLDER: return ExpOps_NewFolder(s, m);
    case EXPMSG_COPY: return ExpOps_CopyMove(s, m, false);
    case EXPMSG_MOVE: return ExpOps_CopyMove(s, m, true);
    case EXPMSG_MAKESHORTCUTS: return ExpOps_Shortcuts(m);
    case EXPMSG_DROPEFFECT: return ExpOps_DropEffect(m);
    case EXPMSG_CANDROPON: return ExpOps_DropTest(m, false);
    case EXPMSG_CANDROPONOTHER: return ExpOps_DropTest(m, true);
    default: return E_NOTIMPL;
  }
}
