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

class Renderer final : public FioRecordRenderer<PlatComObject<IKvRenderFileClass>> {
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
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR, int, LPWSTR ext, int extLength, LPWSTR name,
                                           int nameLength) override {
    return Fio_Describe(ext, extLength, kExtensions[format_], name, nameLength, kNames[format_]);
  }

 private:
  Format format_;
  WAVEFORMATEX wave_{};
};

}  // namespace

IUnknown* NewRendererClass(Format format) { return static_cast<IKvRenderFileClass*>(new Renderer(format)); }

}  // namespace kvmediafio
