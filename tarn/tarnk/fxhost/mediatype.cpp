/*
 * Builds, copies and frees media type records. A record from KvMediaType_BuildAudio only borrows
 * the wave format, so KvMediaType_Create turns it into one that owns its format block in task
 * memory, and KvMediaType_Delete frees both. Copies do not carry over the source's IUnknown.
 */
#include "tarnk/fxhost/mediatype.h"

#include <cstring>

#include "platform/com/taskmem.h"

namespace {

bool FormatIsInline(const AM_MEDIA_TYPE* type) {
  return type->pbFormat == reinterpret_cast<const BYTE*>(type + 1);
}

// An inline block is part of the record's own allocation, so freeing it separately would corrupt
// the heap.
void FreeFormat(AM_MEDIA_TYPE* type) {
  if (type->pbFormat && !FormatIsInline(type)) CoTaskMemFree(type->pbFormat);
  type->pbFormat = nullptr;
  type->cbFormat = 0;
}

}  // namespace

AM_MEDIA_TYPE* KvMediaType_BuildAudio(const WAVEFORMATEX* format) {
  // One record per thread: the callers on the editing and loading threads
  // never overwrite each other's type.
  thread_local AM_MEDIA_TYPE record;
  record = AM_MEDIA_TYPE{};
  record.majortype = MEDIATYPE_Audio;
  record.subtype = GUID_NULL;
  record.bFixedSizeSamples = TRUE;
  record.bTemporalCompression = FALSE;
  record.lSampleSize = 0;
  record.formattype = FORMAT_WaveFormatEx;
  record.pUnk = nullptr;
  record.cbFormat = sizeof(WAVEFORMATEX);
  // An extensible format carries extra bytes behind the 18-byte base: a cbSize of 22 gives 40.
  // Other tags are described by the base alone.
  if (format && format->wFormatTag == WAVE_FORMAT_EXTENSIBLE_TAG) record.cbFormat += format->cbSize;
  record.pbFormat = reinterpret_cast<BYTE*>(const_cast<WAVEFORMATEX*>(format));
  if (!format) record.cbFormat = 0;
  return &record;
}

AM_MEDIA_TYPE* KvMediaType_Create(const AM_MEDIA_TYPE* type) {
  if (!type) return nullptr;
  auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!copy) return nullptr;
  *copy = *type;
  copy->pUnk = nullptr;
  copy->pbFormat = nullptr;
  copy->cbFormat = 0;
  if (type->pbFormat && type->cbFormat) {
    copy->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(type->cbFormat));
    if (!copy->pbFormat) {
      CoTaskMemFree(copy);
      return nullptr;
    }
    std::memcpy(copy->pbFormat, type->pbFormat, type->cbFormat);
    copy->cbFormat = type->cbFormat;
  }
  return copy;
}

BOOL KvMediaType_Copy(AM_MEDIA_TYPE* destination, const AM_MEDIA_TYPE* source) {
  if (!destination || !source) return FALSE;
  if (destination == source) return TRUE;
  BYTE* block = destination->pbFormat;
  ULONG blockSize = destination->cbFormat;
  if (source->pbFormat && source->cbFormat) {
    if (!block || blockSize < source->cbFormat) {
      // Allocating before freeing leaves the destination unchanged when memory runs out.
      BYTE* fresh = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
      if (!fresh) return FALSE;
      FreeFormat(destination);
      block = fresh;
    }
    std::memcpy(block, source->pbFormat, source->cbFormat);
    blockSize = source->cbFormat;
  } else {
    FreeFormat(destination);
    block = nullptr;
    blockSize = 0;
  }
  // The whole-record assignment would overwrite the destination's IUnknown and format fields, so
  // they are held aside and put back.
  IUnknown* keep = destination->pUnk;
  *destination = *source;
  destination->pUnk = keep;
  destination->pbFormat = block;
  destination->cbFormat = blockSize;
  return TRUE;
}

void KvMediaType_Delete(AM_MEDIA_TYPE* type) {
  if (!type) return;
  // Adopting the pointer releases it when the function ends.
  auto unk = PlatComPtr<IUnknown>::Adopt(type->pUnk);
  FreeFormat(type);
  CoTaskMemFree(type);
}
