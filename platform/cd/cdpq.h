// PQ lists (the disc's tracks and index points as the program lays them
// out, in 44 100 Hz frames), their checks against the audio CD rules, the
// TOC they become, and reading CD-TEXT records.
#pragma once

#include "platform/cd/cdtypes.h"
#include "platform/types.h"

struct tKVLIST;

// Item kinds.
#define KVPQ_INDEX 3
#define KVPQ_TRACK 4
// Item flags.
#define KVPQF_PREEMPHASIS 0x1u
#define KVPQF_COPYPERMITTED 0x2u
#define KVPQF_ISRC 0x8u

// One PQ item (the list holds pointers to them, owned by the list).
struct tKVPQITEM {
  DWORD kind;          // KVPQ_TRACK or KVPQ_INDEX
  DWORD number;        // track number as the program numbers it
  INT64 start;         // 44 100 Hz frames from 00:00:00 (track 1 at 2 s)
  DWORD flags;         // KVPQF_*
  DWORD reserved;
  CHAR isrc[16];       // 12 characters, terminated
  INT64 length;        // 44 100 Hz frames
  WCHAR name[64];
};

// Results of the Red Book check.
#define KVPQ_VALID 1

extern "C" {
// Adds an item in start order; items whose start equals an existing one
// replace it. Answers the item's index, or -1.
KVCDIAPI LONG KvPQList_AutoAdjustForAdd(tKVLIST* list, LPCWSTR name, INT64 start, INT64 length, DWORD flags);
// Builds the TOC's tracks from the list's track items, numbered 1..n in
// order; positions map to sectors without an offset, and track 1 must
// start at 2 s or later (E_INVALIDARG).
KVCDIAPI HRESULT KvPQList_ItemListToTOC(_toc* toc, tKVLIST* list);
// Answers KVPQ_VALID, or 0 with the first broken rule in `problem`.
KVCDIAPI int pqlist_CheckRedbook(tKVLIST* list, LPWSTR problem, int size);
// With an owner window the problem is shown; answers KVPQ_VALID or 0.
KVCDIAPI int pqlist_ValidateAgainstRedbook(HWND owner, tKVLIST* list);
KVCDIAPI int pqlist_ValidateFramePositions(HWND owner, HKVCD recorder, tKVLIST* markers, tKVLIST* list, DWORD flags);

KVCDIAPI int cdtext_GetTrackCount(const tKVCDTEXT* text);
// `track` 0 is the disc; `item` KVCDTEXT_TITLE or KVCDTEXT_PERFORMER.
KVCDIAPI HRESULT cdtext_GetItemText(const tKVCDTEXT* text, int track, int item, LPWSTR out, int size);
}
