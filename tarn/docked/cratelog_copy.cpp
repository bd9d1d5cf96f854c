// Cratelog_CopyFile: the source read in 128 KB blocks into a new file beside
// the target, the source's times set on it, then renamed over the target.
#include "docked/cratelog_copy.h"

#include <memory>
#include <new>

#include "host/job.h"
#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/fileinfo.h"
#include "platform/files/filemove.h"
#include "platform/lasterror.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/errortable.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"

namespace {

constexpr int kCopyTempTries = 100;

// Must run straight after the failing call, before another call replaces the error. An error code
// of zero is turned into a general failure, so that a failed step is not translated from a success
// code.
HRESULT Copy_LastError() {
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) return KVERR_FILEEXISTS;
  return KvErrorHandler_TranslateWin32Error(error ? error : ERROR_GEN_FAILURE);
}

// Closes a handle when it goes out of scope.
struct CopyHandle {
  // CreateFileW reports failure with this value, not with null, so it also marks an empty holder.
  // Closing early is fine: the destructor then finds nothing to close.
  HANDLE h = INVALID_HANDLE_VALUE;
  ~CopyHandle() { Close(); }
  void Close() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
  bool Valid() const { return h != INVALID_HANDLE_VALUE; }
};

// Whether `target` names the file `source` has open (same device and file).
bool Copy_IsSameFile(HANDLE source, LPCWSTR target) {
  CopyHandle t;
  // Asking for no access and sharing everything lets the file be identified even while others have
  // it open. Comparing ids also catches hard links and other spellings of the same path. A target
  // that cannot be opened counts as a different file.
  t.h = CreateFileW(target, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!t.Valid()) return false;
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  if (!GetFileInformationByHandle(source, &a) || !GetFileInformationByHandle(t.h, &b)) return false;
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// A new file beside the target that nothing else uses.
HRESULT Copy_CreateBeside(LPCWSTR target, LPWSTR path, int capacity, HANDLE* out) {
  // For song.wav the names tried are song.wav.0.part, song.wav.1.part and so on. CREATE_NEW makes
  // the check and the creation one step, so an existing file is never overwritten. Only a name
  // already taken leads to the next try.
  for (int n = 0; n < kCopyTempTries; ++n) {
    if (KvPrintF(path, capacity, u"%s.%d.part", target, n) >= capacity - 1) return KvErrorHandler_TranslateWin32Error(ERROR_FILENAME_EXCED_RANGE);
    *out = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (*out != INVALID_HANDLE_VALUE) return S_OK;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return Copy_LastError();
  }
  return KvErrorHandler_TranslateWin32Error(ERROR_FILE_EXISTS);
}

bool Copy_Cancelled(const tKVCOPYPROGRESS* progress) {
  return progress && progress->job && (progress->job->flags & KVJOB_CANCELLED) != 0;
}

HRESULT Copy_Blocks(HANDLE from, HANDLE to, ULONGLONG size, const tKVCOPYPROGRESS* progress) {
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[KVCOPY_BLOCK_BYTES]);
  if (!block) return E_OUTOFMEMORY;
  ULONGLONG copied = 0;
  // An empty source skips the loop and succeeds without any progress report.
  while (copied < size) {
    DWORD got = 0;
    if (!ReadFile(from, block.get(), KVCOPY_BLOCK_BYTES, &got, nullptr)) return KVERR_FILEREAD;
    // A source cut short while it is copied ends here, not in an endless loop.
    if (got == 0) return KVERR_FILEREAD;
    DWORD put = 0;
    if (!WriteFile(to, block.get(), got, &put, nullptr) || put != got) return KVERR_FILEWRITE;
    copied += got;
    if (progress) {
      const double span = static_cast<double>(progress->end) - progress->start;
      const double done = size ? static_cast<double>(copied) / static_cast<double>(size) : 1.0;
      // The job's bar moves between start and end: with 20 and 60, a quarter of the file copied
      // gives 0.25 * 40 + 20 = 30.
      if (progress->job) Job_SetProgress(progress->job, static_cast<LONG>(done * span + progress->start));
      if (Copy_Cancelled(progress)) return KVERR_CANCELLED;
    }
  }
  return S_OK;
}

}  // namespace

HRESULT Cratelog_CopyFile(LPCWSTR source, LPCWSTR target, BOOL failIfExists, const tKVCOPYPROGRESS* progress) {
  if (!source || !target || !source[0] || !target[0]) return E_INVALIDARG;
  CopyHandle from;
  // Sharing only reading keeps others from opening the source for writing while it is copied.
  from.h = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                       nullptr);
  if (!from.Valid()) return KvErrorHandler_TranslateWin32Error(GetLastError());
  FILETIME created{}, accessed{}, written{};
  if (!GetFileTime(from.h, &created, &accessed, &written)) return KvErrorHandler_TranslateWin32Error(GetLastError());
  // Copying a file onto itself would empty it before it is read.
  if (Copy_IsSameFile(from.h, target)) return E_INVALIDARG;
  // This refuses early, before any data is copied. A target that appears later is still refused,
  // because the rename at the end then lacks the replace flag.
  if (failIfExists && GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES)
    return KvErrorHandler_TranslateWin32Error(ERROR_FILE_EXISTS);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(from.h, &size)) return KvErrorHandler_TranslateWin32Error(GetLastError());

  WCHAR partial[MAX_PATH + 16];
  CopyHandle to;
  HRESULT hr = Copy_CreateBeside(target, partial, MAX_PATH + 16, &to.h);
  if (FAILED(hr)) return hr;
  hr = Copy_Blocks(from.h, to.h, static_cast<ULONGLONG>(size.QuadPart), progress);
  // The times go on after the last write, since writing would change them again.
  if (SUCCEEDED(hr) && !SetFileTime(to.h, &created, &accessed, &written))
    hr = KvErrorHandler_TranslateWin32Error(GetLastError());
  // The new file was opened without sharing, so it must be closed before it can be renamed or
  // deleted.
  to.Close();
  if (SUCCEEDED(hr) && !MoveFileExW(partial, target, failIfExists ? 0 : MOVEFILE_REPLACE_EXISTING)) hr = Copy_LastError();
  // The target is not touched until the rename, so a failed or cancelled copy only has to remove
  // its partial file.
  if (FAILED(hr)) DeleteFileW(partial);
  return hr;
}
