/*
 * Implements IStream over a moveable global memory block. CreateStreamOnHGlobal wraps the handle
 * in a shared Block, and each HGlobalStream, clones included, holds that Block by shared_ptr next
 * to a seek position of its own. Stream methods that touch the data or the position take the
 * block's mutex first, then call into Block, whose methods do no locking of their own. Growth may
 * replace the handle, so Block keeps the current one and locks it afresh for each access. When the
 * last stream goes, Block frees the memory or trims it for the caller.
 */
#include "platform/com/stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/memory.h"

namespace {

// The memory block under a stream and its clones. The stream's size is kept
// here; the block may be larger while the stream grows, and is trimmed to
// the size whenever someone else may look at it.
class Block {
 public:
  Block(HGLOBAL handle, ULONGLONG size, bool deleteOnRelease)
      : handle_(handle), size_(size), capacity_(size), deleteOnRelease_(deleteOnRelease) {}
  // Runs when the last stream sharing the block is gone, so it needs no lock.
  ~Block() {
    if (deleteOnRelease_)
      GlobalFree(handle_);
    else
      Trim();
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  std::mutex& lock() { return lock_; }
  ULONGLONG size() const { return size_; }

  // Callers hold lock().
  HRESULT Read(ULONGLONG pos, void* out, ULONG cb, ULONG* got) {
    // A position at or past the end leaves nothing to read. With size 10 and position 8, a request
    // for 5 bytes gets 2.
    ULONGLONG avail = pos < size_ ? size_ - pos : 0;
    ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(cb, avail));
    if (n > 0) {
      auto* p = static_cast<BYTE*>(GlobalLock(handle_));
      if (!p) return E_FAIL;
      std::memcpy(out, p + pos, n);
      GlobalUnlock(handle_);
    }
    *got = n;
    return S_OK;
  }

  HRESULT Write(ULONGLONG pos, const void* data, ULONG cb) {
    if (pos > ~0ull - cb) return STG_E_MEDIUMFULL;
    ULONGLONG end = pos + cb;
    // Writing 5 bytes at position 15 of a 10-byte stream first grows it to 20, zeroing bytes 10 to
    // 19, and then lays the data over 15 to 19.
    if (end > size_) {
      HRESULT hr = Resize(end, false);
      if (FAILED(hr)) return hr;
    }
    auto* p = static_cast<BYTE*>(GlobalLock(handle_));
    if (!p) return E_FAIL;
    std::memcpy(p + pos, data, cb);
    GlobalUnlock(handle_);
    return S_OK;
  }

  // New bytes read as zeros. Growth by writes leaves room for more writes;
  // an explicit size is allocated exactly.
  HRESULT Resize(ULONGLONG size, bool exact) {
    if (size > static_cast<ULONGLONG>(SIZE_MAX) / 2) return STG_E_MEDIUMFULL;
    if (size > capacity_ || (exact && size != capacity_)) {
      SIZE_T want = static_cast<SIZE_T>(size);
      // Growing by half, and to at least 256 bytes, spares many small writes a reallocation each.
      // With a capacity of 1000, a write ending at 1001 asks for 1500. The size limit above keeps
      // this sum from wrapping.
      if (!exact && size > capacity_) want = std::max<SIZE_T>(want, std::max<SIZE_T>(capacity_ + capacity_ / 2, 256));
      // If the roomier block can't be had, the bare size is tried before giving up; size_ is still
      // unchanged then.
      if (!Realloc(want) && (want == size || !Realloc(static_cast<SIZE_T>(size)))) return STG_E_MEDIUMFULL;
    }
    if (size > size_) {
      auto* p = static_cast<BYTE*>(GlobalLock(handle_));
      if (!p) return E_FAIL;
      // Realloc does not ask for zeroed memory, so added bytes hold undefined contents until
      // cleared here.
      std::memset(p + size_, 0, static_cast<size_t>(size - size_));
      GlobalUnlock(handle_);
    }
    size_ = size;
    return S_OK;
  }

  // Sizes the block to the stream, so GlobalSize tells the stream's size.
  HGLOBAL Trim() {
    // A failed trim is tolerated: the contents stay intact and the block merely remains larger
    // than the stream.
    if (capacity_ != size_) Realloc(static_cast<SIZE_T>(size_));
    return handle_;
  }

 private:
  bool Realloc(SIZE_T bytes) {
    HGLOBAL h = GlobalReAlloc(handle_, bytes, GMEM_MOVEABLE);
    if (!h) return false;
    // The handle may differ from the old one, so it is stored together with the capacity, and only
    // on success.
    handle_ = h;
    capacity_ = bytes;
    return true;
  }

