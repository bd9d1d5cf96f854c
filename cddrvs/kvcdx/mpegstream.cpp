// The MPEG byte reader: a 64 KB cache in front of the CD layer's buffered
// file stream, refilled whole, and a start-code search over it.
#include "cddrvs/kvcdx/mpegstream.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr DWORD kMpegStreamBuffers = 4;
constexpr DWORD kMpegStreamBufferBytes = 131072;

bool MpegHasStream(const tagMPEG_BIT_STREAM* s) { return s->stream && s->stream != KVCD_NO_STREAM; }

// S_OK with bytes in the cache, S_FALSE at the end of the file, or the
// stream's failure.
HRESULT MpegRefill(tagMPEG_BIT_STREAM* s) {
  s->readOffset = 0;
  s->bytesLeft = 0;
  if (!MpegHasStream(s) || !s->cache) return E_UNEXPECTED;
  DWORD got = 0;
  HRESULT hr = KvCdiReadFileStream(s->stream, s->cache, s->cacheCapacity, &got);
  if (FAILED(hr)) return hr;
  s->bytesLeft = got;
  s->cacheFileOffset = s->cacheFileOffset == MPEG_NO_CODE ? 0 : s->cacheFileOffset + s->cacheCapacity;
  return got ? S_OK : S_FALSE;
}

// Takes up to `count` bytes (copied when `out` is given); the result of the
// last refill, with *taken short at the end of the file.
HRESULT MpegTake(tagMPEG_BIT_STREAM* s, BYTE* out, DWORD count, DWORD* taken) {
  DWORD done = 0;
  HRESULT hr = S_OK;
  while (done < count) {
    if (s->bytesLeft == 0) {
      hr = MpegRefill(s);
      if (hr != S_OK) break;
    }
    DWORD n = count - done < s->bytesLeft ? count - done : s->bytesLeft;
    if (out) memcpy(out + done, s->cache + s->readOffset, n);
    s->readOffset += n;
    s->bytesLeft -= n;
    done += n;
  }
  if (taken) *taken = done;
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace

extern "C" HRESULT KvMpegStreamOpen(tagMPEG_BIT_STREAM* s, LPCWSTR path) {
  if (!s || !path) return E_INVALIDARG;
  memset(s, 0, sizeof *s);
  HRESULT hr = KvCdiAllocateFileStream(kMpegStreamBuffers, kMpegStreamBufferBytes, &s->stream);
  if (SUCCEEDED(hr)) hr = KvCdiInitFileStream(s->stream, path, 0, KVCD_WHOLE_FILE, kMpegStreamBuffers);
  UINT64 size = 0;
  if (SUCCEEDED(hr)) hr = KvCdiGetFileStreamSize(s->stream, &size);
  if (SUCCEEDED(hr)) {
    s->fileSize = static_cast<DWORD>(size);
    s->cacheCapacity = MPEG_CACHE_BYTES;
    s->startCode = MPEG_NO_CODE;
    s->cacheFileOffset = MPEG_NO_CODE;
    s->cache = static_cast<BYTE*>(calloc(1, MPEG_CACHE_BYTES));
    if (!s->cache) hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    KvMpegStreamClose(s);
    s->stream = nullptr;
  }
  return hr;
}

extern "C" HRESULT KvMpegStreamClose(tagMPEG_BIT_STREAM* s) {
  if (!s) return S_OK;
  if (MpegHasStream(s)) {
    KvCdiDeinitFileStream(s->stream);
    KvCdiFreeFileStream(s->stream);
  }
  s->stream = nullptr;
  free(s->cache);
  s->cache = nullptr;
  s->bytesLeft = 0;
  return S_OK;
}

extern "C" HRESULT KvMpegStreamReadCached(tagMPEG_BIT_STREAM* s, BYTE* buffer, DWORD count, DWORD* read) {
  if (read) *read = 0;
  if (!s || (!buffer && count)) return E_INVALIDARG;
  return MpegTake(s, buffer, count, read);
}

extern "C" HRESULT KvMpegStreamSkipCached(tagMPEG_BIT_STREAM* s, DWORD count) {
  if (!s) return E_INVALIDARG;
  return MpegTake(s, nullptr, count, nullptr);
}

extern "C" HRESULT KvMpegStreamSeekNextStartCode(tagMPEG_BIT_STREAM* s) {
  if (!s) return E_INVALIDARG;
  int state = 0;
  for (;;) {
    BYTE b = 0;
    DWORD got = 0;
    if (FAILED(MpegTake(s, &b, 1, &got)) || got == 0) return E_FAIL;
    if (state == 3) {
      s->startCode = 0x100u + b;
      return S_OK;
    }
    if (b == 0) state = state == 0 ? 1 : 2;
    else if (b == 1 && state == 2) state = 3;
    else state = 0;
  }
}
