/*
 * Puts an open file handle or a caller's memory block behind the COM stream interface, and wraps
 * another stream so that access is limited to a region. File and memory streams keep their own
 * position, so clones over the same handle or buffer move independently. The wrapper reads its
 * position back from the inner stream before each transfer, as others may have moved it. The
 * handle and the buffer are neither closed nor freed here and must outlive the streams. The
 * wrapper's file and memory creators build the inner stream first, then wrap it.
 */
#include "tarnk/core/files/streams.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/lasterror.h"
#include "tarnk/core/errors/errortable.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/streamstubs.h"

namespace {

// Hands out a new stream of type S; E_OUTOFMEMORY when there is no room.
template <class S, class... Args>
HRESULT NewStream(IStream** out, Args... args) {
  *out = new (std::nothrow) S(args...);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The position is kept here and set on the handle before each transfer, so clones can share one
// handle. Calls on that handle must not overlap, because setting the position and moving the bytes
// are two steps.
class FileStream final : public KvStreamStubs<IStream> {
 public:
  FileStream(HANDLE file, ULONGLONG position, ULONGLONG size) : file_(file), position_(position), size_(size) {}

  // At the end of the file ReadFile succeeds with zero bytes, so the result is S_OK with *read 0,
  // where the memory stream returns S_FALSE.
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
    return Transfer(read, [&](DWORD* done) { return ReadFile(file_, buffer, count, done, nullptr); });
  }
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG count, ULONG* written) override {
    HRESULT hr = Transfer(written, [&](DWORD* done) { return WriteFile(file_, buffer, count, done, nullptr); });
    // The size follows this stream's own writes; data that a clone appends does not move the end
    // used by Seek.
    size_ = std::max(size_, position_);
    return hr;
  }
  // A refused move leaves the position alone and still reports it. Moves from the start or the
  // current position may go past the end of the file, but a move from the end can just go back. An
  // unknown origin moves nothing and returns S_OK.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    HRESULT hr = S_OK;
    LONGLONG off = move.QuadPart;
    switch (origin) {
      case STREAM_SEEK_SET:
        if (off < 0) hr = STG_E_INVALIDFUNCTION;
        else position_ = static_cast<ULONGLONG>(off);
        break;
      case STREAM_SEEK_CUR:
        // A negative move is added as an unsigned value that wraps: from position 10, a move of -4
        // gives 6. The test keeps the sum from wrapping below zero.
        if (off < 0 && static_cast<ULONGLONG>(-off) > position_) hr = STG_E_INVALIDFUNCTION;
        else position_ += static_cast<ULONGLONG>(off);
        break;
      case STREAM_SEEK_END:
        if (off > 0 || static_cast<ULONGLONG>(-off) > size_) hr = STG_E_INVALIDFUNCTION;
        else position_ = size_ - static_cast<ULONGLONG>(-off);
        break;
      default:
        break;
    }
    if (newPosition) newPosition->QuadPart = position_;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
    if (!out) return E_POINTER;
    return NewStream<FileStream>(out, file_, position_, size_);
  }

 private:
  // One read or write at the position; the bytes moved are reported and
  // passed, also when the call fails.
  template <class Call>
  HRESULT Transfer(ULONG* reported, Call call) {
    // Starts at zero because a failed seek skips the call, and then no bytes may be reported or
    // passed.
    DWORD done = 0;
    BOOL ok = Seek() && call(&done);
    HRESULT hr = ok ? S_OK : KvErrorHandler_TranslateWin32Error(GetLastError());
    // A failed call must not look like success, even when the translated code is not negative.
    if (!ok && hr >= 0) hr = E_FAIL;
    if (reported) *reported = done;
    position_ += done;
    return hr;
  }
  BOOL Seek() {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(position_);
    return SetFilePointerEx(file_, at, nullptr, FILE_BEGIN);
  }
  HANDLE file_;
  ULONGLONG position_;
  ULONGLONG size_;
};

// A stream over a fixed buffer that cannot grow. The length marks the bytes that hold data and
// stays within the capacity, while the position may lie beyond the length.
class MemoryStream final : public KvStreamStubs<IStream> {
 public:
  MemoryStream(BYTE* buffer, ULONGLONG capacity, ULONGLONG length, ULONGLONG position)
      : buffer_(buffer), position_(position), capacity_(capacity), length_(std::min(length, capacity)) {}

