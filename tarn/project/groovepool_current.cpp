// The current project's groove list for the Groove button.
#include "project/groovepool_current.h"

#include "platform/unicode.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "project/projlock.h"

// The read lock covers the access to the count, which edits change under the write lock.
int GroovePool_Count() {
  tKVPROJECT* project = Project_GetCurrent();
  if (!project) return 0;
  ProjectLock projectLock(project, ProjectLock::kRead);
  return static_cast<int>(project->groovePool.count);
}

// The buffer is emptied before the first lookup, so a failure leaves an empty string. With a
// capacity of 8, "New Groove" becomes "New Gro" and the result is 7.
int GroovePool_Name(int index, LPWSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  buffer[0] = 0;
  tKVPROJECT* project = Project_GetCurrent();
  if (!project) return 0;
  ProjectLock projectLock(project, ProjectLock::kRead);
  const tKVGROOVEPOOLENTRY* entry = GroovePool_EntryAt(&project->groovePool, index);
  if (!entry || !entry->groove) return 0;
  lstrcpynW(buffer, entry->groove->name, capacity);
  return lstrlenW(buffer);
}

// A default id of 0 means none. An id that is no longer in the pool also gives -1.
int GroovePool_CurrentIndex() {
  tKVPROJECT* project = Project_GetCurrent();
  if (!project || project->defaultGrooveId == 0) return -1;
  ProjectLock projectLock(project, ProjectLock::kRead);
  for (LONG i = 0; const tKVGROOVEPOOLENTRY* entry = GroovePool_EntryAt(&project->groovePool, i); ++i)
    if (entry->groove && entry->groove->id == project->defaultGrooveId) return static_cast<int>(i);
  return -1;
}

void GroovePool_SetCurrent(int index) {
  tKVPROJECT* project = Project_GetCurrent();
  if (!project) return;
  ProjectLock projectLock(project, ProjectLock::kWrite);
  const tKVGROOVEPOOLENTRY* entry = GroovePool_EntryAt(&project->groovePool, index);
  if (!entry || !entry->groove) return;
  // The id is stored rather than the index, because positions shift as names come and go.
  project->defaultGrooveId = entry->groove->id;
}
