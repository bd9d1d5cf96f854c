// CArchive: writes a new zip archive from files and folders in one pass.
//
// The archive is written beside its final name ("~name") and takes that
// name only when Close finds its central directory written, so an existing
// archive of the same name survives a failed or abandoned save.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/kvapi.h"
#include "tarnk/media/archive/kvprogress.h"

class KVAPI CArchive {
 public:
  CArchive();
  virtual ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  // Starts a new archive at path with a zlib compression level (-1 default).
  HRESULT Open(LPCWSTR path, int level);
  // Adds a file, or a folder with everything below it; the entry names are
  // relative to the folder that holds path. The progress stays in force for
  // later calls until replaced.
  HRESULT AddEntryToArchive(LPCWSTR path, IKvProgress* progress);
  HRESULT AddCentralDirectory();
  HRESULT Close();
  // Packs a list of path pointers into a new archive in one call.
  static HRESULT DoArchive(LPCWSTR archivePath, tKVLIST* paths, int level);

 private:
  HRESULT AddFile(LPCWSTR path, size_t baseLength);
  HRESULT AddFolder(LPCWSTR path, size_t baseLength);
  HRESULT WriteHeader(const BYTE* header, const BYTE* name, DWORD nameBytes);
  HRESULT Deflate(HANDLE source, uint64_t size, DWORD* compressed, DWORD* crc);
  HRESULT Append(const void* data, DWORD bytes);

  HANDLE file_;
  tKVLIST* entries_;
  DWORD bytesWritten_;
  IKvProgress* progress_;
  int level_;
  // Beyond the format's 32-bit offsets nothing more is written.
  uint64_t bytesWritten64_;
  bool directoryWritten_;
  WCHAR path_[MAX_PATH];
  WCHAR asidePath_[MAX_PATH];
};
