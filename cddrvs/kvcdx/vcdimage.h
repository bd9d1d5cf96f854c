// The Video CD file system of a directory tree: lays out a Video CD 2.0 disc
// (an ISO 9660 volume with CD-ROM XA extensions in track 1 carrying the
// system files and segment items, then one track per movie) and hands it out
// as Mode 2 sectors built on demand from the tree's records and the source
// files.
//
// Two sector forms: 2332 bytes (8-byte subheader and 2324 data bytes; the
// form of the Video CD tree, movies one after the other, no pregaps) and the
// whole 2352-byte raw sector with the pregaps in the stream (a context bound
// on its own).
//
// vcdimage_layout.cpp holds the context, the records and the layout,
// vcdimage_read.cpp the sector producers and the reader.
#pragma once

#include <vector>

#include "cddrvs/kvcdx/dirtree.h"
#include "cddrvs/kvcdx/mpegstream.h"
#include "platform/cd/cdfilestream.h"

#define VCD_SECTOR_SHORT 2332
#define VCD_SECTOR_RAW 2352
#define VCD_DATA_BYTES 2324
#define VCD_ISO_BYTES 2048
#define VCD_XA_BYTES 14
#define VCD_DOT_RECORD 48
#define VCD_TRACK_GAP 152         // end of one track to the next movie, in track-at-once writing
#define VCD_FRONT_MARGIN 30
#define VCD_REAR_MARGIN 45
#define VCD_SYSTEM_AREA 75

// XA submode bits.
#define VCD_SM_EOR 0x01
#define VCD_SM_VIDEO 0x02
#define VCD_SM_AUDIO 0x04
#define VCD_SM_DATA 0x08
#define VCD_SM_FORM2 0x20
#define VCD_SM_REALTIME 0x40
#define VCD_SM_EOF 0x80

enum VcdExtentKind : DWORD {
  kVcdExPregap = 0,
  kVcdExFiller = 1,
  kVcdExPrimary = 2,
  kVcdExTerminator = 3,
  kVcdExInfo = 5,
  kVcdExEntries = 6,
  kVcdExLot = 7,
  kVcdExPsd = 8,
  kVcdExPathTable = 9,
  kVcdExDirectory = 10,
  kVcdExFile = 11,
  kVcdExSegment = 12,
  kVcdExFrontMargin = 13,
  kVcdExRearMargin = 14,
  kVcdExMovie = 15,
  kVcdExGap = 19,
  kVcdExEnd = 21,
};

struct VcdExtent {
  DWORD kind;
  DWORD sectors;
  tagDIR_ENTRY* entry;   // source entry, or the directory's folder
  BYTE sub[4];           // file number, channel, submode, coding
  DWORD variant;         // path tables: 0 little-endian, 1 big-endian
};

// What the file system keeps per entry.
struct VcdEntry {
  tagDIR_ENTRY* entry;
  DWORD dataLength;
  DWORD level;           // folders; root 1
  DWORD sectors;
  DWORD dirBytes;        // folders
  DWORD streamBuffers;   // 2 or 4
  DWORD readFlags;
  WORD dirNumber;
  BYTE idLength;
  BYTE id[38];
  DWORD extent;          // first sector
};

struct VcdContext {
  tagDIR_TREE* tree;
  DWORD deepestLevel;
  HINSTANCE instance;
  BOOL noPregap;
  DWORD dirSectors;
  std::vector<std::vector<tagDIR_ENTRY*>> levels;
  std::vector<VcdExtent> extents;
  size_t current;
  DWORD nextSector;
  BOOL form2332;
  HKVCDSTREAM stream;
  DWORD progress;                       // sectors produced of the current extent
  tagMPEG_BIT_STREAM mpeg;
  bool mpegOpen;
  DWORD pathTableSize;
  DWORD pathTableL, pathTableM;          // first sectors of the two tables
  WORD nextDirNumber;
  std::vector<tagDIR_ENTRY*> pathChain;  // folders in path-table order
  std::vector<BYTE> extentBytes;         // a directory or path table made in memory
  BYTE primary[VCD_ISO_BYTES];
  WCHAR systemId[33];
  WCHAR volumeId[33];
  WCHAR volumeSetId[129];
  WCHAR publisherId[129];
  WCHAR preparerId[129];
  WCHAR applicationId[129];
  WCHAR copyrightId[38];
  WCHAR abstractId[38];
  WCHAR bibliographicId[38];
  SYSTEMTIME creationTime, modificationTime, expirationTime, effectiveTime;
};

inline VcdEntry* VcdEntryOf(const tagDIR_ENTRY* e) { return static_cast<VcdEntry*>(e->pFileSystemData); }

extern "C" {
KVCDXAPI HRESULT VCD_GetFileSystemCaps(tagFILE_SYSTEM_CAPS* caps);
KVCDXAPI HRESULT VCD_SortDirEntry(void* context, tagDIR_ENTRY* folder);
}

// Inside the library.
DWORD Vcd_SectorBytes(const VcdContext* ctx);
DWORD Vcd_ReadImage(void* context, void* buffer, DWORD bytes);
// Closes what the reader holds open.
void Vcd_CloseSources(VcdContext* ctx);
// One pack of an MPEG stream standing on its pack start code, reassembled
// into `data` (VCD_DATA_BYTES); the subheader of its sector is set in `sub`
// for a movie (fileNumber from the entry) or a segment item.
HRESULT Vcd_CutPack(tagMPEG_BIT_STREAM* s, BYTE* data, BYTE* sub, bool movie, BYTE fileNumber);
// The XA attributes of a directory record's system-use field.
void Vcd_WriteXa(BYTE* out, WORD attributes, BYTE fileNumber);
