// Media in use around the explorer control's deletes and moves.
#include "docked/explorer_inuse.h"

#include <string>

#include "platform/win32.h"
#include "playback/suspend.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/project_maintenance.h"
#include "project/projlock.h"
#include "project/tracklist_items.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/browse/explorer/expwindow.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/text/messagebox.h"
#include "tracks/media.h"
#include "tracks/media_open.h"

namespace {

constexpr UINT kExpInUseQuestion = 1174;
constexpr UINT kExpInUseCheck = 1339;
constexpr DWORD kExpInUseFolder = 0x10000;
constexpr DWORD kExpInUseSkipType = 15;
// The pool and the tracks changed: the frame repaints and re-reads them.
constexpr DWORD kExpInUseUpdate = 0x300;

// One media can be reached both by its own entry and through a folder; keeping it once means it is
// closed or reopened once per change.
void ExpInUse_AddOnce(std::vector<tKVMEDIA*>* out, tKVMEDIA* media) {
  for (tKVMEDIA* m : *out)
    if (m == media) return;
  out->push_back(media);
}

// Joins the single item and the list, either of which may be null. Entries are stepped by the
// list's itemSize. The pointers returned are the pool's, not copies.
std::vector<tKVMEDIA*> ExpInUse_Collect(const tKVEXPOPITEM* item, tKVLIST* items) {
  std::vector<tKVMEDIA*> media;
  if (item) Explorer_CollectMediaInUse(item, &media);
  for (LONG i = 0; items && i < items->count; ++i)
    Explorer_CollectMediaInUse(
        reinterpret_cast<const tKVEXPOPITEM*>(static_cast<const BYTE*>(items->items) + i * items->itemSize), &media);
  return media;
}

// Closes or reopens the media with the transport suspended and the project
// locked for writing; the tracks and the length follow.
void ExpInUse_Change(const std::vector<tKVMEDIA*>& media, bool close) {
  // The order matters: the transport is suspended before the lock is taken, and resumes only after
  // the inner block has released it, when the media, events and length agree again. Without a
  // current project the media are still changed, but there are no events or length to update.
  tKVPROJECT* project = Project_GetCurrent();
  PlayCtl_Suspend();
  {
    ProjectLock lock(project, ProjectLock::kWrite);
    for (tKVMEDIA* m : media) {
      if (close) Media_Close(m, TRUE);
      else Media_Reopen(m);
    }
    if (project) {
      Project_MarkChangedMediaEvents(project);
      Project_UpdateLength(project, TRUE);
    }
    App_PostProjectUpdate(kExpInUseUpdate);
  }
  PlayCtl_ResumeTransport(0);
}

}  // namespace

// Appends to out and keeps what is there. The result is 1 only when something new was added, so
// media already collected gives 0.
int Explorer_CollectMediaInUse(const tKVEXPOPITEM* item, std::vector<tKVMEDIA*>* out) {
  tKVMEDIAMAP* pool = MediaPool_Get();
  if (!item || !out || !pool) return 0;
  const size_t before = out->size();
  WCHAR path[260] = {};
  lstrcpynW(path, item->path, 260);
  if (!(item->flags & kExpInUseFolder)) {
    tKVMEDIA* media = MediaMap_Lookup(pool, path);
    if (media && media->useCount > 0) ExpInUse_AddOnce(out, media);
  } else if (item->type != kExpInUseSkipType) {
    // Everything below the folder: its path and a separator lead.
    std::u16string folder = path;
    if (folder.empty()) return 0;
    // The separator keeps sibling folders apart: "C:\Loops" becomes the 9 units "C:\Loops\", which
    // "C:\Loops2\a.wav" does not start with.
    if (folder.back() != u'\\') folder += u'\\';
    const int n = static_cast<int>(folder.size());
    for (LONG i = 0; i < MediaPool_GetCount(pool); ++i) {
      tKVMEDIA* media = MediaMap_EntryAt(pool, i);
      // The length test must come before the comparison below, which copies n units from the path
      // and would run past the end of a shorter one.
      if (!media || media->useCount <= 0 || lstrlenW(media->path) < n) continue;
      if (lstrcmpiW(std::u16string(media->path, static_cast<size_t>(n)).c_str(), folder.c_str()) == 0)
        ExpInUse_AddOnce(out, media);
    }
  }
  return out->size() > before ? 1 : 0;
}

// Returns 1 when nothing is in use or the media were closed, and KVEXPANSWER_DONE when the user
// does not agree, in which case nothing is closed.
LRESULT Explorer_ReleaseMediaInUse(const tKVEXPOPITEM* item, tKVLIST* items, HWND owner) {
  const std::vector<tKVMEDIA*> media = ExpInUse_Collect(item, items);
  if (media.empty()) return 1;
  if (g_kvPrefs.confirmMediaDelete) {
    std::u16string paths;
    for (tKVMEDIA* m : media) {
      if (!paths.empty()) paths += u"\r\n";
      paths += m->path;
    }
    int checked = 1;
    // The paths go as details, never into the format.
    const int answer = KvMsgBox_CustomEx(owner, paths.empty() ? 4404 : 53556, paths.empty() ? nullptr : paths.c_str(),
                                         App_String(kExpInUseCheck), &checked, App_String(kExpInUseQuestion));
    // Stored before the answer is looked at, so clearing the box turns the question off whichever
    // button is pressed. Later calls then close the media without asking.
    g_kvPrefs.confirmMediaDelete = checked ? TRUE : FALSE;
    if (answer != IDYES) return KVEXPANSWER_DONE;
  }
  ExpInUse_Change(media, true);
  return 1;
}

// Collects afresh from the same kind of arguments, since Explorer_ReleaseMediaInUse keeps no
// record of what it closed. Media must therefore still be in the pool with a use count above 0 to
// be reopened.
LRESULT Explorer_RestoreMediaInUse(const tKVEXPOPITEM* item, tKVLIST* items) {
  const std::vector<tKVMEDIA*> media = ExpInUse_Collect(item, items);
  if (!media.empty()) ExpInUse_Change(media, false);
  return 0;
}
