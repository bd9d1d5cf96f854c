/*
 * Writes a list of numbered texts to a stream and rebuilds it from there, going through small
 * helpers that move whole numbers and exact byte counts. Reading checks each count and size before
 * allocating for it, and stores the texts and the entry array as global blocks. The list owns
 * those blocks until Free releases them, also after a read that stopped halfway.
 */
#include "tarnk/core/files/summarylist.h"

#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

HRESULT WriteAll(IStream* s, const void* data, ULONG size) { return s->Write(data, size, nullptr); }

HRESULT WriteDword(IStream* s, DWORD v) {
  // The bytes are split by hand so that the stored order does not depend on the host: 8 is written
  // as 08 00 00 00.
  BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
  return WriteAll(s, b, 4);
}

// Reads exactly size bytes; a short read is a damaged block.
HRESULT ReadExact(IStream* s, void* data, ULONG size) {
  ULONG got = 0;
  HRESULT hr = s->Read(data, size, &got);
  KV_RETURN_IF_FAILED(hr);
  return got == size ? S_OK : KVERR_STREAMCORRUPT;
}

HRESULT ReadDword(IStream* s, DWORD* v) {
  BYTE b[4];
  HRESULT hr = ReadExact(s, b, 4);
  if (SUCCEEDED(hr)) *v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24);
  return hr;
}

}  // namespace

HRESULT _summarylisttag::Persist(IStream* stream, BOOL) const {
  if (count == 0) return S_OK;
  if (!stream || !items) return E_INVALIDARG;
  HRESULT hr = WriteDword(stream, 8);
  if (SUCCEEDED(hr)) hr = WriteDword(stream, count);
  for (DWORD i = 0; i < count && SUCCEEDED(hr); ++i) {
    hr = WriteDword(stream, items[i].id);
    if (FAILED(hr)) break;
    const WCHAR* text = items[i].text;
    DWORD chars = 0;
    if (text)
      while (text[chars]) ++chars;
    // "ab" takes (2 + 1) * 2 = 6 bytes. An empty text takes 2 and a null one 0, so the two stay
    // distinct when read back.
    DWORD bytes = text ? (chars + 1) * 2 : 0;
    hr = WriteDword(stream, bytes);
    if (FAILED(hr) || !bytes) continue;
    std::vector<BYTE> copy(bytes);
    for (DWORD c = 0; c <= chars; ++c) {
      copy[2 * c] = static_cast<BYTE>(text[c]);
      copy[2 * c + 1] = static_cast<BYTE>(text[c] >> 8);
    }
    hr = WriteAll(stream, copy.data(), bytes);
  }
  return hr;
}

HRESULT _summarylisttag::Create(IStream* stream, BOOL, _summarylisttag* target) {
  if (!target) return E_INVALIDARG;
  // Old contents are overwritten, not freed, so call Free first on a list in use. Clearing before
  // the other checks lets Free run after any later failure.
  target->count = 0;
  target->items = nullptr;
  if (!stream) return E_INVALIDARG;
  DWORD headerSize = 0, count = 0;
  HRESULT hr = ReadDword(stream, &headerSize);
  if (SUCCEEDED(hr)) hr = ReadDword(stream, &count);
  KV_RETURN_IF_FAILED(hr);
  if (headerSize != 8 || count > KVSUMMARY_MAXITEMS) return KVERR_STREAMCORRUPT;
  auto* items = static_cast<tKVSUMMARYITEM*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(tKVSUMMARYITEM) * (count ? count : 1)));
  if (!items) return E_OUTOFMEMORY;
  target->items = items;
  for (DWORD i = 0; i < count; ++i) {
    DWORD id = 0, bytes = 0;
    hr = ReadDword(stream, &id);
    if (SUCCEEDED(hr)) hr = ReadDword(stream, &bytes);
    KV_RETURN_IF_FAILED(hr);
    if (bytes > KVSUMMARY_MAXTEXTBYTES || (bytes & 1)) return KVERR_STREAMCORRUPT;
    DWORD chars = bytes / 2;
    LPWSTR text = nullptr;
    if (chars) {
      std::vector<BYTE> raw(bytes);
      KV_RETURN_IF_FAILED(ReadExact(stream, raw.data(), bytes));
      text = static_cast<LPWSTR>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, chars * sizeof(WCHAR)));
      if (!text) return E_OUTOFMEMORY;
      for (DWORD c = 0; c < chars; ++c) text[c] = static_cast<WCHAR>(raw[2 * c] | (raw[2 * c + 1] << 8));
      // The last character is forced to zero, so the text ends inside its block whatever the
      // stream held.
      text[chars - 1] = 0;
    }
    items[i].id = id;
    items[i].text = text;
    // The count grows only once an entry is complete: a failure in the third item leaves 2, and
    // Free then releases exactly those texts and the array.
    target->count = i + 1;
  }
  return S_OK;
}

void _summarylisttag::Free() {
  if (items) {
    for (DWORD i = 0; i < count; ++i)
      if (items[i].text) GlobalFree(items[i].text);
    GlobalFree(items);
  }
  items = nullptr;
  count = 0;
}
