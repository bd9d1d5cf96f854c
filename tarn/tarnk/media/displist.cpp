/*
 * Keeps a small table of clipboard objects, one memory block per format, and moves it between
 * memory, files and streams. Both file loaders walk chunks from the current position, match a
 * display chunk to an existing entry by its type, and put the file position back when the walk
 * completes. The stream loader fills entries by index instead and takes over the types it reads.
 * Both savers write the entries that hold data at the current position. Entries own their blocks,
 * which come from KvGlobalAllocPtr and go back through KvGlobalFreePtr, while the table itself
 * comes from calloc.
 */
#include "tarnk/media/displist.h"

#include <cstdlib>
#include <cstring>

#include "platform/com/stream.h"
#include "platform/files/file.h"
#include "platform/gdi/resimage.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/riff.h"
#include "tarnk/media/riff64.h"

using namespace kvmedia;

namespace {

constexpr DWORD kDISP = Fcc("DISP");

// Types and sizes stay as they were, so an entry can have a size and no data afterwards; code that
// uses an entry must test data as well as size.
void FreeData(tKVDISPLIST* list) {
  if (!list || !list->entries) return;
  for (DWORD i = 0; i < list->count; ++i) {
    KvGlobalFreePtr(list->entries[i].data);
    list->entries[i].data = nullptr;
  }
}

// Replaces an entry's data with `size` bytes read by `read`; false when the
// memory or the read fails (the entry is then left without data).
template <class ReadFn>
HRESULT FillEntry(tKVDISPENTRY* e, DWORD size, ReadFn read) {
  // The old block is released before the new one is allocated, so the two are not held at once.
  // The size is zeroed with it, which keeps the pair consistent on every early return.
  KvGlobalFreePtr(e->data);
  e->data = nullptr;
  e->size = 0;
  if (size == 0) return S_OK;
  void* p = KvGlobalAllocPtr(size);
  if (!p) return E_OUTOFMEMORY;
  const HRESULT hr = read(p);
  if (hr != S_OK) {
    KvGlobalFreePtr(p);
    return hr;
  }
  e->data = p;
  e->size = size;
  return S_OK;
}

// Bytes from the stream's position to its end; no limit when the stream
// cannot tell.
uint64_t BytesLeftIn(IStream* stream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER at{}, end{};
  // Finding the end moves the stream, so the position read first is restored below. A position at
  // or past the end gives 0.
  if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &at)) || FAILED(stream->Seek(zero, STREAM_SEEK_END, &end)))
    return UINT64_MAX;
  LARGE_INTEGER back;
  back.QuadPart = static_cast<LONGLONG>(at.QuadPart);
  stream->Seek(back, STREAM_SEEK_SET, nullptr);
  return end.QuadPart > at.QuadPart ? end.QuadPart - at.QuadPart : 0;
}

}  // namespace

