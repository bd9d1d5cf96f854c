// The WAV, Wave64 and AIFF file-format plug-in: one module object offering
// a reader class per format. Readers recognise their files by header, take
// the format and sample layout from the kernel's wave headers, and hand out
// frames in little-endian order.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/classfactory.h"
#include "platform/file.h"
#include "platform/handle.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/iff.h"
#include "tarnk/media/meta/metainterfaces.h"
#include "tarnk/media/riff64.h"
#include "tarnk/media/waveheader.h"

namespace {

enum Format { kWav, kW64, kAiff };
enum Layout { kAsStored, kBigEndian, kSigned8 };

constexpr CLSID kClasses[3] = {
    {0x3B1E6A10, 0x4C2D, 0x4E8F, {0x9A, 0x01, 0x5D, 0x6E, 0x7F, 0x80, 0x91, 0xA1}},
    {0x3B1E6A11, 0x4C2D, 0x4E8F, {0x9A, 0x01, 0x5D, 0x6E, 0x7F, 0x80, 0x91, 0xA1}},
    {0x3B1E6A12, 0x4C2D, 0x4E8F, {0x9A, 0x01, 0x5D, 0x6E, 0x7F, 0x80, 0x91, 0xA1}},
};
const char16_t* const kNames[3] = {u"Wave", u"Wave64", u"AIFF"};
const char16_t* const kExtensions[3] = {u"*.wav;*.wave", u"*.w64", u"*.aif;*.aiff;*.aifc"};
const char16_t* const kDialogNames[3] = {u"Wave", u"Wave64", u"AIFF"};

void Copy(LPWSTR out, int length, const char16_t* text) {
  if (!out || length <= 0) return;
  int i = 0;
  for (; text[i] && i < length - 1; ++i) out[i] = text[i];
  out[i] = 0;
}

bool Recognises(Format format, const BYTE* h, DWORD n) {
  switch (format) {
    case kWav: return n >= 12 && !std::memcmp(h, "RIFF", 4) && !std::memcmp(h + 8, "WAVE", 4);
    case kW64:
      return n >= 40 && !std::memcmp(h, &KVGUID_RIFF64_RIFF, 16) && !std::memcmp(h + 24, &KVGUID_W64_WAVE, 16);
    case kAiff:
      return n >= 12 && !std::memcmp(h, "FORM", 4) && (!std::memcmp(h + 8, "AIFF", 4) || !std::memcmp(h + 8, "AIFC", 4));
  }
  return false;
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

class Reader final : public PlatComObject<IKvReadFileClass> {
 public:
  explicit Reader(Format format) : format_(format) {}
  HRESULT STDMETHODCALLTYPE SetPosition(DWORD position) override {
    position_ = position;
    return S_OK;
  }
  DWORD STDMETHODCALLTYPE GetPosition() override { return position_; }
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
    Copy(ext, extLength, kExtensions[format_]);
    Copy(name, nameLength, kDialogNames[format_]);
    return S_OK;
  }

 private:
  Format format_;
  DWORD position_ = 0;
};

class Module final : public PlatComObject<IKvFioModule> {
 public:
  HRESULT STDMETHODCALLTYPE Init(LPCWSTR, DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetClassCount(DWORD* count) override {
    *count = 3;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClassInfo(DWORD index, GUID* clsid, LPWSTR name, int nameLength, DWORD* access,
                                         DWORD* streamType, DWORD* appLevel, DWORD*, DWORD*, DWORD*, DWORD*,
                                         DWORD* flags) override {
    if (index >= 3) return E_INVALIDARG;
    *clsid = kClasses[index];
    Copy(name, nameLength, kNames[index]);
    *access = KVFIO_ACCESS_READER;
    *streamType = 1;  // audio
    *appLevel = 0xFFFFFFFF;
    *flags = 0;
    return S_OK;
  }
};

class Factory final : public PlatComObject<IClassFactory> {
 public:
  explicit Factory(int which) : which_(which) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IUnknown* object = which_ < 0 ? static_cast<IUnknown*>(new Module())
                                  : static_cast<IUnknown*>(new Reader(static_cast<Format>(which_)));
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  int which_;
};

}  // namespace

extern "C" PLATAPI HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  int which = -2;
  if (clsid == CLSID_KvFioModule) which = -1;
  for (int i = 0; i < 3; ++i)
    if (clsid == kClasses[i]) which = i;
  if (which == -2) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new Factory(which);
  HRESULT hr = factory->QueryInterface(iid, ppv);
  factory->Release();
  return hr;
}
