// The run's temporary folder "<root><program> Temp <n>\" and the clean-up of
// the folders earlier runs left behind.
#pragma once

#include "platform/types.h"

// The program's name inside the folder names; load and clean-up share it.
#define KVPREFS_TEMPNAME u"TARN"
#define KVPREFS_UNDOPREFIX u"TARN Undo Buffer "

// Takes the first "<root>TARN Temp <n>\" that is no folder yet, creates it
// and holds a lock in it for the rest of the run. An empty root makes none.
HRESULT Prefs_CreateRunFolder(LPCWSTR root);
// The run's folder (empty before Prefs_CreateRunFolder).
LPCWSTR Prefs_RunFolder();
// Deletes the run's folder with its contents and lets its lock go.
void Prefs_DeleteRunFolder();
// Deletes the undo files of every "<root>TARN Temp <n>" folder and every such
// folder that no running instance holds, except the run's own.
void Prefs_CleanTempFolders(LPCWSTR root);
// 1 when deleting one of the folder's undo files fails, else 0.
int Prefs_DeleteUndoFiles(LPCWSTR folder);
