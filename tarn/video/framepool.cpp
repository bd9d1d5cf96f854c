// Frame buffer pools: records handed out by use count, grown on demand up to
// three times the base count of busy records, and taken back through the
// record's release callback.
#include "video/framepool.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibcopy.h"
#include "tarnk/media/fileio/mediaread.h"

namespace {

// Keeps lists of frame records, each with an image of the pool's type and size when the pool has a
// size. Acquiring takes the first record whose use count is 0, adds one when there is none, and
// throws once the limit is reached. The release callback lowers the count, and that alone makes a
// record free again; records stay listed until the pool is destroyed or resized. Lent frames
// travel in the same records, with the image pointing at a header inside the record.
constexpr int kFramePoolGrowthFactor = 3;  // busy records allowed per base record
constexpr DWORD kFramePoolCopyQuality = 3;

bool FramePoolHasImages(const tKVFRAMEPOOL* pool) { return pool->width >= 1 && pool->height >= 1; }

// One new record at the end of the list; false when memory runs out.
bool FramePoolGrow(tKVFRAMEPOOL* pool) {
  auto* record = new (std::nothrow) tKVFRAMEBUF{};
  if (record == nullptr) return false;
  if (FramePoolHasImages(pool)) {
    BITMAPINFOHEADER* dib = nullptr;
    if (FAILED(KvDibAlloc(&dib, pool->pixelType, pool->width, pool->height, nullptr, 0, 0)) || dib == nullptr) {
      delete record;
      return false;
    }
    pool->bytesInUse += VideoFrame_Bytes(pool->pixelType, pool->width, pool->height);
    record->image = dib;
    record->bits = KvDibBitsOrDefault(dib, nullptr);
  }
  record->release = pool->release;
  // The list may have to allocate here. The record is not in it yet, so on failure its image and
  // the record itself are freed by hand.
  try {
    pool->records->push_back(record);
  } catch (const std::bad_alloc&) {
    if (record->image != nullptr) KvDibFree(record->image, 0);
    delete record;
    return false;
  }
  return true;
}

// A record with several users counts once, since only a nonzero use count matters.
int FramePoolBusyCount(const tKVFRAMEPOOL* pool) {
  return int(std::count_if(pool->records->begin(), pool->records->end(),
                           [](const tKVFRAMEBUF* r) { return r->useCount != 0; }));
}

}  // namespace

SIZE_T VideoFrame_Bytes(int pixelType, LONG width, LONG height) {
  BYTE depths[4] = {};
  // Only the total bits per pixel are used; the channel depths are dropped. A row of 3 pixels at
  // 24 bits is 9 bytes, padded to 12, so 2 rows make 24.
  const int bits = KvGetPixelBitsPerChannel(pixelType, depths);
  return SIZE_T(KvDibStrideFor(bits, width)) * SIZE_T(height);
}

