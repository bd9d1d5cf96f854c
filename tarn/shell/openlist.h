// The open list of the command line, dropped files and single paths: each
// file is classified from its bytes, at most one project is kept and it goes
// first, then the list opens in order.
//
// Files: openlist_classify.cpp (classification), openlist.cpp (adding,
// normalising, opening), openlist_plugins.cpp (self-registering modules),
// openlist_recent.cpp (the recent-projects list), openlist_newtrack.cpp
// (media as new tracks), cmdline_open.cpp (the
// project a rendered file links to).
#pragma once

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"

struct tKVLIST;
struct tKVPROJECT;
struct IKvReadMeta;
struct tKVPLUGINDRAGLIST;
struct tKVGRAPHUSERRECORD;

// Classification kinds.
#define KVOPEN_KIND_NONE 0u
#define KVOPEN_KIND_UNRECOGNISED 1u
#define KVOPEN_KIND_MEDIA 2u
#define KVOPEN_KIND_AUDIO 3u
#define KVOPEN_KIND_VIDEO 4u
#define KVOPEN_KIND_AUDIOVIDEO 5u
#define KVOPEN_KIND_PROJECT 6u
#define KVOPEN_KIND_PLUGIN 7u
// Dragged from the plug-in manager: effect plug-ins, an effect package.
#define KVOPEN_KIND_FXPLUGINS 8u
#define KVOPEN_KIND_FXPACKAGE 9u
#define KVOPEN_KIND_OLDERPROJECT 10u
#define KVOPEN_KIND_MIDI 11u
#define KVOPEN_KIND_CDTRACK 12u
#define KVOPEN_KIND_ZIPPEDPROJECT 13u
#define KVOPEN_KIND_ZIP 14u
#define KVOPEN_KIND_BACKUP 15u
#define KVOPEN_KIND_PEAKS 16u
#define KVOPEN_KIND_DLS 17u
#define KVOPEN_KIND_PROGRAM 19u
#define KVOPEN_KIND_GROOVE 20u

// Entry flags set while opening.
#define KVOPEN_F_SEVERAL 0x1u
#define KVOPEN_F_FIRST 0x2u
#define KVOPEN_F_LAST 0x4u
#define KVOPEN_F_RANGE 0x8u
#define KVOPEN_F_BEGINSTEP 0x40u
#define KVOPEN_F_ENDSTEP 0x80u

struct tKVOPENENTRY {
  WCHAR path[520];
  DWORD kind;
  DWORD callerWord;
  HRESULT result;  // of the classification; KVERR_CANCELLED marks an entry to skip
  DWORD flags;     // high 16 bits from the caller
  DWORD target;
  LONGLONG start;
  LONGLONG length;  // -1 = none
  LONG streamIndex;
  LONG streamCount;  // negative: the media is not added to the pool
  DWORD streamKinds;  // 1 audio, 2 video, 4 MIDI
  // What a drag from another window carries (not owned; it outlives the
  // drag): the plug-ins of a kind-8 entry, the package of a kind-9 entry.
  const tKVPLUGINDRAGLIST* plugIns;
  const tKVGRAPHUSERRECORD* package;
};

// The kind of the file at `path`, read from its name and bytes only: no
// module is loaded. KVERR_FILEOPEN when it cannot be read. `entry`
// (optional) receives the stream figures of a media file.
HRESULT File_ClassifyForOpen(LPCWSTR path, DWORD* kind, tKVOPENENTRY* entry = nullptr);
// 1 when a module's export table names the self-registration entry point.
BOOL File_ExportsSelfRegistration(const BYTE* bytes, size_t size);
BOOL OpenKind_IsMedia(DWORD kind);
BOOL OpenKind_IsProject(DWORD kind);

// Adds `path` (the list is created when null); kind 0 classifies. A project
// kind goes first; a second one of the kind already first is dropped (S_OK)
// unless allowSecond.
HRESULT OpenList_AddEx(tKVLIST** list, LPCWSTR path, DWORD target, LONGLONG start, LONGLONG length, DWORD flags,
                       DWORD callerWord, DWORD kind, DWORD reserved, BOOL allowSecond);
// An entry of kind 8 or 9 carrying the dragged plug-ins or package, named
// `name` (shown, never opened as a file).
HRESULT OpenList_AddCarried(tKVLIST** list, DWORD kind, LPCWSTR name, const tKVPLUGINDRAGLIST* plugIns,
                            const tKVGRAPHUSERRECORD* package);
