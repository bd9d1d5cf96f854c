// Reader classes of the WAV, Wave64 and AIFF plug-in: files are recognised
// by their header; the format and sample layout come from the kernel's wave
// headers, and frames are handed out in little-endian order.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/files/file.h"
#include "platform/threads/handle.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/fioplugin.h"
#include "tarnk/media/meta/metainterfaces.h"
#include "tarnk/media/riff64.h"
#include "tarnk/media/waveheader.h"
#include "plugins/fileio/kvmediafio/mediaformats.h"

namespace kvmediafio {
namespace {

enum Layout { kAsStored, kBigEndian, kSigned8 };

bool Recognises(Format format, const BYTE* h, DWORD n) {
  switch (format) {
    case kWav: return n >= 12 && !std::memcmp(h, "RIFF", 4) && !std::memcmp(h + 8, "WAVE", 4);
    case kW64:
      return n >= 40 && !std::memcmp(h, &KVGUID_RIFF64_RIFF, 16) && !std::memcmp(h + 24, &KVGUID_W64_WAVE, 16);
    default:
      return n >= 12 && !std::memcmp(h, "FORM", 4) && (!std::memcmp(h + 8, "AIFF", 4) || !std::memcmp(h + 8, "AIFC", 4));
  }
}

class MediaFile final : public PlatComObject<IKvReadFile, IKvReadMeta> {
 public:
  MediaFile(HANDLE file, WAVEFORMATEX* format, ULONGLONG frames, ULONGLONG dataOffset, Layout layout)
      : file_(file), format_(format), frames_(frames), dataOffset_(dataOffset), layout_(layout) {}

  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* buffer, DWORD size, DWORD* needed) override {
    DWORD bytes = 18u + format_->cbSize;
    if (needed) *needed = bytes;
    if (!buffer || size < bytes) return KVERR_BUFFERTOOSMALL;
    std::memcpy(buffer, format_, bytes);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLength(ULONGLONG* frames) override {
    if (!frames) return E_POINTER;
    *frames = frames_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReadFrames(ULONGLONG start, void* buffer, DWORD frames, DWORD* read) override {
    if (read) *read = 0;
    if (!buffer) return E_POINTER;
    if (start >= frames_) return S_FALSE;
    if (frames > frames_ - start) frames = static_cast<DWORD>(frames_ - start);
    DWORD align = format_->nBlockAlign;
    if (!align) return KVERR_FILECORRUPT;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(dataOffset_ + start * align);
    if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN)) return KVERR_FILEREAD;
    DWORD got = 0;
    if (!ReadFile(file_, buffer, frames * align, &got, nullptr)) return KVERR_FILEREAD;
    if (layout_ == kBigEndian) Swap(buffer, got);
    if (layout_ == kSigned8)
      for (DWORD i = 0; i < got; ++i) static_cast<BYTE*>(buffer)[i] ^= 0x80;
    if (read) *read = got / align;
    return S_OK;
  }

  // No metadata of their own: every kind is "none".
  HRESULT STDMETHODCALLTYPE GetMarkersStream(IStream** out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE GetKind2Stream(IStream** out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE Reserved5(IStream** out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE Reserved6(IStream** out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE GetSummaryStream(IStream** out) override { return None(out); }

 private:
  ~MediaFile() override {
    CloseHandle(file_);
    std::free(format_);
  }
  static HRESULT None(IStream** out) {
    if (out) *out = nullptr;
    return S_OK;
  }
  void Swap(void* buffer, DWORD bytes) {
    DWORD sample = format_->wBitsPerSample / 8;
    BYTE* p = static_cast<BYTE*>(buffer);
    if (sample < 2) return;
    for (DWORD i = 0; i + sample <= bytes; i += sample)
      for (DWORD a = 0, b = sample - 1; a < b; ++a, --b) std::swap(p[i + a], p[i + b]);
  }

  HANDLE file_;
  WAVEFORMATEX* format_;
  ULONGLONG frames_;
  ULONGLONG dataOffset_;
  Layout layout_;
};

class Reader final : public FioPositioned<PlatComObject<IKvReadFileClass>> {
 public:
  explicit Reader(Format format) : format_(format) {}
  HRESULT STDMETHODCALLTYPE SetManager(IKvFileIOManager*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetClassID(GUID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = kClasses[format_];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TestHeader(HANDLE, const BYTE* header, DWORD length, DWORD) override {
    return Recognises(format_, header, length) ? S_OK : KVERR_UNSUPPORTEDFORMAT;
  }
  HRESULT STDMETHODCALLTYPE TestPath(LPCWSTR) override { return KVERR_UNSUPPORTEDFORMAT; }
  HRESULT STDMETHODCALLTYPE Open(IUnknown** out, HANDLE file, LPCWSTR path, DWORD) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    ULONGLONG frames = 0, offset = 0;
    WAVEFORMATEX* format = KvGetFileWfx(path, &frames, &offset);
    if (!format) return KVERR_FILECORRUPT;
    if (!format->nBlockAlign) {
      std::free(format);
      return KVERR_FILECORRUPT;
    }
    // AIFF samples are big-endian (or signed 8-bit); they are handed out as
    // the little-endian PCM the format then names.
    Layout layout = kAsStored;
    if (format->wFormatTag == 0xFE02) layout = kBigEndian;
    if (format->wFormatTag == 0xFE01) layout = kSigned8;
    if (layout != kAsStored) {
      format->wFormatTag = 1;
      format->cbSize = 0;
    }
    *out = static_cast<IKvReadFile*>(new MediaFile(file, format, frames, offset, layout));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR, int, LPWSTR ext, int extLength, LPWSTR name,
                                           int nameLength) override {
    return Fio_Describe(ext, extLength, kExtensions[format_], name, nameLength, kNames[format_]);
  }

 private:
  Format format_;
};

}  // namespace

IUnknown* NewReaderClass(Format format) { return static_cast<IKvReadFileClass*>(new Reader(format)); }

}  // namespace kvmediafio
