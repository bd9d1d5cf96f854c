/*
 * Lends pooled buffers out as media samples whose state sits mostly in a header record. While the
 * header holds an inner sample, the IMediaSample calls go to that one; otherwise they work on the
 * header. SetUpSubSamples cuts a large buffer into pieces, and Split hands out as many as the data
 * fills, each keeping the parent alive. The last release resets a sample and queues it with its
 * pool, or for a piece releases the parent.
 */
#include <algorithm>
#include <new>

#include "platform/com/unknown.h"
#include "tarnk/fxhost/mediatype.h"
#include "tarnk/fxhost/samples.h"

#define VFW_E_BUFFER_OVERFLOW static_cast<HRESULT>(0x8004020Du)

// A sub-sample starts with one reference, which Split passes to the receiver; a pool sample starts
// with none.
CKvMediaSample::CKvMediaSample(CKvSamplePool* pool, tKVSAMPLEHDR* header, DWORD flags)
    : PlatComObject(header && header->subSample ? 1 : 0), header_(header), flags_(flags), pool_(pool) {}

void CKvMediaSample::OnLastRelease() {
  if (header_ && header_->subSample) {
    // Sub-samples live as long as their parent: the last reference of a
    // delivery goes back to the parent instead.
    AddRef();
    // Split took one parent reference for this piece, so once the last piece comes back the parent
    // can return to its pool.
    if (header_->parent) header_->parent->Release();
    return;
  }
  ReturnToPool();
}

void CKvMediaSample::ReturnToPool() {
  tKVSAMPLEHDR* h = header_;
  if (h) {
    KvMediaType_Delete(h->mediaType);
    h->mediaType = nullptr;
    h->discontinuity = FALSE;
    h->actual = 0;
    h->current = h->own;
    h->size = h->ownSize;
    h->ownBuffer = TRUE;
    if (h->inner) {
      auto inner = PlatComPtr<IMediaSample>::Adopt(h->inner);
      h->inner = nullptr;
    }
  }
  auto owner = PlatComPtr<IUnknown>::Adopt(owner_);
  owner_ = nullptr;
  // The pool may hand the sample out again the moment it is queued, so
  // everything above is done first.
  CKvSamplePool* pool = pool_;
  // Released here and not at the end of the scope, because after ReturnSample another user may
  // already hold this sample.
  owner = nullptr;
  if (pool) pool->ReturnSample(this);
}

// Takes the new reference before dropping the old one, so that setting the same owner again cannot
// destroy it in between.
void CKvMediaSample::SetOwner(IUnknown* owner) {
  if (owner) owner->AddRef();
  auto old = PlatComPtr<IUnknown>::Adopt(owner_);
  owner_ = owner;
}

void CKvMediaSample::SetSizeForUse(LONG size) {
  if (!header_) return;
  // Never more than the buffer holds: an allocator whose properties grew
  // after this buffer was made still gets only what is there.
  header_->size = std::clamp<LONG>(size, 0, header_->ownSize);
}

HRESULT CKvMediaSample::GetPointer(BYTE** buffer) {
  if (header_ && header_->inner) return header_->inner->GetPointer(buffer);
  if (!buffer) return E_POINTER;
  if (!header_ || !header_->current) {
    *buffer = nullptr;
    return VFW_E_BUFFER_NOTSET;
  }
  *buffer = header_->current;
  return S_OK;
}

LONG CKvMediaSample::GetSize() {
  if (header_ && header_->inner) return header_->inner->GetSize();
  return header_ ? header_->size : 0;
}

HRESULT CKvMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (header_ && header_->inner) return header_->inner->GetTime(start, end);
  if (!(flags_ & KVSAMPLE_TIMEVALID) || !header_) return VFW_E_SAMPLE_TIME_NOT_SET;
  if (start) *start = header_->start;
  if (end) *end = header_->end;
  return S_OK;
}

// Both ends are needed: a null for either one marks the time as not set and leaves the stored
// values alone.
HRESULT CKvMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (header_ && header_->inner) return header_->inner->SetTime(start, end);
  if (start && end && header_) {
    header_->start = *start;
    header_->end = *end;
    flags_ |= KVSAMPLE_TIMEVALID;
  } else {
    flags_ &= ~KVSAMPLE_TIMEVALID;
  }
  return S_OK;
}

