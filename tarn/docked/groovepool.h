// The Groove Pool: a docked view listing the current project's grooves,
// with the project's default groove for new tracks and the Groove Editor
// strip below the list (the groove's name and its length in beats).
//
// Files: groovepoolwnd.cpp (the window, list, toolbar, default groove,
// splitter, commands), grooveeditor.cpp (the editor strip and its length).
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "platform/window/deferpos.h"

struct tKVDOCKWND;
struct tKVGROOVEREC;
struct tKVLIST;
struct tKVPROJECT;

#define KVGROOVEPOOL_DOCKSLOT 11
#define KVGROOVEPOOL_CLASS u"Tarn.GroovePaletteParent"
#define KVGROOVEPOOL_ID_TOOLBAR 2350
#define KVGROOVEPOOL_ID_LIST 2351
#define KVGROOVEPOOL_ID_LABEL 1786
#define KVGROOVEPOOL_ID_DEFAULT 1785
#define KVGROOVEPOOL_EDITOR_HEIGHT 150
// Commands.
#define KVGROOVEPOOL_CMD_IMPORT 43004
#define KVGROOVEPOOL_CMD_REMOVE_UNUSED 43005
#define KVGROOVEPOOL_CMD_EXPORT 43007
#define KVGROOVEPOOL_CMD_MAKE_ACTIVE 51152
#define KVGROOVEPOOL_CMD_DUPLICATE 51153
#define KVGROOVEPOOL_CMD_RENAME 51154
#define KVGROOVEPOOL_CMD_DELETE 51155
#define KVGROOVEPOOL_CMD_NEW 51156
// Undo steps.
#define KVGROOVEPOOL_UNDO_DEFAULT 280u
#define KVGROOVEPOOL_UNDO_RENAME 910u
#define KVGROOVEEDITOR_UNDO_LENGTH 916u
#define KVGROOVEEDITOR_MAX_BEATS 2048

// The editor strip's controls.
#define KVGROOVEEDITOR_ID_TITLE 1787
#define KVGROOVEEDITOR_ID_NAME 2910
#define KVGROOVEEDITOR_ID_LENGTHLABEL 2907
#define KVGROOVEEDITOR_ID_LENGTH 2908
#define KVGROOVEEDITOR_ID_SPIN 2909
struct tKVGROOVEEDITORVIEW;
struct tKVGROOVESTRIP {
  HWND title, name, lengthLabel, lengthEdit, spinner;
  HWND viewWindow;  // the track view of the groove's points (control 1007)
  tKVGROOVEEDITORVIEW* view;
};

struct tKVGROOVEPALETTE {
  tKVDOCKWND* dock;  // the record's own docked window
  HWND content;
  HWND toolbar;  // the wrapper
  HWND toolbarInner;
  HWND list;
  HWND label;
  HWND defaultBox;
  tKVGROOVESTRIP editor;
  DWORD selectedId;  // (DWORD)-1: none; also the groove the editor shows
  int itemHeight;
  int splitter;
  int editorHeight;
  int mouseMode;  // 0 idle, 3 moving the splitter
  BOOL rebuilding;
};

int GroovePool_Show(void* owner, BOOL close, DWORD grooveId);
tKVGROOVEREC* GroovePool_GetSelectedGroove();
BOOL GroovePool_RegisterClass();
void GroovePool_UnregisterClass();
void GroovePool_OnUpdate(HWND window, DWORD flags, DWORD flags2);
tKVGROOVEPALETTE* GroovePool_Record();

// The groove rename of the list's name edit: refused (1) when a groove of
// that name exists, whatever its case; else one undo step that moves the
// groove and the regions using it to the new name. The new groove in *out.
int GroovePool_RenameGroove(tKVPROJECT* project, tKVGROOVEREC* groove, LPCWSTR name, tKVGROOVEREC** out);

// The editor's track view: its record set up over the frame; 0, or -1
// when a pane refuses to be made.
int GrooveEditor_Setup(struct tKVTRACKVIEW* view, struct tKVFRAME* frame);
// The editor.
void GrooveEditor_CreateControls(HWND parent, tKVGROOVESTRIP* strip);
void GrooveEditor_CreateView(HWND parent, tKVGROOVESTRIP* strip);
void GrooveEditor_RefreshView(tKVGROOVESTRIP* strip);
void GrooveEditor_DestroyView(tKVGROOVESTRIP* strip);
void GrooveEditor_Layout(HDWP deferPos, tKVGROOVESTRIP* strip, int x, int y, int width, int height);
void GrooveEditor_Refresh(tKVGROOVESTRIP* strip);
void GrooveEditor_Destroy(tKVGROOVESTRIP* strip);
void GrooveEditor_SetGroove(HWND window, DWORD grooveId);
void GrooveEditor_SetLength(LONGLONG ticks);
void GrooveEditor_SetLengthBeats(int beats);
void GrooveEditor_OnSpin(int code, HWND spinner);
// The length change on a given groove: points past the new end go, kept
// points whose warped place lies past it are pulled back to it; spinner
// runs join one step of type 916.
HRESULT GrooveEditor_SetLengthOf(tKVPROJECT* project, tKVGROOVEREC* groove, LONGLONG ticks);
// A typed beat count clamped to 0 .. 2048.
int GrooveEditor_ClampBeats(LONG beats);

// Imports: the groove files of an open list (kind 20) in one undo step
// (914 from a drop, else 907); a groove of the same name is replaced in
// place when the user agrees, so its id and its users stay. 0, or E_FAIL
// without a project.
HRESULT GroovePool_OpenFiles(tKVLIST* openList, BOOL fromDrop);
// The Import Grooves dialog and the export of the one selected groove.
HRESULT GroovePoolWnd_ImportDialog(HWND window);
HRESULT GroovePoolWnd_ExportSelected(HWND window);
// Open lists dragged over the docked windows: over the list, one of only
// media and groove files answers cursor 16 (else the no-entry cursor); a
// drop imports it. The answer of a drag over, 1 for a drop taken, else 0.
LRESULT GroovePool_OnDragDrop(tKVDOCKWND* dock, void* openList, int x, int y, int mode);
// Whether every entry of an open list is one the pool imports.
BOOL GroovePool_AcceptsList(tKVLIST* openList);
