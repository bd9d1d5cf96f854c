// The explorer control ("KvKrn_ExplorerEx_Class"): a folder tree and a file
// list side by side with a splitter, over an IExpStorage. The program drives
// it with private messages and hears from it through WM_NOTIFY records.
#pragma once

#include "platform/types.h"
#include "tarnk/browse/explorer/expsettings.h"
#include "tarnk/kvapi.h"

#define KVEXPLORER_CLASS u"KvKrn_ExplorerEx_Class"

// Private messages.
#define KVEXPM_SELECTADDRESS 1536
#define KVEXPM_SETPARENT 1537
#define KVEXPM_GETSETTINGS 1538
#define KVEXPM_SETSETTINGS 1539
#define KVEXPM_SETPREVIEWDELAY 1540
#define KVEXPM_GETSELECTION 1541
#define KVEXPM_PATHCHANGED 1548
#define KVEXPM_QUERY60000 1549
#define KVEXPM_GETFOLDER 1550
#define KVEXPM_BROWSETO 1551
#define KVEXPM_GETALLITEMS 1563
#define KVEXPM_SETBANDMARGIN 1564
#define KVEXPM_WALKSTEP 1565

// Commands.
#define KVEXPCMD_UP 40031
#define KVEXPCMD_REFRESH 40032
#define KVEXPCMD_TREE 40040
#define KVEXPCMD_DETAILS 40043
#define KVEXPCMD_ALLFILES 40044
#define KVEXPCMD_LIST 40048

// Pane control ids.
#define KVEXP_PANE_TREE 3
#define KVEXP_PANE_LIST 4

// Notification codes this window sends.
#define KVEXPN_OPEN 30
#define KVEXPN_SELCHANGE 31
#define KVEXPN_COMMAND 33
#define KVEXPN_TITLE 50
#define KVEXPN_FOLDER 60

// The record of every WM_NOTIFY to the parent (wParam: the control id).
struct tKVEXPNOTIFY {
  HWND window;
  UINT_PTR id;
  UINT code;  // code 19: the parent's answer
  LONG x;
  LONG y;
  void* pointer;
  IExpStorage* storage;
  UINT command;
  DWORD reserved[2];
  HIMAGELIST images[3];
};

// The tree's splitter keeps both panes at least this wide.
#define KVEXP_MINPANE 24
#define KVEXP_SPLITTER 4

extern "C" {
KVAPI BOOL KvExplorer_RegisterClass(HINSTANCE module);
KVAPI void KvExplorer_UnregisterClass(HINSTANCE module);
// Walks the tree to a tree path (stepwise: one folder per worker round).
KVAPI BOOL KvExplorer_GoTo(HWND explorer, LPCWSTR treePath, BOOL stepwise);
// Walks to a typed path: a drive, relative or network path, patterns allowed.
KVAPI BOOL KvExplorer_GoToTypedPath(HWND explorer, LPCWSTR typed);
// How many worker rounds the last walks took, and whether a worker runs.
KVAPI void KvExplorer_GetWalkInfo(HWND explorer, LONG* steps, BOOL* workerRunning);
// Moves the tree's splitter as a drag would (client x), clamped.
KVAPI void KvExplorer_MoveSplitter(HWND explorer, int x);
}