HRESULT CKvMediaSample::IsSyncPoint() {
  if (header_ && header_->inner) return header_->inner->IsSyncPoint();
  return E_NOTIMPL;
}
HRESULT CKvMediaSample::SetSyncPoint(BOOL sync) {
  if (header_ && header_->inner) return header_->inner->SetSyncPoint(sync);
  return E_NOTIMPL;
}
HRESULT CKvMediaSample::IsPreroll() {
  if (header_ && header_->inner) return header_->inner->IsPreroll();
  return E_NOTIMPL;
}
HRESULT CKvMediaSample::SetPreroll(BOOL preroll) {
  if (header_ && header_->inner) return header_->inner->SetPreroll(preroll);
  return E_NOTIMPL;
}

LONG CKvMediaSample::GetActualDataLength() {
  if (header_ && header_->inner) return header_->inner->GetActualDataLength();
  return header_ ? header_->actual : 0;
}

// The limit is the size in use, not the buffer's own size: with a size of 1024, a length of 1024
// is accepted and 1025 refused.
HRESULT CKvMediaSample::SetActualDataLength(LONG length) {
  if (header_ && header_->inner) return header_->inner->SetActualDataLength(length);
  if (!header_) return E_UNEXPECTED;
  // A length beyond the buffer would let the next reader run past it.
  if (length < 0) return E_INVALIDARG;
  if (length > header_->size) return VFW_E_BUFFER_OVERFLOW;
  header_->actual = length;
  return S_OK;
}

// S_FALSE with a null type means that no type is reported. On S_OK the caller owns a fresh copy,
// to be freed together with its format block.
HRESULT CKvMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (header_ && header_->inner) return header_->inner->GetMediaType(type);
  if (!type) return E_POINTER;
  *type = nullptr;
  if (!(flags_ & KVSAMPLE_REPORTTYPE) || !header_ || !header_->mediaType) return S_FALSE;
  *type = KvMediaType_Create(header_->mediaType);
  return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKvMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
  if (header_ && header_->inner) return header_->inner->SetMediaType(type);
  if (!header_) return E_UNEXPECTED;
  KvMediaType_Delete(header_->mediaType);
  header_->mediaType = nullptr;
  if (!type) return S_OK;
  header_->mediaType = KvMediaType_Create(type);
  return header_->mediaType ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKvMediaSample::IsDiscontinuity() {
  if (header_ && header_->inner) return header_->inner->IsDiscontinuity();
  return header_ && header_->discontinuity ? S_OK : S_FALSE;
}

HRESULT CKvMediaSample::SetDiscontinuity(BOOL discontinuity) {
  if (header_ && header_->inner) return header_->inner->SetDiscontinuity(discontinuity);
  if (header_) header_->discontinuity = discontinuity ? TRUE : FALSE;
  return S_OK;
}

HRESULT CKvMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (header_ && header_->inner) return header_->inner->GetMediaTime(start, end);
  if (!header_) return E_UNEXPECTED;
  if (start) *start = header_->mediaStart;
  if (end) *end = header_->mediaEnd;
  return S_OK;
}

HRESULT CKvMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (header_ && header_->inner) return header_->inner->SetMediaTime(start, end);
  if (!header_) return E_UNEXPECTED;
  if (start) header_->mediaStart = *start;
  if (end) header_->mediaEnd = *end;
  return S_OK;
}

// Points the sample at memory it does not own, or back at its own buffer when given null.
// ReturnToPool later drops the borrowed pointer without freeing it.
BOOL CKvMediaSample::SetBuffer(BYTE* buffer, LONG size) {
  if (!header_) return FALSE;
  if (!buffer) {
    header_->current = header_->own;
    header_->size = header_->ownSize;
    header_->ownBuffer = TRUE;
  } else {
    header_->current = buffer;
    header_->size = size;
    header_->ownBuffer = FALSE;
  }
  header_->actual = 0;
  return TRUE;
}

// Takes over the caller's reference without adding one, which is why it must release it when there
// is no header to keep it.
void CKvMediaSample::SetInner(IMediaSample* inner) {
  if (!header_) {
    if (inner) inner->Release();
    return;
  }
  auto old = PlatComPtr<IMediaSample>::Adopt(header_->inner);
  header_->inner = inner;
}