  std::mutex lock_;
  HGLOBAL handle_;
  ULONGLONG size_;
  ULONGLONG capacity_;
  bool deleteOnRelease_;
};

class HGlobalStream final : public PlatComObject<IStream> {
 public:
  HGlobalStream(std::shared_ptr<Block> block, ULONGLONG pos) : block_(std::move(block)), pos_(pos) {}

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(block_->lock());
    ULONG got = 0;
    HRESULT hr = block_->Read(pos_, pv, cb, &got);
    if (FAILED(hr)) return hr;
    pos_ += got;
    if (pcbRead) *pcbRead = got;
    return got < cb ? S_FALSE : S_OK;
  }

  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    // Leaving early means an empty write past the end does not grow the stream.
    if (cb == 0) return S_OK;
    std::lock_guard<std::mutex> lock(block_->lock());
    HRESULT hr = block_->Write(pos_, pv, cb);
    if (FAILED(hr)) return hr;
    pos_ += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
    std::lock_guard<std::mutex> lock(block_->lock());
    ULONGLONG base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = pos_; break;
      case STREAM_SEEK_END: base = block_->size(); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    LONGLONG d = move.QuadPart;
    // Negating as unsigned also works for the lowest LONGLONG, whose magnitude does not fit a
    // signed value. From base 10, a move of -3 gives 7, while -11 is refused and leaves the
    // position alone.
    ULONGLONG mag = d < 0 ? 0ull - static_cast<ULONGLONG>(d) : static_cast<ULONGLONG>(d);
    if (d < 0 ? mag > base : mag > ~0ull - base) return STG_E_INVALIDFUNCTION;
    pos_ = d < 0 ? base - mag : base + mag;
    if (newPos) newPos->QuadPart = pos_;
    return S_OK;
  }

  // The seek position stays put, so after shrinking it may lie past the end, where reads return no
  // bytes.
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    std::lock_guard<std::mutex> lock(block_->lock());
    return block_->Resize(size.QuadPart, true);
  }

  HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override {
    // The lock must not be held here: the copy calls Read and Write, which take it themselves, and
    // `to` may be a clone on the same non-recursive mutex.
    return Plat_StreamCopy(this, to, cb, pcbRead, pcbWritten);
  }

  // Memory streams are direct: nothing to commit or revert.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* st, DWORD) override {
    if (!st) return STG_E_INVALIDPOINTER;
    std::memset(st, 0, sizeof *st);
    // A memory block has no name to give.
    st->type = STGTY_STREAM;
    std::lock_guard<std::mutex> lock(block_->lock());
    st->cbSize.QuadPart = block_->size();
    st->grfMode = STGM_READWRITE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    ULONGLONG pos;
    {
      std::lock_guard<std::mutex> lock(block_->lock());
      // The clone starts at this position and moves independently afterwards, while writes through
      // either stream are seen by both.
      pos = pos_;
    }
    *out = new (std::nothrow) HGlobalStream(block_, pos);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  HGLOBAL Handle() {
    std::lock_guard<std::mutex> lock(block_->lock());
    // A later write or SetSize may resize the block again, so the size the caller sees holds only
    // until then.
    return block_->Trim();
  }

 private:
  ~HGlobalStream() override = default;

  std::shared_ptr<Block> block_;
  ULONGLONG pos_;  // guarded by the block's lock
};

}  // namespace

extern "C" HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  bool own = fDeleteOnRelease != FALSE;
  ULONGLONG size = 0;
  if (hGlobal) {
    size = GlobalSize(hGlobal);
  } else {
    hGlobal = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!hGlobal) return E_OUTOFMEMORY;
  }
  std::shared_ptr<Block> block;
  try {
    block = std::make_shared<Block>(hGlobal, size, own);
  } catch (const std::bad_alloc&) {
    if (own) GlobalFree(hGlobal);
    return E_OUTOFMEMORY;
  }
  *ppstm = new (std::nothrow) HGlobalStream(std::move(block), 0);
  return *ppstm ? S_OK : E_OUTOFMEMORY;
}

extern "C" HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal) {
  if (!phglobal) return E_INVALIDARG;
  *phglobal = nullptr;
  // The cast picks out streams made here; a null pstm or another IStream implementation gives null
  // and is refused.
  auto* s = dynamic_cast<HGlobalStream*>(pstm);
  if (!s) return E_INVALIDARG;
  *phglobal = s->Handle();
  return S_OK;
}
