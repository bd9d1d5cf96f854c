// The saved chain: header, plug-in entries with their host records, and the
// named states of older streams.
#include <algorithm>
#include <cstring>
#include <new>

#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/fxhost/fxstrings.h"
#include "tarnk/fxhost/graph.h"
#include "tarnk/fxhost/mediatype.h"
#include "tarnk/fxhost/streamio.h"
#include "tarnk/fxhost/wrapper.h"

namespace {

// Tells that every plug-in entry carries a flags word.
constexpr GUID kChainFlagsMarker = {0x3873D131, 0x2D0F, 0x11D3, {0x87, 0xC0, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};
constexpr ULONG kChainNameBytes = KVGRAPH_NAME_CHARS * 2;  // 257 characters and the terminator
// A stored wave format ends with cbSize; the extra bytes cbSize counts are outside these 18.
constexpr ULONG kWaveFormatBytes = 18;
constexpr ULONG kExtensibleBytes = sizeof(WAVEFORMATEXTENSIBLE);
constexpr ULONG kStateNameBytes = 512;
constexpr DWORD kEntryBypassed = 1;

// Counts up to the terminator, or to limit if there is none, so a full array is not read past its
// end. The callers pass the capacity less one, which leaves room for a terminator.
ULONG Chars(LPCWSTR s, ULONG limit) {
  ULONG n = 0;
  while (n < limit && s[n]) ++n;
  return n;
}

}  // namespace

// The order of the writes is the stream layout, and LoadChain reads the fields back in the same
// order. A field added or moved here needs the same change there and in GetSizeMax.
HRESULT CKvGraph::Save(IStream* stream, BOOL) {
  if (!stream) return E_POINTER;
  KvFx_WriteValue(stream, version_);
  KvFx_WriteValue(stream, kChainFlagsMarker);
  const ULONG chars = Chars(name_, KVGRAPH_NAME_CHARS - 1);
  // The length is in bytes and includes the terminator: "New Graph" has 9 characters and gives (9
  // + 1) * 2 = 20.
  const DWORD nameBytes = (chars + 1) * 2;
  KvFx_WriteValue(stream, nameBytes);
  WCHAR name[KVGRAPH_NAME_CHARS] = {};
  std::memcpy(name, name_, chars * sizeof(WCHAR));
  KvFx_WriteAll(stream, name, nameBytes);
  KvFx_WriteValue(stream, duration_);
  // Without an input type 18 zero bytes are written, so the fields behind the format keep their
  // place.
  WAVEFORMATEX format{};
  const WAVEFORMATEX* input = KvMediaType_Wave(inputType_);
  if (input) format = *input;
  KvFx_WriteAll(stream, &format, kWaveFormatBytes);
  // An extensible format follows its own first 18 bytes as a whole, so those bytes are in the
  // stream twice. LoadChain needs the first copy to learn the tag and cbSize before it reads the
  // full block.
  if (input && format.wFormatTag == WAVE_FORMAT_EXTENSIBLE_TAG)
    KvFx_WriteAll(stream, inputType_->pbFormat, inputType_->cbFormat);
  KvFx_WriteValue(stream, allocatorFlags_);
  KvFx_WriteValue(stream, count_);
  KvFx_WriteValue(stream, maximum_);
  for (tKVCHAINNODE* n = head_; n; n = n->next) {
    KvFx_WriteValue(stream, n->clsid);
    const DWORD flags = n->host && n->host->Proxy() && n->host->Proxy()->GetBypass() ? kEntryBypassed : 0;
    KvFx_WriteValue(stream, flags);
    if (n->host) n->host->SaveRecord(stream);
  }
  KvFx_WriteValue(stream, static_cast<DWORD>(bypassAll_));
  if (version_ == kKvGraphStatesVersion) {
    KvFx_WriteValue(stream, stateCount_);
    KvFx_WriteValue(stream, currentState_);
    for (tKVNAMEDSTATE* s = states_; s; s = s->next) {
      KvFx_WriteValue(stream, s->id);
      // Unlike the chain's name, a state's name is stored without its terminator; the byte count
      // alone ends it.
      const DWORD bytes = Chars(s->name, KVGRAPH_STATE_NAME_CHARS - 1) * 2;
      KvFx_WriteValue(stream, bytes);
      KvFx_WriteAll(stream, s->name, bytes);
      KvFx_WriteValue(stream, s->size);
      if (s->size) KvFx_WriteAll(stream, s->data, s->size);
    }
  }
  return S_OK;
}

HRESULT CKvGraph::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  // The fixed fields take 68 bytes: version 4, marker 16, name length 4, name terminator 2,
  // duration 8, format 18, and four 4-byte values for allocator flags, count, maximum and bypass.
  // The name adds 2 bytes a character.
  ULONGLONG total = 64 + 2ull * Chars(name_, KVGRAPH_NAME_CHARS - 1) + 4;
  if (inputType_ && KvMediaType_Wave(inputType_)->wFormatTag == WAVE_FORMAT_EXTENSIBLE_TAG)
    total += inputType_->cbFormat;
  if (version_ == kKvGraphStatesVersion) {
    total += 8;
    // Each state has 12 bytes of its own: id, name length and data size.
    for (tKVNAMEDSTATE* s = states_; s; s = s->next)
      total += 12 + 2ull * Chars(s->name, KVGRAPH_STATE_NAME_CHARS - 1) + s->size;
  }
  for (tKVCHAINNODE* n = head_; n; n = n->next) {
    // This size stands when the node has no host to ask. The 20 bytes added below are the class id
    // and the flags word.
    ULONG record = 30;
    if (n->host) n->host->RecordSize(&record);
    total += 20 + record;
  }
  size->QuadPart = total;
  return S_OK;
}

