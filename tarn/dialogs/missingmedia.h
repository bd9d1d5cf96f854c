// The questions asked for media a project could not open: "Missing Media"
// for a file that was not found (search for it, pick another, leave it or
// all offline), "Search for Missing Files" over chosen drives, and
// "Resolve Media File Error" for a file that exists but could not be read.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "platform/window/dialog.h"

struct tKVMEDIAMAP;
struct tKVMISSINGASK;

#define KVMISSINGMEDIA_DIALOG 1350
#define KVMISSINGMEDIA_SEARCH 1351
#define KVMISSINGMEDIA_LOCATE 1352
#define KVMISSINGMEDIA_IGNORE 1353
#define KVMISSINGMEDIA_IGNOREALL 1354
#define KVMISSINGMEDIA_PATH 1355
#define KVMEDIASEARCH_DIALOG 1356
#define KVMEDIASEARCH_NOW 1357
#define KVMEDIASEARCH_STOP 1358
#define KVMEDIASEARCH_LOOKIN 1359
#define KVMEDIASEARCH_RESULTS 1360
#define KVMEDIASEARCH_STATUS 1361
#define KVMEDIASEARCH_NAMED 1362
#define KVMEDIAERROR_DIALOG 1373
#define KVMEDIAERROR_TEXT 1206
#define KVMEDIAERROR_PATH 1544
#define KVMEDIAERROR_QUESTION 1374
#define KVMEDIAERROR_REPLACE 1249
#define KVMEDIAERROR_IGNORE 1250

// Missing Media's answers.
#define KVMISSINGMEDIA_CHOSEN 0
#define KVMISSINGMEDIA_SKIP 1
#define KVMISSINGMEDIA_SKIPALL 2
#define KVMISSINGMEDIA_CANCEL 3
// Resolve Media File Error's answers (or IDCANCEL).
#define KVMEDIAERROR_CHOSEN 5001
#define KVMEDIAERROR_SKIP 5002

#define KVMISSINGMEDIA_PATHCHARS 261

struct tKVMISSINGMEDIA {
  tKVMEDIAMAP* mediaMap;
  WCHAR path[KVMISSINGMEDIA_PATHCHARS];  // the missing file; the file to use on success
  int choice;                            // the option last chosen (0 at first)
  HWND owner;                            // centred over when given
  DWORD streamKind;                      // offered to the open dialog
};

struct tKVMEDIAERROR {
  WCHAR errorText[515];
  WCHAR path[260];  // the file; its replacement on success
};

INT_PTR MissingMedia_Ask(tKVMISSINGMEDIA* record);
// IDOK with the found file written over the record's path, else IDCANCEL.
INT_PTR MissingMedia_Search(HWND owner, LPWSTR path, int size);
INT_PTR MediaError_Ask(HWND owner, tKVMEDIAERROR* record);
// The project's question for each media left offline by an open
// (installed with Project_SetMissingMediaDialog).
INT_PTR MissingMedia_Run(UINT templateId, LPCWSTR missingPath, LPWSTR chosen, int size, tKVMISSINGASK* ask);
// Runs one of these dialogs from the language module (the program's own
// resources without one).
INT_PTR MissingMedia_DialogBox(UINT templateId, HWND owner, DLGPROC proc, LPARAM param);
