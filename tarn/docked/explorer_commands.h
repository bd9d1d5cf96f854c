// The commands of the docked Explorer's menus on the selected entries:
// playing them with the desktop's player, showing a folder in the file
// manager, the file properties sheet, the linked source project and the
// editing applications.
#pragma once

#include "platform/types.h"

struct tKVLIST;
struct tKVEXPFILE;

// Entry i of a list of the control's file entries, or null.
const tKVEXPFILE* Explorer_ItemAt(tKVLIST* list, LONG i);

// Each entry with its associated program, stopping at the first failure.
void Explorer_OpenWithPlayer(tKVLIST* items);
// The first selected folder, else the current folder, in the file
// manager; 1 when started, 0 when neither is a folder or it failed (then
// the user is told).
int Explorer_ExploreFolder(HWND owner, tKVLIST* selection, tKVLIST* currentFolder);
// The properties sheet of the first entry.
void Explorer_ShowProperties(tKVLIST* items, HWND owner);
// The file name of the project the entry's media links, into buffer; 0
// when it links none.
BOOL Explorer_GetSourceProjectName(const tKVEXPFILE* item, LPWSTR buffer, int size);
// Opens the project the first entry links.
void Explorer_EditSourceProject(tKVLIST* items, HWND owner);
// Each entry in editing application 1..4, stopping at the first that fails.
void Explorer_OpenInEditor(UINT which, tKVLIST* items);
