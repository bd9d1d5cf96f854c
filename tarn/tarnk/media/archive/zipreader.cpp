/*
 * Reads zip archives from a file or a module resource and unpacks entries to memory or disk.
 * Opening finds the end record, checks the directory's bounds and keeps the figures in a
 * reference-counted tKVZIP. An enumerator walks the directory and returns an entry as one heap
 * block that the caller frees; lookups by name or index run such a walk from the start. Extraction
 * goes through the entry's local header, then decodes it whole in memory or copies it in blocks,
 * checking size and CRC-32. The walk and extraction share one source position, so both seek before
 * reading.
 */
#include "tarnk/media/archive/zipreader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/files/filemove.h"
#include "platform/modules/resource.h"
#include "platform/threads/handle.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/media/archive/archive_io.h"

using namespace kvarc;

namespace {

// Signatures are compared after a little-endian read, so 0x04034B50 is the bytes 'P', 'K', 3, 4 on
// disk.
constexpr uint32_t kLocalSig = 0x04034B50;
constexpr uint32_t kSpanSig = 0x30304B50;  // "PK00"
constexpr uint32_t kCentralSig = 0x02014B50;
constexpr uint32_t kEndSig = 0x06054B50;
constexpr uint32_t kZip64EndSig = 0x06064B50;
constexpr uint32_t kZip64LocatorSig = 0x07064B50;
constexpr DWORD kEndSize = 22;
constexpr DWORD kZip64EndSize = 56;
constexpr DWORD kZip64LocatorSize = 20;
constexpr WORD kZip64ExtraId = 0x0001;
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr DWORD kCentralSize = 46;
constexpr DWORD kLocalSize = 30;
// 22 + 65,535, since the comment's length is a 16-bit field.
constexpr DWORD kEndSearch = 65557;  // the end record and the largest comment
constexpr DWORD kBlock = 131072;
constexpr DWORD kZipInflateOut = 144179;
constexpr WORD kUtf8Flag = 0x0800;
// Deflate cannot expand more than about 1032 to 1: a larger claimed size is a lie.
constexpr uint64_t kMaxRatio = 1032;

}  // namespace

// Where the archive's bytes come from: a file or a module's resource.
struct tKVZIPSOURCE {
  // KvZip_Close deletes the source through this base, so the destructor must be virtual for a file
  // handle to be closed.
  virtual ~tKVZIPSOURCE() = default;
  // May succeed with fewer bytes than asked for; ReadAll turns that into a failure.
  virtual bool Read(void* buffer, DWORD bytes, DWORD* got) = 0;
  virtual bool SeekTo(uint64_t position) = 0;
  virtual uint64_t Size() = 0;
};

