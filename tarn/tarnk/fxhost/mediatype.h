// Audio media types of the effect hosts: AM_MEDIA_TYPE records built from
// wave formats, copied, compared and freed. Records the hosts hold are task
// memory with their format block in a second task-memory block; a format
// block that lies directly behind its record is part of it.
#pragma once

#include "platform/dshow/dshow.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

#define WAVE_FORMAT_EXTENSIBLE_TAG 0xFFFE

extern "C" {
// An audio media type whose format pointer is the caller's wave format (not
// copied). The record belongs to the calling thread and is refilled by its
// next call: callers copy it at once with KvMediaType_Create.
KVAPI AM_MEDIA_TYPE* KvMediaType_BuildAudio(const WAVEFORMATEX* format);
// A new task-memory copy of the type and its format block, holding no
// IUnknown; null when memory runs out.
KVAPI AM_MEDIA_TYPE* KvMediaType_Create(const AM_MEDIA_TYPE* type);
// Copies source over destination (format block reused when large enough);
// the destination keeps its own IUnknown. 1 on success, 0 without memory.
KVAPI BOOL KvMediaType_Copy(AM_MEDIA_TYPE* destination, const AM_MEDIA_TYPE* source);
// Frees a record made by KvMediaType_Create (null is ignored).
KVAPI void KvMediaType_Delete(AM_MEDIA_TYPE* type);
}

// The wave format of an audio type, or null when it carries none.
inline const WAVEFORMATEX* KvMediaType_Wave(const AM_MEDIA_TYPE* type) {
  if (!type || !type->pbFormat || type->cbFormat < sizeof(WAVEFORMATEX)) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
}
