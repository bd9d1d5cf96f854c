// Renderer classes of the video files the program writes, MP4 and AVI: they
// make the writers and keep the sound's format and the picture size chosen
// for them, which travel in a stream information record (and so in render
// templates) and which their settings page edits. A picture size of 0 leaves
// the project's own frame size.
#include <cstring>
#include <string>

#include "platform/files/pathmap.h"
#include "plugins/fileio/kvavfio/avvideo.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/fioplugin.h"

namespace kvavfio {
namespace {

// Makes the MP4 and AVI writers and keeps, in each renderer object, one wave format and one
// picture size. SetStreamInfo checks and stores them, GetStreamInfo builds a fresh record from
// them, and CreateWriter falls back on the stored wave format when its caller gives none. The
// picture size leaves only through the record; CreateWriter does not pass it on. The functions at
// the end tie each video container to its class id, name and renderer object.
constexpr DWORD kAvRenderAudioAndVideo = 3;
constexpr WORD kAvRenderTagPcm = 1;
constexpr WORD kAvRenderTagFloat = 3;

const char16_t* AvRenderName(MuxContainer c) { return c == MuxContainer::kMp4 ? u"MP4 Video" : u"AVI Video"; }
const char16_t* AvRenderExtensions(MuxContainer c) { return c == MuxContainer::kMp4 ? u"*.mp4" : u"*.avi"; }

class AvRenderer final : public FioRecordRenderer<PlatComObject<IKvRenderFileClass>> {
 public:
  // The starting format is 16-bit stereo PCM. One block holds a sample of each channel, 2 channels
  // * 2 bytes = 4 bytes, so a second takes 44100 * 4 = 176,400 bytes.
  explicit AvRenderer(MuxContainer container) : container_(container) {
    wave_.wFormatTag = kAvRenderTagPcm;
    wave_.nChannels = 2;
    wave_.nSamplesPerSec = 44100;
    wave_.wBitsPerSample = 16;
    wave_.nBlockAlign = 4;
    wave_.nAvgBytesPerSec = 44100 * 4;
  }

