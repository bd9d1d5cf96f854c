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
#define KVEXPM_GETCOLUMNORDERS 1542  // lParam: 8 x 24 signed 32-bit column indexes
#define KVEXPM_SETCOLUMNORDERS 1543
#define KVEXPM_HITTEST 1546       // wParam: a screen point (x low, y high); lParam: tKVEXPHITTEST
#define KVEXPM_PATHCHANGED 1548
#define KVEXPM_QUERY60000 1549
#define KVEXPM_GETFOLDER 1550
#define KVEXPM_BROWSETO 1551
#define KVEXPM_RENAME 1552
#define KVEXPM_DELETE 1553
#define KVEXPM_SELECTALL 1554
#define KVEXPM_SELECTFILES 1555
#define KVEXPM_NEWFOLDER 1556
#define KVEXPM_ADDFAVORITES 1557
#define KVEXPM_MARKDROPTARGET 1547  // wParam 0: lParam is a list row; else a tree item
#define KVEXPM_DRAGOVER 1558        // an outside drag over the window (wParam 0: it left)
#define KVEXPM_DROPNOFLAG 1559      // as 1560, with the storage's drop flag clear
#define KVEXPM_DROP 1560            // an outside drag dropped on the window
#define KVEXPM_STARTPREVIEW 1561
#define KVEXPM_STOPPREVIEW 1562
#define KVEXPM_GETALLITEMS 1563
#define KVEXPM_SETBANDMARGIN 1564
#define KVEXPM_WALKSTEP 1565

// Commands.
#define KVEXPCMD_UP 40031
#define KVEXPCMD_REFRESH 40032
#define KVEXPCMD_NEWFOLDER 40033
#define KVEXPCMD_DELETE 40034
#define KVEXPCMD_ADDFAVORITES 40035
#define KVEXPCMD_STARTPREVIEW 40036
#define KVEXPCMD_STOPPREVIEW 40037
#define KVEXPCMD_AUTOPREVIEW 40038
#define KVEXPCMD_VIEWS 40039
#define KVEXPCMD_TREE 40040
#define KVEXPCMD_REGIONLIST 40041
#define KVEXPCMD_SUMMARY 40042
#define KVEXPCMD_DETAILS 40043
#define KVEXPCMD_ALLFILES 40044
#define KVEXPCMD_RENAME 40046
#define KVEXPCMD_LIST 40048
#define KVEXPCMD_LARGEICONS 40049

// Control style bits (the low word of the window's style).
#define KVEXPS_REGIONS 0x0001      // the summary strip and the region list are available
#define KVEXPS_MOVEONLY 0x0008     // items dragged inside are moved, never copied
#define KVEXPS_OWNDRAG 0x0010      // the explorer drags items itself
#define KVEXPS_ASKDROP 0x0040      // an outside drop asks the parent what to do
#define KVEXPS_REGIONSNOTREE 0x0080  // as 0x0001, and "Views" shows or hides only the tree
#define KVEXPS_LARGEICONS 0x0100   // the list may use the large-icon view
#define KVEXPS_NOWEB 0x0200        // no "Get Media from the Web" button
#define KVEXPS_NOFILEOPS 0x0400    // no "New Folder" and "Delete" buttons
#define KVEXPS_COLUMNORDER 0x0800  // the list's column order is applied in details view
#define KVEXPS_SEQUENCE 0x2000     // with settings flag 0x400, previews play the selected files in turn

// Pane control ids.
#define KVEXP_PANE_TOOLBAR 1
#define KVEXP_PANE_ADDRESS 2
#define KVEXP_PANE_TREE 3
#define KVEXP_PANE_LIST 4
#define KVEXP_PANE_SUMMARY 5
#define KVEXP_PANE_REGIONS 6

// Notification codes this window sends.
#define KVEXPN_PREVIEW 10
#define KVEXPN_PREVIEWSTOP 11
#define KVEXPN_LISTMENU 12
#define KVEXPN_TOOLTIP 13  // `id`: the command; `pointer`: 80 units for the text
#define KVEXPN_TREEMENU 15
#define KVEXPN_OPEN 30
#define KVEXPN_SELCHANGE 31
#define KVEXPN_COMMAND 33
#define KVEXPN_REGIONMENU 16
#define KVEXPN_FILEINFO 40
#define KVEXPN_FILEINFODONE 41
#define KVEXPN_TITLE 50
#define KVEXPN_FOCUS 51
#define KVEXPN_BLUR 52
#define KVEXPN_BEFOREDELETE 54
#define KVEXPN_DELETED 55
#define KVEXPN_FOLDER 60
#define KVEXPN_RENAME 62
#define KVEXPN_SEQUENCENEXT 63  // a sequence preview moves on to its next file

// Answers to notifications 54 and 62.
#define KVEXPANSWER_NOCONFIRM 2  // 54: delete without asking again; 62: refused
#define KVEXPANSWER_DONE 3       // the parent did it
// Kinds of notifications 54 and 55 (at offset 28).
#define KVEXPOP_ONE 1
#define KVEXPOP_LIST 2

// Message 1546: what lies under a point of the file list or the tree.
struct tKVEXPHITTEST {
  tKVLIST* list;           // out: the node list of the folder concerned
  LONG index;              // out: the hit item's node in it
  struct _TREEITEM* node;  // out: the hit tree item (null for a file-list row)
  int row;                 // out: the hit file-list row (-1 for the tree or empty space)
  LPWSTR path;             // in: MAX_PATH units for the item's full path, or null
};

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

// Notification 62: the parent may rename the file itself (with whatever it
// keeps beside it) and hand back what it renamed along.
struct tKVEXPRENAME {
  DWORD status;
  HWND window;          // owner of any message box
  tKVLIST* companions;  // filled by the parent on success
  WCHAR oldPath[260];
  WCHAR newPath[260];
};

// Notifications 54 and 55: one item, or a tKVLIST of these.
struct tKVEXPOPITEM {
  DWORD flags;  // the storage's item flags; 0x10000 a folder
  DWORD type;   // the storage's item kind
  WORD length;  // of the path, in characters
  WCHAR path[260];
};

// Notifications 10 and 63: the entry being previewed.
struct tKVEXPPREVIEW {
  tKVEXPFILE* playing;
  tKVEXPFILE* pending;
  DWORD updating;
  DWORD loopMode;
  DWORD count;
  DWORD lastCount;
  DWORD active;
};

// Notifications 40 and 41: the file's one-line summary and its regions.
struct tKVEXPREGIONREQUEST {
  WCHAR text[260];  // the path in, the summary out
  void* info;       // the file's information; its first 32-bit value is kept
  tKVLIST* regions;  // region records, by pointer or in place
};
// A region record as the program hands it over: start and length first, the name at byte 48.
struct tKVEXPREGION {
  ULONGLONG start;
  ULONGLONG length;
  BYTE reserved[32];
  WCHAR name[1];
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

// The storage's default for messages 1045 to 1049: E_INVALIDARG unless the
// window is an explorer of the calling thread.
HRESULT KvExplorer_PreviewMessage(HWND window, UINT message, INT_PTR index);
