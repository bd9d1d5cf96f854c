// tKVPROJECT: the document. One record per open project owns the tracks,
// the track tree, the media map, the groove pool, four marker lists, the
// tempo map, folders and settings, and carries its own read/write lock
// (projlock.cpp) and dirty-flag word.
//
// Files: project.cpp (creation, defaults, destruction), project_access.cpp
// (accessors), project_folders.cpp (media folders and the "<Project>"
// token), projlock.cpp (the lock).
#pragma once

#include <atomic>

#include "platform/threads/critical_section.h"
#include "platform/types.h"
#include "project/audioconfig.h"
#include "project/groovepool.h"
#include "project/projlock.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/files/summarylist.h"
#include "tracks/tempomap.h"
#include "tracks/tracktree.h"

#define KVPROJECT_PATHCHARS 260

// Dirty-flag bits set by the project model.
#define KVDIRTY_TRACKEVENTSMOVED 0x40u
#define KVDIRTY_TEMPOEVENT 0x800u
#define KVDIRTY_AUDIOPROPS 0x1000u
#define KVDIRTY_TRACKLIST 0x8000u
#define KVDIRTY_REMOVEDTRACKS 0x10000u
#define KVDIRTY_TRACKCONTENTS 0x20000u
#define KVDIRTY_VIDEOFORMAT 0x40000u
#define KVDIRTY_MIXSTATE 0x100000u  // surround pan, speaker masks or keyframes
#define KVDIRTY_TEMPOMAP 0x200000u
#define KVDIRTY_LENGTH 0x400000u
#define KVDIRTY_TRACKORDER 0x800000u
#define KVDIRTY_TRACKPROPS 0x1000000u
#define KVDIRTY_TRACKNAME 0x2000000u
#define KVDIRTY_TRACKPITCH 0x4000000u

#define KVPROJECT_READERSLOTS 16
#define KVPROJECT_LOCKTRIES 10000
#define KVPROJECT_LOCKWAITMS 10

// The 40-byte time display and format settings (also in the file header).
struct tKVTIMESETTINGS {
  DWORD timeFormat;
  DWORD sampleRate;
  double frameRate;
  double tempo;  // BPM
  LONGLONG rulerOffset;
  DWORD timeSignature;  // as the setting stores it; a low half of 0 reads as 4
  DWORD ticksPerQuarter;
};
static_assert(sizeof(tKVTIMESETTINGS) == 40, "the time settings are 40 bytes");

// A small object presenting one project list to the views and to undo.
#include "tracks/listadapter_record.h"
#define KVADAPTER_MARKERS 130u
#define KVADAPTER_REGIONS 155u
#define KVADAPTER_COMMANDMARKERS 153u
#define KVADAPTER_CDMARKERS 150u
#define KVADAPTER_TEMPOEVENTS 147u

// The six media folders, in their kind order.
enum KvMediaFolderKind { kFolderRecord, kFolderMixToNew, kFolderChop, kFolderMidi, kFolderCdExtract, kFolderRender };

struct tKVPROJECTVIDEOSOURCE {
  LONGLONG reserved;
  LONGLONG startTicks;
  LONGLONG startTime;
  LONGLONG lengthTime;
  LONGLONG mediaOffset;
};

struct tKVREADERSLOT {
  DWORD thread;  // 0: free
  LONG count;
};

struct tKVMEDIA;
struct tKVMEDIAMAP {
  void* tree;  // owned by the media pool code
  tKVPROJECT* project;  // null for the global pool
  tKVMEDIAMAP* next;    // the chain of all pools
};
struct tKVUNDOJOURNAL;

struct tKVPROJECT {
  std::atomic<DWORD>* dirty;  // own word while not current, the global word while current
  std::atomic<DWORD> ownDirty;
  // The lock (projlock.cpp).
  std::atomic<DWORD> ownerThread;
  LONG tries;
  LONG wait;  // ms
  CRITICAL_SECTION slotLock;
  std::atomic<LONG> readerCount;
  tKVREADERSLOT readers[KVPROJECT_READERSLOTS];  // guarded by slotLock
  std::atomic<DWORD> writerThread;
  std::atomic<LONG> writerCount;