  HRESULT STDMETHODCALLTYPE CreateWriter(IUnknown** writer, LPCWSTR path, const WAVEFORMATEX* format) override {
    if (!writer) return E_POINTER;
    *writer = nullptr;
    if (!path) return E_INVALIDARG;
    const std::string linuxPath = Plat_LinuxPathOf(path);
    if (linuxPath.empty()) return KVERR_FILEOPEN;
    // A format given by the caller goes ahead of the stored one for this writer alone; wave_ stays
    // as it was.
    return CreateMuxWriter(container_, linuxPath.c_str(), format ? format : &wave_, writer);
  }
  HRESULT STDMETHODCALLTYPE GetClassID(GUID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = RendererClassId(container_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMediaFlags(DWORD* flags) override {
    if (!flags) return E_POINTER;
    *flags = kAvRenderAudioAndVideo;
    return S_OK;
  }
  // A sound these files cannot carry is refused and changes nothing.
  HRESULT STDMETHODCALLTYPE SetStreamInfo(const KVFIOSTREAMINFO* record) override {
    if (!record) return E_POINTER;
    // The checks run on a copy, so a refusal returns with wave_ and the picture size untouched. A
    // record without audio stores the same format back.
    WAVEFORMATEX wave = wave_;
    if (record->audio) {
      // 18 bytes are a WAVEFORMATEX up to and including cbSize; extra format bytes behind them are
      // not read.
      std::memcpy(&wave, record->audio->baseFormat, 18);
      const bool pcm = wave.wFormatTag == kAvRenderTagPcm &&
                       (wave.wBitsPerSample == 8 || wave.wBitsPerSample == 16 || wave.wBitsPerSample == 24 ||
                        wave.wBitsPerSample == 32);
      const bool flt = wave.wFormatTag == kAvRenderTagFloat && wave.wBitsPerSample == 32;
      if ((!pcm && !flt) || wave.nChannels < 1 || wave.nChannels > 8 || wave.nSamplesPerSec == 0)
        return KVERR_UNSUPPORTEDMEDIATYPE;
      // No extra bytes were copied, so the stored format must not announce any.
      wave.cbSize = 0;
    }
    wave_ = wave;
    // A record without a picture header keeps the stored size, while a header of 0 by 0 resets it.
    if (record->video && record->video->header1) {
      // A negative width counts as 0. The height only loses its sign, which in a bitmap header
      // tells the row order: -1080 is stored as 1080.
      width_ = record->video->header1->biWidth > 0 ? record->video->header1->biWidth : 0;
      height_ = record->video->header1->biHeight < 0 ? -record->video->header1->biHeight
                                                     : record->video->header1->biHeight;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(KVFIOSTREAMINFO** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!info_) return E_UNEXPECTED;
    KV_RETURN_IF_FAILED(info_->Create(out));
    KVFIOSTREAMINFO* record = *out;
    Fio_CopyText(record->name, 260, AvRenderName(container_));
    if (record->audio) std::memcpy(record->audio->baseFormat, &wave_, 18);
    if (KVFIOVIDEOPART* v = record->video) {
      // The header has to outlive this call, so it comes from info_, like the record it is hung
      // on.
      auto* h = static_cast<BITMAPINFOHEADER*>(info_->Alloc(0, sizeof(BITMAPINFOHEADER)));
      if (!h) {
        // The half-filled record is given back and the caller's pointer cleared, so a failure
        // leaves the caller nothing to free.
        info_->Free(record);
        *out = nullptr;
        return E_OUTOFMEMORY;
      }
      std::memset(h, 0, sizeof *h);
      h->biSize = sizeof *h;
      // The stored size goes out as it is: 0 by 0 stays 0 by 0 when the record later comes back
      // through SetStreamInfo.
      h->biWidth = width_;
      h->biHeight = height_;
      h->biPlanes = 1;
      h->biBitCount = 32;
      v->header1 = h;
      v->word1 = 1;  // one picture stream
      // Rate and pixel aspect 0: the project's.
      FillVideoFormatBlock(v->words1, 0.0, 0, 0.0);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR, int, LPWSTR ext, int extLength, LPWSTR name,
                                           int nameLength) override {
    return Fio_Describe(ext, extLength, AvRenderExtensions(container_), name, nameLength, AvRenderName(container_));
  }
  // The settings page of the template editor's "Custom" choice.
  LONG STDMETHODCALLTYPE GetPropertyPageCount() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetPropertyPage(DWORD index, IKvTemplatePage** page) override {
    if (!page) return E_POINTER;
    *page = nullptr;
    if (index != 0) return E_INVALIDARG;
    return NewSettingsPage(AvPageKind::kVideo, page);
  }

 private:
  const MuxContainer container_;
  WAVEFORMATEX wave_{};
  LONG width_ = 0;
  LONG height_ = 0;
};

}  // namespace

const CLSID& RendererClassId(MuxContainer container) {
  // The ids are static because the function returns a reference, which must stay valid after the
  // call.
  static constexpr CLSID kMp4 = {0x5E2C7B32, 0x8A4D, 0x4F62, {0xB1, 0x9E, 0x27, 0xC0, 0x3D, 0x58, 0x6A, 0x14}};
  static constexpr CLSID kAvi = {0x5E2C7B33, 0x8A4D, 0x4F62, {0xB1, 0x9E, 0x27, 0xC0, 0x3D, 0x58, 0x6A, 0x14}};
  // Every container other than kMp4 gets the AVI id, kMp3 included, so only the two video
  // containers belong here. The name and extension helpers choose the same way.
  return container == MuxContainer::kMp4 ? kMp4 : kAvi;
}

const char16_t* RendererClassName(MuxContainer container) { return AvRenderName(container); }

IUnknown* NewRendererClass(MuxContainer container) {
  // Without memory the nothrow new gives null, and the cast keeps it null.
  return static_cast<IKvRenderFileClass*>(new (std::nothrow) AvRenderer(container));
}

}  // namespace kvavfio