// Overwrites the pool without freeing what it held, so a pool in use must go through
// FramePool_Destroy first, as FramePool_Resize does. After a failure the list is null, which the
// searches treat as having no records.
HRESULT FramePool_Init(tKVFRAMEPOOL* pool, int initialRecords, int baseCount, int pixelType, LONG width,
                       LONG height, SIZE_T budget, KVFRAMERELEASEPROC release) {
  *pool = tKVFRAMEPOOL{};
  pool->baseCount = baseCount;
  pool->pixelType = pixelType;
  pool->width = width;
  pool->height = height;
  pool->release = release;
  pool->budget = budget;
  if (FramePoolHasImages(pool) && budget != 0) pool->flags |= 1u;
  pool->records = new (std::nothrow) std::vector<tKVFRAMEBUF*>();
  if (pool->records == nullptr) return E_OUTOFMEMORY;
  try {
    // Room for every record the pool may grow to, so that growth during a
    // frame does not move the list.
    pool->records->reserve(size_t(std::max(0, baseCount)) * kFramePoolGrowthFactor + 1);
  } catch (const std::bad_alloc&) {
    FramePool_Destroy(pool);
    return E_OUTOFMEMORY;
  }
  for (int i = 0; i < initialRecords; ++i) {
    if (!FramePoolGrow(pool)) {
      FramePool_Destroy(pool);
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

// Deletes records whatever their use count, so pointers handed out earlier are dead afterwards. A
// second call finds a null list and frees nothing.
void FramePool_Destroy(tKVFRAMEPOOL* pool) {
  if (pool->records != nullptr) {
    for (auto it = pool->records->rbegin(); it != pool->records->rend(); ++it) {
      tKVFRAMEBUF* record = *it;
      // A lent record's image points at its own headerCopy, which goes with the record; only a
      // separately allocated DIB may be passed to KvDibFree.
      if (FramePoolHasImages(pool) && record->image != nullptr && record->image != reinterpret_cast<BITMAPINFOHEADER*>(record->headerCopy)) {
        KvDibFree(record->image, 0);
        pool->bytesInUse -= VideoFrame_Bytes(pool->pixelType, pool->width, pool->height);
      }
      delete record;
    }
    delete pool->records;
  }
  *pool = tKVFRAMEPOOL{};
}

HRESULT FramePool_Resize(tKVFRAMEPOOL* pool, LONG width, LONG height) {
  // Saved first, because FramePool_Destroy zeroes the pool. The new pool starts without records
  // and makes them as they are asked for.
  const int base = pool->baseCount, type = pool->pixelType;
  const KVFRAMERELEASEPROC release = pool->release;
  const SIZE_T budget = pool->budget;
  FramePool_Destroy(pool);
  return FramePool_Init(pool, 0, base, type, width, height, budget, release);
}

HRESULT FramePool_GrowTo(tKVFRAMEPOOL* pool, LONG width, LONG height) {
  if (width <= pool->width && height <= pool->height) return S_OK;
  // Neither side shrinks: a 720 x 576 pool asked for 640 x 600 becomes 720 x 600.
  return FramePool_Resize(pool, std::max(width, pool->width), std::max(height, pool->height));
}

tKVFRAMEBUF* FramePool_FindFree(tKVFRAMEPOOL* pool, BOOL countUse, BOOL /*allowEvict*/) {
  if (pool->records == nullptr) return nullptr;
  for (tKVFRAMEBUF* record : *pool->records) {
    if (record->useCount == 0) {
      // Without countUse the record stays free and the next search returns it again, until the
      // caller marks it, for example through VideoFrame_SetLent, which raises the count itself.
      if (countUse) ++record->useCount;
      return record;
    }
  }
  return nullptr;
}

tKVFRAMEBUF* FramePool_FindInUse(tKVFRAMEPOOL* pool) {
  if (pool->records == nullptr) return nullptr;
  for (tKVFRAMEBUF* record : *pool->records) {
    if (record->useCount != 0) return record;
  }
  return nullptr;
}

BOOL FramePool_HasOwner(tKVFRAMEPOOL* pool, IKvReadVideoStream* owner) {
  if (pool->records == nullptr) return FALSE;
  // Matches only while the frame is on loan, since VideoFrame_ReleaseRequest clears both the owner
  // and the flag.
  return std::any_of(pool->records->begin(), pool->records->end(),
                     [owner](const tKVFRAMEBUF* r) { return r->owner == owner && (r->flags & KVFRAME_SHARED); })
             ? TRUE
             : FALSE;
}

int FramePool_RecordCount(const tKVFRAMEPOOL* pool) {
  return pool->records == nullptr ? 0 : int(pool->records->size());
}

tKVFRAMEBUF* FramePool_Acquire(tKVFRAMEPOOL* pool, BOOL countUse, tKVVIDEODIAG* diag) {
  // With a base count of 4, a twelfth record is still added while 11 are busy; with 12 busy the
  // call throws. A base count of 0 allows no growth beyond the initial records.
  if (tKVFRAMEBUF* record = FramePool_FindFree(pool, countUse, TRUE)) return record;
  // Up to three times the base count of busy records the pool grows; past
  // that a frame that keeps asking is taken to be leaking records.
  if (pool->records != nullptr && FramePoolBusyCount(pool) < kFramePoolGrowthFactor * pool->baseCount &&
      FramePoolGrow(pool)) {
    if (tKVFRAMEBUF* record = FramePool_FindFree(pool, countUse, TRUE)) return record;
  }
  if (diag != nullptr) {
    diag->code = E_OUTOFMEMORY;
    // The acquiring thread's raw stack is not copied: reading past our own
    // frame is undefined; the words stay 0.
    std::memset(diag->stack, 0, sizeof diag->stack);
    diag->width = pool->width;
    diag->height = pool->height;
    diag->records = FramePool_RecordCount(pool);
  }
  throw KvFramePoolExhausted{E_OUTOFMEMORY};
}

LONG VideoFrame_Stride(const tKVFRAMEBUF* record) {
  if (record->stride != 0) return record->stride;
  return LONG(KvDibGetStride(record->image, 0));
}

tKVFRAMEBUF* FramePool_Clone(tKVFRAMEPOOL* pool, tKVFRAMEBUF* source, const RECT* rect, tKVVIDEODIAG* diag) {
  tKVFRAMEBUF* copy = FramePool_Acquire(pool, TRUE, diag);
  RECT r;
  if (rect != nullptr) {
    r = *rect;
  } else {
    // A top-down DIB has a negative biHeight, hence the absolute values.
    r = RECT{0, 0, std::min(copy->image->biWidth, source->image->biWidth),
             std::min(std::abs(copy->image->biHeight), std::abs(source->image->biHeight))};
  }
  // The copy's rectangle sits at its top left; the source's is `r`.
  const RECT to{0, 0, r.right - r.left, r.bottom - r.top};
  KvDibCopy(copy->image, copy->bits, &to, VideoFrame_Stride(copy), source->image, source->bits, &r,
            VideoFrame_Stride(source), kFramePoolCopyQuality);
  // Read before the release, which may clear the flags. KVFRAME_SHARED is not passed on, as the
  // copy has pixels of its own.
  copy->flags |= source->flags & KVFRAME_TRANSPARENT;
  VideoFrame_Release(source);
  return copy;
}

int VideoFrame_ReleaseRequest(tKVFRAMEBUF* record, void* ownerContext, IKvReadVideoStream* owner) {
  // The stream gets its frame back before the record's count drops. Clearing the owner keeps a
  // second VideoFrame_Release of the record from handing the same frame back twice.
  if (owner != nullptr) owner->ReleaseFrame(ownerContext);
  if (record != nullptr) {
    record->flags &= ~KVFRAME_LENTBITS;
    record->owner = nullptr;
    record->ownerContext = nullptr;
    record->reserved = 0;
    --record->useCount;
  }
  return 1;
}

// Accepts null, so callers can release a frame they may not have.
void VideoFrame_Release(tKVFRAMEBUF* record) {
  if (record != nullptr && record->release != nullptr) record->release(record, record->ownerContext, record->owner);
}

// The header bytes in headerCopy, the bits, the stride and ownerContext are left for the caller to
// fill. Since the image then points into the record itself, a record must not be copied or moved
// by value.
void VideoFrame_SetLent(tKVFRAMEBUF* record, IKvReadVideoStream* owner) {
  record->image = reinterpret_cast<BITMAPINFOHEADER*>(record->headerCopy);
  record->owner = owner;
  record->flags |= KVFRAME_SHARED;
  ++record->useCount;
}
