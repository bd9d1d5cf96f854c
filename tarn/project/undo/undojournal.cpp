// The journal object: creation with its two files, reset, destruction and
// the queries of the newest steps.
#include "project/undo/undojournal.h"

#include <cstdlib>
#include <new>

#include "platform/com/unknown.h"
#include "platform/files/filemove.h"
#include "project/appupdate.h"
#include "project/renderedtemps.h"
#include "project/undo/undo.h"
#include "project/undo/undomemstream.h"
#include "host/services.h"
#include "tarnk/core/containers/list.h"

namespace {

// Manages the life of a project's undo journal and its two files. UndoJournal_Create hands the
// journal to the project only when its memory and both files are ready; a failure on the way frees
// what was made. Undo_ClearHistory empties the files and key sets but keeps the journal in use.
// Creating, clearing and destroying all lead to UndoJournal_ChangeNotice, so the interface updates
// and rendered temporaries go.
constexpr DWORD kUndoInitialBuffer = 4096;

void UndoJournal_InitFile(tKVUNDOFILE* file, tKVPROJECT* project, DWORD kind) {
  file->project = project;
  file->kind = kind;
  file->top = file->write = KVUNDO_FILEHEADER;
}

void UndoJournal_DropFile(tKVUNDOFILE* file) {
  UndoFile_Close(file);
  // The file was opened without sharing, so it can be deleted only after the close above. An empty
  // path means no file was made.
  if (file->path[0]) DeleteFileW(file->path);
  file->path[0] = 0;
}

void UndoJournal_Free(tKVUNDOJOURNAL* j) {
  UndoJournal_DropFile(&j->undo);
  UndoJournal_DropFile(&j->redo);
  Undo_ReleaseBuffer(j);
  for (tKVLIST*& set : j->sets) {
    if (set) KvList_Destroy(set);
    set = nullptr;
  }
  PlatComClear(j->fxSnapshot);
  std::free(j->switches.bits);
  delete j;
}

}  // namespace

HRESULT Undo_GrowBuffer(tKVUNDOJOURNAL* journal, DWORD bytes) {
  if (!journal) return E_POINTER;
  // The result goes into a separate pointer, so the old buffer survives a failure. Asking for at
  // least 1 byte avoids realloc with size 0, which may free the block and return null.
  auto* grown = static_cast<BYTE*>(std::realloc(journal->buffer, bytes ? bytes : 1));
  if (!grown) return E_OUTOFMEMORY;
  journal->buffer = grown;
  journal->bufferSize = bytes;
  return S_OK;
}

void Undo_ReleaseBuffer(tKVUNDOJOURNAL* journal) {
  if (!journal) return;
  if (journal->memory) UndoMemStream_Destroy(journal->memory, TRUE);
  journal->memory = nullptr;
  std::free(journal->buffer);
  journal->buffer = nullptr;
  journal->bufferSize = 0;
}

void UndoJournal_ChangeNotice(tKVUNDOJOURNAL*) {
  Host_PostAppUpdate(KVAPPUPDATE_UNDOJOURNAL | KVAPPUPDATE_TOOLBARSTATES);
  // The disc images describe the project as it was: the next burn renders anew.
  Project_DeleteRenderedTemps();
}

HRESULT UndoJournal_Create(tKVPROJECT* project, LPCWSTR folder) {
  if (!project) return E_INVALIDARG;
  auto* j = new (std::nothrow) tKVUNDOJOURNAL();
  if (!j) return E_OUTOFMEMORY;
  j->project = project;
  j->fxBusType = -2;
  UndoJournal_InitFile(&j->undo, project, KVUNDOSIDE_UNDO);
  UndoJournal_InitFile(&j->redo, project, KVUNDOSIDE_REDO);
  j->memory = UndoMemStream_Create();
  j->buffer = static_cast<BYTE*>(std::malloc(kUndoInitialBuffer));
  j->bufferSize = j->buffer ? kUndoInitialBuffer : 0;
  HRESULT hr = (j->memory && j->buffer) ? S_OK : E_OUTOFMEMORY;
  for (tKVUNDOFILE* file : {&j->undo, &j->redo}) {
    if (SUCCEEDED(hr)) hr = UndoFile_MakeName(file, folder);
    if (SUCCEEDED(hr)) hr = UndoFile_Open(file);
    if (SUCCEEDED(hr)) hr = UndoFile_WriteFileId(file);
  }
  if (FAILED(hr)) {
    UndoJournal_Free(j);
    Project_SetUndoManager(project, nullptr);
    return hr;
  }
  Project_SetUndoManager(project, j);
  // Has to follow Project_SetUndoManager, because Undo_NoteSaved looks the journal up through the
  // project.
  Undo_NoteSaved(project, 0);
  return S_OK;
}

void UndoJournal_Destroy(tKVPROJECT* project) {
  tKVUNDOJOURNAL* j = project ? Project_GetUndoManager(project) : nullptr;
  if (!j) return;
  UndoJournal_Free(j);
  Project_SetUndoManager(project, nullptr);
  UndoJournal_ChangeNotice(nullptr);
}

HRESULT Undo_ClearHistory(tKVUNDOJOURNAL* j) {
  if (!j) return E_INVALIDARG;
  HRESULT hr = UndoFile_Reset(&j->undo);
  // The redo file is reset even when the undo file failed; the first error is the one returned.
  const HRESULT redo = UndoFile_Reset(&j->redo);
  if (SUCCEEDED(hr)) hr = redo;
  j->changeCount = 0;
  // Clears the step type in the image as well, since UndoFile_Reset returns early for an unwritten
  // file and then leaves the image untouched.
  for (int i = 24; i < 28; ++i) j->undo.image[i] = 0;
  UndoJournal_ChangeNotice(j);
  j->stepCounterAtReset = j->stepCounter;
  for (tKVLIST* set : j->sets)
    if (set) KvList_DeleteList(set, 0, -1, FALSE);
  j->mediaPoolRecorded = j->groovePoolRecorded = j->recorded = 0;
  return hr;
}

DWORD UndoJournal_GetTotalStepCount(tKVUNDOJOURNAL* j) { return j ? j->undo.steps + j->redo.steps : 0; }

HRESULT Undo_GetCurrentStep(tKVPROJECT* project, DWORD* type) {
  tKVUNDOJOURNAL* j = project ? Project_GetUndoManager(project) : nullptr;
  // The step count must be tested first: after the last pop the image still holds the type of the
  // step that went.
  if (!j || !type || !j->undo.steps) return E_FAIL;
  *type = UndoStep_Type(j->undo.image);
  return S_OK;
}
