// Little-endian fields and whole reads and writes of streams, shared by the
// MIDI code's serialised forms.
#pragma once

#include "platform/com/stream.h"
#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"

namespace midibytes {

inline void Put32(BYTE* b, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}
inline void Put64(BYTE* b, size_t at, ULONGLONG v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}
inline DWORD Get32(const BYTE* b, size_t at = 0) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<DWORD>(b[at + 3]) << 24;
}
inline ULONGLONG Get64(const BYTE* b, size_t at) {
  return Get32(b, at) | static_cast<ULONGLONG>(Get32(b, at + 4)) << 32;
}

// Exactly the bytes asked, or KVERR_FILEWRITE / KVERR_FILEREAD.
inline HRESULT WriteAll(IStream* s, const void* data, DWORD bytes) {
  ULONG done = 0;
  KV_RETURN_IF_FAILED(s->Write(data, bytes, &done));
  return done == bytes ? S_OK : KVERR_FILEWRITE;
}
inline HRESULT ReadAll(IStream* s, void* data, DWORD bytes) {
  ULONG done = 0;
  KV_RETURN_IF_FAILED(s->Read(data, bytes, &done));
  return done == bytes ? S_OK : KVERR_FILEREAD;
}
inline HRESULT WriteU32(IStream* s, DWORD v) {
  BYTE b[4];
  Put32(b, 0, v);
  return WriteAll(s, b, 4);
}
inline HRESULT ReadU32(IStream* s, DWORD* v) {
  BYTE b[4];
  KV_RETURN_IF_FAILED(ReadAll(s, b, 4));
  *v = Get32(b);
  return S_OK;
}
inline HRESULT Tell(IStream* s, ULONGLONG* at) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER pos{};
  KV_RETURN_IF_FAILED(s->Seek(zero, STREAM_SEEK_CUR, &pos));
  *at = pos.QuadPart;
  return S_OK;
}
inline HRESULT SeekTo(IStream* s, ULONGLONG at) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(at);
  return s->Seek(to, STREAM_SEEK_SET, nullptr);
}

}  // namespace midibytes
