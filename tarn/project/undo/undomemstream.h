// The journal's scratch stream: a growable memory stream with the IStream
// operations, into which a record's payload is written before compression
// and from which an expanded payload is read. It grows in 32 KB steps; a
// stream over an external buffer never grows and never frees it.
#pragma once

#include "platform/com/stream.h"
#include "platform/types.h"

struct UndoMemStream : PlatComObject<IStream> {
  UndoMemStream() = default;
  ~UndoMemStream() override = default;
  // A scratch stream: nothing is asked of it by interface.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
  // The last reference frees the buffer (unless external) and the stream.
  void OnLastRelease() override;
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG count, ULONG* written) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }
  HRESULT Attach(BYTE* buffer, DWORD capacity, DWORD size);
  void GetBuffer(BYTE** buffer, DWORD* size) const;

  BYTE* buffer = nullptr;
  DWORD size = 0;
  DWORD capacity = 0;
  DWORD position = 0;
  BYTE external = 0;

  bool Grow(DWORD needed);
};

UndoMemStream* UndoMemStream_Create();
UndoMemStream* UndoMemStream_CreateOver(BYTE* buffer, DWORD capacity, DWORD size);
void UndoMemStream_Destroy(UndoMemStream* stream, BOOL freeObject);
