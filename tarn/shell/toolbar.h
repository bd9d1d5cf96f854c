// The program's toolbars: the master button table, the default items of the
// numbered toolbars and their stored overrides, command texts for tips and
// customising, and the Skip buttons' held/released tracking.
//
// toolbar_table.cpp holds the tables and texts, toolbar_items.cpp the stored
// items, toolbar_skip.cpp the Skip button tracking.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "platform/window/commctrl.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/settings/metric.h"

#define KVTB_MASTER_COUNT 78
#define KVTB_MAX_ITEMS 87
#define KVTB_FIRST_ID 101
#define KVTB_LAST_ID 107
// Stored items live at toolbar id + 199 (300-306), placements at + 299.
#define KVTB_ITEMS_METRIC(id) ((id) + 199)
#define KVTB_PLACEMENT_METRIC(id) ((id) + 299)
#define KVTB_TEXT_MAX 80

// One toolbar item (8 bytes when stored): an index into the master table,
// 0 for a separator.
struct tKVTBITEM {
  int index;
  int reserved;
};

// A button of a view that draws its own strip.
struct tKVTBCOMPACT {
  int image;
  int command;
  BYTE state;
  BYTE style;
  WORD reserved;
};

void Toolbar_GetMasterTable(const TBBUTTON** table, int* count);
int Toolbar_PublishButtonIndex();
// The command's image, -1 when the command has no button (and for 0).
int Toolbar_FindImage(int command);
// Index of the command in the master table, -1 when absent.
int Toolbar_FindMasterIndex(int command);
// The default items of toolbar id (101-107); 0 for other ids.
int Toolbar_GetDefaultItems(int id, tKVTBITEM* items, int max);

// Items from the program's settings (or the defaults). The metric defaults
// to the program's own root.
int Toolbar_GetItems(HWND toolbar, int id, tKVTBITEM* items, int max);
int Toolbar_GetItemsFrom(HKVMETRIC metric, int id, tKVTBITEM* items, int max);
void Toolbar_SaveItems(int id, const tKVTBITEM* items, int count);
void Toolbar_SaveItemsTo(HKVMETRIC metric, int id, const tKVTBITEM* items, int count);
int Toolbar_FillCompactList(int id, tKVTBCOMPACT* list, int max);

// The command's tool-tip and customisation name; empty for unknown commands.
int Frame_GetCommandText(int command, LPWSTR text, int capacity);
// The command's tip: its text (at most 80 characters) and the key names in
// parentheses from the given tables (Edit, Trackview and Global when null).
int Toolbar_TipText(int command, LPWSTR text, int capacity, tKVLIST* const* tables, int count);

// Skip Backward/Forward held down: the WM_COMMAND notification code to send
// to the frame for a toolbar notification (2 held, 3 released), 0 for none.
struct tKVTBSKIP {
  int command;  // the remembered Skip button, 0 when none
};
int Toolbar_SkipNotify(tKVTBSKIP* skip, int code, int command, BOOL pressed);

// The toolbar control of the program's style with the given buttons; its
// tool-tip window in *tip.
HWND Toolbar_CreateControl(HWND parent, UINT id, const TBBUTTON* buttons, int count, HWND* tip);
// A "TARN.ToolbarWrapper" child of `parent` holding such a toolbar; views put
// it in their own client area. Null on failure.
HWND Toolbar_CreateWrapper(HWND parent, UINT id, const TBBUTTON* buttons, int count, HWND* tip);
// The wrapper's toolbar control.
HWND Toolbar_WrapperToolbar(HWND wrapper);
// The shared image lists the toolbars show (set by the skin set-up).
void Toolbar_SetImageLists(HIMAGELIST normal, HIMAGELIST hot, HIMAGELIST disabled);
void Toolbar_GetImageLists(HIMAGELIST* normal, HIMAGELIST* hot, HIMAGELIST* disabled);

void ViewCtl_SetButtonState(HWND toolbar, int command, BYTE state);
void ViewCtl_SetButtonText(HWND toolbar, int command, LPCWSTR text);
void ViewCtl_SetButtonTextId(HWND toolbar, int command, UINT stringId);
BOOL ViewCtl_SetParent(HWND toolbar, HWND parent);
void ViewCtl_DestroyToolbar(HWND toolbar);
HRESULT Toolbar_GetButtonRect(HWND toolbar, int command, RECT* rect);

// The frame's toolbar band: the docked numbered toolbars in one row from
// the top of the client area. Answers the band's height (0 without docked
// toolbars); with `place` the toolbars are moved there.
#define KVTB_BAND_TOP 2
struct tKVFRAME;
int Toolbar_LayoutBand(tKVFRAME* frame, BOOL place);
// The client size that shows every button of a toolbar in one row.
SIZE Toolbar_IdealClientSize(HWND toolbar);

// The main toolbar (101) while it is shown, else null.
HWND Toolbar_MainToolbar();
HRESULT Toolbar_GetMainButtonRect(tKVFRAME* frame, int command, RECT* rect);
// Resizes the main toolbar's window to its buttons (after a text change).
void Toolbar_FitMain();
// Refreshes the main toolbar's check and enable states from the program.
void Toolbar_UpdateMainStates(tKVFRAME* frame);
// Where the refresh reads the views' share of the states (null: the views
// themselves); returns the previous source. For tests.
struct tKVMAINTOOLSTATE;
typedef void (*TOOLBARMAINSOURCE)(tKVMAINTOOLSTATE* state);
TOOLBARMAINSOURCE Toolbar_SetMainStateSource(TOOLBARMAINSOURCE source);
// The views' share of the state, from that source (the Edit menu reads it too).
void Toolbar_QueryMainViews(tKVMAINTOOLSTATE* state);
// Puts the shared image lists on the main toolbar (after a skin change).
void Toolbar_RefreshImageLists();
// Runs the customise dialog on the main toolbar.
void Toolbar_CustomizeMain();
// The Groove button's text: the current groove's name or "No Active
// Groove"; set only when it differs unless `force`. TRUE when it changed.
BOOL Toolbar_UpdateGrooveText(HWND toolbar, BOOL force);
// The menu of a drop-down button (Undo, Redo, Snap, Groove) at a screen
// point; the choice is carried out.
void Toolbar_DropDownMenu(HWND frame, int command, POINT screen);

// Shows toolbar index + 101 as a docked window, or closes it when shown;
// 1 when one was shown or closed.
int Toolbar_Show(int index);
// The docked window of shown toolbar id, or null.
struct tKVDOCKWND;
tKVDOCKWND* Toolbar_FindShown(int id);
// Whether `window` is the toolbar control of the docked toolbar `dock`.
BOOL ViewCtl_IsToolbarOf(tKVDOCKWND* dock, HWND window);
