/*
 * Serves media metadata as read-only streams with one layout: a 28-byte stream header holding the
 * item count and the kind, then items, each with its own header and data. One stream class walks a
 * list of item blocks in memory; the other scans an open RIFF file and turns the chunks its claim
 * function does not accept into items. Both fill in the count while the header is being read, not
 * at creation. The kvmeta helpers are the consumer side: read the stream header, then for each
 * item its header, followed by reading or skipping its data.
 */
#include "tarnk/media/meta/metastream.h"

#include <cstring>

#include "platform/com/unknown.h"
#include "platform/threads/handle.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/streamstubs.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/meta/metainterfaces.h"
#include "tarnk/media/riff.h"

using namespace kvmedia;

namespace kvmeta {

// A short read is an error here even when Read itself succeeds: the unknown-chunk stream returns
// S_FALSE when it runs out of chunks and S_OK with fewer bytes at the end of a chunk.
HRESULT ReadExact(IStream* s, void* buffer, ULONG n) {
  if (n == 0) return S_OK;  // streams refuse empty reads
  ULONG got = 0;
  const HRESULT hr = s->Read(buffer, n, &got);
  return (FAILED(hr) || got != n) ? KVERR_FILEREAD : S_OK;
}

HRESULT Rewind(IStream* s) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  return s->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// Rewinds first, so it works from any position and leaves the stream at the first item. Either
// output may be null.
HRESULT ReadStreamHeader(IStream* s, DWORD* count, GUID* kind) {
  KV_RETURN_IF_FAILED(Rewind(s));
  BYTE h[28];
  HRESULT hr = ReadExact(s, h, 28);
  KV_RETURN_IF_FAILED(hr);
  if (count) *count = Le32(h + 8);
  if (kind) std::memcpy(kind, h + 12, 16);
  return S_OK;
}

// The stream must stand exactly at the start of an item. Afterwards dataLength bytes follow, which
// have to be consumed before the next item header can be read.
HRESULT ReadItemHeader(IStream* s, DWORD* dataLength) {
  BYTE h[28];
  ULONG got = 0;
  const HRESULT hr = s->Read(h, 28, &got);
  if (FAILED(hr) || got != 28 || Le32(h) != KVMETA_HEADER_SIZE || Le32(h + 4) != KVMETA_VERSION)
    return KVERR_FILEREAD;
  if (dataLength) *dataLength = Le32(h + 24);
  return S_OK;
}

// Reads and discards, which also works on the unknown-chunk stream, whose Seek refuses
// STREAM_SEEK_CUR. There a skip must stay within the current item, since a read does not cross its
// end.
HRESULT Skip(IStream* s, uint64_t n) {
  BYTE block[4096];
  while (n > 0) {
    const ULONG step = n > sizeof block ? static_cast<ULONG>(sizeof block) : static_cast<ULONG>(n);
    const HRESULT hr = ReadExact(s, block, step);
    KV_RETURN_IF_FAILED(hr);
    n -= step;
  }
  return S_OK;
}

}  // namespace kvmeta

namespace {

// Stream header layout: header size at 0, version at 4, count at 8, kind at 12. Item headers
// differ, with the kind at 8 and the data length at 24.
void PutHeader(BYTE* h, DWORD count, const GUID& kind) {
  PutLe32(h, KVMETA_HEADER_SIZE);
  PutLe32(h + 4, KVMETA_VERSION);
  PutLe32(h + 8, count);
  std::memcpy(h + 12, &kind, 16);
}

// The common base: only Read and Seek do anything.
class CKvMetaStream : public KvStreamStubs<IStream> {
 public:
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 protected:
  BYTE header_[28] = {};
};

class CKvMetaStreamList final : public CKvMetaStream {
 public:
  CKvMetaStreamList(tKVLIST* list, const GUID& kind) : list_(list) { PutHeader(header_, 0, kind); }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    if (!buffer) return E_INVALIDARG;
    if (!list_) return KVERR_META_NOSOURCE;
    if (cb == 0) return E_INVALIDARG;
    ULONG done = 0;
    const HRESULT hr = Advance(static_cast<BYTE*>(buffer), cb, &done);
    // Bytes copied before the list ran out are still reported, together with E_FAIL.
    if (read) *read = done;
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    if (!list_) return KVERR_META_NOSOURCE;
    switch (origin) {
      case STREAM_SEEK_SET:
        index_ = -1;
        offset_ = 0;
        break;
      case STREAM_SEEK_END:
        index_ = list_->count;
        offset_ = 0;
        break;
      case STREAM_SEEK_CUR: {
        ULONG done = 0;
        // A relative move runs through Advance without a buffer, so it goes forward only and
        // counts header and item bytes alike. Moving past the last item fails and leaves the
        // stream at the end.
        const ULONG want = static_cast<ULONG>(move.QuadPart & 0xFFFFFFFF);
        if (want && Advance(nullptr, want, &done) != S_OK) return KVERR_META_NOSOURCE;
        break;
      }
      default:
        break;
    }
    // The position is an item index, not a byte offset, and is 0 both in the header and at the
    // first item.
    if (position) position->QuadPart = index_ < 0 ? 0 : static_cast<ULONGLONG>(index_);
    return S_OK;
  }

