/*
 * Creates a project record, fills it from the stored preferences and tears it down again. Creation
 * is a chain of steps that stops at the first failure and then frees what was made; the name and
 * the edit history follow only once the chain has succeeded. Teardown goes from users to what they
 * use: history, track tree, tracks, grooves, then media, with the write lock held while the lists
 * are freed.
 */
#include "platform/com/unknown.h"
#include "platform/unicode.h"
#include "project/project.h"
#include "project/appupdate.h"
#include "project/videoslots.h"
#include "project/buses.h"
#include "project/mixerrecords.h"
#include "project/undo/undojournal.h"

#include <new>

#include "platform/threads/thread.h"
#include "project/projprefs.h"
#include "tracks/track.h"
#include "host/appglobals.h"
#include "host/services.h"
#include "platform/files/folder.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/media/summary.h"
#include "tracks/listadapter.h"
#include "tracks/marker.h"
#include "tracks/media.h"

namespace {

constexpr LONGLONG kProjDefaultSelectionEnd = 786432;  // 32 quarter notes
constexpr double kProjTempoUpper = 300.0;
constexpr double kProjTempoLower = 40.0;

// The first character lands in the lowest byte, so I, N, A, M gives 0x4D414E49. Going through BYTE
// keeps a negative char from spreading its sign bits.
DWORD ProjFourCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}

