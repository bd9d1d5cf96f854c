// The explorer window's settings record: the creation parameter and the
// argument of messages 1538 and 1539, native in memory (its pointer slots
// are real pointers), and a fixed 1,564-byte little-endian form that the
// program stores as a binary preference. The stored form is written field
// by field with the storage, extension list, callback and pattern slots
// zeroed, and those slots are never read back from it.
#pragma once

#include "platform/types.h"
#include "tarnk/browse/explorer/expstorage.h"
#include "tarnk/kvapi.h"

#define KVEXPSETTINGS_BYTES 1564
#define KVEXP_LAYOUTS 8
#define KVEXP_LAYOUTCOLUMNS 24

// Flags.
#define KVEXPF_MEDIAONLY 0x001u
#define KVEXPF_AUTOPREVIEW 0x002u
#define KVEXPF_TREE 0x004u
#define KVEXPF_REGIONS 0x008u
#define KVEXPF_SUMMARY 0x010u
#define KVEXPF_DETAILS 0x020u
#define KVEXPF_LIST 0x040u
#define KVEXPF_LARGEICONS 0x080u
#define KVEXPF_REGIONPANE 0x200u
#define KVEXPF_SEQUENCE 0x400u  // read at creation only, never returned

// Filter callback: nonzero keeps the file.
typedef int (*KVEXPFILTERPROC)(tKVLIST* patterns, tKVLIST* extensions, int mediaOnly, LPCWSTR fileName);

struct tKVEXPCOLUMNLAYOUT {
  WORD widths[KVEXP_LAYOUTCOLUMNS];  // 0 reads as 100
  LONG sortKey;                       // 1-based column, negative descending; 0 reads as 1
};

struct tKVEXPSETTINGS {
  DWORD flags;
  IExpStorage* storage;
  DWORD focusPane;  // 1 to 6, 0 none
  LONG treeWidth;
  LONG regionSplit;
  DWORD previewDelay;   // 0 reads as 1000
  DWORD sequenceDelay;  // 0 reads as 1000
  tKVEXPCOLUMNLAYOUT layouts[KVEXP_LAYOUTS];
  LONG regionSortDirections[8];
  LONG regionSortColumn;
  DWORD regionWidths[4];  // 0 reads as 80
  BYTE reserved1[16];
  WCHAR startFolder[260];
  BYTE reserved2[520];
  tKVLIST* extensions;
  KVEXPFILTERPROC filter;
  tKVLIST* patterns;
};

extern "C" {
// The zero fields read as their defaults.
KVAPI void KvExpSettings_Normalise(tKVEXPSETTINGS* settings);
// The stored form, pointer slots zero.
KVAPI void KvExpSettings_Store(const tKVEXPSETTINGS* settings, BYTE out[KVEXPSETTINGS_BYTES]);
// Reads a stored form: E_INVALIDARG when it is shorter than the record;
// the pointer slots stay null and the start folder always ends within it.
KVAPI HRESULT KvExpSettings_Load(const BYTE* data, size_t size, tKVEXPSETTINGS* settings);
}
