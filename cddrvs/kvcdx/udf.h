// The UDF file system of a directory tree: an ECMA-167 volume with "NSR02"
// structures after the OSTA UDF rules, handed out as 2048-byte sectors with
// file data read from disk while the image is read.
//
// udf_descriptors.cpp holds the descriptor contents, tags and compressed
// Unicode; udf_image.cpp the layout and the image stream.
#pragma once

#include <vector>

#include "cddrvs/kvcdx/dirtree.h"
#include "platform/cd/cdfilestream.h"

#define UDF_SECTOR 2048
#define UDF_ANCHOR_SECTOR 256
#define UDF_PARTITION_START 257
#define UDF_MAIN_SEQUENCE 32
#define UDF_RESERVE_SEQUENCE 48
#define UDF_INTEGRITY_SECTOR 64
#define UDF_REVISION_PLAIN 0x0150
#define UDF_COMPRESSION 8
// The longest extent of one allocation descriptor: its length field has 30
// bits, kept to whole sectors.
#define UDF_MAX_EXTENT 0x3FFFF800u

// Modes.
#define UDF_MODE_PLAIN 1
#define UDF_MODE_BRIDGE 2    // with an ISO 9660 hierarchy over the same data
#define UDF_MODE_DVDVIDEO 3  // the bridge, and VIDEO_TS laid out as players expect
#define UDF_REVISION_BRIDGE 0x0102
#define UDF_BRIDGE_ID_BYTES 37

// Descriptor tags.
enum UdfTag : WORD {
  kUdfTagPrimary = 1,
  kUdfTagAnchor = 2,
  kUdfTagImplUse = 4,
  kUdfTagPartition = 5,
  kUdfTagLogicalVolume = 6,
  kUdfTagUnallocated = 7,
  kUdfTagTerminating = 8,
  kUdfTagIntegrity = 9,
  kUdfTagFileSet = 256,
  kUdfTagFileId = 257,
  kUdfTagFileEntry = 261,
  kUdfTagExtendedAttributes = 262,
};

struct UdfEntry {
  tagDIR_ENTRY* entry;
  UINT64 dataSize;           // files: bytes; folders: bytes of the identifier descriptors
  DWORD sectors;             // files: data sectors; folders: identifier sectors
  DWORD entryBlock;          // partition block of the file entry
  DWORD dataBlock;           // first block of the data or of the identifier descriptors
  WORD links;
  // The ISO 9660 bridge: identifier, folder extent and size, path-table
  // number, children in identifier order.
  BYTE bridgeIdLength;
  BYTE bridgeId[UDF_BRIDGE_ID_BYTES + 1];
  DWORD bridgeExtent;
  DWORD bridgeBytes;
  DWORD bridgeSectors;
  WORD bridgeNumber;
  std::vector<tagDIR_ENTRY*> bridgeOrder;
};

struct UdfContext {
  tagDIR_TREE* tree;
  DWORD dwUdfMode;
  WORD revision;
  BYTE osClass, osId;
  DWORD sequenceCounter;
  DWORD partitionStart;
  DWORD partitionLength;
  DWORD compression;
  DWORD dwCgmsFlags;
  DWORD metadataSectors;
  BOOL noPregap;
  DWORD bridgePathBytes;
  DWORD bridgeDirSectors;
  std::vector<tagDIR_ENTRY*> bridgeDirs;  // path-table order
  WCHAR szVolumeId[33];
  WCHAR szVolumeSetTail[33];
  DWORD imageSectors;
  // What the image holds outside file data, sector by sector, and where
  // each file's data lies.
  struct Region {
    DWORD start;
    DWORD sectors;
    tagDIR_ENTRY* file;       // null: bytes
    std::vector<BYTE> bytes;  // sectors × 2048 when not a file
  };
  std::vector<Region> regions;
  // The reader's place.
  UINT64 position;           // bytes produced, the pregap included
  size_t region;
  HANDLE openFile;
  // The layer's buffered stream over the file being read (KVCD_NO_STREAM:
  // none could be had, files are read plainly) and the file it is open on.
  HKVCDSTREAM stream;
  tagDIR_ENTRY* streamFile;
};

inline bool UdfIsBridge(const UdfContext* ctx) {
  return ctx->dwUdfMode == UDF_MODE_BRIDGE || ctx->dwUdfMode == UDF_MODE_DVDVIDEO;
}

inline UdfEntry* UdfEntryOf(const tagDIR_ENTRY* e) { return static_cast<UdfEntry*>(e->pFileSystemData); }

extern "C" {
KVCDXAPI HRESULT UDF_GetFileSystemCaps(tagFILE_SYSTEM_CAPS* caps);
KVCDXAPI HRESULT UDF_SetVolumeLabel(void* context, LPCWSTR label);
// DVD-Video volumes only: AUDIO_TS and VIDEO_TS first at the root, VIDEO_TS
// files in the order players read them; S_OK without change otherwise.
KVCDXAPI HRESULT UDF_SortDirEntry(void* context, tagDIR_ENTRY* folder);
KVCDXAPI DWORD UDF_CompressUnicode(DWORD compression, LPCWSTR text, BYTE* field, DWORD fieldSize);
KVCDXAPI DWORD UDF_UncompressUnicode(const BYTE* field, DWORD length, LPWSTR out, DWORD outLimit);
}

// Inside the library: the descriptors of udf_descriptors.cpp. Each writes
// into a zeroed buffer and finishes the tag at `location`.
void Udf_FinishTag(BYTE* d, WORD tag, DWORD location, DWORD bytes);
void Udf_WriteVolumeDescriptors(UdfContext* ctx, BYTE* sector32, DWORD sequence);
void Udf_WriteIntegrity(UdfContext* ctx, BYTE* out);
void Udf_WriteAnchor(BYTE* out, DWORD location);
void Udf_WriteTerminator(BYTE* out, DWORD location);
void Udf_WriteFileSet(UdfContext* ctx, BYTE* out);
// The file entry of `e` at its block; answers its length.
DWORD Udf_WriteFileEntry(UdfContext* ctx, const tagDIR_ENTRY* e, BYTE* out);
// One file identifier descriptor; answers its length.
DWORD Udf_WriteFileId(UdfContext* ctx, BYTE* out, DWORD tagLocation, const UdfEntry* target, LPCWSTR name,
                      BYTE characteristics);
DWORD Udf_FileIdBytes(UdfContext* ctx, LPCWSTR name);
BYTE Udf_Characteristics(const tagDIR_ENTRY* e);
BYTE Udf_ParentCharacteristics();
// The copy-generation byte of DVD-Video, from dwCgmsFlags.
BYTE Udf_CgmsByte(const UdfContext* ctx);

// The ISO 9660 bridge of udf_bridge.cpp. Measure gives identifiers, sizes
// and path-table bytes; Place gives the folders their extents from `first`
// on; Write adds the descriptor, path tables and directories to the regions
// once the files have their blocks.
void Udf_MeasureBridge(UdfContext* ctx, tagDIR_ENTRY* root);
void Udf_PlaceBridge(UdfContext* ctx, tagDIR_ENTRY* root, DWORD first);
void Udf_WriteBridge(UdfContext* ctx, tagDIR_ENTRY* root);
DWORD Udf_BridgeTableSectors(const UdfContext* ctx);
