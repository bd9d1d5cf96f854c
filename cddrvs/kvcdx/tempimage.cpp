// The temporary image's audio source and its stamp.
#include "cddrvs/kvcdx/tempimage.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/files/filemove.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Plays a rendered image back as a burn's audio source and keeps the stamp that decides whether
// the image can be reused. Both create functions hand out the same source class, which is driven
// as Open, then Read until it delivers fewer frames than asked, then Close. On the stamp side,
// Save lays out its bytes through Write, Load checks them through Parse, and Matches compares the
// loaded stamp and the image's size with what the caller expects. The two halves share no state
// and meet only through the image path.
constexpr BYTE kTmpImgMagic[4] = {'T', 'C', 'D', 'I'};
constexpr DWORD kTmpImgVersion = 1;
constexpr int kTmpImgPathChars = 280;

// `path` with `suffix` appended; FALSE when it does not fit.
BOOL TmpImgSidePath(LPCWSTR path, LPCWSTR suffix, WCHAR out[kTmpImgPathChars]) {
  if (!path || !path[0]) return FALSE;
  const int n = lstrlenW(path), m = lstrlenW(suffix);
  // Using >= keeps a place for the terminating zero: n + m may reach 279, and the second copy
  // takes m + 1 characters to bring the zero along.
  if (n + m >= kTmpImgPathChars) return FALSE;
  memcpy(out, path, static_cast<size_t>(n) * sizeof(WCHAR));
  memcpy(out + n, suffix, static_cast<size_t>(m + 1) * sizeof(WCHAR));
  return TRUE;
}

