// Writers that turn one metadata stream into chunks appended at the end of
// a 32-bit RIFF form (a WAV media file or a ".kvl" side file), the sampler
// kind also as AIFF "INST" and "MARK" chunks, and the Wave64 forms.
// Internal to the kernel library.
#pragma once

#include "platform/com/stream.h"
#include "platform/types.h"
#include "tarnk/core/text/timetext.h"  // KvNanoToSamples
#include "tarnk/kvapi.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/meta/metainterfaces.h"

extern "C" {
// Moves the file pointer by high:low from method; the new position.
KVAPI ULONGLONG KvSetFilePointer64(HANDLE file, LONG low, LONG high, DWORD method);
}

namespace kvmeta {

// A chunk built in place at the end of the form: its header with a zero
// size, then the body, then the size and the form's size set.
HRESULT KvFMMeta_BeginChunk(HANDLE file, DWORD id, uint64_t* sizeAt);
HRESULT KvFMMeta_EndChunk(HANDLE file, uint64_t sizeAt, DWORD bodySize);
HRESULT KvFMMeta64_BeginChunk(HANDLE file, const GUID& kind, uint64_t* sizeAt);
HRESULT KvFMMeta64_EndChunk(HANDLE file, uint64_t sizeAt, uint64_t body);

// Current-layout markers ("cue ", "kv01", LIST "adtl") and the older layout.
HRESULT WriteMarkers(HANDLE file, IStream* s);
HRESULT WriteOldMarkers(HANDLE file, IStream* s, DWORD rate);
HRESULT WriteSummary(HANDLE file, IStream* s, bool oldLayout);
HRESULT WritePlaylist(HANDLE file, IStream* s);
// "tlst", "bmrk", "dtbt": a count, then each item's fixed record.
HRESULT WriteRecords(HANDLE file, IStream* s, DWORD id, DWORD recordSize);
// "scot", "str2": the first item's bytes, at most maxBytes.
HRESULT WriteSingle(HANDLE file, IStream* s, DWORD id, DWORD maxBytes);
HRESULT WriteDisplay(HANDLE file, IStream* s);
HRESULT WriteSampler(HANDLE file, IStream* s);
HRESULT WriteAiffInstrument(HANDLE file, IStream* s);
HRESULT WriteUnknownChunks(HANDLE file, IStream* s);

// A 32-bit RIFF form's media tags: the information record (version,
// reserved, count) and the records back to back.
constexpr DWORD kMediaTagsChunk = kvmedia::Fcc("kvtg");
constexpr DWORD kMaxMediaTagBytes = 16u << 20;
// Replaces the form's media-tags chunk by the tags' own; nothing when they
// report none, or when the file is no RIFF form.
HRESULT WriteMediaTags(HANDLE file, IKvMediaTags* tags);

// The Wave64 forms: one chunk named by the kind GUID.
HRESULT WriteMarkers64(HANDLE file, IStream* s, bool oldLayout, DWORD rate);
HRESULT WriteSummary64(HANDLE file, IStream* s, bool oldLayout);
HRESULT WriteRecords64(HANDLE file, IStream* s, const GUID& kind, DWORD recordSize);
HRESULT WriteSingle64(HANDLE file, IStream* s, const GUID& kind, DWORD maxBytes);
HRESULT WriteDisplay64(HANDLE file, IStream* s);
HRESULT WriteSampler64(HANDLE file, IStream* s);

}  // namespace kvmeta
