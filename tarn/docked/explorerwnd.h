// The docked Explorer: view slot 1, the frame around the kernel's explorer
// control. It hands the control the program's media extension list, its
// file filter and the state kept in the preferences, saves them again when
// it closes, keeps the control when it moves between containers, and opens
// what the user opens in the control.
#pragma once

#include "platform/types.h"

struct tKVDOCKWND;
struct IExpStorage;
struct tKVLIST;

#define KVEXPLORER_DOCKSLOT 1
#define KVEXPLORER_CONTROLID 1074
// The preferences: the control's state block and the favourites' fallback.
#define KVEXPLORER_METRIC_STATE 1102
#define KVEXPLORER_METRIC_FAVORITES 1103

// The private area of the docked window.
struct tKVEXPLORERWND {
  WCHAR caption[260];  // the control's last title
  HWND control;
  DWORD dragging;
  // The files of the control's own drag as an open list, which the views
  // under the pointer read while it lasts; null between drags.
  tKVLIST* dragList;
};

// The frame makes the storage and the extension list when it is created
// and lets them go when it is destroyed.
void Explorer_FrameCreated();
void Explorer_FrameDestroyed();
IExpStorage* Explorer_Storage();
// The favourites kept in the preferences, read into and written from a list.
void Explorer_LoadFavorites(tKVLIST* list);
void Explorer_SaveFavorites(tKVLIST* list);
tKVLIST* Explorer_Extensions();

// Brings the Explorer forward (made when it does not exist), or closes it
// with `close`; 1 when it exists afterwards (or was closed), 0 without a frame.
int Explorer_Show(BOOL close);
// 0 while the open control is disabled (it runs a modal operation).
BOOL Explorer_IsEnabled();
// The explorer control, or null while the Explorer is closed.
HWND Explorer_GetBrowser();
// A file or folder changed on disk: the control reads it again.
void Explorer_BroadcastChange(LPCWSTR path);
// Saves favourites, patterns and state as closing would.
void Explorer_SaveState();
// After the preferences changed: the open control's multiple-selection
// preview, and whether the storage moves a file's side files with it.
void Explorer_ApplyPreviewPref();
void Explorer_ApplyRelatedFilesPref();
// The frame's colours changed: the control's toolbar takes them.
void Explorer_ApplyColors();
// WM_DEVICECHANGE of the frame: an ejected medium stops the preview.
void Explorer_OnDeviceChange(WPARAM event, const void* header);
