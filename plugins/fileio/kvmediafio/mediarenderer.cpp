// Renderer classes of the WAV, Wave64 and AIFF plug-in: they make the
// writers of new files and keep the wave format chosen for them, which
// travels in a stream information record (and so in render templates).
#include <cstring>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/fioplugin.h"
#include "plugins/fileio/kvmediafio/mediaformats.h"

namespace kvmediafio {
namespace {

// The version the manager's stream information records carry.
constexpr DWORD kStreamInfoVersion = 0x1000000;

class Renderer final : public FioStreamInfoRenderer<PlatComObject<IKvRenderFileClass>> {
 public:
  explicit Renderer(Format format) : format_(format) {
    wave_.wFormatTag = WAVE_FORMAT_PCM;
    wave_.nChannels = 2;
    wave_.nSamplesPerSec = 44100;
    wave_.wBitsPerSample = 16;
    wave_.nBlockAlign = 4;
    wave_.nAvgBytesPerSec = 44100 * 4;
  }

  // Without a format the one chosen through the stream information is used.
  HRESULT STDMETHODCALLTYPE CreateWriter(IUnknown** writer, LPCWSTR path, const WAVEFORMATEX* format) override {
    return kvmediafio::CreateWriter(format_, path, format ? format : &wave_, writer);
  }
  HRESULT STDMETHODCALLTYPE GetClassID(GUID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = kClasses[format_];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMediaFlags(DWORD* flags) override {
    if (!flags) return E_POINTER;
    *flags = 1;  // audio only
    return S_OK;
  }
  // No built-in templates: the format is whatever the caller sets.
  HRESULT STDMETHODCALLTYPE GetBuiltInCount(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBuiltInName(DWORD, LPWSTR, int) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE GetBuiltInDescription(DWORD, LPWSTR, int) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE SelectBuiltIn(DWORD) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE GetBuiltInWord(DWORD, DWORD*) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE SaveSettings(IStream* stream, DWORD) override {
    KVFIOSTREAMINFO* record = nullptr;
    KV_RETURN_IF_FAILED(GetStreamInfo(&record));
    HRESULT hr = info_->Save(record, stream);
    info_->Free(record);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LoadSettings(IStream* stream) override {
    if (!info_) return E_UNEXPECTED;
    KVFIOSTREAMINFO* record = nullptr;
    KV_RETURN_IF_FAILED(info_->Create(&record));
    HRESULT hr = info_->Load(record, stream, kStreamInfoVersion);
    if (SUCCEEDED(hr)) hr = SetStreamInfo(record);
    info_->Free(record);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE ShowSettingsDialog(HWND, LPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Query() override { return S_OK; }
  // A record whose format these files cannot hold is refused and changes
  // nothing.
  HRESULT STDMETHODCALLTYPE SetStreamInfo(const KVFIOSTREAMINFO* record) override {
    if (!record) return E_POINTER;
    if (!record->audio) return KVERR_NOAUDIO;
    WAVEFORMATEX wave;
    std::memcpy(&wave, record->audio->baseFormat, 18);
    if (!CanWrite(format_, &wave)) return KVERR_UNSUPPORTEDMEDIATYPE;
    wave_ = wave;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(KVFIOSTREAMINFO** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!info_) return E_UNEXPECTED;
    KV_RETURN_IF_FAILED(info_->Create(out));
    Fio_CopyText((*out)->name, 260, kNames[format_]);
    if ((*out)->audio) std::memcpy((*out)->audio->baseFormat, &wave_, 18);
    // An audio format: its records carry no picture part.
    info_->FreeBlock((*out)->video);
    (*out)->video = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RestoreStreamInfo(const KVFIOSTREAMINFO* record) override { return SetStreamInfo(record); }
  HRESULT STDMETHODCALLTYPE FreeStreamInfo(KVFIOSTREAMINFO* record) override {
    return info_ ? info_->Free(record) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR, int, LPWSTR ext, int extLength, LPWSTR name,
                                           int nameLength) override {
    return Fio_Describe(ext, extLength, kExtensions[format_], name, nameLength, kNames[format_]);
  }
  // Format, rate and channels come from the project; there is nothing to edit.
  LONG STDMETHODCALLTYPE GetPropertyPageCount() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetPropertyPage(DWORD, IKvTemplatePage** page) override {
    if (page) *page = nullptr;
    return E_NOTIMPL;
  }

 private:
  Format format_;
  WAVEFORMATEX wave_{};
};

}  // namespace

IUnknown* NewRendererClass(Format format) { return static_cast<IKvRenderFileClass*>(new Renderer(format)); }

}  // namespace kvmediafio
