// What every object payload uses: little-endian fixed parts, UTF-16 texts
// whose byte lengths sit in the fixed part, and the stream helpers.
//
// A payload begins with the byte size of its fixed part. Readers never trust
// a length from a stream beyond the bytes the stream still holds.
#pragma once

#include <cstring>

#include "platform/com/stream.h"
#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"

#define KVPAYLOAD_PATHCHARS 260
#define KVPAYLOAD_LONGTEXTCHARS 1024
// A payload's own sub-lists never hold more items than this.
#define KVPAYLOAD_MAXITEMS 0x100000u

// Fixed parts are assembled in a byte block at their offsets.
inline void Payload_Put32(BYTE* b, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}
inline void Payload_Put64(BYTE* b, size_t at, ULONGLONG v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}
inline void Payload_PutF32(BYTE* b, size_t at, float v) {
  DWORD w;
  std::memcpy(&w, &v, 4);
  Payload_Put32(b, at, w);
}
inline void Payload_PutF64(BYTE* b, size_t at, double v) {
  ULONGLONG w;
  std::memcpy(&w, &v, 8);
  Payload_Put64(b, at, w);
}
inline DWORD Payload_Get32(const BYTE* b, size_t at) {
  return static_cast<DWORD>(b[at]) | (static_cast<DWORD>(b[at + 1]) << 8) | (static_cast<DWORD>(b[at + 2]) << 16) |
         (static_cast<DWORD>(b[at + 3]) << 24);
}
inline LONG Payload_GetI32(const BYTE* b, size_t at) { return static_cast<LONG>(Payload_Get32(b, at)); }
inline ULONGLONG Payload_Get64(const BYTE* b, size_t at) {
  return static_cast<ULONGLONG>(Payload_Get32(b, at)) | (static_cast<ULONGLONG>(Payload_Get32(b, at + 4)) << 32);
}
inline LONGLONG Payload_GetI64(const BYTE* b, size_t at) { return static_cast<LONGLONG>(Payload_Get64(b, at)); }
inline float Payload_GetF32(const BYTE* b, size_t at) {
  const DWORD w = Payload_Get32(b, at);
  float v;
  std::memcpy(&v, &w, 4);
  return v;
}
inline double Payload_GetF64(const BYTE* b, size_t at) {
  const ULONGLONG w = Payload_Get64(b, at);
  double v;
  std::memcpy(&v, &w, 8);
  return v;
}

// Exactly `bytes`, or KVERR_FILEWRITE / KVERR_FILEREAD.
HRESULT Stream_WriteAll(IStream* stream, const void* data, DWORD bytes);
HRESULT Stream_ReadAll(IStream* stream, void* data, DWORD bytes);
HRESULT Stream_WriteU32(IStream* stream, DWORD value);
HRESULT Stream_ReadU32(IStream* stream, DWORD* value);
// The fixed part's size word without consuming it.
HRESULT Stream_PeekSize(IStream* stream, DWORD* size);
HRESULT Stream_Skip(IStream* stream, ULONGLONG bytes);
// Bytes from the position to the stream's end (0 when it cannot tell).
ULONGLONG Stream_Remaining(IStream* stream);
// Byte length a text takes with its terminator; 0 for null or empty.
DWORD Payload_TextBytes(LPCWSTR text, DWORD maxChars);

HRESULT Stream_CreateOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, IStream** out);
void Stream_Release(IStream* stream);
DWORD Stream_ReadDword(IStream* stream);
HRESULT Stream_GetPosition(IStream* stream, ULONGLONG* position);
// Writes exactly `size` bytes of a terminated copy of text.
HRESULT Stream_WriteWideString(IStream* stream, LPCWSTR text, DWORD size);
// Reads min(size, 2 x capacity) bytes, skips the rest, terminates within capacity.
HRESULT Stream_ReadWideString(IStream* stream, LPWSTR out, DWORD capacity, DWORD size);
// The same for callers that name the whole text: at most capacity characters.
HRESULT Stream_ReadWideStringAll(IStream* stream, LPWSTR out, DWORD capacity, DWORD size);
