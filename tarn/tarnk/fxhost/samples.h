// The sample pool behind an effect chain graph, the allocator proxies that
// hand its samples to each connection, and the media samples themselves.
//
// Every pool buffer carries a data header directly in front of its data, so
// a data pointer handed to the graph's client leads back to its sample
// without a search. A pool sample can also present its buffer as sub-samples
// of the graph's block size, handed to plug-ins without copying.
//
// samplepool.cpp holds the pool, allocproxy.cpp the allocator proxies,
// mediasample.cpp the samples.
#pragma once

#include <atomic>

#include "platform/dshow/dshow.h"
#include "platform/types.h"
#include "tarnk/core/containers/queue.h"

inline constexpr IID IID_IKvMediaSampleEx = {0x87E34971, 0x47D9, 0x11D1, {0x9C, 0x61, 0x00, 0x80, 0xC8, 0x2D, 0x83, 0xC3}};

// GetTimes flags.
#define KVSAMPLE_TIMES_RANGE 2     // the block carries a range
#define KVSAMPLE_TIMES_PASTEND 4   // the block ends beyond its range

struct IKvMediaSampleEx : IMediaSample {
  // Points the sample at a foreign buffer (null: back at its own); the
  // actual length starts at 0. 1, or 0 without a header.
  virtual BOOL STDMETHODCALLTYPE SetBuffer(BYTE* buffer, LONG size) = 0;
  // Takes over the caller's reference; the sample then forwards to it.
  virtual void STDMETHODCALLTYPE SetInner(IMediaSample* inner) = 0;
  // The sub-samples prepared for this block: S_OK when at least one is.
  virtual HRESULT STDMETHODCALLTYPE Split(IMediaSample*** samples, LONG* count) = 0;
  virtual void STDMETHODCALLTYPE SetTimes(LONGLONG start, LONGLONG length, LONGLONG rangeStart,
                                          LONGLONG rangeLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTimes(LONGLONG* start, LONGLONG* length, DWORD* flags) = 0;
};
PLAT_INTERFACE(IKvMediaSampleEx, IID_IKvMediaSampleEx, IMediaSample);

class CKvMediaSample;
class CKvSamplePool;
class CKvAllocatorProxy;

// A queue element of the free queue and the sample it stands for.
struct tKVSAMPLEQELM {
  tKVQELM element;
  CKvMediaSample* sample;
};

// Sample flags.
#define KVSAMPLE_OWNBUFFER 0x10
#define KVSAMPLE_TIMEVALID 0x100
#define KVSAMPLE_REPORTTYPE 0x8

struct tKVSAMPLEHDR {
  BYTE* current;
  BYTE* own;
  tKVSAMPLEQELM* element;
  CKvMediaSample* sample;
  IMediaSample* inner;
  LONG size;
  LONG actual;
  LONG ownSize;
  REFERENCE_TIME start;
  REFERENCE_TIME end;
  LONGLONG mediaStart;
  LONGLONG mediaEnd;
  AM_MEDIA_TYPE* mediaType;
  BOOL discontinuity;
  BOOL ownBuffer;
  BOOL subSample;
  CKvMediaSample* parent;
};

class CKvMediaSample final : public PlatComObject<IKvMediaSampleEx> {
 public:
  // A pool sample over a header in a pool buffer, free until the pool hands
  // it out; or a sub-sample of header->parent (its header on the heap, filled
  // in first), which keeps one reference for as long as its parent lives.
  CKvMediaSample(CKvSamplePool* pool, tKVSAMPLEHDR* header, DWORD flags);

  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override;
  LONG STDMETHODCALLTYPE GetSize() override;
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
  HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL sync) override;
  HRESULT STDMETHODCALLTYPE IsPreroll() override;
  HRESULT STDMETHODCALLTYPE SetPreroll(BOOL preroll) override;
  LONG STDMETHODCALLTYPE GetActualDataLength() override;
  HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override;
  HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override;
  HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL discontinuity) override;
  HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* end) override;
  HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* end) override;

  BOOL STDMETHODCALLTYPE SetBuffer(BYTE* buffer, LONG size) override;
  void STDMETHODCALLTYPE SetInner(IMediaSample* inner) override;
  HRESULT STDMETHODCALLTYPE Split(IMediaSample*** samples, LONG* count) override;
  void STDMETHODCALLTYPE SetTimes(LONGLONG start, LONGLONG length, LONGLONG rangeStart, LONGLONG rangeLength) override;
  HRESULT STDMETHODCALLTYPE GetTimes(LONGLONG* start, LONGLONG* length, DWORD* flags) override;

  // Pool side.
  tKVSAMPLEHDR* Header() const { return header_; }
  // Records the allocator that hands the sample out (one reference).
  void SetOwner(IUnknown* owner);
  void SetSizeForUse(LONG size);
  // Cuts the buffer into sub-samples of split.cbBuffer; false without memory.
  bool SetUpSubSamples(const ALLOCATOR_PROPERTIES& split);
  // Frees the sub-samples and releases the owner; the sample object is then
  // deleted by the pool.
  void Destroy();
  LONG SubSampleCount() const { return subCount_; }

 private:
  ~CKvMediaSample() override = default;
  // A pool sample goes back to its pool; a sub-sample keeps its parent's
  // reference and gives back the one its delivery took of the parent.
  void OnLastRelease() override;
  void ReturnToPool();
  void DestroySubSamples();

  IUnknown* owner_ = nullptr;
  tKVSAMPLEHDR* header_;
  DWORD flags_;
  ALLOCATOR_PROPERTIES split_{};
  CKvMediaSample** subs_ = nullptr;
  IMediaSample** handed_ = nullptr;
  LONG subCount_ = 0;
  LONGLONG blockStart_ = 0;
  LONGLONG blockLength_ = 0;
  LONGLONG rangeStart_ = -1;
  LONGLONG rangeLength_ = -1;
  CKvSamplePool* pool_;
};

