// The docked Explorer's context menus and their commands.
#include "docked/explorer_menus.h"

#include "docked/explorer_commands.h"

#include "docked/explorer_fileinfo.h"
#include "docked/explorer_notify.h"
#include "docked/explorerwnd.h"
#include "platform/win32.h"
#include "prefs/prefs.h"
#include "shell/appservices.h"
#include "shell/appstate.h"
#include "shell/exteditor.h"
#include "shell/openlist.h"
#include "shell/strings.h"
#include "tarnk/browse/explorer/expstorage.h"
#include "tarnk/browse/explorer/expwindow.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"

namespace {

// File-kind bits of the open list (1 << (kind - 1)).
constexpr DWORD kExpMenuPlayable = 0xC1C;
// By the shift rule above, 0x414 is 0x4 + 0x10 + 0x400 and stands for kinds 3, 5 and 11. The
// playable mask 0xC1C holds these three plus kinds 4 and 12.
constexpr DWORD kExpMenuEditable = 0x414;
// Kind 12, since 1 << 11 is 0x800. The bit is also part of the playable mask, so a CD track can
// still be added to the project; Play is taken away from it in a separate step.
constexpr DWORD kExpMenuCdTrack = 0x800;
// Item flags of the storage.
constexpr DWORD kExpMenuFolder = 0x10000;
// These flags forbid: a set bit switches the command off, a clear one leaves it alone. They share
// the entry's attributes field with the lower bits tested for the empty menu.
constexpr DWORD kExpMenuNoDelete = 0x80000;
constexpr DWORD kExpMenuNoRename = 0x100000;
constexpr DWORD kExpMenuNoNewFolder = 0x40000;
constexpr UINT kExpMenuPopupFlags = 2;  // TPM_RIGHTBUTTON

// An entry's kindData is either a marker, 0 or 1, or the address of its kind record. The test
// against 1 must come before the record is read, because a marker is no valid address. A null
// entry and a marker both give 0.
DWORD ExpMenu_Type(const tKVEXPFILE* item) {
  const auto* kind = item ? reinterpret_cast<const tKVEXPKIND*>(item->kindData) : nullptr;
  return kind && item->kindData > 1 ? kind->kind : 0;
}

// Places that are no folder on disk: the root, the desktop, my computer,
// favourites and the network's levels.
bool ExpMenu_IsVirtualPlace(DWORD type) {
  return type == EXPKIND_ROOT || type == EXPKIND_NETCOMPUTER || type == EXPKIND_NETHOOD ||
         type == EXPKIND_FAVORITES || type == EXPKIND_DESKTOP || type == EXPKIND_COMPUTER;
}

// Works one way: false leaves the item as it was and does not enable it. Callers can therefore
// grey one command for several reasons in turn, and a later false does not undo an earlier true.
void ExpMenu_Grey(HMENU popup, UINT command, bool grey) {
  if (grey) EnableMenuItem(popup, command, MF_BYCOMMAND | MF_GRAYED);
}

// Builds a temporary open list of the selection and lets the normalising step fill in the kind
// bits. A null or empty selection yields no list and gives 0, which the item menu takes as neither
// playable nor editable.
DWORD ExpMenu_Kinds(tKVLIST* selection, bool dropUnknown) {
  tKVLIST* names = Explorer_MakeOpenList(selection);
  DWORD kinds = 0;
  if (names) OpenList_Normalize(names, FALSE, &kinds, dropUnknown ? TRUE : FALSE);
  OpenList_Destroy(names);
  return kinds;
}

// The point (0, 0) stands for "no position given". The replacement (4, 4) is in the control's
// client coordinates and has to be converted, since the menu is tracked in screen coordinates.
POINT ExpMenu_Point(HWND control, int x, int y) {
  POINT p{x, y};
  if (x == 0 && y == 0) {
    p = POINT{4, 4};
    ClientToScreen(control, &p);
  }
  return p;
}

// All menus here are tracked through this function, so the view items get their check marks just
// before the popup opens. The callers take the result as the chosen command and 0 as no choice.
UINT ExpMenu_Track(HWND view, HWND control, HMENU popup, int x, int y) {
  Explorer_PrepareViewMenu(control, popup);
  const POINT at = ExpMenu_Point(control, x, y);
  return UI_TrackPopupMenu(view, popup, &at, kExpMenuPopupFlags);
}

}  // namespace