  WCHAR filePath[KVPROJECT_PATHCHARS];
  _summarylisttag summary;
  DWORD untitled;
  DWORD reserved14;
  LONGLONG lengthTicks;
  LONGLONG lengthTime;
  tKVLIST* tracks;         // tKVTRACK*
  tKVLIST* removedTracks;  // tKVTRACK*, kept for undo
  tKVTRACKNODE* treeRoot;
  tKVMEDIAMAP mediaMap;
  tKVGROOVEPOOL groovePool;
  tKVLIST* markers;  // the four marker lists own their items
  tKVLIST* markers2;
  tKVLIST* commandMarkers;
  tKVLIST* cdMarkers;
  DWORD reserved26;
  std::atomic<LONGLONG> nextObjectId;
  KvTarn_TempoMap tempoMap;
  LONGLONG selectionStart;
  LONGLONG selectionEnd;
  DWORD zipped;
  WCHAR zipPath[KVPROJECT_PATHCHARS];
  WCHAR tempFolder[KVPROJECT_PATHCHARS];
  DWORD defaultGrooveId;
  tKVUNDOJOURNAL* undo;
  DWORD changedSinceSave;
  WCHAR relocateOld[KVPROJECT_PATHCHARS];
  WCHAR relocateNew[KVPROJECT_PATHCHARS];
  tKVLISTADAPTER* adapters[5];  // markers, regions, command markers, CD markers, tempo events
  tKVTIMESETTINGS timeSettings;
  WCHAR folders[6][KVPROJECT_PATHCHARS];  // KvMediaFolderKind order
  WCHAR catalogNumber[KVPROJECT_PATHCHARS];
  DWORD catalogFlag;
  tKVAUDIOCONFIG audioConfig;  // zeroed until the bus code fills its defaults
  DWORD mixOption;
  DWORD projectWords[3];
  DWORD loadedFromEarlier;
  tKVLIST* videoSlots;
  LONG currentSlot2;
  LONG currentSlot;
  tKVPROJECTVIDEOSOURCE videoSource;
  void* ownedHeapBlock;
  void* ownedGlobalBlock;
  tKVMEDIA* videoMedia;
  DWORD videoStreamIndex;
  void* videoStream;
  void* videoInterface;
  DWORD videoWords[2];
  LONGLONG tracksEnd;
  WCHAR uniqueId[KVPROJECT_PATHCHARS];
};

// Life cycle.
tKVPROJECT* Project_Create();
int Project_Destroy(tKVPROJECT* project, int flag);
// Defaults from the settings (also when a project is reset).
HRESULT Project_InitDefaults(tKVPROJECT* project);
void Project_LoadGrooveFolder(tKVPROJECT* project);

// Dirty bits: ORed atomically into the word the project's pointer designates.
void Project_SetDirty(tKVPROJECT* project, DWORD bits);

// Lock (projlock.cpp); code holds it through ProjectLock (projlock.h).
void Project_Lock(tKVPROJECT* project, int write, int fast);
void Project_LockEx(tKVPROJECT* project, int write);
void Project_LockFast(tKVPROJECT* project, int write);
LONG Project_Unlock(tKVPROJECT* project, int write);
int Project_IsLocked(tKVPROJECT* project, int which);
DWORD Project_SetOwnerThread(tKVPROJECT* project, DWORD thread);
DWORD Project_GetOwnerThread(tKVPROJECT* project);
int Project_IsOwnerThread(tKVPROJECT* project);