namespace {

struct FileSource : tKVZIPSOURCE {
  HANDLE file;
  explicit FileSource(HANDLE h) : file(h) {}
  ~FileSource() override { CloseHandle(file); }
  bool Read(void* buffer, DWORD bytes, DWORD* got) override { return ReadFile(file, buffer, bytes, got, nullptr); }
  bool SeekTo(uint64_t position) override { return Seek(file, position); }
  uint64_t Size() override {
    uint64_t s = 0;
    // A size of 0 makes OpenCommon refuse the source, as it is shorter than an end record.
    return SizeOf(file, &s) ? s : 0;
  }
};

struct ResourceSource : tKVZIPSOURCE {
  // Points into the module's resource and is not freed here, so the module must stay loaded while
  // the archive is open.
  const BYTE* data;
  uint64_t size;
  uint64_t position = 0;
  ResourceSource(const BYTE* d, uint64_t s) : data(d), size(s) {}
  bool Read(void* buffer, DWORD bytes, DWORD* got) override {
    // The subtraction cannot wrap: SeekTo refuses positions past the end, and a read moves on by
    // no more than what is left.
    uint64_t n = std::min<uint64_t>(bytes, size - position);
    memcpy(buffer, data + position, n);
    position += n;
    *got = static_cast<DWORD>(n);
    return true;
  }
  bool SeekTo(uint64_t p) override {
    if (p > size) return false;
    position = p;
    return true;
  }
  uint64_t Size() override { return size; }
};

bool ReadAll(tKVZIPSOURCE* s, void* buffer, DWORD bytes) {
  DWORD got = 0;
  return s->Read(buffer, bytes, &got) && got == bytes;
}

uint64_t CentralStart(const tKVZIP* zip) { return zip->centralStart; }
// OpenCommon has checked that start and size lie within the archive, so the sum cannot wrap.
uint64_t CentralEnd(const tKVZIP* zip) { return zip->centralStart + zip->centralSize; }

// Takes the directory's figures from the end record found at endAt, or from
// the zip64 end record its locator leads to: an archive of more than 65,535
// entries or a directory beyond 4 GB is read whole, not cut at what the
// classic record can count. Gives the position the directory must end
// before.
HRESULT ReadDirectoryFigures(tKVZIP* zip, const BYTE* rec, uint64_t endAt, uint64_t* limit) {
  zip->entryCount = Get16(rec + 10);
  zip->centralSize = Get32(rec + 12);
  zip->centralStart = Get32(rec + 16);
  *limit = endAt;
  BYTE locator[kZip64LocatorSize];
  // The locator sits directly before the end record. If those 20 bytes cannot be read or have
  // another signature, the classic figures already taken stand.
  if (endAt < kZip64LocatorSize || !zip->source->SeekTo(endAt - kZip64LocatorSize) ||
      !ReadAll(zip->source, locator, kZip64LocatorSize) || Get32(locator) != kZip64LocatorSig)
    return S_OK;
  // One disk only, as for the classic record.
  const uint64_t recordAt = Get64(locator + 8);
  if (Get32(locator + 4) != 0 || Get32(locator + 16) > 1) return KVERR_FILECORRUPT;
  // The first test keeps the subtraction in the second from wrapping. The 56-byte record must lie
  // whole before the locator.
  if (recordAt > endAt - kZip64LocatorSize || endAt - kZip64LocatorSize - recordAt < kZip64EndSize)
    return KVERR_FILECORRUPT;
  BYTE z64[kZip64EndSize];
  if (!zip->source->SeekTo(recordAt) || !ReadAll(zip->source, z64, kZip64EndSize) || Get32(z64) != kZip64EndSig ||
      Get32(z64 + 16) != 0 || Get32(z64 + 20) != 0)
    return KVERR_FILECORRUPT;
  zip->entryCount = Get64(z64 + 32);
  zip->centralSize = Get64(z64 + 40);
  zip->centralStart = Get64(z64 + 48);
  *limit = recordAt;
  return S_OK;
}

// Owns source from the call on: it is deleted on failure, and on success it belongs to the
// returned archive, which starts with one reference held by the caller.
HRESULT OpenCommon(tKVZIPSOURCE* source, DWORD flags, tKVZIP** out) {
  auto* zip = static_cast<tKVZIP*>(KvGlobalAllocPtr(sizeof(tKVZIP)));
  if (!zip) {
    delete source;
    return E_OUTOFMEMORY;
  }
  zip->refCount = 1;
  zip->source = source;
  zip->flags = flags;
  zip->size = source->Size();
  // Stays the result when no usable end record turns up; the later checks replace it with a more
  // exact code.
  HRESULT hr = E_INVALIDARG;
  BYTE sig[4];
  if (zip->size >= kEndSize && source->SeekTo(0) && ReadAll(source, sig, 4)) {
    uint32_t first = Get32(sig);
    // An archive without entries is its end record alone.
    if (first == kLocalSig || first == kSpanSig || first == kEndSig) {
      DWORD tail = static_cast<DWORD>(std::min<uint64_t>(zip->size, kEndSearch));
      uint64_t tailStart = zip->size - tail;
      std::vector<BYTE> bytes(tail);
      if (source->SeekTo(tailStart) && ReadAll(source, bytes.data(), tail)) {
        // Searches backwards, as the comment after the record has an unknown length. A 100-byte
        // archive without a comment matches at once, at 100 - 22 = 78.
        for (int64_t at = static_cast<int64_t>(tail) - kEndSize; at >= 0; --at) {
          const BYTE* rec = bytes.data() + at;
          if (Get32(rec) != kEndSig) continue;
          DWORD commentLength = Get16(rec + 20);
          // The directory must start on disk 0 and the comment must fit in the file. The first
          // signature met from the end decides; the search does not go on past it.
          if (Get16(rec + 6) != 0 || at + kEndSize + commentLength > tail) break;
          memcpy(zip->endRecord, rec, kEndSize);
          uint64_t limit = 0;
          if (FAILED(hr = ReadDirectoryFigures(zip, rec, tailStart + static_cast<uint64_t>(at), &limit))) break;
          // The central directory must lie whole before its end record and
          // hold room for the entries it claims.
          if (zip->centralStart > limit || zip->centralSize > limit - zip->centralStart ||
              zip->entryCount > zip->centralSize / kCentralSize) {
            hr = KVERR_FILECORRUPT;
            break;
          }
          // Entries are counted and indexed in a LONG.
          if (zip->entryCount > 0x7FFFFFFF) {
            hr = KVERR_TOOMANYFILES;
            break;
          }
          zip->comment = static_cast<LPSTR>(KvGlobalAllocPtr(commentLength + 1));
          if (!zip->comment) {
            hr = E_OUTOFMEMORY;
            break;
          }
          memcpy(zip->comment, rec + kEndSize, commentLength);
          *out = zip;
          return S_OK;
        }
      }
    }
  }
  // The paths that lead here have no comment block to free. The openers must not release the
  // source again after a failure.
  delete source;
  KvGlobalFreePtr(zip);
  return hr;
}

// Widens a stored name or comment: UTF-8 when the entry says so, else each
// byte as the character of the same code. Stops at a zero byte.
int Widen(const BYTE* bytes, DWORD length, bool utf8, LPWSTR out, bool slashes) {
  DWORD n = 0;
  while (n < length && bytes[n]) ++n;
  int count = 0;
  if (utf8) {
    std::u16string w = Plat_FromUtf8(std::string_view(reinterpret_cast<const char*>(bytes), n));
    // UTF-8 needs at least one byte for each UTF-16 unit, so n bounds the text; the cap keeps the
    // copy inside out.
    count = static_cast<int>(std::min<size_t>(w.size(), n));
    memcpy(out, w.data(), count * sizeof(WCHAR));
  } else {
    for (; count < static_cast<int>(n); ++count) out[count] = bytes[count];
  }
  out[count] = 0;
  if (slashes)
    for (int i = 0; i < count; ++i)
      if (out[i] == u'/') out[i] = u'\\';
  return count;
}

// Reads the entry's local header and gives the position of its data, which
// must lie whole inside the archive.
HRESULT DataPosition(tKVZIP* zip, const tKVZIPENTRY* entry, uint64_t* position) {
  BYTE header[kLocalSize];
  // The name and extra lengths must come from this header, since the local copies may differ in
  // length from those in the directory.
  if (!zip->source->SeekTo(entry->localHeaderOffset) || !ReadAll(zip->source, header, kLocalSize))
    return KVERR_FILEREAD;
  uint32_t sig = Get32(header);
  if (sig != kLocalSig && sig != kSpanSig) return KVERR_FILEREAD;
  *position = static_cast<uint64_t>(entry->localHeaderOffset) + kLocalSize + Get16(header + 26) + Get16(header + 28);
  if (*position + entry->compressedSize > zip->size) return KVERR_FILECORRUPT;
  return S_OK;
}

// Replaces the fields an entry marks as held in its zip64 extra field by the
// values there. An entry whose sizes or position need more than 32 bits is
// refused: its fields cannot carry them.
HRESULT TakeZip64Fields(tKVZIPENTRY* e) {
  // The order matters: the extra field stores its values in this sequence and only for marked
  // fields. If just the offset is marked, the first 8 bytes are the offset.
  DWORD* fields[] = {&e->uncompressedSize, &e->compressedSize, &e->localHeaderOffset};
  for (DWORD at = 0; e->extra && at + 4 <= e->extraLength;) {
    const DWORD id = Get16(e->extra + at), length = Get16(e->extra + at + 2);
    const BYTE* value = e->extra + at + 4;
    // A block that claims more than is left ends the search, and the stored values are kept. The
    // loop condition keeps this subtraction from wrapping.
    if (length > e->extraLength - at - 4) break;
    if (id == kZip64ExtraId) {
      DWORD used = 0;
      for (DWORD* field : fields) {
        // An unmarked field has no value in the block, so used must not move on.
        if (*field != kZip64Marker) continue;
        if (used + 8 > length) return KVERR_FILECORRUPT;
        const uint64_t v = Get64(value + used);
        used += 8;
        if (v > 0xFFFFFFFFull) return KVERR_FILETOOLARGE;
        *field = static_cast<DWORD>(v);
      }
      return S_OK;
    }
    // Skips the 4-byte block header and its content: a block of length 5 at 0 puts the next one at
    // 9.
    at += 4 + length;
  }
  // Without a zip64 field the stored values are the values.
  return S_OK;
}

// The sizes an entry claims must be possible for its method.
HRESULT CheckSizes(const tKVZIPENTRY* entry) {
  // Method 0 is stored data, where both sizes must agree; CopyStored and Decode rely on that when
  // they count by the uncompressed size.
  if (entry->method == 0) return entry->compressedSize == entry->uncompressedSize ? S_OK : KVERR_FILECORRUPT;
  // Method 8 is deflate. The extra 1024 leaves room for tiny entries: 100 compressed bytes may
  // claim up to 100 * 1032 + 1024 = 104,224.
  if (entry->method == 8)
    return entry->uncompressedSize <= static_cast<uint64_t>(entry->compressedSize) * kMaxRatio + 1024
               ? S_OK
               : KVERR_FILECORRUPT;
  // Other methods cannot be decoded here and get the same code as damaged data.
  return KVERR_FILECORRUPT;
}

// Returns the whole entry in a block from KvGlobalAllocPtr, which the caller frees with
// KvGlobalFreePtr. *data is set only on success.
HRESULT Decode(tKVZIP* zip, const tKVZIPENTRY* entry, BYTE** data) {
  uint64_t at = 0;
  HRESULT hr = DataPosition(zip, entry, &at);
  KV_RETURN_IF_FAILED(hr);
  // Must come before the allocations below, so that a size the data could not produce never gets a
  // buffer.
  KV_RETURN_IF_FAILED(CheckSizes(entry));
  // The inflater is given four bytes past the data; the block must still
  // be countable in 32 bits.
  constexpr uint64_t kInputSlack = 4;
  // The sum is done in 64 bits: a size of 0xFFFFFFFB still passes, while 0xFFFFFFFC would need
  // 0x100000000 and is refused.
  if (entry->compressedSize + kInputSlack > 0xFFFFFFFFull) return KVERR_FILETOOLARGE;
  auto* in = static_cast<BYTE*>(KvGlobalAllocPtr(static_cast<DWORD>(entry->compressedSize + kInputSlack)));
  if (!in) return E_OUTOFMEMORY;
  // An empty entry still gets a block of one byte, so success gives a real pointer.
  auto* out = static_cast<BYTE*>(KvGlobalAllocPtr(std::max<DWORD>(entry->uncompressedSize, 1)));
  if (!out) {
    KvGlobalFreePtr(in);
    return E_OUTOFMEMORY;
  }
  if (!zip->source->SeekTo(at) || !ReadAll(zip->source, in, entry->compressedSize)) {
    hr = KVERR_FILEREAD;
  } else if (entry->method == 0) {
    memcpy(out, in, entry->uncompressedSize);
  } else {
    z_stream z{};
    // Negative window bits select raw deflate, as zip stores it, without zlib's header and
    // checksum. That is why the CRC is checked separately below.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
      hr = E_OUTOFMEMORY;
    } else {
      z.next_in = in;
      z.avail_in = static_cast<uInt>(entry->compressedSize + kInputSlack);
      z.next_out = out;
      z.avail_out = entry->uncompressedSize;
      // All input and output space is given at once, so anything but Z_STREAM_END means the stream
      // is damaged, cut short or longer than the entry claims.
      int r = inflate(&z, Z_FINISH);
      if (r != Z_STREAM_END || z.total_out != entry->uncompressedSize) hr = KVERR_FILECORRUPT;
      inflateEnd(&z);
    }
  }
  if (SUCCEEDED(hr) && crc32(0, out, entry->uncompressedSize) != entry->crc32) hr = KVERR_FILECORRUPT;
  KvGlobalFreePtr(in);
  if (FAILED(hr)) {
    KvGlobalFreePtr(out);
    return hr;
  }
  *data = out;
  return S_OK;
}

