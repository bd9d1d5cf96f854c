// Media read-ahead: the per-track block lists and the window passes.
#include "playback/readahead.h"

HRESULT ReadAhead_Schedule(const tKVREADAHEADPASS*, tKVREADAHEADENTRY*, LONG) { return E_NOTIMPL; }
HRESULT ReadAhead_Track(const tKVREADAHEADPASS*, tKVREADAHEADENTRY*, LONGLONG, LONGLONG, double, double) {
  return E_NOTIMPL;
}
HRESULT ReadAhead_BeginList(tKVLIST**, DWORD) { return E_NOTIMPL; }
void ReadAhead_ClearMarks(tKVLIST*, DWORD) {}
void ReadAhead_Purge(tKVLIST*, DWORD) {}
BOOL ReadAhead_Mark(tKVLIST*, DWORD, tKVREADBLOCK*) { return FALSE; }
HRESULT ReadAhead_Add(tKVLIST*, DWORD, tKVREADBLOCK*) { return E_NOTIMPL; }
LONGLONG ReadAhead_FindCovering(tKVLIST*, LONGLONG, DWORD) { return 0; }
void ReadAhead_FreeList(tKVLIST** list) { *list = nullptr; }
void ReadAhead_FreeTrack(tKVREADAHEADTRACK* track) { track->list = nullptr; }
LONG ReadAhead_Count(tKVLIST*) { return 0; }