HRESULT CKvGraph::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  // LoadChain sets loaded_ at its very end, so a graph loads successfully once, while a failed
  // load may be tried again.
  if (loaded_) return E_UNEXPECTED;
  return LoadChain(stream);
}

// The name, duration and format are read into locals and checked first, so a bad header leaves the
// graph as it was. After that the members change step by step, and a later failure can leave a
// partly loaded chain.
HRESULT CKvGraph::LoadChain(IStream* stream) {
  DWORD version = 0;
  KV_RETURN_IF_FAILED(KvFx_ReadValue(stream, &version));
  ULONGLONG markerAt = 0;
  // Older streams have no marker, and the 16 bytes read for it are then the name length and what
  // follows. The position is kept so that they can be read again.
  KV_RETURN_IF_FAILED(KvFx_Tell(stream, &markerAt));
  GUID marker{};
  bool hasFlags = SUCCEEDED(KvFx_ReadValue(stream, &marker)) && marker == kChainFlagsMarker;
  if (!hasFlags) KV_RETURN_IF_FAILED(KvFx_SeekTo(stream, markerAt));

  DWORD nameBytes = 0;
  KV_RETURN_IF_FAILED(KvFx_ReadValue(stream, &nameBytes));
  WCHAR name[KVGRAPH_NAME_CHARS] = {};
  // A longer name is cut, and the rest skipped to stay in step with the stream: of 600 bytes, 516
  // are kept and 84 skipped.
  const ULONG kept = std::min<ULONG>(nameBytes, kChainNameBytes);
  KV_RETURN_IF_FAILED(KvFx_ReadExact(stream, name, kept));
  if (nameBytes > kept) KV_RETURN_IF_FAILED(KvFx_Skip(stream, nameBytes - kept));
  name[KVGRAPH_NAME_CHARS - 1] = 0;

  LONGLONG duration = 0;
  KV_RETURN_IF_FAILED(KvFx_ReadValue(stream, &duration));
  BYTE formatBytes[kExtensibleBytes] = {};
  KV_RETURN_IF_FAILED(KvFx_ReadExact(stream, formatBytes, kWaveFormatBytes));
  auto* format = reinterpret_cast<WAVEFORMATEX*>(formatBytes);
  if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE_TAG) {
    // The repeated block is bounded by what an extensible format holds.
    const ULONG whole = static_cast<ULONG>(format->cbSize) + kWaveFormatBytes;
    if (whole > kExtensibleBytes) return KVERR_FILEREAD;
    KV_RETURN_IF_FAILED(KvFx_ReadExact(stream, formatBytes, whole));
    // The second read has overwritten cbSize. If it differs from the first copy, the format would
    // claim a length other than the bytes read.
    if (static_cast<ULONG>(format->cbSize) + kWaveFormatBytes != whole) return KVERR_FILEREAD;
  } else {
    // No extra bytes were read for such a format, so a stored cbSize must not promise them.
    format->cbSize = 0;
  }
  if (!format->nBlockAlign || !format->nChannels || !format->nSamplesPerSec) return KVERR_FILEREAD;

  std::memcpy(name_, name, sizeof(name_));
  version_ = version;
  if (duration > 0) duration_ = duration;
  AM_MEDIA_TYPE* type = KvMediaType_Create(KvMediaType_BuildAudio(format));
  if (!type) return E_OUTOFMEMORY;
  // Both members may point to one media type, which must be deleted once. The output stays null
  // here until BufferSetup points it at the input type.
  if (outputType_ != inputType_) KvMediaType_Delete(outputType_);
  KvMediaType_Delete(inputType_);
  inputType_ = type;
  outputType_ = nullptr;
  // The buffers come before the entries because LoadEntry hands the input type and the allocator
  // to each host.
  SetAllocatorProperties(*format, false);
  if (!pool_ && !(pool_ = new (std::nothrow) CKvSamplePool(this))) return E_OUTOFMEMORY;
  MakeOrReinitAllocator();

  LONG count = 0;
  KV_RETURN_IF_FAILED(KvFx_ReadValue(stream, &allocatorFlags_));
  KV_RETURN_IF_FAILED(KvFx_ReadValue(stream, &count));
  LONG maximum = -1;
  KV_RETURN_IF_FAILED(KvFx_ReadValue(stream, &maximum));
  maximum_ = maximum < 0 ? -1 : maximum;

  HRESULT firstFailure = S_OK;
  LONG loaded = 0;
  for (LONG i = 0; i < count; ++i) {
    // S_OK means the entry joined the chain, S_FALSE that its plug-in failed and was left out.
    // Positions count loaded entries, so when the second of three fails, the third gets position
    // 1.
    const HRESULT hr = LoadEntry(stream, hasFlags, loaded, &firstFailure);
    if (hr == KVERR_FILEREAD || hr == E_OUTOFMEMORY) {
      // The stream ends inside an entry: nothing after it can be read.
      if (clearOnLoadFailure_) RemoveAll();
      return hr;
    }
    if (hr == S_OK) ++loaded;
  }
  RenumberHosts();
  if (FAILED(firstFailure) && clearOnLoadFailure_) {
    RemoveAll();
    return firstFailure;
  }
  // Other plug-in failures are passed over when clearing is off, but an exception ends the load
  // here, before the bypass flag is read and loaded_ is set.
  if (firstFailure == KVERR_EXCEPTION) return firstFailure;

  DWORD bypassAll = 0;
  KV_RETURN_IF_FAILED(KvFx_ReadValue(stream, &bypassAll));
  bypassAll_ = bypassAll ? TRUE : FALSE;
  if (version == kKvGraphStatesVersion) {
    LONG states = 0;
    LONG current = 0;
    KV_RETURN_IF_FAILED(KvFx_ReadValue(stream, &states));
    KV_RETURN_IF_FAILED(KvFx_ReadValue(stream, &current));
    // The states are read only to move past them; their names and data are not kept.
    for (LONG i = 0; i < states; ++i) {
      DWORD id = 0;
      DWORD bytes = 0;
      DWORD dataBytes = 0;
      KV_RETURN_IF_FAILED(KvFx_ReadValue(stream, &id));
      KV_RETURN_IF_FAILED(KvFx_ReadValue(stream, &bytes));
      if (bytes > kStateNameBytes) return KVERR_FILEREAD;
      KV_RETURN_IF_FAILED(KvFx_Skip(stream, bytes));
      KV_RETURN_IF_FAILED(KvFx_ReadValue(stream, &dataBytes));
      KV_RETURN_IF_FAILED(KvFx_Skip(stream, dataBytes));
    }
    currentState_ = 0;
  }
  loaded_ = TRUE;
  return S_OK;
}