// One routine serves every popup, because CheckMenuItem has no effect for a command the popup does
// not contain.
void Explorer_PrepareViewMenu(HWND control, HMENU popup) {
  if (!control || !popup) return;
  // Zeroed first, so a control that fills in nothing shows the tree, summary and details as off
  // and All files as checked. That last item is the reverse of its flag: it is on while the
  // media-only bit is clear.
  tKVEXPSETTINGS state{};
  SendMessageW(control, KVEXPM_GETSETTINGS, 0, reinterpret_cast<LPARAM>(&state));
  const struct {
    UINT command;
    bool on;
  } items[] = {{KVEXPMENU_TREE, (state.flags & KVEXPF_TREE) != 0},
               {KVEXPMENU_SUMMARYVIEW, (state.flags & KVEXPF_SUMMARY) != 0},
               {KVEXPMENU_DETAILS, (state.flags & KVEXPF_DETAILS) != 0},
               {KVEXPMENU_ALLFILES, (state.flags & KVEXPF_MEDIAONLY) == 0}};
  for (const auto& i : items) CheckMenuItem(popup, i.command, MF_BYCOMMAND | (i.on ? MF_CHECKED : MF_UNCHECKED));
}

// The summary view is the one-line summary with the file's regions below
// it: the region list comes and goes with the strip.
void Explorer_ToggleSummaryView(HWND control) {
  // The command is sent first and the settings are read after it, so the comparison sees the new
  // state. If the summary is now on and the regions are off, the region list is toggled too; if
  // the regions were already on, nothing more is sent and the two agree.
  SendMessageW(control, WM_COMMAND, KVEXPCMD_SUMMARY, 0);
  tKVEXPSETTINGS state{};
  SendMessageW(control, KVEXPM_GETSETTINGS, 0, reinterpret_cast<LPARAM>(&state));
  if (((state.flags & KVEXPF_SUMMARY) != 0) != ((state.flags & KVEXPF_REGIONS) != 0))
    SendMessageW(control, WM_COMMAND, KVEXPCMD_REGIONLIST, 0);
}

// The result tells the caller whether to go on: 1 means the command was passed to the control, 0
// that it belongs to another handler. The callers try this first and treat only what is left as
// their own commands.
int Explorer_OnViewMenu(HWND control, UINT command) {
  if (!control) return 0;
  switch (command) {
    case KVEXPMENU_TREE: SendMessageW(control, WM_COMMAND, KVEXPCMD_TREE, 0); return 1;
    case KVEXPMENU_SUMMARYVIEW: Explorer_ToggleSummaryView(control); return 1;
    case KVEXPMENU_DETAILS: SendMessageW(control, WM_COMMAND, KVEXPCMD_DETAILS, 0); return 1;
    case KVEXPMENU_ALLFILES: SendMessageW(control, WM_COMMAND, KVEXPCMD_ALLFILES, 0); return 1;
    case KVEXPMENU_DELETE: SendMessageW(control, KVEXPM_DELETE, 0, 0); return 1;
    case KVEXPMENU_RENAME: SendMessageW(control, KVEXPM_RENAME, 0, 0); return 1;
    case KVEXPMENU_REFRESH: SendMessageW(control, KVEXPM_PATHCHANGED, 0, reinterpret_cast<LPARAM>(u"")); return 1;
    case KVEXPMENU_NEWFOLDER: SendMessageW(control, KVEXPM_NEWFOLDER, 0, 0); return 1;
    case KVEXPMENU_ADDFAVORITE: SendMessageW(control, KVEXPM_ADDFAVORITES, 0, 0); return 1;
    case KVEXPMENU_PLAY: SendMessageW(control, KVEXPM_STARTPREVIEW, 0, 0); return 1;
    default: return 0;
  }
}

// The message's value field works both ways: it carries the entry's kind record in, or 0 for a
// marker, and is read back as the answer. Without a storage or an entry the answer is FALSE.
BOOL Explorer_CanAddFavorite(const tKVEXPFILE* item) {
  IExpStorage* storage = Explorer_Storage();
  if (!storage || !item) return FALSE;
  _EXPMSG m{};
  m.message = EXPMSG_CANEXPANDKIND;
  m.window = Explorer_GetBrowser();
  m.flags = item->attributes;
  m.value = item->kindData > 1 ? item->kindData : 0;
  storage->Message(&m);
  return m.value != 0;
}

