/*
 * Gives each program run its own numbered temp folder under a caller-supplied root and removes
 * folders left behind by earlier runs. Creation picks the first unused number, locks a file inside
 * the folder and keeps path and handle in one process-wide state. The cleanup pass tries the same
 * lock on each matching folder to tell abandoned ones from those in use. Deleting the run folder
 * releases the lock and resets the state, so a new folder can be created afterwards.
 */
#include "prefs/prefs_temp.h"

#include <string>

#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/fileinfo.h"
#include "platform/files/filemove.h"
#include "platform/files/findfile.h"
#include "platform/threads/handle.h"
#include "platform/unicode.h"
#include "tarnk/core/files/fileops.h"

namespace {

// Deleting an open file succeeds on Linux, so undo files do not show that
// another instance still uses a folder: each run locks this file instead.
constexpr char16_t kPrefsTempLockName[] = u"TARN Temp Lock";

struct PrefsTempState {
  std::u16string runFolder;
  HANDLE lock = INVALID_HANDLE_VALUE;
};

PrefsTempState& PrefsTemp() {
  static PrefsTempState s;
  return s;
}

std::u16string PrefsTemp_Root(LPCWSTR root) {
  std::u16string r = root;
  if (!r.empty() && r.back() != u'\\') r.push_back(u'\\');
  return r;
}

std::u16string PrefsTemp_Prefix(LPCWSTR root) { return PrefsTemp_Root(root) + KVPREFS_TEMPNAME u" Temp"; }

bool PrefsTemp_IsFolder(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Opens and locks the folder's lock file; INVALID_HANDLE_VALUE when another
// holder has it or it cannot be made.
HANDLE PrefsTemp_TakeLock(const std::u16string& folder) {
  const std::u16string path = folder + kPrefsTempLockName;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  // The share flags let several instances open the file, so this one-byte lock decides who holds
  // the folder. A range past the end can be locked, so an empty file works.
  if (!LockFile(h, 0, 0, 1, 0)) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// "Temp <digits>" exactly: no other folder that happens to match the
// pattern is ever deleted.
bool PrefsTemp_IsRunFolderName(const std::u16string& name) {
  const std::u16string head = KVPREFS_TEMPNAME u" Temp ";
  // At least one character must follow the head: "Temp 12" passes, while "Temp " and "Temp 1a"
  // fail.
  if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0) return false;
  for (size_t i = head.size(); i < name.size(); ++i)
    if (name[i] < u'0' || name[i] > u'9') return false;
  return true;
}

bool PrefsTemp_SameFolder(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() && lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

}  // namespace

HRESULT Prefs_CreateRunFolder(LPCWSTR root) {
  PrefsTempState& s = PrefsTemp();
  // S_FALSE means nothing was done: the root is empty or this process already has a folder.
  if (!root || !root[0] || !s.runFolder.empty()) return S_FALSE;
  // With folders 1 and 2 present, the loop skips both and creates 3.
  for (int n = 1; n < 100000; ++n) {
    const std::string digits = std::to_string(n);
    const std::u16string folder = PrefsTemp_Prefix(root) + u" " + std::u16string(digits.begin(), digits.end()) + u"\\";
    // The limit counts the trailing backslash; 259 characters plus the terminator still fit in
    // 260.
    if (folder.size() >= 260) return E_FAIL;
    if (PrefsTemp_IsFolder(folder)) continue;
    if (!KvCreateDirectory(folder.c_str(), nullptr) && !PrefsTemp_IsFolder(folder)) return E_FAIL;
    s.lock = PrefsTemp_TakeLock(folder);
    s.runFolder = folder;
    return S_OK;
  }
  return E_FAIL;
}

// The pointer refers to the shared string, so it must not be kept past Prefs_DeleteRunFolder;
// without a run folder the text is empty.
LPCWSTR Prefs_RunFolder() { return PrefsTemp().runFolder.c_str(); }

void Prefs_DeleteRunFolder() {
  PrefsTempState& s = PrefsTemp();
  // The lock file lies inside the folder, so its handle is closed before the deletion.
  if (s.lock != INVALID_HANDLE_VALUE) CloseHandle(s.lock);
  s.lock = INVALID_HANDLE_VALUE;
  if (!s.runFolder.empty()) KvDeleteDirectory(s.runFolder.c_str(), u"*", TRUE);
  s.runFolder.clear();
}

// Returns 1 as soon as one deletion fails, leaving later files untouched, and 0 otherwise, also
// when nothing matches.
int Prefs_DeleteUndoFiles(LPCWSTR folder) {
  if (!folder || !folder[0]) return 0;
  std::u16string base = folder;
  if (base.back() != u'\\') base.push_back(u'\\');
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((base + KVPREFS_UNDOPREFIX u"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int failed = 0;
  do {
    // In a do-while, continue still evaluates the condition, so the search advances.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (!DeleteFileW((base + found.cFileName).c_str())) failed = 1;
  } while (!failed && FindNextFileW(find, &found));
  FindClose(find);
  return failed;
}

void Prefs_CleanTempFolders(LPCWSTR root) {
  if (!root || !root[0]) return;
  const std::u16string rootText = PrefsTemp_Root(root);
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((PrefsTemp_Prefix(root) + u"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !PrefsTemp_IsRunFolderName(found.cFileName)) continue;
    const std::u16string folder = rootText + found.cFileName + u"\\";
    // This run's own folder stays and loses only its undo files.
    if (PrefsTemp_SameFolder(folder, PrefsTemp().runFolder)) {
      Prefs_DeleteUndoFiles(folder.c_str());
      continue;
    }
    // A folder whose lock is held belongs to a running instance.
    HANDLE lock = PrefsTemp_TakeLock(folder);
    if (lock == INVALID_HANDLE_VALUE) continue;
    CloseHandle(lock);
    // An undo file that cannot be deleted keeps its whole folder for a later pass.
    if (Prefs_DeleteUndoFiles(folder.c_str()) == 0) KvDeleteDirectory(folder.c_str(), u"*", TRUE);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}