void SetEntryTimes(HANDLE file, const tKVZIPENTRY* entry) {
  // DOS times are local while SetFileTime expects UTC. If the conversion fails, the file keeps the
  // times it has.
  FILETIME local = FileTimeOfDos(entry->dosDate, entry->dosTime), utc;
  if (LocalFileTimeToFileTime(&local, &utc)) SetFileTime(file, &utc, &utc, &utc);
}

// Reports done and asks for a cancel. From CheckCancel only KVERR_CANCELLED stops the work; from
// SetPosition any failure does. Without an interface it succeeds.
HRESULT Progress(IKvProgress* p, uint64_t done) {
  if (!p) return S_OK;
  HRESULT hr = p->CheckCancel();
  if (hr == KVERR_CANCELLED) return hr;
  hr = p->SetPosition(done);
  return FAILED(hr) ? hr : S_OK;
}

// The source must already stand at the entry's data, and buf must hold the smaller of the entry's
// size and kBlock. The CRC is known only at the end, so on failure the caller has to discard what
// was written.
HRESULT CopyStored(tKVZIP* zip, const tKVZIPENTRY* entry, HANDLE out, IKvProgress* p, std::vector<BYTE>& buf) {
  uint64_t size = entry->uncompressedSize, done = 0;
  uLong crc = crc32(0, nullptr, 0);
  if (p) p->Begin(0, size);
  while (done < size) {
    DWORD n = static_cast<DWORD>(std::min<uint64_t>(size - done, kBlock));
    if (!ReadAll(zip->source, buf.data(), n)) return KVERR_FILEREAD;
    // Asked before the write, so a cancel leaves the current block unwritten.
    HRESULT hr = Progress(p, done);
    KV_RETURN_IF_FAILED(hr);
    if (!WriteAll(out, buf.data(), n)) return KVERR_FILEWRITE;
    crc = crc32(crc, buf.data(), n);
    done += n;
  }
  if (p) p->SetPosition(size);
  return crc == entry->crc32 ? S_OK : KVERR_FILECORRUPT;
}