 private:
  // The item block at index_, passing over null entries; null at the end.
  const BYTE* Current(ULONG* length) {
    while (index_ >= 0 && index_ < list_->count) {
      const BYTE* item = static_cast<const BYTE* const*>(list_->items)[index_];
      // The block's own header size plus its data length: 28 and 12 give 40 bytes, which must lie
      // contiguously in memory.
      if (item) {
        *length = Le32(item) + Le32(item + 24);
        return item;
      }
      ++index_;
      offset_ = 0;
    }
    return nullptr;
  }

  // Delivers (or, with no buffer, passes over) up to cb bytes.
  HRESULT Advance(BYTE* out, ULONG cb, ULONG* done) {
    while (*done < cb) {
      if (index_ < 0) {
        // Taken from the list at this moment, so items added since creation are counted.
        PutLe32(header_ + 8, static_cast<DWORD>(list_->count));
        const ULONG n = std::min<ULONG>(cb - *done, 28 - offset_);
        if (out) std::memcpy(out + *done, header_ + offset_, n);
        *done += n;
        offset_ += n;
        if (offset_ == 28) {
          index_ = 0;
          offset_ = 0;
        }
        continue;
      }
      ULONG length = 0;
      const BYTE* item = Current(&length);
      if (!item) return E_FAIL;
      // One read may span several blocks: 50 bytes from the start take the 28 header bytes and 22
      // of the first item, leaving offset_ at 22.
      const ULONG n = std::min<ULONG>(cb - *done, length - offset_);
      if (out) std::memcpy(out + *done, item + offset_, n);
      *done += n;
      offset_ += n;
      if (offset_ >= length) {
        ++index_;
        offset_ = 0;
      }
    }
    return S_OK;
  }

  tKVLIST* list_;
  // -1 means inside the stream header, 0 to count - 1 an item, and count the end; offset_ is the
  // byte offset within that part.
  LONG index_ = -1;
  ULONG offset_ = 0;
};

