/*
 * Keeps markers and commands as list items and moves single markers to and from a stream. Each
 * item is one block with the name at its end, while its comment is a separate block that the item
 * owns. The list does not know of the comments, so code here that removes or replaces items frees
 * them first. Items are built in a temporary buffer and copied into the list whole, which hands
 * the comment over with them.
 */
#include "tracks/marker.h"

#include <vector>

#include "project/payload_io.h"
#include "tarnk/core/files/globalptr.h"

namespace {

static_assert(36 + 4 == KVMARKER_HEADERBYTES, "a marker header ends with its comment length at 36");

// Counts the terminator: "Verse" takes 12 bytes and an empty text 2.
DWORD Marker_TextBytes(LPCWSTR text) {
  DWORD n = 0;
  while (text[n]) ++n;
  return 2 * (n + 1);
}

// The copy stops one character short of the block and writes no terminator, so the block has to
// come zeroed from KvGlobalAllocPtr.
LPWSTR Marker_CopyComment(LPCWSTR comment, DWORD bytes) {
  auto* block = static_cast<LPWSTR>(KvGlobalAllocPtr(bytes));
  if (block)
    for (DWORD i = 0; i + 1 < bytes / 2 && comment[i]; ++i) block[i] = comment[i];
  return block;
}

}  // namespace

HRESULT MarkerList_Create(tKVLIST** out) {
  return KvList_CreateExZ(out, sizeof(void*), 16, 16, KVLIST_OWNSITEMS, 0, 0, 0);
}

void MarkerList_Destroy(tKVLIST* list) {
  if (!list) return;
  auto** items = static_cast<_kvtarnmarker**>(list->items);
  for (LONG i = 0; i < list->count; ++i) KvGlobalFreePtr(items[i]->comment);
  KvList_Destroy(list);
}

void MarkerList_Clear(tKVLIST* list) {
  if (!list) return;
  auto** items = static_cast<_kvtarnmarker**>(list->items);
  for (LONG i = 0; i < list->count; ++i) KvGlobalFreePtr(items[i]->comment);
  KvList_DeleteList(list, 0, -1, FALSE);
}

HRESULT MarkerList_Add(tKVLIST* list, LONGLONG position, LONGLONG length, DWORD number, DWORD flags, LPCWSTR name,
                       LPCWSTR comment) {
  const DWORD nameBytes = Marker_TextBytes(name ? name : u"");
  // The zero fill ends the name and leaves the comment null when none is given.
  std::vector<BYTE> item(kMarkerFixedBytes + 8 + nameBytes, 0);
  auto* m = reinterpret_cast<_kvtarnmarker*>(item.data());
  m->position = position;
  m->length = length;
  m->number = number;
  m->flags = flags;
  for (DWORD i = 0; name && name[i]; ++i) m->name[i] = name[i];
  if (comment) {
    m->comment = Marker_CopyComment(comment, Marker_TextBytes(comment));
    if (!m->comment) return E_OUTOFMEMORY;
  }
  LONG at = -1;
  const HRESULT hr = KvList_AllocAndInsertItem(list, item.data(), static_cast<DWORD>(item.size()), -1, &at);
  // The item did not get into the list, so the comment still belongs to this function.
  if (FAILED(hr)) KvGlobalFreePtr(m->comment);
  return hr;
}

HRESULT MarkerList_AddCommand(tKVLIST* list, LONGLONG position, DWORD number, LPCWSTR joined) {
  if (!list || !joined) return E_INVALIDARG;
  DWORD chars = 0;
  // A text of exactly KVMARKER_COMMANDCHARS characters passes; one character more is refused
  // without scanning the rest.
  while (joined[chars])
    if (++chars > KVMARKER_COMMANDCHARS) return E_INVALIDARG;
  return MarkerList_Add(list, position, 0, number, 0, u"", joined);
}

LPCWSTR Marker_GetCommandText(const _kvtarnmarker* marker) {
  if (!marker) return u"";
  // MarkerList_AddCommand stores its text as the comment, so the name serves only when the comment
  // is missing or empty.
  return marker->comment && marker->comment[0] ? marker->comment : marker->name;
}

