// The missing-file search's worker: breadth-first over each root named by
// the look-in text, matching names without regard to case.
#include "dialogs/mediasearch.h"

#include <deque>
#include <new>

#include "platform/files/findfile.h"
#include "platform/threads/handle.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"
#include "platform/unicode.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "shell/appstate.h"

namespace {

// Searches drives for a file name on a worker thread and hands the hits to the GUI thread.
// MediaSearch_Start launches the thread, which turns the look-in text into roots and walks each
// one with its own folder queue. A hit goes into the record's waiting list under the lock before
// its notice is posted, so whoever reads the notice finds the hit there. Notices are posted, not
// sent, because MediaSearch_Stop blocks the receiving thread until the worker ends. The record
// must outlive the worker.
void MediaSearch_Post(tKVMEDIASEARCH* s, WORD code, LPARAM value) {
  if (s->notify) {
    s->notify(s, code, value);
    return;
  }
  if (s->dialog) PostMessageW(s->dialog, WM_COMMAND, MAKEWPARAM(KVMEDIASEARCH_NOTIFY, code), value);
}

bool MediaSearch_IsDots(LPCWSTR name) {
  return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

void MediaSearch_SetCurrent(tKVMEDIASEARCH* s, const std::u16string& text) {
  std::lock_guard<std::mutex> hold(s->lock);
  s->currentFolder = text;
}

tKVMEDIASEARCHHIT MediaSearch_Hit(const std::u16string& folder, const WIN32_FIND_DATAW& entry) {
  tKVMEDIASEARCHHIT hit;
  hit.name = entry.cFileName;
  // "X:\" keeps its backslash; deeper folders are shown without it.
  hit.folder = folder.size() > 3 ? folder.substr(0, folder.size() - 1) : folder;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined;
  // high 1 and low 0 give 4294967296.
  hit.size = (static_cast<ULONGLONG>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
  hit.written = entry.ftLastWriteTime;
  return hit;
}

// Lists one folder: sub-folders join the queue, matches are handed over.
// False when the stop flag was seen.
bool MediaSearch_ListFolder(tKVMEDIASEARCH* s, const std::u16string& folder, std::deque<std::u16string>& queue,
                            LONG& found) {
  const std::u16string pattern = folder + u"*.*";
  MediaSearch_SetCurrent(s, pattern);
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return s->stop.load() == 0;  // unreadable folders are skipped
  bool go = true;
  // The first entry is already loaded, so the test comes last; continue jumps to that test and so
  // still moves on to the next entry.
  do {
    if (s->stop.load()) {
      go = false;
      break;
    }
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A linked folder may lead back up the tree: never entered.
      const bool linked = entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
      if (!linked && !MediaSearch_IsDots(entry.cFileName)) queue.push_back(folder + entry.cFileName + u"\\");
      continue;
    }
    if (lstrcmpiW(entry.cFileName, s->nameSought) != 0) continue;
    {
      // The lock ends with this block, before the notice goes out: a notify hook that takes the
      // hits at once would otherwise block on a mutex its own thread holds.
      std::lock_guard<std::mutex> hold(s->lock);
      s->waiting.push_back(MediaSearch_Hit(folder, entry));
    }
    // The count runs on across folders and roots, so FIRST is posted once in a run.
    MediaSearch_Post(s, ++found == 1 ? KVMEDIASEARCH_FIRST : KVMEDIASEARCH_MORE, 0);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return go;
}

DWORD MediaSearch_Run(tKVMEDIASEARCH* s) {
  LONG found = 0;
  DWORD result = 1;
  try {
    std::deque<std::u16string> queue;
    bool go = true;
    for (const std::u16string& root : MediaSearch_Roots(s->lookIn)) {
      queue.assign(1, root);
      while (go && !queue.empty()) {
        // The path is moved out before the pop destroys its element, and stays valid while the
        // listing adds to the queue.
        const std::u16string folder = std::move(queue.front());
        queue.pop_front();
        go = MediaSearch_ListFolder(s, folder, queue, found);
      }
      if (!go) break;
    }
  } catch (const std::bad_alloc&) {
    result = 0;  // no room for the folder queue
  }
  MediaSearch_SetCurrent(s, u"");
  // Posted after a stop or a failed allocation too, with the hits counted so far.
  MediaSearch_Post(s, KVMEDIASEARCH_ENDED, found);
  return result;
}

void MediaSearch_GuardedBody(void* context) { SearchForMediaFiles(static_cast<tKVMEDIASEARCH*>(context)); }

DWORD WINAPI MediaSearch_ThreadStart(LPVOID context) {
  App_RunGuarded(MediaSearch_GuardedBody, context, "SearchForMediaFiles");
  return 0;
}

}  // namespace

// "Local Hard Drives (C:,D:)" gives "C:\" and "D:\"; null or one-character text gives none.
std::vector<std::u16string> MediaSearch_Roots(LPCWSTR lookIn) {
  std::vector<std::u16string> roots;
  for (int i = 0; lookIn && lookIn[i] && lookIn[i + 1]; ++i) {
    if (lookIn[i + 1] != u':' || lookIn[i] == u':') continue;
    std::u16string root{lookIn[i], u':', u'\\'};
    bool seen = false;
    for (const std::u16string& r : roots) seen = seen || lstrcmpiW(r.c_str(), root.c_str()) == 0;
    if (!seen) roots.push_back(std::move(root));
  }
  return roots;
}

DWORD SearchForMediaFiles(tKVMEDIASEARCH* search) { return search ? MediaSearch_Run(search) : 0; }

std::vector<tKVMEDIASEARCHHIT> MediaSearch_TakeWaiting(tKVMEDIASEARCH* search) {
  std::vector<tKVMEDIASEARCHHIT> taken;
  std::lock_guard<std::mutex> hold(search->lock);
  // The swap leaves the waiting list empty and holds the lock only briefly, so no hit is taken
  // twice.
  taken.swap(search->waiting);
  return taken;
}

std::u16string MediaSearch_CurrentFolder(tKVMEDIASEARCH* search) {
  std::lock_guard<std::mutex> hold(search->lock);
  return search->currentFolder;
}

BOOL MediaSearch_Start(tKVMEDIASEARCH* search) {
  // Cleared before the thread exists, or the worker could see the last stop and quit at once. An
  // earlier worker must be joined first, as its handle is overwritten here.
  search->stop.store(0);
  search->thread = CreateThread(nullptr, 0, MediaSearch_ThreadStart, search, 0, &search->threadId);
  if (!search->thread) {
    search->stop.store(1);
    return FALSE;
  }
  Plat_SetThreadName(search->thread, u"SearchForMediaFiles");
  return TRUE;
}

void MediaSearch_Stop(tKVMEDIASEARCH* search) {
  search->stop.store(1);
  // With no thread to join only the flag is set, so the call can be repeated.
  if (!search->thread) return;
  WaitForSingleObject(search->thread, INFINITE);
  CloseHandle(search->thread);
  search->thread = nullptr;
  search->threadId = 0;
}
