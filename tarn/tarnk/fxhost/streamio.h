// Reading and writing the chain stream's fields: every read checks that the
// whole field arrived (KVERR_FILEREAD otherwise).
#pragma once

#include "platform/com/stream.h"
#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"

HRESULT KvFx_ReadExact(IStream* stream, void* buffer, ULONG bytes);
HRESULT KvFx_WriteAll(IStream* stream, const void* buffer, ULONG bytes);
HRESULT KvFx_Skip(IStream* stream, ULONGLONG bytes);
HRESULT KvFx_Tell(IStream* stream, ULONGLONG* position);
HRESULT KvFx_SeekTo(IStream* stream, ULONGLONG position);
// The stream's size, leaving its position where it was.
HRESULT KvFx_StreamSize(IStream* stream, ULONGLONG* size);

template <class T>
HRESULT KvFx_ReadValue(IStream* stream, T* value) {
  return KvFx_ReadExact(stream, value, sizeof(T));
}
template <class T>
HRESULT KvFx_WriteValue(IStream* stream, const T& value) {
  return KvFx_WriteAll(stream, &value, sizeof(T));
}
