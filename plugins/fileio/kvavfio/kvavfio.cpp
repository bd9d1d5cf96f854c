// The video file-format plug-in: MP4, QuickTime, AVI and Matroska files are
// opened through FFmpeg; the reader object offers the file's first video
// stream as a readable video stream, frame by frame, and its first audio
// stream as a readable audio stream. Its renderers write MP4 and AVI files
// with the project's sound and pictures, and MP3 files of its sound.
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "platform/com/classfactory.h"
#include "platform/com/unknown.h"
#include "platform/files/pathmap.h"
#include "platform/threads/handle.h"
#include "plugins/fileio/kvavfio/avvideo.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/fioplugin.h"
#include "tarnk/media/fileio/mediaread.h"

namespace kvavfio {
namespace {

// Recognises video files by their first bytes, opens them and hands out their streams, and makes
// the plug-in's objects. DllGetClassObject admits the known class ids and leaves the making to
// KvavMake, while KvavModule lists the reader and the renderers by index. KvavReaderClass turns a
// path into a KvavMediaFile, which holds up to one video and one audio stream. Stream numbers rest
// on flags fixed at construction, so they survive Close and Reopen, while the stream pointers are
// swapped under a lock.
inline constexpr CLSID kKvavReaderClass = {0x5E2C7B31, 0x8A4D, 0x4F62, {0xB1, 0x9E, 0x27, 0xC0, 0x3D, 0x58, 0x6A, 0x14}};
constexpr char16_t kKvavExtensions[] = u"*.mp4;*.m4v;*.mov;*.avi;*.mkv;*.webm";
constexpr char16_t kKvavName[] = u"Video File";

// The container's own signature: ISO media ("ftyp" or a top box at 4), RIFF
// AVI, or an EBML (Matroska, WebM) header.
bool KvavRecognises(const BYTE* h, DWORD n) {
  if (h == nullptr) return false;
  // Other kinds of file, WAV among them, also begin with RIFF. The form type at byte 8, behind the
  // four-byte size, tells them apart, hence the 12 bytes needed.
  if (n >= 12 && !std::memcmp(h, "RIFF", 4) && !std::memcmp(h + 8, "AVI ", 4)) return true;
  if (n >= 4 && h[0] == 0x1A && h[1] == 0x45 && h[2] == 0xDF && h[3] == 0xA3) return true;
  if (n >= 8) {
    // A box starts with its four-byte size, so its type is at bytes 4 to 7. QuickTime files may
    // lack "ftyp" and begin with one of the other boxes.
    for (const char* box : {"ftyp", "moov", "mdat", "wide", "free"}) {
      if (!std::memcmp(h + 4, box, 4)) return true;
    }
  }
  return false;
}

// The reader object of a video file: its first video stream and its first
// audio stream, each opened once and handed to every caller that opens it.
// Streams are numbered video first; a file may lack either, not both.
class KvavMediaFile final : public PlatComObject<IKvMediaFile> {
 public:
  // The flags are taken from the members, as the parameters have been moved from by then. This
  // relies on video_ and audio_ being declared before the flags.
  KvavMediaFile(std::u16string path, PlatComPtr<IKvReadVideoStream> video, PlatComPtr<IKvReadAudioStream> audio)
      : path_(std::move(path)), video_(std::move(video)), audio_(std::move(audio)), hasVideo_(video_ != nullptr),
        hasAudio_(audio_ != nullptr) {}

