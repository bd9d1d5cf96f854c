/*
 * Turns a run of CD sectors into a pull-style audio stream and feeds such a stream to the preview
 * engine. CCDAudioStream starts its sector reader while it is being constructed, and ReadFrames
 * then drains that reader strictly forward. CPlaySource wraps a stream for the engine: each engine
 * Read becomes one ReadFrames call, with the position advanced by what arrived. CdPreview_Start
 * joins the two in a fixed order, source first and then Play. Lifetimes run by reference count:
 * the source holds the stream, and the stream owns the reader.
 */
#include "cddrvs/kvcdx/cdaudiostream.h"

#include <cstring>
#include <new>

#include "platform/cd/cddae.h"
#include "platform/com/unknown.h"
#include "platform/threads/interlocked.h"
#include "platform/threads/thread.h"

namespace {

// 16 bytes of format fields plus the 2 bytes of cbSize; the copies and the comparison below all
// rely on this length.
constexpr DWORD kCdFormatBytes = 18;  // a WAVEFORMATEX up to its cbSize
constexpr DWORD kCdFrameBytes = 4;

class CCDAudioStream final : public PlatComObject<IKvReadAudioStream> {
 public:
  // The length comes from the sector count alone, before anything is read: 150 sectors give 150 *
  // 588 = 88200 frames. The cast widens before the multiplication, so a large count does not wrap
  // at 32 bits.
  CCDAudioStream(HKVCD drive, DWORD start, DWORD sectors, DWORD level)
      : thread_(GetCurrentThreadId()), frames_(static_cast<LONGLONG>(sectors) * KVCDAUDIO_FRAMES_PER_SECTOR) {
    format_.wFormatTag = WAVE_FORMAT_PCM;
    format_.nChannels = 2;
    format_.nSamplesPerSec = 44100;
    format_.nAvgBytesPerSec = 176400;
    format_.nBlockAlign = kCdFrameBytes;
    format_.wBitsPerSample = 16;
    format_.cbSize = 0;
    reader_ = new (std::nothrow) CKvReadAudio(level);
    // Without a reader the object still exists and reports its format and length; ReadFrames
    // answers E_FAIL.
    if (!reader_) return;
    // A reader that cannot start fails every read; the caller sees that.
    reader_->Initialize();
    const cdreadaudiotag request{0, drive, start, sectors, 65535, 0, 0};
    reader_->Start(&request);
  }

  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD* level) override {
    if (level) *level = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD* a, DWORD* b, DWORD* c) override {
    if (a) *a = 1;
    if (b) *b = static_cast<DWORD>(-1);
    if (c) *c = static_cast<DWORD>(-1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG* hundredNs) override {
    // Frames become 100-nanosecond units, rounded to nearest by the added 0.5: 75 sectors are
    // 44100 frames, one second, so 10000000.
    if (!hundredNs) return E_POINTER;
    *hundredNs = format_.nSamplesPerSec
                     ? static_cast<LONGLONG>(static_cast<double>(frames_) / format_.nSamplesPerSec * 10000000.0 + 0.5)
                     : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG* value) override {
    if (value) *value = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD threadId) override {
    thread_ = threadId;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetFrameLength(LONGLONG* frames) override {
    if (!frames) return E_POINTER;
    *frames = frames_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* buffer, DWORD size, DWORD* needed, void*, DWORD,
                                      DWORD* loopNeeded) override {
    const DWORD whole = format_.wFormatTag == WAVE_FORMAT_PCM || format_.wFormatTag == 3
                            ? kCdFormatBytes
                            : kCdFormatBytes + format_.cbSize;
    // The size is reported before the buffer is looked at, so a call with a null buffer serves as
    // a size query and a call with too small a buffer still learns what it needs.
    if (needed) *needed = whole;
    if (loopNeeded) *loopNeeded = 0;
    if (!buffer) return S_OK;
    if (size >= whole) {
      std::memcpy(buffer, &format_, kCdFormatBytes);
    } else if (size >= kCdFormatBytes) {
      std::memcpy(buffer, &format_, 16);
      buffer->cbSize = 0;
    } else {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TestFormat(const WAVEFORMATEX* format) override {
    // Byte-for-byte match over all 18 bytes, cbSize included; a format that differs only in a
    // derived field such as nAvgBytesPerSec is refused too.
    return format && std::memcmp(format, &format_, kCdFormatBytes) == 0 ? S_OK : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE GetFormatPointer(DWORD_PTR, const WAVEFORMATEX** format, DWORD_PTR) override {
    if (format) *format = &format_;
    return E_NOTIMPL;
  }
  // Sequential: the position is not used.
  HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG, void* buffer, DWORD frames, DWORD* read) override {
    // Cleared first so that the early failure below also leaves a defined count.
    if (read) *read = 0;
    if (!reader_) return E_FAIL;
    DWORD bytes = 0;
    const HRESULT hr = reader_->Read(buffer, frames * kCdFrameBytes, &bytes);
    // Counts whole frames only: 2352 bytes are 588 frames, and a remainder under 4 bytes would be
    // dropped from the count.
    const DWORD got = bytes / kCdFrameBytes;
    if (read) *read = got;
    read_ += got;
    // The reader answers a plain success with nothing at the end of the
    // stretch; a player needs the end told apart from more to come.
    if (hr == S_OK && got == 0 && frames) return S_FALSE;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetFileSpan(LONGLONG*, LONGLONG*, HANDLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CloseFileHandle(HANDLE) override { return S_OK; }

 private:
  ~CCDAudioStream() override {
    if (reader_) {
      // The reader is stopped before it is deleted, and it may be null when its allocation failed.
      reader_->Stop();
      delete reader_;
    }
  }

  DWORD thread_;
  const LONGLONG frames_;
  LONGLONG read_ = 0;
  CKvReadAudio* reader_ = nullptr;
  WAVEFORMATEX format_{};
};

// Adapts a readable audio stream to what the preview engine pulls from,
// keeping the stream's format, length and read position.
class CPlaySource final : public IKvPlaySource {
 public:
  CPlaySource(IKvReadAudioStream* stream, const WAVEFORMATEX* format, LONGLONG frames)
      : stream_(stream), frames_(frames) {
    // The format is copied, so the caller's structure need not outlive this call; the stream is
    // kept by a reference that the destructor gives back.
    std::memcpy(&format_, format, kCdFormatBytes);
    stream_->AddRef();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because refs_ no longer exists after the delete.
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE SetBufferSize(DWORD) override { return S_OK; }
  const WAVEFORMATEX* STDMETHODCALLTYPE GetFormat() override { return &format_; }
  HRESULT STDMETHODCALLTYPE Read(void* data, DWORD* frames) override {
    // `frames` carries the wanted count in and the delivered count out, so it is overwritten even
    // when the read fails.
    if (!frames) return E_POINTER;
    DWORD got = 0;
    const HRESULT hr = stream_->ReadFrames(position_, data, *frames, &got);
    *frames = got;
    // Advancing by the delivered count, not the wanted one, keeps the position right after a short
    // read.
    position_ += got;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetPrefetch(LONGLONG) override { return S_OK; }

 private:
  ~CPlaySource() { stream_->Release(); }

  // Starts at 1 for the creator, which CdPreview_Start releases at its end.
  volatile LONG refs_ = 1;
  IKvReadAudioStream* stream_;
  WAVEFORMATEX format_{};
  [[maybe_unused]] const LONGLONG frames_;
  LONGLONG position_ = 0;
};

}  // namespace

HRESULT CdAudioStream_Create(HKVCD drive, DWORD start, DWORD sectors, DWORD level, IKvReadAudioStream** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) CCDAudioStream(drive, start, sectors, level);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CdPreview_Start(CPlayEngine* engine, IKvReadAudioStream* stream, const WAVEFORMATEX* format,
                        LONGLONG frames) {
  if (!engine || !stream || !format) return E_POINTER;
  auto* source = new (std::nothrow) CPlaySource(stream, format, frames);
  if (!source) return E_OUTOFMEMORY;
  HRESULT hr = engine->SetSource(source);
  if (SUCCEEDED(hr)) hr = engine->Play();
  // Drops the creation reference on success and failure alike; after a successful start the
  // engine's own hold keeps the source alive.
  source->Release();
  return hr;
}
