// The docked Explorer's answers to its explorer control: previews through
// the file preview player, drags of files into the program's views, opening
// files, the menus and tooltips, file information, rename, and the media in
// use around deletes and moves.
#pragma once

#include "platform/types.h"

struct tKVDOCKWND;
struct tKVEXPNOTIFY;
struct tKVEXPPREVIEW;
struct tKVLIST;

// WM_NOTIFY from the control (child id 1074); anything else gives 0.
LRESULT Explorer_OnNotify(tKVDOCKWND* dock, WPARAM id, tKVEXPNOTIFY* n);
// The tooltip of one of the control's toolbar buttons ("" for others).
LPCWSTR Explorer_GetToolTip(UINT command);
// The preview request the Explorer last served, null when none; the
// preview player asks through the hooks Explorer_FrameCreated installs.
tKVEXPPREVIEW* Explorer_CurrentPreviewRequest();
void Explorer_InstallPreviewHooks();
// Opens the control's file entries (tKVEXPFILE) as the open list opens
// them, projects first, and destroys the list: 1. 0 (the list left to the
// control) while opening runs too deep in message loops.
LRESULT Explorer_OpenFiles(tKVLIST* files);
// An open list (tKVOPENENTRY) of the control's file entries, each resolved
// through Explorer_ResolveShortcut; null when it cannot be made or is empty.
tKVLIST* Explorer_MakeOpenList(tKVLIST* files);
