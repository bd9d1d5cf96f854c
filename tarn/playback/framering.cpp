/*
 * Stores frames in a circular block and addresses them by 64-bit position, where start_ is the
 * position of the frame at read_. Appends go through GetWritePointer, which hands out contiguous
 * room and moves write_ at once; Write, Extend and Read loop because a range may be split at the
 * physical end. Discard moves read_ and start_ together, and Grow copies the held frames into a
 * larger block in order. Pointers handed out earlier go stale once Grow or Init replaces the
 * block.
 */
#include "playback/framering.h"

#include <cstring>
#include <new>

#include "platform/memory.h"

namespace {

BYTE* RingAlignedFrames(void* block) {
  auto p = reinterpret_cast<UINT_PTR>(block);
  return reinterpret_cast<BYTE*>((p + 15) & ~static_cast<UINT_PTR>(15));
}

// The 16 spare bytes leave room for RingAlignedFrames to move the start by up to 15.
void* RingAllocFrames(LONG frameBytes, LONG capacity) {
  const size_t bytes = static_cast<size_t>(frameBytes) * static_cast<size_t>(capacity) + 16;
  return GlobalAlloc(GMEM_FIXED, bytes);
}

}  // namespace

HRESULT FrameRing_Create(LONG frameBytes, LONG capacity, CFrameRing** out) {
  *out = nullptr;
  auto* ring = new (std::nothrow) CFrameRing();
  if (!ring) return E_OUTOFMEMORY;
  const HRESULT hr = ring->Init(frameBytes, capacity);
  if (FAILED(hr)) {
    ring->Destroy(1);
    return hr;
  }
  ring->refs_ = 1;
  *out = ring;
  return S_OK;
}

void CFrameRing::Destroy(DWORD flags) {
  if (block_) GlobalFree(block_);
  block_ = nullptr;
  data_ = nullptr;
  capacity_ = 0;
  read_ = write_ = 0;
  if (flags & 1u) delete this;
}

// Allocates before freeing, so a failed call leaves the ring as it was. Capacity 0 is accepted:
// the first append then finds no room and grows.
HRESULT CFrameRing::Init(LONG frameBytes, LONG capacity) {
  if (frameBytes <= 0 || capacity < 0) return E_INVALIDARG;
  void* block = RingAllocFrames(frameBytes, capacity);
  if (!block) return E_OUTOFMEMORY;
  if (block_) GlobalFree(block_);
  block_ = block;
  data_ = RingAlignedFrames(block);
  frameBytes_ = frameBytes;
  capacity_ = capacity;
  read_ = write_ = 0;
  return S_OK;
}

// With capacity 10, read_ 8 and write_ 3, the count is 3 + 10 - 8 = 5.
LONG CFrameRing::GetCount() const { return write_ >= read_ ? write_ - read_ : write_ + capacity_ - read_; }

void CFrameRing::Reset(LONGLONG position) {
  read_ = write_ = 0;
  start_ = position;
  growEnd_ = 0;
}

LONG CFrameRing::SetGrowQuantum(LONG quantum) {
  // The quantum is kept at 1 or more because Grow divides by it.
  quantum_ = quantum < 2 ? 1 : quantum;
  return quantum_;
}

void CFrameRing::Discard(LONGLONG position) {
  if (position <= start_) return;
  // Must be taken before start_ moves, since GetEnd is computed from start_.
  const LONGLONG end = GetEnd();
  const bool wrapped = write_ < read_;
  const LONGLONG skip = position - start_;
  start_ = position;
  // Discarding past the end empties the ring but keeps the requested start, so the next append
  // lands at that position.
  if (position >= end) {
    if (wrapped) {
      read_ = write_;
    } else {
      read_ = write_ = 0;
    }
    return;
  }
  // With capacity 10, read_ 8 and a skip of 4, the index 12 becomes 2.
  LONGLONG i = read_ + skip;
  // An index at the capacity stands for 0.
  if (i >= capacity_) i -= capacity_;
  read_ = static_cast<LONG>(i);
}

