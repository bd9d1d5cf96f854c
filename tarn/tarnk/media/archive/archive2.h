// CArchive2: the archive editor's own archive format (UTF-16 names, 64-bit
// sizes, stored or deflated entries, optional executable stub in front and
// optional split into numbered volume files).
//
// One object works on one open archive at a time; the open mode decides what
// may be done, and Close carries out the pending work. Every new archive file
// is written aside and only takes the archive's name once it is complete, so
// a failure leaves the archive as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"
#include "tarnk/core/files/archiveprogress.h"
#include "tarnk/kvapi.h"

// Open modes.
#define KVARC_MODE_CREATE 0
// AddEntryToArchive refuses this mode and KVARC_MODE_DELETE: it notifies KVARC_ERR_NOTALLOWED and
// returns E_FAIL.
#define KVARC_MODE_READ 1
// New entries are written first. When the archive is finished, the old entries are copied in
// behind them, except those whose name was added again.
#define KVARC_MODE_APPEND 2
// DeleteEntryFromArchive works in this mode alone. In the other modes it returns E_FAIL, and the
// delete queries answer 0.
#define KVARC_MODE_DELETE 3
#define KVARC_MODE_SEA 4
#define KVARC_MODE_MULTIVOL 5

// Compression methods.
#define KVARC_STORED 0
// The data is a raw deflate stream. An empty file has no stream at all and a stored size of 0.
#define KVARC_DEFLATE 1

// Extract flags.
#define KVARC_EXTRACT_FLATTEN 0x1u
#define KVARC_EXTRACT_REPLACE 0x4u
#define KVARC_EXTRACT_NAMEONLY 0x8u
// Add flags.
#define KVARC_ADD_FOLDERS 0x1u
// Progress gets the path without a byte range. The space check still walks the tree for its size.
#define KVARC_ADD_NAMEONLY 0x2u
// Makes AskBeforeReplace return S_OK at once, so no question is put to the user.
#define KVARC_ADD_REPLACE 0x4u
// Clears the read-only bit in the attributes kept in the archive; the source file on disk is not
// touched.
#define KVARC_ADD_CLEARREADONLY 0x8u

// Notification codes (CKvArchiveProgress::NotifyError).
#define KVARC_ERR_INVALIDARG 0xAAAAAAA0u
// These codes go to the progress object, while the caller gets a separate HRESULT. A name that is
// too long, for example, notifies KVARC_ERR_TOOSHORT and returns KVERR_BADFILENAME.
#define KVARC_ERR_NOTALLOWED 0xAAAAAAA1u
#define KVARC_ERR_CREATE 0xAAAAAAA2u
#define KVARC_ERR_MEMORY 0xAAAAAAA3u
#define KVARC_ERR_OPEN 0xAAAAAAA4u
#define KVARC_ERR_NOTFOUND 0xAAAAAAA5u
#define KVARC_ERR_SHORTCOPY 0xAAAAAAA6u
#define KVARC_ERR_TOOSHORT 0xAAAAAAA7u
#define KVARC_ERR_NOSPACE 0xAAAAAAA8u
#define KVARC_ERR_WRITE 0xAAAAAAA9u
#define KVARC_ERR_READ 0xAAAAAAAAu
#define KVARC_ERR_TIMES 0xAAAAAAABu
#define KVARC_ERR_NOWILDCARD 0xAAAAAAACu
#define KVARC_ERR_NOVOLUME 0xAAAAAAADu
#define KVARC_ERR_MISSING 0xAAAAAAAEu
#define KVARC_ERR_CRC 0xAAAAAAAFu
#define KVARC_ERR_NOTLOADED 0xAAAAAAB0u
// Progress codes (CKvArchiveProgress::Notify).
#define KVARC_EXTRACTING 0x0AAAAAA0u
#define KVARC_STORING 0x0AAAAAA1u
#define KVARC_DROPPED 0x0AAAAAA3u
#define KVARC_ASK_REPLACE 0x0AAAAAA4u
#define KVARC_SKIPPED 0x0AAAAAA5u
#define KVARC_REPLACED 0x0AAAAAA6u
#define KVARC_STEP_BEGIN 0x0AAAAAA7u
#define KVARC_VALIDATING 0x0AAAAAA8u
#define KVARC_ASK_READONLY 0x0AAAAAA9u
#define KVARC_RANGE 0x0AAAAAAEu
#define KVARC_STEP_END 0x0AAAAAAFu

