// CProjectVideoStream: the render job's video source.
#include "video/projectvideostream.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/com/unknown.h"
#include "project/videoslots.h"
#include "video/framesupply.h"

namespace {

constexpr double kPvsTicks = 10000000.0;
// The block arrives with no length of its own, so a caller's videoFormat64 must have all 64 bytes
// readable.
constexpr DWORD kPvsFormatBlockBytes = 64;
constexpr DWORD kPvsInfoVideo = 2;

// One sink serves every stream. It is atomic because it may be set on one thread while a writer's
// thread reads frames.
std::atomic<KVRENDERFRAMESINK> g_streamFrameSink{nullptr};

// The header with its masks (bit fields) or its colour table.
DWORD PvsFormatBytes(const BITMAPINFOHEADER* h) {
  // A 40-byte header gives 40 + 12 = 52 bytes with bit fields, and 40 + 4 * 256 = 1064 with a full
  // colour table.
  if (h->biCompression == BI_BITFIELDS) return h->biSize + 12;
  return h->biSize + 4 * h->biClrUsed;
}

// Open must succeed before the stream is of use: until then GetFormat fails and ReadFrame answers
// S_FALSE. A writer asks for format, rate and count, then pairs each successful ReadFrame with a
// ReleaseFrame. Nothing here takes a lock, and position_ and held_ change with each read, so one
// thread at a time should use an object. Frame numbers passed in count from the start of the
// stream, not of the project.
class CProjectVideoStream final : public PlatComObject<IStream, IKvReadVideoStream> {
 public:
  HRESULT Open(tKVPROJECT* project, LONG index, const BITMAPINFOHEADER* bitmap, const BYTE* block, int64_t first,
               int64_t count, int64_t baseTime) {
    // ImageSize later reads a whole BITMAPINFOHEADER out of the copy, hence the least size. The
    // colour limit bounds how much is read from the caller's memory.
    if (bitmap == nullptr || bitmap->biSize < sizeof(BITMAPINFOHEADER) || bitmap->biClrUsed > 256) return E_INVALIDARG;
    try {
      const BYTE* b = reinterpret_cast<const BYTE*>(bitmap);
      bitmap_.assign(b, b + PvsFormatBytes(bitmap));
      // Without a block the open still succeeds, but the rate and length calls then fail and
      // ReadFrame yields no frames.
      if (block != nullptr) block_.assign(block, block + kPvsFormatBlockBytes);
    } catch (const std::bad_alloc&) {
      // An empty bitmap_ is what GetFormat takes as "not open", so a half-made copy must not stay
      // behind.
      bitmap_.clear();
      return E_OUTOFMEMORY;
    }
    project_ = project;
    index_ = index;
    first_ = first;
    count_ = count;
    position_ = 0;
    baseTime_ = baseTime;
    // Asked once here; video added to or removed from the project later does not change what
    // ReadFrame answers.
    hasVideo_ = Project_GetVideo(project, nullptr) != FALSE;
    return S_OK;
  }

