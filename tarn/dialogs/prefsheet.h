// The Preferences sheet: one property sheet whose pages edit a working copy
// of the preferences record; Apply or OK copies it over the live record and
// tells the subsystems whose settings changed.
//
// prefsheet.cpp holds the page table and the sheet's run, prefs_apply.cpp
// the copy and its fan-out, prefs_editing.cpp the Editing page.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "platform/window/propsheet.h"
#include "prefs/prefs.h"

#define KVPREFS_PAGES 14
#define KVPREFS_TITLECHARS 32

// Dialog ids of the pages, in table order.
#define KVPREFPAGE_GENERAL 791
#define KVPREFPAGE_AUDIO 321
#define KVPREFPAGE_MIDI 1368
#define KVPREFPAGE_VSTFX 2736
#define KVPREFPAGE_VSTI 1675
#define KVPREFPAGE_REWIRE 1677
#define KVPREFPAGE_VIDEO 1294
#define KVPREFPAGE_EDITING 1359
#define KVPREFPAGE_SYNC 406
#define KVPREFPAGE_KEYBOARD 237
#define KVPREFPAGE_DISPLAY 1679
#define KVPREFPAGE_OTHER 991
#define KVPREFPAGE_FOLDERS 2737
#define KVPREFPAGE_INTERNAL 101

// Bits of tKVPREFSHEET::dwEngineChange.
#define KVPREFS_ENGINE_BUFFERING 0x1000u  // buffering or the driver's own settings
#define KVPREFS_ENGINE_DEVICE 0x4000u     // a default playback device

// One row of the page table. A row without a procedure is a page this
// build does not have yet: the sheet leaves it out, as it leaves out a page
// that cannot be made.
struct tKVPREFPAGEROW {
  UINT titleId;
  UINT dialogId;
  DLGPROC proc;
};
const tKVPREFPAGEROW* Prefs_PageTable();

// The block every page of one opening shares (PROPSHEETPAGE.lParam).
struct tKVPREFSHEET {
  tKVPREFS* pPrefs;      // the working copy
  tKVPREFS* pPrefsLive;  // the live record
  BOOL fDirty;
  BOOL fApplied;
  BOOL fCenter;
  BOOL fInitializing;
  BOOL fCommitPending;
  BOOL fShiftHeld;
  // Change words the Audio page sets and its apply (or a later page's) reads.
  BOOL fLatencyChanged;
  BOOL fDeviceChanged;     // the driver model differs from the one last applied
  DWORD dwEngineChange;    // KVPREFS_ENGINE_* bits
  BOOL fMidiPortsChanged;
  BOOL fKeysChanged;       // the Keyboard page's bindings changed
  int displayEnvelope;     // the Display page's envelope type (0..19)
  int displayTrack;        // and track colour (0..7)
  BOOL fSyncDeviceChanged; // the Sync page chose another port
  BOOL fSyncChanged;       // a sync setting changed
  // A hosted plug-in page reported a change: its apply rebuilds what it feeds.
  BOOL fVstChanged;
  BOOL fVstiChanged;
  BOOL fReWireChanged;
  PROPSHEETHEADERW header;
  HPROPSHEETPAGE pages[KVPREFS_PAGES];
  UINT pageIds[KVPREFS_PAGES];  // dialog id of each made page, in sheet order
  int cPages;
  const _kvviewfield** pRows;  // the Internal page's rows
  int cRows;
  const _kvviewfield** pFiltered;
  int cFiltered;
};

// Runs the sheet modally at the page with `dialogId` (the first page when
// no row has it). 1, or 0 when the working copy cannot be had.
int Prefs_Show(HWND owner, tKVPREFS* live, UINT dialogId);
// The page command 40591 opens at: the last page shown (0 at start).
UINT Prefs_LastPage();
void Prefs_SetLastPage(UINT dialogId);
// The open sheet's window (null while none is open).
HWND Prefs_OpenSheet();

// The two halves of Prefs_Show around its modal run, for callers that run
// the sheet themselves: Begin makes the block, the working copy and the
// modeless sheet (null when it cannot); End frees them once the sheet has
// gone. `shiftHeld` adds the Internal page.
HWND Prefs_BeginSheet(HWND owner, tKVPREFS* live, UINT dialogId, BOOL shiftHeld, tKVPREFSHEET** out);
void Prefs_EndSheet(tKVPREFSHEET* sheet);

// Validates the working copy, copies it over the live record and tells the
// subsystems what changed.
void Prefs_Apply(tKVPREFS* working, tKVPREFS* live);

// The common WM_INITDIALOG step of a page: the block in the page's user
// word, the dialog font, the sheet centred over its owner once.
tKVPREFSHEET* PrefsPage_Init(HWND page, const PROPSHEETPAGEW* sheetPage);
// A page changed the working copy: the sheet's Apply lights up.
void PrefsPage_MarkChanged(HWND page, tKVPREFSHEET* sheet);
inline tKVPREFSHEET* PrefsPage_Sheet(HWND page) {
  return reinterpret_cast<tKVPREFSHEET*>(GetWindowLongPtrW(page, DWLP_USER));
}

// What Prefs_Apply tells the rest of the program. The shell installs the
// program's own; any entry may be null (nothing to tell).
struct tKVPREFSAPPLYSERVICES {
  BOOL (*noWindow)();                  // the program runs with "NOWINDOW"
  void (*saveRecentList)();            // before the recent-files settings change
  void (*loadRecentList)();            // after
  void (*updateMonitorApi)();
  void (*applySyncSettings)();
  void (*applyReaderPrefs)();
  void (*reloadSkin)();                // skin id, icon tints or track colours changed
  void (*invalidateTrackView)();
  void (*externalMonitor)(LPCWSTR deviceGuid, BOOL enabled);
  void (*updateProjectLength)();
  void (*updateTempoSlider)();         // the project tempo range or default tempo changed
  void (*applyPreviewPref)();
  void (*applyRelatedFilesPref)();
  void (*setTracksOption)();
  void (*setEnvelopeColor)(int type, DWORD colour);
  void (*setTrackColor)(int index, DWORD colour);
  int (*message)(UINT stringId, UINT type);  // a message box owned by the frame
  void (*restartNow)();                // restart after exit, close the frame
  void (*redrawFrame)();
  void (*updateWheel)(BOOL advanced);
  void (*updateLook)();                // menus rebuilt for "Use new menus"
  // The file-format manager's own settings, handed back after the copy.
  void (*writeFileIoSettings)(const tKVPREFS* live);
  // "Keep Audio Ports Open" changed: the engine hears it now, not at the next start.
  void (*keepPortsOpen)(BOOL keep);
};
void Prefs_SetApplyServices(const tKVPREFSAPPLYSERVICES* services);
const tKVPREFSAPPLYSERVICES* Prefs_ApplyServices();

// Background jobs that read texts of the live record hold this while they
// read, so that Apply never copies under them.
void Prefs_ReadLock();
void Prefs_ReadUnlock();