// Reasons to grey add up here, as ExpMenu_Grey does not enable anything. The order matters in one
// place: the source-project item is rewritten near the end, and its state has to be set again
// after that.
void Explorer_PrepareItemMenu(HMENU popup, tKVLIST* selection, const tKVEXPFILE* folder) {
  if (!popup) return;
  // Judged by the folder being shown, not by the selected entries. A null folder counts as type 0.
  const bool virtualPlace = ExpMenu_IsVirtualPlace(ExpMenu_Type(folder));
  ExpMenu_Grey(popup, KVEXPMENU_OPENWITHPLAYER, virtualPlace);
  ExpMenu_Grey(popup, KVEXPMENU_EXPLORE, virtualPlace);
  const LONG count = selection ? selection->count : 0;
  const DWORD kinds = ExpMenu_Kinds(selection, false);
  if (kinds & kExpMenuPlayable) {
    SetMenuDefaultItem(popup, KVEXPMENU_ADDTOPROJECT, FALSE);
  } else {
    ExpMenu_Grey(popup, KVEXPMENU_ADDTOPROJECT, true);
    ExpMenu_Grey(popup, KVEXPMENU_PLAY, true);
    ExpMenu_Grey(popup, KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT, true);
  }
  const bool cd = (kinds & kExpMenuCdTrack) != 0;
  // Greyed even when the CD track is only one of several selected files, because the kinds of the
  // whole selection are joined.
  ExpMenu_Grey(popup, KVEXPMENU_PLAY, cd);
  // The editing applications of the preferences, by their names: the
  // program's "Edit in" commands for applications 1 to 3.
  for (UINT c = KVCMD_TRACK_PROPERTIES_EDIT_EDITOR2; c <= KVCMD_EDIT_IN_EDITOR3; ++c)
    DeleteMenu(popup, c, MF_BYCOMMAND);
  // One CD track in the selection is enough to drop the editors. Kinds 3 and 12 together give
  // 0x804, which passes the editable mask through 0x4 but is stopped by the CD test.
  if ((kinds & kExpMenuEditable) && !cd) {
    LPCWSTR names[3] = {g_kvPrefs.editor1Name, g_kvPrefs.editor2Name, g_kvPrefs.editor3Name};
    LPCWSTR paths[3] = {g_kvPrefs.externalEditor1, g_kvPrefs.externalEditor2, g_kvPrefs.editor3Exe};
    // An application without a path gets no item, and one without a name is shown by its path. The
    // command follows the slot and not the menu position: if only the second is set up, its item
    // is still the first id plus 1. The three ids must stay consecutive for this and for the
    // delete loop above.
    for (UINT i = 0; i < 3; ++i)
      if (paths[i][0])
        AppendMenuW(popup, MF_STRING, KVCMD_TRACK_PROPERTIES_EDIT_EDITOR2 + i, names[i][0] ? names[i] : paths[i]);
  }
  // The groove pool's import is not part of this program yet: its item
  // stays greyed.
  ExpMenu_Grey(popup, KVEXPMENU_ADDTOGROOVES, true);
  ExpMenu_Grey(popup, KVEXPMENU_PROPERTIES, count > 1);
  ExpMenu_Grey(popup, KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT, count > 1);
  // With several entries selected, the first alone decides whether Rename is offered.
  const tKVEXPFILE* first = Explorer_ItemAt(selection, 0);
  ExpMenu_Grey(popup, KVEXPMENU_RENAME, !first || (first->attributes & kExpMenuNoRename));
  bool deletable = false;
  // One deletable entry is enough to keep Delete. With three selected and the flag set on two of
  // them, the command stays available.
  for (LONG i = 0; i < count; ++i) deletable = deletable || !(Explorer_ItemAt(selection, i)->attributes & kExpMenuNoDelete);
  ExpMenu_Grey(popup, KVEXPMENU_DELETE, !deletable);
  if (count == 1) {
    WCHAR name[260] = {};
    // The text names the linked project if there is one, otherwise the general wording is used.
    // The text buffer is larger than the name buffer, leaving room for the words around the name.
    const BOOL linked = Explorer_GetSourceProjectName(first, name, 260);
    WCHAR text[300] = {};
    if (linked) {
      KvPrintF(text, 300, App_String(3825), name);
    } else {
      lstrcpynW(text, App_String(3824), 300);
    }
    // Replacing the item with plain MF_STRING also resets its state, so greying done earlier is
    // lost here. The line after it therefore decides the state for a single entry.
    ModifyMenuW(popup, KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT, MF_BYCOMMAND | MF_STRING,
                KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT, text);
    ExpMenu_Grey(popup, KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT, !linked);
  }
  bool favourite = false;
  // Stops at the first entry the storage accepts, which saves asking it about the rest.
  for (LONG i = 0; i < count && !favourite; ++i) favourite = Explorer_CanAddFavorite(Explorer_ItemAt(selection, i)) != 0;
  ExpMenu_Grey(popup, KVEXPMENU_ADDFAVORITE, !favourite);
}

