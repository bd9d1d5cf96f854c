// The recently used folders of the open dialogs: a list kept in the
// program's preference handle under its own name, newest first.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

// The list the open dialog keeps.
#define KVMRU_FOLDERS u"MRU Folders"
// Slots of the list: its length, then the entries.
#define KVMRU_LENGTH_SLOT 100
#define KVMRU_FIRST_SLOT 1000
#define KVMRU_DEFAULT_LENGTH 15u
#define KVMRU_MAX_LENGTH 300u

extern "C" {
// Puts `path` at the top of the list, moving it there when it is already
// listed and dropping the oldest entry past the list's length. 1 when the
// list was opened, 0 otherwise.
int KvAddMRUNames(LPCWSTR listName, LPCWSTR path);
}
// Fills the combo box with the list's non-empty entries in order.
void Mru_FillCombo(LPCWSTR listName, HWND combo);
// Adds an existing folder to the list and refills the combo box.
void Mru_AddFolder(HWND combo, LPCWSTR listName, LPCWSTR path);
// Whether two paths name the same folder as the file system sees it: the
// separators and a closing separator do not count, case does.
BOOL Mru_SamePath(LPCWSTR a, LPCWSTR b);
