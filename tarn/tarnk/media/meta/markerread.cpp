/*
 * Turns the markers and regions stored in a WAV or Wave64 file into one stream of records with
 * times in place of frame numbers. The reader recognises the file, takes the sample rate from its
 * format, loads the marker chunks into memory and closes the file before parsing. One of two
 * parsers then builds the bytes: one joins cue points with their labels by id, the other walks
 * self-contained entries. Both write through the same record builder and set the count in the
 * header last, when it is known.
 */
#include "tarnk/media/meta/markerread.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/files/file.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/startup/timebase.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/meta/metainterfaces.h"
#include "tarnk/media/riff.h"
#include "tarnk/media/riff64.h"
#include "tarnk/media/waveheader.h"

using namespace kvmedia;

namespace {

constexpr size_t kCuePointBytes = 24;
// The count word and 65536 points of 24 bytes: 1,572,868 bytes.
constexpr size_t kMaxCueBytes = 4 + kCuePointBytes * KVMARKERREAD_MAXPOINTS;
constexpr size_t kMaxAdtlBytes = 16u << 20;
constexpr size_t kOldRecordBytes = 28;
// A "kv01" (or Wave64 markers) entry before its name.
constexpr size_t kEntryBytes = 32;
constexpr size_t kMaxEntryBytes = 16u << 20;

// The two flags tell an empty name or a zero length from one that was never given.
struct CueLabel {
  std::u16string name;
  bool named = false;
  bool region = false;
  uint64_t length = 0;
};

// A "labl" or "ltxt" text: up to its first NUL within the chunk, in the
// ANSI code page the names are written in, cut at the longest name kept.
std::u16string AnsiText(const BYTE* p, size_t n) {
  size_t length = 0;
  while (length < n && p[length]) ++length;
  // The cut is made in bytes, before the conversion to UTF-16.
  length = std::min<size_t>(length, KVMARKERREAD_MAXNAME);
  return Plat_FromAnsi(std::string_view(reinterpret_cast<const char*>(p), length));
}

// The names and region lengths of the LIST "adtl" sub-chunks, by cue id;
// the first "labl" and the first "ltxt" of an id count.
std::unordered_map<DWORD, CueLabel> ReadLabels(const BYTE* adtl, size_t size) {
  std::unordered_map<DWORD, CueLabel> labels;
  size_t at = 0;
  // `at` stays below `size` after each step, so the subtraction cannot wrap. At least 8 bytes must
  // remain for an id and a size.
  while (adtl && size - at >= 8) {
    const DWORD id = Le32(adtl + at);
    const uint64_t declared = Le32(adtl + at + 4);
    const size_t body = at + 8;
    // A sub-chunk that claims more than is left is read only as far as the bytes go.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(declared, size - body));
    const BYTE* p = adtl + body;
    if (id == Fcc("labl") && n >= 4) {
      CueLabel& l = labels[Le32(p)];
      if (!l.named) {
        l.name = AnsiText(p + 4, n - 4);
        l.named = true;
      }
    } else if (id == Fcc("ltxt") && n >= 8) {
      CueLabel& l = labels[Le32(p)];
      if (!l.region) {
        l.region = true;
        l.length = Le32(p + 4);
      }
    }
    // Sub-chunks are padded to even length: one at 0 declaring 7 bytes has its body at 8 and the
    // next at 8 + 7 + 1 = 16. The sum is 64-bit, so a huge declared size ends the walk instead of
    // wrapping to an earlier offset.
    const uint64_t next = body + declared + (declared & 1);
    if (next >= size) break;
    at = static_cast<size_t>(next);
  }
  return labels;
}

void Put32(std::vector<BYTE>* out, size_t at, DWORD v) { PutLe32(out->data() + at, v); }

// One older-layout record: a region when its length in frames is 0 or more.
void AppendRecord(std::vector<BYTE>* out, uint64_t frame, int64_t length, const std::u16string& name, DWORD rate) {
  const size_t at = out->size();
  const DWORD nameBytes = static_cast<DWORD>((name.size() + 1) * sizeof(char16_t));
  // The zero fill supplies the first word, the length of a plain marker and the name's terminator.
  // Records follow each other without alignment, hence the bytewise writes. At 48000 Hz, frame
  // 48000 named "A" gives a time of 10,000,000, 4 name bytes and a record of 32 bytes.
  out->resize(at + kOldRecordBytes + nameBytes, 0);
  PutLe64(out->data() + at + 4, static_cast<uint64_t>(KvSamplesToNanoTime(static_cast<LONGLONG>(frame), rate)));
  if (length >= 0) PutLe64(out->data() + at + 12, static_cast<uint64_t>(KvSamplesToNanoTime(length, rate)));
  Put32(out, at + 20, length >= 0 ? 1u : 0u);
  Put32(out, at + 24, nameBytes);
  for (size_t c = 0; c < name.size(); ++c) PutLe16(out->data() + at + kOldRecordBytes + 2 * c, name[c]);
}

// A chunk body read whole, at most `limit` bytes of it.
void ReadBody(HANDLE h, uint64_t available, size_t limit, std::vector<BYTE>* out) {
  // The declared size is not trusted for more than `limit` bytes, and the buffer shrinks
  // afterwards to what was really read. A failed read leaves it empty, which the parsers take as
  // no markers.
  out->resize(static_cast<size_t>(std::min<uint64_t>(available, limit)));
  const int64_t got = ReadSome(h, out->data(), static_cast<DWORD>(out->size()));
  out->resize(got > 0 ? static_cast<size_t>(got) : 0);
}

}  // namespace

