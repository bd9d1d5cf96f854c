// The Explorer's rename: side files first, then the file, every step undone
// in reverse when one fails; a media the project holds is closed for it and
// then follows the new name.
#include "docked/explorer_rename.h"

#include <string>

#include "host/services.h"
#include "platform/shell/fileop.h"
#include "platform/win32.h"
#include "project/project.h"
#include "project/projlock.h"
#include "project/projsave.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/browse/explorer/expwindow.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/settings/reghelpers.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/media/meta/companions.h"
#include "tracks/media.h"
#include "tracks/media_open.h"

namespace {

constexpr LRESULT kExpRenRefused = 2, kExpRenDone = 3;
constexpr DWORD kExpRenStatusBusy = 8, kExpRenStatusDone = 2048;

struct ExpRenParts {
  std::u16string folder, name, extension;
};

ExpRenParts ExpRen_Split(const std::u16string& path) {
  ExpRenParts p;
  const size_t slash = path.find_last_of(u'\\');
  p.folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
  p.name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  const size_t dot = p.name.find_last_of(u'.');
  if (dot != std::u16string::npos) {
    p.extension = p.name.substr(dot);
    p.name.erase(dot);
  }
  return p;
}

// What follows the old file's folder in the new path; the whole new path
// when it lies elsewhere (a separator is then always among it).
std::u16string ExpRen_TypedName(const std::u16string& folder, const std::u16string& newPath) {
  if (newPath.size() >= folder.size() && newPath.compare(0, folder.size(), folder) == 0)
    return newPath.substr(folder.size());
  return newPath;
}

bool ExpRen_Exists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int ExpRen_Box(HWND owner, UINT textId, UINT captionId, UINT flags, LPCWSTR argument = nullptr) {
  WCHAR text[1024] = {};
  if (argument) KvPrintF(text, 1024, App_String(textId), argument);
  else lstrcpynW(text, App_String(textId), 1024);
  return KvMessageBox(owner, text, App_String(captionId), flags);
}

// One rename through the shell; `quiet` answers its questions itself.
bool ExpRen_Move(HWND owner, const std::u16string& from, const std::u16string& to, bool quiet) {
  std::u16string source = from + u'\0', target = to + u'\0';
  SHFILEOPSTRUCTW op{};
  op.hwnd = owner;
  op.wFunc = FO_RENAME;
  op.pFrom = source.c_str();
  op.pTo = target.c_str();
  op.fFlags = quiet ? FOF_NOCONFIRMATION : 0;
  return SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
}

const tKVRENAMEITEM* ExpRen_Item(tKVLIST* list, LONG i) { return static_cast<tKVRENAMEITEM* const*>(list->items)[i]; }

// The side files renamed so far go back, last first.
void ExpRen_Undo(HWND owner, tKVLIST* list, LONG done) {
  for (LONG i = done - 1; i >= 0; --i) ExpRen_Move(owner, ExpRen_Item(list, i)->to, ExpRen_Item(list, i)->from, true);
}

}  // namespace

