// The renderer class of MP3 files: sound alone, coded at a constant bit rate
// from the PCM a render gives it. Its built-in templates differ in bit rate,
// sample rate and channels; the bit rate travels in the first word of the
// stream information record's renderer words (and so in saved templates),
// and a template's attribute 3 answers it. Its settings page edits all three.
#include <cstring>
#include <string>

#include "platform/files/pathmap.h"
#include "plugins/fileio/kvavfio/avvideo.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/fioplugin.h"

namespace kvavfio {

const CLSID kMp3RendererClassId = {0x5E2C7B34, 0x8A4D, 0x4F62, {0xB1, 0x9E, 0x27, 0xC0, 0x3D, 0x58, 0x6A, 0x14}};
const char16_t kMp3RendererName[] = u"MP3 Audio";

namespace {

constexpr char16_t kMp3Extensions[] = u"*.mp3";
constexpr WORD kMp3TagPcm = 1;
constexpr WORD kMp3Bits = 16;
// Template attributes the manager asks through IKvTemplateQuery.
constexpr DWORD kMp3AttributeAudioBitRate = 3;
constexpr DWORD kMp3AttributeVideoBitRate = 4;
constexpr DWORD kMp3AttributeFlags = 5;
// MPEG audio layer III's own limits: MPEG-1 rates (32,000 Hz and up) code
// 32 to 320 kbps, the lower rates of its extensions 8 kbps up to 160 (16,000
// to 24,000 Hz) or 64 (below); the coder would quietly code less.
constexpr DWORD kMp3Mpeg1Rate = 32000;
constexpr DWORD kMp3Mpeg2Rate = 16000;
constexpr DWORD kMp3Mpeg1MinBitRate = 32000;
constexpr DWORD kMp3Mpeg1MaxBitRate = 320000;
constexpr DWORD kMp3Mpeg2MaxBitRate = 160000;
constexpr DWORD kMp3Mpeg25MaxBitRate = 64000;
constexpr DWORD kMp3MinBitRate = 8000;
constexpr DWORD kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

struct Mp3Template {
  const char16_t* name;
  const char16_t* description;
  DWORD bitRate;
  DWORD sampleRate;
  WORD channels;
};

constexpr Mp3Template kMp3Templates[] = {
    {u"64 Kbps, 22,050 Hz, Mono", u"MP3 at 64 kbps, 22,050 Hz, mono: speech.", 64000, 22050, 1},
    {u"96 Kbps, 44,100 Hz, Stereo", u"MP3 at 96 kbps, 44,100 Hz, stereo: small files.", 96000, 44100, 2},
    {u"128 Kbps, 44,100 Hz, Stereo", u"MP3 at 128 kbps, 44,100 Hz, stereo.", 128000, 44100, 2},
    {u"192 Kbps, 44,100 Hz, Stereo", u"MP3 at 192 kbps, 44,100 Hz, stereo: near CD quality.", 192000, 44100, 2},
};
constexpr DWORD kMp3TemplateCount = sizeof kMp3Templates / sizeof kMp3Templates[0];
constexpr DWORD kMp3DefaultTemplate = 2;

WAVEFORMATEX Mp3Pcm(DWORD rate, WORD channels) {
  WAVEFORMATEX w{};
  w.wFormatTag = kMp3TagPcm;
  w.nChannels = channels;
  w.nSamplesPerSec = rate;
  w.wBitsPerSample = kMp3Bits;
  w.nBlockAlign = static_cast<WORD>(channels * kMp3Bits / 8);
  w.nAvgBytesPerSec = rate * w.nBlockAlign;
  return w;
}

bool Mp3RateSupported(DWORD rate) {
  for (DWORD r : kMp3Rates)
    if (r == rate) return true;
  return false;
}

DWORD Mp3ReadBitRate(const KVFIOAUDIOPART* audio) {
  DWORD rate = 0;
  if (audio) std::memcpy(&rate, audio->words, sizeof rate);
  return rate;
}

void Mp3WriteBitRate(KVFIOAUDIOPART* audio, DWORD rate) {
  if (audio) std::memcpy(audio->words, &rate, sizeof rate);
}

// Writes `value` into a caller's buffer of `size` bytes: 8 bytes when it
// holds them, else 4.
HRESULT Mp3Answer(DWORD_PTR buffer, DWORD_PTR size, ULONGLONG value) {
  if (!buffer) return E_POINTER;
  if (size >= sizeof(ULONGLONG)) {
    std::memcpy(reinterpret_cast<void*>(buffer), &value, sizeof value);
    return S_OK;
  }
  if (size < sizeof(DWORD)) return E_INVALIDARG;
  const DWORD low = static_cast<DWORD>(value);
  std::memcpy(reinterpret_cast<void*>(buffer), &low, sizeof low);
  return S_OK;
}

class AvMp3Renderer final
    : public FioRecordRenderer<PlatComObject<IKvRenderFileClass, IKvRenderTemplates, IKvTemplateQuery>> {
 public:
  AvMp3Renderer() { Select(kMp3DefaultTemplate); }

  HRESULT STDMETHODCALLTYPE CreateWriter(IUnknown** writer, LPCWSTR path, const WAVEFORMATEX* format) override {
    if (!writer) return E_POINTER;
    *writer = nullptr;
    if (!path) return E_INVALIDARG;
    const std::string linuxPath = Plat_LinuxPathOf(path);
    if (linuxPath.empty()) return KVERR_FILEOPEN;
    return CreateMuxWriter(MuxContainer::kMp3, linuxPath.c_str(), format ? format : &wave_, writer,
                           static_cast<int>(bitRate_));
  }
  HRESULT STDMETHODCALLTYPE GetClassID(GUID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = kMp3RendererClassId;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMediaFlags(DWORD* flags) override {
    if (!flags) return E_POINTER;
    *flags = 1;  // audio only
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetBuiltInCount(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = kMp3TemplateCount;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBuiltInName(DWORD index, LPWSTR buffer, int length) override {
    if (index >= kMp3TemplateCount) return E_INVALIDARG;
    Fio_CopyText(buffer, length, kMp3Templates[index].name);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBuiltInDescription(DWORD index, LPWSTR buffer, int length) override {
    if (index >= kMp3TemplateCount) return E_INVALIDARG;
    Fio_CopyText(buffer, length, kMp3Templates[index].description);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SelectBuiltIn(DWORD index) override {
    if (index >= kMp3TemplateCount) return E_INVALIDARG;
    Select(index);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBuiltInWord(DWORD index, DWORD* word) override {
    if (!word) return E_POINTER;
    if (index >= kMp3TemplateCount) return E_INVALIDARG;
    *word = 0;
    return S_OK;
  }

  // A sound MP3 cannot carry (other rates, more than two channels, a bit rate
  // outside layer III's) is refused and changes nothing. The sample width of
  // the PCM handed in is the render's affair: the coder takes any.
  HRESULT STDMETHODCALLTYPE SetStreamInfo(const KVFIOSTREAMINFO* record) override {
    if (!record) return E_POINTER;
    if (!record->audio) return KVERR_NOAUDIO;
    WAVEFORMATEX wave;
    std::memcpy(&wave, record->audio->baseFormat, 18);
    if (!Mp3RateSupported(wave.nSamplesPerSec) || wave.nChannels < 1 || wave.nChannels > 2)
      return KVERR_UNSUPPORTEDMEDIATYPE;
    const DWORD rate = Mp3ReadBitRate(record->audio);
    const DWORD lowest = wave.nSamplesPerSec >= kMp3Mpeg1Rate ? kMp3Mpeg1MinBitRate : kMp3MinBitRate;
    if (rate && (rate < lowest || rate > Mp3HighestBitRate(wave.nSamplesPerSec))) return KVERR_UNSUPPORTEDMEDIATYPE;
    wave_ = Mp3Pcm(wave.nSamplesPerSec, wave.nChannels);
    if (rate) bitRate_ = rate;
    Fio_CopyText(name_, 260, record->name);
    Fio_CopyText(description_, 260, record->description);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(KVFIOSTREAMINFO** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!info_) return E_UNEXPECTED;
    KV_RETURN_IF_FAILED(info_->Create(out));
    Fill(*out, name_, description_, wave_, bitRate_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR, int, LPWSTR ext, int extLength, LPWSTR name,
                                           int nameLength) override {
    return Fio_Describe(ext, extLength, kMp3Extensions, name, nameLength, kMp3RendererName);
  }
  // The settings page of the template editor's "Custom" choice.
  LONG STDMETHODCALLTYPE GetPropertyPageCount() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetPropertyPage(DWORD index, IKvTemplatePage** page) override {
    if (!page) return E_POINTER;
    *page = nullptr;
    if (index != 0) return E_INVALIDARG;
    return NewSettingsPage(AvPageKind::kMp3, page);
  }

  // IKvRenderTemplates
  HRESULT STDMETHODCALLTYPE GetBuiltInTemplate(KVFIOSTREAMINFO* info, DWORD index) override {
    if (!info) return E_POINTER;
    if (index >= kMp3TemplateCount) return E_INVALIDARG;
    const Mp3Template& t = kMp3Templates[index];
    Fill(info, t.name, t.description, Mp3Pcm(t.sampleRate, t.channels), t.bitRate);
    return S_OK;
  }

  // IKvTemplateQuery: (record, buffer, its size, attribute).
  HRESULT STDMETHODCALLTYPE Query1(KVFIOSTREAMINFO* info, DWORD_PTR buffer, DWORD_PTR size,
                                   DWORD_PTR attribute) override {
    if (!info) return E_POINTER;
    switch (attribute) {
      case kMp3AttributeAudioBitRate: return Mp3Answer(buffer, size, Mp3ReadBitRate(info->audio));
      case kMp3AttributeVideoBitRate:
      case kMp3AttributeFlags: return Mp3Answer(buffer, size, 0);
      default: return E_INVALIDARG;
    }
  }
  HRESULT STDMETHODCALLTYPE Query2(KVFIOSTREAMINFO*, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return E_NOTIMPL; }

 private:
  void Select(DWORD index) {
    const Mp3Template& t = kMp3Templates[index];
    wave_ = Mp3Pcm(t.sampleRate, t.channels);
    bitRate_ = t.bitRate;
    Fio_CopyText(name_, 260, t.name);
    Fio_CopyText(description_, 260, t.description);
  }

  // A sound file's record: its name, the PCM it is rendered from and the bit
  // rate; no picture part.
  void Fill(KVFIOSTREAMINFO* record, const char16_t* name, const char16_t* description, const WAVEFORMATEX& wave,
            DWORD bitRate) {
    Fio_CopyText(record->name, 260, name);
    Fio_CopyText(record->description, 260, description);
    if (record->audio) {
      std::memcpy(record->audio->baseFormat, &wave, 18);
      Mp3WriteBitRate(record->audio, bitRate);
    }
    if (record->video && info_) {
      info_->FreeBlock(record->video);
      record->video = nullptr;
    }
  }

  WAVEFORMATEX wave_{};
  DWORD bitRate_ = 0;
  WCHAR name_[260] = {};
  WCHAR description_[260] = {};
};

}  // namespace

DWORD Mp3HighestBitRate(DWORD sampleRate) {
  return sampleRate >= kMp3Mpeg1Rate   ? kMp3Mpeg1MaxBitRate
         : sampleRate >= kMp3Mpeg2Rate ? kMp3Mpeg2MaxBitRate
                                       : kMp3Mpeg25MaxBitRate;
}

IUnknown* NewMp3RendererClass() { return static_cast<IKvRenderFileClass*>(new (std::nothrow) AvMp3Renderer()); }

}  // namespace kvavfio
