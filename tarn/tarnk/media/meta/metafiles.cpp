/*
 * Decides which kinds of metadata go into a media file and which into its ".kvl" side file, and
 * carries out the change on disk. Kinds are bits in a mask: the requested mask is narrowed to what
 * the source offers, chunks of those kinds are deleted where they are to be replaced, and new ones
 * are appended. Edits are made on a temporary copy that replaces the original at the end. A side
 * file belongs to a media file by the file name stored inside it, not merely by its own name. The
 * exported functions are mostly thin entries to two internal routes, one that writes and one that
 * updates, each serving both RIFF and Wave64.
 */
#include "tarnk/media/meta/metafiles.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/filemove.h"
#include "platform/lasterror.h"
#include "platform/threads/handle.h"
#include "tarnk/core/errors/errortable.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/iff.h"
#include "tarnk/media/meta/metachunks.h"
#include "tarnk/media/meta/metastream.h"
#include "tarnk/media/riff.h"
#include "tarnk/media/riff64.h"

using namespace kvmedia;

namespace {

constexpr DWORD kMaxPath = 260;

struct KindEntry {
  DWORD bit;
  const GUID* guid;
};
// Used in both directions: from a stream's GUID to its bit, and from requested bits to the GUIDs
// of Wave64 chunks. KVFIO_META_AIFF_INSTRUMENT has no row, because it is made from the sampler
// stream; KvFMMeta_SelectKinds does that translation.
const KindEntry kKinds[] = {
    {KVFIO_META_SUMMARY, &KVGUID_META_SUMMARY},         {KVFIO_META_KIND2, &KVGUID_META_KIND2},
    {KVFIO_META_MARKERS, &KVGUID_META_MARKERS},         {KVFIO_META_SCOT, &KVGUID_META_SCOT},
    {KVFIO_META_PLAYLIST, &KVGUID_META_PLAYLIST},       {KVFIO_META_TLST, &KVGUID_META_TLST},
    {KVFIO_META_DISPLAY, &KVGUID_META_DISPLAY},         {KVFIO_META_SAMPLER, &KVGUID_META_SAMPLER},
    {KVFIO_META_UNKNOWN_CHUNKS, &KVGUID_META_UNKNOWN},  {KVFIO_META_STRETCHINFO2, &KVGUID_META_STRETCHINFO2},
    {KVFIO_META_BEATMARKERS, &KVGUID_META_BEATMARKERS}, {KVFIO_META_DETECTEDBEATS, &KVGUID_META_DETECTEDBEATS},
};

// Enumerators are asked for at most this many streams.
constexpr int kMaxStreams = 4096;

// Owns the file handle and closes it once; Close may be called early and again by the destructor.
// Copying is disabled because two owners would close the same handle twice.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (ok()) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

HANDLE OpenRW(LPCWSTR path, DWORD disposition) {
  // Other handles may read and write but not delete or rename the file while this one is open.
  // EditAside must therefore close its handle before it moves or deletes the copy.
  return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Call it directly after the failing function, before another system call can replace the error
// code. The fallback covers a translation that yields a success code, which callers would take for
// a completed edit.
HRESULT LastError() {
  const HRESULT hr = KvErrorHandler_TranslateWin32Error(GetLastError());
  return FAILED(hr) ? hr : KVERR_FILEOPEN;
}

std::u16string Str(LPCWSTR p) { return p ? std::u16string(p) : std::u16string(); }

// Edits a copy of the file beside it and puts the copy in its place only
// when the whole edit succeeded, so a failed write leaves the file as it was.
template <class Edit>
HRESULT EditAside(LPCWSTR path, bool fresh, Edit edit) {
  // Tests that the original can be opened for writing before any copying is done, so a file that
  // is locked or missing is reported straight away.
  if (!fresh) {
    Handle probe(OpenRW(path, OPEN_EXISTING));
    if (!probe.ok()) return LastError();
  }
  const std::u16string aside = Str(path) + u".kvtmp";
  // FALSE lets the copy overwrite a ".kvtmp" left behind by an interrupted edit.
  if (!fresh && !CopyFileW(path, aside.c_str(), FALSE)) return LastError();
  HRESULT hr;
  {
    Handle h(OpenRW(aside.c_str(), fresh ? CREATE_ALWAYS : OPEN_EXISTING));
    if (!h.ok()) {
      // The error is taken before DeleteFileW, which could change it.
      hr = LastError();
      DeleteFileW(aside.c_str());
      return hr;
    }
    hr = edit(h.get());
  }
  if (FAILED(hr)) {
    DeleteFileW(aside.c_str());
    return hr;
  }
  if (!MoveFileExW(aside.c_str(), path, MOVEFILE_REPLACE_EXISTING)) {
    const HRESULT moved = LastError();
    DeleteFileW(aside.c_str());
    return moved;
  }
  // Passes on the edit's own code, which may be a success other than S_OK.
  return hr;
}

template <class Fn>
void ForEachStream(IKvReadMeta* meta, Fn fn) {
  PlatComPtr<IKvEnumMetaStream> e;
  if (FAILED(meta->QueryInterface(IID_IKvEnumMetaStream, e.putVoid())) || !e) return;
  e->Reset();
  for (int i = 0; i < kMaxStreams; ++i) {
    PlatComPtr<IStream> s;
    if (e->Next(s.put()) != S_OK) break;
    if (!s) continue;
    if (!fn(s.get())) break;
  }
}

typedef HRESULT (STDMETHODCALLTYPE IKvReadMeta::*SlotFn)(IStream**);

}  // namespace

// Returns the part of `requested` that the source can supply. With `update` set, a stream with no
// items also counts: its kind is then deleted and nothing is written, which is how a kind gets
// cleared. Without it, at least one item is needed. Counts above 0x7FFFFFFF turn negative in the
// cast and are ignored.
DWORD KvFMMeta_SelectKinds(IKvReadMeta* meta, bool update, DWORD requested) {
  if (!meta || !requested) return 0;
  DWORD got = 0;
  ForEachStream(meta, [&](IStream* s) {
    DWORD count = 0;
    GUID kind;
    if (kvmeta::ReadStreamHeader(s, &count, &kind) != 0) return false;
    if (static_cast<LONG>(count) >= (update ? 0 : 1)) {
      DWORD bit = KvFMMeta_KindFromGuid(kind);
      // One sampler stream serves two kinds. When the AIFF form is requested it takes precedence,
      // and the plain sampler bit is not reported for that stream.
      if ((requested & KVFIO_META_AIFF_INSTRUMENT) && bit == KVFIO_META_SAMPLER) bit = KVFIO_META_AIFF_INSTRUMENT;
      got |= bit & requested;
    }
    return true;
  });
  // These three kinds can also come from their own getters. For an update it is enough that the
  // stream exists; otherwise the count at offset 8 of its 12-byte header must be above zero.
  const struct {
    DWORD bit;
    SlotFn slot;
  } slots[] = {{KVFIO_META_MARKERS, &IKvReadMeta::GetMarkersStream},
               {KVFIO_META_KIND2, &IKvReadMeta::GetKind2Stream},
               {KVFIO_META_SUMMARY, &IKvReadMeta::GetSummaryStream}};
  for (const auto& sl : slots) {
    if (!(requested & sl.bit)) continue;
    PlatComPtr<IStream> s;
    if (FAILED((meta->*sl.slot)(s.put())) || !s) continue;
    if (update) {
      got |= sl.bit;
    } else {
      BYTE h[12];
      if (SUCCEEDED(kvmeta::Rewind(s.get())) && kvmeta::ReadExact(s.get(), h, 12) == 0 &&
          static_cast<LONG>(Le32(h + 8)) > 0)
        got |= sl.bit;
    }
  }
  return got & requested;
}

// Appends and does not delete, so callers that replace a kind must remove the old chunks first.
// Enumerated streams are handled first, and then the old-layout getters supply markers or summary
// if those kinds are still open.
HRESULT KvFMMeta_WriteChunks(HANDLE file, DWORD rate, IKvReadMeta* meta, DWORD kinds, bool w64) {
  if (!meta) return S_OK;
  HRESULT result = S_OK;
  ForEachStream(meta, [&](IStream* s) {
    DWORD count = 0;
    GUID kind;
    result = kvmeta::ReadStreamHeader(s, &count, &kind);
    if (result != S_OK) return false;
    // An empty stream leaves its bit set in `kinds`, so for markers and summary the old-layout
    // stream still gets its turn below.
    if (static_cast<LONG>(count) <= 0) return true;
    const DWORD bit = KvFMMeta_KindFromGuid(kind);
    HRESULT hr = S_OK;
    using namespace kvmeta;
    switch (bit) {
      case KVFIO_META_MARKERS:
        if (!(kinds & bit)) break;
        hr = w64 ? WriteMarkers64(file, s, false, rate) : WriteMarkers(file, s);
        // `kinds` is captured by reference, so clearing the bit also holds after the enumeration:
        // a second marker stream and the old-layout one are both ignored. The summary case works
        // the same way.
        kinds &= ~bit;
        break;
      case KVFIO_META_SUMMARY:
        if (!(kinds & bit)) break;
        hr = w64 ? WriteSummary64(file, s, false) : WriteSummary(file, s, false);
        kinds &= ~bit;
        break;
      case KVFIO_META_SCOT:
        // The numbers in these calls are the limit in bytes for a single-item kind, or the exact
        // record size for a list kind; a wrong record size would put the reading of the next item
        // out of step.
        if (kinds & bit) hr = w64 ? WriteSingle64(file, s, kind, 424) : WriteSingle(file, s, Fcc("scot"), 424);
        break;
      case KVFIO_META_PLAYLIST:
        // Wave64 takes the 24-byte records as they are, while the RIFF form needs the packed
        // "plst" and, for long entries, "kv02".
        if (kinds & bit) hr = w64 ? WriteRecords64(file, s, kind, 24) : WritePlaylist(file, s);
        break;
      case KVFIO_META_TLST:
        if (kinds & bit) hr = w64 ? WriteRecords64(file, s, kind, 24) : WriteRecords(file, s, Fcc("tlst"), 24);
        break;
      case KVFIO_META_DISPLAY:
        if (kinds & bit) hr = w64 ? WriteDisplay64(file, s) : WriteDisplay(file, s);
        break;
      case KVFIO_META_SAMPLER:
        // With both bits set the "smpl" chunk wins and no AIFF chunks are written. The AIFF form
        // has no Wave64 counterpart.
        if (kinds & KVFIO_META_SAMPLER)
          hr = w64 ? WriteSampler64(file, s) : WriteSampler(file, s);
        else if ((kinds & KVFIO_META_AIFF_INSTRUMENT) && !w64)
          hr = WriteAiffInstrument(file, s);
        break;
      case KVFIO_META_UNKNOWN_CHUNKS:
        if ((kinds & bit) && !w64) hr = WriteUnknownChunks(file, s);
        break;
      case KVFIO_META_STRETCHINFO2:
        if (kinds & bit) hr = w64 ? WriteSingle64(file, s, kind, 20) : WriteSingle(file, s, Fcc("str2"), 20);
        break;
      case KVFIO_META_BEATMARKERS:
        if (kinds & bit) hr = w64 ? WriteRecords64(file, s, kind, 52) : WriteRecords(file, s, Fcc("bmrk"), 52);
        break;
      case KVFIO_META_DETECTEDBEATS:
        if (kinds & bit) hr = w64 ? WriteRecords64(file, s, kind, 12) : WriteRecords(file, s, Fcc("dtbt"), 12);
        break;
      default:
        break;
    }
    result = hr;
    return SUCCEEDED(hr);
  });
  // Reached with the bit still set when no enumerated stream supplied markers. These streams have
  // the old layout, whose times need `rate` for the conversion to samples.
  if (kinds & KVFIO_META_MARKERS) {
    PlatComPtr<IStream> s;
    result = meta->GetMarkersStream(s.put());
    if (SUCCEEDED(result) && s) {
      result = w64 ? kvmeta::WriteMarkers64(file, s.get(), true, rate) : kvmeta::WriteOldMarkers(file, s.get(), rate);
      KV_RETURN_IF_FAILED(result);
    }
  }
  if (kinds & KVFIO_META_SUMMARY) {
    PlatComPtr<IStream> s;
    result = meta->GetSummaryStream(s.put());
    if (SUCCEEDED(result) && s)
      result = w64 ? kvmeta::WriteSummary64(file, s.get(), true) : kvmeta::WriteSummary(file, s.get(), true);
  }
  return result;
}

HRESULT KvFMMeta_DeleteKinds(HANDLE file, DWORD kinds) {
  struct Del {
    DWORD bit;
    const char* id;
    BOOL list;
  };
  // One bit can stand for several chunks, and they must go together: 0x4 removes "cue ", "adtl"
  // and "kv01", and 0x20 removes "plst" and "kv02". If one stayed, old wide entries would sit
  // beside new ones. TRUE marks the ids that name a LIST type and not a chunk of their own.
  static const Del table[] = {
      {0x1, "INFO", TRUE},     {0x4, "cue ", FALSE},    {0x4, "adtl", TRUE},     {0x4, "kv01", FALSE},
      {0x10, "scot", FALSE},   {0x20, "plst", FALSE},   {0x20, "kv02", FALSE},   {0x40, "tlst", FALSE},
      {0x80, "DISP", FALSE},   {0x100, "smpl", FALSE},  {0x4000, "str2", FALSE}, {0x8000, "bmrk", FALSE},
      {0x10000, "dtbt", FALSE},
  };
  // An AIFF file holds none of the RIFF chunks; only its own are removed.
  const bool aiff = iff_IsAIFFFile(file, nullptr) != FALSE;
  if (!aiff) {
    for (const Del& d : table) {
      if (!(kinds & d.bit)) continue;
      const char* c = d.id;
      // Packs the characters with the first in the lowest byte, as the id is stored in the file:
      // "cue " becomes 0x20657563. The cast to BYTE keeps a negative char from spreading into the
      // upper bits.
      const DWORD id = static_cast<DWORD>(static_cast<BYTE>(c[0])) | (static_cast<DWORD>(static_cast<BYTE>(c[1])) << 8) |
                       (static_cast<DWORD>(static_cast<BYTE>(c[2])) << 16) |
                       (static_cast<DWORD>(static_cast<BYTE>(c[3])) << 24);
      DWORD deleted = 0;
      const HRESULT hr = riff_DeleteChunk(file, id, &deleted, d.list);
      // A chunk that is not there is already in the wanted state; any other failure stops the
      // deletion.
      if (FAILED(hr) && hr != KVERR_NOTFOUND) return hr;
    }
  } else if (kinds & KVFIO_META_AIFF_INSTRUMENT) {
    for (DWORD id : {FccBE("INST"), FccBE("MARK")}) {
      DWORD deleted = 0;
      const HRESULT hr = iff_DeleteChunk(file, id, &deleted);
      if (FAILED(hr) && hr != KVERR_NOTFOUND) return hr;
    }
  }
  return S_OK;
}

// Needs no table of its own, since Wave64 holds one chunk per kind under the kind's GUID. Unknown
// chunks are passed over, as KvFMMeta_WriteChunks writes none in this form.
HRESULT KvFMMeta64_DeleteKinds(HANDLE file, DWORD kinds) {
  for (const KindEntry& k : kKinds) {
    if (!(kinds & k.bit) || k.bit == KVFIO_META_UNKNOWN_CHUNKS) continue;
    ULONGLONG deleted = 0;
    const HRESULT hr = riff64_DeleteChunk(file, *k.guid, &deleted);
    if (FAILED(hr) && hr != KVERR_NOTFOUND) return hr;
  }
  return S_OK;
}

// Unknown chunks have no fixed id, so the source's own list tells which ids to remove before the
// same chunks are written again. The file's other unknown chunks are left alone.
HRESULT KvFMMeta_DeleteUnknownChunks(HANDLE file, IKvReadMeta* meta) {
  HRESULT result = S_OK;
  ForEachStream(meta, [&](IStream* s) {
    DWORD count = 0;
    GUID kind;
    if (kvmeta::ReadStreamHeader(s, &count, &kind) != 0 || kind != KVGUID_META_UNKNOWN ||
        static_cast<LONG>(count) <= 0)
      return true;
    for (DWORD i = 0; i < count; ++i) {
      BYTE h[8];
      result = kvmeta::ReadItemHeader(s, nullptr);
      if (result == S_OK) result = kvmeta::ReadExact(s, h, 8);
      if (result != S_OK) return false;
      DWORD deleted = 0;
      const HRESULT hr = riff_DeleteChunk(file, Le32(h), &deleted, FALSE);
      if (FAILED(hr) && hr != KVERR_NOTFOUND) {
        result = hr;
        return false;
      }
      // Each body must be skipped to reach the next item. The size is used without rounding
      // because the stream holds no pad bytes; WriteUnknownChunks adds them when it writes.
      result = kvmeta::Skip(s, Le32(h + 4));
      if (result != S_OK) return false;
    }
    return true;
  });
  return result;
}

// Stores the media file's name without its folder, as ANSI with the terminator counted, so
// "song.wav" takes 9 bytes. KvFMMeta_IsMetaFile later compares this name, so a pair moved together
// to another folder still matches.
HRESULT KvFMMeta_WriteAttachedName(HANDLE file, LPCWSTR mediaPath) {
  if (!mediaPath) return E_FAIL;
  char name[kMaxPath] = {};
  KvWideToAnsiN(name, KvGetFileNamePtrW(mediaPath), static_cast<int>(kMaxPath));
  const DWORD n = static_cast<DWORD>(std::strlen(name) + 1);
  BYTE b[4];
  if (!SeekTo(file, 4) || !ReadAll(file, b, 4)) return KVERR_FILEREAD;
  if (!SeekTo(file, 8 + static_cast<uint64_t>(Le32(b)))) return KVERR_FILEREAD;
  DWORD written = 0;
  const HRESULT hr = riff_WriteChunk(file, Fcc("KVPI"), name, n, &written);
  KV_RETURN_IF_FAILED(hr);
  return riff_UpdateRIFFSize(file, static_cast<LONG>(written));
}

// Builds the file from nothing and replaces an existing one. The form starts with a size of 4,
// covering just its type, so the first chunk lands at offset 12. The name chunk has to be there,
// or the result would not be recognised as this media's side file.
HRESULT KvFMMeta_CreateSideFile(LPCWSTR mediaPath, LPCWSTR sidePath, DWORD rate, IKvReadMeta* meta, DWORD kinds, bool w64) {
  if (kinds == 0) return S_OK;
  (void)w64;  // a side file is always a 32-bit RIFF file
  return EditAside(sidePath, true, [&](HANDLE h) {
    HRESULT hr = riff_WriteFileID(h, Fcc("KVPL"), 4);
    if (hr == S_OK) hr = KvFMMeta_WriteChunks(h, rate, meta, kinds, false);
    if (SUCCEEDED(hr)) hr = KvFMMeta_WriteAttachedName(h, mediaPath);
    return hr;
  });
}

// Tries the name with the extension replaced first, then the one with ".kvl" appended: for
// "song.wav" these are "song.kvl" and "song.wav.kvl". `*name` is also set when the answer is
// false, so use it only after true.
bool KvFMMeta_FindSideFile(LPCWSTR mediaPath, std::u16string* name) {
  WCHAR buf[kMaxPath];
  if (KvFMMeta_CreateMetaName(mediaPath, buf, kMaxPath, 0) == S_OK) {
    *name = buf;
    if (KvFMMeta_IsMetaFile(mediaPath, buf)) return true;
  }
  if (KvFMMeta_CreateMetaName(mediaPath, buf, kMaxPath, 1) == S_OK) {
    *name = buf;
    return KvFMMeta_IsMetaFile(mediaPath, buf) != FALSE;
  }
  return false;
}

// An existing side file keeps its kinds outside `kinds` and its name chunk. If there is none, one
// is created under the appended name.
HRESULT KvFMMeta_UpdateSideFile(LPCWSTR mediaPath, DWORD rate, IKvReadMeta* meta, DWORD kinds) {
  std::u16string side;
  if (!KvFMMeta_FindSideFile(mediaPath, &side)) {
    WCHAR buf[kMaxPath];
    if (KvFMMeta_CreateMetaName(mediaPath, buf, kMaxPath, 1) != S_OK) return E_INVALIDARG;
    return KvFMMeta_CreateSideFile(mediaPath, buf, rate, meta, kinds, false);
  }
  // Deletion comes first; in the other order it would remove the chunks just written.
  return EditAside(side.c_str(), false, [&](HANDLE h) {
    HRESULT hr = KvFMMeta_DeleteKinds(h, kinds);
    if (SUCCEEDED(hr)) hr = KvFMMeta_WriteChunks(h, rate, meta, kinds, false);
    return hr;
  });
}

namespace {

// The writing route: side files of this media are deleted and rebuilt from `sideKinds`, not
// merged. The side file is finished before the media file is edited, so a failure there leaves the
// media file as it was. With `appendOnly`, existing chunks in the media file stay.
HRESULT WriteEx(LPCWSTR path, int appendOnly, DWORD rate, IKvReadMeta* meta, DWORD mediaKinds, DWORD sideKinds,
                bool w64) {
  if (!path) return E_INVALIDARG;
  const DWORD sideSelected = w64 ? sideKinds : KvFMMeta_SelectKinds(meta, false, sideKinds);
  WCHAR older[kMaxPath];
  if (!w64) {
    const HRESULT hr = KvFMMeta_CreateMetaName(path, older, kMaxPath, 0);
    KV_RETURN_IF_FAILED(hr);
    // Removes a side file under the replaced-extension name, but only if it names this media:
    // "song.kvl" may belong to "song.mp3" instead of "song.wav".
    if (KvFMMeta_IsMetaFile(path, older)) DeleteFileW(older);
  }
  // Room for ".kvl" and the terminator within 260 characters, so a path may have at most 255.
  if (Str(path).size() + 4 + 1 > kMaxPath) return E_INVALIDARG;
  const std::u16string side = Str(path) + u".kvl";
  if (w64 || KvFMMeta_IsMetaFile(path, side.c_str())) DeleteFileW(side.c_str());
  HRESULT hr = S_OK;
  if (sideSelected) {
    hr = KvFMMeta_CreateSideFile(path, side.c_str(), rate, meta, sideSelected, w64);
    KV_RETURN_IF_FAILED(hr);
  }
  if (mediaKinds == 0) return hr;
  return EditAside(path, false, [&](HANDLE h) {
    HRESULT r = S_OK;
    if (!appendOnly) {
      r = w64 ? KvFMMeta64_DeleteKinds(h, mediaKinds) : KvFMMeta_DeleteKinds(h, mediaKinds);
      if (SUCCEEDED(r) && !w64 && (mediaKinds & KVFIO_META_UNKNOWN_CHUNKS)) r = KvFMMeta_DeleteUnknownChunks(h, meta);
      KV_RETURN_IF_FAILED(r);
    }
    return KvFMMeta_WriteChunks(h, rate, meta, mediaKinds, w64);
  });
}

// The meta's media tags when it carries any; they go into a RIFF media file
// beside its other kinds.
PlatComPtr<IKvMediaTags> CarriedTags(IKvReadMeta* meta) {
  PlatComPtr<IKvMediaTags> tags;
  KVMEDIATAGSINFO info{};
  if (!meta || FAILED(meta->QueryInterface(IID_IKvMediaTags, tags.putVoid())) || !tags ||
      tags->GetTagInfo(&info) != S_OK)
    return nullptr;
  return tags;
}

// The updating route: only kinds the source offers are touched, and an empty stream clears its
// kind. Other chunks in both files survive, unlike in WriteEx, which discards the side file.
HRESULT Update(LPCWSTR path, DWORD rate, IKvReadMeta* meta, DWORD mediaKinds, DWORD sideKinds, bool w64) {
  if (!path) return E_INVALIDARG;
  const DWORD mediaSelected = KvFMMeta_SelectKinds(meta, true, mediaKinds);
  const DWORD sideSelected = KvFMMeta_SelectKinds(meta, true, sideKinds);
  HRESULT hr = S_OK;
  if (sideSelected) {
    hr = KvFMMeta_UpdateSideFile(path, rate, meta, sideSelected);
    KV_RETURN_IF_FAILED(hr);
  }
  // Tags are not part of the kind masks, so they are looked up separately, and only when the call
  // addresses a RIFF media file.
  const PlatComPtr<IKvMediaTags> tags = mediaKinds && !w64 ? CarriedTags(meta) : nullptr;
  if (mediaSelected == 0 && !tags) return hr;
  std::u16string side;
  // Kinds that now go into the media file are removed from the side file, so that the same kind
  // does not exist in both. A side file that cannot be opened for writing is left alone and the
  // update goes on.
  if (mediaSelected && KvFMMeta_FindSideFile(path, &side)) {
    Handle probe(OpenRW(side.c_str(), OPEN_EXISTING));
    if (probe.ok()) {
      // The handle does not share deletion, so it must be closed before EditAside can put the
      // edited copy in the file's place.
      probe.Close();
      KV_RETURN_IF_FAILED(EditAside(side.c_str(), false, [&](HANDLE h) { return KvFMMeta_DeleteKinds(h, mediaSelected); }));
    }
  }
  return EditAside(path, false, [&](HANDLE h) {
    HRESULT r = w64 ? KvFMMeta64_DeleteKinds(h, mediaSelected) : KvFMMeta_DeleteKinds(h, mediaSelected);
    if (SUCCEEDED(r) && !w64 && (mediaSelected & KVFIO_META_UNKNOWN_CHUNKS)) r = KvFMMeta_DeleteUnknownChunks(h, meta);
    KV_RETURN_IF_FAILED(r);
    // If only tags are to be stored, `mediaSelected` is 0; the deletion and this call then change
    // nothing, and the tags chunk is the sole edit.
    r = KvFMMeta_WriteChunks(h, rate, meta, mediaSelected, w64);
    if (SUCCEEDED(r) && tags) r = kvmeta::WriteMediaTags(h, tags.get());
    return r;
  });
}

}  // namespace

extern "C" {

DWORD KvFMMeta_KindFromGuid(GUID kind) {
  // A GUID outside the table gives 0, which matches no requested bit, so streams of other kinds
  // are ignored by the callers.
  for (const KindEntry& k : kKinds)
    if (*k.guid == kind) return k.bit;
  return 0;
}

HRESULT KvFMMeta_openAndWriteMetaStreamEx(LPCWSTR path, int appendOnly, DWORD rate, IKvReadMeta* meta,
                                          KVFIO_TYPESOFMETADATA mediaKinds, KVFIO_TYPESOFMETADATA sideKinds) {
  return WriteEx(path, appendOnly, rate, meta, mediaKinds, sideKinds, false);
}

HRESULT KvFMMeta_openAndWriteMetaStream(LPCWSTR path, int appendOnly, int toSideFile, DWORD rate, IKvReadMeta* meta) {
  // 0x5 joins the bits 0x1 and 0x4, the ones KvFMMeta_DeleteKinds ties to the "INFO" list and to
  // the marker chunks.
  return WriteEx(path, appendOnly, rate, meta, toSideFile ? 0 : 0x5, toSideFile ? 0x5 : 0, false);
}

HRESULT KvFMMeta_WriteMetaStream(LPCWSTR path, int toSideFile, DWORD rate, IKvReadMeta* meta) {
  // The 1 selects appending, so chunks already in the media file are not removed first.
  return KvFMMeta_openAndWriteMetaStream(path, 1, toSideFile, rate, meta);
}

HRESULT KvFMMeta_WriteMetaStreamEx(LPCWSTR path, int toSideFile, DWORD rate, IKvReadMeta* meta,
                                   KVFIO_TYPESOFMETADATA kinds) {
  return WriteEx(path, 1, rate, meta, toSideFile ? 0 : kinds, toSideFile ? kinds : 0, false);
}

HRESULT KvFMMeta_UpdateMetaStream2(LPCWSTR path, DWORD rate, IKvReadMeta* meta, KVFIO_TYPESOFMETADATA mediaKinds,
                                   KVFIO_TYPESOFMETADATA sideKinds) {
  return Update(path, rate, meta, mediaKinds, sideKinds, false);
}

HRESULT KvFMMeta_UpdateMetaStreamEx(LPCWSTR path, int toSideFile, DWORD rate, IKvReadMeta* meta,
                                    KVFIO_TYPESOFMETADATA kinds) {
  return Update(path, rate, meta, toSideFile ? 0 : kinds, toSideFile ? kinds : 0, false);
}

HRESULT KvFMMeta_UpdateMetaStream(LPCWSTR path, int toSideFile, DWORD rate, IKvReadMeta* meta) {
  return KvFMMeta_UpdateMetaStreamEx(path, toSideFile, rate, meta, KVFIO_META_MARKERS);
}

HRESULT KvFMMeta64_openAndWriteMetaStream(LPCWSTR path, int appendOnly, DWORD rate, IKvReadMeta* meta,
                                          KVFIO_TYPESOFMETADATA mediaKinds, KVFIO_TYPESOFMETADATA sideKinds) {
  return WriteEx(path, appendOnly, rate, meta, mediaKinds, sideKinds, true);
}

HRESULT KvFMMeta64_UpdateMetaStream(LPCWSTR path, DWORD rate, IKvReadMeta* meta, KVFIO_TYPESOFMETADATA mediaKinds,
                                    KVFIO_TYPESOFMETADATA sideKinds) {
  return Update(path, rate, meta, mediaKinds, sideKinds, true);
}

HRESULT KvFMMeta_CreateMetaName(LPCWSTR mediaPath, LPWSTR out, DWORD capacity, int append) {
  if (!mediaPath || !out) return E_INVALIDARG;
  const std::u16string path = mediaPath;
  // The check uses the full path even when the extension will be replaced, so it can refuse a name
  // that would just have fitted, but never overruns `out`.
  if (path.size() + 4 + 1 > capacity) return E_INVALIDARG;
  std::u16string name = path;
  if (!append) {
    // The extension is the last '.' of the file-name part, if any.
    const size_t fileAt = path.find_last_of(u"\\:");
    const size_t dot = path.find_last_of(u'.');
    // A dot counts only after the last separator. "C:\a.b\take" has its dot in the folder part and
    // becomes "C:\a.b\take.kvl", while "take.wav" becomes "take.kvl".
    if (dot != std::u16string::npos && (fileAt == std::u16string::npos || dot > fileAt)) name = path.substr(0, dot);
  }
  name += u".kvl";
  std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  return S_OK;
}

// Any failure, such as a missing file or one without a "KVPI" chunk, gives FALSE. This is the test
// that guards side files of other media against deletion in WriteEx.
BOOL KvFMMeta_IsMetaFile(LPCWSTR mediaPath, LPCWSTR sidePath) {
  if (!mediaPath || !sidePath) return FALSE;
  Handle h(CreateFileW(sidePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok()) return FALSE;
  DWORD size = 0;
  LONG r = 0;
  if (riff_FindChunkHeaderInRIFF(h.get(), Fcc("KVPI"), &size, &r) != 0) return FALSE;
  char name[kMaxPath] = {};
  // The stored size is cut to the buffer, and the last byte read is forced to zero, so the
  // conversion finds an end even if the chunk lacks a terminator.
  const DWORD n = size < kMaxPath ? size : kMaxPath;
  if (n == 0 || !ReadAll(h.get(), name, n)) return FALSE;
  name[n - 1] = 0;
  WCHAR wide[kMaxPath];
  KvMultiByteToWideN(wide, name, static_cast<int>(kMaxPath));
  return KvStrCmp(wide, KvGetFileNamePtrW(mediaPath)) == 0 ? TRUE : FALSE;
}

HRESULT KvFMMeta_ChangeAttachedFilename(LPCWSTR sidePath, LPCWSTR newMediaPath) {
  if (!sidePath || !newMediaPath) return E_FAIL;
  // The name chunk is deleted and appended anew, since the new name can have another length. A
  // side file that had none simply gains one.
  return EditAside(sidePath, false, [&](HANDLE h) {
    DWORD deleted = 0;
    const HRESULT hr = riff_DeleteChunk(h, Fcc("KVPI"), &deleted, FALSE);
    if (FAILED(hr) && hr != KVERR_NOTFOUND) return hr;
    return KvFMMeta_WriteAttachedName(h, newMediaPath);
  });
}

HRESULT KvFMMeta_DeleteMetaChunks(LPCWSTR path) { return KvFMMeta_DeleteMetaChunksEx(path, KVFIO_META_MARKERS, 0); }

// A missing file, or one that cannot be opened for writing, counts as success with nothing done.
// The probe is closed before EditAside replaces the file.
HRESULT KvFMMeta_DeleteMetaChunksEx(LPCWSTR path, KVFIO_TYPESOFMETADATA kinds, int wave64) {
  if (!path) return S_OK;
  {
    Handle probe(OpenRW(path, OPEN_EXISTING));
    if (!probe.ok()) return S_OK;
  }
  return EditAside(path, false, [&](HANDLE h) { return wave64 ? KvFMMeta64_DeleteKinds(h, kinds) : KvFMMeta_DeleteKinds(h, kinds); });
}

// Looks for the "cue " header and not for points in it, so a chunk with zero points is also
// reported as S_OK.
HRESULT KvFMMeta_LookForMarkers(LPCWSTR path) {
  if (!path) return KVERR_NOTFOUND;
  Handle h(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok()) return KVERR_NOTFOUND;
  DWORD size = 0;
  LONG r = 0;
  return riff_FindChunkHeaderInRIFF(h.get(), Fcc("cue "), &size, &r) == 0 ? S_OK : KVERR_NOTFOUND;
}

// Reads back what WriteMediaTags stores: 12 bytes of information, then the records. The outputs
// are cleared first and filled at the very end, so on failure, or on S_FALSE for a file without
// tags, the caller sees zeros and a null stream.
HRESULT KvFMMeta_ReadMediaTags(LPCWSTR path, KVMEDIATAGSINFO* info, IStream** records) {
  if (!path || !info || !records) return E_POINTER;
  *info = KVMEDIATAGSINFO{};
  *records = nullptr;
  Handle h(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h.ok()) return KVERR_FILEOPEN;
  DWORD size = 0;
  LONG r = 0;
  if (riff_FindChunkHeaderInRIFF(h.get(), kvmeta::kMediaTagsChunk, &size, &r) != S_OK) return S_FALSE;
  // The lower bound makes the three fields below readable; the upper one matches the writer's
  // limit and bounds the allocation.
  if (size < 12 || size > kvmeta::kMaxMediaTagBytes) return KVERR_FILECORRUPT;
  std::vector<BYTE> body(size);
  if (!ReadAll(h.get(), body.data(), size)) return KVERR_FILEREAD;
  PlatComPtr<IStream> s;
  // TRUE ties the memory to the stream, so it is freed with the last reference. The caller
  // receives that reference through Detach and must release it.
  KV_RETURN_IF_FAILED(CreateStreamOnHGlobal(nullptr, TRUE, s.put()));
  ULONG written = 0;
  if (size > 12) KV_RETURN_IF_FAILED(s->Write(body.data() + 12, size - 12, &written));
  LARGE_INTEGER zero{};
  // Writing left the position at the end; the caller gets the stream at its first record. A chunk
  // of exactly 12 bytes gives an empty stream.
  KV_RETURN_IF_FAILED(s->Seek(zero, STREAM_SEEK_SET, nullptr));
  *info = KVMEDIATAGSINFO{Le32(body.data()), Le32(body.data() + 4), Le32(body.data() + 8)};
  *records = s.Detach();
  return S_OK;
}

}  // extern "C"