// Inflates from the source's current position. in must hold the smaller of the compressed size and
// kBlock, plus one byte for the zero put after each block. Progress counts compressed bytes, not
// those written.
HRESULT CopyInflated(tKVZIP* zip, const tKVZIPENTRY* entry, HANDLE out, IKvProgress* p, std::vector<BYTE>& in) {
  std::vector<BYTE> outBuf(kZipInflateOut);
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return E_OUTOFMEMORY;
  uint64_t left = entry->compressedSize, done = 0, produced = 0;
  uLong crc = crc32(0, nullptr, 0);
  bool extraGiven = false;
  HRESULT hr = S_OK;
  if (p) p->Begin(0, entry->compressedSize);
  for (;;) {
    // Tells whether this round supplied new input, which the stall test at the end of the loop
    // needs.
    bool fed = false;
    if (z.avail_in == 0) {
      if (left > 0) {
        DWORD n = static_cast<DWORD>(std::min<uint64_t>(left, kBlock));
        if (!ReadAll(zip->source, in.data(), n)) {
          hr = KVERR_FILEREAD;
          break;
        }
        if (FAILED(hr = Progress(p, done))) break;
        done += n;
        left -= n;
        // This is the byte past the block that the caller's buffer has to leave room for; avail_in
        // does not count it.
        in[n] = 0;
        z.next_in = in.data();
        z.avail_in = n;
        fed = true;
      } else if (!extraGiven) {
        // One byte past the data lets the inflater see the end of a stream
        // that was cut exactly at its last block.
        in[0] = 0;
        z.next_in = in.data();
        z.avail_in = 1;
        extraGiven = fed = true;
      }
    }
    // The output is written out in every round, so the whole buffer is free again here.
    z.next_out = outBuf.data();
    z.avail_out = kZipInflateOut;
    int r = inflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR, zlib's answer when it can make no progress, also ends up as corrupt data.
    if (r != Z_OK && r != Z_STREAM_END) {
      hr = (r == Z_MEM_ERROR) ? E_OUTOFMEMORY : KVERR_FILECORRUPT;
      break;
    }
    DWORD n = kZipInflateOut - z.avail_out;
    produced += n;
    // Tested before the write, so the target never grows past the size the entry claims.
    if (produced > entry->uncompressedSize) {
      hr = KVERR_FILECORRUPT;
      break;
    }
    if (n && !WriteAll(out, outBuf.data(), n)) {
      hr = KVERR_FILEWRITE;
      break;
    }
    crc = crc32(crc, outBuf.data(), n);
    // Only the stream's own end mark leaves the loop with success; using up the input does not.
    if (r == Z_STREAM_END) break;
    if (!fed && n == 0 && z.avail_in == 0) {  // the stream ends before its end mark
      hr = KVERR_FILECORRUPT;
      break;
    }
  }
  // An error from the loop is kept; a failure here counts only if there was none.
  if (inflateEnd(&z) != Z_OK && SUCCEEDED(hr)) hr = KVERR_FILEWRITE;
  if (SUCCEEDED(hr) && (produced != entry->uncompressedSize || crc != entry->crc32)) hr = KVERR_FILECORRUPT;
  if (SUCCEEDED(hr) && p) p->SetPosition(entry->compressedSize);
  return hr;
}

