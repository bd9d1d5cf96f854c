// The Sync page of the Preferences sheet (dialog 406): the ports that
// generate MIDI time code and MIDI clock, the port whose incoming time code
// triggers playback, their frame rates, and the advanced sheet with one
// page for each kind of sync that has a port.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "platform/window/propsheet.h"

struct tKVPREFSHEET;

#define IDD_PREFS_SYNC 406
#define IDC_SYNC_MTC_OUT 1106
#define IDC_SYNC_MTC_OUT_RATE 1095
#define IDC_SYNC_CLOCK_OUT 1108
#define IDC_SYNC_MTC_IN 1167
#define IDC_SYNC_MTC_IN_RATE 1094
#define IDC_SYNC_ADVANCED 1168
#define IDC_SYNC_DEFAULT_ALL 1179

// The advanced pages and their controls.
#define IDD_SYNC_MTC_IN 329
#define IDD_SYNC_MTC_OUT 330
#define IDD_SYNC_CLOCK_OUT 1366
#define IDC_SYNCIN_FREEWHEEL 1095
#define IDC_SYNCIN_PLAYTIME 1117
#define IDC_SYNCIN_PLAYTIME_SPIN 1133
#define IDC_SYNCIN_SLACK 1118
#define IDC_SYNCIN_SLACK_SPIN 1134
#define IDC_SYNCIN_DELAY 1121
#define IDC_SYNCIN_DELAY_SPIN 1135
#define IDC_SYNCIN_OFFSET 1122
#define IDC_SYNCIN_OFFSET_SPIN 1136
#define IDC_SYNCOUT_NEVER 1194
#define IDC_SYNCOUT_STARTSTOP 1195
#define IDC_SYNCOUT_ALWAYS 1196
#define IDC_SYNCCLK_START 1125
#define IDC_SYNCCLK_NEVER 1197
#define IDC_SYNCCLK_STARTSTOP 1198

#define KVSYNC_NAMECHARS 260
#define KVSYNC_MAXPORTS 128
#define KVSYNC_MAXPAGES 10

INT_PTR CALLBACK SyncPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SyncMtcInPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SyncMtcOutPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SyncClockPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);

// One MIDI port as the page lists it: its name and its number (an output's
// index, an input's id).
struct tKVSYNCPORT {
  WCHAR name[KVSYNC_NAMECHARS];
  LONG id;
};

// What the page asks of the engine; the program's own when none is set.
struct tKVSYNCPAGEENGINE {
  int (*outputs)(tKVSYNCPORT* ports, int capacity);  // the MIDI outputs that are ports
  int (*inputs)(tKVSYNCPORT* ports, int capacity);
  BOOL (*isReWireDevice)();
  // A port's in-use word.
  void (*setPortInUse)(BOOL output, LONG id, BOOL inUse);
  void (*reopenPorts)();
  // The transport takes the sync settings (changed), or the program only
  // refreshes what shows them.
  void (*applySync)(BOOL changed);
  // The advanced sheet's modal run: the number of pages shown (tests run it
  // modeless and answer for the user).
  INT_PTR (*runSheet)(const PROPSHEETHEADERW* header);
};
extern const tKVSYNCPAGEENGINE kSyncPageProgramEngine;
void SyncPage_SetEngine(const tKVSYNCPAGEENGINE* engine);

// The engine's answers the advanced pages share with the Sync page.
BOOL SyncPage_IsReWireDevice();
INT_PTR SyncPage_RunSheet(const PROPSHEETHEADERW* header);

// Applies the working copy when the sheet is dirty, then reopens the ports
// and hands the transport the sync settings as the page's words say.
void SyncPage_Apply(tKVPREFSHEET* sheet);
// The advanced sheet over the main sheet's block; 1 when it was shown.
int SyncAdvanced_Show(HWND owner, DWORD flags, tKVPREFSHEET* sheet);

// The time rules of the MTC input page, in 100-ns units.
LONGLONG Sync_FramesTime(DWORD format, LONG frames);
LONG Sync_TimeFrames(DWORD format, LONGLONG time);
// Typed seconds of slack: held between 4 frames and 1 s, whole ms.
LONGLONG Sync_TypedSlack(DWORD format, double seconds);
// Typed seconds of delay: held to 1..5 s, whole frames.
LONGLONG Sync_TypedDelay(DWORD format, double seconds);
