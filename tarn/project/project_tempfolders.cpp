// Temporary folders of the program and of its projects, temporary space,
// writable folders and the default folder offered by dialogs.
#include "platform/files/fileattr.h"
#include "platform/files/filemove.h"
#include "platform/files/folder.h"
#include "platform/files/shellfolder.h"
#include "platform/files/tempfile.h"
#include "platform/files/file.h"
#include "platform/unicode.h"
#include "project/projcurrent.h"
#include "project/projprefs.h"
#include "host/appglobals.h"
#include "tarnk/core/files/paths.h"

namespace {

// One buffer for the whole program. Project_CreateTempFolder overwrites it on success, and answers
// it when called without a project.
WCHAR g_extractionFolder[KVPROJECT_PATHCHARS];
constexpr int kTempNameChars = 20;
// Every instance's temporary folder is named "<application> Temp <n>".
const WCHAR kTempFolderMarker[] = u"TARN Pro Temp";

// Folds A to Z only; other letters must match exactly in the comparisons below.
WCHAR TempFolder_Lower(WCHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c; }

// Writes from index n and returns the new end, so calls can be chained. Text that does not fit is
// cut at size - 1 characters, the result is terminated either way, and null text adds nothing. n
// must be below size.
int TempFolder_Append(LPWSTR out, int n, int size, LPCWSTR text) {
  for (int i = 0; text && text[i] && n < size - 1; ++i) out[n++] = text[i];
  out[n] = 0;
  return n;
}

int TempFolder_AppendNumber(LPWSTR out, int n, int size, unsigned value) {
  WCHAR digits[12];
  int d = 0;
  // Digits come out last first and are copied back in reverse: 42 is stored as 2, 4 and written as
  // 42. The loop runs at least once, so 0 gives one digit.
  do {
    digits[d++] = static_cast<WCHAR>(u'0' + value % 10);
    value /= 10;
  } while (value);
  while (d > 0 && n < size - 1) out[n++] = digits[--d];
  out[n] = 0;
  return n;
}

// The folder part of a path with its closing backslash.
void TempFolder_FolderOf(LPCWSTR path, LPWSTR out, int size) {
  out[0] = 0;
  if (!path) return;
  // Stays -1 when the path has no separator, which gives an empty folder.
  int cut = -1;
  for (int i = 0; path[i]; ++i)
    if (path[i] == u'\\' || path[i] == u'/') cut = i;
  int n = 0;
  for (int i = 0; i <= cut && n < size - 1; ++i) out[n++] = path[i];
  out[n] = 0;
}

// The program's temporary folder with a backslash.
void TempFolder_Program(LPWSTR out, int size) {
  int n = TempFolder_Append(out, 0, size, App_GetTempFolder());
  // An empty folder stays empty instead of becoming a lone backslash, so Project_CreateTempFolder
  // can tell that there is none.
  if (n > 0 && out[n - 1] != u'\\') TempFolder_Append(out, n, size, u"\\");
}

// The temporary-files root with a backslash: the setting, else the folder
// that holds the program's temporary folder.
void TempFolder_Root(LPWSTR out, int size) {
  ProjPrefs_GetString(kPrefTempFilesRoot, out, size);
  if (!out[0]) {
    WCHAR program[KVPROJECT_PATHCHARS];
    int n = TempFolder_Append(program, 0, KVPROJECT_PATHCHARS, App_GetTempFolder());
    if (n > 0 && program[n - 1] == u'\\') program[n - 1] = 0;
    TempFolder_FolderOf(program, out, size);
    return;
  }
  int n = lstrlenW(out);
  if (out[n - 1] != u'\\') TempFolder_Append(out, n, size, u"\\");
}

bool TempFolder_SameText(LPCWSTR a, LPCWSTR b) {
  int i = 0;
  for (; a[i] && b[i]; ++i)
    if (TempFolder_Lower(a[i]) != TempFolder_Lower(b[i])) return false;
  // Equal only when both texts ended together; if one is longer, its next character meets the
  // other's terminator.
  return a[i] == b[i];
}

bool TempFolder_Contains(LPCWSTR text, LPCWSTR part) {
  for (int i = 0; text[i]; ++i) {
    int k = 0;
    while (part[k] && text[i + k] && TempFolder_Lower(text[i + k]) == TempFolder_Lower(part[k])) ++k;
    if (!part[k]) return true;
  }
  return false;
}

bool TempFolder_IsDirectory(LPCWSTR path) {
  const DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

LPCWSTR Project_GetExtractionFolder() { return g_extractionFolder; }
void Project_SetExtractionFolder(LPCWSTR folder) { lstrcpynW(g_extractionFolder, folder ? folder : u"", KVPROJECT_PATHCHARS); }

// The answer points into the project's or the program's own buffer, so a later call changes the
// text behind it.
LPCWSTR Project_CreateTempFolder(tKVPROJECT* project, LPCWSTR filePath) {
  WCHAR name[KVPROJECT_PATHCHARS] = u"Untitled";
  if (filePath && filePath[0]) {
    KvGetFileNameWithoutPathOrExtension(filePath, name, KVPROJECT_PATHCHARS);
    // Cuts the name to 20 characters; a shorter one has ended before this place.
    name[kTempNameChars] = 0;
  }
  WCHAR base[KVPROJECT_PATHCHARS];
  TempFolder_Program(base, KVPROJECT_PATHCHARS);
  if (!base[0]) {
    // No program folder yet: never a folder relative to the current one.
    if (project) project->tempFolder[0] = 0;
    return project ? project->tempFolder : g_extractionFolder;
  }
  WCHAR folder[KVPROJECT_PATHCHARS] = {};
  // Takes the first number whose folder does not exist: with Song_1 and Song_2 present, the name
  // becomes Song_3.
  for (unsigned number = 1; number < 100000; ++number) {
    int n = TempFolder_Append(folder, 0, KVPROJECT_PATHCHARS, base);
    n = TempFolder_Append(folder, n, KVPROJECT_PATHCHARS, name);
    n = TempFolder_Append(folder, n, KVPROJECT_PATHCHARS, u"_");
    TempFolder_AppendNumber(folder, n, KVPROJECT_PATHCHARS, number);
    if (!TempFolder_IsDirectory(folder)) break;
  }
  CreateDirectoryW(folder, nullptr);
  // The stored path needs this backslash: Path_IsInProjectTempFolder compares it with a folder
  // part that ends in one.
  TempFolder_Append(folder, lstrlenW(folder), KVPROJECT_PATHCHARS, u"\\");
  if (project) lstrcpynW(project->tempFolder, folder, KVPROJECT_PATHCHARS);
  Project_SetExtractionFolder(folder);
  return project ? project->tempFolder : g_extractionFolder;
}

BOOL Path_IsInProjectTempFolder(LPCWSTR path) {
  tKVPROJECT* current = Project_GetCurrent();
  if (!path || !current || !current->tempFolder[0]) return FALSE;
  WCHAR folder[KVPROJECT_PATHCHARS];
  TempFolder_FolderOf(path, folder, KVPROJECT_PATHCHARS);
  // Matches only files directly in the folder, not those in its subfolders.
  return TempFolder_SameText(folder, current->tempFolder) ? TRUE : FALSE;
}

BOOL Path_IsInTempFolder(LPCWSTR path) {
  if (!path) return FALSE;
  if (Path_IsInProjectTempFolder(path)) return TRUE;
  WCHAR root[KVPROJECT_PATHCHARS];
  TempFolder_Root(root, KVPROJECT_PATHCHARS);
  if (!root[0]) return FALSE;
  const int rootChars = lstrlenW(root);
  // A path shorter than the root fails at its terminator, so nothing past its end is read.
  for (int i = 0; i < rootChars; ++i)
    if (TempFolder_Lower(path[i]) != TempFolder_Lower(root[i])) return FALSE;
  WCHAR folder[KVPROJECT_PATHCHARS];
  TempFolder_FolderOf(path, folder, KVPROJECT_PATHCHARS);
  // A file lying directly in the root belongs to no instance's folder.
  if (TempFolder_SameText(folder, root)) return FALSE;
  // Every instance's folder is named "<application> Temp <n>".
  return TempFolder_Contains(folder + rootChars, kTempFolderMarker) ? TRUE : FALSE;
}

BOOL Folder_IsWritable(LPCWSTR folder) {
  if (!folder || !folder[0]) return FALSE;
  WCHAR probe[KVPROJECT_PATHCHARS];
  // With 0 as the unique number this call creates the file itself, so each way out below deletes
  // it.
  if (!GetTempFileNameW(folder, u"MOO", 0, probe)) return FALSE;
  HANDLE f = CreateFileW(probe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    DeleteFileW(probe);
    return FALSE;
  }
  CloseHandle(f);
  DeleteFileW(probe);
  return TRUE;
}

void Path_GetDocumentsFolder(LPWSTR buffer, int length) {
  if (!buffer || length <= 0) return;
  WCHAR path[KVPROJECT_PATHCHARS] = {};
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, path)) && Folder_IsWritable(path)) {
    lstrcpynW(buffer, path, length);
    return;
  }
  GetTempPathW(static_cast<DWORD>(length), buffer);
}

