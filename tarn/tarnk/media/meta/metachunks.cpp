/*
 * Turns metadata streams into chunks at the end of a media or side file, in three container
 * styles: 32-bit RIFF, Wave64 and, for sampler data, AIFF. A writer reads the stream's item count,
 * returns without touching the file when there is nothing to store, and otherwise opens a chunk at
 * the end of the form, writes the body and closes the chunk. Opening leaves the size as zero, and
 * closing fills it in and then grows the form's own size, so a chunk given up half-way stays
 * outside the form. The file pointer is the shared state: closing takes its position as the end of
 * the body, so code that goes back to patch a count must return there first. Values too wide for
 * the 32-bit chunks go into extra chunks with 64-bit fields where the kind has one.
 */
#include "tarnk/media/meta/metachunks.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/text/timetext.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/displist.h"
#include "tarnk/media/meta/metainterfaces.h"
#include "tarnk/media/meta/metastream.h"
#include "tarnk/media/riff.h"
#include "tarnk/media/riff64.h"
#include "tarnk/media/summary.h"

using namespace kvmedia;

extern "C" {

// Joins the two halves into one signed 64-bit distance. The low half goes through DWORD so that
// its top bit is not sign-extended over the high half: low -1 with high 0 means 4294967295, while
// low -16 with high -1 means -16.
ULONGLONG KvSetFilePointer64(HANDLE file, LONG low, LONG high, DWORD method) {
  LARGE_INTEGER d, now;
  d.QuadPart = static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | static_cast<DWORD>(low));
  now.QuadPart = 0;
  SetFilePointerEx(file, d, &now, method);
  return static_cast<ULONGLONG>(now.QuadPart);
}

}  // extern "C"

