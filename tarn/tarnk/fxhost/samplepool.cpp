/*
 * Hands out media samples from blocks of two equal slots and takes them back through a queue of
 * free ones. Each slot holds a prefix, a header and the data, and the header links the data to its
 * sample and queue element. Allocator proxies share the pool and raise its buffer size and count,
 * which Commit then allocates. GetSample adds a block when the queue is empty, and ReturnSample
 * puts a sample back. Blocks are added and decommitted under the queue's lock.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/threads/critical_section.h"
#include "tarnk/fxhost/samples.h"

namespace {

constexpr LONG kPoolMinBuffers = 2;
constexpr LONG kAllocatorArrayStep = 32;
// Headers take a multiple of 16 bytes so the data behind them stays aligned
// for vector kernels.
constexpr size_t kSampleHeaderBytes = (sizeof(tKVSAMPLEHDR) + 15) & ~size_t{15};
constexpr size_t kBlockAlignment = 64;

// Adds up data, prefix and header, counting negative sizes as zero, and rounds up to the requested
// alignment and then to 16. A sum of 1100 becomes 1152 with an alignment of 64, and 1104 with an
// alignment of 1.
size_t SlotBytes(const ALLOCATOR_PROPERTIES& p) {
  size_t slot = static_cast<size_t>(std::max<LONG>(p.cbBuffer, 0)) + static_cast<size_t>(std::max<LONG>(p.cbPrefix, 0)) +
                kSampleHeaderBytes;
  const size_t align = p.cbAlign > 1 ? static_cast<size_t>(p.cbAlign) : 1;
  if (slot % align) slot += align - slot % align;
  if (slot % 16) slot += 16 - slot % 16;
  return slot;
}

}  // namespace

CKvSamplePool::CKvSamplePool(void* owner) : owner_(owner) {
  buffers_.cBuffers = kPoolMinBuffers;
  // A failed queue is remembered, not reported: Commit then returns S_FALSE and GetSample returns
  // null.
  queueReady_ = KvQueueInitialize(&queue_) != FALSE;
}

CKvSamplePool::~CKvSamplePool() {
  // Proxies that others still hold outlive the pool, refusing buffers.
  for (LONG i = 0; i < allocatorCount_; ++i) {
    // Takes over the array's reference, so the proxy is cut off from the pool before that
    // reference is released.
    auto a = PlatComPtr<CKvAllocatorProxy>::Adopt(allocators_[i]);
    a->DetachPool();
    allocators_[i] = nullptr;
  }
  delete[] allocators_;
  allocators_ = nullptr;
  allocatorCount_ = allocatorCapacity_ = 0;
  Decommit();
  // GetSample can add blocks without a Commit, and Decommit returns early in that case, so the
  // blocks are freed here as well. The queue goes last because Decommit still uses it and its
  // lock.
  FreeBlocks();
  if (queueReady_) KvQueueDelete(&queue_);
}

void CKvSamplePool::SetProperties(const ALLOCATOR_PROPERTIES& split, const ALLOCATOR_PROPERTIES& buffers) {
  split_ = split;
  // The caller's buffer counts are not taken over; both start again at the minimum, and later
  // requests raise the pool's count.
  split_.cBuffers = kPoolMinBuffers;
  buffers_ = buffers;
  buffers_.cBuffers = kPoolMinBuffers;
}

// Values only grow here: a count of 2 merged with 5 becomes 5, and merging 3 afterwards leaves it
// at 5.
void CKvSamplePool::MergeProperties(const ALLOCATOR_PROPERTIES& requested, const ALLOCATOR_PROPERTIES& merged) {
  buffers_.cBuffers = std::max(buffers_.cBuffers, merged.cBuffers);
  buffers_.cbBuffer = std::max({buffers_.cbBuffer, requested.cbBuffer, merged.cbBuffer});
  buffers_.cbPrefix = std::max({buffers_.cbPrefix, requested.cbPrefix, merged.cbPrefix});
}

CKvAllocatorProxy* CKvSamplePool::CreateAllocator(DWORD, const ALLOCATOR_PROPERTIES& properties) {
  // The array grows by 32 places at a time. The old array is deleted only after its pointers have
  // been copied, so a failed allocation leaves the pool as it was.
  if (allocatorCount_ == allocatorCapacity_) {
    auto* grown = new (std::nothrow) CKvAllocatorProxy*[allocatorCapacity_ + kAllocatorArrayStep]();
    if (!grown) return nullptr;
    if (allocators_) std::memcpy(grown, allocators_, sizeof(*grown) * allocatorCount_);
    delete[] allocators_;
    allocators_ = grown;
    allocatorCapacity_ += kAllocatorArrayStep;
  }
  auto* proxy = new (std::nothrow) CKvAllocatorProxy(this, properties);
  if (!proxy) return nullptr;
  // Raised only after the proxy exists, so a failed creation does not change what the pool will
  // allocate.
  buffers_.cBuffers = std::max(buffers_.cBuffers, properties.cBuffers);
  buffers_.cbBuffer = std::max(buffers_.cbBuffer, properties.cbBuffer);
  buffers_.cbPrefix = std::max(buffers_.cbPrefix, properties.cbPrefix);
  // One reference belongs to the array; the destructor releases it.
  proxy->AddRef();
  allocators_[allocatorCount_++] = proxy;
  return proxy;
}

CKvAllocatorProxy* CKvSamplePool::ReinitAllocator(CKvAllocatorProxy* allocator, DWORD flags,
                                                  const ALLOCATOR_PROPERTIES& properties) {
  if (!allocator) return nullptr;
  buffers_.cBuffers = std::max(buffers_.cBuffers, allocator->Requested().cBuffers);
  // This affects blocks allocated from now on. Those already there keep their size until they are
  // freed and made again.
  buffers_.cbBuffer = std::max(buffers_.cbBuffer, properties.cbBuffer);
  buffers_.cbPrefix = std::max(buffers_.cbPrefix, properties.cbPrefix);
  allocator->Reset(properties, flags);
  return allocator;
}

void CKvSamplePool::ForgetAllocator(CKvAllocatorProxy* allocator) {
  for (LONG i = 0; i < allocatorCount_; ++i) {
    if (allocators_[i] != allocator) continue;
    // Closes the gap and keeps the order: removing index 1 of 5 moves 3 pointers down.
    std::memmove(allocators_ + i, allocators_ + i + 1, sizeof(*allocators_) * (allocatorCount_ - i - 1));
    --allocatorCount_;
    break;
  }
  if (allocatorCount_ == 0) {
    delete[] allocators_;
    allocators_ = nullptr;
    // With the capacity back at zero, the next CreateAllocator starts a new array.
    allocatorCapacity_ = 0;
  }
}

// Adds one block with two samples. Its callers, Commit and GetSample, hold the queue's lock, which
// also protects the block list and its count.
bool CKvSamplePool::AllocateBlock() {
  if (split_.cbBuffer <= 0 && buffers_.cbBuffer <= 0) return false;
  const size_t slot = SlotBytes(buffers_);
  auto* block = new (std::nothrow) Block{};
  if (!block) return false;
  block->memory = static_cast<BYTE*>(::operator new(slot * 2, std::align_val_t{kBlockAlignment}, std::nothrow));
  if (!block->memory) {
    delete block;
    return false;
  }
  std::memset(block->memory, 0, slot * 2);
  CKvMediaSample* made[2] = {};
  for (int i = 0; i < 2; ++i) {
    // The prefix lies in front of the header, not between header and data. With slots of 1152
    // bytes and a prefix of 16, the headers are at 16 and 1168.
    auto* header = reinterpret_cast<tKVSAMPLEHDR*>(block->memory + slot * i + std::max<LONG>(buffers_.cbPrefix, 0));
    made[i] = new (std::nothrow) CKvMediaSample(this, header, KVSAMPLE_OWNBUFFER);
    header->own = header->current = reinterpret_cast<BYTE*>(header) + kSampleHeaderBytes;
    header->size = header->ownSize = buffers_.cbBuffer;
    header->ownBuffer = TRUE;
    header->sample = made[i];
    header->element = &block->elements[i];
    block->elements[i].sample = made[i];
    // If either sample fails, the whole block is undone. Nothing has been queued yet, so no one
    // can have taken the other sample.
    if (!made[i] || !made[i]->SetUpSubSamples(split_)) {
      for (auto* s : made)
        if (s) s->Destroy();
      ::operator delete(block->memory, std::align_val_t{kBlockAlignment});
      delete block;
      return false;
    }
  }
  // The queue links elements that live inside the block, so a block must not be freed while its
  // elements are still queued.
  for (auto& element : block->elements) KvQueueInsert(&queue_, &element.element);
  block->next = blocks_;
  blocks_ = block;
  ++blockCount_;
  return true;
}

HRESULT CKvSamplePool::Commit() {
  if (committed_ || !queueReady_) return committed_ ? S_OK : S_FALSE;
  PlatCriticalSectionLock held(&queue_.lock);
  if (!blocks_) {
    buffers_.cBuffers = std::max(buffers_.cBuffers, kPoolMinBuffers);
    // Blocks come in pairs of buffers: a request for 5 makes three blocks, and the count is then
    // corrected to 6.
    while (blockCount_ * 2 < buffers_.cBuffers) {
      if (!AllocateBlock()) return S_FALSE;
    }
    buffers_.cBuffers = blockCount_ * 2;
  }
  committed_ = true;
  outstanding_.store(0, std::memory_order_relaxed);
  return S_OK;
}

void CKvSamplePool::FreeBlocks() {
  while (blocks_) {
    Block* block = blocks_;
    blocks_ = block->next;
    // Samples go before the slot memory, because their headers lie in it.
    for (auto& element : block->elements)
      if (element.sample) element.sample->Destroy();
    ::operator delete(block->memory, std::align_val_t{kBlockAlignment});
    delete block;
  }
  blockCount_ = 0;
}

void CKvSamplePool::Decommit() {
  if (!committed_) return;
  committed_ = false;
  if (!queueReady_) return;
  PlatCriticalSectionLock held(&queue_.lock);
  // The queue is emptied first, since its elements are part of the blocks freed next.
  KvQueueFlush(&queue_);
  FreeBlocks();
}

CKvMediaSample* CKvSamplePool::GetSample() {
  if (!queueReady_) return nullptr;
  tKVQELM* element = KvQueueRemove(&queue_, 0);
  if (!element) {
    // Never wait for a buffer to come back while memory can be had.
    {
      PlatCriticalSectionLock held(&queue_.lock);
      if (!AllocateBlock()) return nullptr;
      buffers_.cBuffers += 2;
    }
    // The lock is free again by now, so another thread may have taken both new samples; the second
    // attempt can still come back empty.
    element = KvQueueRemove(&queue_, 0);
    if (!element) return nullptr;
  }
  // The cast relies on the queue element being the first member of tKVSAMPLEQELM.
  CKvMediaSample* sample = reinterpret_cast<tKVSAMPLEQELM*>(element)->sample;
  sample->AddRef();
  outstanding_.fetch_add(1, std::memory_order_relaxed);
  return sample;
}

void CKvSamplePool::ReturnSample(CKvMediaSample* sample) {
  tKVSAMPLEHDR* header = sample->Header();
  // A sample with no queue element has no place in the queue, so it is neither counted nor
  // inserted.
  if (!header || !header->element || !queueReady_) return;
  outstanding_.fetch_sub(1, std::memory_order_relaxed);
  KvQueueInsert(&queue_, &header->element->element);
}

BYTE* CKvSamplePool::GetBuffer(CKvAllocatorProxy* allocator) {
  CKvMediaSample* sample = GetSample();
  if (!sample) return nullptr;
  // Pool buffers are sized for the largest request, so the sample is set to the size this
  // allocator asked for.
  if (allocator) sample->SetSizeForUse(allocator->SampleSize());
  sample->SetOwner(allocator);
  // The caller gets only the data pointer, while the reference taken by GetSample stays open;
  // SampleFromData finds the way back from the pointer to the sample.
  return sample->Header()->current;
}

CKvMediaSample* CKvSamplePool::SampleFromData(const BYTE* data) {
  if (!data) return nullptr;
  // The header is read before anything is checked, so the pointer must have at least
  // kSampleHeaderBytes of readable memory in front of it.
  auto* header = reinterpret_cast<const tKVSAMPLEHDR*>(data - kSampleHeaderBytes);
  // Only a pool buffer's own data pointer leads back to its sample.
  if (!header->sample || header->own != data || header->sample->Header() != header) return nullptr;
  return header->sample;
}