bool IsFolderEntry(const tKVZIPENTRY* entry) {
  // Widen has already turned '/' into '\', so one separator is enough to test. An entry with data
  // is a file whatever its name.
  int n = lstrlenW(entry->name);
  return entry->uncompressedSize == 0 && n > 0 && entry->name[n - 1] == u'\\';
}

HANDLE CreateTarget(LPCWSTR target) {
  // Replaces an existing file and shares it with nobody, so it has to be closed before it can be
  // deleted.
  return CreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Walks to the first entry that answers `match`; E_INVALIDARG when none does.
template <class Match>
HRESULT FindEntry(tKVZIP* zip, Match match, tKVZIPENTRY** found) {
  // The enumerator's own reference keeps the archive alive during the walk. The entry found passes
  // to the caller, who frees it; the ones that do not match are freed here.
  tKVZIPENUM* e = nullptr;
  HRESULT hr = KvZipEnum_Create(zip, &e);
  KV_RETURN_IF_FAILED(hr);
  tKVZIPENTRY* entry = nullptr;
  // A match leaves hr at success. Otherwise Next ends the loop with E_INVALIDARG after the last
  // entry, or with the error that stopped it.
  while (SUCCEEDED(hr = KvZipEnum_Next(e, &entry))) {
    if (match(entry)) break;
    KvGlobalFreePtr(entry);
    entry = nullptr;
  }
  KvZipEnum_Destroy(e);
  KV_RETURN_IF_FAILED(hr);
  *found = entry;
  return S_OK;
}

}  // namespace

extern "C" HRESULT KvZip_Open(LPCWSTR path, DWORD flags, tKVZIP** zip) {
  if (!path || !zip) return E_INVALIDARG;
  *zip = nullptr;
  // Others may read the file while it is open but not write or delete it, so the offsets taken
  // from the directory stay valid.
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  auto* source = new (std::nothrow) FileSource(h);
  if (!source) {
    // Until a FileSource exists nothing else owns the handle; afterwards its destructor closes it.
    CloseHandle(h);
    return E_OUTOFMEMORY;
  }
  return OpenCommon(source, flags, zip);
}

extern "C" HRESULT KvZip_OpenResource(UINT id, DWORD flags, tKVZIP** zip, HMODULE module) {
  if (!zip) return E_INVALIDARG;
  *zip = nullptr;
  // The archive must be stored under the resource type "ZIP". It is read in place, without a copy.
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(id), u"ZIP");
  HGLOBAL loaded = res ? LoadResource(module, res) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return KVERR_RESOURCEMISSING;
  auto* source = new (std::nothrow) ResourceSource(static_cast<const BYTE*>(data), SizeofResource(module, res));
  if (!source) return E_OUTOFMEMORY;
  return OpenCommon(source, flags, zip);
}

// Drops one reference. Returns 1 while others remain, for example those of open enumerators, and
// S_OK once the archive is really freed.
extern "C" HRESULT KvZip_Close(tKVZIP* zip) {
  if (!zip || zip->refCount <= 0) return E_INVALIDARG;
  if (--zip->refCount > 0) return 1;
  // The comment and the source are reached through zip, so zip itself goes last.
  KvGlobalFreePtr(zip->comment);
  delete zip->source;
  KvGlobalFreePtr(zip);
  return S_OK;
}

extern "C" HRESULT KvZipEnum_Create(tKVZIP* zip, tKVZIPENUM** zipEnum) {
  if (!zip || !zipEnum) return E_INVALIDARG;
  auto* e = static_cast<tKVZIPENUM*>(KvGlobalAllocPtr(sizeof(tKVZIPENUM)));
  if (!e) return E_OUTOFMEMORY;
  // Lets the caller close the archive before the enumerator; the last of the two to go frees it.
  ++zip->refCount;
  e->zip = zip;
  // Stands before the first entry; Next raises it as it delivers one.
  e->index = -1;
  e->next = CentralStart(zip);
  *zipEnum = e;
  return S_OK;
}

