/*
 * Stands in for a DirectShow allocator on top of a shared sample pool. SetProperties either
 * accepts a request that fits the current properties or merges it into larger ones and passes both
 * sets to the pool. GetBuffer then takes a sample from the pool and sizes it by the merged
 * figures, once there are any. Reset starts a new negotiation.
 */
#include <algorithm>

#include "tarnk/fxhost/samples.h"

CKvAllocatorProxy::CKvAllocatorProxy(CKvSamplePool* pool, const ALLOCATOR_PROPERTIES& requested)
    : PlatComObject(0), requested_(requested), pool_(pool) {}

void CKvAllocatorProxy::OnLastRelease() {
  // The pool must drop its pointer before the object is deleted.
  if (pool_) pool_->ForgetAllocator(this);
  delete this;
}

HRESULT CKvAllocatorProxy::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  if (request->cBuffers <= requested_.cBuffers && request->cbBuffer <= requested_.cbBuffer &&
      request->cbPrefix <= requested_.cbPrefix) {
    *actual = requested_;
    return S_OK;
  }
  // Each field keeps the largest value asked for so far, and the buffer size is capped at
  // kKvMaxSampleBuffer.
  merged_.cBuffers = std::max(merged_.cBuffers, request->cBuffers);
  merged_.cbBuffer = std::min(std::max(merged_.cbBuffer, request->cbBuffer), kKvMaxSampleBuffer);
  merged_.cbAlign = std::max(merged_.cbAlign, request->cbAlign);
  merged_.cbPrefix = std::max(merged_.cbPrefix, request->cbPrefix);
  *actual = merged_;
  if (pool_) pool_->MergeProperties(requested_, merged_);
  return S_OK;
}

HRESULT CKvAllocatorProxy::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (!props) return E_POINTER;
  *props = requested_;
  return S_OK;
}

HRESULT CKvAllocatorProxy::Commit() {
  ++commits_;
  return S_OK;
}

HRESULT CKvAllocatorProxy::Decommit() {
  if (commits_ > 0) --commits_;
  return S_OK;
}

LONG CKvAllocatorProxy::SampleSize() const {
  // A buffer count below 1 means nothing has been merged since Reset.
  return merged_.cBuffers >= 1 ? merged_.cbBuffer : requested_.cbBuffer;
}

HRESULT CKvAllocatorProxy::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  CKvMediaSample* got = pool_ ? pool_->GetSample() : nullptr;
  if (!got) return E_FAIL;
  got->SetSizeForUse(SampleSize());
  got->SetOwner(static_cast<IMemAllocator*>(this));
  // Without an end time the start serves as both.
  if (start) got->SetTime(start, end ? end : start);
  *sample = got;
  return S_OK;
}

HRESULT CKvAllocatorProxy::ReleaseBuffer(IMediaSample* sample) {
  if (!sample) return S_FALSE;
  sample->Release();
  return S_OK;
}

void CKvAllocatorProxy::Reset(const ALLOCATOR_PROPERTIES& requested, DWORD flags) {
  requested_ = requested;
  merged_ = ALLOCATOR_PROPERTIES{-1, -1, -1, -1};
  delivery_ = (flags & 1) ? FALSE : TRUE;
}
