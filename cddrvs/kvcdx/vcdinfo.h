// The directory tree of a Video CD 2.0 disc and its system files: movies in
// MPEGAV as AVSEQnn.DAT, stills and menus' backgrounds in SEGMENT as
// ITEMnnnn.DAT, and the records behind VCD\INFO.VCD, ENTRIES.VCD, LOT.VCD and
// PSD.VCD, rendered into the sector images the disc image writes.
//
// vcdinfo.cpp holds the tree and the records, vcdinfo_render.cpp the
// rendering of the four system files.
#pragma once

#include "cddrvs/kvcdx/dirtree.h"

#define VCD_INFO_BYTES 2048
#define VCD_LOT_BYTES 65536
#define VCD_PSD_BLOCK 2048
#define VCD_NO_OFFSET 0xFFFFu
#define VCD_OFFSET_UNIT 8
// A descriptor counts its items or selections in one byte.
#define VCD_MAX_LIST_ENTRIES 255
// The LOT holds this many list offsets after its first word.
#define VCD_MAX_LISTS (VCD_LOT_BYTES / 2 - 1)
// Play item numbers: movies are tracks 2..99, segment items 1000 and up.
#define VCD_FIRST_SEGMENT_ITEM 1000
// What a Video CD can hold (INFO.VCD has room for a few more, players do not).
#define VCD_MAX_MOVIES 98
#define VCD_MAX_SEGMENTS 1980
#define VCD_SEGMENT_SECTORS 150

// Kinds of system-information record, each record's first field.
enum tagKVVCD_RECORD_KIND : DWORD {
  KVVCD_REC_INFO = 0,
  KVVCD_REC_ENTRIES = 1,
  KVVCD_REC_LOT = 2,
  KVVCD_REC_PSD = 3,
  KVVCD_REC_MOVIE = 11,
  KVVCD_REC_SEGMENT = 12,
};

struct tagKVVCD_INFO {
  DWORD kind;                  // KVVCD_REC_INFO
  WORD version;                // 0x0200
  BYTE album[16];
  WORD volumeCount;
  WORD volumeNumber;
  WORD reservedStatus;         // status bit 0
  DWORD specialInfo;           // status bit 3
  DWORD userDataCc;            // status bit 4
  DWORD startAtList2;          // status bit 5
  DWORD startAtTrack3;         // status bit 6
  DWORD extendedPbc;           // status bit 7
  DWORD restriction;           // status bits 1-2
  DWORD psdSize;
  BYTE firstSegment[3];
  BYTE offsetMultiplier;
  WORD maxListId;
  tKVLIST* palFlags;           // DWORD per movie, MPEGAV order
  tKVLIST* segmentContent;     // DWORD per 150-sector segment, low byte used
  BYTE image[VCD_INFO_BYTES];
};

struct tagKVVCD_ENTRIES {
  DWORD kind;                  // KVVCD_REC_ENTRIES
  tKVLIST* entries;            // DWORD items
  BYTE image[VCD_INFO_BYTES];
};

struct tagKVVCD_LOT {
  DWORD kind;                  // KVVCD_REC_LOT
  tKVLIST* offsets;            // DWORD items, low 16 bits used
  BYTE image[VCD_LOT_BYTES];
};

// Descriptor kinds of PSD.VCD.
enum tagKVVCD_PSD_KIND : DWORD { KVVCD_PLAY_LIST = 0, KVVCD_SELECTION_LIST = 1, KVVCD_END_LIST = 2 };

struct tagKVVCD_DESCRIPTOR {
  DWORD kind;                  // tagKVVCD_PSD_KIND
  WORD offset;                 // 8-byte units
  WORD listId;
  WORD previous, next, ret;
  // Play lists.
  WORD playingTime;
  BYTE wait;
  BYTE autoPauseWait;
  // Selection lists.
  WORD selectionBase;
  WORD defaultOffset, timeoutOffset;
  BYTE loop;                   // count in the low 7 bits, 0x80 jump timing
  WORD playItem;
  tKVLIST* items;              // DWORD items, low 16 bits: play items, or selection offsets
};

struct tagKVVCD_PSD {
  DWORD kind;                  // KVVCD_REC_PSD
  tKVLIST* descriptors;        // tagKVVCD_DESCRIPTOR*, owned
  BYTE* buffer;
  DWORD writeAt;
  DWORD used;
  DWORD capacity;
};

struct tagKVVCD_MOVIE {
  DWORD kind;                  // KVVCD_REC_MOVIE
  DWORD sectors;               // packs
  DWORD ntsc;
};

struct tagKVVCD_SEGMENT {
  DWORD kind;                  // KVVCD_REC_SEGMENT
  DWORD sectors;
  BYTE videoType;
  BYTE audioType;
  DWORD segments;
};

extern "C" {
KVCDXAPI HRESULT KvVcdiCreateDirectoryTree(tagDIR_TREE** out, LPCWSTR volumeLabel);
KVCDXAPI HRESULT KvVcdiAddMPEGItem(tagDIR_TREE* tree, LPCWSTR path, DWORD sectors, BOOL ntsc, WORD* track);
KVCDXAPI HRESULT KvVcdiAddSegmentItem(tagDIR_TREE* tree, LPCWSTR path, DWORD sectors, BYTE videoType, BYTE audioType,
                                      WORD* item);
KVCDXAPI HRESULT KvVcdiPrepare(tagDIR_ENTRY* root);
KVCDXAPI HRESULT KvVcdiFreeAllSystemInfo(tagDIR_ENTRY* entry);
KVCDXAPI tagKVVCD_INFO* kvvcdGetVCD_INFO(tagDIR_ENTRY* root);
KVCDXAPI tagKVVCD_ENTRIES* kvvcdGetENTRIES_INFO(tagDIR_ENTRY* root);
KVCDXAPI tagKVVCD_LOT* kvvcdGetLOT_VCD(tagDIR_ENTRY* root);
KVCDXAPI tagKVVCD_PSD* kvvcdGetPSD_VCD(tagDIR_ENTRY* root);
}

// Inside the library.
// A list of `itemSize`-byte values kept in place (the list keeps items of
// 4 bytes at least, so 16-bit values go in as 32-bit ones).
HRESULT Vcd_NewList(tKVLIST** out, DWORD itemSize);
HRESULT Vcd_Append32(tKVLIST* list, DWORD value);
HRESULT Vcd_Append16(tKVLIST* list, WORD value);
inline DWORD Vcd_Item32(const tKVLIST* list, LONG i) { return static_cast<const DWORD*>(list->items)[i]; }
inline WORD Vcd_Item16(const tKVLIST* list, LONG i) { return static_cast<WORD>(Vcd_Item32(list, i)); }
inline LONG Vcd_Count(const tKVLIST* list) { return list ? list->count : 0; }
// A new descriptor of `kind` appended to `psd`'s list; its item list is made.
HRESULT Vcd_AddDescriptor(tagKVVCD_PSD* psd, DWORD kind, tagKVVCD_DESCRIPTOR** out);
void Vcd_FreeDescriptor(tagKVVCD_DESCRIPTOR* d);
// The descriptor's bytes in PSD.VCD before its padding to 8.
DWORD Vcd_DescriptorBytes(const tagKVVCD_DESCRIPTOR* d);
HRESULT Vcd_RenderLot(tagKVVCD_LOT* lot, tagKVVCD_INFO* info);
HRESULT Vcd_RenderPsd(tagKVVCD_PSD* psd, tagKVVCD_INFO* info);
void Vcd_RenderInfo(tagKVVCD_INFO* info);
void Vcd_RenderEntries(tagKVVCD_ENTRIES* entries);