  HRESULT STDMETHODCALLTYPE Read(void* out, ULONG count, ULONG* read) override {
    if (read) *read = 0;
    // S_FALSE is kept for a read that starts at or after the end; a read that is merely cut short
    // returns S_OK with a smaller count.
    if (position_ >= length_) return S_FALSE;
    ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(count, length_ - position_));
    if (n && !out) return STG_E_INVALIDPOINTER;
    std::memcpy(out, buffer_ + position_, n);
    position_ += n;
    if (read) *read = n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG count, ULONG* written) override {
    if (written) *written = 0;
    if (position_ >= capacity_) return S_FALSE;
    // After a seek past the data the gap is zeroed, so old buffer content does not turn up as
    // data. With length 10 and position 16, bytes 10 to 15 are cleared.
    if (position_ > length_) {
      std::memset(buffer_ + length_, 0, position_ - length_);
      length_ = position_;
    }
    // A write that reaches the capacity is cut and still returns S_OK, so the caller must look at
    // *written.
    ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(count, capacity_ - position_));
    if (n && !data) return STG_E_INVALIDPOINTER;
    std::memcpy(buffer_ + position_, data, n);
    position_ += n;
    length_ = std::max(length_, position_);
    if (written) *written = n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    HRESULT hr = S_OK;
    LONGLONG off = move.QuadPart;
    // Compared in signed 128-bit-safe form: positions stay within the capacity.
    auto within = [&](long double target) { return target >= 0 && target <= static_cast<long double>(capacity_); };
    switch (origin) {
      case STREAM_SEEK_SET:
        if (within(off)) position_ = static_cast<ULONGLONG>(off);
        else hr = STG_E_INVALIDFUNCTION;
        break;
      case STREAM_SEEK_CUR:
        if (within(static_cast<long double>(position_) + off)) position_ = position_ + static_cast<ULONGLONG>(off);
        else hr = STG_E_INVALIDFUNCTION;
        break;
      case STREAM_SEEK_END:
        // Measured from the end of the data, not of the buffer: with length 100, a move of -20
        // gives position 80.
        if (off <= 0 && within(static_cast<long double>(length_) + off)) position_ = length_ + static_cast<ULONGLONG>(off);
        else hr = STG_E_INVALIDFUNCTION;
        break;
      default:
        break;
    }
    if (newPosition) newPosition->QuadPart = position_;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
    if (!out) return E_POINTER;
    // The clone shares the bytes but has its own copy of the length, so later growth in one is not
    // seen by the other.
    return NewStream<MemoryStream>(out, buffer_, capacity_, length_, position_);
  }

 private:
  BYTE* buffer_;
  ULONGLONG position_;
  ULONGLONG capacity_;
  ULONGLONG length_;
};

