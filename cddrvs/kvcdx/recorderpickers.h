// The drive and speed lists every burn dialog builds from its record.
#pragma once

#include "platform/cd/cdtypes.h"
#include "platform/types.h"

struct tKVLIST;

// Fills combo `id` with "(None)" (item data -1) and each recorder of the
// list that has `capability` (item data its list index), and selects the
// one matching `current`, else the first recorder, else "(None)".
void RecorderList_Fill(HWND dialog, int id, tKVLIST* recorders, const tCDR_DEVICEID* current, DWORD capability,
                       LPCWSTR noneText);
// The identity behind a drive-list row's item data; the none block for -1
// or an index outside the list.
tCDR_DEVICEID RecorderList_Block(tKVLIST* recorders, LONG_PTR itemData);
// The selected row's identity into `out`, and the recorder opened for it
// (null when none can be).
HKVCD RecorderList_OpenSelected(HWND dialog, int id, tKVLIST* recorders, tCDR_DEVICEID* out);
// Fills combo `id` with the recorder's write speeds ("%0.1fx", item data
// the rate) and "Max" (65535), selecting `stored` or else "Max"; empty and
// disabled without a recorder.
void SpeedList_Fill(HWND dialog, int id, HKVCD recorder, DWORD stored, LPCWSTR maxText);
// The same with the recorder's read speeds (from its capability record),
// selecting `stored` or else the last row.
void ReadSpeedList_Fill(HWND dialog, int id, HKVCD recorder, DWORD stored, LPCWSTR maxText);
// The selected row's item data (65535 when nothing is selected).
DWORD SpeedList_Selected(HWND dialog, int id);
