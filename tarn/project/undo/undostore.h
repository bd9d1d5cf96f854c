// Block compression of undo records: LZRW1 with a run-length extension
// (16-bit control words, a 4,096-entry hash table, 12-bit offsets, matches of
// 3 to 18 bytes, runs of 16 to 4,095 bytes), in blocks of at most 16,384
// input bytes, each a u16 body length and a body that begins with 0x40
// (compressed; one unused byte follows) or 0x80 (stored).
#pragma once

#include "platform/types.h"

#define KVUNDOSTORE_SLICE 16384u

DWORD UndoStoreMaxCompressedSize(const void* data, DWORD n);
// E_FAIL when the output would not be smaller than the input (store it
// unchanged then); E_INVALIDARG for a capacity below n + 256.
HRESULT UndoStoreCompress(const BYTE* data, DWORD n, BYTE* out, DWORD capacity, DWORD* outLength);
// Expands every block into out (at most capacity bytes). Malformed input
// (a body past the input, an offset before the output's start, output
// beyond capacity) fails with E_FAIL and never reads or writes out of bounds.
HRESULT UndoStoreDecompress(const BYTE* in, DWORD inLength, BYTE* out, DWORD capacity, DWORD* outLength);
