// The ISO 9660 file system of a directory tree: an ECMA-119 volume with an
// optional Joliet hierarchy of the long names, handed out as a stream of
// 2048-byte sectors. File data is read from disk only while the image is
// read; descriptors, path tables and directory records are made in memory.
//
// iso9660_names.cpp holds the naming rules and the exported identifier and
// date helpers, iso9660_layout.cpp the per-entry records and the layout,
// iso9660_read.cpp the image stream.
#pragma once

#include <vector>

#include "cddrvs/kvcdx/dirtree.h"
#include "platform/cd/cdfilestream.h"

#define ISO_SECTOR 2048
#define ISO_FIRST_DESCRIPTOR 16
#define ISO_MIN_SECTORS 300
#define ISO_PREGAP_SECTORS 150
#define ISO_ID_BYTES 37
#define ISO_JOLIET_CHARS 71

// Naming modes.
#define ISO_NAMES_SHORT 0   // short names checked and fixed as 8.3 names
#define ISO_NAMES_LONG 1    // long names checked as names of up to 30 characters
#define ISO_NAMES_JOLIET 2  // as ISO_NAMES_SHORT, plus a Joliet hierarchy of the long names

// The recording date of a directory record.
#pragma pack(push, 1)
struct tagISO9660_DATE_TIME {
  BYTE year;    // since 1900
  BYTE month;
  BYTE day;
  BYTE hour;
  BYTE minute;
  BYTE second;
  signed char zone;  // 15-minute units east of Greenwich
};
#pragma pack(pop)
static_assert(sizeof(tagISO9660_DATE_TIME) == 7, "the recording date is 7 bytes");

// Hierarchies of the image.
enum IsoHierarchy { kIsoPrimary = 0, kIsoJoliet = 1 };

// Kinds of section, the unit of the image stream.
enum IsoSectionKind : DWORD {
  kIsoSecPregap = 0,
  kIsoSecZero = 1,
  kIsoSecPrimaryVd = 2,
  kIsoSecJolietVd = 3,
  kIsoSecTerminator = 4,
  kIsoSecPrimaryPathM = 5,
  kIsoSecPrimaryPathL = 6,
  kIsoSecJolietPathM = 7,
  kIsoSecJolietPathL = 8,
  kIsoSecPrimaryDir = 9,
  kIsoSecJolietDir = 10,
  kIsoSecFiles = 11,
  kIsoSecEnd = 12,
};

struct IsoSection {
  DWORD kind;
  DWORD sectors;
  tagDIR_ENTRY* entry;  // directories: the folder
};

// How a file's data is read.
#define ISOENT_LOOKASIDE 0x1u
#define ISOENT_STREAM 0x2u
#define ISOENT_RECORDS 0x10u

// What the file system keeps per entry.
struct IsoEntry {
  tagDIR_ENTRY* entry;
  WORD version;                  // 1 for files, 0 for folders
  WORD dirNumber[2];             // path-table number per hierarchy
  DWORD dataSize;
  DWORD level;                   // root 1
  DWORD extent[2];               // first sector per hierarchy
  DWORD dirBytes[2];             // folders: directory size in bytes
  DWORD dirSectors[2];
  DWORD streamBuffers;
  DWORD state;                   // ISOENT_*
  std::vector<tagDIR_ENTRY*> order[2];  // folders: children in record order per hierarchy
  BYTE idLength;
  BYTE id[ISO_ID_BYTES + 1];
  BYTE jolietBytes;              // UCS-2 bytes
  WCHAR joliet[ISO_JOLIET_CHARS + 1];
  BYTE jolietBase, jolietExt, jolietSuffix;
};

