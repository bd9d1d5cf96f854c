/*
 * Offers a Win32 file handle as a COM IStream. The creation function translates STGM mode bits
 * into CreateFileW arguments, opens the file and hands the handle to a stream object, which closes
 * it when destroyed. Reads, writes and seeks go straight to the handle, so the file's own pointer
 * is the stream's position and no data is buffered here. Failed file calls are turned from the
 * last error into storage HRESULTs.
 */
#include "platform/files/filestream.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/com/taskmem.h"
#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/lasterror.h"
#include "platform/threads/handle.h"

namespace {

// Call this straight after the failing call, before anything else can change the last error.
HRESULT FromLastError() {
  DWORD err = GetLastError();
  switch (err) {
    case ERROR_ACCESS_DENIED: return STG_E_ACCESSDENIED;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return STG_E_MEDIUMFULL;
    case ERROR_NEGATIVE_SEEK: return STG_E_INVALIDFUNCTION;
    // HRESULT_FROM_WIN32(0) is S_OK, which would report a failed call as a success.
    case ERROR_SUCCESS: return E_FAIL;
    default: return HRESULT_FROM_WIN32(err);
  }
}

// Owns the handle from construction on. The mode is kept for Commit and Stat, the name only for
// Stat.
class FileStream final : public PlatComObject<IStream> {
 public:
  FileStream(HANDLE file, DWORD mode, std::u16string name) : file_(file), mode_(mode), name_(std::move(name)) {}

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    // ReadFile needs somewhere to put the count when there is no OVERLAPPED, while pcbRead may be
    // null.
    DWORD got = 0;
    if (!ReadFile(file_, pv, cb, &got, nullptr)) return FromLastError();
    if (pcbRead) *pcbRead = got;
    // A short read is not an error: asking for 100 bytes with 40 left returns S_FALSE and a count
    // of 40.
    return got < cb ? S_FALSE : S_OK;
  }

  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    DWORD put = 0;
    if (!WriteFile(file_, pv, cb, &put, nullptr)) return FromLastError();
    if (pcbWritten) *pcbWritten = put;
    // The count is stored first, so a caller that gets STG_E_MEDIUMFULL still learns how much was
    // written.
    return put < cb ? STG_E_MEDIUMFULL : S_OK;
  }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
    if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
    LARGE_INTEGER pos{};
    // The seek origins share their values with FILE_BEGIN/CURRENT/END.
    if (!SetFilePointerEx(file_, move, &pos, origin)) return FromLastError();
    if (newPos) newPos->QuadPart = static_cast<ULONGLONG>(pos.QuadPart);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    // A larger size would turn negative in the signed LONGLONG used below.
    if (size.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
    LARGE_INTEGER zero{}, here{}, target{};
    if (!SetFilePointerEx(file_, zero, &here, FILE_CURRENT)) return FromLastError();
    target.QuadPart = static_cast<LONGLONG>(size.QuadPart);
    HRESULT hr = S_OK;
    // SetEndOfFile cuts or extends at the file pointer, so the pointer has to move there first.
    // The error is fetched here because the seek that restores the pointer could overwrite it.
    if (!SetFilePointerEx(file_, target, nullptr, FILE_BEGIN) || !SetEndOfFile(file_)) hr = FromLastError();
    // The seek pointer stays where it was, as SetSize documents.
    SetFilePointerEx(file_, here, nullptr, FILE_BEGIN);
    return hr;
  }

  HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override {
    return Plat_StreamCopy(this, to, cb, pcbRead, pcbWritten);
  }

  HRESULT STDMETHODCALLTYPE Commit(DWORD) override {
    // A read-only stream has nothing to flush, and FlushFileBuffers requires a handle with write
    // access.
    if ((mode_ & (STGM_WRITE | STGM_READWRITE)) && !FlushFileBuffers(file_)) return FromLastError();
    return S_OK;
  }
  // The stream writes through: nothing to revert.
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* st, DWORD flags) override {
    if (!st) return STG_E_INVALIDPOINTER;
    // Fields not filled in below stay zero, including grfLocksSupported, which agrees with
    // LockRegion refusing every request.
    std::memset(st, 0, sizeof *st);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_, &size) || !GetFileTime(file_, &st->ctime, &st->atime, &st->mtime))
      return FromLastError();
    if (!(flags & STATFLAG_NONAME)) {
      // Counts the terminating null: "a.txt" takes (5 + 1) * 2 = 12 bytes. The caller frees the
      // name with CoTaskMemFree.
      size_t bytes = (name_.size() + 1) * sizeof(WCHAR);
      st->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
      if (!st->pwcsName) return STG_E_INSUFFICIENTMEMORY;
      std::memcpy(st->pwcsName, name_.c_str(), bytes);
    }
    st->type = STGTY_STREAM;
    st->cbSize.QuadPart = static_cast<ULONGLONG>(size.QuadPart);
    st->grfMode = mode_;
    return S_OK;
  }

  // Clones would need their own seek pointers over one open file; not
  // offered by file streams.
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  // Private, so outside code cannot delete a stream directly or put one on the stack.
  ~FileStream() override { CloseHandle(file_); }

  HANDLE file_;
  DWORD mode_;
  std::u16string name_;
};

}  // namespace