void Explorer_PrepareEmptyMenu(HMENU popup, const tKVEXPFILE* folder) {
  if (!popup) return;
  const bool virtualPlace = ExpMenu_IsVirtualPlace(ExpMenu_Type(folder));
  ExpMenu_Grey(popup, KVEXPMENU_OPENWITHPLAYER, virtualPlace);
  ExpMenu_Grey(popup, KVEXPMENU_EXPLORE, virtualPlace);
  const DWORD flags = folder ? folder->attributes : 0;
  // Besides a missing folder and the storage's own flag, both low bits together block the command:
  // attributes of 0x11 grey it, while 0x10 alone does not.
  ExpMenu_Grey(popup, KVEXPMENU_NEWFOLDER, !folder || (flags & kExpMenuNoNewFolder) || ((flags & 0x10) && (flags & 0x1)));
  ExpMenu_Grey(popup, KVEXPMENU_ADDFAVORITE, true);
}

BOOL Explorer_PrepareFolderMenu(HMENU popup, tKVLIST* folder) {
  const tKVEXPFILE* item = Explorer_ItemAt(folder, 0);
  // The list must hold exactly one folder; the count is read only after an entry was found.
  if (!popup || !item || folder->count != 1) return FALSE;
  const DWORD type = ExpMenu_Type(item);
  // A network computer is not refused here, unlike in the virtual-place test. It keeps its menu
  // and loses just the Explore command below. On FALSE the popup still belongs to the caller.
  if (type == EXPKIND_ROOT || type == EXPKIND_NETHOOD || type == EXPKIND_FAVORITES || type == EXPKIND_DESKTOP ||
      type == EXPKIND_COMPUTER)
    return FALSE;
  ExpMenu_Grey(popup, KVEXPMENU_DELETE, (item->attributes & kExpMenuNoDelete) != 0);
  ExpMenu_Grey(popup, KVEXPMENU_RENAME, (item->attributes & kExpMenuNoRename) != 0);
  ExpMenu_Grey(popup, KVEXPMENU_ADDFAVORITE, !Explorer_CanAddFavorite(item));
  ExpMenu_Grey(popup, KVEXPMENU_EXPLORE, type == EXPKIND_NETCOMPUTER);
  return TRUE;
}

int Explorer_AddToProject(tKVLIST* selection) {
  tKVLIST* names = Explorer_MakeOpenList(selection);
  if (!names) return 0;
  // Runs from the end so that deleting an entry does not shift those still to be looked at.
  for (LONG i = OpenList_Count(names) - 1; i >= 0; --i) {
    const DWORD kind = OpenList_At(names, i)->kind;
    const bool media = kind == KVOPEN_KIND_MEDIA || kind == KVOPEN_KIND_AUDIO || kind == KVOPEN_KIND_VIDEO ||
                       kind == KVOPEN_KIND_AUDIOVIDEO || kind == KVOPEN_KIND_MIDI || kind == KVOPEN_KIND_CDTRACK;
    if (!media) KvList_DeleteList(names, i, 1, TRUE);
  }
  // Taken before opening, so 1 means that entries were handed over, not that opening them
  // succeeded.
  const int any = OpenList_Count(names) > 0 ? 1 : 0;
  if (any) OpenList_Open(names, 0, 1);
  OpenList_Destroy(names);
  return any;
}