void KvFMMeta_MarkersFromChunks(const BYTE* cue, size_t cueSize, const BYTE* adtl, size_t adtlSize, DWORD rate,
                                std::vector<BYTE>* out) {
  if (!out) return;
  // The 12-byte header is there even when nothing can be parsed, so callers can read the count at
  // offset 8 in every case.
  out->assign(12, 0);
  if (!cue || cueSize < 4 || !rate) return;
  const std::unordered_map<DWORD, CueLabel> labels = ReadLabels(adtl, adtl ? adtlSize : 0);
  // The smallest of the stated count, the points that fit and the limit. A 52-byte body holds (52
  // - 4) / 24 = 2 points even if its count says 5.
  const size_t points =
      std::min<size_t>({Le32(cue), (cueSize - 4) / kCuePointBytes, static_cast<size_t>(KVMARKERREAD_MAXPOINTS)});
  for (size_t i = 0; i < points; ++i) {
    const BYTE* p = cue + 4 + i * kCuePointBytes;
    // The offset of the point inside the "data" chunk: what the frame is.
    const uint64_t frame = Le32(p + 20);
    const auto found = labels.find(Le32(p));
    const CueLabel* label = found == labels.end() ? nullptr : &found->second;
    const bool region = label && label->region;
    // An "ltxt" with length 0 still makes a region, while -1 marks a plain marker. Points that
    // share an id get the same label.
    AppendRecord(out, frame, region ? static_cast<int64_t>(label->length) : -1,
                 label ? label->name : std::u16string(), rate);
  }
  Put32(out, 8, static_cast<DWORD>(points));
}

void KvFMMeta_MarkersFromEntries(const BYTE* body, size_t size, DWORD rate, std::vector<BYTE>* out) {
  if (!out) return;
  out->assign(12, 0);
  if (!body || size < 4 || !rate) return;
  const size_t count = std::min<size_t>(Le32(body), KVMARKERREAD_MAXPOINTS);
  size_t at = 4, made = 0;
  // `at` never passes `size`, so the subtraction holds. An entry whose fixed part is cut off is
  // dropped and not counted.
  for (; made < count && size - at >= kEntryBytes; ++made) {
    const BYTE* e = body + at;
    const uint64_t frame = Le64(e + 8);
    const int64_t length = static_cast<int64_t>(Le64(e + 16));
    const uint64_t nameBytes = Le32(e + 24);
    at += kEntryBytes;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(nameBytes, size - at));
    std::u16string name;
    // Takes whole UTF-16 units only, so an odd last byte is left out. The name ends at a NUL, at
    // the longest length kept or at the end of the bytes.
    for (size_t k = 0; k + 1 < n && name.size() < KVMARKERREAD_MAXNAME; k += 2) {
      const char16_t c = static_cast<char16_t>(Le16(body + at + k));
      if (!c) break;
      name += c;
    }
    AppendRecord(out, frame, length, name, rate);
    // The name ran past the body: the entry is kept with the part that was there, and nothing can
    // follow it. The break skips the loop's own increment, so the entry is counted here.
    if (nameBytes > size - at) {
      ++made;
      break;
    }
    at += static_cast<size_t>(nameBytes);
  }
  Put32(out, 8, static_cast<DWORD>(made));
}