struct IsoContext {
  tagDIR_TREE* tree;
  DWORD deepestLevel;
  HINSTANCE instance;
  DWORD dwNamingMode;            // ISO_NAMES_*
  DWORD linkOption;              // entries of one source share one extent
  std::vector<IsoSection> sections;
  size_t currentSection;
  DWORD nextSector;              // layout cursor; after layout the volume size
  HANDLE openFile;               // INVALID_HANDLE_VALUE when none
  HKVCDLOOKASIDE cache;
  HKVCDSTREAM stream;
  UINT64 pieceOffset;            // bytes produced of the current section
  tagDIR_ENTRY* root;
  DWORD dirSectorsTotal[2];
  DWORD pathTableBytes[2];
  DWORD pathLocation[2][2];      // per hierarchy: the L table's sector, the M table's
  std::vector<std::vector<tagDIR_ENTRY*>> levels;  // directories of each level
  std::vector<tagDIR_ENTRY*> pathOrder[2];         // directories in path-table order
  std::vector<tagDIR_ENTRY*> files;                // data chain
  BYTE primaryVd[ISO_SECTOR];
  BYTE jolietVd[ISO_SECTOR];
  WCHAR systemId[33];
  WCHAR szVolumeId[33];
  WCHAR volumeSetId[129];
  WCHAR publisherId[129];
  WCHAR preparerId[129];
  WCHAR applicationId[129];
  WCHAR copyrightFile[38];
  WCHAR abstractFile[38];
  WCHAR bibliographicFile[38];
  SYSTEMTIME creationTime, modificationTime, expirationTime, effectiveTime;
  // The reader's place in the data chain.
  size_t fileIndex;
  UINT64 fileDone;
  std::vector<BYTE> sectionBytes;  // the section being read, when made in memory
};

inline IsoEntry* IsoEntryOf(const tagDIR_ENTRY* e) { return static_cast<IsoEntry*>(e->pFileSystemData); }

extern "C" {
KVCDXAPI HRESULT ISO9660_GetFileSystemCaps(tagFILE_SYSTEM_CAPS* caps);
// The volume label of a bound context (at most 32 characters) and its naming
// mode.
KVCDXAPI HRESULT ISO9660_SetVolumeLabel(void* context, LPCWSTR label);
KVCDXAPI HRESULT ISO9660_SetNamingMode(void* context, DWORD mode);

KVCDXAPI void ISO9660_BuildShortDateTime(const SYSTEMTIME* time, tagISO9660_DATE_TIME* out);
KVCDXAPI void ISO9660_BuildLongDateTime(const SYSTEMTIME* time, BYTE* out17);
KVCDXAPI void ISO9660_achCpyPadSpace(BYTE* out, int width, LPCWSTR text);
KVCDXAPI BYTE ISO9660_MakeShortFileName(LPCWSTR name, BOOL folder, WORD version, BYTE* out37);
KVCDXAPI HRESULT ISO9660_GetNameParts(const BYTE* id, BYTE length, BYTE* base, BYTE* ext, BYTE* third);
KVCDXAPI int ISO9660_FileNameCmp(const BYTE* a, BYTE lengthA, const BYTE* b, BYTE lengthB);
}

// Inside the library.
// Numbers in one byte order, or both (little-endian first).
void Iso_PutLe16(BYTE* p, DWORD v);
void Iso_PutBe16(BYTE* p, DWORD v);
void Iso_PutLe32(BYTE* p, DWORD v);
void Iso_PutBe32(BYTE* p, DWORD v);
void Iso_PutBoth16(BYTE* p, DWORD v);
void Iso_PutBoth32(BYTE* p, DWORD v);
// One directory record followed by `systemUse` zero bytes; answers its
// length.
DWORD Iso_WriteRecord(BYTE* out, DWORD extent, DWORD length, const SYSTEMTIME& date, BYTE flags, const BYTE* id,
                      DWORD idLength, DWORD systemUse = 0);
// As ISO9660_MakeShortFileName, keeping the name's case.
BYTE Iso_MakeIdKeepCase(LPCWSTR name, BOOL folder, WORD version, BYTE* out37);
// Checks and fixes the entry's names for the mode; KVERR_FILEEXISTS when a
// duplicate cannot take its suffix.
HRESULT Iso_FixEntryNames(tagDIR_ENTRY* entry, DWORD mode);
// The Joliet identifier of the entry, with its part lengths.
void Iso_MakeJolietId(const tagDIR_ENTRY* entry, WORD version, IsoEntry* out);
int Iso_JolietCmp(const IsoEntry* a, const IsoEntry* b);
BYTE Iso_ZoneByte();
DWORD IsoContext_ReadImage(void* context, void* buffer, DWORD bytes);
// The volume descriptors of a laid-out context.
void Iso_BuildDescriptors(IsoContext* ctx);
// Fills a section made in memory.
void Iso_BuildSectionBytes(IsoContext* ctx, const IsoSection& section, std::vector<BYTE>& out);
