// A MIDI track's record in a project: its output, channel settings, saved
// plug-in sections and events. Loading reads the record into memory first
// and applies it once the engine's ports are known.
#include <algorithm>
#include <cstring>

#include "midi4/midibytes.h"
#include "midi4/miditrack.h"
#include "tracks/track.h"
#include "host/services.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/media.h"

using namespace midibytes;

namespace {

constexpr DWORD kRecordVersion = 500;
constexpr DWORD kRecordVersionNoOutputId = 400;
constexpr DWORD kRecordVersionEmpty = 101;
constexpr DWORD kRecordNoEvents = 0x10000000;
constexpr DWORD kOutputKindNone = 6;
constexpr UINT kStringUnknown = 2056;
constexpr int kOutputNameUnits = 261;
constexpr DWORD kPluginKinds[3] = {0, 2, 3};
// Read in pieces so a damaged size fails at the stream's end, not in one huge allocation.
constexpr DWORD kReadPiece = 1u << 20;
// A plug-in section larger than this is taken as damage.
constexpr DWORD kLargestPluginSection = 64u << 20;

int PluginSlot(DWORD kind) {
  for (int i = 0; i < 3; ++i)
    if (kPluginKinds[i] == kind) return i;
  return -1;
}

HRESULT ReadBytes(IStream* s, DWORD size, std::vector<BYTE>* out) {
  out->clear();
  while (out->size() < size) {
    const DWORD piece = std::min<DWORD>(kReadPiece, size - static_cast<DWORD>(out->size()));
    const size_t at = out->size();
    out->resize(at + piece);
    KV_RETURN_IF_FAILED(ReadAll(s, out->data() + at, piece));
  }
  return S_OK;
}

// A GUID as stored: three little-endian fields, then eight bytes.
void GuidToBytes(const GUID& g, BYTE* b) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<BYTE>(g.Data1 >> (8 * i));
  b[4] = static_cast<BYTE>(g.Data2);
  b[5] = static_cast<BYTE>(g.Data2 >> 8);
  b[6] = static_cast<BYTE>(g.Data3);
  b[7] = static_cast<BYTE>(g.Data3 >> 8);
  std::memcpy(b + 8, g.Data4, 8);
}
GUID GuidFromBytes(const BYTE* b) {
  GUID g{};
  g.Data1 = Get32(b);
  g.Data2 = static_cast<WORD>(b[4] | b[5] << 8);
  g.Data3 = static_cast<WORD>(b[6] | b[7] << 8);
  std::memcpy(g.Data4, b + 8, 8);
  return g;
}

// A reader over the record's bytes that refuses to run past them.
struct RecordReader {
  const BYTE* p;
  size_t left;
  bool Take(void* to, size_t n) {
    if (n > left) return false;
    std::memcpy(to, p, n);
    p += n;
    left -= n;
    return true;
  }
  bool U32(DWORD* v) {
    BYTE b[4];
    if (!Take(b, 4)) return false;
    *v = Get32(b);
    return true;
  }
};

}  // namespace

HRESULT CKvMidiTrack::SavePlugins(IStream* stream, DWORD kind, DWORD* bytes) {
  if (!stream) return E_POINTER;
  const int slot = PluginSlot(kind);
  if (slot < 0) return E_UNEXPECTED;
  static const BYTE kNoItems[4] = {};
  const std::vector<BYTE>& kept = pluginSections_[slot];
  const BYTE* body = kept.empty() ? kNoItems : kept.data();
  const DWORD size = kept.empty() ? 4 : static_cast<DWORD>(kept.size());
  KV_RETURN_IF_FAILED(WriteU32(stream, 0));
  KV_RETURN_IF_FAILED(WriteU32(stream, size));
  KV_RETURN_IF_FAILED(WriteAll(stream, body, size));
  if (bytes) *bytes = size + 8;
  return S_OK;
}