// The plug-ins the list's first kind-8 entry carries, or null.
const tKVPLUGINDRAGLIST* OpenList_CarriedPlugIns(tKVLIST* list);
// The package the list's first kind-9 entry carries, or null.
const tKVGRAPHUSERRECORD* OpenList_CarriedPackage(tKVLIST* list);
// Classified, no target or range.
HRESULT OpenList_Add(tKVLIST** list, LPCWSTR path, const void* settings);
LONG OpenList_Count(tKVLIST* list);
tKVOPENENTRY* OpenList_At(tKVLIST* list, LONG index);
// 0; *kindBits receives 1 << (kind-1) of every entry seen.
HRESULT OpenList_Normalize(tKVLIST* list, BOOL keepOneProject, DWORD* kindBits, BOOL dropUnrecognised);
// Opens every entry in order: the result of the last, 1 for an empty list.
HRESULT OpenList_Open(tKVLIST* list, int projectPending, int reserved);
HRESULT OpenList_OpenEntry(tKVOPENENTRY* entry, int projectPending, int reserved);
// Opens the first project entry and removes it; 0 when there is none.
HRESULT OpenList_OpenProject(tKVLIST* list);
void OpenList_Destroy(tKVLIST* list);
// The open-media jobs queued and not yet ended (the tempo-mapping wizard
// waits for them), and its reset once the queue ran empty.
LONG Media_OpenJobCount();
void Media_ResetOpenJobCount();
HRESULT File_OpenPath(LPCWSTR path, int flags, int callerWord);
// Opens what a zipped project left in `folder`: its project when the first
// file is one, else every file found (openlist_zip.cpp).
HRESULT OpenList_OpenExtracted(LPCWSTR zipPath, LPCWSTR folder);
// Handles and removes every kind-7 entry: the module is loaded (to register
// or unregister it) only after the user answered Yes or No.
HRESULT OpenList_RegisterPlugins(tKVLIST* list, HWND owner);
// Adds the project that a rendered media file links to, read from the
// file's own link chunks or else from its ".kvl" side file.
HRESULT OpenList_AddSourceProject(tKVLIST** list, LPCWSTR mediaPath);

// Opens the project a media file links to in this program (asking first
// when the launch question is on); a failure is shown and returned.
HRESULT Media_OpenSourceProject(HWND owner, IKvReadMeta* meta, LPCWSTR mediaPath);
// Whether the media carries a usable project link; `buffer` receives the
// project's path.
BOOL Media_HasSourceProject(IKvReadMeta* meta, LPCWSTR mediaPath, LPWSTR buffer, int length);

// What opening an entry hands to the neighbours that own the work: a media
// file onto a new track, an older project, a zipped project, a groove file
// into the pool. A null hook answers KVERR_UNSUPPORTEDFORMAT.
struct tKVOPENHOOKS {
  // `path` is a local copy when the entry's file lies on a CD-ROM.
  HRESULT (*addFileAsNewTrack)(LPCWSTR path, const tKVOPENENTRY* entry);
  HRESULT (*openOlderProject)(LPCWSTR path);
  HRESULT (*openZippedProject)(tKVOPENENTRY* entry);
  HRESULT (*addGroove)(LPCWSTR path);
  // The file-format installation wizard; nonzero = offer it again.
  int (*fileIoWizard)(LPCWSTR path);
};
// Null restores the defaults (media as new tracks, zipped projects and
// grooves handled here).
void OpenList_SetHooks(const tKVOPENHOOKS* hooks);
// The default for media: new tracks after the last one of the main view's
// project (TrackView_AddFileAsNewTrack); nothing added is a failure.
HRESULT OpenList_AddFileAsNewTrack(LPCWSTR path, const tKVOPENENTRY* entry);

// The recent-projects list: entries {marker 400, path} stored as the string
// value 1000+2i and the 4-byte value 1001+2i of the registry root, and the
// File-menu items KVCMD_FILE_RECENT_FIRST + i after a separator.
#define KVMRU_MARKER 400u
#define KVMRU_PATHCHARS 260
struct tKVMRUENTRY {
  DWORD marker;
  WCHAR path[KVMRU_PATHCHARS];
};
struct tKVMRU {
  void* root;   // HKVMETRIC of the program's registry root
  HMENU menu;   // the submenu that carries the items
  BOOL enabled;
  BOOL fullPaths;
  LONG maximum;
  LONG count;
  LONG capacity;
  tKVMRUENTRY* entries;
};
HRESULT Mru_Load(tKVMRU* mru);
HRESULT Mru_Save(tKVMRU* mru);
HRESULT Mru_Add(tKVMRU* mru, LPCWSTR path);
HRESULT Mru_Remove(tKVMRU* mru, LPCWSTR path);
HRESULT Mru_OpenItem(tKVMRU* mru, LONG index);
// The program's own list, kept while the frame has its menu: attaching
// reads the settings and the stored entries and shows them at the end of
// `fileMenu`; opened and saved projects then join it; detaching (at exit)
// stores it.
tKVMRU* Mru_Program();
HRESULT Mru_AttachFrame(HMENU fileMenu);
void Mru_DetachFrame();
// After the settings changed: when the list's own settings differ from the
// ones it was read with, it is stored, then read back into the menu under
// the new ones. S_FALSE when nothing had to change.
HRESULT Mru_ApplySettings();
// A File-menu command of the list: handled (TRUE) when `id` is one.
BOOL Mru_OnCommand(UINT id, HRESULT* result);
// The menu text of entry i ("&%u " and the path or name, '&' doubled).
int Mru_ItemText(const tKVMRU* mru, LONG index, LPWSTR out, int size);
