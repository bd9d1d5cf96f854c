// A track's buffer of rendered frames: appended at the end, discarded from
// the start, readable at any 64-bit frame position inside the held range.
// The ring is never full, so equal read and write indexes mean empty; an
// append that would fill it grows the storage first.
#pragma once

#include "platform/types.h"

class CFrameRing {
 public:
  // Frees the storage; bit 0 of flags frees the ring as well.
  virtual void Destroy(DWORD flags);
  virtual HRESULT Init(LONG frameBytes, LONG capacity);
  virtual void Discard(LONGLONG position);
  virtual void Reset(LONGLONG position);
  virtual LONG SetGrowQuantum(LONG quantum);
  virtual LONG GetCount() const;
  virtual LONG GetCapacity() const { return capacity_; }
  virtual LONGLONG GetStart() const { return start_; }
  virtual LONGLONG GetEnd() const { return start_ + GetCount(); }
  virtual LONGLONG GetGrowEnd() const { return growEnd_; }
  // The frame at position and how many follow it contiguously in storage;
  // E_INVALIDARG outside [start, end].
  virtual HRESULT GetReadPointer(LONGLONG position, void** data, LONG* frames);
  // Room for up to frames frames at the end; they count as held from now on.
  virtual HRESULT GetWritePointer(LONG frames, void** data, LONG* got);
  virtual HRESULT Extend(LONG frames);
  virtual HRESULT Write(const void* source, LONG frames);
  virtual HRESULT Read(void* destination, LONGLONG position, LONG frames);

  LONG refCount() const { return refs_; }

 protected:
  virtual ~CFrameRing() = default;

 private:
  friend HRESULT FrameRing_Create(LONG frameBytes, LONG capacity, CFrameRing** out);
  HRESULT Grow(LONG needed);
  BYTE* at(LONG index) const { return data_ + static_cast<size_t>(index) * static_cast<size_t>(frameBytes_); }

  LONG refs_ = 0;
  LONG frameBytes_ = 0;
  LONG capacity_ = 0;
  void* block_ = nullptr;  // capacity x frame bytes + 16
  BYTE* data_ = nullptr;   // block rounded up to 16 bytes
  LONG write_ = 0;
  LONG read_ = 0;
  LONGLONG start_ = 0;
  LONGLONG growEnd_ = 0;
  LONG quantum_ = 1;
};

HRESULT FrameRing_Create(LONG frameBytes, LONG capacity, CFrameRing** out);
