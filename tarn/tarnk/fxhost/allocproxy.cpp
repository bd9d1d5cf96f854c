#include <algorithm>

#include "tarnk/fxhost/samples.h"

CKvAllocatorProxy::CKvAllocatorProxy(CKvSamplePool* pool, const ALLOCATOR_PROPERTIES& requested)
    : requested_(requested), pool_(pool) {}

HRESULT CKvAllocatorProxy::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMemAllocator) {
    *out = static_cast<IMemAllocator*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CKvAllocatorProxy::AddRef() { return static_cast<ULONG>(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }

ULONG CKvAllocatorProxy::Release() {
  LONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left > 0) return static_cast<ULONG>(left);
  if (pool_) pool_->ForgetAllocator(this);
  delete this;
  return 0;
}

HRESULT CKvAllocatorProxy::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  if (request->cBuffers <= requested_.cBuffers && request->cbBuffer <= requested_.cbBuffer &&
      request->cbPrefix <= requested_.cbPrefix) {
    *actual = requested_;
    return S_OK;
  }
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
  return merged_.cBuffers >= 1 ? merged_.cbBuffer : requested_.cbBuffer;
}

HRESULT CKvAllocatorProxy::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  CKvMediaSample* got = pool_ ? pool_->GetSample() : nullptr;
  if (!got) return E_FAIL;
  got->SetSizeForUse(SampleSize());
  got->SetOwner(static_cast<IMemAllocator*>(this));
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