  // IStream: positions in frames scaled by the image size.
  HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG* read) override {
    // At or past the end this is an ordinary end of stream, S_OK with zero bytes. Before it,
    // pixels are to be had through ReadFrame only.
    if (read) *read = 0;
    return position_ >= count_ ? S_OK : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    const int64_t size = ImageSize();
    if (size != 0) {
      // The division cuts to whole frames: with an image size of 1000, a move of 2500 from the
      // start gives frame 2, reported back as byte 2000. An image size of zero leaves the position
      // alone and reports 0. The result is not held within 0 and count_.
      const int64_t frames = move.QuadPart / size;
      switch (origin) {
        case STREAM_SEEK_SET: position_ = frames; break;
        case STREAM_SEEK_CUR: position_ += frames; break;
        case STREAM_SEEK_END: position_ = count_ + frames; break;
        default: break;
      }
    }
    if (newPosition) newPosition->QuadPart = ULONGLONG(position_ * size);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

  // IKvMediaStream.
  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD* level) override {
    if (level) *level = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD* a, DWORD* b, DWORD* c) override {
    if (a) *a = kPvsInfoVideo;
    if (b) *b = 0;
    if (c) *c = 0;
    return S_OK;
  }
  // Rounded to the nearest 100 ns: cutting to whole seconds would make a
  // 29-frame stream at 30 frames per second last nothing.
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG* duration) override {
    // 29 frames at 30 per second give 9,666,667 units. A zero rate is refused before it can
    // divide.
    const double rate = Rate();
    if (duration == nullptr || block_.empty() || rate == 0.0) return E_FAIL;
    *duration = std::llround(double(count_) / rate * kPvsTicks);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG* baseTime) override {
    if (baseTime) *baseTime = baseTime_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }

  // IKvReadVideoStream.
  HRESULT STDMETHODCALLTYPE GetFrameSource(IUnknown** source) override {
    if (source) *source = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetFrameRate(double* rate) override {
    if (rate == nullptr || block_.empty()) return E_FAIL;
    *rate = Rate();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFrameCount(LONGLONG* count) override {
    if (count) *count = count_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFormat(BITMAPINFOHEADER* format, DWORD size, DWORD* needed, BYTE* block,
                                      DWORD blockSize, DWORD* blockNeeded) override {
    if (bitmap_.empty()) return E_FAIL;
    HRESULT hr = S_OK;
    const DWORD length = DWORD(bitmap_.size());
    // The sizes are stored before any copying, so a caller can pass null buffers to learn them, or
    // read them after E_OUTOFMEMORY. The two parts are independent: a short buffer for one does
    // not stop the other from being filled.
    if (needed) *needed = length;
    if (format) {
      if (size >= length) {
        std::memcpy(format, bitmap_.data(), length);
      } else {
        hr = E_OUTOFMEMORY;
      }
    }
    if (blockNeeded) *blockNeeded = kPvsFormatBlockBytes;
    if (block && !block_.empty()) {
      if (blockSize < kPvsFormatBlockBytes) {
        hr = E_OUTOFMEMORY;
      } else {
        std::memcpy(block, block_.data(), kPvsFormatBlockBytes);
      }
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE ReadFrame(LONGLONG frame, void** pixels, LONG* stride, BITMAPINFOHEADER**, DWORD,
                                      LONGLONG* frameRead, DWORD flags, void* directTarget) override {
    if (frameRead) *frameRead = 0;
    // S_FALSE tells the writer there is no frame here, as opposed to a failure.
    if (frame >= count_ || frame < 0 || !hasVideo_ || block_.empty()) return S_FALSE;
    // Only one record is remembered, so a frame has to be released before the next one is read.
    held_ = nullptr;
    // With first_ 100 and count_ 50, frames 0 to 49 are composed from project frames 100 to 149.
    const HRESULT hr = Engine_RenderFromCookedSlices(project_, first_ + frame, index_, nullptr, pixels, stride,
                                                     &held_, nullptr, flags, directTarget);
    // Any result but S_OK, other success codes included, goes back without telling the sink or
    // moving the position.
    if (hr != S_OK) return hr;
    // Loaded once into a local, so the pointer tested is the one called even if the sink is
    // cleared meanwhile. It gets the running position, not `frame`: three reads in a fresh
    // three-frame stream report 0, 1 and 2, the last one flagged.
    if (KVRENDERFRAMESINK sink = g_streamFrameSink.load()) sink(position_, position_ == count_ - 1);
    if (frameRead) *frameRead = frame;
    ++position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseFrame(void* pixels) override {
    // A null pointer releases nothing and keeps the held record.
    if (pixels != nullptr) {
      VideoFrames_ReleaseFor(project_, index_, held_);
      held_ = nullptr;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved18(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDecodeScale(DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved20(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDirectFormat(DWORD* format, DWORD* variant) override {
    if (format) *format = 0;
    if (variant) *variant = 0;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetPlaybackRate(double* rate) override {
    if (rate) *rate = 1.0;
    return S_OK;
  }

 private:
  double Rate() const {
    double rate = 0.0;
    // The rate is a double in bytes 16 to 23 of the block, copied out because a byte buffer
    // promises no alignment for a double. Without a block the rate is 0.
    if (block_.size() >= 24) std::memcpy(&rate, block_.data() + 16, sizeof rate);
    return rate;
  }
  int64_t ImageSize() const {
    return bitmap_.size() >= sizeof(BITMAPINFOHEADER)
               ? int64_t(reinterpret_cast<const BITMAPINFOHEADER*>(bitmap_.data())->biSizeImage)
               : 0;
  }

  std::vector<BYTE> bitmap_;
  std::vector<BYTE> block_;
  // A plain pointer that is never released here; the project must outlive the reads and releases.
  tKVPROJECT* project_ = nullptr;
  LONG index_ = 0;
  int64_t first_ = 0;
  int64_t count_ = 0;
  // Moved by Seek and by each successful read. It does not choose the frame composed; ReadFrame's
  // argument does.
  int64_t position_ = 0;
  struct tKVFRAMEBUF* held_ = nullptr;
  int64_t baseTime_ = 0;
  bool hasVideo_ = false;
};

}  // namespace

IStream* ProjectVideoStream_Construct() {
  return static_cast<IStream*>(new (std::nothrow) CProjectVideoStream());
}

HRESULT ProjectVideoStream_Open(IStream* object, tKVPROJECT* project, LONG streamIndex,
                                const BITMAPINFOHEADER* bitmapFormat, const BYTE* videoFormat64, int64_t firstFrame,
                                int64_t frameCount, DWORD, int64_t baseTime) {
  // The cast gives null for a null pointer as well as for another class, so both end as
  // E_INVALIDARG.
  auto* stream = dynamic_cast<CProjectVideoStream*>(object);
  if (stream == nullptr) return E_INVALIDARG;
  return stream->Open(project, streamIndex, bitmapFormat, videoFormat64, firstFrame, frameCount, baseTime);
}

HRESULT ProjectVideoStream_Create(tKVPROJECT* project, LONG streamIndex, const BITMAPINFOHEADER* bitmapFormat,
                                  const BYTE* videoFormat64, int64_t firstFrame, int64_t frameCount, DWORD reserved,
                                  int64_t baseTime, IKvReadVideoStream** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto object = PlatComPtr<IStream>::Adopt(ProjectVideoStream_Construct());
  if (object == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = ProjectVideoStream_Open(object.get(), project, streamIndex, bitmapFormat, videoFormat64, firstFrame,
                                       frameCount, reserved, baseTime);
  IKvMediaStream* media = nullptr;
  // This takes a second reference, so dropping the first one below leaves the caller's. After a
  // failed open there is no second, and the same line destroys the object.
  if (SUCCEEDED(hr)) hr = object->QueryInterface(IID_IKvMediaStream, reinterpret_cast<void**>(&media));
  object = nullptr;
  if (FAILED(hr)) return hr;
  *out = static_cast<IKvReadVideoStream*>(media);
  return S_OK;
}

// Null turns the calls off. A read that has already loaded the old sink may still call it after
// this returns.
void ProjectVideoStream_SetRenderFrameSink(KVRENDERFRAMESINK sink) { g_streamFrameSink.store(sink); }
