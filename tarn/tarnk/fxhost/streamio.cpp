/*
 * Exact-length stream reads and writes plus position helpers. Tell and SeekTo are the base for
 * StreamSize and Skip, which move the position and so need a seekable stream.
 */
#include "tarnk/fxhost/streamio.h"

HRESULT KvFx_ReadExact(IStream* stream, void* buffer, ULONG bytes) {
  if (!stream) return E_POINTER;
  if (bytes == 0) return S_OK;
  ULONG got = 0;
  const HRESULT hr = stream->Read(buffer, bytes, &got);
  if (FAILED(hr) || got != bytes) return KVERR_FILEREAD;
  return S_OK;
}

// Unlike KvFx_ReadExact, which turns every failed read into KVERR_FILEREAD, this keeps the
// stream's own failure code.
HRESULT KvFx_WriteAll(IStream* stream, const void* buffer, ULONG bytes) {
  if (!stream) return E_POINTER;
  if (bytes == 0) return S_OK;
  ULONG put = 0;
  const HRESULT hr = stream->Write(buffer, bytes, &put);
  if (FAILED(hr)) return hr;
  return put == bytes ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT KvFx_Tell(IStream* stream, ULONGLONG* position) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER at{};
  const HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &at);
  if (SUCCEEDED(hr)) *position = at.QuadPart;
  return hr;
}

HRESULT KvFx_SeekTo(IStream* stream, ULONGLONG position) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(position);
  return stream->Seek(to, STREAM_SEEK_SET, nullptr);
}

HRESULT KvFx_StreamSize(IStream* stream, ULONGLONG* size) {
  ULONGLONG here = 0;
  HRESULT hr = KvFx_Tell(stream, &here);
  if (FAILED(hr)) return hr;
  LARGE_INTEGER zero{};
  ULARGE_INTEGER end{};
  hr = stream->Seek(zero, STREAM_SEEK_END, &end);
  if (FAILED(hr)) return hr;
  *size = end.QuadPart;
  // Measuring moved the position to the end, so the caller's place is restored.
  return KvFx_SeekTo(stream, here);
}

// At position 90 of 100, skipping 10 lands on the end and skipping 11 gives KVERR_FILEREAD without
// moving.
HRESULT KvFx_Skip(IStream* stream, ULONGLONG bytes) {
  ULONGLONG here = 0;
  ULONGLONG size = 0;
  HRESULT hr = KvFx_Tell(stream, &here);
  if (SUCCEEDED(hr)) hr = KvFx_StreamSize(stream, &size);
  if (FAILED(hr)) return hr;
  // Skipping past the end means the field was not all there.
  if (bytes > size - here) return KVERR_FILEREAD;
  return KvFx_SeekTo(stream, here + bytes);
}