// Accessors (project_access.cpp).
tKVUNDOJOURNAL* Project_GetUndoManager(tKVPROJECT* project);
void Project_SetUndoManager(tKVPROJECT* project, tKVUNDOJOURNAL* manager);
tKVPROJECT* Project_SetChangedSinceSave(tKVPROJECT* project, DWORD value);
DWORD Project_GetChangedSinceSave(tKVPROJECT* project);
LONG Project_GetTrackCount(tKVPROJECT* project);
DWORD Project_GetTrackCountU(tKVPROJECT* project);
tKVLIST* Project_GetTrackList(tKVPROJECT* project);
tKVLIST* Project_GetRemovedTrackList(tKVPROJECT* project);
tKVLIST* Project_GetMarkerList(tKVPROJECT* project);
tKVLIST* Project_GetMarkerList2(tKVPROJECT* project);
tKVLIST* Project_GetCommandMarkerList(tKVPROJECT* project);
tKVLIST* Project_GetCdTrackMarkerList(tKVPROJECT* project);
LPWSTR Project_GetCatalogNumber(tKVPROJECT* project);
KvTarn_TempoMap* Project_GetTempoMap(tKVPROJECT* project);
tKVLIST* Project_GetTempoEventList(tKVPROJECT* project);
LONGLONG Project_GetLengthTicks(tKVPROJECT* project);
LONGLONG Project_GetLengthTime(tKVPROJECT* project);
LONGLONG Project_GetTracksEnd(tKVPROJECT* project);
LONGLONG Project_GetVideoEndTime(tKVPROJECT* project);
LONGLONG Project_GetVideoEndTicks(tKVPROJECT* project);
DWORD Project_GetMixOption(tKVPROJECT* project);
// The master layout of the audio configuration: 1 stereo, 2 surround 5.1.
EMIXERTYPE Project_GetMixerType(const tKVPROJECT* project);
void Project_SetMixOption(tKVPROJECT* project, DWORD value);
tKVTIMESETTINGS* Project_GetTimeSettings(tKVPROJECT* project);
void Project_SetTimeSettings(tKVPROJECT* project, const tKVTIMESETTINGS* settings);
void Project_GetSelectionRange(tKVPROJECT* project, LONGLONG* start, LONGLONG* end);
void Project_SetSelectionRange(tKVPROJECT* project, LONGLONG start, LONGLONG end);
LPWSTR Project_GetDefaultPath(tKVPROJECT* project);
void Project_SetDefaultPath(tKVPROJECT* project, LPCWSTR path);
void Project_SetDefaultFolder(tKVPROJECT* project, LPCWSTR folder);
LPWSTR Project_GetFilePath(tKVPROJECT* project);
DWORD Project_IsUntitled(tKVPROJECT* project);
void Project_SetUntitled(tKVPROJECT* project, DWORD value);
LPCWSTR Project_GetUniqueId(tKVPROJECT* project);
_summarylisttag* Project_GetSummaryInfo(tKVPROJECT* project);
tKVMEDIAMAP* Project_GetMediaMap(tKVPROJECT* project);
tKVGROOVEPOOL* Project_GetGroovePool(tKVPROJECT* project);
DWORD Project_GetDefaultGrooveId(tKVPROJECT* project);
void Project_SetDefaultGrooveId(tKVPROJECT* project, DWORD id);
tKVGROOVEREC* Project_GetDefaultGroove(tKVPROJECT* project);
LONGLONG Project_NextObjectId(tKVPROJECT* project, DWORD kind);
LONGLONG Project_NextObjectId2(tKVPROJECT* project);
void Project_RefreshTrackTree(tKVPROJECT* project);
void Project_StoreLastOpenPath(tKVPROJECT* project);
// Other names callers use for the same operations.
inline void Project_GetTimeSelection(tKVPROJECT* p, LONGLONG* s, LONGLONG* e) { Project_GetSelectionRange(p, s, e); }
inline void Project_SetTimeSelection(tKVPROJECT* p, LONGLONG s, LONGLONG e) { Project_SetSelectionRange(p, s, e); }
inline LPWSTR Project_GetCdLayout(tKVPROJECT* p) { return Project_GetCatalogNumber(p); }
inline DWORD App_GetDefaultGrooveId(tKVPROJECT* p) { return Project_GetDefaultGrooveId(p); }

// Folders (project_folders.cpp).
BOOL Path_ExpandProjectToken(LPCWSTR projectFolder, LPCWSTR path, LPWSTR out, int size);
void Project_GetMediaFolder(tKVPROJECT* project, int setting, LPWSTR out, int size);
void Project_GetMediaFolderByKind(tKVPROJECT* project, int kind, LPWSTR out, int size);
void Project_GetRecordFolder(tKVPROJECT* project, LPWSTR out, int size);
void Project_GetMixToNewFolder(tKVPROJECT* project, LPWSTR out, int size);
void Project_GetChopFolder(tKVPROJECT* project, LPWSTR out, int size);
void Project_GetMidiFolder(tKVPROJECT* project, LPWSTR out, int size);
void Project_GetCdExtractFolder(tKVPROJECT* project, LPWSTR out, int size);
void Project_GetRenderFolder(tKVPROJECT* project, LPWSTR out, int size);
void Folders_SetByKind(int kind, LPCWSTR folder);
void Folders_SetRecord(LPCWSTR folder);
void Folders_SetMixToNew(LPCWSTR folder);
void Folders_SetChop(LPCWSTR folder);
void Folders_SetMidi(LPCWSTR folder);
void Folders_SetCdExtract(LPCWSTR folder);
// A folder the user chose for extracted CD audio, kept as the preference.
void Project_SetCdExtractFolder(LPCWSTR folder);
void Folders_SetRender(LPCWSTR folder);
// The folder of `project`'s file, or the default project folder when that
// file lies in the program's temporary folder.
void Project_GetFolderOf(tKVPROJECT* project, LPWSTR out, int size);

// The project the program works on; set by the open and new commands.
tKVPROJECT* Project_GetCurrent();
void Project_SetCurrentRecord(tKVPROJECT* project);
void Project_GetFolder(LPWSTR out, int size);
