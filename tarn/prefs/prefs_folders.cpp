/*
 * Folder settings are tested by really creating a file in them, and those that fail are
 * overwritten in place with a fallback. The candidates are built as strings and copied into the
 * caller's fixed buffer by one bounded helper. The project folder is repaired before the media
 * folders, because its final path is what they fall back to.
 */
#include "prefs/prefs_folders.h"

#include <string>

#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/filemove.h"
#include "platform/files/shellfolder.h"
#include "platform/files/tempfile.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "tarnk/core/files/fileops.h"

namespace {

std::u16string PrefsFolders_WithSlash(std::u16string path) {
  if (!path.empty() && path.back() != u'\\') path.push_back(u'\\');
  return path;
}

bool PrefsFolders_IsFolder(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Copies within the capacity, always terminated; false when it had to cut.
bool PrefsFolders_Put(LPWSTR path, int capacity, const std::u16string& text) {
  if (capacity <= 0) return false;
  // One place is kept for the terminator: with capacity 4, "abcdef" gives n = 3, so "abc" is
  // stored and the result is false.
  const size_t n = text.size() < static_cast<size_t>(capacity - 1) ? text.size() : static_cast<size_t>(capacity - 1);
  text.copy(path, n);
  path[n] = 0;
  return n == text.size();
}

// The program's folder with a closing backslash.
std::u16string PrefsFolders_Program() {
  WCHAR module[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
  // A return equal to MAX_PATH means the name was cut, so it is treated as no path at all.
  std::u16string path(module, n < MAX_PATH ? n : 0);
  const size_t slash = path.find_last_of(u'\\');
  // Keeps the backslash itself: in "C:\App\x.exe" it is at index 6, so the length becomes 7 and
  // "C:\App\" remains.
  path.resize(slash == std::u16string::npos ? 0 : slash + 1);
  return path;
}

std::u16string PrefsFolders_SystemTemp() {
  WCHAR temp[MAX_PATH] = {};
  const DWORD n = GetTempPathW(MAX_PATH, temp);
  // When the buffer is too small the call returns the size needed, not a length written, hence the
  // empty result.
  return std::u16string(temp, n < MAX_PATH ? n : 0);
}

}  // namespace

int Prefs_IsWritableFolder(LPCWSTR path) {
  if (!path || !path[0]) return 0;
  const std::u16string folder = PrefsFolders_WithSlash(path);
  WCHAR name[MAX_PATH + 16] = {};
  // With 0 as the unique number the call creates the file as well as naming it, which is why the
  // open below uses OPEN_EXISTING.
  if (!GetTempFileNameW(folder.c_str(), u"MOO", 0, name)) return 0;
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool opened = h != INVALID_HANDLE_VALUE;
  // The handle shares nothing, so it must be closed before the delete can succeed.
  if (opened) CloseHandle(h);
  // Runs even when the open failed, so that the probe file is not left behind.
  const bool deleted = DeleteFileW(name) != FALSE;
  return opened && deleted ? 1 : 0;
}

void Prefs_EnsureUserFolder(LPWSTR path, int capacity, int shellFolder) {
  if (!path || capacity <= 0) return;
  if (Prefs_IsWritableFolder(path)) return;
  WCHAR shell[MAX_PATH] = {};
  if (SHGetSpecialFolderPathW(nullptr, shell, shellFolder, TRUE)) {
    std::u16string folder = PrefsFolders_WithSlash(shell);
    if (shellFolder == CSIDL_APPDATA) {
      folder += u"Halvern\\TARN Pro\\5.0\\";
      // Creation fails when the folder is already there, so an existing directory counts as
      // success too. A path too long for the buffer falls through to the next candidate, which
      // overwrites the cut text.
      if ((KvCreateDirectory(folder.c_str(), nullptr) || PrefsFolders_IsFolder(folder)) &&
          PrefsFolders_Put(path, capacity, folder))
        return;
    } else if (PrefsFolders_IsFolder(folder) && PrefsFolders_Put(path, capacity, folder)) {
      return;
    }
  }
  const std::u16string temp = PrefsFolders_Program() + u"Temp\\";
  const bool made = KvCreateDirectory(temp.c_str(), nullptr) || PrefsFolders_IsFolder(temp);
  if (made && Prefs_IsWritableFolder(temp.c_str()) && PrefsFolders_Put(path, capacity, temp)) return;
  PrefsFolders_Put(path, capacity, PrefsFolders_SystemTemp());
}

void Prefs_EnsureGrooveFolder(LPWSTR path, int capacity) {
  if (!path || capacity <= 0) return;
  if (Prefs_IsWritableFolder(path)) return;
  const std::u16string program = PrefsFolders_Program();
  // The candidate is written into the caller's buffer first, and the probe and the creation below
  // then work on that buffer.
  PrefsFolders_Put(path, capacity, PrefsFolders_WithSlash(program + u"Grooves"));
  if (Prefs_IsWritableFolder(path)) return;
  if (!KvCreateDirectory(path, nullptr) && !PrefsFolders_IsFolder(path)) PrefsFolders_Put(path, capacity, program);
}

void Prefs_EnsureProjectFolders(tKVPREFS* p) {
  if (!p) return;
  WCHAR* project = p->defaultProjectFolder;
  if (!Prefs_IsWritableFolder(project)) {
    project[0] = 0;
    Prefs_EnsureUserFolder(project, KVPREFS_PATHCHARS, CSIDL_PERSONAL);
    // The folder found above ends in a backslash, so the name is appended directly; the fixed path
    // serves only when no folder was found.
    if (project[0]) PrefsFolders_Put(project, KVPREFS_PATHCHARS, std::u16string(project) + u"TARN Pro 5.0 Projects");
    else PrefsFolders_Put(project, KVPREFS_PATHCHARS, u"c:\\TARN Pro 5.0 Projects");
    if (!Prefs_IsWritableFolder(project)) KvCreateDirectory(project, nullptr);
  }
  WCHAR* media[] = {p->singleMediaPath, p->cdExtractionPath, p->chopToNewPath,     p->newMidiPath,
                    p->recordedMediaPath, p->renderedMediaPath, p->mixToNewPath};
  for (WCHAR* folder : media) {
    // The token is no real path and would fail the probe, so it is compared first to keep it from
    // being replaced.
    if (lstrcmpW(folder, KVPREFS_PROJECTTOKEN) == 0 || Prefs_IsWritableFolder(folder)) continue;
    PrefsFolders_Put(folder, KVPREFS_PATHCHARS, project);
  }
}
