// The current project and the folders a project works with: its temporary
// folder, temporary space, writable and default folders, the documents
// folder, the zip path, and a few small helpers other subsystems call.
//
// Files: project_current.cpp (making a project current),
// project_tempfolders.cpp (temporary folders and default folders),
// project_helpers.cpp (small helpers).
#pragma once

#include "platform/types.h"
#include "project/project.h"

struct tKVTRACK;

// The 40-byte time settings and selection that the views read.
struct tKVCURRENTSELECTION {
  tKVTIMESETTINGS settings;
  LONGLONG start;
  LONGLONG end;
};

// Makes the project current (null: none) and re-binds the views; answers
// the previous current project, or null when the same record was passed.
// The caller destroys the previous project.
tKVPROJECT* Project_SetCurrent(tKVPROJECT* project);
const tKVCURRENTSELECTION* Project_GetCurrentSelection();

// Folders end with a backslash.
LPCWSTR Project_CreateTempFolder(tKVPROJECT* project, LPCWSTR filePath);
// The last project temporary folder made or zip extraction folder used.
LPCWSTR Project_GetExtractionFolder();
void Project_SetExtractionFolder(LPCWSTR folder);
BOOL Path_IsInProjectTempFolder(LPCWSTR path);
BOOL Path_IsInTempFolder(LPCWSTR path);
BOOL Folder_IsWritable(LPCWSTR folder);
void Path_GetDocumentsFolder(LPWSTR buffer, int length);
void Project_GetDefaultFolder(tKVPROJECT* project, LPWSTR folder, int length);

void Project_SetZipPath(tKVPROJECT* project, LPCWSTR path);
void Project_SetZipPathFromFile(tKVPROJECT* project);
void Project_MarkUntitled(tKVPROJECT* project);
// Set while the project is kept zipped (opened from a zipped project or
// last saved as one): its path is the zip's.
BOOL Project_HasFilePath(const tKVPROJECT* project);
// Set by the older-form reader when the file carries its media inside.
BOOL Project_GetEmbeddedMedia();
void Project_SetEmbeddedMedia(BOOL on);

// Small helpers.
void FileTypeCombo_GetExtension(LPWSTR out, HWND combo);
// The extension of a file-type text such as "Project (*.trn)"; "" for "*.*".
void FileType_ExtensionFromText(LPCWSTR text, LPWSTR out, int size);
int Str_CompareNoCase(LPCWSTR a, LPCWSTR b, int count);
LRESULT Combo_GetItemText(HWND combo, int index, LPWSTR buffer);
DWORD Track_IsLocked(const tKVTRACK* track);
int BusMask_Includes(DWORD mask, DWORD busType);
void List_DeleteAndDestroy(tKVLIST* list);
ULONGLONG File_GetSize64(HANDLE file);