class CKvMetaStreamUnknownChunks final : public CKvMetaStream {
 public:
  CKvMetaStreamUnknownChunks(HANDLE file, KVMETACLAIMPROC claim) : file_(file), claim_(claim) {
    PutHeader(header_, 0, KVGUID_META_UNKNOWN);
  }
  ~CKvMetaStreamUnknownChunks() override {
    if (file_ && file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  void Forget() { file_ = nullptr; }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    if (!buffer) return E_INVALIDARG;
    if (cb == 0) return E_INVALIDARG;
    auto* out = static_cast<BYTE*>(buffer);
    ULONG done = 0;
    HRESULT hr = S_OK;
    while (done < cb) {
      if (headerOffset_ < 28) {
        // Counting scans the whole file, so it happens only when the first header byte is due.
        if (headerOffset_ == 0) PutLe32(header_ + 8, CountItems());
        const ULONG n = std::min<ULONG>(cb - done, 28 - headerOffset_);
        std::memcpy(out + done, header_ + headerOffset_, n);
        done += n;
        headerOffset_ += n;
        continue;
      }
      if (!riffRead_) {
        hr = StartScan();
        if (hr != S_OK) break;
      }
      if (!itemOpen_) {
        if (NextChunk() != 0) {
          hr = S_FALSE;
          break;
        }
        itemOpen_ = true;
        itemOffset_ = 0;
      }
      const uint64_t itemLength = 36 + static_cast<uint64_t>(size_);
      if (itemOffset_ < 36) {
        BYTE prefix[36];
        PutHeader(prefix, 0, KVGUID_META_UNKNOWN);
        PutLe32(prefix, KVMETA_HEADER_SIZE);
        PutLe32(prefix + 4, KVMETA_VERSION);
        std::memcpy(prefix + 8, &KVGUID_META_UNKNOWN, 16);
        // The item's data is the chunk's id and size followed by its body, hence the 8 extra
        // bytes. A 5-byte chunk has data length 13 and occupies 36 + 5 = 41 bytes of the stream.
        PutLe32(prefix + 24, size_ + 8);
        PutLe32(prefix + 28, id_);
        PutLe32(prefix + 32, size_);
        const ULONG n = std::min<ULONG>(cb - done, static_cast<ULONG>(36 - itemOffset_));
        std::memcpy(out + done, prefix + itemOffset_, n);
        done += n;
        itemOffset_ += n;
      } else {
        // A single read stops at the end of the chunk's body.
        const uint64_t left = itemLength - itemOffset_;
        const ULONG n = static_cast<ULONG>(std::min<uint64_t>(cb - done, left));
        if (n > 0) {
          // Seeks before each body read, so a chunk can be fetched in pieces: at itemOffset_ 40
          // reading resumes at body byte 4.
          if (!SeekTo(file_, bodyAt_ + (itemOffset_ - 36)) || !ReadAll(file_, out + done, n)) {
            hr = KVERR_FILEREAD;
            break;
          }
          done += n;
          itemOffset_ += n;
        }
        if (itemOffset_ >= itemLength) {
          itemOpen_ = false;
          // NextChunk reads from the current file position, so the file must stand just past the
          // body and, for an odd size, its pad byte.
          SeekTo(file_, bodyAt_ + size_);
          if (size_ & 1) {
            SeekBy(file_, 1);
            left_ -= 1;
          }
          break;
        }
      }
    }
    if (read) *read = done;
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD origin, ULARGE_INTEGER*) override {
    if (!file_) return KVERR_META_NOSOURCE;
    if (origin == STREAM_SEEK_CUR) return E_NOTIMPL;
    if (origin == STREAM_SEEK_SET || origin == STREAM_SEEK_END) {
      // Clearing headerOffset_ makes the next read count the chunks again and start over with the
      // stream header.
      headerOffset_ = 0;
      riffRead_ = false;
      itemOpen_ = false;
    }
    return S_OK;
  }

 private:
  bool Valid() const { return file_ && file_ != INVALID_HANDLE_VALUE; }

  HRESULT StartScan() {
    if (!Valid() || !SeekTo(file_, 0)) return KVERR_FILEREAD;
    DWORD body = 0;
    if (riff_ReadFileID(file_, &body, nullptr) != 0) return KVERR_FILEREAD;
    left_ = body;
    damaged_ = 0;
    riffRead_ = true;
    return S_OK;
  }

  // Moves to the next unclaimed chunk, leaving the file at its body.
  HRESULT NextChunk() {
    for (;;) {
      DWORD id = 0, size = 0;
      if (left_ < 8 || riff_ReadChunkHeader(file_, &id, &size) != 0) return E_FAIL;
      if (claim_(file_, id)) {
        left_ -= 8 + static_cast<int64_t>(riff_SkipChunk(file_, size)) + ((size & 1) && size == 0xFFFFFFFFu ? 1 : 0);
        continue;
      }
      if (riff_ValidateChunkHeader(id, size) == KVERR_ZEROCHUNK) {
        // Each zero chunk costs just its 8 header bytes, and the scan tries again right after it.
        // The limit covers a whole scan: the 51st ends it.
        if (++damaged_ > 50) return E_FAIL;
        left_ -= 8;
        continue;
      }
      left_ -= 8 + static_cast<int64_t>(size);
      id_ = id;
      size_ = size;
      bodyAt_ = Tell(file_);
      return S_OK;
    }
  }

  DWORD CountItems() {
    if (!Valid() || StartScan() != 0) return 0;
    DWORD n = 0;
    while (NextChunk() == 0) {
      ++n;
      SeekTo(file_, bodyAt_ + size_ + (size_ & 1));
      if (size_ & 1) left_ -= 1;
    }
    // The count used the same scan state and left the file at the end, so Read has to start a
    // fresh scan for the items.
    riffRead_ = false;
    return n;
  }

  HANDLE file_;
  KVMETACLAIMPROC claim_;
  ULONG headerOffset_ = 0;
  bool riffRead_ = false;
  bool itemOpen_ = false;
  uint64_t itemOffset_ = 0;
  DWORD id_ = 0, size_ = 0;
  uint64_t bodyAt_ = 0;
  // Bytes left in the form. Signed, because a chunk claiming more than remains drives it below
  // zero, which ends the scan at the next header.
  int64_t left_ = 0;
  int damaged_ = 0;
};

}  // namespace

extern "C" {

// The stream keeps only the pointer and never frees the list, so the list and its blocks must
// outlive it.
HRESULT KvMetaStream_CreateGeneric(tKVLIST* items, GUID kind, IStream** out) {
  if (!items || !out) return E_INVALIDARG;
  *out = nullptr;
  auto* s = new (std::nothrow) CKvMetaStreamList(items, kind);
  if (!s) return E_OUTOFMEMORY;
  *out = s;
  return S_OK;
}

// The stream takes over the handle only on S_OK and closes it when destroyed; after a failure the
// caller still has to close it.
HRESULT KvMetaStream_CreateUnknownChunk(HANDLE file, KVMETACLAIMPROC claim, IStream** out) {
  if (!file || !out) return E_INVALIDARG;
  *out = nullptr;
  auto s = PlatComPtr<CKvMetaStreamUnknownChunks>::Adopt(new (std::nothrow) CKvMetaStreamUnknownChunks(file, claim));
  if (!s) return E_OUTOFMEMORY;
  if (!claim) {
    s->Forget();  // the caller keeps its handle
    return E_INVALIDARG;
  }
  *out = s.Detach();
  return S_OK;
}

}  // extern "C"