namespace kvmeta {

namespace {

// Longest marker name carried (bytes, terminator included).
constexpr DWORD kMaxName = 2048;

bool Put32(HANDLE f, DWORD v) {
  BYTE b[4];
  PutLe32(b, v);
  return WriteAll(f, b, 4);
}

// Moves to the end of the RIFF form; refuses a form that claims more than
// the file holds, which would leave a gap of unknown bytes.
HRESULT SeekFormEnd(HANDLE file) {
  BYTE b[4];
  if (!SeekTo(file, 4) || !ReadAll(file, b, 4)) return KVERR_FILEREAD;
  const uint64_t end = 8 + static_cast<uint64_t>(Le32(b));
  if (end > LengthOf(file) + 1) return KVERR_FILECORRUPT;
  return SeekTo(file, end) ? S_OK : KVERR_FILEREAD;
}

// Copies n bytes from the stream to the file in 16 KB blocks.
HRESULT CopyBytes(IStream* s, HANDLE file, uint64_t n) {
  std::vector<BYTE> block(16384);
  while (n > 0) {
    const ULONG step = n > block.size() ? static_cast<ULONG>(block.size()) : static_cast<ULONG>(n);
    HRESULT hr = ReadExact(s, block.data(), step);
    KV_RETURN_IF_FAILED(hr);
    if (!WriteAll(file, block.data(), step)) return KVERR_FILEWRITE;
    n -= step;
  }
  return S_OK;
}

// The common form of both marker layouts, with position and length in samples. A point marker has
// a negative length and region false; ReadOldMarkers sets -1 so that the two layouts agree on
// this.
struct Marker {
  DWORD cueId;
  int64_t position;
  int64_t length;
  bool region;
  std::vector<BYTE> name;  // UTF-16 with its terminator, as in the stream; may be empty
};

// Reads a name of `length` bytes, keeping at most kMaxName of them (ending
// in a terminator).
HRESULT ReadName(IStream* s, DWORD length, std::vector<BYTE>* name) {
  // Only `keep` bytes are stored, which bounds the allocation whatever length the stream claims.
  // The rest is skipped at the end, so the stream still stands at the next record: a length of
  // 3000 keeps 2048 bytes and skips 952.
  const DWORD keep = length < kMaxName ? length : kMaxName;
  name->assign(keep, 0);
  HRESULT hr = ReadExact(s, name->data(), keep);
  KV_RETURN_IF_FAILED(hr);
  // An odd byte count is rounded up so the buffer holds whole UTF-16 units, and then the last unit
  // is overwritten with the terminator. A length of 5 becomes 6 bytes, of which the first 4 remain
  // as two characters. A length of 0 leaves the name empty.
  if (keep & 1) name->push_back(0);
  if (name->size() >= 2) {
    (*name)[name->size() - 1] = 0;
    (*name)[name->size() - 2] = 0;
  }
  return length > keep ? Skip(s, length - keep) : S_OK;
}

// True for 0 to 4294967295 and also for negative values, because the shift keeps the sign. That
// matters for point markers, whose length of -1 must not count as too wide. 4294967296 shifts to 1
// and does not fit.
bool FitsIn32(int64_t v) { return (v >> 32) <= 0; }

// All markers of a current-layout stream; a failed or short record ends them.
HRESULT ReadMarkers(IStream* s, std::vector<Marker>* out) {
  DWORD count = 0;
  HRESULT hr = ReadStreamHeader(s, &count, nullptr);
  KV_RETURN_IF_FAILED(hr);
  for (DWORD i = 0; i < count; ++i) {
    DWORD dataLength = 0;
    if (ReadItemHeader(s, &dataLength) != 0) break;
    BYTE r[28];
    if (ReadExact(s, r, 28) != 0) break;
    Marker m;
    m.cueId = Le32(r + 4);
    m.position = static_cast<int64_t>(Le64(r + 8));
    m.length = static_cast<int64_t>(Le64(r + 16));
    // This layout has no region flag; the sign of the length tells regions from points, and a
    // length of 0 still makes a region.
    m.region = m.length >= 0;
    if (ReadName(s, Le32(r + 24), &m.name) != 0) break;
    out->push_back(std::move(m));
  }
  return S_OK;
}

// This layout has a 12-byte header with the count at offset 8 and no header before each item. Its
// times go through KvNanoToSamples at `rate`, so the rate must be that of the media the markers
// belong to.
HRESULT ReadOldMarkers(IStream* s, DWORD rate, std::vector<Marker>* out) {
  KV_RETURN_IF_FAILED(Rewind(s));
  BYTE h[12];
  HRESULT hr = ReadExact(s, h, 12);
  KV_RETURN_IF_FAILED(hr);
  const DWORD count = Le32(h + 8);
  for (DWORD i = 0; i < count; ++i) {
    BYTE r[28];
    if (ReadExact(s, r, 28) != 0) return KVERR_FILEREAD;
    Marker m;
    // The records carry no identifier that is used here, so the index stands in, counting from 0.
    m.cueId = i;
    m.position = KvNanoToSamples(static_cast<int64_t>(Le64(r + 4)), rate);
    m.region = Le32(r + 20) != 0;
    m.length = m.region ? KvNanoToSamples(static_cast<int64_t>(Le64(r + 12)), rate) : -1;
    KV_RETURN_IF_FAILED(ReadName(s, Le32(r + 24), &m.name));
    out->push_back(std::move(m));
  }
  return S_OK;
}

// Stops at the first zero unit, so a name with bytes after its terminator yields just the part
// before it. The loop condition also covers an empty name, which gives an empty text.
std::u16string NameText(const Marker& m) {
  std::u16string t;
  for (size_t i = 0; i + 1 < m.name.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(Le16(&m.name[i]));
    if (!c) break;
    t += c;
  }
  return t;
}

// "kv01" entry bytes and the Wave64 markers body share this layout.
HRESULT PutEntries(HANDLE file, const std::vector<Marker>& markers, DWORD* bytes) {
  for (const Marker& m : markers) {
    const bool noName = m.name.size() < 2;
    const DWORD nameLength = noName ? 2 : static_cast<DWORD>(m.name.size());
    BYTE e[32] = {};
    PutLe32(e, m.cueId);
    PutLe64(e + 8, static_cast<uint64_t>(m.position));
    PutLe64(e + 16, static_cast<uint64_t>(m.length));
    PutLe32(e + 24, nameLength);
    if (!WriteAll(file, e, 32)) return KVERR_FILEWRITE;
    if (noName ? !WriteZeros(file, 2) : !WriteAll(file, m.name.data(), nameLength)) return KVERR_FILEWRITE;
    *bytes += 32 + nameLength;
  }
  return S_OK;
}

// "cue ", then "kv01" when a marker does not fit 32 bits (current layout
// only), then LIST "adtl" with "ltxt" per region and "labl" per name.
HRESULT WriteMarkerChunks(HANDLE file, const std::vector<Marker>& markers, bool withKv01, bool oldLayout) {
  if (markers.empty()) return S_OK;
  uint64_t sizeAt = 0;
  KV_RETURN_IF_FAILED(KvFMMeta_BeginChunk(file, Fcc("cue "), &sizeAt));
  // Holds the place of the point count, which is not known until the loop has sorted out the
  // markers that do not fit.
  if (!Put32(file, 0)) return KVERR_FILEWRITE;
  DWORD points = 0;
  bool needKv01 = false, hasAdtl = false;
  for (const Marker& m : markers) {
    // A marker too wide for 32 bits is left out of "cue " and asks for "kv01" instead. Old-layout
    // markers skip this test and always get a cue point.
    if (!oldLayout && (!FitsIn32(m.position) || !FitsIn32(m.length))) {
      needKv01 = true;
    } else {
      BYTE p[24];
      PutLe32(p, m.cueId);
      PutLe32(p + 4, static_cast<DWORD>(m.position));
      PutLe32(p + 8, Fcc("data"));
      PutLe32(p + 12, 0);
      PutLe32(p + 16, 0);
      PutLe32(p + 20, static_cast<DWORD>(m.position));
      if (!WriteAll(file, p, 24)) return KVERR_FILEWRITE;
      ++points;
    }
    if (m.region || !NameText(m).empty()) hasAdtl = true;
  }
  // The count is the first field of the body, 4 bytes after the size field. The pointer must come
  // back to `end` because KvFMMeta_EndChunk takes the current position as the end of the chunk.
  // Three points give a body of 4 + 24 * 3 = 76 bytes.
  const uint64_t end = Tell(file);
  if (!SeekTo(file, sizeAt + 4) || !Put32(file, points) || !SeekTo(file, end)) return KVERR_FILEWRITE;
  HRESULT hr = KvFMMeta_EndChunk(file, sizeAt, 4 + 24 * points);
  KV_RETURN_IF_FAILED(hr);

  // "kv01" receives the whole marker list, including the markers already in "cue ", so it is
  // complete by itself.
  if (needKv01 && withKv01) {
    KV_RETURN_IF_FAILED(KvFMMeta_BeginChunk(file, Fcc("kv01"), &sizeAt));
    DWORD bytes = 4;
    if (!Put32(file, static_cast<DWORD>(markers.size()))) return KVERR_FILEWRITE;
    hr = PutEntries(file, markers, &bytes);
    if (hr == S_OK) hr = KvFMMeta_EndChunk(file, sizeAt, bytes);
    KV_RETURN_IF_FAILED(hr);
  }
  if (!hasAdtl) return S_OK;
  KV_RETURN_IF_FAILED(KvFMMeta_BeginChunk(file, Fcc("LIST"), &sizeAt));
  // The LIST body starts with the 4 bytes of "adtl"; the subchunks below add their headers, bodies
  // and pad bytes to this total.
  DWORD bytes = 4;
  if (!Put32(file, Fcc("adtl"))) return KVERR_FILEWRITE;
  for (const Marker& m : markers) {
    if (!m.region) continue;
    // An "ltxt" subchunk is an 8-byte header and a 20-byte body, hence 20 in the size field but 28
    // in the total. The fields after "rgn " stay zero.
    BYTE l[28] = {};
    PutLe32(l, Fcc("ltxt"));
    PutLe32(l + 4, 20);
    PutLe32(l + 8, m.cueId);
    PutLe32(l + 12, static_cast<DWORD>(m.length));
    PutLe32(l + 16, Fcc("rgn "));
    if (!WriteAll(file, l, 28)) return KVERR_FILEWRITE;
    bytes += 28;
  }
  for (const Marker& m : markers) {
    const std::u16string name = NameText(m);
    if (name.empty()) continue;
    // The buffer is sized from the UTF-16 bytes, which allows two ANSI bytes for a character, and
    // the converter is given that size as its limit. The length is then measured on the converted
    // text, as it can differ from the number of wide characters.
    std::vector<char> ansi(m.name.size() + 1, 0);
    KvWideToAnsiN(ansi.data(), name.c_str(), static_cast<int>(ansi.size()));
    const DWORD n = static_cast<DWORD>(std::strlen(ansi.data()) + 1);
    BYTE h[12];
    PutLe32(h, Fcc("labl"));
    // The size field covers the cue id and the text with its terminator but not the pad byte,
    // while the LIST total does include the pad. "Loop" has n = 5: the field says 9, one zero
    // follows, and the total grows by 12 + 5 + 1 = 18.
    PutLe32(h + 4, 4 + n);
    PutLe32(h + 8, m.cueId);
    if (!WriteAll(file, h, 12) || !WriteAll(file, ansi.data(), n)) return KVERR_FILEWRITE;
    if ((n & 1) && !WriteZeros(file, 1)) return KVERR_FILEWRITE;
    bytes += 12 + n + (n & 1);
  }
  return KvFMMeta_EndChunk(file, sizeAt, bytes);
}

}  // namespace

// Finishes with the pointer at the start of the body and `*sizeAt` at the 4-byte size field just
// before it. The form size is not changed yet, so if the chunk is abandoned, the next call lands
// on the same spot and writes over it. For the same reason just one chunk can be open at a time.
HRESULT KvFMMeta_BeginChunk(HANDLE file, DWORD id, uint64_t* sizeAt) {
  const HRESULT hr = SeekFormEnd(file);
  KV_RETURN_IF_FAILED(hr);
  if (riff_WriteChunkHeader(file, id, 0) != 0) return KVERR_FILEWRITE;
  *sizeAt = Tell(file) - 4;
  return S_OK;
}

// Call it with the pointer right after the last body byte. `bodySize` excludes the pad byte that
// RIFF wants after an odd body: with 5, the size field says 5 while the form grows by 8 + 5 + 1 =
// 14.
HRESULT KvFMMeta_EndChunk(HANDLE file, uint64_t sizeAt, DWORD bodySize) {
  if ((bodySize & 1) && !WriteZeros(file, 1)) return KVERR_FILEWRITE;
  const uint64_t end = Tell(file);
  if (!SeekTo(file, sizeAt) || !Put32(file, bodySize) || !SeekTo(file, end)) return KVERR_FILEWRITE;
  return riff_UpdateRIFFSize(file, static_cast<LONG>(8 + bodySize + (bodySize & 1)));
}

// Passes withKv01, so wide markers keep their full 64-bit values in an extra chunk.
HRESULT WriteMarkers(HANDLE file, IStream* s) {
  std::vector<Marker> markers;
  const HRESULT hr = ReadMarkers(s, &markers);
  KV_RETURN_IF_FAILED(hr);
  return WriteMarkerChunks(file, markers, true, false);
}

// The zero-based ids given by ReadOldMarkers are shifted to start at 1 before they become cue ids.
// The "cue " points and the "adtl" entries both take the id from the marker, so they stay matched.
HRESULT WriteOldMarkers(HANDLE file, IStream* s, DWORD rate) {
  std::vector<Marker> markers;
  const HRESULT hr = ReadOldMarkers(s, rate, &markers);
  KV_RETURN_IF_FAILED(hr);
  for (size_t i = 0; i < markers.size(); ++i) markers[i].cueId = static_cast<DWORD>(i + 1);
  return WriteMarkerChunks(file, markers, false, true);
}

namespace {

// The summary entries of a stream, in either layout.
HRESULT ReadSummaryItems(IStream* s, bool oldLayout, _summarylisttag* out, std::vector<std::pair<DWORD, std::vector<BYTE>>>* raw) {
  DWORD count = 0;
  HRESULT hr = S_OK;
  if (oldLayout) {
    hr = Rewind(s);
    BYTE h[12];
    if (SUCCEEDED(hr)) hr = ReadExact(s, h, 12);
    KV_RETURN_IF_FAILED(hr);
    count = Le32(h + 8);
  } else {
    KV_RETURN_IF_FAILED(ReadStreamHeader(s, &count, nullptr));
  }
  for (DWORD i = 0; i < count; ++i) {
    if (!oldLayout) {
      KV_RETURN_IF_FAILED(ReadItemHeader(s, nullptr));
    }
    BYTE r[12];
    KV_RETURN_IF_FAILED(ReadExact(s, r, 12));
    const DWORD id = Le32(r + 4), length = Le32(r + 8);
    if (raw) {
      // The Wave64 writer keeps the bytes as they are, up to 2048 of them.
      if (length > 2048) return E_INVALIDARG;
      std::vector<BYTE> text(length);
      KV_RETURN_IF_FAILED(ReadExact(s, text.data(), length));
      raw->emplace_back(id, std::move(text));
      continue;
    }
    // Skipping the text keeps the stream aligned on the next entry, and avoids allocating whatever
    // length the entry claims.
    if (length > (1u << 20)) {  // far longer than any summary text: left out
      KV_RETURN_IF_FAILED(Skip(s, length));
      continue;
    }
    std::vector<BYTE> text(length);
    if (ReadExact(s, text.data(), length) != 0) continue;
    std::u16string t;
    // The last UTF-16 unit is never taken, as it is the place of the terminator. A length of 10
    // reads at most 4 characters, and a length of 2 gives an empty text, which is then left out.
    for (DWORD k = 0; k + 1 < length && k / 2 + 1 < length / 2; k += 2) {
      const char16_t c = static_cast<char16_t>(Le16(&text[k]));
      if (!c) break;
      t += c;
    }
    if (t.empty()) continue;
    if (KvSummary_SetItem(out, id, t.c_str()) != 0) return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace

// Does not use the begin and end pair: KvSummary_Save writes at the end of the form and reports
// its byte count, by which the form then grows. There is no early return after the list is
// declared, so KvSummary_Free runs on every path.
HRESULT WriteSummary(HANDLE file, IStream* s, bool oldLayout) {
  _summarylisttag summary = {0, nullptr};
  HRESULT hr = ReadSummaryItems(s, oldLayout, &summary, nullptr);
  if (hr == S_OK && summary.count > 0) {
    hr = SeekFormEnd(file);
    DWORD written = 0;
    if (hr == S_OK) hr = KvSummary_Save(file, &summary, &written);
    if (hr == S_OK && written) hr = riff_UpdateRIFFSize(file, static_cast<LONG>(written));
  }
  KvSummary_Free(&summary);
  return hr;
}

// The stream's 24-byte items with 64-bit lengths are packed into 12-byte "plst" entries. An item
// whose length does not fit is left out there, and the complete list is then also stored as "kv02"
// with the 24-byte records unchanged.
HRESULT WritePlaylist(HANDLE file, IStream* s) {
  DWORD count = 0;
  HRESULT hr = ReadStreamHeader(s, &count, nullptr);
  KV_RETURN_IF_FAILED(hr);
  if (count == 0) return S_OK;
  uint64_t sizeAt = 0;
  KV_RETURN_IF_FAILED(KvFMMeta_BeginChunk(file, Fcc("plst"), &sizeAt));
  if (!Put32(file, 0)) return KVERR_FILEWRITE;
  DWORD entries = 0;
  bool needKv02 = false;
  for (DWORD i = 0; i < count; ++i) {
    BYTE r[24];
    hr = ReadItemHeader(s, nullptr);
    if (hr == S_OK) hr = ReadExact(s, r, 24);
    KV_RETURN_IF_FAILED(hr);
    const int64_t length = static_cast<int64_t>(Le64(r + 8));
    if (!FitsIn32(length)) {
      needKv02 = true;
      continue;
    }
    BYTE e[12];
    PutLe32(e, Le32(r));
    PutLe32(e + 4, static_cast<DWORD>(length));
    PutLe32(e + 8, Le32(r + 16));
    if (!WriteAll(file, e, 12)) return KVERR_FILEWRITE;
    ++entries;
  }
  const uint64_t end = Tell(file);
  if (!SeekTo(file, sizeAt + 4) || !Put32(file, entries) || !SeekTo(file, end)) return KVERR_FILEWRITE;
  // "plst" must be closed before WriteRecords opens "kv02", as both find their place from the form
  // size. The second pass over the same stream depends on ReadStreamHeader starting again from the
  // beginning.
  KV_RETURN_IF_FAILED(KvFMMeta_EndChunk(file, sizeAt, 4 + 12 * entries));
  if (!needKv02) return S_OK;
  return WriteRecords(file, s, Fcc("kv02"), 24);
}

// Wave64 chunks are appended at the end of the content the file size field
// states, with their size counting the pad bytes.
HRESULT KvFMMeta64_BeginChunk(HANDLE file, const GUID& kind, uint64_t* sizeAt) {
  BYTE b[8];
  if (!SeekTo(file, 16) || !ReadAll(file, b, 8)) return KVERR_FILEREAD;
  const uint64_t end = Le64(b);
  if (end > LengthOf(file) + 7 || end < 40) return KVERR_FILECORRUPT;
  if (!SeekTo(file, end) || riff64_WriteChunkHeader(file, kind, 0) != 0) return KVERR_FILEWRITE;
  *sizeAt = Tell(file) - 8;
  return S_OK;
}

HRESULT KvFMMeta64_EndChunk(HANDLE file, uint64_t sizeAt, uint64_t body) {
  // Rounds the chunk up to a multiple of 8; the outer mask turns 8 into 0 for a body that is
  // already aligned. A body of 46 gets 2 pad bytes and a size of 24 + 46 + 2 = 72, where 24 is the
  // GUID and the size field.
  const uint64_t pad = (8 - (body & 7)) & 7;
  if (!WriteZeros(file, pad)) return KVERR_FILEWRITE;
  const uint64_t end = Tell(file);
  BYTE b[8];
  PutLe64(b, 24 + body + pad);
  if (!SeekTo(file, sizeAt) || !WriteAll(file, b, 8) || !SeekTo(file, end)) return KVERR_FILEWRITE;
  return riff64_UpdateRIFFSize(file, static_cast<LONGLONG>(24 + body + pad));
}

namespace {

// The two forms a chunk is appended to: a 32-bit RIFF form names it by a
// four-character code, a Wave64 form by a GUID.
struct Form32 {
  DWORD id;
  // Keeps header, body and pad byte within the signed LONG by which KvFMMeta_EndChunk grows the
  // form, and makes the cast to DWORD in End lossless for bodies checked against it.
  static constexpr uint64_t kMaxBody = 0x7FFFFFF0u;
  HRESULT Begin(HANDLE file, uint64_t* sizeAt) const { return KvFMMeta_BeginChunk(file, id, sizeAt); }
  static HRESULT End(HANDLE file, uint64_t sizeAt, uint64_t body) {
    return KvFMMeta_EndChunk(file, sizeAt, static_cast<DWORD>(body));
  }
  static HRESULT SeekEnd(HANDLE file) { return SeekFormEnd(file); }
  static HRESULT SaveDisplay(HANDLE file, tKVDISPLIST* list) {
    DWORD written = 0;
    HRESULT hr = displist_Save(file, list, &written);
    if (hr == S_OK && written) hr = riff_UpdateRIFFSize(file, static_cast<LONG>(written));
    return hr;
  }
};

struct Form64 {
  // A reference, not a copy: the GUID must outlive this object. The callers build a Form64 as a
  // temporary for a single call.
  const GUID& id;
  // The largest 64-bit value, so the size check in PutRecords never triggers for Wave64.
  static constexpr uint64_t kMaxBody = ~0ull;
  HRESULT Begin(HANDLE file, uint64_t* sizeAt) const { return KvFMMeta64_BeginChunk(file, id, sizeAt); }
  static HRESULT End(HANDLE file, uint64_t sizeAt, uint64_t body) { return KvFMMeta64_EndChunk(file, sizeAt, body); }
  static HRESULT SeekEnd(HANDLE file) {
    BYTE b[8];
    if (!SeekTo(file, 16) || !ReadAll(file, b, 8)) return KVERR_FILEREAD;
    if (Le64(b) > LengthOf(file) + 7 || !SeekTo(file, Le64(b))) return KVERR_FILECORRUPT;
    return S_OK;
  }
  static HRESULT SaveDisplay(HANDLE file, tKVDISPLIST* list) {
    ULONGLONG written = 0;
    HRESULT hr = displist64_Save(file, list, &written);
    if (hr == S_OK && written) hr = riff64_UpdateRIFFSize(file, static_cast<LONGLONG>(written));
    return hr;
  }
};

template <class Form>
HRESULT PutRecords(HANDLE file, IStream* s, const Form& form, DWORD recordSize) {
  DWORD count = 0;
  HRESULT hr = ReadStreamHeader(s, &count, nullptr);
  KV_RETURN_IF_FAILED(hr);
  if (count == 0) return S_OK;
  uint64_t sizeAt = 0;
  KV_RETURN_IF_FAILED(form.Begin(file, &sizeAt));
  if (!Put32(file, count)) return KVERR_FILEWRITE;
  std::vector<BYTE> r(recordSize);
  uint64_t bytes = 4;
  for (DWORD i = 0; i < count; ++i) {
    hr = ReadItemHeader(s, nullptr);
    if (hr == S_OK) hr = ReadExact(s, r.data(), recordSize);
    KV_RETURN_IF_FAILED(hr);
    if (!WriteAll(file, r.data(), recordSize)) return KVERR_FILEWRITE;
    bytes += recordSize;
    if (bytes > Form::kMaxBody) return KVERR_FILETOOLARGE;
  }
  return Form::End(file, sizeAt, bytes);
}

template <class Form>
HRESULT PutSingle(HANDLE file, IStream* s, const Form& form, DWORD maxBytes) {
  DWORD count = 0, length = 0;
  HRESULT hr = ReadStreamHeader(s, &count, nullptr);
  KV_RETURN_IF_FAILED(hr);
  if (count == 0) return S_OK;
  KV_RETURN_IF_FAILED(ReadItemHeader(s, &length));
  std::vector<BYTE> body(maxBytes);
  ULONG got = 0;
  const ULONG want = length < maxBytes ? length : maxBytes;
  if (want && FAILED(s->Read(body.data(), want, &got))) return KVERR_FILEREAD;
  uint64_t sizeAt = 0;
  KV_RETURN_IF_FAILED(form.Begin(file, &sizeAt));
  if (!WriteAll(file, body.data(), got)) return KVERR_FILEREAD;
  return Form::End(file, sizeAt, got);
}

template <class Form>
HRESULT PutDisplay(HANDLE file, IStream* s) {
  DWORD count = 0;
  KV_RETURN_IF_FAILED(ReadStreamHeader(s, &count, nullptr));
  if (count == 0) return S_OK;
  KV_RETURN_IF_FAILED(ReadItemHeader(s, nullptr));
  tKVDISPLIST* list = displist_Create();
  if (!list) return E_OUTOFMEMORY;
  displist_LoadFromStream(list, s);
  HRESULT hr = Form::SeekEnd(file);
  if (hr == S_OK) hr = Form::SaveDisplay(file, list);
  displist_Destroy(list);
  return hr;
}

}  // namespace

HRESULT WriteRecords(HANDLE file, IStream* s, DWORD id, DWORD recordSize) {
  return PutRecords(file, s, Form32{id}, recordSize);
}

HRESULT WriteSingle(HANDLE file, IStream* s, DWORD id, DWORD maxBytes) { return PutSingle(file, s, Form32{id}, maxBytes); }

HRESULT WriteDisplay(HANDLE file, IStream* s) { return PutDisplay<Form32>(file, s); }

namespace {

// A loop as the stream holds it: 32 bytes with a 64-bit start at 8 and a 64-bit length at 16. The
// "smpl" chunk has room for 32-bit positions only, which is what fits() tests.
struct SamplerLoop {
  BYTE raw[32];
  int64_t start() const { return static_cast<int64_t>(Le64(raw + 8)); }
  int64_t length() const { return static_cast<int64_t>(Le64(raw + 16)); }
  bool fits() const { return FitsIn32(start()) && FitsIn32(length()); }
};

// S_FALSE means the stream has no sampler item. It is a success code, so callers must test for it
// before KV_RETURN_IF_FAILED, or they would go on with an unfilled header. On S_OK the stream
// stands at the first loop.
HRESULT ReadSamplerHeader(IStream* s, BYTE* header) {
  DWORD count = 0;
  KV_RETURN_IF_FAILED(ReadStreamHeader(s, &count, nullptr));
  if (count == 0) return S_FALSE;
  HRESULT hr = ReadItemHeader(s, nullptr);
  if (hr == S_OK) hr = ReadExact(s, header, 36);
  return hr;
}

}  // namespace

HRESULT WriteSampler(HANDLE file, IStream* s) {
  BYTE header[36];
  HRESULT hr = ReadSamplerHeader(s, header);
  if (hr == S_FALSE) return S_OK;  // no sampler record: nothing to write
  KV_RETURN_IF_FAILED(hr);
  uint64_t sizeAt = 0;
  KV_RETURN_IF_FAILED(KvFMMeta_BeginChunk(file, Fcc("smpl"), &sizeAt));
  if (!WriteAll(file, header, 36)) return KVERR_FILEWRITE;
  const DWORD loops = Le32(header + 28), specific = Le32(header + 32);
  DWORD written = 0;
  for (DWORD i = 0; i < loops; ++i) {
    SamplerLoop l;
    KV_RETURN_IF_FAILED(ReadExact(s, l.raw, 32));
    // The loop has been read in full by now, so dropping it keeps the stream aligned on the next
    // one. The header's loop count is corrected further down.
    if (!l.fits()) continue;
    BYTE o[24];
    PutLe32(o, Le32(l.raw));
    PutLe32(o + 4, Le32(l.raw + 4));
    PutLe32(o + 8, static_cast<DWORD>(l.start()));
    // "smpl" stores the last sample played, not a length: start 1000 with length 500 ends at 1499.
    PutLe32(o + 12, static_cast<DWORD>(l.start() + l.length() - 1));
    PutLe32(o + 16, Le32(l.raw + 24));
    PutLe32(o + 20, Le32(l.raw + 28));
    if (!WriteAll(file, o, 24)) return KVERR_FILEWRITE;
    ++written;
  }
  KV_RETURN_IF_FAILED(CopyBytes(s, file, specific));
  const uint64_t end = Tell(file);
  // The loop count is at offset 28 of the body, and the body starts 4 bytes after the size field.
  // It is rewritten because loops that did not fit are missing from the chunk.
  if (!SeekTo(file, sizeAt + 4 + 28) || !Put32(file, written) || !SeekTo(file, end)) return KVERR_FILEWRITE;
  return KvFMMeta_EndChunk(file, sizeAt, static_cast<DWORD>(36 + 24 * written + specific));
}

// AIFF has room for two loops, sustain and release, and refers to their ends by marker number, so
// "INST" and "MARK" are built together in memory before anything is written. Fields are big-endian
// here.
HRESULT WriteAiffInstrument(HANDLE file, IStream* s) {
  BYTE header[36];
  HRESULT hr = ReadSamplerHeader(s, header);
  if (hr == S_FALSE) return S_OK;  // no sampler record: nothing to write
  KV_RETURN_IF_FAILED(hr);
  SamplerLoop loops[2];
  int present = 0;
  for (; present < 2 && present < static_cast<int>(Le32(header + 28)); ++present) {
    // The first loop that cannot be read or does not fit ends the search, so the loops used are
    // always the leading ones.
    if (ReadExact(s, loops[present].raw, 32) != 0 || !loops[present].fits()) break;
  }
  BYTE inst[28] = {};
  PutBe32(inst, FccBE("INST"));
  PutBe32(inst + 4, 20);
  inst[8] = static_cast<BYTE>(Le32(header + 12));  // base note
  // The high note and the high velocity; the low ends stay 0, so the instrument answers to the
  // full range.
  inst[11] = 127;
  inst[13] = 127;
  std::vector<BYTE> mark(2);
  WORD markers = 0;
  for (int i = 0; i < 2; ++i) {
    BYTE* loop = inst + 16 + 6 * i;
    if (i >= present) continue;
    // AIFF uses play mode 0 for no loop, so the sampler's types move up by one: forward goes from
    // 0 to 1. A loop that is absent keeps its zeros and is therefore off. The first loop refers to
    // markers 1 and 2, the second to 3 and 4.
    PutBe16(loop, Le32(loops[i].raw + 4) + 1);
    PutBe16(loop + 2, 2 * i + 1);
    PutBe16(loop + 4, 2 * i + 2);
    // AIFF markers lie between sample frames, so the end is start plus length with no 1 taken off:
    // start 1000 and length 500 give 1000 and 1500.
    const uint32_t at[2] = {static_cast<uint32_t>(loops[i].start()),
                            static_cast<uint32_t>(loops[i].start() + loops[i].length())};
    for (int k = 0; k < 2; ++k) {
      BYTE m[16];
      PutBe16(m, 2 * i + 1 + k);
      PutBe32(m + 2, at[k]);
      // The name is a counted string of 8 characters; with its count byte that is 9, so a zero
      // follows to make it even. Each marker is thus 16 bytes, and the "MARK" body of 2, 34 or 66
      // bytes needs no pad.
      m[6] = 8;
      std::memcpy(m + 7, k == 0 ? "beg loop" : "end loop", 8);
      m[15] = 0;
      mark.insert(mark.end(), m, m + 16);
      ++markers;
    }
  }
  PutBe16(mark.data(), markers);
  BYTE markHeader[8];
  PutBe32(markHeader, FccBE("MARK"));
  PutBe32(markHeader + 4, static_cast<DWORD>(mark.size()));
  BYTE form[4];
  if (!SeekTo(file, 4) || !ReadAll(file, form, 4)) return KVERR_FILEREAD;
  if (!SeekTo(file, LengthOf(file))) return KVERR_FILEREAD;
  if (!WriteAll(file, inst, 28) || !WriteAll(file, markHeader, 8) ||
      !WriteAll(file, mark.data(), static_cast<DWORD>(mark.size())))
    return KVERR_FILEWRITE;
  // The FORM size is changed last, so a failed write before this leaves it as it was. With one
  // loop it grows by 28 + 8 + 34 = 70.
  PutBe32(form, Be32(form) + 28 + 8 + static_cast<DWORD>(mark.size()));
  return SeekTo(file, 4) && WriteAll(file, form, 4) ? S_OK : KVERR_FILEWRITE;
}

// The stream supplies each chunk's id and size followed by its bytes without padding, so the pad
// byte is added here. The form grows after each chunk, which keeps the finished ones valid if a
// later one fails. There is no seek between chunks: the loop counts on riff_UpdateRIFFSize leaving
// the pointer where it was.
HRESULT WriteUnknownChunks(HANDLE file, IStream* s) {
  DWORD count = 0;
  HRESULT hr = ReadStreamHeader(s, &count, nullptr);
  KV_RETURN_IF_FAILED(hr);
  if (count == 0) return S_OK;
  KV_RETURN_IF_FAILED(SeekFormEnd(file));
  for (DWORD i = 0; i < count; ++i) {
    BYTE h[8];
    hr = ReadItemHeader(s, nullptr);
    if (hr == S_OK) hr = ReadExact(s, h, 8);
    KV_RETURN_IF_FAILED(hr);
    const DWORD size = Le32(h + 4);
    if (!WriteAll(file, h, 8)) return KVERR_FILEWRITE;
    KV_RETURN_IF_FAILED(CopyBytes(s, file, size));
    if ((size & 1) && !WriteZeros(file, 1)) return KVERR_FILEWRITE;
    KV_RETURN_IF_FAILED(riff_UpdateRIFFSize(file, static_cast<LONG>(8 + size + (size & 1))));
  }
  return S_OK;
}

// Entries have 64-bit fields, so nothing is split off or left out as in WriteMarkerChunks. `rate`
// matters only for the old layout.
HRESULT WriteMarkers64(HANDLE file, IStream* s, bool oldLayout, DWORD rate) {
  std::vector<Marker> markers;
  KV_RETURN_IF_FAILED(oldLayout ? ReadOldMarkers(s, rate, &markers) : ReadMarkers(s, &markers));
  if (markers.empty()) return S_OK;
  uint64_t sizeAt = 0;
  KV_RETURN_IF_FAILED(KvFMMeta64_BeginChunk(file, KVGUID_META_MARKERS, &sizeAt));
  DWORD bytes = 4;
  if (!Put32(file, static_cast<DWORD>(markers.size()))) return KVERR_FILEWRITE;
  HRESULT hr = PutEntries(file, markers, &bytes);
  KV_RETURN_IF_FAILED(hr);
  return KvFMMeta64_EndChunk(file, sizeAt, bytes);
}

// The items are collected before the chunk is opened, so an unreadable or overlong one fails with
// the file untouched. Entries are packed without padding between them: a 10-byte text adds 18
// bytes.
HRESULT WriteSummary64(HANDLE file, IStream* s, bool oldLayout) {
  std::vector<std::pair<DWORD, std::vector<BYTE>>> items;
  _summarylisttag unused = {0, nullptr};
  HRESULT hr = ReadSummaryItems(s, oldLayout, &unused, &items);
  KV_RETURN_IF_FAILED(hr);
  if (items.empty()) return S_OK;
  uint64_t sizeAt = 0;
  KV_RETURN_IF_FAILED(KvFMMeta64_BeginChunk(file, KVGUID_META_SUMMARY, &sizeAt));
  uint64_t bytes = 4;
  if (!Put32(file, static_cast<DWORD>(items.size()))) return KVERR_FILEWRITE;
  for (const auto& [id, text] : items) {
    if (!Put32(file, id) || !Put32(file, static_cast<DWORD>(text.size())) ||
        !WriteAll(file, text.data(), static_cast<DWORD>(text.size())))
      return KVERR_FILEWRITE;
    bytes += 8 + text.size();
  }
  return KvFMMeta64_EndChunk(file, sizeAt, bytes);
}

HRESULT WriteRecords64(HANDLE file, IStream* s, const GUID& kind, DWORD recordSize) {
  return PutRecords(file, s, Form64{kind}, recordSize);
}

HRESULT WriteSingle64(HANDLE file, IStream* s, const GUID& kind, DWORD maxBytes) {
  return PutSingle(file, s, Form64{kind}, maxBytes);
}

HRESULT WriteDisplay64(HANDLE file, IStream* s) { return PutDisplay<Form64>(file, s); }

// Loops keep their 32 bytes with 64-bit positions and none is dropped, so the header's loop count
// stays right as copied. Two loops and no trailing data make 36 + 64 = 100 bytes, padded to 104.
HRESULT WriteSampler64(HANDLE file, IStream* s) {
  BYTE header[36];
  HRESULT hr = ReadSamplerHeader(s, header);
  if (hr == S_FALSE) return S_OK;  // no sampler record: nothing to write
  KV_RETURN_IF_FAILED(hr);
  uint64_t sizeAt = 0;
  KV_RETURN_IF_FAILED(KvFMMeta64_BeginChunk(file, KVGUID_META_SAMPLER, &sizeAt));
  if (!WriteAll(file, header, 36)) return KVERR_FILEWRITE;
  const DWORD loops = Le32(header + 28), specific = Le32(header + 32);
  uint64_t bytes = 36;
  for (DWORD i = 0; i < loops; ++i) {
    BYTE l[32];
    KV_RETURN_IF_FAILED(ReadExact(s, l, 32));
    if (!WriteAll(file, l, 32)) return KVERR_FILEWRITE;
    bytes += 32;
  }
  KV_RETURN_IF_FAILED(CopyBytes(s, file, specific));
  return KvFMMeta64_EndChunk(file, sizeAt, bytes + specific);
}

HRESULT WriteMediaTags(HANDLE file, IKvMediaTags* tags) {
  KVMEDIATAGSINFO info{};
  if (!tags || tags->GetTagInfo(&info) != S_OK) return S_OK;
  BYTE form[4];
  if (!SeekTo(file, 0) || !ReadAll(file, form, 4)) return KVERR_FILEREAD;
  if (std::memcmp(form, "RIFF", 4) != 0) return S_OK;
  std::vector<BYTE> body(12);
  PutLe32(body.data(), info.version);
  PutLe32(body.data() + 4, info.reserved);
  PutLe32(body.data() + 8, info.count);
  PlatComPtr<IStream> s;
  KV_RETURN_IF_FAILED(tags->GetTagStream(s.put()));
  if (s) {
    KV_RETURN_IF_FAILED(Rewind(s.get()));
    std::vector<BYTE> block(16384);
    for (;;) {
      ULONG got = 0;
      const HRESULT hr = s->Read(block.data(), static_cast<ULONG>(block.size()), &got);
      KV_RETURN_IF_FAILED(hr);
      if (!got) break;
      // The limit includes the 12 bytes of information at the front, in line with the check in
      // KvFMMeta_ReadMediaTags.
      if (body.size() + got > kMaxMediaTagBytes) return E_INVALIDARG;
      body.insert(body.end(), block.begin(), block.begin() + got);
    }
  }
  // The old chunk is removed only after the new body is complete in memory, so a stream that fails
  // or is too long leaves the existing tags in place. A file without such a chunk is no error.
  DWORD deleted = 0;
  const HRESULT gone = riff_DeleteChunk(file, kMediaTagsChunk, &deleted, FALSE);
  if (FAILED(gone) && gone != KVERR_NOTFOUND) return gone;
  uint64_t sizeAt = 0;
  KV_RETURN_IF_FAILED(KvFMMeta_BeginChunk(file, kMediaTagsChunk, &sizeAt));
  if (!WriteAll(file, body.data(), static_cast<DWORD>(body.size()))) return KVERR_FILEWRITE;
  return KvFMMeta_EndChunk(file, sizeAt, static_cast<DWORD>(body.size()));
}

}  // namespace kvmeta