extern "C" HRESULT KvFMMeta_ReadMarkers(LPCWSTR path, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!path) return E_INVALIDARG;
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return KVERR_NOTFOUND;
  // Zeroed, so that a short file compares against zeros; the byte counts below still decide.
  BYTE head[40] = {};
  const int64_t headBytes = ReadSome(h, head, sizeof head);
  const bool wav = headBytes >= 12 && Le32(head) == Fcc("RIFF") && Le32(head + 8) == Fcc("WAVE");
  const bool w64 = headBytes >= 40 && !std::memcmp(head, &KVGUID_RIFF64_RIFF, 16) &&
                   !std::memcmp(head + 24, &KVGUID_W64_WAVE, 16);
  if (!wav && !w64) {
    CloseHandle(h);
    return KVERR_UNSUPPORTEDFORMAT;
  }
  DWORD rate = 0;
  ULONGLONG frames = 0, dataOffset = 0;
  // Without a readable format the rate stays 0, the parsers then make no records, and the result
  // is S_FALSE. The format block belongs to this function and is freed with free.
  if (WAVEFORMATEX* format = KvGetHandleWfx(h, &frames, &dataOffset)) {
    rate = format->nSamplesPerSec;
    std::free(format);
  }
  // The kernel's chunk searches, bounded by the form's size; a body read
  // whole as far as the file holds it.
  std::vector<BYTE> cue, adtl, entries;
  bool haveEntries = false;
  if (wav) {
    DWORD size = 0;
    if (riff_FindChunkHeaderInRIFF(h, Fcc("kv01"), &size, nullptr) == S_OK) {
      // Every marker with its whole position: it stands for the cue points.
      haveEntries = true;
      ReadBody(h, size, kMaxEntryBytes, &entries);
    } else {
      if (riff_FindChunkHeaderInRIFF(h, Fcc("cue "), &size, nullptr) == S_OK) ReadBody(h, size, kMaxCueBytes, &cue);
      if (riff_FindListChunkFromStart(h, Fcc("adtl"), &size) == S_OK) ReadBody(h, size, kMaxAdtlBytes, &adtl);
    }
  } else {
    ULONGLONG size = 0;
    if (riff64_FindChunkHeaderInRIFF(h, KVGUID_META_MARKERS, &size, nullptr) == S_OK) {
      haveEntries = true;
      ReadBody(h, size, kMaxEntryBytes, &entries);
    }
  }
  CloseHandle(h);
  std::vector<BYTE> bytes;
  if (haveEntries)
    KvFMMeta_MarkersFromEntries(entries.data(), entries.size(), rate, &bytes);
  else
    KvFMMeta_MarkersFromChunks(cue.data(), cue.size(), adtl.data(), adtl.size(), rate, &bytes);
  // The header is present in every case, so this read is within the bytes.
  if (Le32(bytes.data() + 8) == 0) return S_FALSE;
  PlatComPtr<IStream> s;
  // TRUE ties the memory to the stream, which frees it on its last release. The early returns
  // below drop the stream through the smart pointer.
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, s.put());
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (SUCCEEDED(hr) && written != bytes.size()) hr = E_OUTOFMEMORY;
  LARGE_INTEGER zero{};
  // Back to the start, or the caller's first read would begin after the last record.
  if (SUCCEEDED(hr)) hr = s->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  *out = s.Detach();
  return S_OK;
}