void Project_GetDefaultFolder(tKVPROJECT* project, LPWSTR folder, int length) {
  if (!folder || length <= 0) return;
  // The buffer is input as well: a writable folder passed in is kept, and only gets its closing
  // backslash.
  if (!Folder_IsWritable(folder)) {
    folder[0] = 0;
    if (project) {
      LPCWSTR file = project->zipped ? project->zipPath : project->filePath;
      WCHAR candidate[KVPROJECT_PATHCHARS];
      TempFolder_FolderOf(file, candidate, KVPROJECT_PATHCHARS);
      // A project file under a temporary folder does not offer its folder; the buffer then stays
      // empty and the documents folder is used.
      if (candidate[0] && Folder_IsWritable(candidate) && !Path_IsInTempFolder(file)) lstrcpynW(folder, candidate, length);
    }
    if (!folder[0]) Path_GetDocumentsFolder(folder, length);
  }
  KvAddSlashToPathName(folder, length);
}

void Project_SetZipPath(tKVPROJECT* project, LPCWSTR path) {
  if (!project) return;
  // The flag is set even when path is null and the stored path becomes empty.
  project->zipped = 1;
  lstrcpynW(project->zipPath, path ? path : u"", KVPROJECT_PATHCHARS);
}

namespace {
// Held once for the whole program, not per project.
BOOL g_embeddedMedia;
}

BOOL Project_GetEmbeddedMedia() { return g_embeddedMedia; }
void Project_SetEmbeddedMedia(BOOL on) { g_embeddedMedia = on; }

// Goes by the zipped flag alone; neither path is looked at.
BOOL Project_HasFilePath(const tKVPROJECT* project) { return project && project->zipped; }

void Project_SetZipPathFromFile(tKVPROJECT* project) {
  if (!project) return;
  WCHAR zip[KVPROJECT_PATHCHARS];
  lstrcpynW(zip, project->filePath, KVPROJECT_PATHCHARS);
  LPWSTR ext = KvGetFileNameExtensionPtrW(zip);
  // Swaps the extension: C:\a\Song.trn becomes C:\a\Song.trn-zip. A name without an extension just
  // gets the ending.
  if (ext && *ext == u'.') *ext = 0;
  TempFolder_Append(zip, lstrlenW(zip), KVPROJECT_PATHCHARS, u".trn-zip");
  Project_SetZipPath(project, zip);
  g_embeddedMedia = FALSE;
}

void Project_MarkUntitled(tKVPROJECT* project) {
  if (project) project->untitled = 1;
}
