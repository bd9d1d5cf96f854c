/*
 * Keeps a list of texts, each under a chunk id, in a separately allocated array and moves it to
 * and from a RIFF list. Loading counts the sub-chunks, allocates the array once and then gives
 * each text its own block; saving writes one chunk per item that has text. The UTF-8 and UTF-16
 * forms share one load and one save routine and differ by a flag. The record owns the array and
 * the texts until KvSummary_Free. Load and copy overwrite the record without freeing it, so a
 * filled one must be freed first.
 */
#include "tarnk/media/summary.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/riff.h"

using namespace kvmedia;

namespace {

size_t TextLen(LPCWSTR s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

// Copies the characters but writes no terminator, so it relies on the block coming zeroed.
LPWSTR DupText(LPCWSTR text) {
  const size_t n = TextLen(text);
  auto* p = static_cast<LPWSTR>(KvGlobalAllocPtr(static_cast<DWORD>((n + 1) * sizeof(WCHAR))));
  if (p) std::memcpy(p, text, n * sizeof(WCHAR));
  return p;
}

HRESULT LoadList(HANDLE file, _summarylisttag* s, const LONG* remaining, bool utf16) {
  if (!s) return E_INVALIDARG;
  s->count = 0;
  s->items = nullptr;
  // Counting the entries moves the file pointer, so the start is kept for the second pass. The
  // count works on a copy of *remaining, which leaves the caller's value unchanged.
  const uint64_t start = Tell(file);
  LONG r = remaining ? *remaining : 0;
  DWORD count = 0;
  HRESULT hr = riff_GetNumListEntries(file, &count, remaining ? &r : nullptr);
  KV_RETURN_IF_FAILED(hr);
  if (count == 0) return S_OK;
  // Blocks are counted in 32 bits: sizes are worked out in 64 and refused
  // when they do not fit, never cut.
  constexpr uint64_t kMaxBlock = 0xFFFFFFFFu;
  if (uint64_t{count} * sizeof(tKVSUMMARYITEM) > kMaxBlock) return KVERR_FILETOOLARGE;
  auto* items = static_cast<tKVSUMMARYITEM*>(KvGlobalAllocPtr(static_cast<DWORD>(count * sizeof(tKVSUMMARYITEM))));
  if (!items) return E_OUTOFMEMORY;
  // The array joins the record before any text is read, so that a failure halfway can be undone by
  // KvSummary_Free. Entries not reached yet must hold null texts, which relies on zeroed memory.
  s->items = items;
  s->count = count;
  SeekTo(file, start);
  for (DWORD i = 0; i < count; ++i) {
    DWORD id = 0, size = 0;
    hr = riff_ReadChunkHeader(file, &id, &size);
    // A body larger than the rest of the file is damaged; refuse it before
    // allocating for it.
    if (hr == S_OK && size > BytesLeft(file)) hr = KVERR_FILEREAD;
    // Room for the worst case plus a terminator. A UTF-8 byte yields at most one UTF-16 unit, so a
    // 5-byte body needs at most 5 * 2 + 2 = 12 bytes; a UTF-16 body of 10 bytes also needs 12.
    const uint64_t textBytes = utf16 ? uint64_t{size} + 2 : uint64_t{size} * 2 + 2;
    if (hr == S_OK && textBytes > kMaxBlock) hr = KVERR_FILETOOLARGE;
    if (hr != S_OK) break;
    items[i].id = id;
    // The spare zero bytes end the UTF-8 text even when the stored body has no terminator.
    std::vector<BYTE> body(static_cast<size_t>(size) + 2, 0);
    hr = riff_ReadData(file, body.data(), size);
    if (hr != S_OK) break;
    auto* text = static_cast<LPWSTR>(KvGlobalAllocPtr(static_cast<DWORD>(textBytes)));
    if (!text) {
      hr = E_OUTOFMEMORY;
      break;
    }
    items[i].text = text;
    if (utf16) {
      // An odd last byte is dropped, and the text ends at the first zero unit or at the end of the
      // body.
      const size_t chars = size / 2;
      size_t n = 0;
      while (n < chars && Le16(&body[n * 2]) != 0) {
        text[n] = static_cast<WCHAR>(Le16(&body[n * 2]));
        ++n;
      }
      text[n] = 0;
    } else {
      const std::u16string w = Plat_FromUtf8(reinterpret_cast<const char*>(body.data()));
      const size_t n = w.size() < size ? w.size() : size;
      std::memcpy(text, w.data(), n * sizeof(WCHAR));
      text[n] = 0;
    }
  }
  if (hr != S_OK) KvSummary_Free(s);
  return hr;
}

HRESULT SaveList(HANDLE file, const _summarylisttag* s, DWORD* written, bool utf16) {
  if (written) *written = 0;
  // An empty summary writes no list at all and still succeeds, with *written at 0.
  if (!s || s->count == 0 || !s->items) return S_OK;
  const uint64_t listAt = Tell(file);
  // The size is not known yet, so 0 holds its place until the items are written.
  HRESULT hr = riff_WriteListHeader(file, Fcc(utf16 ? "UNFO" : "INFO"), 0);
  KV_RETURN_IF_FAILED(hr);
  uint64_t total = 0;
  for (DWORD i = 0; i < s->count; ++i) {
    const tKVSUMMARYITEM& it = s->items[i];
    // Items without text are not stored, so after a reload later items may have lower indexes.
    if (!it.text) continue;
    std::vector<BYTE> body;
    if (utf16) {
      const size_t n = TextLen(it.text);
      body.resize((n + 1) * 2, 0);
      for (size_t k = 0; k < n; ++k) PutLe16(&body[k * 2], it.text[k]);
    } else {
      const std::string u8 = Plat_ToUtf8(std::u16string_view(it.text, TextLen(it.text)));
      body.assign(u8.begin(), u8.end());
      body.push_back(0);
      body.push_back(0);
    }
    DWORD put = 0;
    KV_RETURN_IF_FAILED(riff_WriteChunk(file, it.id, body.data(), static_cast<DWORD>(body.size()), &put));
    total += put;
  }
  const uint64_t end = Tell(file);
  BYTE b[4];
  // The list size counts the 4-byte list type but not the 8-byte header, which *written adds. With
  // items that took 12 and 16 bytes, total is 28, the stored size 32 and *written 40.
  PutLe32(b, static_cast<DWORD>(4 + total));
  if (!SeekTo(file, listAt + 4) || !WriteAll(file, b, 4)) return KVERR_FILEWRITE;
  // Back to the end of the list, so that the caller's next write follows it.
  SeekTo(file, end);
  if (written) *written = static_cast<DWORD>(4 + total + 8);
  return S_OK;
}

}  // namespace

extern "C" {

HRESULT KvSummary_Load(HANDLE file, _summarylisttag* summary, const LONG* remaining) {
  return LoadList(file, summary, remaining, false);
}

HRESULT KvSummary_LoadUNFO(HANDLE file, _summarylisttag* summary, const LONG* remaining) {
  return LoadList(file, summary, remaining, true);
}

HRESULT KvSummary_Save(HANDLE file, const _summarylisttag* summary, DWORD* written) {
  return SaveList(file, summary, written, false);
}

HRESULT KvSummary_SaveUNFO(HANDLE file, const _summarylisttag* summary, DWORD* written) {
  return SaveList(file, summary, written, true);
}

// Clears the record after freeing its contents, so a second call does nothing. The record itself
// stays the caller's.
HRESULT KvSummary_Free(_summarylisttag* summary) {
  if (!summary || !summary->items) return S_OK;
  for (DWORD i = 0; i < summary->count; ++i) KvGlobalFreePtr(summary->items[i].text);
  KvGlobalFreePtr(summary->items);
  summary->items = nullptr;
  summary->count = 0;
  return S_OK;
}

// The two records must be distinct, because the destination is cleared before the source is read.
// If a text cannot be allocated, the partial copy is freed and the destination is left empty.
HRESULT KvSummary_Copy(_summarylisttag* destination, const _summarylisttag* source) {
  if (!destination || !source) return E_INVALIDARG;
  destination->count = 0;
  destination->items = nullptr;
  if (source->count == 0 || !source->items) return S_OK;
  auto* items = static_cast<tKVSUMMARYITEM*>(KvGlobalAllocPtr(source->count * sizeof(tKVSUMMARYITEM)));
  if (!items) return E_OUTOFMEMORY;
  destination->items = items;
  destination->count = source->count;
  for (DWORD i = 0; i < source->count; ++i) {
    items[i].id = source->items[i].id;
    if (!source->items[i].text) continue;
    items[i].text = DupText(source->items[i].text);
    if (!items[i].text) {
      KvSummary_Free(destination);
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

// Ids are not compared. A missing text matches only another missing text, not an empty one, and a
// null record gives 0 even against another null.
int KvSummary_Compare(const _summarylisttag* a, const _summarylisttag* b) {
  if (!a || !b || a->count != b->count) return 0;
  for (DWORD i = 0; i < a->count; ++i) {
    LPCWSTR x = a->items ? a->items[i].text : nullptr;
    LPCWSTR y = b->items ? b->items[i].text : nullptr;
    if (!x && !y) continue;
    if (!x || !y || KvStrCmp(x, y) != 0) return 0;
  }
  return 1;
}

// The result is either an index or an error code; callers tell them apart by the sign. With
// duplicate ids the first one wins.
HRESULT KvSummary_GetItemIndex(const _summarylisttag* summary, DWORD id) {
  if (summary && summary->items)
    for (DWORD i = 0; i < summary->count; ++i)
      if (summary->items[i].id == id) return static_cast<HRESULT>(i);
  return KVERR_NOTFOUND;
}

// The pointer still belongs to the summary and goes stale once that item is set again or the
// summary is freed. Null means either no such id or an item without text.
LPCWSTR KvSummary_GetItemText(const _summarylisttag* summary, DWORD id) {
  const HRESULT i = KvSummary_GetItemIndex(summary, id);
  return i >= 0 ? summary->items[i].text : nullptr;
}

// A null text drops the item's text but keeps its slot; for an unknown id it still adds an entry.
HRESULT KvSummary_SetItem(_summarylisttag* summary, DWORD id, LPCWSTR text) {
  if (!summary) return E_INVALIDARG;
  HRESULT i = KvSummary_GetItemIndex(summary, id);
  if (i < 0) {
    auto* items = static_cast<tKVSUMMARYITEM*>(KvGlobalAllocPtr((summary->count + 1) * sizeof(tKVSUMMARYITEM)));
    if (!items) return E_OUTOFMEMORY;
    // The text pointers move to the new array, so only the old array is freed, not the texts.
    if (summary->items) std::memcpy(items, summary->items, summary->count * sizeof(tKVSUMMARYITEM));
    KvGlobalFreePtr(summary->items);
    summary->items = items;
    i = static_cast<HRESULT>(summary->count++);
    items[i].id = id;
  }
  tKVSUMMARYITEM& it = summary->items[i];
  if (!text) {
    KvGlobalFreePtr(it.text);
    it.text = nullptr;
    return S_OK;
  }
  // Copied before the old text is freed, so a failed allocation keeps the old text and the caller
  // may pass the item's own text.
  LPWSTR copy = DupText(text);
  if (!copy) return E_OUTOFMEMORY;
  KvGlobalFreePtr(it.text);
  it.text = copy;
  return S_OK;
}

// Looks up one item of the "INFO" list without loading a summary. The file pointer is put back on
// success and failure alike, and *remaining is only read. Without a buffer the result still tells
// whether the item was found.
HRESULT KvSummary_GetStringFromFile(HANDLE file, DWORD id, LPWSTR buffer, DWORD bufferChars, LONG* remaining) {
  if (buffer && bufferChars) buffer[0] = 0;
  const uint64_t start = Tell(file);
  LONG r = remaining ? *remaining : 0;
  DWORD listSize = 0, size = 0;
  HRESULT hr = riff_FindListChunk(file, Fcc("INFO"), &listSize, remaining ? &r : nullptr);
  // The item search is bounded by the size of the list found, not by what remains of its parent.
  LONG inList = ClampLong(listSize);
  if (hr == S_OK) hr = riff_FindChunkHeader(file, id, &size, &inList);
  if (hr == S_OK && size > BytesLeft(file)) hr = KVERR_FILEREAD;
  if (hr == S_OK && buffer && bufferChars) {
    std::vector<char> body(static_cast<size_t>(size) + 1, 0);
    if (!ReadAll(file, body.data(), size)) {
      hr = KVERR_FILEREAD;
    } else {
      KvMultiByteToWideN(buffer, body.data(), static_cast<int>(bufferChars));
    }
  }
  SeekTo(file, start);
  return hr;
}

}  // extern "C"
