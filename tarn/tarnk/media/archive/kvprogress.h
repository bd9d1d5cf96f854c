// IKvProgress: the progress and cancel interface that callers hand to the
// zip reader and writer.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"

struct IKvProgress : IUnknown {
  // Starts a range that ends at `end`.
  virtual HRESULT STDMETHODCALLTYPE Begin(DWORD reserved, ULONGLONG end) = 0;
  // Not called by the kernel.
  virtual HRESULT STDMETHODCALLTYPE Reserved() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEnd(ULONGLONG end) = 0;
  // Reports the amount done; KVERR_CANCELLED when the user cancelled.
  virtual HRESULT STDMETHODCALLTYPE SetPosition(ULONGLONG done) = 0;
  // KVERR_CANCELLED when the user cancelled, else 0.
  virtual HRESULT STDMETHODCALLTYPE CheckCancel() = 0;
};
