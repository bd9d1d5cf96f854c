// Metadata streams: one kind of metadata as a stream header (28 bytes:
// header size 28, version 100, item count, kind GUID) followed by items,
// each a 28-byte item header (28, 100, kind GUID, data length) and its data.
#pragma once

#include "platform/com/stream.h"
#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/kvapi.h"

#define KVMETA_HEADER_SIZE 28u
#define KVMETA_VERSION 100u
#define KVERR_META_NOSOURCE static_cast<HRESULT>(0x800A0026u)

// Decides whether the caller handles chunks of an id itself (nonzero) or
// they are to be carried in the unknown-chunks stream (zero).
typedef BOOL(CALLBACK* KVMETACLAIMPROC)(HANDLE file, DWORD chunkId);

extern "C" {
// A read-only stream over a borrowed list of item blocks (each beginning with
// its item header); the list must outlive the stream.
KVAPI HRESULT KvMetaStream_CreateGeneric(tKVLIST* items, GUID kind, IStream** out);
// A read-only stream over the chunks of a RIFF file that the callback does
// not claim; the stream owns the handle and closes it on its last Release.
KVAPI HRESULT KvMetaStream_CreateUnknownChunk(HANDLE file, KVMETACLAIMPROC claim, IStream** out);
}

namespace kvmeta {

// Reads exactly n bytes; 0 or KVERR_FILEREAD.
HRESULT ReadExact(IStream* s, void* buffer, ULONG n);
// Seeks to the start and reads the stream header; 0 or a failure.
HRESULT ReadStreamHeader(IStream* s, DWORD* count, GUID* kind);
// Reads and checks an item header; gives the item's data length.
HRESULT ReadItemHeader(IStream* s, DWORD* dataLength);
// Passes over n bytes of the stream.
HRESULT Skip(IStream* s, uint64_t n);
HRESULT Rewind(IStream* s);

}  // namespace kvmeta
