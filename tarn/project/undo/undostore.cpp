// The block compressor of undo records. The hash table is the caller's
// stack, so calls may overlap; reads never go past the input (the matcher
// stops at the slice's end).
#include "project/undo/undostore.h"

#include <cstring>

namespace {

constexpr DWORD kStoreTable = 4096;
constexpr DWORD kStoreMaxOffset = 4095;
constexpr DWORD kStoreMaxMatch = 18;
constexpr DWORD kStoreMinRun = 16;
constexpr DWORD kStoreMaxRun = 4095;
constexpr BYTE kStoreCompressed = 0x40;
constexpr BYTE kStoreStored = 0x80;

// Compresses one slice into body (capacity n + 4 at least: a slice that does
// not shrink is stored, n + 1 bytes). Answers the body length.
DWORD Store_Slice(const BYTE* s, DWORD n, BYTE* body) {
  WORD table[kStoreTable];
  std::memset(table, 0xFF, sizeof table);
  body[0] = kStoreCompressed;
  body[1] = 0;
  DWORD control = 0, bits = 0, place = 2, y = 4, x = 0;
  // Items may run past n before the loop notices: keep them inside a scratch
  // margin of the body (its capacity is n + 4 + 4 at the call).
  while (x < n && y <= n) {
    if (bits == 16) {
      body[place] = static_cast<BYTE>(control >> 8);
      body[place + 1] = static_cast<BYTE>(control);
      place = y;
      y += 2;
      bits = 0;
      control = 0;
    }
    DWORD run = 1;
    while (run < kStoreMaxRun && x + run < n && s[x + run] == s[x]) ++run;
    if (run >= kStoreMinRun) {
      body[y] = 0;
      body[y + 1] = static_cast<BYTE>((run - kStoreMinRun) >> 8);
      body[y + 2] = static_cast<BYTE>(run - kStoreMinRun);
      body[y + 3] = s[x];
      y += 4;
      x += run;
      control = (control << 1) | 1;
    } else {
      DWORD length = 0;
      if (x + 2 < n) {
        const DWORD h = ((((static_cast<DWORD>(s[x]) << 4) ^ s[x + 1]) << 4 ^ s[x + 2]) * 40543u >> 4) & 0xFFF;
        const DWORD p = table[h];
        table[h] = static_cast<WORD>(x);
        if (p != 0xFFFF && x - p <= kStoreMaxOffset) {
          while (length < kStoreMaxMatch && x + length < n && s[x + length] == s[p + length]) ++length;
          if (length >= 3) {
            const DWORD item = ((x - p) << 4) + (length - 3);
            body[y] = static_cast<BYTE>(item >> 8);
            body[y + 1] = static_cast<BYTE>(item);
            y += 2;
            x += length;
            control = (control << 1) | 1;
          }
        }
      }
      if (length < 3) {
        body[y++] = s[x++];
        control <<= 1;
      }
    }
    ++bits;
  }
  control <<= (16 - bits);
  body[place] = static_cast<BYTE>(control >> 8);
  body[place + 1] = static_cast<BYTE>(control);
  if (y > n) {
    body[0] = kStoreStored;
    if (n) std::memcpy(body + 1, s, n);
    return n + 1;
  }
  return y;
}

// Expands one body; false on malformed input.
bool Store_Expand(const BYTE* body, DWORD length, BYTE* out, DWORD capacity, DWORD* produced) {
  *produced = 0;
  if (length == 0) return false;
  if (body[0] == kStoreStored) {
    if (length - 1 > capacity) return false;
    std::memcpy(out, body + 1, length - 1);
    *produced = length - 1;
    return true;
  }
  if (length < 4) return false;
  DWORD control = (static_cast<DWORD>(body[2]) << 8) | body[3];
  DWORD bits = 16, at = 4, o = 0;
  while (at < length) {
    if (bits == 0) {
      if (at + 2 > length) return false;
      control = (static_cast<DWORD>(body[at]) << 8) | body[at + 1];
      at += 2;
      bits = 16;
      if (at >= length) break;  // a control word with no items after it
    }
    if (control & 0x8000) {
      if (at + 2 > length) return false;
      const DWORD b0 = body[at], b1 = body[at + 1];
      at += 2;
      const DWORD offset = b0 * 16 + (b1 >> 4);
      if (offset) {
        const DWORD count = (b1 & 0xF) + 3;
        if (offset > o || count > capacity - o) return false;
        for (DWORD k = 0; k < count; ++k, ++o) out[o] = out[o - offset];
      } else {
        if (at + 2 > length) return false;
        const DWORD count = b1 * 256 + body[at] + kStoreMinRun;
        const BYTE value = body[at + 1];
        at += 2;
        if (count > capacity - o) return false;
        std::memset(out + o, value, count);
        o += count;
      }
    } else {
      if (o >= capacity) return false;
      out[o++] = body[at++];
    }
    control = (control << 1) & 0xFFFF;
    --bits;
  }
  *produced = o;
  return true;
}

}  // namespace

DWORD UndoStoreMaxCompressedSize(const void*, DWORD n) { return n + 256; }

HRESULT UndoStoreCompress(const BYTE* data, DWORD n, BYTE* out, DWORD capacity, DWORD* outLength) {
  if (!data || !out || !outLength || capacity < n + 256 || n > 0xFFFFFFFFu - 256) return E_INVALIDARG;
  *outLength = 0;
  if (n == 0) return S_OK;
  // Each body is written into scratch first: the compressor may run a few
  // bytes past a slice's length before it sees the slice does not shrink.
  BYTE scratch[KVUNDOSTORE_SLICE + 16];
  DWORD done = 0, written = 0;
  while (done < n) {
    const DWORD slice = (n - done > KVUNDOSTORE_SLICE) ? KVUNDOSTORE_SLICE : n - done;
    const DWORD body = Store_Slice(data + done, slice, scratch);
    if (written + 2 + body > capacity) return E_FAIL;
    out[written] = static_cast<BYTE>(body);
    out[written + 1] = static_cast<BYTE>(body >> 8);
    std::memcpy(out + written + 2, scratch, body);
    written += 2 + body;
    done += slice;
    if (written > done) return E_FAIL;  // the caller stores the payload as it is
  }
  *outLength = written;
  return S_OK;
}

HRESULT UndoStoreDecompress(const BYTE* in, DWORD inLength, BYTE* out, DWORD capacity, DWORD* outLength) {
  if (!in || !out || !outLength) return E_INVALIDARG;
  *outLength = 0;
  DWORD at = 0, total = 0;
  while (at < inLength) {
    if (inLength - at < 2) return E_FAIL;
    const DWORD body = in[at] | static_cast<DWORD>(in[at + 1]) << 8;
    at += 2;
    if (body > inLength - at) return E_FAIL;
    DWORD produced = 0;
    if (!Store_Expand(in + at, body, out + total, capacity - total, &produced)) return E_FAIL;
    at += body;
    total += produced;
  }
  *outLength = total;
  return S_OK;
}
