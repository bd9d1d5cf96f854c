// The serialised form of a MIDI stream's blocks: a count, then each block's
// 576-byte header and its events, each event as its size and its bytes,
// little-endian. Everything read is checked against the bytes it claims.
#include <algorithm>
#include <cstring>

#include "midi4/midibytes.h"
#include "midi4/midistream.h"
#include "tarnk/core/errors/kvresult.h"

using namespace midibytes;

namespace {

constexpr DWORD kNameAt = 4;
constexpr DWORD kChannelAt = 524;
constexpr DWORD kHighestAt = 528;
constexpr DWORD kLowestAt = 532;
constexpr DWORD kLengthAt = 536;
constexpr DWORD kStartAt = 544;
constexpr DWORD kCountAt = 552;
constexpr DWORD kFlagsAt = 556;
// The largest event: a long message of the longest length a message word holds.
constexpr LONGLONG kLargestSpan = 1LL << 34;
constexpr DWORD kLargestEvent = (KVMIDIMSG_LONGLENGTH & 0xFFFFFCu) + 36;

// The event's fields, little-endian, then a long message's bytes.
HRESULT WriteEvent(IStream* s, const tKVMIDIEVENT& e) {
  const DWORD size = MidiEvent_StoredSize(e);
  KV_RETURN_IF_FAILED(WriteU32(s, size));
  BYTE head[kKvMidiLongHeadBytes];
  const DWORD words[7] = {e.block, e.time, e.flags, e.source, e.reserved1, e.message, e.reserved2};
  for (DWORD i = 0; i < 7; ++i) Put32(head, 4 * i, words[i]);
  KV_RETURN_IF_FAILED(WriteAll(s, head, sizeof(head)));
  if (MidiEvent_IsLong(e)) return WriteAll(s, MidiEvent_Bytes(e), size - kKvMidiLongHeadBytes);
  BYTE tail[4];
  Put32(tail, 0, e.duration);
  return WriteAll(s, tail, 4);
}

void HeaderBytes(const tKVMIDIBLOCK& b, BYTE* h) {
  std::memset(h, 0, kKvMidiBlockHeaderBytes);
  Put32(h, 0, kKvMidiBlockHeaderBytes);
  for (int i = 0; i < kKvMidiBlockNameUnits; ++i) {
    h[kNameAt + 2 * i] = static_cast<BYTE>(b.name[i]);
    h[kNameAt + 2 * i + 1] = static_cast<BYTE>(b.name[i] >> 8);
  }
  Put32(h, kChannelAt, static_cast<DWORD>(b.channel));
  Put32(h, kHighestAt, b.highestNote);
  Put32(h, kLowestAt, b.lowestNote);
  Put64(h, kLengthAt, static_cast<ULONGLONG>(b.length));
  Put64(h, kStartAt, static_cast<ULONGLONG>(b.start));
  Put32(h, kCountAt, static_cast<DWORD>(b.events->count));
  Put32(h, kFlagsAt, b.flags);
}

HRESULT WriteBlock(IStream* s, const tKVMIDIBLOCK& b, BOOL withEvents) {
  BYTE h[kKvMidiBlockHeaderBytes];
  HeaderBytes(b, h);
  KV_RETURN_IF_FAILED(WriteU32(s, kKvMidiBlockHeaderBytes));
  KV_RETURN_IF_FAILED(WriteAll(s, h, sizeof(h)));
  if (!withEvents) return S_OK;
  for (LONG i = 0; i < b.events->count; ++i) KV_RETURN_IF_FAILED(WriteEvent(s, *MidiBlock_Event(&b, i)));
  return S_OK;
}

bool NodeEarlier(const tKVMIDINODE* a, const tKVMIDINODE* b) { return a->event->time < b->event->time; }

}  // namespace

HRESULT CKvMidiStream::SaveBlocks(IStream* stream) {
  if (!stream) return E_POINTER;
  CKvMidiStream* r = Root();
  KV_RETURN_IF_FAILED(WriteU32(stream, static_cast<DWORD>(r->GetBlockCount())));
  for (LONG i = 0; i < r->GetBlockCount(); ++i)
    KV_RETURN_IF_FAILED(WriteBlock(stream, *static_cast<tKVMIDIBLOCK**>(r->blocks_->items)[i], TRUE));
  return S_OK;
}

