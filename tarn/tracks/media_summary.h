// The summary items a media file's reader hands out (RIFF INFO texts such
// as the rights notice "ICOP").
#pragma once

#include <cstddef>

#include "platform/types.h"
#include "tracks/media.h"

#define KVSUMMARY_ICOP 0x504F4349u  // "ICOP" as its four bytes read little-endian

// The text of item `id` in a summary stream of the reader's layout (a 12-byte
// header whose third u32 is the item count, then per item 12 bytes whose
// second and third u32 are the id and the text's byte length, then the
// UTF-16 text). The buffer is empty when the item is absent; KVERR_FILEREAD
// when a count or length reaches past the bytes.
HRESULT MediaSummary_FindText(const BYTE* data, size_t size, DWORD id, LPWSTR buffer, int capacity);
// The media's rights notice ("ICOP") from its reader's metadata, empty when
// there is none.
HRESULT Media_GetIcopText(tKVMEDIA* media, LPWSTR buffer, int capacity);
