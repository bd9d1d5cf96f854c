// The extraction dialog's record: the caller's drives and the items the
// dialog fills in, with the choices it keeps.
#pragma once

#include "cddrvs/kvcdx/kvcdxburn.h"
#include "platform/cd/cddae.h"

struct tKVLIST;

#define KVDAEX_FEATURE_NOREGIONS 0x1u  // no region or marker options
#define KVDAEX_FEATURE_PQLIST 0x2u     // offer "Automatically create PQ List"
#define KVDAEX_FEATURE_TRACKVIEW 0x4u  // offer "Add to trackview"
#define KVDAEX_ACTION_TRACKS 0
#define KVDAEX_ACTION_DISC 1
#define KVDAEX_ACTION_RANGE 2

struct _kvdaextag {
  tKVLIST* recorders;   // tPARAMETERS_DEVDES pointers
  tKVLIST* items;       // out: copies of _kvdaexitem, heap items the list owns
  tCDR_DEVICEID drive;  // in and out
  DWORD speed;          // in and out; 65535 = maximum
  DWORD level;          // in and out, 0..3
  DWORD features;       // KVDAEX_FEATURE_*
  DWORD action;         // in and out, KVDAEX_ACTION_*
  DWORD options;        // in and out: bit 0 "Add to trackview", bit 1 "Automatically create PQ List"
};

extern "C" {
// "Extract Audio from CD": 0 when it ended with OK and the record's items
// are filled, else 1.
KVCDXAPI LONG KvDAEX_Dialog(HWND owner, _kvdaextag* record);
// Frees the region lists of the items; always 0.
KVCDXAPI LONG KvDAEX_KillRegions(tKVLIST* items);
}

// The items for the chosen tracks (`rows` the TOC indexes of the selected
// rows), the whole disc, or the range [start, start + length) in sectors.
HRESULT DaexDlg_CollectItems(const _toc* toc, const tCDR_DEVICEID& drive, DWORD speed, DWORD level, DWORD action,
                             const DWORD* rows, DWORD rowCount, DWORD rangeStart, DWORD rangeLength, tKVLIST* items);
