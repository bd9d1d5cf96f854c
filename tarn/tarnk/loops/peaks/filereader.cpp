// The source over a WAV, Wave64 or AIFF file: sequential reads never seek.
#include <cstdlib>
#include <cstring>

#include "platform/win32.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/loops/peaks/peaksource.h"
#include "tarnk/media/waveheader.h"

namespace {

// Reads whole frames by frame index. The constructor only learns the format and length; the handle
// exists between Open and Close, and a format tag of 0 marks a file that could not be understood.
class FileReader final : public CKvAudioPeakStreamReader {
 public:
  explicit FileReader(LPCWSTR name) {
    KvStrCopyN(name_, name ? name : u"", MAX_PATH);
    ULONGLONG frames = 0, offset = 0;
    WAVEFORMATEX* f = name ? KvGetFileWfx(name_, &frames, &offset) : nullptr;
    if (f) {
      kvpeak::KeepFormat(&format_, f);
      free(f);
      // Read divides by the block size, so a format without one is treated as unreadable.
      if (format_.nBlockAlign == 0) format_.wFormatTag = 0;
      if (format_.wFormatTag != 0) {
        length_ = frames > static_cast<ULONGLONG>(INT64_MAX) ? INT64_MAX : static_cast<LONGLONG>(frames);
        dataOffset_ = offset;
      }
    }
  }
  // Closing comes first because the class has no destructor of its own that would release the
  // handle. The destructor is then run by hand, so no member may be used once the base takes over.
  void Destroy(UINT flags) override {
    Close();
    this->~FileReader();
    CKvAudioPeakStreamReader::Destroy(flags);
  }
  bool Readable() const { return format_.wFormatTag != 0; }

  // Can be called again while open: the old handle is closed and replaced.
  HRESULT Open() override {
    if (!Readable()) return KVERR_FILEOPEN;
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = CreateFileW(name_, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
    position_ = 0;
    if (file_ == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
    // The handle starts at byte 0, not at the samples: the first read seeks.
    position_ = -1;
    return S_OK;
  }
  // Both n and got count frames, not bytes. Reading at or past the end succeeds with 0 frames, and
  // a short read is reported through got.
  HRESULT Read(LONGLONG p, DWORD, void* buffer, DWORD n, DWORD* got) override {
    if (got) *got = 0;
    if (file_ == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
    if (p < 0) return KVERR_FILEREAD;
    if (p >= length_) return S_OK;
    const DWORD align = format_.nBlockAlign;
    // Only a jump needs a seek. With 4-byte frames and samples starting at byte 44, frame 1000
    // lies at byte 4044. The value -1 matches no valid p and so forces one.
    if (p != position_) {
      LARGE_INTEGER to;
      to.QuadPart = static_cast<LONGLONG>(dataOffset_) + p * static_cast<LONGLONG>(align);
      if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN)) return KVERR_FILEREAD;
      ++seeks_;
      position_ = p;
    }
    LONGLONG m = length_ - p < static_cast<LONGLONG>(n) ? length_ - p : n;
    // Keeps the byte count within a DWORD; a caller asking for more gets fewer frames and has to
    // continue.
    if (m > static_cast<LONGLONG>(0xFFFFFFFFu / align)) m = 0xFFFFFFFFu / align;
    DWORD bytes = 0;
    if (!ReadFile(file_, buffer, static_cast<DWORD>(m) * align, &bytes, nullptr)) {
      // After a failed read the place of the handle is not relied on.
      position_ = -1;
      return KVERR_FILEREAD;
    }
    DWORD frames = bytes / align;
    position_ += frames;
    // A partial frame at the end leaves the handle mid-frame: seek next time.
    if (bytes % align) position_ = -1;
    if (got) *got = frames;
    return S_OK;
  }
  HRESULT ReadAs(LONGLONG, DWORD, void*, DWORD, DWORD* got, const WAVEFORMATEX*) override {
    if (got) *got = 0;
    return E_NOTIMPL;
  }
  // May be called repeatedly. Format and length survive, so the reader can be opened again.
  HRESULT Close() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    position_ = 0;
    return S_OK;
  }
  const WAVEFORMATEX* GetFormat() override { return &format_; }
  LONG GetStreamIndex() override { return -1; }
  LONGLONG GetLength() override { return length_; }
  HRESULT GetFileName(LPWSTR buffer, int size, int) override {
    if (buffer && size >= 1) KvStrCopyN(buffer, name_, size);
    return S_OK;
  }
  DWORD Seeks() const { return seeks_; }

 private:
  WCHAR name_[MAX_PATH]{};
  WAVEFORMATEX format_{};
  LONGLONG length_ = 0;
  // Byte offset of the first sample in the file.
  ULONGLONG dataOffset_ = 0;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  // Frame at which the handle stands, or -1 when the next read must seek.
  LONGLONG position_ = 0;
  DWORD seeks_ = 0;
};

}  // namespace

// An unreadable file still yields an object in *reader along with KVERR_FILEOPEN, so the caller
// has to destroy it in that case too. Success does not mean opened: Open must come before the
// first Read.
extern "C" HRESULT KvAudio_CreateWaveFileStreamReader(CKvAudioPeakStreamReader** reader, LPCWSTR fileName) {
  if (!reader) return E_POINTER;
  FileReader* r = KvPeakSourceNew<FileReader>(fileName);
  *reader = r;
  if (!r) return E_OUTOFMEMORY;
  return r->Readable() ? S_OK : KVERR_FILEOPEN;
}

extern "C" HRESULT KvAudio_DestroyWaveFileStreamReader(CKvAudioPeakStreamReader* reader) {
  if (reader) reader->Destroy(1);
  return S_OK;
}
