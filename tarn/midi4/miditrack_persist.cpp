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

}  // namespace

HRESULT CKvMidiTrack::Save(IStream* stream, BOOL withPlugins, BOOL withoutEvents) {
  if (!stream) return E_POINTER;
  ULONGLONG start = 0;
  KV_RETURN_IF_FAILED(Tell(stream, &start));
  KV_RETURN_IF_FAILED(WriteU32(stream, withoutEvents ? (kRecordVersion | kRecordNoEvents) : kRecordVersion));
  KV_RETURN_IF_FAILED(WriteU32(stream, 0));  // the size, patched below

  // A port without an identifier (a device known by number alone) is kept
  // by its kind and name, which a load looks up again.
  const bool hasOutput = outputId_ != GUID{} || (portIndex_ >= 0 && outputKind_ != KVMIDIOUT_NONE);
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
    CKvMidiStream* s = CKvMidiStream::From(stream_.get());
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
  KV_RETURN_IF_FAILED(ReadPieces(stream, size, &bytes));
  blob_ = new (std::nothrow) BYTE[bytes.size() + 1];
  if (!blob_) return E_OUTOFMEMORY;
  if (!bytes.empty()) std::memcpy(blob_, bytes.data(), bytes.size());
  blobBytes_ = size;
  return S_OK;
}

HRESULT CKvMidiTrack::ApplyBlob() {
  // A project keeps the plug-in sections beside the track's record, so they
  // may be read after the record was applied: they join the track now.
  if (!blob_) return loadedPlugins_.empty() ? S_FALSE : ApplyLoadedPlugins();
  const HRESULT hr = (blobVersion_ & ~kRecordNoEvents) == kRecordVersionEmpty
                         ? S_OK
                         : ApplyRecord(blob_, blobBytes_, blobVersion_);
  delete[] blob_;
  blob_ = nullptr;
  blobBytes_ = 0;
  return hr;
}

HRESULT CKvMidiTrack::ApplyRecord(const BYTE* record, size_t size, DWORD version) {
  BytesReader r{record, size};
  DWORD kind = 0;
  BYTE name[kOutputNameUnits * 2];
  BYTE id[16] = {};
  if (!r.U32(&kind) || !r.Take(name, sizeof(name))) return KVERR_FILECORRUPT;
  if ((version & ~kRecordNoEvents) == kRecordVersion && !r.Take(id, sizeof(id))) return KVERR_FILECORRUPT;

  // The output: by identifier, none, or the port of the stored name (the first port when it is gone).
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
    LookupPort(kind == kOutputKindNone ? -1 : PortIndexByName(stored));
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
  // The plug-ins saved with the track join it, with their states.
  const HRESULT plugged = ApplyLoadedPlugins();
  return FAILED(hr) ? hr : plugged;
}
