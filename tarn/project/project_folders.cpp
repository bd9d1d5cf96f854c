// The six media folders: settings hold the defaults for new projects, the
// project holds its own copies. "<Project>" in a folder stands for the
// folder of the project file.
#include "project/projprefs.h"
#include "project/project.h"
#include "host/appglobals.h"
#include "tarnk/core/files/paths.h"

namespace {

// Finds the folder for each kind of media and stores new choices. A kind from 0 to 5 is mapped to
// a preference, the preference is read, and a "<Project>" token in it is replaced by the folder of
// the current project. Setters go through the same mapping, so reading and writing a kind meet in
// the same preference. Paths are built in caller-sized buffers and cut when they do not fit.
const WCHAR kProjFolderToken[] = u"<Project>";
// Must equal the length of the token text, without its terminator.
constexpr int kProjFolderTokenChars = 9;
// Indexed by folder kind, so the order has to follow the kFolder values passed in by the wrappers
// below.
const int kProjFolderSettings[6] = {kPrefRecordedMediaPath, kPrefMixToNewPath,     kPrefChopToNewPath,
                                    kPrefNewMidiPath,       kPrefCdExtractionPath, kPrefRenderedMediaPath};

// Folds only A to Z; other letters have to match exactly.
WCHAR ProjFolder_Lower(WCHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c; }

// Position of the token in path (case-insensitive), or -1.
int ProjFolder_FindToken(LPCWSTR path) {
  for (int i = 0; path[i]; ++i) {
    int k = 0;
    // The check for the end of path comes before the comparison, so a path that ends inside a
    // partial token is not read past its terminator.
    while (k < kProjFolderTokenChars && path[i + k] && ProjFolder_Lower(path[i + k]) == ProjFolder_Lower(kProjFolderToken[k]))
      ++k;
    if (k == kProjFolderTokenChars) return i;
  }
  return -1;
}

// n carries the write position from one call to the next, so several pieces can be joined. Text
// beyond size - 1 characters is dropped and the result stays terminated. A null text adds nothing.
void ProjFolder_Append(LPWSTR out, int& n, int size, LPCWSTR text) {
  for (int i = 0; text && text[i] && n < size - 1; ++i) out[n++] = text[i];
  out[n] = 0;
}

bool ProjFolder_StartsWith(LPCWSTR path, LPCWSTR prefix) {
  // An empty prefix would match every path, so it counts as no match.
  if (!prefix[0]) return false;
  for (int i = 0; prefix[i]; ++i)
    if (ProjFolder_Lower(path[i]) != ProjFolder_Lower(prefix[i])) return false;
  return true;
}

// With the single media path switched on, all kinds share one preference, and setting any of them
// changes the folder for all.
int ProjFolder_Setting(int kind) {
  if (ProjPrefs_GetDword(kPrefUseSingleMediaPath)) return kPrefSingleMediaPath;
  return kProjFolderSettings[kind];
}

}  // namespace

// FALSE does not mean failure: a path without the token is copied unchanged and also returns
// FALSE. "D:\Songs\" with "<Project>\Audio" gives "D:\Songs\Audio", as the separators on both
// sides are dropped and one is put back.
BOOL Path_ExpandProjectToken(LPCWSTR projectFolder, LPCWSTR path, LPWSTR out, int size) {
  if (!out || size <= 0) return FALSE;
  out[0] = 0;
  if (!path) return FALSE;
  const int at = ProjFolder_FindToken(path);
  int n = 0;
  if (at < 0) {
    ProjFolder_Append(out, n, size, path);
    return FALSE;
  }
  ProjFolder_Append(out, n, size, projectFolder);
  if (n > 0 && out[n - 1] == u'\\') --n;  // one separator between the folder and the rest
  ProjFolder_Append(out, n, size, u"\\");
  LPCWSTR rest = path + at + kProjFolderTokenChars;
  while (*rest == u'\\') ++rest;
  ProjFolder_Append(out, n, size, rest);
  return TRUE;
}