  HRESULT STDMETHODCALLTYPE GetFileInfo(IKvFileInfo** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;  // video files are not rewritten in place
  }
  HRESULT STDMETHODCALLTYPE GetItemText(LPWSTR buffer, int capacity, LONG stream, DWORD kind) override {
    if (!buffer || capacity <= 0) return E_INVALIDARG;
    buffer[0] = 0;
    const DWORD type = KvavTypeOf(stream);
    if (type == 0) return E_INVALIDARG;
    // Only kind 2 has a text; other kinds leave the buffer an empty string.
    if (kind != 2) return S_FALSE;
    std::lock_guard<std::mutex> hold(lock_);
    if (type == KVMEDIATYPE_AUDIO) {
      if (!audio_) return E_UNEXPECTED;
      WAVEFORMATEX f{};
      audio_->GetFormat(&f, sizeof f, nullptr, nullptr, 0, nullptr);
      const std::u16string channels = f.nChannels == 1   ? u"Mono"
                                      : f.nChannels == 2 ? u"Stereo"
                                                         : KvavNumber(f.nChannels) + u" Channels";
      // The sample type is a fixed text because OpenAudioFile delivers 32-bit float whatever the
      // file stores. A stereo file at 48,000 Hz reads "48000 Hz, 32 Bit, Stereo, Float".
      const std::u16string text = KvavNumber(LONG(f.nSamplesPerSec)) + u" Hz, 32 Bit, " + channels + u", Float";
      Fio_CopyText(buffer, capacity, text.c_str());
      return S_OK;
    }
    BITMAPINFOHEADER h{};
    if (!video_) return E_UNEXPECTED;
    video_->GetFormat(&h, sizeof h, nullptr, nullptr, 0, nullptr);
    double rate = 0.0;
    video_->GetFrameRate(&rate);
    // The rate is rounded to hundredths in whole numbers: 30000/1001 is 29.97003, times 100 plus
    // 0.5 is 2997.503, cut to 2997, which splits into 29 and 97. The result reads like "1920x1080,
    // 29.97 fps", with the height's sign dropped.
    const std::u16string text = KvavNumber(h.biWidth) + u"x" + KvavNumber(h.biHeight < 0 ? -h.biHeight : h.biHeight) +
                                u", " + KvavNumber(LONG(rate * 100.0 + 0.5) / 100) + u"." +
                                KvavTwoDigits(LONG(rate * 100.0 + 0.5) % 100) + u" fps";
    Fio_CopyText(buffer, capacity, text.c_str());
    return S_OK;
  }
  // Gives up this object's own references; a caller that opened a stream still holds its own.
  // Stream count and types go on answering from the flags, while calls that need a stream pointer
  // return E_UNEXPECTED until Reopen.
  HRESULT STDMETHODCALLTYPE Close() override {
    std::lock_guard<std::mutex> hold(lock_);
    video_ = nullptr;
    audio_ = nullptr;
    return S_OK;
  }
  DWORD STDMETHODCALLTYPE NeedsReopen() override {
    std::lock_guard<std::mutex> hold(lock_);
    // A stream the file never had is not missed: a file with sound alone needs reopening only when
    // audio_ is gone.
    return (hasVideo_ && !video_) || (hasAudio_ && !audio_) ? 1 : 0;
  }
  HRESULT STDMETHODCALLTYPE Reopen(DWORD, DWORD) override {
    PlatComPtr<IKvReadVideoStream> video;
    PlatComPtr<IKvReadAudioStream> audio;
    // The file is opened into locals and outside the lock, so other calls need not wait for it and
    // a failure leaves the present streams in place.
    KV_RETURN_IF_FAILED(KvavOpenPath(path_.c_str(), video.put(), audio.put()));
    // The file must still hold what its streams were numbered by.
    if ((video != nullptr) != hasVideo_ || (audio != nullptr) != hasAudio_) return KVERR_FILECORRUPT;
    std::lock_guard<std::mutex> hold(lock_);
    // Callers that opened a stream earlier keep the old object; later OpenStream calls hand out
    // the new one.
    video_ = std::move(video);
    audio_ = std::move(audio);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPath(LPWSTR buffer, int capacity) override {
    if (!buffer || capacity <= 0) return E_INVALIDARG;
    // The capacity counts characters and must leave room for the ending zero: a path of 10
    // characters needs 11.
    if (size_t(capacity) <= path_.size()) return KVERR_BUFFERTOOSMALL;
    std::memcpy(buffer, path_.c_str(), (path_.size() + 1) * sizeof(WCHAR));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = LONG(hasVideo_) + LONG(hasAudio_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamDescription(KVMEDIASTREAMDESC* desc, LONG stream, DWORD) override {
    if (!desc) return E_POINTER;
    const DWORD type = KvavTypeOf(stream);
    if (type == 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    std::memset(desc->loop, 0, sizeof desc->loop);
    if (type == KVMEDIATYPE_AUDIO) {
      if (!audio_) return E_UNEXPECTED;
      WAVEFORMATEX f{};
      KV_RETURN_IF_FAILED(audio_->GetFormat(&f, sizeof f, nullptr, nullptr, 0, nullptr));
      // The size is reported even when nothing is copied, so a caller can ask for it without a
      // buffer and call again with enough room.
      desc->formatSize = 18;
      if (desc->format && desc->formatCapacity >= 18) std::memcpy(desc->format, &f, 18);
      return S_OK;
    }
    if (!video_) return E_UNEXPECTED;
    BITMAPINFOHEADER h{};
    KV_RETURN_IF_FAILED(video_->GetFormat(&h, sizeof h, nullptr, nullptr, 0, nullptr));
    desc->formatSize = sizeof h;
    if (desc->format && desc->formatCapacity >= sizeof h) std::memcpy(desc->format, &h, sizeof h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamType(LONG stream, DWORD* type, LONG* ordinal) override {
    const DWORD t = KvavTypeOf(stream);
    if (t == 0) return E_INVALIDARG;
    if (type) *type = t;
    // The ordinal counts streams of the same type. With at most one of each it can only be 0.
    if (ordinal) *ordinal = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindStream(LONG ordinal, DWORD type, LONG* stream) override {
    if (!stream) return E_POINTER;
    *stream = -1;
    // An ordinal other than 0 matches nothing, and *stream then stays -1.
    for (LONG i = 0; i < LONG(hasVideo_) + LONG(hasAudio_); ++i) {
      if (ordinal == 0 && KvavTypeOf(i) == type) {
        *stream = i;
        return S_OK;
      }
    }
    return KVERR_NOTFOUND;
  }
  // The sound is handed out only as float frames at its own rate.
  HRESULT STDMETHODCALLTYPE PrepareStream(LONG stream, DWORD, DWORD, const KVMEDIAOPENPARAMS* params) override {
    const DWORD type = KvavTypeOf(stream);
    if (type == 0) return E_INVALIDARG;
    // Only a request for sound in a stated format can be refused for its format; everything else
    // needs no preparation.
    if (type != KVMEDIATYPE_AUDIO || !params || !params->hasFormat) return S_OK;
    std::lock_guard<std::mutex> hold(lock_);
    if (!audio_) return E_UNEXPECTED;
    WAVEFORMATEX asked;
    std::memcpy(&asked, params->format, 18);
    // No conversion is offered, so any answer but S_OK, other success codes included, becomes a
    // refusal.
    return audio_->TestFormat(&asked) == S_OK ? S_OK : KVERR_CODECOPEN;
  }
  HRESULT STDMETHODCALLTYPE OpenStream(IUnknown** out, LONG type, LONG stream, DWORD, DWORD,
                                       const KVMEDIAOPENPARAMS* params) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const DWORD kind = KvavTypeOf(stream);
    // Type 0 accepts the stream whatever it is; any other value must match its real type.
    if (kind == 0 || (type != 0 && DWORD(type) != kind)) return E_INVALIDARG;
    // This has to come before the lock: PrepareStream takes lock_ itself, and a std::mutex must
    // not be locked twice by the same thread.
    KV_RETURN_IF_FAILED(PrepareStream(stream, 0, 0, params));
    std::lock_guard<std::mutex> hold(lock_);
    IKvMediaStream* s = kind == KVMEDIATYPE_AUDIO ? static_cast<IKvMediaStream*>(audio_.get())
                                                  : static_cast<IKvMediaStream*>(video_.get());
    // Close can run between PrepareStream's lock and this one, and PrepareStream does not look at
    // the video pointer, so the stream is tested here.
    if (!s) return E_UNEXPECTED;
    // This reference is the caller's to release; the media file keeps its own.
    s->AddRef();
    *out = s;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMeta(IUnknown** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

  // The file's video and sound; a file with neither is no video file.
  static HRESULT KvavOpenPath(LPCWSTR path, IKvReadVideoStream** video, IKvReadAudioStream** audio) {
    *video = nullptr;
    *audio = nullptr;
    const std::string linuxPath = Plat_LinuxPathOf(path);
    if (linuxPath.empty()) return KVERR_NOTFOUND;
    const HRESULT pictures = OpenVideoFile(linuxPath.c_str(), video);
    // Running out of memory says nothing about the file, so it ends the open. Any other failure
    // may only mean that there are no pictures, and the sound is still tried.
    if (pictures == E_OUTOFMEMORY) return pictures;
    const HRESULT sound = OpenAudioFile(linuxPath.c_str(), audio);
    // Lack of memory for the sound fails the whole open even when pictures were found; otherwise
    // the file would pass for one without sound. Pictures already opened are released first.
    if (sound == E_OUTOFMEMORY || (FAILED(pictures) && FAILED(sound))) {
      if (*video) (*video)->Release();
      *video = nullptr;
      // When both failed, the error of the pictures is the one reported.
      return FAILED(pictures) ? pictures : sound;
    }
    return S_OK;
  }

 private:
  ~KvavMediaFile() override = default;
  // Stream 0 is the video when there is one; the sound follows it.
  DWORD KvavTypeOf(LONG stream) const {
    if (hasVideo_ && stream == 0) return KVMEDIATYPE_VIDEO;
    // hasVideo_ counts as 1 or 0, so the sound is stream 1 behind a video and stream 0 without
    // one. Any other number gives 0, which stands for no such stream.
    if (hasAudio_ && stream == LONG(hasVideo_)) return KVMEDIATYPE_AUDIO;
    return 0;
  }
  static std::u16string KvavNumber(LONG value) {
    // Decimal digits and the minus sign are ASCII, so widening each char gives the right UTF-16
    // text.
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
  }
  // Keeps the zero of the hundredths: 7 becomes "07", so 24.07 does not read as 24.7.
  static std::u16string KvavTwoDigits(LONG value) { return (value < 10 ? u"0" : u"") + KvavNumber(value); }

  std::u16string path_;
  // Guards video_ and audio_, which Close and Reopen replace. The path and the flags do not change
  // after construction and are read without it.
  std::mutex lock_;
  PlatComPtr<IKvReadVideoStream> video_;
  PlatComPtr<IKvReadAudioStream> audio_;
  const bool hasVideo_, hasAudio_;
};

// Decides by the file's first bytes alone: TestPath turns down every path, so an extension never
// makes a file a match. Open then does its own opening by path and keeps no state of the file
// here.
class KvavReaderClass final : public FioPositioned<PlatComObject<IKvReadFileClass>> {
 public:
  HRESULT STDMETHODCALLTYPE SetManager(IKvFileIOManager*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetClassID(GUID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = kKvavReaderClass;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TestHeader(HANDLE, const BYTE* header, DWORD length, DWORD) override {
    return KvavRecognises(header, length) ? S_OK : KVERR_UNSUPPORTEDFORMAT;
  }
  HRESULT STDMETHODCALLTYPE TestPath(LPCWSTR) override { return KVERR_UNSUPPORTEDFORMAT; }
  // FFmpeg opens the file by its path: the manager's handle is closed here,
  // as the reader object owns it once the open succeeds.
  HRESULT STDMETHODCALLTYPE Open(IUnknown** out, HANDLE file, LPCWSTR path, DWORD) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!path) return E_INVALIDARG;
    PlatComPtr<IKvReadVideoStream> video;
    PlatComPtr<IKvReadAudioStream> audio;
    KV_RETURN_IF_FAILED(KvavMediaFile::KvavOpenPath(path, video.put(), audio.put()));
    auto* media = new (std::nothrow) KvavMediaFile(path, std::move(video), std::move(audio));
    if (!media) return E_OUTOFMEMORY;
    // Closed only when nothing can fail any more. On every earlier return the handle is untouched
    // and still the caller's.
    if (file != nullptr && file != INVALID_HANDLE_VALUE) CloseHandle(file);
    *out = static_cast<IKvMediaFile*>(media);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR, int, LPWSTR ext, int extLength, LPWSTR name,
                                           int nameLength) override {
    return Fio_Describe(ext, extLength, kKvavExtensions, name, nameLength, kKvavName);
  }
};

// The plug-in's list of classes: index 0 is the reader, 1 the MP4, 2 the AVI and 3 the MP3
// renderer. The count, the indexes in GetClassInfo, KvavMake and the test in DllGetClassObject
// have to change together when a class is added.
class KvavModule final : public PlatComObject<IKvFioModule> {
 public:
  HRESULT STDMETHODCALLTYPE Init(LPCWSTR, DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetClassCount(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = 4;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClassInfo(DWORD index, GUID* clsid, LPWSTR name, int nameLength, DWORD* access,
                                         DWORD* streamType, DWORD* appLevel, DWORD*, DWORD*, DWORD*, DWORD*,
                                         DWORD* flags) override {
    if (index > 3) return E_INVALIDARG;
    *streamType = KVMEDIATYPE_VIDEO;
    *appLevel = 0xFFFFFFFF;
    *flags = 0;
    // The one entry for sound alone, so it replaces the video stream type set above.
    if (index == 3) {
      *clsid = kMp3RendererClassId;
      Fio_CopyText(name, nameLength, kMp3RendererName);
      *access = KVFIO_ACCESS_RENDERER;
      *streamType = KVMEDIATYPE_AUDIO;
      return S_OK;
    }
    // Index 3 has already returned, so only 1 and 2 arrive here.
    if (index > 0) {
      // The renderers of MP4 and AVI files.
      const MuxContainer container = index == 1 ? MuxContainer::kMp4 : MuxContainer::kAvi;
      *clsid = RendererClassId(container);
      Fio_CopyText(name, nameLength, RendererClassName(container));
      *access = KVFIO_ACCESS_RENDERER;
      return S_OK;
    }
    *clsid = kKvavReaderClass;
    Fio_CopyText(name, nameLength, kKvavName);
    *access = KVFIO_ACCESS_READER;
    return S_OK;
  }
};

// Makes the object of a class id, provided the interface asked for is its own or IUnknown. Null
// means an unknown pairing or, for the MP4 and AVI renderers, no memory.
IUnknown* KvavMake(const CLSID& clsid, REFIID iid) {
  if (clsid == CLSID_KvFioModule) return iid == IID_IKvFioModule || iid == IID_IUnknown ? new KvavModule() : nullptr;
  if (clsid == kKvavReaderClass && (iid == IID_IKvReadFileClass || iid == IID_IUnknown)) return new KvavReaderClass();
  // Only renderers are left from here on, so one interface test serves them all.
  if (iid != IID_IKvRenderFileClass && iid != IID_IUnknown) return nullptr;
  if (clsid == kMp3RendererClassId) return NewMp3RendererClass();
  // Asking RendererClassId keeps the ids in one place, shared with GetClassInfo and the renderer's
  // own GetClassID.
  for (MuxContainer c : {MuxContainer::kMp4, MuxContainer::kAvi})
    if (clsid == RendererClassId(c)) return NewRendererClass(c);
  return nullptr;
}

}  // namespace
}  // namespace kvavfio

extern "C" PLATAPI HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
  if (ppv) *ppv = nullptr;
  // Unknown ids are turned away before a factory is asked for; KvavMake is then handed over as the
  // function that makes the objects.
  if (clsid != CLSID_KvFioModule && clsid != kvavfio::kKvavReaderClass &&
      clsid != kvavfio::RendererClassId(kvavfio::MuxContainer::kMp4) &&
      clsid != kvavfio::RendererClassId(kvavfio::MuxContainer::kAvi) && clsid != kvavfio::kMp3RendererClassId)
    return CLASS_E_CLASSNOTAVAILABLE;
  return FioClassFactory::Get(clsid, iid, ppv, kvavfio::KvavMake);
}