// Limits an inner stream to the region from start_ to start_ + length_. Reads are cut or blanked
// at the region's end, while writes are held back just before its start and may extend it.
class ProtectedStream final : public KvStreamStubs<IKvProtectedStream> {
 public:
  // NULL detaches the inner stream. When the position cannot be read, the wrapper is left detached
  // as well, so later reads, writes and seeks are refused.
  HRESULT STDMETHODCALLTYPE Attach(IStream* inner) override {
    inner_ = PlatComPtr<IStream>(inner);
    position_ = 0;
    if (!inner_) return S_OK;
    HRESULT hr = Refresh();
    if (FAILED(hr)) {
      inner_ = nullptr;
      position_ = 0;
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE SetRegion(BOOL readLimit, BOOL writeLimit, ULONGLONG start, ULONGLONG length) override {
    readLimit_ = readLimit;
    writeLimit_ = writeLimit;
    start_ = start;
    length_ = length;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetReadMode(DWORD mode) override {
    mode_ = mode;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
    if (!inner_) return STG_E_READFAULT;
    if (!buffer) return STG_E_INVALIDPOINTER;
    if (read) *read = 0;
    // Reading needs a read limit and one of the two modes; otherwise the call succeeds with zero
    // bytes and leaves the buffer untouched.
    if (!readLimit_ || (mode_ != KVPSTREAM_CLIP && mode_ != KVPSTREAM_BLANK)) return S_OK;
    KV_RETURN_IF_FAILED(Refresh());
    ULONGLONG end = RegionEnd();
    if (position_ < start_) return STG_E_ACCESSDENIED;
    ULONG ask = count;
    // Take a region of 100 to 150, position 140 and a count of 20. Clip mode asks the inner stream
    // for 10 bytes and returns S_FALSE; blank mode reads all 20 and zeroes the last 10.
    if (mode_ == KVPSTREAM_CLIP) {
      if (position_ > end) return STG_E_ACCESSDENIED;
      ask = static_cast<ULONG>(std::min<ULONGLONG>(count, end - position_));
    }
    ULONG got = 0;
    HRESULT hr = inner_->Read(buffer, ask, &got);
    if (mode_ == KVPSTREAM_BLANK) {
      ULONGLONG keep = position_ >= end ? 0 : std::min<ULONGLONG>(got, end - position_);
      std::memset(static_cast<BYTE*>(buffer) + keep, 0, got - keep);
    }
    // Bytes that arrived are counted before the error is passed on, so the position stays right
    // after a partly failed read.
    position_ += got;
    if (read) *read = got;
    KV_RETURN_IF_FAILED(hr);
    return got < count ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG count, ULONG* written) override {
    if (!inner_) return STG_E_WRITEFAULT;
    if (!data) return STG_E_INVALIDPOINTER;
    if (written) *written = 0;
    KV_RETURN_IF_FAILED(Refresh());
    if (writeLimit_ && position_ < start_) return STG_E_ACCESSDENIED;
    ULONG put = 0;
    HRESULT hr = inner_->Write(data, count, &put);
    position_ += put;
    if (SUCCEEDED(hr)) {
      if (written) *written = count;
      // Data written past the end widens the region so that it can be read back: with start 100
      // and length 50, a write ending at 170 makes the length 70.
      if (readLimit_ && position_ > RegionEnd()) length_ = position_ - start_;
    }
    return hr;
  }
  // With either limit set, the caller's positions count from start_ while the inner stream gets
  // absolute ones: with start 100, a seek to 20 goes to 120 and reports 20.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    if (!inner_) return STG_E_INVALIDFUNCTION;
    bool relative = readLimit_ || writeLimit_;
    LONGLONG off = move.QuadPart;
    // Floating point keeps the sum of a large position and offset from wrapping before it is
    // checked.
    long double target;
    ULONGLONG end = RegionEnd();
    switch (origin) {
      case STREAM_SEEK_SET:
        target = static_cast<long double>(off) + (relative ? start_ : 0);
        // Clip mode refuses a target beyond the region, but blank mode allows it, since reads
        // there return zeros.
        if (readLimit_ && mode_ == KVPSTREAM_CLIP && target > end) return STG_E_INVALIDFUNCTION;
        break;
      case STREAM_SEEK_CUR: {
        HRESULT hr = Refresh();
        KV_RETURN_IF_FAILED(hr);
        target = static_cast<long double>(position_) + off;
        if (relative && target < start_) return STG_E_INVALIDFUNCTION;
        if (readLimit_ && target > end) return STG_E_INVALIDFUNCTION;
        break;
      }
      case STREAM_SEEK_END:
        // With a read limit the end is the region's end; without one, the inner stream finds its
        // own end.
        if (readLimit_) {
          target = static_cast<long double>(end) + off;
          if (off > 0 || target < start_) return STG_E_INVALIDFUNCTION;
        } else {
          ULARGE_INTEGER at{};
          inner_->Seek(move, STREAM_SEEK_END, &at);
          position_ = at.QuadPart;
          if (newPosition) newPosition->QuadPart = position_ - (relative ? start_ : 0);
          return S_OK;
        }
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    if (target < 0) return STG_E_INVALIDFUNCTION;
    LARGE_INTEGER abs;
    abs.QuadPart = static_cast<LONGLONG>(target);
    ULARGE_INTEGER at{};
    if (SUCCEEDED(inner_->Seek(abs, STREAM_SEEK_SET, &at))) position_ = at.QuadPart;
    if (newPosition) newPosition->QuadPart = position_ - (relative ? start_ : 0);
    return S_OK;
  }
  // The figures describe the whole inner stream, not the region.
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
    return inner_ ? inner_->Stat(stat, flags) : STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!inner_) return STG_E_INVALIDFUNCTION;
    PlatComPtr<IStream> innerClone;
    // The inner stream is cloned as well; sharing it would make both wrappers move one position.
    KV_RETURN_IF_FAILED(inner_->Clone(innerClone.put()));
    IKvProtectedStream* wrapper = nullptr;
    HRESULT hr = KvProtectedStream_CreateFromStream(innerClone.get(), &wrapper);
    *out = wrapper;
    return hr;
  }
 private:
  // A move of zero from the current place returns the inner position without changing it. Callers
  // must have checked that inner_ is set.
  HRESULT Refresh() {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER at{};
    HRESULT hr = inner_->Seek(zero, STREAM_SEEK_CUR, &at);
    if (SUCCEEDED(hr)) position_ = at.QuadPart;
    return hr;
  }
  // Stops at the largest value instead of wrapping: start 100 with length ~0ull would otherwise
  // end at 99, before its own start.
  ULONGLONG RegionEnd() const {
    return length_ > ~0ull - start_ ? ~0ull : start_ + length_;
  }

  PlatComPtr<IStream> inner_;
  // Absolute position in the inner stream, not counted from start_.
  ULONGLONG position_ = 0;
  ULONGLONG start_ = 0;
  ULONGLONG length_ = 0;
  BOOL readLimit_ = FALSE;
  BOOL writeLimit_ = FALSE;
  DWORD mode_ = KVPSTREAM_CLIP;
};

// Checks out before anything is made, then passes the stream built by make to the wrapper, which
// is left holding it.
template <class Make>
HRESULT Wrap(IKvProtectedStream** out, Make make) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  PlatComPtr<IStream> inner;
  KV_RETURN_IF_FAILED(make(inner.put()));
  return KvProtectedStream_CreateFromStream(inner.get(), out);
}

}  // namespace

