// Light streams over an open file handle, over a caller's memory block, and a
// region-limited wrapper around any stream (what a plug-in sees of its saved
// state). None of them owns the handle or memory it works on.
#pragma once

#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

inline constexpr IID IID_IKvProtectedStream = {
    0xFA000DBA, 0xCEDB, 0x4D01, {0xB9, 0x23, 0xBB, 0x72, 0x2D, 0x68, 0x7E, 0xF2}};

#define KVPSTREAM_CLIP 1
#define KVPSTREAM_BLANK 2

struct IKvProtectedStream : IStream {
  virtual HRESULT STDMETHODCALLTYPE SetRegion(BOOL readLimit, BOOL writeLimit, ULONGLONG start, ULONGLONG length) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetReadMode(DWORD mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE Attach(IStream* inner) = 0;
};
PLAT_INTERFACE(IKvProtectedStream, IID_IKvProtectedStream, IStream);

extern "C" {
KVAPI HRESULT KvCreateStreamFromFile(HANDLE file, IStream** out);
KVAPI HRESULT KvCreateStreamFromMemory(void* buffer, DWORD capacity, DWORD length, IStream** out);
KVAPI HRESULT KvCreateStreamFromMemory64(void* buffer, ULONGLONG capacity, ULONGLONG length, IStream** out);
KVAPI HRESULT KvProtectedStream_CreateFromStream(IStream* inner, IKvProtectedStream** out);
KVAPI HRESULT KvProtectedStream_CreateFromFile(HANDLE file, IKvProtectedStream** out);
KVAPI HRESULT KvProtectedStream_CreateFromMemory(void* buffer, DWORD capacity, DWORD length,
                                                 IKvProtectedStream** out);
KVAPI HRESULT KvProtectedStream_CreateFromMemory64(void* buffer, ULONGLONG capacity, ULONGLONG length,
                                                   IKvProtectedStream** out);
}