// Shifting stores the lowest byte first whatever the machine's byte order, so 0x01020304 becomes
// 04 03 02 01.
void TmpImgPutU32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
DWORD TmpImgGetU32(const BYTE* p) {
  // Each byte is widened to DWORD before its shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}
// A check over the first 20 bytes, so a torn or edited stamp is refused.
DWORD TmpImgCheck(const BYTE* p) {
  // FNV-1a over 32 bits, relying on unsigned wraparound. The check's own bytes start at offset 20
  // and so stay out of it.
  DWORD h = 2166136261u;
  for (int i = 0; i < 20; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

class CdxTempImageSource final : public IKvCDDiscAudioSource {
 public:
  CdxTempImageSource(LPCWSTR path, INT64 frames, INT64 silent, bool discAtOnce)
      : length_(frames), silent_(silent), discAtOnce_(discAtOnce), format_(KvCdx_AudioFormat()) {
    lstrcpynW(path_, path, MAX_PATH);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because no member may be touched after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Open() override {
    // Closing first lets a second Open start over without leaking the earlier handle.
    Close();
    file_ = CreateFileW(path_, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
    if (discAtOnce_) {
      LARGE_INTEGER size{};
      GetFileSizeEx(file_, &size);
      length_ = static_cast<INT64>(static_cast<DWORD>(size.QuadPart)) / KVCDX_FRAME_BYTES;
    }
    LARGE_INTEGER zero{};
    SetFilePointerEx(file_, zero, nullptr, FILE_BEGIN);
    // Refilled on every successful Open, so a repeated pass delivers the leading silence again.
    silentLeft_ = silent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Read(void* buffer, DWORD frames, DWORD* read) override {
    if (read) *read = 0;
    if (file_ == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
    if (!buffer || !read) return E_POINTER;
    auto* out = static_cast<BYTE*>(buffer);
    DWORD done = 0;
    if (silentLeft_ > 0) {
      // Silence and file data can share one call: with 100 silent frames left and 588 asked for,
      // 100 frames of zeros are followed by up to 488 from the file.
      const DWORD n = silentLeft_ < frames ? static_cast<DWORD>(silentLeft_) : frames;
      memset(out, 0, static_cast<size_t>(n) * KVCDX_FRAME_BYTES);
      done = n;
      silentLeft_ -= n;
    }
    if (done < frames) {
      DWORD bytes = 0;
      if (!ReadFile(file_, out + static_cast<size_t>(done) * KVCDX_FRAME_BYTES, (frames - done) * KVCDX_FRAME_BYTES,
                    &bytes, nullptr))
        return KVERR_FILEREAD;
      // At the end of the file ReadFile succeeds with few or no bytes, so the end shows as a short
      // count with S_OK. Bytes short of a whole frame are not counted.
      done += bytes / KVCDX_FRAME_BYTES;
    }
    *read = done;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    return S_OK;
  }
  const WAVEFORMATEX* STDMETHODCALLTYPE GetFormat() override { return &format_; }
  LONGLONG STDMETHODCALLTYPE GetLength() override { return length_; }
  HRESULT STDMETHODCALLTYPE GetDiscInfo(tCDSOURCENOTICE* notice) override {
    if (notice) memset(notice, 0, sizeof *notice);
    return 1;
  }

 private:
  // Private, so the object can only go away through Release, which also closes a file left open.
  ~CdxTempImageSource() { Close(); }

  std::atomic<ULONG> refs_{1};
  WCHAR path_[MAX_PATH]{};
  // In frames. A disc-at-once source holds 0 here until Open measures the file; a track-at-once
  // source keeps the creator's count, without the silence added.
  INT64 length_;
  INT64 silent_;
  INT64 silentLeft_ = 0;
  bool discAtOnce_;
  // The record is packed; kept aligned, since callers read its fields in place.
  alignas(8) WAVEFORMATEX format_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

}  // namespace

extern "C" HRESULT CdxTempImage_CreateTao(LPCWSTR path, INT64 frames, INT64 silentFrames, IKvCDAudioSource** out) {
  if (!out) return E_POINTER;
  *out = path ? new (std::nothrow) CdxTempImageSource(path, frames, silentFrames, false) : nullptr;
  // A null *out has two causes, told apart by the path: none given is E_INVALIDARG, otherwise the
  // allocation failed.
  return *out ? S_OK : path ? E_OUTOFMEMORY : E_INVALIDARG;
}

extern "C" HRESULT CdxTempImage_CreateDao(LPCWSTR path, IKvCDDiscAudioSource** out) {
  if (!out) return E_POINTER;
  *out = path ? new (std::nothrow) CdxTempImageSource(path, 0, 0, true) : nullptr;
  return *out ? S_OK : path ? E_OUTOFMEMORY : E_INVALIDARG;
}

extern "C" void CdxImageStamp_Write(const tCDXIMAGESTAMP* stamp, BYTE out[KVCDX_STAMP_BYTES]) {
  memcpy(out, kTmpImgMagic, 4);
  TmpImgPutU32(out + 4, kTmpImgVersion);
  TmpImgPutU32(out + 8, static_cast<DWORD>(stamp->frames));
  TmpImgPutU32(out + 12, static_cast<DWORD>(stamp->frames >> 32));
  TmpImgPutU32(out + 16, stamp->flags);
  // Must come last, as the check reads the 20 bytes filled in above.
  TmpImgPutU32(out + 20, TmpImgCheck(out));
}

extern "C" BOOL CdxImageStamp_Parse(const BYTE* bytes, size_t size, tCDXIMAGESTAMP* out) {
  if (!bytes || size != KVCDX_STAMP_BYTES || memcmp(bytes, kTmpImgMagic, 4) != 0) return FALSE;
  if (TmpImgGetU32(bytes + 4) != kTmpImgVersion || TmpImgGetU32(bytes + 20) != TmpImgCheck(bytes)) return FALSE;
  const DWORD flags = TmpImgGetU32(bytes + 16);
  // A stamp with flag bits unknown here is refused even when its check is right.
  if (flags & ~(KVCDX_STAMP_TAO | KVCDX_STAMP_SELECTION)) return FALSE;
  // A null `out` only tests the bytes; on refusal `out` is left untouched.
  if (out) {
    out->frames = static_cast<UINT64>(TmpImgGetU32(bytes + 8)) | static_cast<UINT64>(TmpImgGetU32(bytes + 12)) << 32;
    out->flags = flags;
  }
  return TRUE;
}

extern "C" BOOL CdxImageStamp_Load(LPCWSTR imagePath, tCDXIMAGESTAMP* out) {
  WCHAR path[kTmpImgPathChars];
  if (!TmpImgSidePath(imagePath, u".stamp", path)) return FALSE;
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return FALSE;
  // The extra byte exposes an overlong file: it gives got = 25, which Parse refuses, where a
  // 24-byte buffer would hide the excess.
  BYTE bytes[KVCDX_STAMP_BYTES + 1];
  DWORD got = 0;
  BOOL ok = ReadFile(f, bytes, sizeof bytes, &got, nullptr);
  CloseHandle(f);
  return ok && CdxImageStamp_Parse(bytes, got, out);
}

extern "C" HRESULT CdxImageStamp_Save(LPCWSTR imagePath, const tCDXIMAGESTAMP* stamp) {
  WCHAR path[kTmpImgPathChars], temp[kTmpImgPathChars];
  if (!stamp || !TmpImgSidePath(imagePath, u".stamp", path) || !TmpImgSidePath(imagePath, u".stamp.part", temp))
    return E_INVALIDARG;
  BYTE bytes[KVCDX_STAMP_BYTES];
  CdxImageStamp_Write(stamp, bytes);
  HANDLE f = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return KVERR_FILECREATE;
  DWORD wrote = 0;
  BOOL ok = WriteFile(f, bytes, sizeof bytes, &wrote, nullptr) && wrote == sizeof bytes;
  // CloseHandle stands first so that it runs even after a failed write; the other order would skip
  // it and leak the handle.
  ok = CloseHandle(f) && ok;
  // An earlier stamp stays in place until the complete new one is renamed over it.
  if (ok) ok = MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING);
  if (!ok) DeleteFileW(temp);
  return ok ? S_OK : KVERR_FILEWRITE;
}

extern "C" BOOL CdxTempImage_Matches(LPCWSTR imagePath, const tCDXIMAGESTAMP* expected) {
  tCDXIMAGESTAMP stamp{};
  if (!expected || !CdxImageStamp_Load(imagePath, &stamp)) return FALSE;
  if (stamp.frames != expected->frames || stamp.flags != expected->flags) return FALSE;
  HANDLE f = CreateFileW(imagePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return FALSE;
  LARGE_INTEGER size{};
  BOOL ok = GetFileSizeEx(f, &size);
  CloseHandle(f);
  // The stamp alone does not prove the image is whole: 1000 frames of 4 bytes need a file of
  // exactly 4000 bytes.
  return ok && static_cast<UINT64>(size.QuadPart) == stamp.frames * KVCDX_FRAME_BYTES;
}

extern "C" void CdxTempImage_Delete(LPCWSTR imagePath) {
  WCHAR path[kTmpImgPathChars];
  if (!imagePath || !imagePath[0]) return;
  // Done before any side path is built, so an image whose path is too long for a suffix is still
  // deleted.
  DeleteFileW(imagePath);
  if (TmpImgSidePath(imagePath, u".stamp", path)) DeleteFileW(path);
  if (TmpImgSidePath(imagePath, u".part", path)) DeleteFileW(path);
}