// Spreads the valid bytes over the sub-samples. With pieces of 1024 bytes and 2500 valid, three go
// out, holding 1024, 1024 and 452. A length of 0 hands out every piece with its stored length
// untouched. The returned array belongs to this sample and is overwritten by the next call.
HRESULT CKvMediaSample::Split(IMediaSample*** samples, LONG* count) {
  if (!samples || !count) return E_POINTER;
  *samples = nullptr;
  *count = 0;
  if (!header_ || header_->inner || subCount_ < 1) return E_FAIL;
  LONG remaining = header_->actual;
  const bool whole = remaining == 0;
  LONG prepared = 0;
  for (LONG i = 0; i < subCount_; ++i) {
    if (!whole && remaining <= 0) break;
    CKvMediaSample* sub = subs_[i];
    tKVSAMPLEHDR* sh = sub->header_;
    sh->discontinuity = i == 0 ? header_->discontinuity : FALSE;
    sh->mediaStart = header_->mediaStart;
    sh->mediaEnd = header_->mediaEnd;
    sh->start = header_->start;
    sh->end = header_->end;
    sub->flags_ = (sub->flags_ & ~KVSAMPLE_TIMEVALID) | (flags_ & KVSAMPLE_TIMEVALID);
    if (!whole) {
      sh->actual = std::min(sh->size, remaining);
      remaining -= sh->actual;
    }
    // One parent reference per piece handed out, paid back in OnLastRelease; without it the parent
    // could return to the pool while pieces still point into its buffer.
    AddRef();
    handed_[prepared++] = sub;
  }
  *samples = handed_;
  *count = prepared;
  return prepared > 0 ? S_OK : E_FAIL;
}

void CKvMediaSample::SetTimes(LONGLONG start, LONGLONG length, LONGLONG rangeStart, LONGLONG rangeLength) {
  blockStart_ = start;
  blockLength_ = length;
  rangeStart_ = rangeStart;
  rangeLength_ = rangeLength;
}

// Flag bits are only added, so the caller clears the word first. A block of 200 at 900 ends at
// 1100, past a range of 200 at 800; ending exactly at 1000 would not count.
HRESULT CKvMediaSample::GetTimes(LONGLONG* start, LONGLONG* length, DWORD* flags) {
  if (start) *start = blockStart_;
  if (length) *length = blockLength_;
  if (flags && rangeStart_ > 0 && rangeLength_ > 0) {
    *flags |= KVSAMPLE_TIMES_RANGE;
    if (blockStart_ + blockLength_ > rangeStart_ + rangeLength_) *flags |= KVSAMPLE_TIMES_PASTEND;
  }
  return S_OK;
}

bool CKvMediaSample::SetUpSubSamples(const ALLOCATOR_PROPERTIES& split) {
  DestroySubSamples();
  split_ = ALLOCATOR_PROPERTIES{};
  if (!header_ || split.cbBuffer <= 0) return true;
  // Rounds up: 10000 bytes in pieces of 4096 give 3, the last one holding 1808. A single piece
  // needs no sub-samples, so subCount_ stays 0 and Split fails.
  const LONG n = (header_->ownSize + split.cbBuffer - 1) / split.cbBuffer;
  if (n <= 1) return true;
  subs_ = new (std::nothrow) CKvMediaSample*[n]();
  handed_ = new (std::nothrow) IMediaSample*[n]();
  if (!subs_ || !handed_) {
    DestroySubSamples();
    return false;
  }
  for (LONG i = 0; i < n; ++i) {
    auto* sh = new (std::nothrow) tKVSAMPLEHDR{};
    if (sh) {
      sh->own = header_->own + static_cast<size_t>(i) * split.cbBuffer;
      sh->current = sh->own;
      sh->size = sh->ownSize = std::min(split.cbBuffer, header_->ownSize - i * split.cbBuffer);
      sh->subSample = TRUE;
      sh->parent = this;
      sh->mediaType = nullptr;
    }
    CKvMediaSample* sub = sh ? new (std::nothrow) CKvMediaSample(nullptr, sh, flags_) : nullptr;
    if (!sub) {
      delete sh;
      DestroySubSamples();
      return false;
    }
    sh->sample = sub;
    subs_[i] = sub;
    // Counted piece by piece, so that a failure in a later pass frees just those already built.
    subCount_ = i + 1;
  }
  split_ = split;
  return true;
}

// Deletes the pieces whatever their reference counts, so none may still be with a receiver.
void CKvMediaSample::DestroySubSamples() {
  for (LONG i = 0; i < subCount_; ++i) {
    if (!subs_[i]) continue;
    delete subs_[i]->header_;
    delete subs_[i];
  }
  delete[] subs_;
  delete[] handed_;
  subs_ = nullptr;
  handed_ = nullptr;
  subCount_ = 0;
}

// Frees the type and lets go of the inner sample and the owner, but leaves the header record and
// its buffer alone. The object is gone after the last line.
void CKvMediaSample::Destroy() {
  DestroySubSamples();
  if (header_) {
    KvMediaType_Delete(header_->mediaType);
    header_->mediaType = nullptr;
    PlatComClear(header_->inner);
  }
  auto owner = PlatComPtr<IUnknown>::Adopt(owner_);
  owner_ = nullptr;
  owner = nullptr;
  delete this;
}