extern "C" HRESULT KvCreateStreamFromFile(HANDLE file, IStream** out) {
  if (out) *out = nullptr;
  if (!file || file == INVALID_HANDLE_VALUE || !out) return E_INVALIDARG;
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  // The stream starts at byte 0, wherever the handle's own pointer stands. The size joins two
  // halves: high 1 and low 5 give 4294967301.
  return NewStream<FileStream>(out, file, ULONGLONG{0}, (static_cast<ULONGLONG>(high) << 32) | low);
}

// An empty buffer is refused, and a length above the capacity is lowered to it by the constructor.
extern "C" HRESULT KvCreateStreamFromMemory64(void* buffer, ULONGLONG capacity, ULONGLONG length, IStream** out) {
  if (out) *out = nullptr;
  if (!buffer || capacity == 0 || !out) return E_INVALIDARG;
  return NewStream<MemoryStream>(out, static_cast<BYTE*>(buffer), capacity, length, ULONGLONG{0});
}

extern "C" HRESULT KvCreateStreamFromMemory(void* buffer, DWORD capacity, DWORD length, IStream** out) {
  return KvCreateStreamFromMemory64(buffer, capacity, length, out);
}

extern "C" HRESULT KvProtectedStream_CreateFromStream(IStream* inner, IKvProtectedStream** out) {
  if (out) *out = nullptr;
  if (!inner || !out) return E_INVALIDARG;
  auto p = PlatComPtr<ProtectedStream>::Adopt(new (std::nothrow) ProtectedStream);
  if (!p) return E_OUTOFMEMORY;
  // On failure the smart pointer frees the new wrapper and *out stays NULL; ownership passes to
  // the caller after a successful attach.
  KV_RETURN_IF_FAILED(p->Attach(inner));
  *out = p.Detach();
  return S_OK;
}

extern "C" HRESULT KvProtectedStream_CreateFromFile(HANDLE file, IKvProtectedStream** out) {
  return Wrap(out, [&](IStream** s) { return KvCreateStreamFromFile(file, s); });
}

extern "C" HRESULT KvProtectedStream_CreateFromMemory(void* buffer, DWORD capacity, DWORD length,
                                                      IKvProtectedStream** out) {
  return Wrap(out, [&](IStream** s) { return KvCreateStreamFromMemory(buffer, capacity, length, s); });
}

extern "C" HRESULT KvProtectedStream_CreateFromMemory64(void* buffer, ULONGLONG capacity, ULONGLONG length,
                                                        IKvProtectedStream** out) {
  return Wrap(out, [&](IStream** s) { return KvCreateStreamFromMemory64(buffer, capacity, length, s); });
}