extern "C" HRESULT SHCreateStreamOnFileEx(LPCWSTR pszFile, DWORD grfMode, DWORD dwAttributes, BOOL fCreate,
                                          IStream* pstmTemplate, IStream** ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  if (!pszFile || !*pszFile || pstmTemplate) return E_INVALIDARG;
  if (grfMode & (STGM_TRANSACTED | STGM_CONVERT)) return STG_E_INVALIDFLAG;

  DWORD access;
  // The low two bits choose the access and the 0x70 bits the sharing. STGM_READWRITE with
  // STGM_SHARE_DENY_WRITE is 0x22: 2 gives read and write access, 0x20 lets others only read.
  switch (grfMode & 3) {
    case STGM_READ: access = GENERIC_READ; break;
    case STGM_WRITE: access = GENERIC_WRITE; break;
    case STGM_READWRITE: access = GENERIC_READ | GENERIC_WRITE; break;
    default: return STG_E_INVALIDFLAG;
  }
  DWORD share;
  switch (grfMode & 0x70) {
    // No sharing bits means the same as STGM_SHARE_DENY_NONE. No case grants FILE_SHARE_DELETE.
    case 0:
    case STGM_SHARE_DENY_NONE: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    case STGM_SHARE_DENY_READ: share = FILE_SHARE_WRITE; break;
    case STGM_SHARE_DENY_WRITE: share = FILE_SHARE_READ; break;
    case STGM_SHARE_EXCLUSIVE: share = 0; break;
    default: return STG_E_INVALIDFLAG;
  }
  // STGM_CREATE wins over fCreate and replaces an existing file. With fCreate alone an existing
  // file is an error; with neither, a missing one is.
  DWORD disposition = (grfMode & STGM_CREATE) ? CREATE_ALWAYS : fCreate ? CREATE_NEW : OPEN_EXISTING;
  DWORD flags = dwAttributes ? dwAttributes : FILE_ATTRIBUTE_NORMAL;
  if (grfMode & STGM_DELETEONRELEASE) flags |= FILE_FLAG_DELETE_ON_CLOSE;

  HANDLE file = CreateFileW(pszFile, access, share, nullptr, disposition, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    // Open errors keep their Win32 code instead of going through FromLastError, so a refused open
    // is E_ACCESSDENIED, not STG_E_ACCESSDENIED.
    return err ? HRESULT_FROM_WIN32(err) : E_FAIL;
  }
  std::u16string path(pszFile);
  // Stat reports only the last component, and either separator ends a folder: "C:\dir/a.txt" gives
  // "a.txt".
  size_t cut = path.find_last_of(u"\\/");
  std::u16string name = cut == std::u16string::npos ? path : path.substr(cut + 1);
  *ppstm = new (std::nothrow) FileStream(file, grfMode, std::move(name));
  // No stream exists to own the handle, so it is closed here; *ppstm is already null.
  if (!*ppstm) {
    CloseHandle(file);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

extern "C" HRESULT SHCreateStreamOnFileW(LPCWSTR pszFile, DWORD grfMode, IStream** ppstm) {
  // With fCreate FALSE, a missing file is created only if grfMode has STGM_CREATE.
  return SHCreateStreamOnFileEx(pszFile, grfMode, FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, ppstm);
}