class CKvAllocatorProxy final : public PlatComObject<IMemAllocator> {
 public:
  CKvAllocatorProxy(CKvSamplePool* pool, const ALLOCATOR_PROPERTIES& requested);

  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* props) override;
  HRESULT STDMETHODCALLTYPE Commit() override;
  HRESULT STDMETHODCALLTYPE Decommit() override;
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                      DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

  const ALLOCATOR_PROPERTIES& Requested() const { return requested_; }
  const ALLOCATOR_PROPERTIES& Merged() const { return merged_; }
  BOOL DeliveryAllowed() const { return delivery_; }
  // The size a sample handed out by this allocator reports.
  LONG SampleSize() const;
  void Reset(const ALLOCATOR_PROPERTIES& requested, DWORD flags);
  // The pool went away before this proxy: later buffers are refused.
  void DetachPool() { pool_ = nullptr; }

 private:
  ~CKvAllocatorProxy() override = default;
  // The last reference leaves the pool's list too.
  void OnLastRelease() override;

  ALLOCATOR_PROPERTIES requested_;
  ALLOCATOR_PROPERTIES merged_{-1, -1, -1, -1};
  LONG commits_ = 0;
  BOOL delivery_ = TRUE;
  CKvSamplePool* pool_;
};

// The largest buffer a connection may ask for (4 MB).
inline constexpr LONG kKvMaxSampleBuffer = 0x400000;

class CKvSamplePool {
 public:
  explicit CKvSamplePool(void* owner);
  ~CKvSamplePool();
  CKvSamplePool(const CKvSamplePool&) = delete;
  CKvSamplePool& operator=(const CKvSamplePool&) = delete;

  bool Initialized() const { return queueReady_; }
  void SetProperties(const ALLOCATOR_PROPERTIES& split, const ALLOCATOR_PROPERTIES& buffers);
  void MergeProperties(const ALLOCATOR_PROPERTIES& requested, const ALLOCATOR_PROPERTIES& merged);
  // A new proxy held by the pool (the caller AddRefs what it keeps); null
  // without memory.
  CKvAllocatorProxy* CreateAllocator(DWORD flags, const ALLOCATOR_PROPERTIES& properties);
  CKvAllocatorProxy* ReinitAllocator(CKvAllocatorProxy* allocator, DWORD flags,
                                     const ALLOCATOR_PROPERTIES& properties);
  HRESULT Commit();
  void Decommit();
  bool Committed() const { return committed_; }
  // A free sample with one reference, or null without memory.
  CKvMediaSample* GetSample();
  void ReturnSample(CKvMediaSample* sample);
  // For the graph's client: a sample's data pointer (owner: allocator).
  BYTE* GetBuffer(CKvAllocatorProxy* allocator);
  // The sample behind a pointer GetBuffer handed out, or null.
  static CKvMediaSample* SampleFromData(const BYTE* data);
  void ForgetAllocator(CKvAllocatorProxy* allocator);

  const ALLOCATOR_PROPERTIES& BufferProperties() const { return buffers_; }
  const ALLOCATOR_PROPERTIES& SplitProperties() const { return split_; }
  LONG BlockCount() const { return blockCount_; }
  LONG Outstanding() const { return outstanding_.load(std::memory_order_relaxed); }
  void* Owner() const { return owner_; }

 private:
  struct Block {
    BYTE* memory;
    tKVSAMPLEQELM elements[2];
    Block* next;
  };
  // Allocates one block of two buffers into the free queue (lock held).
  bool AllocateBlock();
  void FreeBlocks();

  void* owner_;
  ALLOCATOR_PROPERTIES split_{};
  ALLOCATOR_PROPERTIES buffers_{};
  tKVQHEAD queue_{};
  bool queueReady_ = false;
  LONG blockCount_ = 0;
  bool committed_ = false;
  Block* blocks_ = nullptr;
  std::atomic<LONG> outstanding_{0};
  CKvAllocatorProxy** allocators_ = nullptr;
  LONG allocatorCount_ = 0;
  LONG allocatorCapacity_ = 0;
};