HRESULT Project_CreateLists(tKVPROJECT* p) {
  KV_RETURN_IF_FAILED(KvList_CreateExZ(&p->tracks, sizeof(void*), 16, 16, 0, 0, 0, 0));
  KV_RETURN_IF_FAILED(KvList_CreateExZ(&p->removedTracks, sizeof(void*), 16, 16, 0, 0, 0, 0));
  KV_RETURN_IF_FAILED(TrackTreeRoot_Create(p, &p->treeRoot));
  tKVLIST** markerLists[4] = {&p->markers, &p->markers2, &p->commandMarkers, &p->cdMarkers};
  for (tKVLIST** list : markerLists) KV_RETURN_IF_FAILED(MarkerList_Create(list));
  const DWORD kinds[5] = {KVADAPTER_MARKERS, KVADAPTER_REGIONS, KVADAPTER_COMMANDMARKERS, KVADAPTER_CDMARKERS,
                          KVADAPTER_TEMPOEVENTS};
  // The adapters are built from these pointer values, so the marker lists must already exist here,
  // and replacing a list later would leave its adapter on the old one. The tempo adapter gets the
  // project itself.
  void* targets[5] = {p->markers, p->markers2, p->commandMarkers, p->cdMarkers, p};
  for (int i = 0; i < 5; ++i) {
    const tKVLISTADAPTEROPS* ops = i == 4 ? &g_kvTempoAdapterOps : &g_kvMarkerAdapterOps;
    p->adapters[i] = new (std::nothrow) tKVLISTADAPTER{ops, targets[i], kinds[i], p};
    if (!p->adapters[i]) return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The list comes by reference so that the project's own field is nulled; a null list is skipped.
void Project_DestroyTrackList(tKVPROJECT* p, tKVLIST*& list) {
  if (!list) return;
  for (LONG i = list->count - 1; i >= 0; --i) Track_Destroy(p, static_cast<tKVTRACK**>(list->items)[i]);
  KvList_Destroy(list);
  list = nullptr;
}

void Project_FreeLists(tKVPROJECT* p) {
  // The tree goes first: a node may still name a track (two nodes restored
  // for one track), and it must not outlive that track.
  TrackNode_Destroy(p->treeRoot);
  p->treeRoot = nullptr;
  Project_DestroyTrackList(p, p->removedTracks);
  Project_DestroyTrackList(p, p->tracks);
  for (tKVLIST** list : {&p->markers, &p->markers2, &p->commandMarkers, &p->cdMarkers}) {
    MarkerList_Destroy(*list);
    *list = nullptr;
  }
  TempoMapFreeEvents(&p->tempoMap);
  // Deleting null does nothing, so an array only partly filled by a failed Project_CreateLists can
  // pass through here.
  for (tKVLISTADAPTER*& a : p->adapters) {
    delete a;
    a = nullptr;
  }
}

void Project_CopyText(LPWSTR out, LPCWSTR text, int size) { lstrcpynW(out, text ? text : u"", size); }

// Releases every use the project's pool holds, then what the global pool no longer needs.
void Project_ReleaseGrooves(tKVPROJECT* p) {
  while (tKVGROOVEPOOLENTRY* entry = GroovePool_EntryAt(&p->groovePool, 0)) {
    LONG left = 0;
    const HRESULT hr = entry->count > 0 ? GroovePool_Release(&p->groovePool, entry, FALSE, &left)
                                        : GroovePool_Remove(&p->groovePool, entry);
    // Without this exit, an entry that cannot be released would come back as entry 0 forever.
    if (FAILED(hr)) break;
  }
  GroovePool_Purge(GroovePool_Global());
}

}  // namespace

void Project_SetDirty(tKVPROJECT* project, DWORD bits) {
  if (project && project->dirty) project->dirty->fetch_or(bits);
}

// Tracks and markers are left alone. The tempo must be brought into range before the tempo map is
// built from it. A failure returns midway, with the earlier fields already changed.
HRESULT Project_InitDefaults(tKVPROJECT* p) {
  p->lengthTicks = 0;
  p->projectWords[0] = ProjPrefs_GetDword(kPrefProjectWord1);
  p->projectWords[1] = ProjPrefs_GetDword(kPrefProjectWord2);
  p->projectWords[2] = ProjPrefs_GetDword(kPrefProjectWord3);
  p->mixOption = ProjPrefs_GetDword(kPrefMixOption);

  tKVTIMESETTINGS& t = p->timeSettings;
  t.timeFormat = ProjPrefs_GetDword(kPrefDefaultTimeFormat);
  t.sampleRate = ProjPrefs_GetDword(kPrefDefaultSampleRate);
  t.frameRate = ProjPrefs_GetDouble(kPrefDefaultFrameRate);
  t.tempo = ProjPrefs_GetDouble(kPrefDefaultTempo);
  t.rulerOffset = ProjPrefs_GetInt64(kPrefDefaultRulerOffset);
  t.timeSignature = ProjPrefs_GetDword(kPrefDefaultTimeSignature);
  // 0x00030000 becomes 0x00030004, so the tempo map below never receives a zero denominator.
  if ((t.timeSignature & 0xFFFF) == 0) t.timeSignature |= 4;
  t.ticksPerQuarter = KVTEMPO_TICKSPERQUARTER;

  // Must list the settings in KvMediaFolderKind order, since the index here is also the index into
  // folders.
  const int settingFolders[6] = {kPrefRecordedMediaPath, kPrefMixToNewPath, kPrefChopToNewPath,
                                 kPrefNewMidiPath,       kPrefCdExtractionPath, kPrefRenderedMediaPath};
  for (int i = 0; i < 6; ++i) ProjPrefs_GetString(settingFolders[i], p->folders[i], KVPROJECT_PATHCHARS);
  WCHAR folder[KVPROJECT_PATHCHARS];
  ProjPrefs_GetString(kPrefDefaultProjectFolder, folder, KVPROJECT_PATHCHARS);
  Project_SetDefaultFolder(p, folder);

  const struct {
    DWORD id;
    int setting;
  } summaryItems[5] = {{ProjFourCC('I', 'E', 'N', 'G'), kPrefSummaryEngineer},
                       {ProjFourCC('I', 'N', 'A', 'M'), kPrefSummaryTitle},
                       {ProjFourCC('I', 'A', 'R', 'T'), kPrefSummaryArtist},
                       {ProjFourCC('I', 'C', 'O', 'P'), kPrefSummaryCopyright},
                       {ProjFourCC('I', 'C', 'M', 'T'), kPrefSummaryComments}};
  for (const auto& item : summaryItems) {
    WCHAR text[1024];
    // A preference left empty sets no item, so text already in the summary stays.
    if (ProjPrefs_GetString(item.setting, text, 1024) > 0)
      KV_RETURN_IF_FAILED(KvSummary_SetItem(&p->summary, item.id, text));
  }

  // The tempo editors work within 40..300 BPM; a default outside the
  // preferred range falls back to the middle of it.
  const LONG low = static_cast<LONG>(ProjPrefs_GetDword(kPrefTempoRangeLow));
  const LONG high = static_cast<LONG>(ProjPrefs_GetDword(kPrefTempoRangeHigh));
  // Each limit is pulled in only where it passes the far end: a low of 350 becomes 300, and a high
  // of 20 becomes 40.
  const LONG lower = low < kProjTempoUpper ? low : static_cast<LONG>(kProjTempoUpper);
  const LONG upper = high > kProjTempoLower ? high : static_cast<LONG>(kProjTempoLower);
  // With 60 to 200 preferred, a stored 250 becomes 60 + 140 / 2 = 130. The negated test also
  // catches a NaN tempo, which fails both comparisons.
  if (!(t.tempo >= lower && t.tempo <= upper)) t.tempo = lower + (upper - lower) / 2;

  const DWORD sig = t.timeSignature;  // a denominator of 0 already reads as 4
  // Microseconds for one quarter note, rounded to the nearest: 120 BPM gives 500000.
  const DWORD tempo = static_cast<DWORD>(60000000.0 / t.tempo + 0.5);
  // The signature goes in with its halves swapped: 0x00030004 is passed as 0x00040003.
  KV_RETURN_IF_FAILED(TempoMapInit(&p->tempoMap, tempo,
                                    ProjPrefs_GetDword(kPrefDefaultProjectKey), (sig << 16) | (sig >> 16)));
  p->selectionStart = 0;
  p->selectionEnd = kProjDefaultSelectionEnd;
  return S_OK;
}

tKVPROJECT* Project_Create() {
  // The braces zero the whole record; the failure path below needs null list pointers for the
  // steps that never ran.
  auto* p = new (std::nothrow) tKVPROJECT{};
  if (!p) return nullptr;
  p->ownerThread.store(GetCurrentThreadId());
  p->tries = KVPROJECT_LOCKTRIES;
  p->wait = KVPROJECT_LOCKWAITMS;
  InitializeCriticalSection(&p->slotLock);
  p->dirty = &p->ownDirty;
  MediaMap_Init(&p->mediaMap, p);
  HRESULT hr = GroovePool_Construct(&p->groovePool, p);
  if (SUCCEEDED(hr)) hr = KvList_CreateExZ(&p->videoSlots, sizeof(void*), 4, 4, 0, 0, 0, 0);
  if (SUCCEEDED(hr)) hr = Project_InitDefaults(p);
  if (SUCCEEDED(hr)) hr = Project_CreateLists(p);
  // One video slot per output the video layer offers (none without one).
  if (SUCCEEDED(hr)) hr = Project_CreateVideoSlots(p);
  if (FAILED(hr)) {
    Project_FreeVideoSlots(p);
    Project_FreeLists(p);
    KvSummary_Free(&p->summary);
    KvList_Destroy(p->videoSlots);
    GroovePool_Destruct(&p->groovePool);
    DeleteCriticalSection(&p->slotLock);
    delete p;
    return nullptr;
  }
  // While this is set, Project_StoreLastOpenPath records an empty path.
  p->untitled = 1;
  Project_CopyText(p->filePath, u"Untitled", KVPROJECT_PATHCHARS);
  WCHAR folder[KVPROJECT_PATHCHARS];
  // Copying in the name replaced the whole path, including the folder set by Project_InitDefaults,
  // so the folder is put in front again: with C:\Projects preferred, Untitled becomes
  // C:\Projects\Untitled.
  ProjPrefs_GetString(kPrefDefaultProjectFolder, folder, KVPROJECT_PATHCHARS);
  Project_SetDefaultFolder(p, folder);
  // The edit history lives in the program's temporary folder; without one
  // (before start-up made it) the project has no history.
  if (App_GetTempFolder()[0]) UndoJournal_Create(p, App_GetTempFolder());
  Host_PostAppUpdate(KVAPPUPDATE_NEWPROJECT);
  return p;
}

// Accepts null and always returns 0. The caller's pointer is dead afterwards.
int Project_Destroy(tKVPROJECT* project, int) {
  if (!project) return 0;
  UndoJournal_Destroy(project);
  ProjectLock projectLock(project, ProjectLock::kWrite);
  Project_FreeVideoSlots(project);
  if (project->videoInterface) {
    static_cast<IUnknown*>(project->videoInterface)->Release();
    project->videoInterface = nullptr;
  }
  KvList_Destroy(project->videoSlots);
  project->videoSlots = nullptr;
  Project_FreeLists(project);
  Project_ReleaseGrooves(project);
  // The project's uses go; media nobody else holds are freed, and the
  // global pool lets go of what is left unused.
  MediaMap_Free(&project->mediaMap);
  if (tKVMEDIAMAP* global = MediaPool_Get()) MediaPool_PurgeUnused(global);
  KvSummary_Free(&project->summary);
  // The configuration owns its kept bus states and their stream.
  AudioConfig_FreePendingStates(&project->audioConfig);
  PlatComClear(project->audioConfig.pendingState);
  Project_ReleaseBusLists(project);
  // The critical section is part of the project's lock, so the lock must be given up before the
  // section is deleted.
  projectLock.Unlock();
  DeleteCriticalSection(&project->slotLock);
  Project_StoreLastOpenPath(project);
  if (project->tempFolder[0]) {
    // RemoveDirectoryW takes only an empty directory, so the contents are deleted first.
    KvDeleteDirectory(project->tempFolder, u"*", TRUE);
    RemoveDirectoryW(project->tempFolder);
  }
  GroovePool_Destruct(&project->groovePool);
  // Clears the current record before the delete, or Project_GetCurrent would go on returning a
  // freed pointer.
  if (Project_GetCurrent() == project) Project_SetCurrentRecord(nullptr);
  delete project;
  return 0;
}
