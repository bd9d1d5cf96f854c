// The storage's side of the favourites: handing the list in and out, adding
// folders, renaming and removing favourites.
#include <string>
#include <vector>

#include "platform/files/fileattr.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "tarnk/browse/explorer/expitems.h"
#include "tarnk/browse/explorer/expops.h"
#include "tarnk/browse/favorites.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"

namespace {

std::u16string ExpFavStore_String(UINT id) {
  WCHAR text[260] = {};
  KvLoadString(KVLANG_KERNEL, id, text, 260);
  return text;
}

int ExpFavStore_ByName(DWORD_PTR, const void* a, const void* b) {
  return lstrcmpW(KvExpFav_Name(static_cast<const tKVEXPFAVORITE*>(a)),
                  KvExpFav_Name(static_cast<const tKVEXPFAVORITE*>(b)));
}

std::u16string ExpFavStore_Unstar(LPCWSTR text) {
  std::u16string p = text;
  if (p.size() >= 2 && p.front() == u'*' && p.back() == u'*') p = p.substr(1, p.size() - 2);
  return p;
}

bool ExpFavStore_IsDrive(const std::u16string& p) { return p.size() >= 2 && p[1] == u':'; }

// A server and a share at most ("\\srv\share"), checked by nobody.
bool ExpFavStore_ShortUnc(const std::u16string& p) {
  if (p.rfind(u"\\\\", 0) != 0) return false;
  int parts = 0;
  // Counts separators after the leading two: "\\srv\share" has one and passes, "\\srv\share\dir"
  // has two and does not. A trailing backslash is not counted.
  for (size_t i = 2; i < p.size(); ++i)
    if (p[i] == u'\\' && i + 1 < p.size()) ++parts;
  return parts <= 1;
}

// Stores the path between stars under a name made from its last component, then re-sorts the list,
// which is created on first use. A treePathOut buffer must hold MAX_PATH characters.
HRESULT ExpFavStore_Add(CExpStorageFS* s, const std::u16string& rawPath, LPWSTR treePathOut) {
  if (!s->favorites && FAILED(KvExpFav_CreateList(&s->favorites, 16))) return E_OUTOFMEMORY;
  std::u16string path = rawPath.substr(0, rawPath.find(u'\t'));
  // Roots keep their backslash: "C:\" has three characters and stays, while "C:\Work\" becomes
  // "C:\Work".
  if (path.size() > 3 && path.back() == u'\\') path.pop_back();
  const size_t slash = path.find_last_of(u"\\");
  std::u16string last = slash == std::u16string::npos ? path : path.substr(slash + 1);
  // A root such as "C:\" has nothing after its last backslash, so the whole path serves as the
  // name.
  if (last.empty()) last = path;
  const std::u16string base = KvExpNs_CaseAdjust(last);
  std::u16string name = base;
  // The number is added to base rather than to the previous try, so a second and third "Work"
  // become "Work (1)" and "Work (2)".
  for (unsigned n = 1; KvExpFav_FindName(s->favorites, name.c_str()) >= 0; ++n) {
    WCHAR numbered[300] = {};
    KvPrintF(numbered, 300, u"%s (%u)", base.c_str(), n);
    name = numbered;
  }
  // The stars let KvExpNs_TreeComponent take the path as one component although it holds
  // backslashes.
  const HRESULT hr = KvExpFav_Append(s->favorites, (u"*" + path + u"*").c_str(), name.c_str());
  if (FAILED(hr)) return hr;
  KvList_Sort(s->favorites, 0, ExpFavStore_ByName);
  if (treePathOut) {
    WCHAR tree[MAX_PATH] = {};
    KvPrintF(tree, MAX_PATH, u"%s\\%s", s->desktopLabel, u"*My Favorites*");
    lstrcpynW(treePathOut, tree, MAX_PATH);
  }
  return S_OK;
}

// Returns -1 when there is no list or no match. Matching by name relies on names being unique: Add
// numbers a repeated name and Rename turns it down.
LONG ExpFavStore_Find(CExpStorageFS* s, const tKVEXPITEM* item) {
  // The favourite's item is named by its path text and shows its name.
  return s->favorites ? KvExpFav_FindName(s->favorites, KvExpItem_Column(item, 0).c_str()) : -1;
}

// Changes two lists in step: the storage's favourites and the caller's displayed rows. The
// favourite is replaced by a new entry moved to the same position, so no sort happens here.
HRESULT ExpFavStore_Rename(CExpStorageFS* s, _EXPMSG* m) {
  tKVEXPITEM* item = KvExpItem_At(m->items, static_cast<LONG>(m->index));
  if (!item || !m->buffer) return E_INVALIDARG;
  const std::u16string oldName = KvExpItem_Column(item, 0), newName = m->buffer;
  // Names that differ only in case count as equal here, so changing "work" to "Work" is refused.
  if (lstrcmpiW(oldName.c_str(), newName.c_str()) == 0) return EXPRESULT_RENAMEREFUSED;
  if (KvExpFav_FindName(s->favorites, newName.c_str()) >= 0) {
    WCHAR text[1024] = {};
    KvPrintF(text, 1024, ExpFavStore_String(48264).c_str(), oldName.c_str(), newName.c_str());
    KvMessageBox(m->window, text, ExpFavStore_String(48265).c_str(), MB_OK | MB_ICONEXCLAMATION);
    return EXPRESULT_NAMETAKEN;
  }
  const LONG at = ExpFavStore_Find(s, item);
  if (at < 0) return E_FAIL;
  const std::u16string pathText = KvExpFav_At(s->favorites, at)->text;
  KvList_DeleteList(s->favorites, at, 1, FALSE);
  if (FAILED(KvExpFav_Append(s->favorites, pathText.c_str(), newName.c_str()))) return E_OUTOFMEMORY;
  KvList_MoveRange(s->favorites, s->favorites->count - 1, at, 1);
  // The caller's item keeps its place and path text and takes the new name.
  const DWORD attributes = item->attributes;
  const int icon = item->icon, openIcon = item->openIcon;
  tKVEXPKIND* kind = item->kindData;
  // The kind record is handed on to the replacement item, so it is detached before the old row is
  // deleted.
  item->kindData = nullptr;
  const std::u16string itemName = item->text;
  KvList_DeleteList(m->items, static_cast<LONG>(m->index), 1, FALSE);
  KvExpItem_InsertTaking(m->items, static_cast<LONG>(m->index), attributes, icon, openIcon, kind, itemName.c_str(),
                         newName.c_str());
  return S_OK;
}

// An index of -1 means the rows come from a list of LONG row numbers in value; otherwise index
// itself is the row. Flags of 1 skip the question, and answering No returns S_FALSE with nothing
// removed.
HRESULT ExpFavStore_Remove(CExpStorageFS* s, _EXPMSG* m) {
  std::vector<LONG> rows;
  if (m->index == -1) {
    const auto* selection = reinterpret_cast<const tKVLIST*>(m->value);
    for (LONG i = 0; selection && i < selection->count; ++i)
      rows.push_back(static_cast<const LONG*>(selection->items)[i]);
  } else {
    rows.push_back(static_cast<LONG>(m->index));
  }
  if (rows.empty()) return S_OK;
  WCHAR text[1024] = {};
  if (rows.size() == 1) {
    const tKVEXPITEM* it = KvExpItem_At(m->items, rows[0]);
    if (!it) return E_INVALIDARG;
    KvPrintF(text, 1024, ExpFavStore_String(48267).c_str(), KvExpItem_Column(it, 0).c_str(), s->favoritesLabel);
  } else {
    KvPrintF(text, 1024, ExpFavStore_String(48266).c_str(), static_cast<unsigned>(rows.size()), s->favoritesLabel);
  }
  if (m->flags != 1 && KvMessageBox(m->window, text, ExpFavStore_String(48262).c_str(),
                                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDNO)
    return S_FALSE;
  // Each favourite is looked up afresh by name because deletions shift the indexes in the
  // storage's list. The displayed rows are left alone, so the collected row numbers stay valid
  // through the loop.
  for (LONG row : rows) {
    const tKVEXPITEM* it = KvExpItem_At(m->items, row);
    const LONG at = it ? ExpFavStore_Find(s, it) : -1;
    if (at >= 0) KvList_DeleteList(s->favorites, at, 1, FALSE);
  }
  return S_OK;
}

// The old list is destroyed before the new one is filled. With no incoming items an empty list
// still results, and its existence is what makes KvExpNs_Enumerate show the favourites folder.
HRESULT ExpFavStore_Set(CExpStorageFS* s, _EXPMSG* m) {
  if (s->favorites) KvList_Destroy(s->favorites);
  s->favorites = nullptr;
  const LONG count = m->items ? m->items->count : 0;
  if (FAILED(KvExpFav_CreateList(&s->favorites, count > 0 ? count : 1))) return E_OUTOFMEMORY;
  for (LONG i = 0; i < count; ++i) {
    const tKVEXPFAVORITE* e = KvExpFav_At(m->items, i);
    const std::u16string path = ExpFavStore_Unstar(e->text);
    bool keep = true;
    // Server-and-share paths are taken without a probe, as are texts that are neither drive nor
    // UNC paths. For the rest a missing target asks the user, and No drops the entry. A bare "C:"
    // is probed as "C:\", since alone it means the drive's current directory.
    if (!ExpFavStore_ShortUnc(path) && (ExpFavStore_IsDrive(path) || path.rfind(u"\\\\", 0) == 0) &&
        GetFileAttributesW(path.size() == 2 ? (path + u"\\").c_str() : path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      WCHAR text[1024] = {};
      KvPrintF(text, 1024, ExpFavStore_String(48268).c_str(), path.c_str());
      keep = KvMessageBox(m->window, text, ExpFavStore_String(48261).c_str(),
                          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
    }
    if (keep && FAILED(KvExpFav_Append(s->favorites, e->text, KvExpFav_Name(e)))) return E_OUTOFMEMORY;
  }
  KvList_Sort(s->favorites, 0, ExpFavStore_ByName);
  return S_OK;
}

}  // namespace

HRESULT KvExpFavStore_Message(CExpStorageFS* s, _EXPMSG* m) {
  switch (m->message) {
    case EXPMSG_GETFAVORITES:
      if (!m->items) return E_INVALIDARG;
      for (LONG i = 0; s->favorites && i < s->favorites->count; ++i) {
        const tKVEXPFAVORITE* e = KvExpFav_At(s->favorites, i);
        if (FAILED(KvExpFav_Append(m->items, e->text, KvExpFav_Name(e)))) return E_OUTOFMEMORY;
      }
      return S_OK;
    case EXPMSG_SETFAVORITES: return ExpFavStore_Set(s, m);
    case EXPMSG_ADDFAVORITE: {
      const tKVEXPITEM* item = KvExpItem_At(m->items, static_cast<LONG>(m->index));
      if (!item || !m->path) return E_FAIL;
      if (!KvExpNs_HasChildren(KvExpItem_Kind(item), item->attributes)) return S_OK;
      return ExpFavStore_Add(s, m->path, m->buffer);
    }
    case EXPMSG_COPY:
    case EXPMSG_MOVE:
      // Copy and move both just add the folders as favourites; the sources are not touched here.
      // Entries added before a failure stay in the list.
      for (LONG i = 0; m->items && i < m->items->count; ++i) {
        const auto* f =
            reinterpret_cast<const tKVEXPFILE*>(static_cast<const BYTE*>(m->items->items) + i * m->items->itemSize);
        const auto* kind = reinterpret_cast<const tKVEXPKIND*>(f->kindData);
        if (!KvExpNs_HasChildren(kind ? kind->kind : EXPKIND_FILE, f->attributes)) continue;
        const HRESULT hr = ExpFavStore_Add(s, f->path, nullptr);
        if (FAILED(hr)) return hr;
      }
      return S_OK;
    case EXPMSG_RENAME: return ExpFavStore_Rename(s, m);
    case EXPMSG_DELETE: return ExpFavStore_Remove(s, m);
    default: return E_NOTIMPL;
  }
}