HRESULT CFrameRing::GetReadPointer(LONGLONG position, void** data, LONG* frames) {
  // The end itself is accepted and yields a run of 0.
  if (position < start_ || position > GetEnd()) return E_INVALIDARG;
  LONGLONG i = read_ + (position - start_);
  LONGLONG run;
  if (write_ >= read_) {
    run = write_ - i;
  } else if (i >= capacity_) {
    i -= capacity_;
    run = write_ - i;
  } else {
    // The run stops at the physical end; the frames after it need a second call, which starts from
    // index 0.
    run = capacity_ - i;
  }
  *data = at(static_cast<LONG>(i));
  *frames = static_cast<LONG>(run);
  return S_OK;
}

HRESULT CFrameRing::Grow(LONG needed) {
  const LONG count = GetCount();
  // Doubles the total need, then rounds up to the quantum: 100 needed with 28 held gives 256, and
  // a quantum of 100 makes that 300.
  LONGLONG capacity = 2 * (static_cast<LONGLONG>(needed) + count);
  capacity = (capacity + quantum_ - 1) / quantum_ * quantum_;
  if (capacity > 0x7FFFFFFF) return E_OUTOFMEMORY;
  void* block = RingAllocFrames(frameBytes_, static_cast<LONG>(capacity));
  if (!block) return E_OUTOFMEMORY;
  BYTE* data = RingAlignedFrames(block);
  const size_t fb = static_cast<size_t>(frameBytes_);
  if (write_ >= read_) {
    std::memcpy(data, at(read_), static_cast<size_t>(count) * fb);
  } else {
    // A wrapped ring is copied in two pieces, oldest first, so the new block starts at index 0.
    const size_t tail = static_cast<size_t>(capacity_ - read_);
    std::memcpy(data, at(read_), tail * fb);
    std::memcpy(data + tail * fb, data_, static_cast<size_t>(write_) * fb);
  }
  if (block_) GlobalFree(block_);
  block_ = block;
  data_ = data;
  capacity_ = static_cast<LONG>(capacity);
  read_ = 0;
  write_ = count;
  return S_OK;
}

HRESULT CFrameRing::GetWritePointer(LONG frames, void** data, LONG* got) {
  if (frames < 0) return E_INVALIDARG;
  // The strict comparison keeps one slot free, so write_ cannot catch up with read_ and make a
  // full ring look empty.
  if (static_cast<LONGLONG>(frames) + GetCount() < capacity_) {
    *data = at(write_);
    // With capacity 10, write_ 8 and 4 frames asked, 2 are granted and write_ wraps to 0; the
    // caller asks again for the rest.
    if (write_ + frames >= capacity_) {
      *got = capacity_ - write_;
      write_ = 0;
    } else {
      *got = frames;
      write_ += frames;
    }
    return S_OK;
  }
  const HRESULT hr = Grow(frames);
  if (FAILED(hr)) return hr;
  // Records the end position before the new frames are counted.
  growEnd_ = GetEnd();
  *data = at(write_);
  *got = frames;
  write_ += frames;
  return S_OK;
}

// Counts frames as held without writing them, so they show whatever the storage contained.
HRESULT CFrameRing::Extend(LONG frames) {
  while (frames > 0) {
    void* data;
    LONG got;
    const HRESULT hr = GetWritePointer(frames, &data, &got);
    if (FAILED(hr)) return hr;
    frames -= got;
  }
  return S_OK;
}

HRESULT CFrameRing::Write(const void* source, LONG frames) {
  const auto* from = static_cast<const BYTE*>(source);
  while (frames > 0) {
    void* data;
    LONG got;
    const HRESULT hr = GetWritePointer(frames, &data, &got);
    if (FAILED(hr)) return hr;
    const size_t bytes = static_cast<size_t>(got) * static_cast<size_t>(frameBytes_);
    std::memcpy(data, from, bytes);
    from += bytes;
    frames -= got;
  }
  return S_OK;
}

HRESULT CFrameRing::Read(void* destination, LONGLONG position, LONG frames) {
  auto* to = static_cast<BYTE*>(destination);
  while (frames > 0) {
    void* data;
    LONG run;
    const HRESULT hr = GetReadPointer(position, &data, &run);
    if (FAILED(hr)) return hr;
    // A run of 0 would never reduce frames, and the loop would not end.
    if (run <= 0) return E_INVALIDARG;  // asked past the held end
    const LONG take = run < frames ? run : frames;
    const size_t bytes = static_cast<size_t>(take) * static_cast<size_t>(frameBytes_);
    std::memcpy(to, data, bytes);
    to += bytes;
    position += take;
    frames -= take;
  }
  return S_OK;
}