HRESULT CKvMidiStream::SaveBlock(IStream* stream, LONG index, BOOL withEvents) {
  if (!stream) return E_POINTER;
  tKVMIDIBLOCK* b = nullptr;
  if (GetBlock(index, &b) != S_OK) return S_FALSE;
  KV_RETURN_IF_FAILED(WriteU32(stream, static_cast<DWORD>(index)));
  BYTE h[kKvMidiBlockHeaderBytes];
  HeaderBytes(*b, h);
  KV_RETURN_IF_FAILED(WriteU32(stream, kKvMidiBlockHeaderBytes));
  KV_RETURN_IF_FAILED(WriteAll(stream, h, sizeof(h)));
  KV_RETURN_IF_FAILED(WriteU32(stream, withEvents ? 1 : 0));
  if (!withEvents) return S_OK;
  for (LONG i = 0; i < b->events->count; ++i) KV_RETURN_IF_FAILED(WriteEvent(stream, *MidiBlock_Event(b, i)));
  return S_OK;
}

// Reads one header after its size word into a block template and its event count.
static HRESULT ReadHeader(IStream* stream, DWORD headerSize, tKVMIDIBLOCK* templ, DWORD* count) {
  if (headerSize != kKvMidiBlockHeaderBytes && headerSize != kKvMidiBlockHeaderOldBytes) return KVERR_UNSUPPORTEDVERSION;
  // The current header repeats its size in its first field; the older one starts after it.
  BYTE h[kKvMidiBlockHeaderBytes] = {};
  if (headerSize == kKvMidiBlockHeaderBytes)
    KV_RETURN_IF_FAILED(ReadAll(stream, h, kKvMidiBlockHeaderBytes));
  else
    KV_RETURN_IF_FAILED(ReadAll(stream, h + 4, kKvMidiBlockHeaderOldBytes - 4));
  *templ = tKVMIDIBLOCK{};
  for (int i = 0; i < kKvMidiBlockNameUnits; ++i)
    templ->name[i] = static_cast<WCHAR>(h[kNameAt + 2 * i] | h[kNameAt + 2 * i + 1] << 8);
  templ->name[kKvMidiBlockNameUnits - 1] = 0;
  templ->channel = static_cast<LONG>(Get32(h, kChannelAt));
  templ->highestNote = Get32(h, kHighestAt);
  templ->lowestNote = Get32(h, kLowestAt);
  // Spans beyond any event's reach (a u32 time and a u32 duration) are damage; reading adds them up.
  templ->length = std::clamp<LONGLONG>(static_cast<LONGLONG>(Get64(h, kLengthAt)), 0, kLargestSpan);
  templ->start = std::clamp<LONGLONG>(static_cast<LONGLONG>(Get64(h, kStartAt)), 0, kLargestSpan);
  templ->flags = headerSize == kKvMidiBlockHeaderBytes ? Get32(h, kFlagsAt) : 0;
  *count = Get32(h, kCountAt);
  return S_OK;
}

// Reads the block's events; what was read stays on failure.
HRESULT CKvMidiStream::ReadEventsInto(IStream* stream, tKVMIDIBLOCK* b, DWORD count) {
  HRESULT hr = S_OK;
  for (DWORD i = 0; i < count && SUCCEEDED(hr); ++i) {
    DWORD size = 0;
    hr = ReadU32(stream, &size);
    if (FAILED(hr)) break;
    if (size < kKvMidiEventBytes || size > kLargestEvent) {
      hr = KVERR_FILECORRUPT;
      break;
    }
    BYTE head[kKvMidiEventBytes];
    hr = ReadAll(stream, head, sizeof(head));
    if (FAILED(hr)) break;
    tKVMIDIEVENT e{};
    DWORD* words[7] = {&e.block, &e.time, &e.flags, &e.source, &e.reserved1, &e.message, &e.reserved2};
    for (DWORD w = 0; w < 7; ++w) *words[w] = Get32(head, 4 * w);
    std::memcpy(e.data, head + kKvMidiLongHeadBytes, 4);
    // A long message's bytes must lie inside the event's own size.
    if (MidiEvent_IsLong(e) && kKvMidiLongHeadBytes + MidiEvent_LongLength(e) > size) {
      hr = KVERR_FILECORRUPT;
      break;
    }
    tKVMIDINODE* node = nullptr;
    // The record alone is copied: a long message's bytes are read into the node below.
    hr = NewNode(nullptr, std::max(size, MidiEvent_StoredSize(e)), &node);
    if (FAILED(hr)) break;
    std::memcpy(node->event, &e, kKvMidiEventBytes);
    if (size > kKvMidiEventBytes)
      hr = ReadAll(stream, reinterpret_cast<BYTE*>(node->event) + kKvMidiEventBytes, size - kKvMidiEventBytes);
    if (SUCCEEDED(hr)) hr = KvList_InsertPtr(b->events, -1, node);
    if (FAILED(hr)) MIDIHeap_Free(heap_, node);
  }
  // Events stored out of time order would break every search and the merge.
  auto** items = static_cast<tKVMIDINODE**>(b->events->items);
  std::stable_sort(items, items + b->events->count, NodeEarlier);
  for (LONG i = 0; i < b->events->count; ++i) b->length = std::max(b->length, MidiEvent_End(*items[i]->event));
  RenumberNodes(b, 0);
  return hr;
}