extern "C" HRESULT KvZipEnum_Destroy(tKVZIPENUM* zipEnum) {
  if (!zipEnum) return E_INVALIDARG;
  // This may free the archive if its opener has already closed it. Otherwise the result is 1,
  // which is not a failure.
  HRESULT hr = KvZip_Close(zipEnum->zip);
  KvGlobalFreePtr(zipEnum);
  return hr;
}

// OpenCommon refuses more than 0x7FFFFFFF entries, so the cast keeps the value.
extern "C" LONG KvZipEnum_GetFileCount(tKVZIP* zip) { return zip ? static_cast<LONG>(zip->entryCount) : 0; }

extern "C" HRESULT KvZipEnum_Next(tKVZIPENUM* zipEnum, tKVZIPENTRY** entry) {
  if (!zipEnum || !entry) return E_INVALIDARG;
  tKVZIP* zip = zipEnum->zip;
  // The end of the walk is reported as E_INVALIDARG, the same code as for a null argument.
  if (zipEnum->index + 1 >= KvZipEnum_GetFileCount(zip)) return E_INVALIDARG;
  BYTE h[kCentralSize];
  // Seeks each time because extracting an entry between two calls moves the shared source
  // position.
  if (!zip->source->SeekTo(zipEnum->next) || !ReadAll(zip->source, h, kCentralSize) || Get32(h) != kCentralSig)
    return KVERR_FILEREAD;
  DWORD nameLength = Get16(h + 28), extraLength = Get16(h + 30), commentLength = Get16(h + 32);
  uint64_t end = zipEnum->next + kCentralSize + nameLength + extraLength + commentLength;
  if (end > CentralEnd(zip)) return KVERR_FILEREAD;  // runs past its directory
  // One block holds the entry, its name, its comment and its extra field, so a single free
  // releases them all. A 5-character name takes 2 * (5 + 1) = 12 bytes, and an empty comment 2.
  DWORD size = sizeof(tKVZIPENTRY) + 2 * (nameLength + 1) + extraLength + 2 * (commentLength + 1);
  auto* e = static_cast<tKVZIPENTRY*>(KvGlobalAllocPtr(size));
  if (!e) return E_OUTOFMEMORY;
  bool entryHasMarkers = false;
  e->versionNeeded = static_cast<WORD>(Get16(h + 6));
  e->flags = static_cast<WORD>(Get16(h + 8));
  e->method = static_cast<WORD>(Get16(h + 10));
  e->dosTime = static_cast<WORD>(Get16(h + 12));
  e->dosDate = static_cast<WORD>(Get16(h + 14));
  e->crc32 = Get32(h + 16);
  e->compressedSize = Get32(h + 20);
  e->uncompressedSize = Get32(h + 24);
  e->nameLength = static_cast<WORD>(nameLength);
  e->extraLength = static_cast<WORD>(extraLength);
  e->commentLength = static_cast<WORD>(commentLength);
  e->localHeaderOffset = Get32(h + 42);
  if (e->uncompressedSize == kZip64Marker || e->compressedSize == kZip64Marker || e->localHeaderOffset == kZip64Marker)
    entryHasMarkers = true;
  // The two wide texts come first and the extra field last, because its length may be odd and
  // would misalign text placed after it.
  auto* texts = reinterpret_cast<BYTE*>(e + 1);
  e->name = reinterpret_cast<LPWSTR>(texts);
  e->comment = reinterpret_cast<LPWSTR>(texts + 2 * (nameLength + 1));
  e->extra = extraLength ? texts + 2 * (nameLength + 1) + 2 * (commentLength + 1) : nullptr;
  // Scratch space for the name and then the comment, sized to the longer one.
  std::vector<BYTE> raw(std::max(nameLength, commentLength) + 1);
  bool utf8 = (e->flags & kUtf8Flag) != 0;
  // Name, extra field and comment follow the header in this order and are read without further
  // seeks, so the order of the reads cannot change.
  bool ok = ReadAll(zip->source, raw.data(), nameLength);
  if (ok) Widen(raw.data(), nameLength, utf8, e->name, true);
  if (ok && (zip->flags & KVZIP_NAMEONLY)) {
    std::u16string_view n(e->name);
    // Moves the pointer within the block, so "a\b.txt" shows as "b.txt" and freeing the entry
    // still works.
    e->name += n.size() - FileNamePart(n).size();
  }
  if (ok && extraLength) ok = ReadAll(zip->source, e->extra, extraLength);
  if (ok) ok = ReadAll(zip->source, raw.data(), commentLength);
  if (ok) Widen(raw.data(), commentLength, utf8, e->comment, false);
  HRESULT hr = ok ? S_OK : KVERR_FILEREAD;
  // Has to wait until the extra field has been read into the block.
  if (ok && entryHasMarkers) hr = TakeZip64Fields(e);
  if (FAILED(hr)) {
    KvGlobalFreePtr(e);
    return hr;
  }
  // The walk moves on only after success; after a failure another call tries the same record
  // again.
  zipEnum->index++;
  zipEnum->current = zipEnum->next;
  zipEnum->next = end;
  *entry = e;
  return S_OK;
}

