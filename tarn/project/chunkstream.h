// CKvChunkStream: a small IStream over an open file that the chunk layer
// works on at the same time. Bounded to one chunk's payload, a payload
// reader can neither read past the chunk nor write before it, and sees
// positions relative to the payload start.
#pragma once

#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/types.h"

// Usually a member of the file's reader or writer, which holds its one
// reference; a stream made by ChunkStream_Create lives on the heap instead.
class CKvChunkStream : public PlatHeldComObject<IStream> {
 public:
  CKvChunkStream() : PlatHeldComObject(1) {}
  ~CKvChunkStream() override = default;

  // The chunk layer's callers ask nothing of the stream by interface.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override;
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG count, ULONG* written) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

  HANDLE file = nullptr;
  ULONGLONG start = 0;
  ULONGLONG length = 0;
  DWORD bounded = 0;
  DWORD guard = 0;
  bool heapOwned = false;  // the last Release frees it

 private:
  void OnLastRelease() override;

  friend void ChunkStream_Construct(CKvChunkStream* stream);
  friend void ChunkStream_Destruct(CKvChunkStream* stream);
};

// A stream on the heap, freed by its last Release.
HRESULT ChunkStream_Create(HANDLE file, CKvChunkStream** out);
void ChunkStream_Construct(CKvChunkStream* stream);
void ChunkStream_ConstructOnFile(CKvChunkStream* stream, HANDLE file);
HRESULT ChunkStream_SetFile(CKvChunkStream* stream, HANDLE file);
HRESULT ChunkStream_SetBounds(CKvChunkStream* stream, DWORD bound, DWORD guard, ULONGLONG start, ULONGLONG length);
// For an embedded stream: the file is the creator's and stays open.
void ChunkStream_Destruct(CKvChunkStream* stream);