HRESULT CKvMidiStream::LoadBlocks(IStream* stream) {
  if (!stream) return E_POINTER;
  if (parent_) return E_UNEXPECTED;
  FreeBlocks();
  clones_.clear();
  HRESULT hr = MakeStorage();
  DWORD count = 0;
  if (SUCCEEDED(hr)) hr = ReadU32(stream, &count);
  for (DWORD i = 0; i < count && SUCCEEDED(hr); ++i) {
    DWORD headerSize = 0;
    hr = ReadU32(stream, &headerSize);
    tKVMIDIBLOCK templ;
    DWORD events = 0;
    if (SUCCEEDED(hr)) hr = ReadHeader(stream, headerSize, &templ, &events);
    LONG at = -1;
    if (SUCCEEDED(hr)) hr = InsertBlock(&at, &templ);
    if (SUCCEEDED(hr)) hr = ReadEventsInto(stream, static_cast<tKVMIDIBLOCK**>(blocks_->items)[at], events);
  }
  if (!blocks_ || !heap_) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  Renumber(0);
  cursors_ = FreshCursors(static_cast<size_t>(blocks_->count));
  StoreCursorCount();
  lastEnding_ = nullptr;
  RecomputeLength();
  return hr;
}

HRESULT CKvMidiStream::LoadBlock(IStream* stream, LONG index) {
  if (!stream) return E_POINTER;
  if (parent_) return parent_->LoadBlock(stream, index);
  DWORD stored = 0, headerSize = 0, withEvents = 0;
  KV_RETURN_IF_FAILED(ReadU32(stream, &stored));
  if (static_cast<LONG>(stored) != index || index < 0 || index > GetBlockCount()) return E_UNEXPECTED;
  KV_RETURN_IF_FAILED(ReadU32(stream, &headerSize));
  tKVMIDIBLOCK templ;
  DWORD events = 0;
  KV_RETURN_IF_FAILED(ReadHeader(stream, headerSize, &templ, &events));
  KV_RETURN_IF_FAILED(ReadU32(stream, &withEvents));
  // The block read takes the place of the one at its index.
  if (index < GetBlockCount()) KV_RETURN_IF_FAILED(DeleteBlock(index));
  LONG at = index;
  KV_RETURN_IF_FAILED(InsertBlock(&at, &templ));
  tKVMIDIBLOCK* b = static_cast<tKVMIDIBLOCK**>(blocks_->items)[at];
  HRESULT hr = withEvents ? ReadEventsInto(stream, b, events) : S_OK;
  lastEnding_ = nullptr;
  RecomputeLength();
  return hr;
}

HRESULT CKvMidiStream::ReadBlockSettings(IStream* stream, LONG index, tKVMIDIBLOCK* settings) {
  if (!stream || !settings) return E_POINTER;
  DWORD stored = 0, headerSize = 0, withEvents = 0, events = 0;
  KV_RETURN_IF_FAILED(ReadU32(stream, &stored));
  if (static_cast<LONG>(stored) != index) return E_UNEXPECTED;
  KV_RETURN_IF_FAILED(ReadU32(stream, &headerSize));
  KV_RETURN_IF_FAILED(ReadHeader(stream, headerSize, settings, &events));
  return ReadU32(stream, &withEvents);
}

HRESULT CKvMidiStream::Persist(IStream* stream, BOOL) { return SaveBlocks(stream); }

HRESULT CKvMidiStream::Load(IStream* stream, BOOL) { return LoadBlocks(stream); }