extern "C" HRESULT KvZipEnum_NextSafe(tKVZIP*, tKVZIPENUM* zipEnum, LPWSTR name) {
  if (!name) return E_INVALIDARG;
  tKVZIPENTRY* e = nullptr;
  HRESULT hr = KvZipEnum_Next(zipEnum, &e);
  KV_RETURN_IF_FAILED(hr);
  // name must have room for MAX_PATH characters; a longer entry name is cut to fit with its
  // terminator.
  lstrcpynW(name, e->name, MAX_PATH);
  KvGlobalFreePtr(e);
  return S_OK;
}

extern "C" HRESULT KvZipEnum_ExtractToMemory(tKVZIP* zip, const tKVZIPENTRY* entry, BYTE** data) {
  if (!zip || !entry || !data) return E_INVALIDARG;
  return Decode(zip, entry, data);
}

// Without streaming, the entry is decoded and checked in memory before the target is touched, and
// progress is not used. With streaming, it is written block by block and checked at the end.
extern "C" HRESULT KvZipEnum_Extract(tKVZIP* zip, const tKVZIPENTRY* entry, LPCWSTR target, BOOL streaming,
                                     IKvProgress* progress) {
  if (!zip || !entry || !target) return E_INVALIDARG;
  // Names that would lead out of the folder they are extracted into.
  if (!IsSafeEntryName(entry->name)) return KVERR_BADFILENAME;
  std::u16string_view t(target);
  if (IsFolderEntry(entry)) {
    if (t.empty()) return E_FAIL;
    // Drops the target's last character, expected to be the separator: "C:\out\a\" creates
    // "C:\out\a".
    return CreateFolderTree(t.substr(0, t.size() - 1)) ? S_OK : E_FAIL;
  }
  std::u16string folder = FolderPart(t);
  if (!streaming) {
    BYTE* data = nullptr;
    HRESULT hr = Decode(zip, entry, &data);
    KV_RETURN_IF_FAILED(hr);
    if (!folder.empty() && !CreateFolderTree(folder)) hr = KVERR_FILEWRITE;
    HANDLE out = SUCCEEDED(hr) ? CreateTarget(target) : INVALID_HANDLE_VALUE;
    if (SUCCEEDED(hr) && out == INVALID_HANDLE_VALUE) hr = E_INVALIDARG;
    if (SUCCEEDED(hr)) {
      SetEntryTimes(out, entry);
      if (!WriteAll(out, data, entry->uncompressedSize)) hr = KVERR_FILEWRITE;
      CloseHandle(out);
      // Comes after CloseHandle, because the file was opened without sharing and could not be
      // deleted before.
      if (FAILED(hr)) DeleteFileW(target);
    }
    KvGlobalFreePtr(data);
    return hr;
  }
  HRESULT hr = CheckSizes(entry);
  KV_RETURN_IF_FAILED(hr);
  if (!folder.empty() && !CreateFolderTree(folder)) return KVERR_FILECREATE;
  uint64_t at = 0;
  KV_RETURN_IF_FAILED(DataPosition(zip, entry, &at));
  // Sizes and local header are checked first, since creating the target empties a file already
  // there.
  HANDLE out = CreateTarget(target);
  if (out == INVALID_HANDLE_VALUE) return KVERR_FILECREATE;
  SetEntryTimes(out, entry);
  // Sized to the entry: a full block cleared for every small file of a large
  // archive costs more than the extraction itself.
  const uint64_t stored = entry->method == 0 ? entry->uncompressedSize : entry->compressedSize;
  // The 4 spare bytes cover the one CopyInflated writes past a block. A 10-byte entry gets 14
  // bytes, a large one 131,076.
  std::vector<BYTE> buf(static_cast<size_t>(std::min<uint64_t>(stored, kBlock)) + 4);
  // DataPosition leaves the source just after the fixed header, in front of the local name and
  // extra field, so the data needs its own seek.
  if (!zip->source->SeekTo(at))
    hr = KVERR_FILEREAD;
  else if (entry->method == 0)
    hr = CopyStored(zip, entry, out, progress, buf);
  else
    hr = CopyInflated(zip, entry, out, progress, buf);
  if (SUCCEEDED(hr)) SetEntryTimes(out, entry);
  CloseHandle(out);
  // A file cut short (or empty) must not pass for the entry.
  if (FAILED(hr)) DeleteFileW(target);
  return hr;
}

extern "C" HRESULT KvZip_ExtractFile(tKVZIP* zip, LPCWSTR name, LPCWSTR target, BOOL streaming,
                                     IKvProgress* progress) {
  if (!zip || !name || !target) return E_INVALIDARG;
  tKVZIPENTRY* e = nullptr;
  // Takes the first entry whose name matches without regard to case. Names are compared as Next
  // delivers them, so name needs '\' between folders.
  HRESULT hr = FindEntry(zip, [&](const tKVZIPENTRY* x) { return lstrcmpiW(x->name, name) == 0; }, &e);
  // Only a read failure keeps its code; a missing name and other errors become E_INVALIDARG.
  if (FAILED(hr)) return hr == KVERR_FILEREAD ? hr : E_INVALIDARG;
  hr = KvZipEnum_Extract(zip, e, target, streaming, progress);
  KvGlobalFreePtr(e);
  return hr;
}

