// Loading the groove folder into a project's pool.
#include "platform/files/file.h"
#include "platform/files/findfile.h"
#include "project/projprefs.h"
#include "project/project.h"

// Scans the groove folder from the preferences and loads each matching file into the project's
// pool, holding the write lock for the whole scan. Without a folder set, nothing happens.
void Project_LoadGrooveFolder(tKVPROJECT* project) {
  WCHAR folder[KVPROJECT_PATHCHARS];
  if (ProjPrefs_GetString(kPrefGroovePath, folder, KVPROJECT_PATHCHARS) == 0) return;
  WCHAR pattern[KVPROJECT_PATHCHARS + 16];
  int n = 0;
  for (; folder[n]; ++n) pattern[n] = folder[n];
  // The separator is added only when missing, and folderChars then marks the prefix that file
  // names are joined to. The 16 extra characters hold the separator, the eight of the pattern and
  // the terminator.
  if (n > 0 && pattern[n - 1] != u'\\') pattern[n++] = u'\\';
  const int folderChars = n;
  for (const WCHAR* s = u"*.groove"; *s; ++s) pattern[n++] = *s;
  pattern[n] = 0;

  ProjectLock projectLock(project, ProjectLock::kWrite);
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      // A directory can match the pattern by name, so it is passed over.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      WCHAR path[KVPROJECT_PATHCHARS];
      int k = 0;
      for (; k < folderChars && k < KVPROJECT_PATHCHARS - 1; ++k) path[k] = pattern[k];
      for (int i = 0; found.cFileName[i] && k < KVPROJECT_PATHCHARS - 1; ++i) path[k++] = found.cFileName[i];
      path[k] = 0;
      tKVGROOVEREC* groove = nullptr;
      if (FAILED(GroovePool_GetFromFile(&project->groovePool, path, &groove, nullptr, 0, nullptr))) {
        // A file that does not read is still listed, without points.
        tKVGROOVEDATA empty{};
        GroovePool_GetFromFile(&project->groovePool, path, &groove, &empty, 0, nullptr);
      }
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  projectLock.Unlock();
}
