// Reader classes of the WAV, Wave64 and AIFF plug-in: files are recognised
// by their header; the format and sample layout come from the kernel's wave
// headers, and frames are handed out in little-endian order.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "platform/com/unknown.h"
#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/threads/handle.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/fioplugin.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/loopchunk.h"
#include "tarnk/core/text/format.h"
#include "tarnk/media/meta/metainterfaces.h"
#include "tarnk/media/riff64.h"
#include "tarnk/media/waveheader.h"
#include "plugins/fileio/kvmediafio/mediaformats.h"
#include "tarnk/dsp/kernels/sampletype.h"

namespace kvmediafio {
namespace {

// Recognises and opens audio files and gives out their frames as little-endian samples.
// Reader::TestHeader checks the first bytes, and Reader::Open takes the format from ReadFormat and
// builds a MediaFile, which owns the file handle and the format block. An AudioStream keeps its
// MediaFile alive and sends reads to MediaFile::ReadFrames, so the streams of a file share one
// handle, guarded by lock_. Reopen swaps handle, format and data offset together, and streams
// already open then read the new file. Loop records, markers and summary text are read when asked
// for.
enum Layout { kAsStored, kBigEndian, kSigned8 };

// The format of a file as its samples are handed out: AIFF samples are
// big-endian (or signed 8-bit); they are handed out as the little-endian PCM
// the format then names.
// The header is read through the reader's own handle: opening the file once
// more for it cost as much as the read.
WAVEFORMATEX* ReadFormat(HANDLE file, ULONGLONG* frames, ULONGLONG* offset, Layout* layout) {
  // The block is allocated for the caller: it is released with std::free here on refusal, and
  // otherwise by the MediaFile that takes it over.
  WAVEFORMATEX* format = KvGetHandleWfx(file, frames, offset);
  if (!format) return nullptr;
  // Later code multiplies and divides by nBlockAlign, so a format with a zero there is refused as
  // if unreadable.
  if (!format->nBlockAlign) {
    std::free(format);
    return nullptr;
  }
  *layout = kAsStored;
  if (format->wFormatTag == WAVE_FORMAT_KV_PCMBE) *layout = kBigEndian;
  if (format->wFormatTag == WAVE_FORMAT_KV_PCM8S) *layout = kSigned8;
  // The layout is taken from the tag before the tag is overwritten; from here on it is the only
  // sign that the bytes need converting. With cbSize at 0 the format is just its 18-byte header.
  if (*layout != kAsStored) {
    format->wFormatTag = WAVE_FORMAT_PCM;
    format->cbSize = 0;
  }
  return format;
}

// Last write time of whatever file is now at the path, which need not be the one a reader holds
// open. A file that cannot be opened gives a zero time.
FILETIME WriteTime(LPCWSTR path) {
  FILETIME t{};
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return t;
  GetFileTime(h, nullptr, nullptr, &t);
  CloseHandle(h);
  return t;
}

// The length is tested first, so that the comparisons stay inside the bytes given. RIFF and FORM
// headers need 12 bytes: a 4-byte id, a 4-byte size and a 4-byte type. Wave64 uses 16-byte ids and
// an 8-byte size, so its type starts at byte 24 and ends at 40.
bool Recognises(Format format, const BYTE* h, DWORD n) {
  switch (format) {
    case kWav: return n >= 12 && !std::memcmp(h, "RIFF", 4) && !std::memcmp(h + 8, "WAVE", 4);
    case kW64:
      return n >= 40 && !std::memcmp(h, &KVGUID_RIFF64_RIFF, 16) && !std::memcmp(h + 24, &KVGUID_W64_WAVE, 16);
    default:
      return n >= 12 && !std::memcmp(h, "FORM", 4) && (!std::memcmp(h + 8, "AIFF", 4) || !std::memcmp(h + 8, "AIFC", 4));
  }
}

class MediaFile;
IKvReadAudioStream* NewAudioStream(MediaFile* file);

// One open file, its format and the place of its samples. It owns the handle and the format block,
// and closes and frees them at the end. A MediaFile built with INVALID_HANDLE_VALUE starts closed:
// it can tell its format and length, but needs Reopen before frames can be read.
class MediaFile final : public PlatComObject<IKvReadFile, IKvMediaFile, IKvReadMeta> {
 public:
  MediaFile(Format kind, LPCWSTR path, HANDLE file, WAVEFORMATEX* format, ULONGLONG frames, ULONGLONG dataOffset,
            Layout layout)
      : kind_(kind), path_(path), file_(file), format_(format), frames_(frames), dataOffset_(dataOffset),
        layout_(layout) {
    // Noted from the handle, not the path, so it belongs to the file whose header was read;
    // NeedsReopen compares against it.
    GetFileTime(file_, nullptr, nullptr, &written_);
  }

  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* buffer, DWORD size, DWORD* needed) override {
    // The fixed header is 18 bytes and cbSize counts what follows: 18 for plain PCM, 40 for an
    // extensible format with 22 extra bytes. The size is reported even when the buffer is missing
    // or too small.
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
    // Reading at or past the end is S_FALSE with no frames, not an error; LoopSink::Render ends
    // its copy on this.
    if (start >= frames_) return S_FALSE;
    // Cuts the request at the end of the audio data, so chunks stored after it are not read as
    // samples. With 1000 frames, a request for 8192 at 900 becomes 100; the difference is below
    // the DWORD asked for, so the cast loses nothing.
    if (frames > frames_ - start) frames = static_cast<DWORD>(frames_ - start);
    DWORD align = format_->nBlockAlign;
    if (!align) return KVERR_FILECORRUPT;
    // The file position is shared: a seek and its read go together.
    std::lock_guard<std::mutex> hold(lock_);
    if (file_ == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
    LARGE_INTEGER at;
    // Frames become bytes counted from the start of the data: with data at 44 and 4-byte frames,
    // frame 900 is at 44 + 3600 = 3644.
    at.QuadPart = static_cast<LONGLONG>(dataOffset_ + start * align);
    if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN)) return KVERR_FILEREAD;
    DWORD got = 0;
    if (!ReadFile(file_, buffer, frames * align, &got, nullptr)) return KVERR_FILEREAD;
    if (layout_ == kBigEndian) Swap(buffer, got);
    // Flipping the top bit moves signed 8-bit samples to the unsigned range of 8-bit PCM: 0x80
    // (-128) becomes 0x00, silence 0x00 becomes 0x80, and 0x7F becomes 0xFF.
    if (layout_ == kSigned8)
      for (DWORD i = 0; i < got; ++i) static_cast<BYTE*>(buffer)[i] ^= 0x80;
    // Counts whole frames only: 4002 bytes of 4-byte frames give 1000.
    if (read) *read = got / align;
    return S_OK;
  }