// A directory entry with its three texts (each cut to 259 units).
struct tKVARCDIRREC {
  // The fixed part of the directory entry, read by byte offset: stored size at 36, original size
  // at 44, name length at 52, second length at 56, attributes at 68 and the offset of the entry's
  // local header at 76.
  BYTE entry[84];
  // The length inside entry can be larger than this buffer holds, so code that writes an entry
  // back must check that length first, as CopyOldEntries does.
  WCHAR name[MAX_PATH];
  WCHAR second[MAX_PATH];
  WCHAR third[MAX_PATH];
};

// Adding and deleting keep separate pending state: added_ lists the records already written to the
// new file, while marks_ only notes what a later rewrite has to leave out. Both rewrites share
// write_, base_ and bytesWritten_, so a method that writes must keep bytesWritten_ in step with
// the file.
class KVAPI CArchive2 {
 public:
  CArchive2();
  virtual ~CArchive2();
  CArchive2(const CArchive2&) = delete;
  CArchive2& operator=(const CArchive2&) = delete;

  HRESULT Open(LPCWSTR path, int mode, CKvArchiveProgress* progress);
  HRESULT Close();

  // Archive queries.
  int GetArchiveCount();
  HRESULT GetCreateTime(FILETIME& time);
  HRESULT GetModifyTime(FILETIME& time);
  int GetArchiveSEAStatus();
  int GetMultiVolumeStatus();
  LONGLONG GetArchiveSize();
  HRESULT GetSizeExtractAll(LONGLONG& size);
  HRESULT GetVolumeComment(LPWSTR buffer, int capacity);
  void AddVolumeComment(LPCWSTR text);
  HRESULT Annotate(LPCWSTR path, LPCWSTR comment);

  // Entry queries by name (0 found, 1 not found) and by index.
  int IsEntryInArchive(LPCWSTR name);
  HRESULT GetEntryUncompressedSize(LPCWSTR name, LONGLONG& size);
  HRESULT GetEntryCompressedSize(LPCWSTR name, LONGLONG& size);
  HRESULT GetEntryCompressionType(LPCWSTR name, int& method);
  HRESULT GetEntryFileTime(LPCWSTR name, FILETIME& time);
  HRESULT GetEntryCRC32(LPCWSTR name, int& crc);
  HRESULT GetEntryFileAttributes(LPCWSTR name, int& attributes);
  HRESULT GetEntryUncompressedSize(int index, LONGLONG& size);
  HRESULT GetEntryCompressedSize(int index, LONGLONG& size);
  HRESULT GetEntryCompressionType(int index, int& method);
  HRESULT GetEntryFileTime(int index, FILETIME& time);
  HRESULT GetEntryCRC32(int index, int& crc);
  HRESULT GetEntryFileAttributes(int index, int& attributes);
  HRESULT GetEntryName(int index, LPWSTR buffer, int capacity);

  // Extraction and validation.
  HRESULT ExtractAll(LPCWSTR folder, DWORD flags);
  HRESULT ExtractEntry(LPCWSTR pattern, LPCWSTR folder, DWORD flags);
  HRESULT ExtractEntry(int index, int* count, LPCWSTR folder, DWORD flags);
  HRESULT GetSizeExtractEntry(LPCWSTR pattern, LONGLONG& size, DWORD flags);
  HRESULT GetSizeExtractEntry(int index, int* count, LONGLONG& size, DWORD flags);
  HRESULT IsSpaceForExtractAll(LPCWSTR folder, DWORD flags);
  HRESULT IsSpaceForExtractEntry(LPCWSTR pattern, LPCWSTR folder, DWORD flags);
  HRESULT IsSpaceForExtractEntry(int index, int* count, LPCWSTR folder, DWORD flags);
  HRESULT ValidateEntry(LPCWSTR pattern);
  HRESULT ValidateEntry(int index);

