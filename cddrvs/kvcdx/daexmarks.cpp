// The track layout of an extracted stretch as markers and regions, the
// RIFF chunks that carry them, and the automatic file names.
#include <cstdlib>
#include <cstring>
#include <string>

#include "cddrvs/kvcdx/cdxstrings.h"
#include "cddrvs/kvcdx/daex.h"
#include "platform/cd/cdtoc.h"
#include "platform/memory.h"
#include "platform/unicode.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/text/format.h"

namespace {

// One CD audio sector is 2352 bytes, which at 4 bytes for a 16-bit stereo frame makes 588 frames.
constexpr INT64 kDaexFramesPerSector = 588;

// Turns a sample count into 100 ns units, rounding by adding a half before the cast cuts off the
// fraction; this suits values from zero up. One sector of 588 samples becomes 133333.
INT64 DaexTime(INT64 samples) {
  return static_cast<INT64>(static_cast<double>(samples) * (1.0 / 44100) * 10000000 + 0.5);
}
// The way back for DaexTime: 133333 gives 587.9985, plus the half 588.4985, so 588 again. Marks
// placed on whole samples survive the round trip.
INT64 DaexSamples(INT64 time) { return static_cast<INT64>(static_cast<double>(time) * 0.0000001 * 44100 + 0.5); }

HRESULT DaexAdd(tKVLIST* list, INT64 position, INT64 length, DWORD flags, DWORD trackNumber) {
  WCHAR format[32], name[32];
  CdxString(294, format, 32);
  KvPrintF(name, 32, format, trackNumber);
  const size_t chars = static_cast<size_t>(lstrlenW(name));
  // 58 bytes and the name: the record, its terminator and room to spare.
  const size_t bytes = 58 + 2 * chars;
  // The name holds at most 31 characters, so at most 120 of these 122 bytes are handed to the
  // list. The zero fill keeps stray stack bytes out of what is inserted.
  BYTE record[58 + 2 * 32] = {};
  auto* r = reinterpret_cast<_kvdaexregion*>(record);
  r->position = position;
  r->length = length;
  // The count before the insertion, so ordinals start at 0 and follow the order of the calls.
  r->ordinal = static_cast<DWORD>(list->count);
  r->flags = flags;
  memcpy(r->name, name, (chars + 1) * sizeof(WCHAR));
  return KvList_AllocAndInsertItem(list, record, static_cast<DWORD>(bytes), -1, nullptr);
}

void DaexPut32(std::string& out, DWORD v) {
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  out.append(b, 4);
}
void DaexSet32(std::string& out, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = char(v >> (8 * i));
}

}  // namespace

// Marks are placed relative to sector s, so the stretch's first sample is time 0. A track that
// begins before the stretch and runs past its end adds nothing, so the list can come back empty
// with S_OK. The caller owns the list on success and gets null on failure.
HRESULT Daex_TocMarks(const _toc* toc, DWORD s, DWORD L, tKVLIST** out) {
  if (!toc || !out) return E_POINTER;
  *out = nullptr;
  tKVLIST* list = nullptr;
  KV_RETURN_IF_FAILED(KvList_CreateExZ(&list, sizeof(void*), -1, -1, KVLIST_OWNSITEMS | KVLIST_ANYTHREAD, 0, 0, 0));
  HRESULT hr = S_OK;
  const DWORD count = cdrtoc_GetTrackCount(toc);
  // Unsigned sector arithmetic as the disc counts: a stretch of 0 sectors
  // holds no track start.
  const UINT64 end = static_cast<UINT64>(s) + L;
  for (DWORD i = 0; i < count && SUCCEEDED(hr); ++i) {
    const _track* t = cdrtoc_GetTrack(toc, i);
    if (!t) continue;
    const UINT64 trackEnd = static_cast<UINT64>(t->start) + t->sectors;
    // A start on the stretch's last sector does not count: with s = 100 and L = 50, end is 150, so
    // a track starting at 148 passes and one at 149 does not.
    if (t->start >= s && static_cast<UINT64>(t->start) + 1 < end) {
      for (DWORD k = 1; k < cdrtrack_GetIndexCount(t) && SUCCEEDED(hr); ++k) {
        const INT64 at = DaexTime((static_cast<INT64>(cdrtrack_GetIndex(t, k)) - s) * kDaexFramesPerSector);
        hr = DaexAdd(list, at, at, 0, i + 1);
      }
      if (FAILED(hr)) break;
      const INT64 first = (static_cast<INT64>(t->start) - s) * kDaexFramesPerSector;
      // The track is cut at the stretch's end, and the last frame is inclusive: 75 sectors from s
      // end at frame 75 * 588 - 1 = 44099.
      const INT64 last = static_cast<INT64>(std::min<UINT64>(trackEnd, end) - s) * kDaexFramesPerSector - 1;
      hr = DaexAdd(list, DaexTime(first), DaexTime(last) - DaexTime(first), KVDAEXREGION_REGION, i + 1);
    } else if (trackEnd >= static_cast<UINT64>(s) + 1 && trackEnd < end + 1) {
      // A track that began before the stretch and ends inside it.
      const INT64 last = static_cast<INT64>(trackEnd - s) * kDaexFramesPerSector - 1;
      hr = DaexAdd(list, 0, DaexTime(last), KVDAEXREGION_REGION, i + 1);
    }
  }
  if (FAILED(hr)) {
    KvList_Destroy(list);
    return hr;
  }
  *out = list;
  return S_OK;
}

