/*
 * Moves raw bytes, little-endian words and UTF-16 texts through an IStream, turning short
 * transfers into errors. Stream_WriteAll and Stream_ReadAll carry the bytes for the word and text
 * helpers. Stream_Remaining measures what is left, and Stream_Skip and Stream_ReadWideString check
 * lengths against it before they move or allocate. No state is kept here beyond the stream's own
 * position.
 */
#include "project/payload_io.h"

#include <vector>

HRESULT Stream_WriteAll(IStream* stream, const void* data, DWORD bytes) {
  if (!bytes) return S_OK;
  ULONG written = 0;
  // A stream may report success after taking fewer bytes than asked, so the count is checked as
  // well as the code.
  const HRESULT hr = stream->Write(data, bytes, &written);
  if (FAILED(hr) || written != bytes) return KVERR_FILEWRITE;
  return S_OK;
}

HRESULT Stream_ReadAll(IStream* stream, void* data, DWORD bytes) {
  if (!bytes) return S_OK;
  ULONG read = 0;
  const HRESULT hr = stream->Read(data, bytes, &read);
  if (FAILED(hr) || read != bytes) return KVERR_FILEREAD;
  return S_OK;
}

HRESULT Stream_WriteU32(IStream* stream, DWORD value) {
  BYTE b[4];
  Payload_Put32(b, 0, value);
  return Stream_WriteAll(stream, b, 4);
}

HRESULT Stream_ReadU32(IStream* stream, DWORD* value) {
  BYTE b[4];
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, 4));
  *value = Payload_Get32(b, 0);
  return S_OK;
}

HRESULT Stream_PeekSize(IStream* stream, DWORD* size) {
  KV_RETURN_IF_FAILED(Stream_ReadU32(stream, size));
  LARGE_INTEGER back;
  // Steps back over the four bytes just read, so the caller can then read the fixed part whole,
  // size word included.
  back.QuadPart = -4;
  return stream->Seek(back, STREAM_SEEK_CUR, nullptr);
}

HRESULT Stream_Skip(IStream* stream, ULONGLONG bytes) {
  if (!bytes) return S_OK;
  // A seek may land past the end without failing, so the distance is checked first.
  if (bytes > Stream_Remaining(stream)) return KVERR_FILEREAD;
  LARGE_INTEGER move;
  move.QuadPart = static_cast<LONGLONG>(bytes);
  return FAILED(stream->Seek(move, STREAM_SEEK_CUR, nullptr)) ? KVERR_FILEREAD : S_OK;
}

ULONGLONG Stream_Remaining(IStream* stream) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ULARGE_INTEGER here, end;
  if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &here))) return 0;
  if (FAILED(stream->Seek(zero, STREAM_SEEK_END, &end))) return 0;
  LARGE_INTEGER back;
  // The measuring seek left the position at the end; this puts it back.
  back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
  stream->Seek(back, STREAM_SEEK_SET, nullptr);
  return end.QuadPart > here.QuadPart ? end.QuadPart - here.QuadPart : 0;
}

DWORD Payload_TextBytes(LPCWSTR text, DWORD maxChars) {
  if (!text || !text[0]) return 0;
  DWORD n = 0;
  while (text[n] && n < maxChars - 1) ++n;
  // Counts the terminator: "ab" gives 6, and with maxChars 260 a longer text stops at 259
  // characters and gives 520.
  return 2 * (n + 1);
}

HRESULT Stream_CreateOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return CreateStreamOnHGlobal(memory, deleteOnRelease, out);
}

void Stream_Release(IStream* stream) {
  if (stream) stream->Release();
}

DWORD Stream_ReadDword(IStream* stream) {
  DWORD v = 0;
  return SUCCEEDED(Stream_PeekSize(stream, &v)) ? v : 0;
}

HRESULT Stream_GetPosition(IStream* stream, ULONGLONG* position) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ULARGE_INTEGER here;
  KV_RETURN_IF_FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &here));
  *position = here.QuadPart;
  return S_OK;
}

HRESULT Stream_WriteWideString(IStream* stream, LPCWSTR text, DWORD size) {
  if (!size) return S_OK;
  // The zero fill supplies the terminator and any padding; size 2 writes a lone terminator, even
  // for null text.
  std::vector<BYTE> bytes(size, 0);
  const DWORD chars = size / 2;
  for (DWORD i = 0; text && i + 1 < chars && text[i]; ++i) {
    bytes[2 * i] = static_cast<BYTE>(text[i]);
    bytes[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
  return Stream_WriteAll(stream, bytes.data(), size);
}

HRESULT Stream_ReadWideString(IStream* stream, LPWSTR out, DWORD capacity, DWORD size) {
  if (!out || !capacity) return E_INVALIDARG;
  out[0] = 0;
  if (!size) return S_OK;
  if (size > Stream_Remaining(stream)) return KVERR_FILEREAD;
  // With capacity 260 and size 600, 520 bytes are read, 80 are skipped, and 259 characters are
  // kept before the terminator.
  const DWORD take = size < 2 * capacity ? size : 2 * capacity;
  std::vector<BYTE> bytes(take);
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, bytes.data(), take));
  KV_RETURN_IF_FAILED(Stream_Skip(stream, size - take));
  DWORD i = 0;
  for (; i < take / 2 && i < capacity - 1; ++i) out[i] = static_cast<WCHAR>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  out[i] = 0;
  return S_OK;
}

HRESULT Stream_ReadWideStringAll(IStream* stream, LPWSTR out, DWORD capacity, DWORD size) {
  return Stream_ReadWideString(stream, out, capacity, size);
}