extern "C" HRESULT KvZip_ExtractToMemory(tKVZIP* zip, LPCWSTR name, BYTE** data) {
  if (!zip || !name || !data) return E_INVALIDARG;
  tKVZIPENTRY* e = nullptr;
  HRESULT hr = FindEntry(zip, [&](const tKVZIPENTRY* x) { return lstrcmpiW(x->name, name) == 0; }, &e);
  if (FAILED(hr)) return hr == KVERR_FILEREAD ? hr : E_INVALIDARG;
  // On success the caller owns the block and frees it with KvGlobalFreePtr.
  hr = Decode(zip, e, data);
  KvGlobalFreePtr(e);
  return hr;
}

// Stops at the first entry that fails and leaves the files already extracted in place.
extern "C" HRESULT KvZip_ExtractAll(tKVZIP* zip, LPCWSTR folder, BOOL streaming, IKvProgress* progress) {
  if (!zip || !folder) return E_INVALIDARG;
  std::u16string base = WithSlash(std::u16string_view(folder).substr(0, std::min<size_t>(lstrlenW(folder), MAX_PATH)));
  LONG total = KvZipEnum_GetFileCount(zip);
  // Progress counts entries here. Extract therefore gets no interface, as its own Begin would
  // replace this range with one in bytes.
  if (progress) progress->Begin(0, total);
  tKVZIPENUM* e = nullptr;
  HRESULT hr = KvZipEnum_Create(zip, &e);
  KV_RETURN_IF_FAILED(hr);
  LONG count = 0;
  tKVZIPENTRY* entry = nullptr;
  // Bounded by the count, so the enumerator's end code is never taken for an error. An empty
  // archive succeeds at once.
  while (count < total) {
    if (FAILED(hr = KvZipEnum_Next(e, &entry))) break;
    std::u16string target = base + entry->name;
    hr = KvZipEnum_Extract(zip, entry, target.c_str(), streaming, nullptr);
    KvGlobalFreePtr(entry);
    if (FAILED(hr)) break;
    ++count;
    if (progress) progress->SetPosition(count);
  }
  KvZipEnum_Destroy(e);
  KV_RETURN_IF_FAILED(hr);
  if (progress) progress->SetPosition(total);
  return S_OK;
}

extern "C" HRESULT KvZipEnum_GetFileName(tKVZIP* zip, LONG index, LPWSTR buffer, LONG bufferChars) {
  if (!zip || !buffer || index < 0 || index >= KvZipEnum_GetFileCount(zip)) return E_INVALIDARG;
  LONG i = 0;
  tKVZIPENTRY* e = nullptr;
  // The counter rises once per entry visited, so index 2 matches on the third; the cost grows with
  // the index.
  HRESULT hr = FindEntry(zip, [&](const tKVZIPENTRY*) { return i++ == index; }, &e);
  KV_RETURN_IF_FAILED(hr);
  LONG length = lstrlenW(e->name);
  // The terminator needs a place too: "a.txt" has 5 characters and fits only from bufferChars 6
  // on.
  if (bufferChars <= length) {
    if (bufferChars > 0) buffer[0] = 0;
    hr = KVERR_BUFFERTOOSMALL;
  } else {
    lstrcpynW(buffer, e->name, bufferChars);
  }
  KvGlobalFreePtr(e);
  return hr;
}

extern "C" DWORD KvZipEnum_GetUncompressedSizeFromIndex(tKVZIP* zip, LONG index) {
  if (!zip || index < 0) return 0;
  LONG i = 0;
  tKVZIPENTRY* e = nullptr;
  // An index past the last entry ends the walk without a match, so 0 can mean that, a failure or
  // an empty entry.
  if (FAILED(FindEntry(zip, [&](const tKVZIPENTRY*) { return i++ == index; }, &e))) return 0;
  DWORD size = e->uncompressedSize;
  KvGlobalFreePtr(e);
  return size;
}

extern "C" DWORD KvZipEnum_GetUncompressedSizeFromName(tKVZIP* zip, LPCWSTR name) {
  if (!zip || !name) return 0;
  tKVZIPENTRY* e = nullptr;
  // Matches like KvZip_ExtractFile; here too 0 does not tell a missing name from an empty entry.
  if (FAILED(FindEntry(zip, [&](const tKVZIPENTRY* x) { return lstrcmpiW(x->name, name) == 0; }, &e))) return 0;
  DWORD size = e->uncompressedSize;
  KvGlobalFreePtr(e);
  return size;
}

extern "C" DWORD KvZipEnum_GetTotalUncompressedSize(tKVZIP* zip) {
  if (!zip) return 0;
  // Held at the largest DWORD rather than wrapping to a small total.
  uint64_t total = 0;
  tKVZIPENTRY* unused = nullptr;
  // The match only adds up and always answers false, so the walk frees every entry itself and ends
  // with a failure code, which is expected and ignored.
  FindEntry(zip, [&](const tKVZIPENTRY* x) { total += x->uncompressedSize; return false; }, &unused);
  return static_cast<DWORD>(std::min<uint64_t>(total, 0xFFFFFFFFull));
}