LRESULT Explorer_RenameFile(tKVEXPRENAME* r) {
  if (!r) return kExpRenRefused;
  tKVPROJECT* project = Host_CurrentProject();
  ProjectLock lock(project, ProjectLock::kWrite);
  r->status = kExpRenStatusBusy;
  const HWND owner = r->window;
  const std::u16string oldPath = r->oldPath;
  std::u16string newPath = r->newPath;
  const DWORD oldAttributes = GetFileAttributesW(oldPath.c_str());
  const bool folder = oldAttributes != INVALID_FILE_ATTRIBUTES && (oldAttributes & FILE_ATTRIBUTE_DIRECTORY);
  const bool hidden = KvIsExplorerFileExtHidden() != FALSE;
  const ExpRenParts oldParts = ExpRen_Split(oldPath);
  ExpRenParts newParts = ExpRen_Split(newPath);
  auto refuse = [&](tKVLIST* list) {
    if (list) KvList_Destroy(list);
    return kExpRenRefused;
  };
  // The typed name stays in the file's folder: a separator or a bare dot
  // would make the rename a move or name the folder itself.
  std::u16string base = oldPath;
  while (base.size() > 3 && base.back() == u'\\') base.pop_back();
  std::u16string typed = ExpRen_TypedName(ExpRen_Split(base).folder, newPath);
  while (!typed.empty() && typed.front() == u' ') typed.erase(0, 1);
  if (typed == u"." || typed == u".." || typed.find_first_of(u"\\/") != std::u16string::npos) {
    ExpRen_Box(owner, 3814, 3815, MB_OK | MB_ICONHAND, typed.c_str());
    return refuse(nullptr);
  }
  if (!folder) {
    std::u16string name = newParts.name + newParts.extension;
    while (!name.empty() && name.front() == u' ') name.erase(0, 1);
    if (name.empty()) return refuse(nullptr);
    newPath = newParts.folder + name;
    if (hidden) {
      // The list may show names with their extension: one typed again is not doubled.
      const bool typed = lstrcmpiW(ExpRen_Split(newPath).extension.c_str(), oldParts.extension.c_str()) == 0;
      if (!typed && newPath.size() + oldParts.extension.size() < 260) newPath += oldParts.extension;
    } else if (lstrcmpiW(ExpRen_Split(newPath).extension.c_str(), oldParts.extension.c_str()) != 0 &&
               ExpRen_Box(owner, 3812, 3813, MB_YESNO | MB_ICONWARNING) != IDYES) {
      return refuse(nullptr);
    }
    newParts = ExpRen_Split(newPath);
  }
  if (ExpRen_Exists(newPath)) {
    const std::u16string shown = folder || !hidden ? newParts.name + newParts.extension : newParts.name;
    ExpRen_Box(owner, 3814, 3815, MB_OK | MB_ICONHAND, shown.c_str());
    return refuse(nullptr);
  }
  if (newPath.size() + 1 > 260) {
    ExpRen_Box(owner, 3816, 3813, MB_OK | MB_ICONHAND);
    return refuse(nullptr);
  }
  tKVLIST* list = nullptr;
  if (FAILED(KvList_CreateExZ(&list, sizeof(void*), 8, 8, KVLIST_OWNSITEMS, 0, 0, 0)) || !list) {
    ExpRen_Box(owner, 3817, 3813, MB_OK | MB_ICONHAND);
    return refuse(nullptr);
  }
  if (!folder) {
    const HRESULT filled = KvFillRenameFilenamesList(list, oldPath.c_str(), newPath.c_str());
    if (FAILED(filled)) {
      ExpRen_Box(owner, 3816, 3813, MB_OK | MB_ICONHAND);
      return refuse(list);
    }
  }
  for (LONG i = 0; i < list->count; ++i)
    if (ExpRen_Exists(ExpRen_Item(list, i)->to)) {
      const ExpRenParts taken = ExpRen_Split(ExpRen_Item(list, i)->to);
      ExpRen_Box(owner, 3814, 3815, MB_OK | MB_ICONHAND, (taken.name + taken.extension).c_str());
      return refuse(list);
    }
  // A media the project reads from is let go while its files change names.
  tKVMEDIAMAP* pool = MediaPool_Get();
  tKVMEDIA* media = pool && !folder ? MediaMap_Lookup(pool, oldPath.c_str()) : nullptr;
  const bool closed = media && SUCCEEDED(Media_Close(media, TRUE));
  for (LONG i = 0; i < list->count; ++i)
    if (!ExpRen_Move(owner, ExpRen_Item(list, i)->from, ExpRen_Item(list, i)->to, true)) {
      ExpRen_Undo(owner, list, i);
      if (closed) Media_Reopen(media);
      return refuse(list);
    }
  if (!ExpRen_Move(owner, oldPath, newPath, false)) {
    ExpRen_Undo(owner, list, list->count);
    if (closed) Media_Reopen(media);
    return refuse(list);
  }
  if (list->count) KvRenameChangeAttachedFilenameMeta(list, newPath.c_str());
  r->companions = list;
  lstrcpynW(r->newPath, newPath.c_str(), 260);
  r->status = kExpRenStatusDone;
  if (!closed) return kExpRenDone;
  // The project's uses of the old media move to the file's new name. The
  // new media is opened through the project's own pool, where the
  // replacement counts its uses (the global pool learns of it too).
  tKVMEDIAMAP* uses = project ? &project->mediaMap : pool;
  tKVMEDIA* renamed = nullptr;
  const HRESULT opened = MediaPool_OpenMedia(uses, newPath.c_str(), &renamed, 0);
  lock.Unlock();
  if (SUCCEEDED(opened) && renamed && project) {
    Project_ReplaceMediaEverywhere(project, media, renamed, 0, 1);
    // Waits out any writer the replacement started on another thread.
    ProjectLock barrier(project, ProjectLock::kWrite);
  }
  if (SUCCEEDED(opened) && renamed) MediaPool_ReleaseMedia(uses, renamed);
  return kExpRenDone;
}
