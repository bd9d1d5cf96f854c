// The IFO files of a DVD-Video title: how many empty sectors must follow a
// set's files so that the sector addresses recorded in its IFO hold on the
// disc. Every number read is bounds-checked against the file: an IFO is
// outside bytes.
#include <cstring>

#include "cddrvs/kvcdx/dvdburn.h"
#include "platform/cd/cdfilestream.h"
#include "platform/files/file.h"
#include "platform/threads/handle.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

constexpr DWORD kIfoSector = 2048;
constexpr DWORD kIfoVmgHeadBytes = 1024;
constexpr DWORD kIfoVtsHeadBytes = 2048;
constexpr DWORD kIfoTableHeaderBytes = 8;
constexpr DWORD kIfoCellBytes = 12;
constexpr DWORD kIfoCellsPerRead = 4096;

DWORD IfoBe32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) << 24 | static_cast<DWORD>(p[1]) << 16 | static_cast<DWORD>(p[2]) << 8 | p[3];
}

class IfoFile {
 public:
  explicit IfoFile(LPCWSTR path)
      : h_(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~IfoFile() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  bool open() const { return h_ != INVALID_HANDLE_VALUE; }
  // Exactly `bytes` at `offset`, or KVERR_FILEREAD.
  HRESULT Read(UINT64 offset, BYTE* out, DWORD bytes) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    DWORD got = 0;
    if (!SetFilePointerEx(h_, to, nullptr, FILE_BEGIN) || !ReadFile(h_, out, bytes, &got, nullptr) || got != bytes)
      return KVERR_FILEREAD;
    return S_OK;
  }

 private:
  HANDLE h_;
};

// The largest last sector of a cell address table's entries. A table whose
// end address leaves no room for an entry counts as last sector 0.
HRESULT IfoLastCellSector(IfoFile& file, DWORD tableSector, DWORD* last) {
  *last = 0;
  BYTE header[kIfoTableHeaderBytes];
  UINT64 at = static_cast<UINT64>(tableSector) * kIfoSector;
  HRESULT hr = file.Read(at, header, sizeof header);
  if (FAILED(hr)) return hr;
  DWORD end = IfoBe32(header + 4);
  DWORD cells = end >= 7 ? (end - 7) / kIfoCellBytes : 0;
  at += kIfoTableHeaderBytes;
  // In bounded pieces: the count comes from the file and may be absurd, in
  // which case the read falls short rather than allocating it.
  static thread_local BYTE chunk[kIfoCellsPerRead * kIfoCellBytes];
  while (cells > 0) {
    DWORD n = cells < kIfoCellsPerRead ? cells : kIfoCellsPerRead;
    hr = file.Read(at, chunk, n * kIfoCellBytes);
    if (FAILED(hr)) return hr;
    for (DWORD i = 0; i < n; ++i) {
      DWORD sector = IfoBe32(chunk + i * kIfoCellBytes + 8);
      if (sector > *last) *last = sector;
    }
    at += static_cast<UINT64>(n) * kIfoCellBytes;
    cells -= n;
  }
  return S_OK;
}

// total - last - start - ifo - 1, where a result of zero or less needs no
// padding.
HRESULT IfoPadding(INT64 padding, DWORD* sectors) {
  if (padding <= 0 || padding > 0xFFFFFFFFll) return S_FALSE;
  *sectors = static_cast<DWORD>(padding);
  return S_OK;
}

}  // namespace

extern "C" HRESULT KvDVD_DeterminePaddingVMG(LPCWSTR path, DWORD* sectors, DWORD* place) {
  if (!path || !sectors || !place) return E_INVALIDARG;
  *sectors = 0;
  *place = KVDVD_PAD_AFTER_IFO;
  IfoFile file(path);
  if (!file.open()) return KVERR_FILEOPEN;
  BYTE head[kIfoVmgHeadBytes];
  HRESULT hr = file.Read(0, head, sizeof head);
  if (FAILED(hr)) return hr;
  INT64 total = static_cast<INT64>(IfoBe32(head + 12)) + 1;
  INT64 ifo = static_cast<INT64>(IfoBe32(head + 28)) + 1;
  DWORD start = IfoBe32(head + 192);
  if (start == 0) return IfoPadding(total - 2 * ifo, sectors);
  DWORD last = 0;
  hr = IfoLastCellSector(file, IfoBe32(head + 216), &last);
  if (FAILED(hr)) return hr;
  hr = IfoPadding(total - last - start - ifo - 1, sectors);
  if (hr == S_OK) *place = KVDVD_PAD_AFTER_VOB;
  return hr;
}

extern "C" HRESULT KvDVD_DeterminePaddingVTS(LPCWSTR path, DWORD* sectors) {
  if (!path || !sectors) return E_INVALIDARG;
  *sectors = 0;
  IfoFile file(path);
  if (!file.open()) return KVERR_FILEOPEN;
  BYTE head[kIfoVtsHeadBytes];
  HRESULT hr = file.Read(0, head, sizeof head);
  if (FAILED(hr)) return hr;
  INT64 total = static_cast<INT64>(IfoBe32(head + 12)) + 1;
  INT64 ifo = static_cast<INT64>(IfoBe32(head + 28)) + 1;
  DWORD start = IfoBe32(head + 196);
  DWORD last = 0;
  hr = IfoLastCellSector(file, IfoBe32(head + 224), &last);
  if (FAILED(hr)) return hr;
  return IfoPadding(total - last - start - ifo - 1, sectors);
}