  // Adding and deleting.
  HRESULT AddEntryToArchive(LPCWSTR path, int method, int level, DWORD flags, LPCWSTR entryFolder);
  HRESULT GetSizeAddEntry(LPCWSTR path, LONGLONG& size, DWORD flags);
  HRESULT GetCountAddEntry(LPCWSTR path, long& count, DWORD flags);
  HRESULT IsSpaceForAddEntry(LPCWSTR path, DWORD flags);
  // Only marks the matching entries; SubmitDeleteList does the rewrite. Until then
  // AbortDeletionProcess can take the marks back.
  HRESULT DeleteEntryFromArchive(LPCWSTR pattern, DWORD flags);
  int IsDeleteRequested();
  void AbortDeletionProcess();
  int GetEntryDeleteStatus(int index);

  // Volumes and self-extracting archives.
  HRESULT SplitArchive(LONGLONG volumeSize, DWORD flags);
  HRESULT MergeArchive(DWORD flags);
  HRESULT GetSizeMerge(LONGLONG& size);
  HRESULT IsSpaceForMerge();
  HRESULT CreateSEA(LPCWSTR target, LPCWSTR stub, DWORD flags);
  HRESULT GetSizeCreateSEA(LPCWSTR stub, LONGLONG& size);
  HRESULT IsSpaceForCreateSEA(LPCWSTR target, LPCWSTR stub);
  HRESULT SplitSEA(LPCWSTR folder, DWORD flags);

 private:
  // One entry already written to the new file, kept so that AddCentralDirectory can build the
  // directory from it.
  struct AddedRecord {
    // The local header as written to the file. Bytes 4 to 51 go unchanged into the directory
    // entry, and the attributes move from offset 52 to 68.
    BYTE header[64];
    // Where the local header starts, counted from base_ and not from the start of the file.
    ULONGLONG offset;
    std::u16string name;
    std::u16string second;
  };
  // One mark per directory entry, matched by position, so marks_ must stay in directory order.
  struct DeleteMark {
    DWORD mark;
    // Filled in by the first pass of SubmitDeleteList and written into the copied directory entry
    // by the second.
    ULONGLONG newOffset;
  };

  // Shared machinery.
  void Notify(DWORD code, const char16_t* step, std::u16string_view extra = {});
  void NotifyNumber(DWORD code, const char16_t* step, long number);
  // S_FALSE means the user wants the item skipped; a failure code ends the operation.
  HRESULT Ask(int kind, LPCWSTR item);
  HRESULT CheckCancel();
  HRESULT Load(HANDLE file);
  HRESULT LoadEndOfCentralDirectory(HANDLE file);
  HRESULT AddEndOfCentralDir(ULONGLONG directoryStart);
  bool ReadDirEntry(ULONGLONG position, tKVARCDIRREC* record);
  HRESULT FindFirstCentralDirectory(tKVARCDIRREC* record);
  HRESULT FindNextCentralDirectory(tKVARCDIRREC* record);
  HRESULT FindByName(LPCWSTR name, tKVARCDIRREC* record);
  HRESULT FetchByIndex(int index, tKVARCDIRREC* record);
  void MapCentralDirectories(DWORD count);
  // Sets kind to 0 when the pattern holds no wildcard. NameMatches takes the resulting kind and
  // literal together.
  HRESULT CheckForWildcards(LPCWSTR pattern, int* kind, std::u16string* literal);
  static bool NameMatches(std::u16string_view name, std::u16string_view literal, int kind);
  HRESULT BlockCopy(HANDLE source, ULONGLONG sourcePos, ULONGLONG length, HANDLE target, ULONGLONG targetPos);
  HRESULT FileCopy(LPCWSTR source, LPCWSTR target);
  std::u16string VolumeName(DWORD number, std::u16string_view folderOf, std::u16string_view nameSource);
  std::u16string VolumeName(DWORD number);
  // Returns 0 when there is room; callers take any other value as not enough space.
  int SpaceTest(ULONGLONG size, std::u16string_view folder, bool volumeRule);
  ULONGLONG DirStart() const;
  ULONGLONG DirSize() const;
  DWORD LoadedCount() const;
  template <class F>
  HRESULT ByName(LPCWSTR name, F give);
  template <class F>
  HRESULT ByIndex(int index, F give);