HRESULT _kvtarnmarker::Persist(IStream* stream, int) const {
  BYTE b[KVMARKER_HEADERBYTES] = {};
  const DWORD nameBytes = Marker_TextBytes(name);
  // A null comment is stored as 0 bytes and an empty one as 2, so Create can tell them apart.
  const DWORD commentBytes = comment ? Marker_TextBytes(comment) : 0;
  Payload_Put32(b, 0, KVMARKER_HEADERBYTES);
  Payload_Put64(b, 8, static_cast<ULONGLONG>(position));
  Payload_Put64(b, 16, static_cast<ULONGLONG>(length));
  Payload_Put32(b, 24, number);
  Payload_Put32(b, 28, flags & 0xFFFFu);
  Payload_Put32(b, 32, nameBytes);
  Payload_Put32(b, 36, commentBytes);
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, b, KVMARKER_HEADERBYTES));
  KV_RETURN_IF_FAILED(Stream_WriteWideString(stream, name, nameBytes));
  return Stream_WriteWideString(stream, comment, commentBytes);
}

// An *index that names an existing item replaces it; a null index or one out of range appends, and
// *index then gets the new place. All reading is done before the list is touched, so a damaged
// stream leaves it unchanged.
HRESULT _kvtarnmarker::Create(IStream* stream, int, tKVLIST* list, LONG* index) {
  if (!list) return E_INVALIDARG;
  const LONG at = index ? *index : -1;
  const bool replace = at >= 0 && at < list->count;
  if (replace && !static_cast<_kvtarnmarker**>(list->items)[at]) return E_FAIL;
  BYTE b[KVMARKER_HEADERBYTES];
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, KVMARKER_HEADERBYTES));
  const DWORD nameBytes = Payload_Get32(b, 32);
  const DWORD commentBytes = Payload_Get32(b, 36);
  // Lengths from the stream never reach past what it holds.
  if (nameBytes > KVMARKER_MAXTEXTBYTES || commentBytes > KVMARKER_MAXTEXTBYTES ||
      static_cast<ULONGLONG>(nameBytes) + commentBytes > Stream_Remaining(stream))
    return KVERR_FILEREAD;
  std::vector<BYTE> item(kMarkerFixedBytes + 8 + nameBytes + 2, 0);
  auto* m = reinterpret_cast<_kvtarnmarker*>(item.data());
  m->position = Payload_GetI64(b, 8);
  m->length = Payload_GetI64(b, 16);
  m->number = Payload_Get32(b, 24);
  m->flags = Payload_Get32(b, 28) & 0xFFFFu;
  KV_RETURN_IF_FAILED(Stream_ReadWideString(stream, m->name, nameBytes / 2 + 1, nameBytes));
  if (commentBytes) {
    std::vector<WCHAR> text(commentBytes / 2 + 1, 0);
    KV_RETURN_IF_FAILED(Stream_ReadWideString(stream, text.data(), commentBytes / 2 + 1, commentBytes));
    m->comment = Marker_CopyComment(text.data(), commentBytes < 2 ? 2 : commentBytes);
    if (!m->comment) return E_OUTOFMEMORY;
  }
  if (replace) {
    auto** items = static_cast<_kvtarnmarker**>(list->items);
    KvGlobalFreePtr(items[at]->comment);
    const HRESULT hr = KvList_ReAllocItem(list, at, static_cast<DWORD>(item.size()));
    if (FAILED(hr)) {
      // The old comment is already freed; left in place, the pointer would be freed again by
      // MarkerList_Clear or MarkerList_Destroy.
      items[at]->comment = nullptr;
      KvGlobalFreePtr(m->comment);
      return hr;
    }
    // The item is looked up again because the reallocation may have moved it.
    std::memcpy(static_cast<_kvtarnmarker**>(list->items)[at], item.data(), item.size());
    return S_OK;
  }
  LONG added = -1;
  const HRESULT hr = KvList_AllocAndInsertItem(list, item.data(), static_cast<DWORD>(item.size()), -1, &added);
  if (FAILED(hr)) {
    KvGlobalFreePtr(m->comment);
    return hr;
  }
  if (index) *index = added;
  return S_OK;
}
