/*
 * Fetches one text item from a media file's summary metadata. Control runs from the reader to its
 * metadata object, then to the summary stream, whose bytes are read whole and searched by id. Both
 * functions empty the buffer once their arguments pass, so a missing item and a later failure both
 * leave an empty string, and only the result tells them apart.
 */
#include "tracks/media_summary.h"

#include <vector>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/meta/metainterfaces.h"
#include "tracks/loopinfo_media.h"
#include "tracks/media_open.h"

HRESULT MediaSummary_FindText(const BYTE* data, size_t size, DWORD id, LPWSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return E_INVALIDARG;
  buffer[0] = 0;
  if (size < 12) return size ? KVERR_FILEREAD : S_OK;
  const DWORD count = kvmedia::Le32(data + 8);
  size_t at = 12;
  for (DWORD i = 0; i < count; ++i) {
    // `at` never exceeds `size`, so this subtraction cannot wrap, and a count larger than the data
    // ends here.
    if (size - at < 12) return KVERR_FILEREAD;
    const DWORD itemId = kvmedia::Le32(data + at + 4);
    const DWORD bytes = kvmedia::Le32(data + at + 8);
    at += 12;
    if (bytes > size - at) return KVERR_FILEREAD;
    if (itemId == id) {
      // Up to the first terminator, cut to the buffer.
      int n = 0;
      // One slot is kept for the terminator and an odd last byte is ignored: 10 bytes with
      // capacity 4 copy at most 3 characters.
      for (DWORD k = 0; k + 1 < bytes && n < capacity - 1; k += 2) {
        const WCHAR c = static_cast<WCHAR>(kvmedia::Le16(data + at + k));
        if (!c) break;
        buffer[n++] = c;
      }
      buffer[n] = 0;
      return S_OK;
    }
    at += bytes;
  }
  return S_OK;
}

HRESULT Media_GetIcopText(tKVMEDIA* media, LPWSTR buffer, int capacity) {
  if (!media || !buffer || capacity <= 0) return E_INVALIDARG;
  buffer[0] = 0;
  PlatComPtr<IKvMediaFile> reader;
  KV_RETURN_IF_FAILED(Media_OpenReader(media, reader.put()));
  PlatComPtr<IUnknown> object;
  HRESULT hr = reader->GetMeta(object.put());
  reader = nullptr;
  // A reader without metadata has no notice to give.
  if (FAILED(hr) || !object) return hr == E_NOTIMPL || hr == E_NOINTERFACE ? S_OK : hr;
  PlatComPtr<IKvReadMeta> meta;
  hr = object->QueryInterface(IID_IKvReadMeta, meta.putVoid());
  object = nullptr;
  if (FAILED(hr)) return hr == E_NOINTERFACE ? S_OK : hr;
  PlatComPtr<IStream> stream;
  hr = meta->GetSummaryStream(stream.put());
  meta = nullptr;
  // Success without a stream also ends here, with the buffer still empty.
  if (FAILED(hr) || !stream) return hr == E_NOTIMPL ? S_OK : hr;
  std::vector<BYTE> bytes;
  hr = LoopInfo_ReadStreamBytes(stream.get(), &bytes);
  stream = nullptr;
  KV_RETURN_IF_FAILED(hr);
  return MediaSummary_FindText(bytes.data(), bytes.size(), KVSUMMARY_ICOP, buffer, capacity);
}