void Project_GetFolderOf(tKVPROJECT* project, LPWSTR out, int size) {
  out[0] = 0;
  LPCWSTR temp = App_GetTempFolder();
  // A project without a lasting place of its own, either null or with its file under the temp
  // folder, uses the default project folder.
  if (!project || (temp[0] && ProjFolder_StartsWith(project->filePath, temp))) {
    ProjPrefs_GetString(kPrefDefaultProjectFolder, out, size);
    return;
  }
  KvGetPathNameFromFilePath(project->filePath, out, size);
  int n = 0;
  while (out[n]) ++n;
  if (n > 0 && out[n - 1] == u'\\') out[n - 1] = 0;
}

void Project_GetFolder(LPWSTR out, int size) { Project_GetFolderOf(Project_GetCurrent(), out, size); }

void Project_GetMediaFolder(tKVPROJECT*, int setting, LPWSTR out, int size) {
  WCHAR folder[KVPROJECT_PATHCHARS];
  Project_GetFolder(folder, KVPROJECT_PATHCHARS);
  WCHAR path[KVPROJECT_PATHCHARS];
  ProjPrefs_GetString(setting, path, KVPROJECT_PATHCHARS);
  Path_ExpandProjectToken(folder, path, out, size);
}

// A kind outside 0..5 gives an empty string, which also keeps ProjFolder_Setting from indexing
// past its table.
void Project_GetMediaFolderByKind(tKVPROJECT* project, int kind, LPWSTR out, int size) {
  if (kind < 0 || kind > 5) {
    if (size > 0) out[0] = 0;
    return;
  }
  Project_GetMediaFolder(project, ProjFolder_Setting(kind), out, size);
}

void Project_GetRecordFolder(tKVPROJECT* p, LPWSTR out, int size) { Project_GetMediaFolderByKind(p, kFolderRecord, out, size); }
void Project_GetMixToNewFolder(tKVPROJECT* p, LPWSTR out, int size) { Project_GetMediaFolderByKind(p, kFolderMixToNew, out, size); }
void Project_GetChopFolder(tKVPROJECT* p, LPWSTR out, int size) { Project_GetMediaFolderByKind(p, kFolderChop, out, size); }
void Project_GetMidiFolder(tKVPROJECT* p, LPWSTR out, int size) { Project_GetMediaFolderByKind(p, kFolderMidi, out, size); }
void Project_GetCdExtractFolder(tKVPROJECT* p, LPWSTR out, int size) { Project_GetMediaFolderByKind(p, kFolderCdExtract, out, size); }
void Project_GetRenderFolder(tKVPROJECT* p, LPWSTR out, int size) { Project_GetMediaFolderByKind(p, kFolderRender, out, size); }

void Folders_SetByKind(int kind, LPCWSTR folder) {
  if (kind < 0 || kind > 5) return;
  const int setting = ProjFolder_Setting(kind);
  WCHAR current[KVPROJECT_PATHCHARS];
  ProjPrefs_GetString(setting, current, KVPROJECT_PATHCHARS);
  if (ProjFolder_FindToken(current) >= 0) return;  // a "<Project>" default is kept
  ProjPrefs_SetString(setting, folder);
}

void Folders_SetRecord(LPCWSTR f) { Folders_SetByKind(kFolderRecord, f); }
void Folders_SetMixToNew(LPCWSTR f) { Folders_SetByKind(kFolderMixToNew, f); }
void Folders_SetChop(LPCWSTR f) { Folders_SetByKind(kFolderChop, f); }
void Folders_SetMidi(LPCWSTR f) { Folders_SetByKind(kFolderMidi, f); }
void Folders_SetCdExtract(LPCWSTR f) { Folders_SetByKind(kFolderCdExtract, f); }
void Project_SetCdExtractFolder(LPCWSTR folder) { Folders_SetCdExtract(folder); }
void Folders_SetRender(LPCWSTR f) { Folders_SetByKind(kFolderRender, f); }
