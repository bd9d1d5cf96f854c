// The base source, the memory reader and format keeping.
#include "tarnk/loops/peaks/peaksource.h"

#include <cstring>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/dsp/kernels/sampletype.h"

// Frees memory only and runs no derived destructor, so a derived class must end its own object
// before passing the flags on here.
void CKvAudioPeakStreamReader::Destroy(UINT flags) {
  if (flags & 1) KvGlobalFreePtr(this);
}

HRESULT CKvAudioPeakStreamReader::SetFileName(LPCWSTR) { return E_NOTIMPL; }

namespace kvpeak {

void KeepFormat(WAVEFORMATEX* kept, const WAVEFORMATEX* given) {
  // With no format given the record stays all zero, which MemoryReader::Open reports as
  // KVERR_FILEOPEN.
  std::memset(kept, 0, sizeof *kept);
  if (!given) return;
  std::memcpy(kept, given, sizeof *kept);
  kept->cbSize = 0;
  if (given->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    // The 22 extension bytes must be present before the sample type is read from them. A shorter
    // extension, or a type of 0, leaves tag 0.
    KVSAMPLETYPE t = given->cbSize >= 22 ? KvAudio_GetSampleType(given) : 0;
    kept->wFormatTag = t ? KvAudio_FormatTagFromSampleType(t) : 0;
  }
}

namespace {

class MemoryReader final : public CKvAudioPeakStreamReader {
 public:
  // The format is copied but the data is only pointed to. A negative length becomes 0, so reads
  // from position 0 on deliver nothing.
  MemoryReader(const WAVEFORMATEX* format, const void* data, LONGLONG length)
      : data_(static_cast<const BYTE*>(data)), length_(length < 0 ? 0 : length) {
    KeepFormat(&format_, format);
  }
  void Destroy(UINT flags) override {
    this->~MemoryReader();
    CKvAudioPeakStreamReader::Destroy(flags);
  }
  HRESULT Open() override {
    if ((format_.wFormatTag == 0 && format_.nChannels == 0) || !data_) return KVERR_FILEOPEN;
    return S_OK;
  }
  // Clips the request to the frames left: with length 100, position 90 and n 20, ten frames are
  // copied. Reading at or past the end is a success with *got 0, so callers must check the count.
  HRESULT Read(LONGLONG p, DWORD, void* buffer, DWORD n, DWORD* got) override {
    if (got) *got = 0;
    if (!data_) return KVERR_FILEOPEN;
    if (p < 0) return KVERR_FILEREAD;
    if (p >= length_) return S_OK;
    LONGLONG m = length_ - p < static_cast<LONGLONG>(n) ? length_ - p : n;
    // Positions and counts are in frames; the block size turns them into bytes.
    const size_t align = format_.nBlockAlign;
    std::memmove(buffer, data_ + static_cast<size_t>(p) * align, static_cast<size_t>(m) * align);
    if (got) *got = static_cast<DWORD>(m);
    return S_OK;
  }
  HRESULT ReadAs(LONGLONG, DWORD, void*, DWORD, DWORD* got, const WAVEFORMATEX*) override {
    if (got) *got = 0;
    return E_NOTIMPL;
  }
  HRESULT Close() override { return S_OK; }
  const WAVEFORMATEX* GetFormat() override { return &format_; }
  LONG GetStreamIndex() override { return -1; }
  LONGLONG GetLength() override { return length_; }
  // Both flags get the same fixed text. S_FALSE passes SUCCEEDED, so a caller must compare the
  // code itself to notice that there is no file.
  HRESULT GetFileName(LPWSTR buffer, int size, int) override {
    if (buffer && size >= 1) KvStrCopyN(buffer, u"::(Memory)::", size);
    return S_FALSE;
  }

 private:
  WAVEFORMATEX format_{};
  const BYTE* data_;
  LONGLONG length_;
};

}  // namespace

CKvAudioPeakStreamReader* CreateMemoryReader(const WAVEFORMATEX* format, const void* data, LONGLONG length) {
  return KvPeakSourceNew<MemoryReader>(format, data, length);
}

}  // namespace kvpeak
