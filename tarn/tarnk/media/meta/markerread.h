// Reading the markers and regions a WAV file carries in its "cue " chunk and
// LIST "adtl" ("labl" names, "ltxt" region lengths), or with whole positions
// in "kv01", and a Wave64 file in its markers chunk, handed out as a markers
// stream of the older layout: a 12-byte header whose third word is the count,
// then per marker {u32 0, i64 time, i64 length (100 ns), u32 region flag,
// u32 name bytes} and the UTF-16 name with its terminator.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/com/stream.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

// Most cue points read from one file; the rest are left out.
#define KVMARKERREAD_MAXPOINTS 65536u
// Longest name kept, in characters (longer ones are cut).
#define KVMARKERREAD_MAXNAME 1024u

extern "C" {
// The markers of the WAV or Wave64 file at path. S_OK with a stream (one
// reference); S_FALSE with null when the file holds no marker;
// KVERR_NOTFOUND when it cannot be opened; KVERR_UNSUPPORTEDFORMAT when it
// is neither.
KVAPI HRESULT KvFMMeta_ReadMarkers(LPCWSTR path, IStream** out);
}

// The stream's bytes made of a "cue " body and the body of a LIST "adtl"
// after its list type (either may be empty), at the sample rate. Every read
// stays inside the given bytes; damaged entries are left out.
KVAPI void KvFMMeta_MarkersFromChunks(const BYTE* cue, size_t cueSize, const BYTE* adtl, size_t adtlSize, DWORD rate,
                                      std::vector<BYTE>* out);
// The same from the body of a "kv01" chunk (or a Wave64 markers chunk): a
// count, then per marker {u32 cue id, u32, i64 frame, i64 length (below 0
// for a marker), u32 name bytes, u32} and its UTF-16 name.
KVAPI void KvFMMeta_MarkersFromEntries(const BYTE* body, size_t size, DWORD rate, std::vector<BYTE>* out);