HRESULT CKvMidiTrack::LoadPlugins(IStream* stream, DWORD kind) {
  if (!stream) return E_POINTER;
  const int slot = PluginSlot(kind);
  if (slot < 0) return E_UNEXPECTED;
  ULONGLONG start = 0;
  KV_RETURN_IF_FAILED(Tell(stream, &start));
  DWORD version = 0, size = 0;
  std::vector<BYTE> body;
  HRESULT hr = ReadU32(stream, &version);
  if (SUCCEEDED(hr) && version != 0) hr = KVERR_UNSUPPORTEDVERSION;
  if (SUCCEEDED(hr)) hr = ReadU32(stream, &size);
  if (SUCCEEDED(hr) && (size < 4 || size > kLargestPluginSection)) hr = KVERR_FILECORRUPT;
  if (SUCCEEDED(hr)) hr = ReadBytes(stream, size, &body);
  if (FAILED(hr)) {
    SeekTo(stream, start);
    return hr;
  }
  pluginSections_[slot] = Get32(body.data()) ? std::move(body) : std::vector<BYTE>{};
  return S_OK;
}

HRESULT CKvMidiTrack::Save(IStream* stream, BOOL withPlugins, BOOL withoutEvents) {
  if (!stream) return E_POINTER;
  ULONGLONG start = 0;
  KV_RETURN_IF_FAILED(Tell(stream, &start));
  KV_RETURN_IF_FAILED(WriteU32(stream, withoutEvents ? (kRecordVersion | kRecordNoEvents) : kRecordVersion));
  KV_RETURN_IF_FAILED(WriteU32(stream, 0));  // the size, patched below

  const bool hasOutput = outputId_ != GUID{};
  KV_RETURN_IF_FAILED(WriteU32(stream, hasOutput ? static_cast<DWORD>(outputKind_) : kOutputKindNone));
  BYTE name[kOutputNameUnits * 2] = {};
  LPCWSTR text = hasOutput ? outputName_ : Host_String(kStringUnknown);
  for (int i = 0; i < kOutputNameUnits - 1 && text[i]; ++i) {
    name[2 * i] = static_cast<BYTE>(text[i]);
    name[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
  KV_RETURN_IF_FAILED(WriteAll(stream, name, sizeof(name)));
  BYTE id[16];
  GuidToBytes(outputId_, id);
  KV_RETURN_IF_FAILED(WriteAll(stream, id, sizeof(id)));
  KV_RETURN_IF_FAILED(WriteU32(stream, static_cast<DWORD>(sinksEnabled_)));
  KV_RETURN_IF_FAILED(WriteU32(stream, soloMask_));
  KV_RETURN_IF_FAILED(WriteU32(stream, muteMask_));
  KV_RETURN_IF_FAILED(WriteU32(stream, silencedMask_));
  for (LONG t : transpose_) KV_RETURN_IF_FAILED(WriteU32(stream, static_cast<DWORD>(t)));
  KV_RETURN_IF_FAILED(WriteU32(stream, static_cast<DWORD>(key_)));
  KV_RETURN_IF_FAILED(WriteAll(stream, settings_, sizeof(settings_)));
  if (withPlugins)
    for (DWORD kind : kPluginKinds) KV_RETURN_IF_FAILED(SavePlugins(stream, kind, nullptr));
  if (!withoutEvents) {
    CKvMidiStream* s = CKvMidiStream::From(stream_);
    KV_RETURN_IF_FAILED(s ? s->SaveBlocks(stream) : WriteU32(stream, 0));
  }

  ULONGLONG end = 0;
  KV_RETURN_IF_FAILED(Tell(stream, &end));
  if (end - start - 8 > 0xFFFFFFFFull) return E_UNEXPECTED;
  KV_RETURN_IF_FAILED(SeekTo(stream, start + 4));
  KV_RETURN_IF_FAILED(WriteU32(stream, static_cast<DWORD>(end - start - 8)));
  return SeekTo(stream, end);
}

HRESULT CKvMidiTrack::LoadBlob(IStream* stream) {
  if (!stream) return E_POINTER;
  delete[] blob_;
  blob_ = nullptr;
  blobBytes_ = 0;
  ULONGLONG start = 0;
  KV_RETURN_IF_FAILED(Tell(stream, &start));
  DWORD version = 0;
  KV_RETURN_IF_FAILED(ReadU32(stream, &version));
  const DWORD plain = version & ~kRecordNoEvents;
  if (plain != kRecordVersionEmpty && plain != kRecordVersionNoOutputId && plain != kRecordVersion) {
    SeekTo(stream, start);
    return KVERR_UNSUPPORTEDVERSION;
  }
  blobVersion_ = version;
  DWORD size = 0;
  KV_RETURN_IF_FAILED(ReadU32(stream, &size));
  std::vector<BYTE> bytes;
  KV_RETURN_IF_FAILED(ReadBytes(stream, size, &bytes));
  blob_ = new (std::nothrow) BYTE[bytes.size() + 1];
  if (!blob_) return E_OUTOFMEMORY;
  if (!bytes.empty()) std::memcpy(blob_, bytes.data(), bytes.size());
  blobBytes_ = size;
  return S_OK;
}

HRESULT CKvMidiTrack::ApplyBlob() {
  if (!blob_) return S_FALSE;
  const HRESULT hr = (blobVersion_ & ~kRecordNoEvents) == kRecordVersionEmpty
                         ? S_OK
                         : ApplyRecord(blob_, blobBytes_, blobVersion_);
  delete[] blob_;
  blob_ = nullptr;
  blobBytes_ = 0;
  return hr;
}

HRESULT CKvMidiTrack::ApplyRecord(const BYTE* record, size_t size, DWORD version) {
  RecordReader r{record, size};
  DWORD kind = 0;
  BYTE name[kOutputNameUnits * 2];
  BYTE id[16] = {};
  if (!r.U32(&kind) || !r.Take(name, sizeof(name))) return KVERR_FILECORRUPT;
  if ((version & ~kRecordNoEvents) == kRecordVersion && !r.Take(id, sizeof(id))) return KVERR_FILECORRUPT;

  // The output: by identifier, none, or (until the engine's ports are searched by name) the first port.
  WCHAR stored[kOutputNameUnits];
  for (int i = 0; i < kOutputNameUnits; ++i) stored[i] = static_cast<WCHAR>(name[2 * i] | name[2 * i + 1] << 8);
  stored[kOutputNameUnits - 1] = 0;
  const GUID outputId = GuidFromBytes(id);
  if (outputId != GUID{}) {
    outputId_ = outputId;
    outputKind_ = static_cast<LONG>(kind);
    for (int i = 0; i < 260; ++i) outputName_[i] = stored[i];
    outputName_[259] = 0;
  } else {
    LookupPort(kind == kOutputKindNone ? -1 : 0);
  }

  DWORD words[4];
  for (DWORD& w : words)
    if (!r.U32(&w)) return KVERR_FILECORRUPT;
  LONG transpose[16];
  DWORD key = 0;
  for (LONG& t : transpose) {
    DWORD v;
    if (!r.U32(&v)) return KVERR_FILECORRUPT;
    t = static_cast<LONG>(v);
  }
  if (!r.U32(&key) || !r.Take(settings_, sizeof(settings_))) return KVERR_FILECORRUPT;
  sinksEnabled_ = static_cast<LONG>(words[0]);
  soloMask_ = static_cast<WORD>(words[1]);
  muteMask_ = static_cast<WORD>(words[2]);
  silencedMask_ = static_cast<WORD>(words[3]);
  std::memcpy(transpose_, transpose, sizeof(transpose_));
  key_ = static_cast<LONG>(key);
  const LONG on = 1;
  std::memcpy(settings_ + 172, &on, 4);  // send the volumes and pans again
  if (version & kRecordNoEvents) return S_OK;

  // The rest (plug-in sections when saved with them, then the events) is read as a stream.
  PlatComPtr<IStream> rest;
  KV_RETURN_IF_FAILED(CreateStreamOnHGlobal(nullptr, TRUE, rest.put()));
  if (r.left) KV_RETURN_IF_FAILED(WriteAll(rest.get(), r.p, static_cast<DWORD>(r.left)));
  KV_RETURN_IF_FAILED(SeekTo(rest.get(), 0));
  // A record saved without plug-ins goes straight to its events, whose first
  // word is a block count: a first word 0 with bytes after it can only open a
  // plug-in section (no events follow a count of 0).
  if (r.left > 4 && Get32(r.p) == 0)
    for (DWORD k : kPluginKinds) KV_RETURN_IF_FAILED(LoadPlugins(rest.get(), k));

  PlatComPtr<CKvMidiStream> fresh;
  KV_RETURN_IF_FAILED(CKvMidiStream::CreateEmpty(fresh.put()));
  HRESULT hr;
  {
    PlatCriticalSectionLock hold(&lock_);
    hr = fresh->LoadBlocks(rest.get());
    const bool drop = stream_ && (!track_ || !track_->media || (track_->media->flags & kKvMidiMediaHidden));
    if (SUCCEEDED(hr) && !drop) hr = SetStream(fresh.get(), FALSE);
  }
  return hr;
}
