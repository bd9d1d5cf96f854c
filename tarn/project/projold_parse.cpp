// Parsing the older project form from its bytes. Each reader is handed the
// span of its chunk and never reads outside it.
#include <algorithm>
#include <cstring>

#include "project/projold.h"

namespace {

// Reads the chunks of an older project into a tKVOLDPROJECT. ProjOld_Parse checks the RIFF header
// and walks the body with Old_Walk, which hands each chunk to a callback as an OldSpan; lists are
// walked again in the same way, down to regions and their envelopes. Spans share the file's bytes
// and carry absolute positions, so a nested reader needs no knowledge of its parents. Most content
// is copied into the record, but embedded waves are kept as offsets and need the bytes to outlive
// the parse. A failure from a reader passes up through the walks and ends the parse.
constexpr size_t kOldHeaderBytes = 564;
// Counts UTF-16 characters, so such a text takes up to 520 bytes.
constexpr DWORD kOldMaxText = 260;

// A view of part of the file, with offsets counted from its start. U32, U16 and F32 do no check of
// their own: the caller must have tested Has or the size. Id and Text do check.
struct OldSpan {
  const BYTE* base;  // the file's bytes
  size_t at;         // where the span starts
  size_t size;
  // Compares against what is left instead of adding, so large values cannot wrap: with size 10,
  // Has(8, 4) asks whether 4 fits in 2 and fails.
  bool Has(size_t offset, size_t n) const { return offset <= size && n <= size - offset; }
  DWORD U32(size_t offset) const {
    const BYTE* p = base + at + offset;
    // Built from single bytes, so the position needs no alignment. The top byte is widened first
    // to keep it out of an int's sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
  }
  WORD U16(size_t offset) const {
    const BYTE* p = base + at + offset;
    return static_cast<WORD>(p[0] | (p[1] << 8));
  }
  float F32(size_t offset) const {
    const DWORD v = U32(offset);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  bool Id(size_t offset, const char* id) const { return Has(offset, 4) && std::memcmp(base + at + offset, id, 4) == 0; }
  // Up to `chars` UTF-16 characters from `offset`, cut at a terminator.
  std::u16string Text(size_t offset, size_t chars) const {
    std::u16string t;
    // Also ends at the span's end, where half a character is ignored.
    for (size_t i = 0; i < chars && Has(offset + 2 * i, 2); ++i) {
      const char16_t c = static_cast<char16_t>(U16(offset + 2 * i));
      if (!c) break;
      t += c;
    }
    return t;
  }
};

// Walks the chunks of a span; fn(id, body span, isList, listType) answers a
// failure to stop. A chunk running past the span ends the walk: by just its
// pad byte normally, further as a damaged end.
template <class Fn>
HRESULT Old_Walk(const OldSpan& span, Fn fn) {
  size_t at = 0;
  // Fewer than eight bytes left cannot hold a chunk header and are ignored. Each turn advances by
  // at least eight, so the walk ends even on chunks of size 0.
  while (span.Has(at, 8)) {
    const DWORD size = span.U32(at + 4);
    // Widened before the pad is added, so a size of 0xFFFFFFFF cannot wrap to 0 where size_t is 64
    // bits.
    const size_t padded = static_cast<size_t>(size) + (size & 1);
    const bool list = span.Id(at, "LIST");
    if (!span.Has(at + 8, size)) return KVS_RECOVERED;
    OldSpan body{span.base, span.at + at + 8, size};
    HRESULT hr;
    if (list) {
      // A list must hold at least its type, or size - 4 below would wrap.
      if (size < 4) return KVS_RECOVERED;
      char type[5] = {};
      std::memcpy(type, span.base + body.at, 4);
      // The callback gets the list's type as its id and a span that begins after it: a LIST of
      // size 20 yields 16 bytes of content.
      hr = fn(type, OldSpan{span.base, body.at + 4, size - 4}, true);
    } else {
      char id[5] = {};
      std::memcpy(id, span.base + span.at + at, 4);
      hr = fn(id, body, false);
    }
    // Only failures stop the walk. A KVS_RECOVERED from a nested list lets the outer walk go on
    // and is not passed up.
    if (FAILED(hr)) return hr;
    if (!span.Has(at + 8, padded)) break;  // only the last pad byte is missing
    at += 8 + padded;
  }
  return S_OK;
}

HRESULT Old_ParseHeader(const OldSpan& s, tKVOLDPROJECT* r) {
  // Longer headers are cut, shorter ones read as zeros.
  BYTE h[kOldHeaderBytes] = {};
  // Copying into a zeroed block of fixed size lets the fields below be read at fixed offsets
  // without testing each one.
  std::memcpy(h, s.base + s.at, std::min(s.size, kOldHeaderBytes));
  OldSpan hs{h, 0, kOldHeaderBytes};
  r->sampleRate = hs.U32(12);
  r->viewFlags = hs.U32(24);
  r->timeSignature = hs.U32(28);
  // The path's 260 characters fill bytes 36 to 555, and the selection follows directly at 556.
  r->storedPath = hs.Text(36, kOldMaxText);
  r->selectionStart = static_cast<LONG>(hs.U32(556));
  r->selectionEnd = static_cast<LONG>(hs.U32(560));
  return S_OK;
}

// Two forms are told apart by size alone. Exactly 548 bytes is a fixed record with the path
// inside; any other size is a 52-byte record followed by three texts whose lengths it holds.
HRESULT Old_ParseTrackHeader(const OldSpan& s, tKVOLDTRACK* t) {
  if (s.size == 548) {
    t->kind = s.U32(0);
    t->path = s.Text(4, kOldMaxText);
    t->pitch = static_cast<LONG>(s.U32(532));
    t->flags = s.U32(536);
    // This form is given no colour; -1 falls to the default in OldConv_Colour.
    t->colour = -1;
    return S_OK;
  }
  BYTE h[52] = {};
  std::memcpy(h, s.base + s.at, std::min<size_t>(s.size, 52));
  OldSpan hs{h, 0, 52};
  t->kind = hs.U32(4);
  t->colour = static_cast<LONG>(hs.U32(8));
  t->pitch = static_cast<LONG>(hs.U32(20));
  t->flags = hs.U32(24);
  const DWORD lengths[3] = {hs.U32(40), hs.U32(44), hs.U32(48)};
  // The texts lie end to end after the record. Lengths 4, 0 and 3 put them at 52, 60 and 60,
  // ending at 66. In a shorter record the lengths it does not reach read as 0.
  size_t at = std::min<size_t>(s.size, 52);
  std::u16string texts[3];
  for (int i = 0; i < 3; ++i) {
    // The limit is tested before the length is used; a length within it that runs past the chunk
    // is a read error instead.
    if (lengths[i] > kOldMaxText) return KVERR_FILECORRUPT;
    if (!s.Has(at, 2 * static_cast<size_t>(lengths[i]))) return KVERR_FILEREAD;
    texts[i] = s.Text(at, lengths[i]);
    at += 2 * static_cast<size_t>(lengths[i]);
  }
  // The second text is stepped over only to find the third.
  t->path = texts[0];
  t->name = texts[2];
  return S_OK;
}

// Items of an "xlst" list: each chunk's payload starts with its FOURCC.
HRESULT Old_ParseTrackItems(const OldSpan& s, tKVOLDTRACK* t) {
  return Old_Walk(s, [&](const char*, const OldSpan& item, bool list) -> HRESULT {
    // Item words count from the size word before the payload: word k lies
    // at payload offset 4k - 4.
    if (list || !item.Has(0, 20)) return S_OK;
    if (item.Id(0, "send")) {
      // By the rule above, words 4 and 5 lie at offsets 12 and 16, within the 20 bytes tested. The
      // bus number is stored unchecked; OldConv_Track drops those out of range.
      t->sends.emplace_back(item.U32(12), item.F32(16));
    } else if (item.Id(0, "gain")) {
      t->hasGain = true;
      t->volume = item.F32(12);
      t->pan = item.F32(16);
    }
    return S_OK;
  });
}

HRESULT Old_ParseRegion(const OldSpan& s, tKVOLDTRACK* t) {
  // Collected apart from the track and added only once the whole list has been read and a "rgnh"
  // chunk was seen, so envelopes without a header are dropped.
  tKVOLDREGION region{};
  bool header = false;
  HRESULT hr = Old_Walk(s, [&](const char* id, const OldSpan& c, bool list) -> HRESULT {
    if (!list && std::strcmp(id, "rgnh") == 0) {
      BYTE h[44] = {};
      // As with the project header, a short record reads as zeros and a long one is cut.
      std::memcpy(h, c.base + c.at, std::min<size_t>(c.size, 44));
      OldSpan hs{h, 0, 44};
      region.start = static_cast<LONG>(hs.U32(4));
      region.end = static_cast<LONG>(hs.U32(8));
      region.offsetFrames = hs.U32(16);
      region.flags = hs.U32(20);
      // The extra bytes follow the record within the chunk.
      if (static_cast<size_t>(hs.U32(24)) > (c.size > 44 ? c.size - 44 : 0)) return KVERR_FILEREAD;
      region.pitch = static_cast<LONG>(hs.U32(28));
      header = true;
    } else if (list && std::strcmp(id, "xlst") == 0) {
      return Old_Walk(c, [&](const char*, const OldSpan& item, bool itemList) -> HRESULT {
        // The 20-byte test also keeps item.size - 20 below from wrapping.
        if (itemList || !item.Id(0, " env") || !item.Has(0, 20)) return S_OK;
        tKVOLDENVELOPE env{item.U32(12), {}};
        const DWORD n = item.U32(16);
        // Each point takes 12 bytes, so an item of 44 bytes holds at most two. Dividing the space
        // avoids multiplying a count from the file.
        if (n > (item.size - 20) / 12) return KVERR_FILEREAD;
        for (DWORD i = 0; i < n; ++i)
          env.points.push_back({static_cast<LONG>(item.U32(20 + 12 * i)), item.F32(24 + 12 * i), item.U32(28 + 12 * i)});
        region.envelopes.push_back(std::move(env));
        return S_OK;
      });
    }
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  if (header) t->regions.push_back(std::move(region));
  return hr;
}

// The chunks of a track may come in any order, as each fills its own fields. Unknown ones are
// skipped.
HRESULT Old_ParseTrack(const OldSpan& s, tKVOLDTRACK* t) {
  return Old_Walk(s, [&](const char* id, const OldSpan& c, bool list) -> HRESULT {
    if (!list && std::strcmp(id, "trkh") == 0) return Old_ParseTrackHeader(c, t);
    if (!list && std::strcmp(id, "tarn") == 0) {
      // A longer chunk is accepted, but only its first 24 bytes are kept.
      if (c.size < 24) return KVERR_FILEREAD;
      std::memcpy(t->loopInfo, c.base + c.at, 24);
      t->hasLoopInfo = true;
      return S_OK;
    }
    if (!list && std::strcmp(id, "strc") == 0) {
      if (c.size < 28) return KVERR_FILEREAD;
      const DWORD headerSize = c.U32(0), n = c.U32(4);
      // The header size is tested against the chunk before it is subtracted. With a chunk of 92
      // bytes and a header of 28, up to (92 - 28) / 32 = 2 records fit.
      if (headerSize < 28 || headerSize > c.size || n > (c.size - headerSize) / 32) return KVERR_FILEREAD;
      t->hasStretch = true;
      // A second "strc" chunk replaces the first instead of adding to it.
      t->beats.clear();
      t->stretchMarkers.clear();
      // Bytes 8 to 27, which the smallest accepted header of 28 bytes just covers.
      for (int i = 0; i < 5; ++i) t->stretchWords[i] = c.U32(8 + 4 * i);
      for (DWORD i = 0; i < n; ++i) {
        // Records start after the header's stated size, not at 28, so longer headers are stepped
        // over.
        const size_t at = headerSize + 32 * static_cast<size_t>(i);
        const DWORD type = c.U32(at);
        if (type == 2) {
          tKVLEGACYBEAT beat{static_cast<INT32>(c.U32(at + 16)), c.F32(at + 20)};
          t->beats.push_back(beat);
        } else {
          // Six words: words 4-6 of the record, 2, the type and 0.
          const DWORD words[6] = {c.U32(at + 16), c.U32(at + 20), c.U32(at + 24), 2, type, 0};
          tKVLEGACYMARKER marker;
          static_assert(sizeof marker == sizeof words, "a stretch marker is six words");
          std::memcpy(&marker, words, sizeof marker);
          t->stretchMarkers.push_back(marker);
        }
      }
      return S_OK;
    }
    if (list && std::strcmp(id, "xlst") == 0) return Old_ParseTrackItems(c, t);
    if (list && std::strcmp(id, "rlst") == 0)
      return Old_Walk(c, [&](const char* type, const OldSpan& r, bool rl) -> HRESULT {
        // Only "rgn " lists count as regions; anything else in the list is passed over without an
        // error.
        return rl && std::strcmp(type, "rgn ") == 0 ? Old_ParseRegion(r, t) : S_OK;
      });
    return S_OK;
  });
}

HRESULT Old_ParseTempo(const OldSpan& s, tKVOLDPROJECT* r) {
  if (s.size < 20) return KVERR_FILEREAD;
  r->tempo = s.U32(8);
  r->key = s.U32(12);
  const DWORD n = s.U32(16);
  // The head and each entry take 20 bytes, so 60 bytes allow two entries. Position, tempo and key
  // lie at 8, 12 and 16 within an entry; for the second one the position is at 48.
  if (n > (s.size - 20) / 20) return KVERR_FILEREAD;
  for (DWORD i = 0; i < n; ++i)
    r->tempoMap.push_back({static_cast<LONG>(s.U32(20 + 20 * i + 8)), s.U32(20 + 20 * i + 12), s.U32(20 + 20 * i + 16)});
  return S_OK;
}

HRESULT Old_ParseMarker(const OldSpan& s, tKVOLDPROJECT* r) {
  if (s.size < 28) return KVERR_FILEREAD;
  const DWORD chars = s.U32(24);
  // The length counts characters: a chunk of 40 bytes leaves 12 for the text, so at most 6.
  if (chars > (s.size - 28) / 2) return KVERR_FILEREAD;
  r->markers.push_back({static_cast<LONG>(s.U32(4)), static_cast<LONG>(s.U32(12)), s.U32(20), s.Text(28, chars)});
  return S_OK;
}

HRESULT Old_ParseBus(const OldSpan& s, tKVOLDPROJECT* r) {
  // Words as for track items; the name starts at byte 48 of the item, that
  // is payload offset 44.
  constexpr size_t kName = 44;
  if (s.size < kName) return KVERR_FILEREAD;
  tKVOLDBUS bus{};
  bus.flags = s.U32(16);
  bus.gains[0] = s.F32(20);
  bus.gains[1] = s.F32(24);
  const DWORD chars = s.U32(32);
  bus.index = s.U32(36);
  const DWORD chainBytes = s.U32(40);
  // Unlike a bad send, a bad index fails the parse. OldConv_Buses creates a bus for each index up
  // to the highest, so the bound must hold here.
  if (bus.index > KVPROJOLD_MAXBUS) return KVERR_FILECORRUPT;
  // The name is tested first so that the second subtraction cannot wrap. With 60 bytes and 4
  // characters, the chain may take 60 - 44 - 8 = 8 bytes.
  if (chars > (s.size - kName) / 2 || chainBytes > s.size - kName - 2 * static_cast<size_t>(chars))
    return KVERR_FILEREAD;
  bus.name = s.Text(kName, chars);
  const BYTE* chain = s.base + s.at + kName + 2 * static_cast<size_t>(chars);
  bus.chain.assign(chain, chain + chainBytes);
  r->buses.push_back(std::move(bus));
  return S_OK;
}

HRESULT Old_ParseInfo(const OldSpan& s, tKVOLDPROJECT* r) {
  return Old_Walk(s, [&](const char* id, const OldSpan& c, bool list) -> HRESULT {
    if (list) return S_OK;
    std::u16string text;
    // Each byte becomes one character without any code page conversion, and the text ends at a
    // zero or the chunk's end.
    for (size_t i = 0; i < c.size && c.base[c.at + i]; ++i) text += static_cast<char16_t>(c.base[c.at + i]);
    // The first letter goes into the lowest byte: "INAM" becomes 0x4D414E49. The casts to BYTE
    // stop a letter above 0x7F from spreading its sign.
    const DWORD fourcc = static_cast<BYTE>(id[0]) | (static_cast<BYTE>(id[1]) << 8) | (static_cast<BYTE>(id[2]) << 16) |
                         (static_cast<DWORD>(static_cast<BYTE>(id[3])) << 24);
    if (!text.empty()) r->summary.emplace_back(fourcc, text);
    return S_OK;
  });
}

// Notes where the parts of each wave lie, without copying the audio; OldConv_ExtractWave reads
// them from the same bytes later. When a chunk is repeated, the last one counts.
HRESULT Old_ParseWaves(const OldSpan& s, tKVOLDPROJECT* r) {
  return Old_Walk(s, [&](const char* type, const OldSpan& w, bool list) -> HRESULT {
    if (!list || std::strcmp(type, "wave") != 0) return S_OK;
    tKVOLDWAVE wave;
    HRESULT hr = Old_Walk(w, [&](const char* id, const OldSpan& c, bool l) -> HRESULT {
      if (l && std::strcmp(id, "INFO") == 0) {
        // The span starts after the id, size and list type, so going back 12 bytes reaches "LIST".
        wave.info = c.at - 12;  // the whole LIST chunk
        wave.infoSize = c.size + 12;
      } else if (!l && std::strcmp(id, "fmt ") == 0) {
        wave.fmt = c.at;
        wave.fmtSize = c.size;
      } else if (!l && std::strcmp(id, "data") == 0) {
        wave.data = c.at;
        wave.dataSize = c.size;
      } else if (!l && std::strcmp(id, "tarn") == 0) {
        wave.loop = c.at;
        wave.loopSize = c.size;
      } else if (!l && std::strcmp(id, "strc") == 0) {
        wave.stretch = c.at;
        wave.stretchSize = c.size;
      }
      return S_OK;
    });
    if (FAILED(hr)) return hr;
    // A format shorter than 16 bytes fails the whole parse, not just this wave.
    if (wave.fmtSize < 16) return KVERR_FILEREAD;
    r->waves.push_back(wave);
    return hr;
  });
}

}  // namespace

HRESULT ProjOld_Parse(const BYTE* bytes, size_t size, tKVOLDPROJECT* r) {
  if (!bytes || !r) return E_INVALIDARG;
  OldSpan file{bytes, 0, size};
  if (!file.Has(0, 12)) return KVERR_FILEREAD;
  if (!file.Id(0, "RIFF") || !file.Id(8, "TARN")) return KVERR_FILECORRUPT;
  // The body as the header states it, bounded by the file.
  const size_t body = std::min<size_t>(file.U32(4) >= 4 ? file.U32(4) - 4 : 0, size - 12);
  // The RIFF size also counts the four bytes of "TARN": a size field of 104 in a file of 112 bytes
  // gives a body of 100. A stated size beyond the file is cut to what is there, and one below 4
  // gives an empty body.
  OldSpan span{bytes, 12, body};
  bool sawHeader = false;
  HRESULT hr = Old_Walk(span, [&](const char* id, const OldSpan& c, bool list) -> HRESULT {
    if (!list && std::strcmp(id, "fmt ") == 0) {
      sawHeader = true;
      return Old_ParseHeader(c, r);
    }
    if (!list && std::strcmp(id, "tmap") == 0) return Old_ParseTempo(c, r);
    // From here on only lists matter; other plain chunks are skipped.
    if (!list) return S_OK;
    if (std::strcmp(id, "tlst") == 0)
      return Old_Walk(c, [&](const char* type, const OldSpan& t, bool l) -> HRESULT {
        if (!l || std::strcmp(type, "trak") != 0) return S_OK;
        tKVOLDTRACK track{};
        const HRESULT th = Old_ParseTrack(t, &track);
        if (FAILED(th)) return th;
        // Tracks keep their order in the file, which OldConv_Track relies on to pair them with the
        // embedded waves.
        r->tracks.push_back(std::move(track));
        return S_OK;
      });
    if (std::strcmp(id, "mkls") == 0)
      return Old_Walk(c, [&](const char*, const OldSpan& m, bool l) { return l ? S_OK : Old_ParseMarker(m, r); });
    if (std::strcmp(id, "xlst") == 0)
      return Old_Walk(c, [&](const char* itemId, const OldSpan& m, bool l) {
        return !l && std::strcmp(itemId, "fxdx") == 0 ? Old_ParseBus(m, r) : S_OK;
      });
    if (std::strcmp(id, "INFO") == 0) return Old_ParseInfo(c, r);
    if (std::strcmp(id, "WVPL") == 0) return Old_ParseWaves(c, r);
    return S_OK;
  });
  // A project must have its "fmt " chunk, wherever it stands. An earlier failure keeps its own
  // code.
  if (SUCCEEDED(hr) && !sawHeader) return KVERR_FILECORRUPT;
  return hr;
}
