/*
 * Gives the rest of the program access to the fields of a project record. Most functions take no
 * lock and expect a non-null project; only drawing an object id and refreshing the track tree hold
 * the write lock. Paths and settings are returned as pointers into the record itself, so they live
 * no longer than the project. Two paths are kept, and the zipped flag decides which one
 * Project_GetFilePath hands out.
 */
#include "platform/unicode.h"
#include <atomic>

#include "platform/com/guid.h"
#include "project/appupdate.h"
#include "project/projprefs.h"
#include "project/project.h"
#include "host/appglobals.h"
#include "host/services.h"
#include "tarnk/core/files/paths.h"

namespace {


void ProjAccess_Copy(LPWSTR out, LPCWSTR text, int size) { lstrcpynW(out, text ? text : u"", size); }

}  // namespace

tKVPROJECT* Project_GetCurrent() { return Host_CurrentProject(); }
void Project_SetCurrentRecord(tKVPROJECT* project) { Host_SetCurrentProject(project); }

tKVUNDOJOURNAL* Project_GetUndoManager(tKVPROJECT* p) { return p->undo; }
// Only the pointer is stored; a journal already there is not freed.
void Project_SetUndoManager(tKVPROJECT* p, tKVUNDOJOURNAL* manager) { p->undo = manager; }
tKVPROJECT* Project_SetChangedSinceSave(tKVPROJECT* p, DWORD value) {
  if (p) p->changedSinceSave = value;
  return p;
}
DWORD Project_GetChangedSinceSave(tKVPROJECT* p) { return p ? p->changedSinceSave : 0; }
LONG Project_GetTrackCount(tKVPROJECT* p) { return p && p->tracks ? p->tracks->count : 0; }
DWORD Project_GetTrackCountU(tKVPROJECT* p) { return static_cast<DWORD>(Project_GetTrackCount(p)); }
tKVLIST* Project_GetTrackList(tKVPROJECT* p) { return p->tracks; }
tKVLIST* Project_GetRemovedTrackList(tKVPROJECT* p) { return p->removedTracks; }
tKVLIST* Project_GetMarkerList(tKVPROJECT* p) { return p->markers; }
tKVLIST* Project_GetMarkerList2(tKVPROJECT* p) { return p->markers2; }
tKVLIST* Project_GetCommandMarkerList(tKVPROJECT* p) { return p->commandMarkers; }
tKVLIST* Project_GetCdTrackMarkerList(tKVPROJECT* p) { return p ? p->cdMarkers : nullptr; }
LPWSTR Project_GetCatalogNumber(tKVPROJECT* p) { return p->catalogNumber; }
KvTarn_TempoMap* Project_GetTempoMap(tKVPROJECT* p) { return &p->tempoMap; }
tKVLIST* Project_GetTempoEventList(tKVPROJECT* p) { return p->tempoMap.events; }
LONGLONG Project_GetLengthTicks(tKVPROJECT* p) { return p->lengthTicks; }
LONGLONG Project_GetLengthTime(tKVPROJECT* p) { return p->lengthTime; }
LONGLONG Project_GetTracksEnd(tKVPROJECT* p) { return p->tracksEnd; }

LONGLONG Project_GetVideoEndTime(tKVPROJECT* p) {
  if (!p->videoMedia) return 0;
  return p->videoSource.startTime + p->videoSource.lengthTime;
}

// The formula takes time in 100 ns units and the map's tempo in microseconds per quarter: a time
// of 10000000 at tempo 500000 gives two quarters' worth of ticks. Floating point keeps the product
// from overflowing 64 bits. Tempo events are not consulted.
LONGLONG Project_GetVideoEndTicks(tKVPROJECT* p) {
  const LONGLONG time = Project_GetVideoEndTime(p);
  const KvTarn_TempoMap& m = p->tempoMap;
  if (!m.tempo) return 0;
  const long double ticks = static_cast<long double>(time) * m.ticksPerQuarter / (m.tempo * 10.0L);
  return static_cast<LONGLONG>(ticks + 0.5L);
}

DWORD Project_GetMixOption(tKVPROJECT* p) { return p->mixOption; }
void Project_SetMixOption(tKVPROJECT* p, DWORD value) {
  p->mixOption = value;
  Project_SetDirty(p, KVDIRTY_AUDIOPROPS);
}
tKVTIMESETTINGS* Project_GetTimeSettings(tKVPROJECT* p) { return &p->timeSettings; }
// Sets no dirty bit and does not itself touch the tempo map, so a tempo changed here has to be
// carried over to the map separately.
void Project_SetTimeSettings(tKVPROJECT* p, const tKVTIMESETTINGS* settings) {
  p->timeSettings = *settings;
  Host_PostAppUpdate(KVAPPUPDATE_TIME);
}
void Project_GetSelectionRange(tKVPROJECT* p, LONGLONG* start, LONGLONG* end) {
  if (start) *start = p->selectionStart;
  if (end) *end = p->selectionEnd;
}
void Project_SetSelectionRange(tKVPROJECT* p, LONGLONG start, LONGLONG end) {
  p->selectionStart = start;
  p->selectionEnd = end;
}
LPWSTR Project_GetDefaultPath(tKVPROJECT* p) { return p->filePath; }
void Project_SetDefaultPath(tKVPROJECT* p, LPCWSTR path) { ProjAccess_Copy(p->filePath, path, KVPROJECT_PATHCHARS); }