// Builds the chunks in a string, because the LIST size is known only at the end, then copies them
// to a malloc block the caller must free. An empty list gives S_OK with null bytes and size 0.
HRESULT Daex_MarkChunks(tKVLIST* marks, BYTE** bytes, size_t* size) {
  if (!marks || !bytes || !size) return E_POINTER;
  *bytes = nullptr;
  *size = 0;
  const LONG count = marks->count;
  if (count == 0) return S_OK;
  auto at = [&](LONG i) { return static_cast<const _kvdaexregion* const*>(marks->items)[i]; };
  std::string out;
  out += "cue ";
  // Four bytes for the count and 24 for each cue point, so two marks give 52.
  DaexPut32(out, 4 + 24 * static_cast<DWORD>(count));
  DaexPut32(out, static_cast<DWORD>(count));
  for (LONG i = 0; i < count; ++i) {
    const DWORD sample = static_cast<DWORD>(DaexSamples(at(i)->position));
    // The cue point's id is the list index plus one. The ltxt and labl chunks below use the same
    // number to refer to it, so the three loops must agree.
    DaexPut32(out, static_cast<DWORD>(i + 1));
    DaexPut32(out, sample);
    out += "data";
    DaexPut32(out, 0);
    DaexPut32(out, 0);
    DaexPut32(out, sample);
  }
  bool anyLabel = false, anyRegion = false;
  for (LONG i = 0; i < count; ++i) {
    anyRegion |= (at(i)->flags & KVDAEXREGION_REGION) != 0;
    anyLabel |= at(i)->name[0] != 0;
  }
  if (anyLabel || anyRegion) {
    const size_t list = out.size();
    out += "LIST";
    DaexPut32(out, 0);
    out += "adtl";
    for (LONG i = 0; i < count; ++i) {
      if (!(at(i)->flags & KVDAEXREGION_REGION)) continue;
      out += "ltxt";
      DaexPut32(out, 20);
      DaexPut32(out, static_cast<DWORD>(i + 1));
      DaexPut32(out, static_cast<DWORD>(DaexSamples(at(i)->length)));
      out += "rgn ";
      out.append(8, '\0');
    }
    for (LONG i = 0; i < count; ++i) {
      const size_t n = static_cast<size_t>(lstrlenW(at(i)->name));
      if (n == 0) continue;
      out += "labl";
      // The size covers the 4-byte id, n - 1 characters and the terminator: a name of 8 characters
      // gives 12.
      DaexPut32(out, static_cast<DWORD>(n + 4));
      DaexPut32(out, static_cast<DWORD>(i + 1));
      // The name's last character (the blank after the number) gives way to the terminator.
      for (size_t c = 0; c + 1 < n; ++c) out += at(i)->name[c] < 0x80 ? char(at(i)->name[c]) : '?';
      out += '\0';
      // RIFF chunks start on even offsets. The pad byte is left out of the labl size but counts
      // towards the LIST size.
      if ((n + 12) & 1) out += '\0';
    }
    // Fills in the size left as 0 above; it excludes the 8 bytes of the tag and the size field
    // itself.
    DaexSet32(out, list + 4, static_cast<DWORD>(out.size() - list - 8));
  }
  *bytes = static_cast<BYTE*>(malloc(out.size()));
  if (!*bytes) return E_OUTOFMEMORY;
  memcpy(*bytes, out.data(), out.size());
  *size = out.size();
  return S_OK;
}

extern "C" HRESULT KvDAEX_AutoName(const _kvdaexitem* item, LPCWSTR folder, LPCWSTR, LPWSTR out, int outLength) {
  if (!item || !folder) return E_POINTER;
  WCHAR base[32], text[32];
  if (item->kind == 2) {
    CdxString(306, base, 32);
  } else if (item->kind == 3) {
    CdxString(307, base, 32);
  } else {
    CdxString(305, text, 32);
    KvPrintF(base, 32, u"%s%02lu", text, static_cast<unsigned long>(item->track + 1));
  }
  WCHAR dir[MAX_PATH];
  // Copies at most MAX_PATH - 2 characters, which leaves room for the added backslash and the
  // terminator.
  lstrcpynW(dir, folder, MAX_PATH - 1);
  const int n = lstrlenW(dir);
  if (n > 0 && dir[n - 1] != u'\\' && dir[n - 1] != u'/') lstrcpynW(dir + n, u"\\", MAX_PATH - n);
  WCHAR cd[16];
  CdxString(308, cd, 16);
  // Takes the first number from 1 to 999 whose file does not exist. No file is created here, so a
  // second call gives the same name until the first one has been written.
  for (int i = 1; i < 1000; ++i) {
    WCHAR name[MAX_PATH];
    const int written = KvPrintF(name, MAX_PATH, u"%s%s%d-%s-%d.wav", dir, cd, static_cast<int>(item->discId), base, i);
    if (written <= 0 || written >= MAX_PATH - 1) return E_FAIL;
    if (KvDoesFileExist(name)) continue;
    if (out && outLength > 0) lstrcpynW(out, name, outLength);
    return S_OK;
  }
  return E_FAIL;
}