extern "C" {

tKVDISPLIST* displist_Create() {
  auto* list = static_cast<tKVDISPLIST*>(std::calloc(1, sizeof(tKVDISPLIST)));
  if (!list) return nullptr;
  // calloc leaves both data pointers null, so the first fill of an entry has no old block to
  // release.
  list->entries = static_cast<tKVDISPENTRY*>(std::calloc(2, sizeof(tKVDISPENTRY)));
  if (!list->entries) {
    std::free(list);
    return nullptr;
  }
  list->count = 2;
  list->entries[0].type = 1;
  list->entries[1].type = 8;
  return list;
}

void displist_Destroy(tKVDISPLIST* list) {
  if (!list) return;
  // The data blocks are reached through the entries array, so they must go before it.
  FreeData(list);
  std::free(list->entries);
  std::free(list);
}

HRESULT displist_Free(tKVDISPLIST* list) {
  FreeData(list);
  return S_OK;
}

tKVDISPENTRY* displist_GetItem(tKVDISPLIST* list, DWORD type) {
  if (!list || !list->entries) return nullptr;
  for (DWORD i = 0; i < list->count; ++i)
    if (list->entries[i].type == type) return &list->entries[i];
  return nullptr;
}

HRESULT displist_SetItem(tKVDISPLIST* list, DWORD type, DWORD size, const void* data) {
  tKVDISPENTRY* e = displist_GetItem(list, type);
  if (!e) return -1;
  if (!data || size == 0) {
    KvGlobalFreePtr(e->data);
    e->data = nullptr;
    e->size = 0;
    return S_OK;
  }
  // The copy is complete before the old block is released. A failed allocation therefore keeps the
  // entry's old data, and data may even point into the block being replaced.
  void* p = KvGlobalAllocPtr(size);
  if (!p) return -1;
  std::memcpy(p, data, size);
  KvGlobalFreePtr(e->data);
  e->data = p;
  e->size = size;
  return S_OK;
}

// Walks the chunks within *remaining bytes. On success *remaining receives what the walk did not
// consume although the file position returns to the start, so a caller that wants to go on behind
// the chunks must move there itself. A display chunk that fails releases the data of the whole
// list and leaves *remaining unchanged; an unreadable header keeps what was loaded so far.
HRESULT displist_Load(HANDLE file, tKVDISPLIST* list, LONG* remaining) {
  if (!list || !remaining) return E_INVALIDARG;
  if (list->count == 0 || !list->entries) return S_OK;
  const uint64_t start = Tell(file);
  int64_t r = *remaining;
  while (r >= 8) {
    DWORD id = 0, size = 0;
    if (riff_ReadChunkHeader(file, &id, &size) != 0) {
      *remaining = ClampLong(r);
      return KVERR_FILEREAD;
    }
    r -= 8;
    // RIFF pads chunk bodies to an even length that the size field does not count: a size of 9
    // gives padded 10, which is the 4-byte type, 5 data bytes and 1 pad byte.
    const int64_t padded = static_cast<int64_t>(size) + (size & 1);
    if (id == kDISP && size >= 4) {
      BYTE t[4];
      HRESULT hr = ReadAll(file, t, 4) ? S_OK : KVERR_FILEREAD;
      tKVDISPENTRY* e = hr == S_OK ? displist_GetItem(list, Le32(t)) : nullptr;
      if (hr == S_OK && e) {
        const DWORD dataSize = size - 4;
        // Data past the end of the file cannot be read: refuse before
        // allocating for it.
        if (dataSize > BytesLeft(file)) hr = KVERR_FILEREAD;
        if (hr == S_OK)
          hr = FillEntry(e, dataSize, [&](void* p) { return ReadAll(file, p, dataSize) ? S_OK : KVERR_FILEREAD; });
        if (hr == S_OK && (size & 1)) SeekBy(file, 1);
      } else if (hr == S_OK) {
        // The 4 type bytes are already read, so just the rest of the body is skipped.
        SeekBy(file, padded - 4);
      }
      if (hr != S_OK) {
        FreeData(list);
        SeekTo(file, start);
        return hr;
      }
    } else {
      SeekBy(file, padded);
    }
    r -= padded;
  }
  *remaining = ClampLong(r);
  SeekTo(file, start);
  return S_OK;
}

HRESULT displist_LoadFromStream(tKVDISPLIST* list, IStream* stream) {
  if (!list || !stream) return E_INVALIDARG;
  // A stream may report success and still deliver fewer bytes, so the count is compared as well.
  auto readExact = [&](void* p, ULONG n) -> HRESULT {
    ULONG got = 0;
    const HRESULT hr = stream->Read(p, n, &got);
    return (FAILED(hr) || got != n) ? KVERR_FILEREAD : S_OK;
  };
  BYTE w[8];
  HRESULT hr = readExact(w, 4);
  KV_RETURN_IF_FAILED(hr);
  // The list holds only the entries it was made with; a stream announcing
  // more fills those and the surplus is read and dropped.
  const DWORD announced = Le32(w);
  // After the 4-byte count, a record is a 4-byte type, a 4-byte size and then the data, without
  // padding. Records go into entries by position, so record 0 replaces the type of entry 0
  // whatever it was.
  for (DWORD i = 0; i < announced; ++i) {
    KV_RETURN_IF_FAILED(readExact(w, 8));
    const DWORD type = Le32(w), size = Le32(w + 4);
    if (i >= list->count || !list->entries) {
      LARGE_INTEGER move;
      move.QuadPart = size;
      hr = stream->Seek(move, STREAM_SEEK_CUR, nullptr);
      if (FAILED(hr)) return KVERR_FILEREAD;
      continue;
    }
    tKVDISPENTRY* e = &list->entries[i];
    if (size == 0) {
      e->type = type;
      e->size = 0;
      continue;
    }
    e->type = type;
    // A size beyond what the stream still holds is damage: refused before a
    // block of that size is allocated.
    if (size > BytesLeftIn(stream)) return KVERR_FILEREAD;
    hr = FillEntry(e, size, [&](void* p) { return readExact(p, size); });
    if (hr == E_OUTOFMEMORY) hr = S_OK;  // the entry stays without data; go on
    KV_RETURN_IF_FAILED(hr);
  }
  return hr;
}

// *written becomes the byte total only when everything was written; a failure leaves it 0 even if
// some chunks already reached the file.
HRESULT displist_Save(HANDLE file, tKVDISPLIST* list, DWORD* written) {
  if (written) *written = 0;
  if (!list || !list->entries) return S_OK;
  DWORD total = 0;
  for (DWORD i = 0; i < list->count; ++i) {
    const tKVDISPENTRY& e = list->entries[i];
    if (!e.data || e.size == 0) continue;
    BYTE h[12];
    PutLe32(h, kDISP);
    // The chunk size counts the type field and the data but not the pad byte. Data of 5 bytes
    // gives a size of 9 and takes 12 + 5 + 1 = 18 bytes in the file.
    PutLe32(h + 4, e.size + 4);
    PutLe32(h + 8, e.type);
    if (!kvmedia::WriteAll(file, h, 12) || !kvmedia::WriteAll(file, e.data, e.size)) return KVERR_FILEWRITE;
    if ((e.size & 1) && !WriteZeros(file, 1)) return KVERR_FILEWRITE;
    total += e.size + (e.size & 1) + 12;
  }
  if (written) *written = total;
  return S_OK;
}

HRESULT displist64_Save(HANDLE file, tKVDISPLIST* list, ULONGLONG* written) {
  if (written) *written = 0;
  if (!list || !list->entries) return S_OK;
  uint64_t total = 0;
  for (DWORD i = 0; i < list->count; ++i) {
    const tKVDISPENTRY& e = list->entries[i];
    if (!e.data || e.size == 0) continue;
    // Type and data together are rounded up to a multiple of 8. For 5 data bytes content is (5 + 4
    // + 7) & ~7 = 16, the zeros written are 16 - 4 - 5 = 7, and the size field holds 16 + 24 = 40
    // because it includes the 24-byte header.
    const uint64_t content = (static_cast<uint64_t>(e.size) + 4 + 7) & ~7ull;
    BYTE h[28];
    std::memcpy(h, &KVGUID_RIFF64_DISP, 16);
    PutLe64(h + 16, content + 24);
    PutLe32(h + 24, e.type);
    if (!kvmedia::WriteAll(file, h, 28) || !kvmedia::WriteAll(file, e.data, e.size) || !WriteZeros(file, content - 4 - e.size))
      return KVERR_FILEWRITE;
    total += content + 24;
  }
  if (written) *written = total;
  return S_OK;
}

HRESULT displist64_Load(HANDLE file, tKVDISPLIST* list, LONGLONG* remaining) {
  if (!list || !remaining) return E_INVALIDARG;
  if (list->count == 0 || !list->entries) return S_OK;
  const uint64_t start = Tell(file);
  int64_t r = *remaining;
  while (r >= 24) {
    GUID id;
    ULONGLONG body = 0;
    HRESULT hr = riff64_ReadChunkHeader(file, &id, &body);
    if (hr != S_OK) {
      *remaining = r;
      if (hr == KVERR_FILECORRUPT) SeekTo(file, start);
      return hr;
    }
    r -= 24;
    const uint64_t padded = (body + 7) & ~7ull;
    if (id == KVGUID_RIFF64_DISP && body >= 4) {
      BYTE t[4];
      hr = ReadAll(file, t, 4) ? S_OK : KVERR_FILEREAD;
      tKVDISPENTRY* e = hr == S_OK ? displist_GetItem(list, Le32(t)) : nullptr;
      if (hr == S_OK && e) {
        const uint64_t dataSize = body - 4;
        // FillEntry takes a DWORD size, so a larger length must be refused before the cast would
        // cut it down.
        if (dataSize > BytesLeft(file) || dataSize > 0xFFFFFFFFull) hr = KVERR_FILEREAD;
        if (hr == S_OK)
          hr = FillEntry(e, static_cast<DWORD>(dataSize), [&](void* p) {
            return ReadAll(file, p, static_cast<DWORD>(dataSize)) ? S_OK : KVERR_FILEREAD;
          });
        // The padding lies outside dataSize: a body of 13 is padded to 16, so 3 bytes are skipped
        // here.
        if (hr == S_OK) SeekBy(file, static_cast<int64_t>(padded - body));
      } else if (hr == S_OK) {
        SeekBy(file, static_cast<int64_t>(padded) - 4);
      }
      if (hr != S_OK) {
        FreeData(list);
        SeekTo(file, start);
        return hr;
      }
    } else {
      SeekBy(file, static_cast<int64_t>(padded));
    }
    r -= static_cast<int64_t>(padded);
  }
  *remaining = r;
  SeekTo(file, start);
  return S_OK;
}

HBITMAP displist_CreateBitmapFromFile(LPCWSTR path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  DWORD size = 0, form = 0;
  // A one-entry list on the stack makes displist_Load keep the DIB and skip display chunks of
  // other types.
  tKVDISPENTRY dib{8, 0, nullptr};
  tKVDISPLIST list{1, &dib};
  if (riff_ReadFileID(file, &size, &form) == 0 && size >= 4) {
    // The RIFF size counts the 4-byte form type, which riff_ReadFileID has already returned, so
    // the chunks take 4 bytes less.
    LONG remaining = ClampLong(static_cast<int64_t>(size) - 4);
    displist_Load(file, &list, &remaining);
  }
  CloseHandle(file);
  // The DIB is checked against its own size before any part of it is read:
  // the file may be damaged.
  HBITMAP bitmap = dib.data && dib.size ? Plat_CreateBitmapFromPackedDib(dib.data, dib.size) : nullptr;
  // The list and its entry live on the stack, so just the data block is released; displist_Destroy
  // would pass stack memory to free.
  FreeData(&list);
  return bitmap;
}

}  // extern "C"