// Swaps the folder part of filePath and keeps the file name: C:\Old\Song.trn with D:\New becomes
// D:\New\Song.trn. The parts are copied to locals first, so folder may point into filePath itself.
// Whatever passes 259 characters is cut off, and an empty folder gives a path starting with a
// backslash.
void Project_SetDefaultFolder(tKVPROJECT* p, LPCWSTR folder) {
  WCHAR name[KVPROJECT_PATHCHARS];
  ProjAccess_Copy(name, KvGetFileNamePtrW(p->filePath), KVPROJECT_PATHCHARS);
  WCHAR path[KVPROJECT_PATHCHARS];
  ProjAccess_Copy(path, folder, KVPROJECT_PATHCHARS);
  int n = 0;
  while (path[n]) ++n;
  if (n < KVPROJECT_PATHCHARS - 1 && (n == 0 || path[n - 1] != u'\\')) {
    path[n++] = u'\\';
    path[n] = 0;
  }
  for (int i = 0; name[i] && n < KVPROJECT_PATHCHARS - 1; ++i) path[n++] = name[i];
  path[n] = 0;
  ProjAccess_Copy(p->filePath, path, KVPROJECT_PATHCHARS);
}

LPWSTR Project_GetFilePath(tKVPROJECT* p) { return p->zipped ? p->zipPath : p->filePath; }
DWORD Project_IsUntitled(tKVPROJECT* p) { return p->untitled; }
void Project_SetUntitled(tKVPROJECT* p, DWORD value) { p->untitled = value; }

// Makes the id on the first request and keeps it. If no GUID can be made, the text stays empty and
// the next call tries again.
LPCWSTR Project_GetUniqueId(tKVPROJECT* p) {
  if (!p->uniqueId[0]) {
    GUID guid{};
    if (SUCCEEDED(CoCreateGuid(&guid))) StringFromGUID2(guid, p->uniqueId, KVPROJECT_PATHCHARS);
  }
  return p->uniqueId;
}

_summarylisttag* Project_GetSummaryInfo(tKVPROJECT* p) { return &p->summary; }
tKVMEDIAMAP* Project_GetMediaMap(tKVPROJECT* p) { return &p->mediaMap; }
tKVGROOVEPOOL* Project_GetGroovePool(tKVPROJECT* p) { return &p->groovePool; }
DWORD Project_GetDefaultGrooveId(tKVPROJECT* p) { return p->defaultGrooveId; }
void Project_SetDefaultGrooveId(tKVPROJECT* p, DWORD id) { p->defaultGrooveId = id; }

tKVGROOVEREC* Project_GetDefaultGroove(tKVPROJECT* p) {
  tKVGROOVEREC* groove = nullptr;
  if (FAILED(GroovePool_FindById(&p->groovePool, p->defaultGrooveId, &groove))) return nullptr;
  return groove;
}

// The kind fills the top four bits: kind 2 with number 5 gives 0x2000000000000005. Only the low
// four bits of kind survive the shift.
LONGLONG Project_NextObjectId(tKVPROJECT* p, DWORD kind) {
  return Project_NextObjectId2(p) | (static_cast<LONGLONG>(kind) << 60);
}

LONGLONG Project_NextObjectId2(tKVPROJECT* p) {
  ProjectLock projectLock(p, ProjectLock::kWrite);
  // fetch_add returns the old value, so 1 is added to match the stored one: a counter of 0 gives
  // id 1.
  const LONGLONG id = p->nextObjectId.fetch_add(1) + 1;
  projectLock.Unlock();
  return id;
}

void Project_RefreshTrackTree(tKVPROJECT* p) {
  ProjectLock projectLock(p, ProjectLock::kWrite);
  TrackTreeRoot_Refresh(p->treeRoot);
  projectLock.Unlock();
}

void Project_StoreLastOpenPath(tKVPROJECT* p) {
  if (!p) return;
  // An untitled project stores an empty path, a zipped one the path of its zip.
  ProjPrefs_SetString(kPrefLastOpenProject, p->untitled ? u"" : Project_GetFilePath(p));
}

EMIXERTYPE Project_GetMixerType(const tKVPROJECT* project) { return project->audioConfig.props.mixerType; }