HRESULT CKvGraph::LoadEntry(IStream* stream, bool hasFlags, LONG loaded, HRESULT* firstFailure) {
  CLSID clsid{};
  KV_RETURN_IF_FAILED(KvFx_ReadValue(stream, &clsid));
  DWORD flags = 0;
  if (hasFlags) KV_RETURN_IF_FAILED(KvFx_ReadValue(stream, &flags));
  auto host = PlatComPtr<CKvFxHost>::Adopt(CKvFxHost::Create(this));
  if (!host) return E_OUTOFMEMORY;
  host->SetPosition(loaded);
  host->SetNodeId(static_cast<DWORD>(loaded));
  host->Prepare(inputType_, allocator_.get());
  const HRESULT hr = host->LoadRecord(stream);
  if (FAILED(hr)) {
    if (reportLoadErrors_ && hr != KVERR_FILEREAD)
      KvErrorHandler_DetailsAddString(hr, KvFx_String(KVFX_STR_LOADFAILED_DETAIL), host->Name());
    host->ReleasePlugIn();
    host->DetachGraph();
    host = nullptr;
    if (SUCCEEDED(*firstFailure)) *firstFailure = hr;
    return hr == KVERR_FILEREAD ? hr : S_FALSE;
  }
  if (hr == KVS_PRESETSNOTLOADED && reportLoadErrors_)
    KvErrorHandler_DetailsAddString(hr, KvFx_String(KVFX_STR_PRESETFAILED), host->Name());
  auto* node = new (std::nothrow) tKVCHAINNODE{};
  CKvFilterWrapper* wrapper = node ? CKvFilterWrapper::Create(node) : nullptr;
  if (!wrapper) {
    delete node;
    host->ReleasePlugIn();
    return E_OUTOFMEMORY;
  }
  // The node takes its class id from the loaded plug-in; the one read from the stream above is not
  // used for it.
  host->PlugInClassId(&node->clsid);
  host->ConnectPlugIn(inputType_);
  node->host = host;
  node->id = static_cast<DWORD>(loaded);
  node->wrapper = wrapper;
  wrapper->AddRef();
  size_t n = 0;
  for (LPCWSTR name = host->Name(); name[n] && n + 1 < KVGRAPH_NODE_NAME_CHARS; ++n) node->name[n] = name[n];
  if (host->Proxy()) {
    host->Proxy()->SetSkipBypassed(skipBypassed_);
    // The qualified call sets the proxy's own flag without running CKvSourceProxy's override, so
    // the sink is set separately.
    host->Proxy()->CKvHostFilterBase::SetBypass((flags & kEntryBypassed) ? TRUE : FALSE);
    if (host->Sink()) host->Sink()->SetBypass((flags & kEntryBypassed) ? TRUE : FALSE);
  }
  // Walking the links rather than the nodes makes an empty chain the same case as appending at the
  // end, and keeps the stream's order.
  tKVCHAINNODE** link = &head_;
  while (*link) link = &(*link)->next;
  *link = node;
  ++count_;
  return S_OK;
}
