// Little-endian fields and whole reads and writes of streams, shared by the
// MIDI code's serialised forms.
#pragma once

#include <vector>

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

// `size` bytes read in pieces, so that a damaged size fails at the stream's
// end rather than in one huge allocation.
inline HRESULT ReadPieces(IStream* s, DWORD size, std::vector<BYTE>* out) {
  constexpr DWORD kPiece = 1u << 20;
  out->clear();
  while (out->size() < size) {
    const DWORD left = size - static_cast<DWORD>(out->size());
    const DWORD piece = left < kPiece ? left : kPiece;
    const size_t at = out->size();
    out->resize(at + piece);
    KV_RETURN_IF_FAILED(ReadAll(s, out->data() + at, piece));
  }
  return S_OK;
}

// A GUID as stored: three little-endian fields, then eight bytes.
inline void GuidToBytes(const GUID& g, BYTE* b) {
  Put32(b, 0, g.Data1);
  b[4] = static_cast<BYTE>(g.Data2);
  b[5] = static_cast<BYTE>(g.Data2 >> 8);
  b[6] = static_cast<BYTE>(g.Data3);
  b[7] = static_cast<BYTE>(g.Data3 >> 8);
  for (int i = 0; i < 8; ++i) b[8 + i] = g.Data4[i];
}
inline GUID GuidFromBytes(const BYTE* b) {
  GUID g{};
  g.Data1 = Get32(b);
  g.Data2 = static_cast<WORD>(b[4] | b[5] << 8);
  g.Data3 = static_cast<WORD>(b[6] | b[7] << 8);
  for (int i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
  return g;
}

// A reader over bytes in memory that refuses to run past them.
struct BytesReader {
  const BYTE* p;
  size_t left;
  bool Take(void* to, size_t n) {
    if (n > left) return false;
    for (size_t i = 0; i < n; ++i) static_cast<BYTE*>(to)[i] = p[i];
    p += n;
    left -= n;
    return true;
  }
  bool U32(DWORD* v) {
    BYTE b[4];
    if (!Take(b, 4)) return false;
    *v = Get32(b);
    return true;
  }
};

}  // namespace midibytes
