// The undo journal's interface to the rest of the model: the edit history
// of a project kept in two temporary files (undo and redo), steps begun and
// ended by editing code, and the count of changes since the last save.
#pragma once

#include "platform/types.h"
#include "project/project.h"

// Counts the project as saved with `changes` unsaved steps (0: saved).
void Undo_NoteSaved(tKVPROJECT* project, int changes);
// True when steps were taken since the last save.
BOOL Undo_HasUnsavedChanges(tKVPROJECT* project);

struct tKVTRACK;
struct tKVUNDOJOURNAL;

// Steps. Every failure resets the journal and shows the error box; the edit
// itself goes on, only its history is lost.
HRESULT Undo_Begin(tKVPROJECT* project, DWORD type, LPCWSTR name);
HRESULT Undo_End(tKVPROJECT* project, int rollBack);
tKVUNDOJOURNAL* Undo_MarkChanged(tKVPROJECT* project);
HRESULT Undo_Fail(tKVPROJECT* project, HRESULT code);
inline HRESULT Undo_BeginCompat(tKVPROJECT* p, DWORD type, LPCWSTR name) { return Undo_Begin(p, type, name); }
inline HRESULT Undo_EndCompat(tKVPROJECT* p, int rollBack) { return Undo_End(p, rollBack); }

// Record calls: each object and kind is saved once per step (force: again).
HRESULT Undo_RecordTrack(tKVPROJECT* project, tKVTRACK* track, DWORD kind, int force);
HRESULT Undo_RecordTempo(tKVPROJECT* project, DWORD eventIndex, DWORD kind);
HRESULT Undo_RecordProject(tKVPROJECT* project, DWORD kind, int force);
HRESULT Undo_RecordMixer(tKVPROJECT* project, DWORD busType, DWORD busIndex, DWORD kind);
// 42 saves the media pool (once per step); 41, 43, 44 one media.
HRESULT Undo_RecordMedia(tKVPROJECT* project, const tKVMEDIA* media, DWORD kind);
// Newest-step queries that merge runs of small edits.
HRESULT Undo_ReadStepItems(tKVUNDOJOURNAL* journal, DWORD type, DWORD* items, DWORD capacity, DWORD* count);
HRESULT Undo_ReadStepItemPairs(tKVUNDOJOURNAL* journal, DWORD type, DWORD* items, DWORD capacity, DWORD* count);