  // Extraction.
  HRESULT CreateFolderEntry(const tKVARCDIRREC& record, LPCWSTR folder);
  HRESULT ExtractCentralDirectoryFile(const tKVARCDIRREC& record, LPCWSTR folder);
  HRESULT ExtractData(HANDLE source, DWORD volume, ULONGLONG available, const tKVARCDIRREC& record, LPCWSTR target);
  HRESULT ValidateMultiVolume();
  HRESULT ValidateEntryData(const tKVARCDIRREC& record);

  // Adding and deleting.
  HRESULT AddFile(LPCWSTR path, std::u16string_view base, LPCWSTR entryFolder);
  HRESULT AddDirectory(LPCWSTR path, std::u16string_view base);
  HRESULT AddTree(LPCWSTR path, std::u16string_view base);
  HRESULT AddWildcard(LPCWSTR path, std::u16string_view base);
  HRESULT AskBeforeReplace(const std::u16string& name);
  HRESULT StoreFile(HANDLE file, AddedRecord* record, bool deflate);
  HRESULT AddCentralDirectory();
  HRESULT CopyOldEntries();
  HRESULT SubmitDeleteList();
  HRESULT WalkAdd(LPCWSTR path, DWORD flags, ULONGLONG* size, long* count);

  // Volumes.
  void AnnounceStep(LPCWSTR name, ULONGLONG range, DWORD flags);
  HRESULT CopySEAMultiFiles();

  HANDLE read_;
  HANDLE write_;
  std::vector<AddedRecord>* added_;
  std::vector<DeleteMark>* marks_;
  // Length of the new archive so far, counted from base_. It is the next write position and also
  // the offset given to the next entry.
  ULONGLONG bytesWritten_;
  CKvArchiveProgress* progress_;
  DWORD mode_;
  int method_;
  int level_;
  BYTE endRecord_[56];
  WCHAR comment_[1024];
  WCHAR second_[MAX_PATH];
  WCHAR third_[MAX_PATH];
  // File position of the directory entry last returned by the Find methods. SubmitDeleteList
  // copies the entry from here, so it must be used before the next Find call moves it on.
  LONGLONG current_;
  WCHAR path_[MAX_PATH];
  WCHAR newPath_[MAX_PATH];
  DWORD extractFlags_;
  DWORD addFlags_;
  DWORD deleteFlags_;
  // Added to archive-relative offsets to get file positions, so stored offsets do not depend on
  // what lies in front of the archive.
  ULONGLONG base_;
  DWORD volumeCount_;
  // Goes up by one for each entry written while adding or copying, and down by one for each entry
  // a delete rewrite drops.
  DWORD entryCount_;
  BOOL toAll_[2];
  // While this is FALSE, AddCentralDirectory writes no end record.
  BOOL changed_;
  ULONGLONG totalSize_;
  WCHAR fileSystem_[128];
  ULONGLONG* map_;
  DWORD mapCount_;
  // Beyond the record above: whether an end record is loaded, and the volume
  // files a merge leaves to delete once the merged archive is in place.
  bool loaded_;
  DWORD mergedVolumes_;
};