void Explorer_RunItemCommand(HWND view, HWND control, UINT command, tKVLIST* selection, tKVLIST* folder) {
  // Command 0, a dismissed menu, ends here, as does anything the control has already carried out.
  if (!command || Explorer_OnViewMenu(control, command)) return;
  switch (command) {
    case KVEXPMENU_ADDTOPROJECT: Explorer_AddToProject(selection); break;
    case KVEXPMENU_EXPLORE: Explorer_ExploreFolder(view, selection, folder); break;
    case KVEXPMENU_OPENWITHPLAYER: Explorer_OpenWithPlayer(selection); break;
    case KVEXPMENU_PROPERTIES:
      if (selection && selection->count == 1) Explorer_ShowProperties(selection, view);
      break;
    case KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT:
      if (selection && selection->count == 1) Explorer_EditSourceProject(selection, view);
      break;
    case KVCMD_TRACK_PROPERTIES_EDIT_EDITOR2:
    case KVCMD_TRACK_PROPERTIES_EDIT_EDITOR3:
    // The editor number is the distance from the id before the first of the three, which gives 1
    // to 3 for consecutive ids.
    case KVCMD_EDIT_IN_EDITOR3: Explorer_OpenInEditor(command - KVCMD_TRACK_PROPERTIES_EDIT_EDITOR1, selection); break;
    default: break;
  }
}

// The folder list is made here and must live until the command has run: `current` points into it
// and Explore takes it as an argument. The selection stays the caller's to destroy.
void Explorer_ShowItemMenu(HWND view, HWND control, tKVLIST* selection, int x, int y) {
  tKVLIST* folder = nullptr;
  if (FAILED(KvList_CreateExZ(&folder, sizeof(tKVEXPFILE), 1, 4, KVLIST_INPLACE, 0, 0, 0)) || !folder) return;
  SendMessageW(control, KVEXPM_GETFOLDER, 0, reinterpret_cast<LPARAM>(folder));
  const tKVEXPFILE* current = Explorer_ItemAt(folder, 0);
  const bool any = selection && selection->count > 0;
  HMENU popup = UI_LoadPopupMenu(any ? KVEXPMENU_ITEMS : KVEXPMENU_EMPTY, 0);
  if (popup) {
    if (any) Explorer_PrepareItemMenu(popup, selection, current);
    else Explorer_PrepareEmptyMenu(popup, current);
    Explorer_RunItemCommand(view, control, ExpMenu_Track(view, control, popup, x, y), selection, folder);
  }
  KvList_Destroy(folder);
}

void Explorer_ShowFolderMenu(HWND view, HWND control, tKVLIST* folder, int x, int y) {
  HMENU popup = UI_LoadPopupMenu(KVEXPMENU_FOLDER, 0);
  if (!popup) return;
  if (!Explorer_PrepareFolderMenu(popup, folder)) {
    // The popup was never tracked, so it is destroyed here.
    DestroyMenu(popup);
    return;
  }
  const UINT command = ExpMenu_Track(view, control, popup, x, y);
  if (!Explorer_OnViewMenu(control, command) && command == KVEXPMENU_EXPLORE) Explorer_ExploreFolder(view, nullptr, folder);
}

void Explorer_ShowViewsMenu(HWND view, HWND control, int x, int y) {
  if (HMENU popup = UI_LoadPopupMenu(KVEXPMENU_VIEWS, 0))
    Explorer_OnViewMenu(control, ExpMenu_Track(view, control, popup, x, y));
}

void Explorer_ShowSummaryMenu(HWND view, HWND control, int x, int y) {
  if (HMENU popup = UI_LoadPopupMenu(KVEXPMENU_SUMMARY, 0))
    Explorer_OnViewMenu(control, ExpMenu_Track(view, control, popup, x, y));
}

UINT Explorer_DropChoice(UINT command) {
  switch (command) {
    case KVEXPMENU_COPYHERE: return 11;
    case KVEXPMENU_MOVEHERE: return 12;
    case KVEXPMENU_SHORTCUTHERE: return 21;
    default: return 0;
  }
}

UINT Explorer_ShowDropMenu(HWND view, HWND control, int x, int y) {
  HMENU popup = UI_LoadPopupMenu(KVEXPMENU_DROP, 0);
  if (!popup) return 0;
  const UINT command = ExpMenu_Track(view, control, popup, x, y);
  // A view command has already been carried out and must not be taken for a drop, so it answers 0
  // like a dismissed menu.
  return Explorer_OnViewMenu(control, command) ? 0 : Explorer_DropChoice(command);
}