  // IKvMediaFile: one audio stream.
  HRESULT STDMETHODCALLTYPE GetFileInfo(IKvFileInfo** out) override {
    if (!out) return E_POINTER;
    *out = NewFileInfo(kind_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemText(LPWSTR buffer, int capacity, LONG stream, DWORD kind) override {
    if (!buffer || capacity <= 0) return E_INVALIDARG;
    buffer[0] = 0;
    if (stream != 0) return E_INVALIDARG;
    if (kind != 2) return S_FALSE;  // no stream names, no tempo text
    WCHAR channels[32];
    if (format_->nChannels <= 2)
      KvPrintF(channels, 32, u"%s", format_->nChannels == 1 ? u"Mono" : u"Stereo");
    else
      KvPrintF(channels, 32, u"%u Channels", format_->nChannels);
    // For a 16-bit stereo file at 44100 Hz the text is "44100 Hz, 16 Bit, Stereo, PCM".
    KvPrintF(buffer, capacity, u"%u Hz, %u Bit, %s, %s", format_->nSamplesPerSec, format_->wBitsPerSample, channels,
             IsFloat() ? u"Float" : u"PCM");
    return S_OK;
  }
  // Only the handle goes; format, length and path stay for later questions and for Reopen. A
  // second call finds no handle and does nothing.
  HRESULT STDMETHODCALLTYPE Close() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    return S_OK;
  }
  // The first description after an open reads the loop record through the
  // handle just opened (a project of many loops describes every file as it
  // opens it); later ones read the file at its path, which a loop edit may
  // have replaced since.
  HRESULT ReadLoopRecord(BYTE* record) {
    {
      // The lock covers the flag and the read through file_, so that Close or another thread's
      // seek cannot come in between. It is given up before the read by path, which does not use
      // the handle.
      std::lock_guard<std::mutex> hold(lock_);
      const bool fresh = fresh_;
      fresh_ = false;
      if (fresh && file_ != INVALID_HANDLE_VALUE) return KvLoopChunk_ReadOpen(file_, record);
    }
    return KvLoopChunk_Read(path_.c_str(), record);
  }
  // Closed, or rewritten since it was read.
  DWORD STDMETHODCALLTYPE NeedsReopen() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (file_ == INVALID_HANDLE_VALUE) return 1;
    // If the file is gone or cannot be opened, the time is zero and so differs from any real time
    // noted at opening, which counts as rewritten.
    const FILETIME now = WriteTime(path_.c_str());
    return now.dwLowDateTime != written_.dwLowDateTime || now.dwHighDateTime != written_.dwHighDateTime ? 1 : 0;
  }
  // The file is read again: it may have been rewritten while closed.
  HRESULT STDMETHODCALLTYPE Reopen(DWORD, DWORD) override {
    // The new file is opened and its header parsed before any member changes, so a failure leaves
    // the reader as it was.
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return KVERR_NOTFOUND;
    ULONGLONG frames = 0, offset = 0;
    Layout layout = kAsStored;
    WAVEFORMATEX* format = ReadFormat(file, &frames, &offset, &layout);
    if (!format) {
      CloseHandle(file);
      return KVERR_FILECORRUPT;
    }
    // Everything that describes the file changes under one lock, so ReadFrames cannot pair the new
    // handle with the old offset or layout. Freeing format_ ends the life of pointers handed out
    // by AudioStream::GetFormatPointer.
    std::lock_guard<std::mutex> hold(lock_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    std::free(format_);
    GetFileTime(file, nullptr, nullptr, &written_);
    file_ = file;
    fresh_ = true;
    format_ = format;
    frames_ = frames;
    dataOffset_ = offset;
    layout_ = layout;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPath(LPWSTR buffer, int capacity) override {
    if (!buffer || capacity <= 0) return E_INVALIDARG;
    // The terminating null needs a place too: a path of 10 characters takes a capacity of 11.
    if (static_cast<size_t>(capacity) <= path_.size()) return KVERR_BUFFERTOOSMALL;
    std::memcpy(buffer, path_.c_str(), (path_.size() + 1) * sizeof(WCHAR));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamDescription(KVMEDIASTREAMDESC* desc, LONG stream, DWORD) override {
    if (!desc) return E_POINTER;
    if (stream != 0) return E_INVALIDARG;
    // The size is set even when the format is not copied, so a caller can ask once with no buffer
    // and again with one that is large enough.
    desc->formatSize = 18u + format_->cbSize;
    if (desc->format && desc->formatCapacity >= desc->formatSize) std::memcpy(desc->format, format_, desc->formatSize);
    // Cleared first, so a file without a loop record is described with an all-zero loop block.
    // When there is one, two DWORDs go in front and the record follows at byte 8.
    std::memset(desc->loop, 0, sizeof desc->loop);
    BYTE record[KVLOOPCHUNK_BYTES];
    if (ReadLoopRecord(record) == S_OK) {
      const DWORD head[2] = {32, 1};
      std::memcpy(desc->loop, head, 8);
      std::memcpy(desc->loop + 8, record, KVLOOPCHUNK_BYTES);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamType(LONG stream, DWORD* type, LONG* ordinal) override {
    if (stream != 0) return E_INVALIDARG;
    if (type) *type = KVMEDIATYPE_AUDIO;
    if (ordinal) *ordinal = 0;
    return S_OK;
  }
  // The stream is set to -1 before the test, so a failed search leaves no usable number. The one
  // match is audio stream 0.
  HRESULT STDMETHODCALLTYPE FindStream(LONG ordinal, DWORD type, LONG* stream) override {
    if (!stream) return E_POINTER;
    *stream = -1;
    if (ordinal != 0 || type != KVMEDIATYPE_AUDIO) return KVERR_NOTFOUND;
    *stream = 0;
    return S_OK;
  }
  // The samples are handed out only as the file holds them (big-endian AIFF
  // as little-endian PCM): any other format asked for needs a codec.
  HRESULT STDMETHODCALLTYPE PrepareStream(LONG stream, DWORD, DWORD, const KVMEDIAOPENPARAMS* params) override {
    if (stream != 0) return E_INVALIDARG;
    if (!params || !params->hasFormat) return S_OK;
    WAVEFORMATEX asked;
    std::memcpy(&asked, params->format, 18);
    // The average byte rate and any extension are not compared. The tag must match exactly, so
    // plain PCM asked of a file with an extensible format is refused even when the samples are
    // alike.
    const bool same = asked.wFormatTag == format_->wFormatTag && asked.nChannels == format_->nChannels &&
                      asked.nSamplesPerSec == format_->nSamplesPerSec &&
                      asked.wBitsPerSample == format_->wBitsPerSample && asked.nBlockAlign == format_->nBlockAlign;
    return same ? S_OK : KVERR_CODECOPEN;
  }
  HRESULT STDMETHODCALLTYPE OpenStream(IUnknown** out, LONG, LONG stream, DWORD, DWORD,
                                       const KVMEDIAOPENPARAMS* params) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    KV_RETURN_IF_FAILED(PrepareStream(stream, 0, 0, params));
    *out = NewAudioStream(this);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMeta(IUnknown** out) override {
    if (!out) return E_POINTER;
    *out = NewMeta(kind_, path_.c_str());
    return S_OK;
  }

  // The reader object hands out the markers as GetMeta's object does; the
  // other kinds are "none".
  HRESULT STDMETHODCALLTYPE GetMarkersStream(IStream** out) override {
    return ReadMarkersStream(kind_, path_.c_str(), out);
  }
  HRESULT STDMETHODCALLTYPE GetKind2Stream(IStream** out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE Reserved5(IStream** out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE GetItemText(DWORD id, LPWSTR buffer, int capacity) override {
    return ReadItemText(kind_, path_.c_str(), id, buffer, capacity);
  }
  HRESULT STDMETHODCALLTYPE GetSummaryStream(IStream** out) override { return None(out); }

  // What the audio stream reads.
  ULONGLONG frames() const { return frames_; }
  const WAVEFORMATEX* format() const { return format_; }
  // Gives the place of the raw samples in the file, for a caller that reads them without
  // ReadFrames. The handle is newly opened and belongs to the caller, so its position is
  // independent of file_; AudioStream::CloseFileHandle closes it.
  HRESULT Span(LONGLONG* offset, LONGLONG* length, HANDLE* file) {
    std::lock_guard<std::mutex> hold(lock_);
    // Raw bytes are of use only when they equal what ReadFrames would give, so converted layouts
    // are refused, and AIFF files with them.
    if (layout_ != kAsStored || kind_ == kAiff) return E_NOTIMPL;
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
    *offset = static_cast<LONGLONG>(dataOffset_);
    *length = static_cast<LONGLONG>(frames_ * format_->nBlockAlign);
    *file = h;
    return S_OK;
  }

 private:
  ~MediaFile() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    std::free(format_);
  }
  static HRESULT None(IStream** out) {
    if (out) *out = nullptr;
    return S_OK;
  }
  bool IsFloat() const {
    if (format_->wFormatTag == 3) return true;
    // An extensible format names its real type in SubFormat, which is present only when at least
    // 22 bytes follow the header.
    if (format_->wFormatTag != WAVE_FORMAT_EXTENSIBLE || format_->cbSize < 22) return false;
    const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format_);
    return x->SubFormat.Data1 == 3;
  }
  // Reverses the bytes of each sample in place, by sample and not by frame. A 24-bit sample 12 34
  // 56 becomes 56 34 12: the outer bytes change places and the middle one stays. An incomplete
  // sample at the end is left alone, and single bytes have no order to change.
  void Swap(void* buffer, DWORD bytes) {
    DWORD sample = format_->wBitsPerSample / 8;
    BYTE* p = static_cast<BYTE*>(buffer);
    if (sample < 2) return;
    for (DWORD i = 0; i + sample <= bytes; i += sample)
      for (DWORD a = 0, b = sample - 1; a < b; ++a, --b) std::swap(p[i + a], p[i + b]);
  }

  Format kind_;
  std::u16string path_;
  std::mutex lock_;
  HANDLE file_;
  bool fresh_ = true;  // not described since opened
  WAVEFORMATEX* format_;
  ULONGLONG frames_;
  ULONGLONG dataOffset_;
  Layout layout_;
  FILETIME written_{};
};

// The audio stream of a file: its frames through the reader object, which
// it keeps alive.
class AudioStream final : public PlatComObject<IKvReadAudioStream> {
 public:
  explicit AudioStream(MediaFile* file) : file_(file) {}

  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD* level) override {
    if (level) *level = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD* a, DWORD* b, DWORD* c) override {
    if (a) *a = 1;
    if (b) *b = 0;
    if (c) *c = 0;
    return S_OK;
  }
  // Length in units of 100 ns. Adding half the rate before dividing rounds to nearest: one frame
  // at 44100 Hz is 226.76 units and gives 227, where cutting off would give 226. A rate of zero
  // gives 0 instead of a division by zero.
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG* hundredNs) override {
    if (!hundredNs) return E_POINTER;
    const DWORD rate = file_->format()->nSamplesPerSec;
    // Rounded; 128-bit so that long files at high rates cannot overflow.
    *hundredNs = rate ? static_cast<LONGLONG>((static_cast<unsigned __int128>(file_->frames()) * 10000000u + rate / 2) /
                                              rate)
                      : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG* value) override {
    if (value) *value = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFrameLength(LONGLONG* frames) override {
    if (!frames) return E_POINTER;
    *frames = static_cast<LONGLONG>(file_->frames());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* buffer, DWORD size, DWORD* needed, void* loopBlock,
                                      DWORD loopSize, DWORD* loopNeeded) override {
    HRESULT hr = static_cast<IKvReadFile*>(file_.get())->GetFormat(buffer, size, needed);
    // The reader answers a null buffer with KVERR_BUFFERTOOSMALL after setting the size; here that
    // counts as success. A real buffer that is too small still fails.
    if (!buffer && hr == KVERR_BUFFERTOOSMALL) hr = S_OK;  // a size query
    if (loopBlock) std::memset(loopBlock, 0, loopSize);
    if (loopNeeded) *loopNeeded = 0;
    return hr;
  }
  // Compares the whole 18-byte header, average byte rate and cbSize included, but not the
  // extension behind it.
  HRESULT STDMETHODCALLTYPE TestFormat(const WAVEFORMATEX* format) override {
    return format && !std::memcmp(format, file_->format(), 18) ? S_OK : E_UNEXPECTED;
  }
  // The pointer leads into the reader's own format block: callers must not free it, nor use it
  // after the file is reopened or released.
  HRESULT STDMETHODCALLTYPE GetFormatPointer(DWORD_PTR, const WAVEFORMATEX** format, DWORD_PTR) override {
    if (format) *format = file_->format();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) override {
    if (read) *read = 0;
    // Checked while still signed: as an unsigned number a negative position would be a huge one
    // and pass for the end of the file.
    if (position < 0) return E_INVALIDARG;
    return static_cast<IKvReadFile*>(file_.get())->ReadFrames(static_cast<ULONGLONG>(position), buffer, frames, read);
  }
  // The handle is set to invalid first, so a caller whose request is refused has nothing to close.
  HRESULT STDMETHODCALLTYPE GetFileSpan(LONGLONG* offset, LONGLONG* length, HANDLE* file) override {
    if (!offset || !length || !file) return E_POINTER;
    *file = INVALID_HANDLE_VALUE;
    return file_->Span(offset, length, file);
  }
  HRESULT STDMETHODCALLTYPE CloseFileHandle(HANDLE file) override {
    return file != INVALID_HANDLE_VALUE && file && CloseHandle(file) ? S_OK : E_INVALIDARG;
  }

 private:
  ~AudioStream() override = default;
  PlatComPtr<MediaFile> file_;
};

IKvReadAudioStream* NewAudioStream(MediaFile* file) { return new AudioStream(file); }

// Class object for one format. It keeps no state about the files it opens, so one Reader can open
// any number of them.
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
  // A path alone is never enough: files are recognised by their header in TestHeader.
  HRESULT STDMETHODCALLTYPE TestPath(LPCWSTR) override { return KVERR_UNSUPPORTEDFORMAT; }
  HRESULT STDMETHODCALLTYPE Open(IUnknown** out, HANDLE file, LPCWSTR path, DWORD) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    ULONGLONG frames = 0, offset = 0;
    Layout layout = kAsStored;
    // Opened without the manager's handle, the header is read through one
    // of the reader's own.
    const bool given = file && file != INVALID_HANDLE_VALUE;
    HANDLE own = given ? INVALID_HANDLE_VALUE
                       : CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    WAVEFORMATEX* format = ReadFormat(given ? file : own, &frames, &offset, &layout);
    if (own != INVALID_HANDLE_VALUE) CloseHandle(own);
    if (!format) return KVERR_FILECORRUPT;
    *out = static_cast<IKvReadFile*>(new MediaFile(format_, path, file, format, frames, offset, layout));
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

// The caller receives the new object's first reference.
IUnknown* NewReaderClass(Format format) { return static_cast<IKvReadFileClass*>(new Reader(format)); }

}  // namespace kvmediafio
