// The docked Explorer's context menus (file list, tree folder, Views
// button, summary pane, the move-or-copy choice of a drag) and the commands
// they run. The states of each menu are set apart from tracking it.
#pragma once

#include "platform/types.h"
#include "res/commandids.h"

struct tKVLIST;
struct tKVEXPFILE;

// Menu resources.
#define KVEXPMENU_EMPTY 840
#define KVEXPMENU_ITEMS 841
#define KVEXPMENU_VIEWS 842
#define KVEXPMENU_FOLDER 843
#define KVEXPMENU_SUMMARY 849
#define KVEXPMENU_DROP 5301

// Menu commands.
#define KVEXPMENU_TREE 5209
#define KVEXPMENU_SUMMARYVIEW 5211
#define KVEXPMENU_DETAILS 5212
#define KVEXPMENU_ALLFILES 5213
#define KVEXPMENU_DELETE 5214
#define KVEXPMENU_RENAME 5215
#define KVEXPMENU_REFRESH 5216
#define KVEXPMENU_NEWFOLDER 5217
#define KVEXPMENU_PROPERTIES 5218
#define KVEXPMENU_ADDFAVORITE 5219
#define KVEXPMENU_EXPLORE 5225
#define KVEXPMENU_PLAY 5227
#define KVEXPMENU_OPENWITHPLAYER 5228
#define KVEXPMENU_COPYHERE 5302
#define KVEXPMENU_MOVEHERE 5303
#define KVEXPMENU_SHORTCUTHERE 5304
#define KVEXPMENU_ADDTOPROJECT 5306
#define KVEXPMENU_ADDTOGROOVES 5307

// Checks the view items from the control's state; nothing with a null argument.
void Explorer_PrepareViewMenu(HWND control, HMENU popup);
// A view or edit command carried to the control; 1 when it was one.
int Explorer_OnViewMenu(HWND control, UINT command);

// The states of menu 841's popup for a selection of the control's file
// entries in `folder` (the current folder's entry, or null): what is greyed,
// the default item, the editing applications and the source-project text.
void Explorer_PrepareItemMenu(HMENU popup, tKVLIST* selection, const tKVEXPFILE* folder);
// Menu 840's popup (no selection) for the current folder.
void Explorer_PrepareEmptyMenu(HMENU popup, const tKVEXPFILE* folder);
// Menu 843's popup for one tree folder; FALSE when that folder has no menu.
BOOL Explorer_PrepareFolderMenu(HMENU popup, tKVLIST* folder);
// Whether the storage takes the entry as a favourite.
BOOL Explorer_CanAddFavorite(const tKVEXPFILE* item);

// The menus, tracked at a screen point ((0, 0): the control's corner).
void Explorer_ShowItemMenu(HWND view, HWND control, tKVLIST* selection, int x, int y);
void Explorer_ShowFolderMenu(HWND view, HWND control, tKVLIST* folder, int x, int y);
void Explorer_ShowViewsMenu(HWND view, HWND control, int x, int y);
void Explorer_ShowSummaryMenu(HWND view, HWND control, int x, int y);
// The drag's move-or-copy choice: 11 copy, 12 move, 21 shortcuts, 0 none.
UINT Explorer_ShowDropMenu(HWND view, HWND control, int x, int y);
// The drop menu's command as the control's answer.
UINT Explorer_DropChoice(UINT command);

// Commands.
void Explorer_RunItemCommand(HWND view, HWND control, UINT command, tKVLIST* selection, tKVLIST* folder);
// Media, MIDI and CD tracks of the entries into the current project; 1
// when any went.
int Explorer_AddToProject(tKVLIST* selection);
