// Creation, destruction, interfaces and block operations of a MIDI stream.
#include "midi4/midistream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/services.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/tempomap.h"

namespace {

// Builds and tears down the stream object and edits its set of blocks. An init routine first makes
// the block list and the heap that nodes and blocks are carved from; InsertBlock can then add
// blocks, each with a list of its own for node pointers. A clone holds no blocks: queries go
// through Root() and block edits are forwarded to the parent. Inserting or deleting a block also
// moves the matching entry in cursors_ and then renumbers, because events carry their block's
// index.
constexpr DWORD kFirstHeapBuffer = 8192;
constexpr UINT kStringConductor = 2821;
constexpr UINT kStringTrack1 = 2822;

HRESULT MakeNodeList(tKVLIST** list) {
  return KvList_CreateExZ(list, sizeof(void*), 16, 16, KVLIST_ANYTHREAD, 0, 0, 0);
}

// A null source gives an empty name, and a long one is cut so that the terminator still fits in
// the array.
void CopyName(WCHAR* to, LPCWSTR from) {
  int i = 0;
  for (; from && from[i] && i < kKvMidiBlockNameUnits - 1; ++i) to[i] = from[i];
  to[i] = 0;
}

}  // namespace

HRESULT MidiStreamCreateEmpty(IKVMidiStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The concrete pointer is needed because a CKvMidiStream** does not convert to an
  // IKVMidiStream**; the assignment below converts the object pointer itself.
  CKvMidiStream* s = nullptr;
  KV_RETURN_IF_FAILED(CKvMidiStream::CreateEmpty(&s));
  *out = s;
  return S_OK;
}

HRESULT CKvMidiStream::CreateEmpty(CKvMidiStream** out) { return Make(&CKvMidiStream::InitEmpty, out); }

HRESULT CKvMidiStream::CreateFileData(CKvMidiStream** out) { return Make(&CKvMidiStream::InitFileData, out); }

// The constructor starts the count at zero, so the smart pointer holds the first reference. If
// init fails, that reference goes on return and the destructor frees whatever storage was made; on
// success Detach passes it to the caller.
HRESULT CKvMidiStream::Make(HRESULT (CKvMidiStream::*init)(), CKvMidiStream** out) {
  *out = nullptr;
  PlatComPtr<CKvMidiStream> s(new (std::nothrow) CKvMidiStream);
  if (!s) return E_OUTOFMEMORY;
  const HRESULT hr = (s.get()->*init)();
  if (FAILED(hr)) return hr;
  *out = s.Detach();
  return S_OK;
}

// QueryOther answers this identifier with the object's own address and no AddRef, so the result
// must not be released and is good only while the caller's reference lasts.
CKvMidiStream* CKvMidiStream::From(IUnknown* object) {
  if (!object) return nullptr;
  void* p = nullptr;
  if (FAILED(object->QueryInterface(kIidKvMidiStreamObject, &p))) return nullptr;
  return static_cast<CKvMidiStream*>(p);  // not referenced: the caller holds the object
}

HRESULT CKvMidiStream::MakeStorage() {
  KV_RETURN_IF_FAILED(KvList_CreateExZ(&blocks_, sizeof(void*), 8, 8, KVLIST_ANYTHREAD, 0, 0, 0));
  return MIDIHeap_Create(&heap_, kFirstHeapBuffer);
}

HRESULT CKvMidiStream::InitEmpty() {
  KV_RETURN_IF_FAILED(MakeStorage());
  struct {
    UINT name;
    LONG channel;
  } const kBlocks[] = {{kStringConductor, -1}, {kStringTrack1, 0}};
  // Position -1 appends, so the conductor gets index 0 and the channel 0 track index 1.
  for (const auto& k : kBlocks) {
    tKVMIDIBLOCK templ{};
    CopyName(templ.name, Host_String(k.name));
    templ.channel = k.channel;
    LONG position = -1;
    KV_RETURN_IF_FAILED(InsertBlock(&position, &templ));
  }
  length_ = 0;
  // With no events yet this gives the one-bar minimum and sets the loop to it.
  RecomputeLength();
  return S_OK;
}

// A clone takes itself out of the parent's raw pointer list before it drops its reference to the
// parent, since that may be the last one and would destroy the list. It returns early because
// blocks and heap belong to the parent.
CKvMidiStream::~CKvMidiStream() {
  if (parent_) {
    auto& list = parent_->clones_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    parent_.Reset();
    return;
  }
  FreeBlocks();
  owner_.Reset();
}

// The event lists are not part of the heap, so they are destroyed one by one while the block
// records that point to them can still be read; the heap must go last. Null members are skipped,
// which lets a half-built stream come through here.
void CKvMidiStream::FreeBlocks() {
  cursors_.clear();
  if (blocks_) {
    for (LONG i = 0; i < blocks_->count; ++i) {
      auto* b = static_cast<tKVMIDIBLOCK**>(blocks_->items)[i];
      if (b->events) KvList_Destroy(b->events);
    }
    KvList_Destroy(blocks_);
    blocks_ = nullptr;
  }
  if (heap_) MIDIHeap_Destroy(heap_);  // every node and block at once
  heap_ = nullptr;
  lastEnding_ = nullptr;
}

HRESULT CKvMidiStream::QueryOther(REFIID iid, void** out) {
  if (iid == kIidKvMidiStreamObject) {
    *out = this;  // not referenced: the caller holds the stream
    return S_OK;
  }
  if (iid != IID_IKvReadMidiStream) return E_NOINTERFACE;
  *out = static_cast<IKVMidiStream*>(this);
  AddRef();
  return S_OK;
}

HRESULT CKvMidiStream::GetProxyLevel(DWORD* flags) {
  if (flags) *flags &= ~0x6u;
  return S_OK;
}

HRESULT CKvMidiStream::GetLength(LONGLONG* time) {
  if (!time) return E_POINTER;
  *time = Project_TicksToTime(Root()->length_);
  return S_OK;
}

HRESULT CKvMidiStream::GetStreamValue(LONGLONG* time) { return GetLength(time); }

LONGLONG CKvMidiStream::GetLengthTicks() { return Root()->length_; }

LONG CKvMidiStream::GetBlockCount() { return Root()->blocks_ ? Root()->blocks_->count : 0; }

// Blocks are not kept in order of start, so all are scanned, with the first one seeding the
// minimum. Without blocks *tick is left as it was.
HRESULT CKvMidiStream::GetStartTick(LONGLONG* tick) {
  CKvMidiStream* r = Root();
  if (!r->blocks_ || r->blocks_->count == 0) return S_FALSE;
  LONGLONG least = 0;
  for (LONG i = 0; i < r->blocks_->count; ++i) {
    const LONGLONG start = static_cast<tKVMIDIBLOCK**>(r->blocks_->items)[i]->start;
    if (i == 0 || start < least) least = start;
  }
  if (tick) *tick = least;
  return S_OK;
}

BOOL CKvMidiStream::IsNotFromFileData() { return Root()->fromFileData_ ? FALSE : TRUE; }

HRESULT CKvMidiStream::GetBlock(LONG index, tKVMIDIBLOCK** block) {
  CKvMidiStream* r = Root();
  if (block) *block = nullptr;
  if (!r->blocks_ || index < 0 || index >= r->blocks_->count) return S_FALSE;
  if (block) *block = static_cast<tKVMIDIBLOCK**>(r->blocks_->items)[index];
  return S_OK;
}

// Compares addresses only and does not read through block, so a pointer from another stream simply
// gives S_FALSE.
HRESULT CKvMidiStream::IsOwnBlock(const tKVMIDIBLOCK* block) {
  CKvMidiStream* r = Root();
  if (!block || !r->blocks_) return S_FALSE;
  for (LONG i = 0; i < r->blocks_->count; ++i)
    if (static_cast<tKVMIDIBLOCK**>(r->blocks_->items)[i] == block) return S_OK;
  return S_FALSE;
}

// The window is the stream length at the moment of the call; next event index and offset start at
// zero.
std::vector<tKVMIDICURSOR> CKvMidiStream::FreshCursors(size_t count) const {
  tKVMIDICURSOR c{};
  c.loop = 1;
  c.windowStart = 0;
  c.windowEnd = length_;
  return std::vector<tKVMIDICURSOR>(count, c);
}

void CKvMidiStream::StoreCursorCount() {
  // An insert or erase at the front shifts the old holder of the count. Inserting at 0 before two
  // cursors leaves the old 2 in slot 1, so all are cleared before slot 0 gets 3.
  for (auto& c : cursors_) c.count = 0;
  if (!cursors_.empty()) cursors_[0].count = static_cast<LONG>(cursors_.size());
}

HRESULT CKvMidiStream::InsertBlock(LONG* position, tKVMIDIBLOCK* templ) {
  if (!position || !templ) return E_POINTER;
  if (parent_) return parent_->InsertBlock(position, templ);
  void* mem = nullptr;
  KV_RETURN_IF_FAILED(MIDIHeap_Alloc(heap_, &mem, sizeof(tKVMIDIBLOCK)));
  auto* b = static_cast<tKVMIDIBLOCK*>(mem);
  *b = *templ;
  b->name[kKvMidiBlockNameUnits - 1] = 0;
  b->heap = heap_;
  // A block's nodes must come from this stream's heap, so it starts empty.
  b->events = nullptr;
  b->eventCount = 0;
  b->owned = 1;
  HRESULT hr = MakeNodeList(&b->events);
  // With two blocks, -1 and 5 both become 2, which appends; 0 to 2 are taken as given.
  const LONG at = (*position < 0 || *position > blocks_->count) ? blocks_->count : *position;
  if (SUCCEEDED(hr)) hr = KvList_InsertPtr(blocks_, at, b);
  // The block is not in the list yet, so undoing takes only its event list and its heap memory.
  if (FAILED(hr)) {
    if (b->events) KvList_Destroy(b->events);
    MIDIHeap_Free(heap_, b);
    return hr;
  }
  tKVMIDICURSOR fresh = FreshCursors(1)[0];
  // The cursor goes in at the block's own index to keep the two sequences parallel; the min keeps
  // the iterator in range if there are fewer cursors than blocks.
  cursors_.insert(cursors_.begin() + std::min<size_t>(at, cursors_.size()), fresh);
  StoreCursorCount();
  *position = at;
  // Must come before the copy back, so the template receives the final index. The length needs no
  // update, as a new block has no events.
  Renumber(0);
  *templ = *b;
  return S_OK;
}

HRESULT CKvMidiStream::DeleteBlock(LONG index) {
  if (parent_) return parent_->DeleteBlock(index);
  tKVMIDIBLOCK* b = nullptr;
  if (GetBlock(index, &b) != S_OK) return S_FALSE;
  bool lastWasHere = false;
  for (LONG i = 0; i < b->events->count; ++i) {
    tKVMIDINODE* n = MidiBlock_Node(b, i);
    // Noted before the node is freed. If the latest end lies in another block, the stream length
    // stays as it is.
    lastWasHere |= n == lastEnding_;
    MIDIHeap_Free(heap_, n);
  }
  KvList_Destroy(b->events);
  KvList_DeleteList(blocks_, index, 1, FALSE);
  MIDIHeap_Free(heap_, b);
  if (static_cast<size_t>(index) < cursors_.size()) cursors_.erase(cursors_.begin() + index);
  StoreCursorCount();
  Renumber(index);
  // The latest end may have left with the block; never keep a pointer into freed nodes.
  if (lastWasHere) {
    lastEnding_ = nullptr;
    RecomputeLength();
  }
  return S_OK;
}

// Rewrites index and block number from the given place on; nodes before it have not shifted. It
// also brings eventCount in line with the list.
void CKvMidiStream::RenumberNodes(tKVMIDIBLOCK* b, LONG from) {
  for (LONG i = std::max<LONG>(from, 0); i < b->events->count; ++i) {
    tKVMIDINODE* n = MidiBlock_Node(b, i);
    n->index = static_cast<DWORD>(i);
    n->event->block = static_cast<DWORD>(b->index);
  }
  b->eventCount = b->events->count;
}

void CKvMidiStream::Renumber(LONG fromBlock) {
  for (LONG i = std::max<LONG>(fromBlock, 0); i < blocks_->count; ++i) {
    auto* b = static_cast<tKVMIDIBLOCK**>(blocks_->items)[i];
    b->index = i;
    RenumberNodes(b, 0);
  }
}

WORD CKvMidiStream::GetChannelMask() {
  CKvMidiStream* r = Root();
  WORD mask = 0;
  for (LONG i = 0; i < r->GetBlockCount(); ++i) {
    auto* b = static_cast<tKVMIDIBLOCK**>(r->blocks_->items)[i];
    for (LONG j = 0; j < b->events->count; ++j) {
      const tKVMIDIEVENT* e = MidiBlock_Event(b, j);
      const BYTE status = MidiEvent_Status(*e);
      // Only statuses 0x80 to 0xEF carry a channel in the low four bits: 0x93 sets bit 3, giving
      // 0x0008.
      if (!MidiEvent_IsLong(*e) && status >= 0x80 && status < 0xF0) mask |= static_cast<WORD>(1u << (status & 0x0F));
    }
  }
  return mask;
}

HRESULT CKvMidiStream::InitFileData() {
  KV_RETURN_IF_FAILED(MakeStorage());
  fromFileData_ = 1;
  RecomputeLength();
  return S_OK;
}

void CKvMidiStream::SetFileLength(LONGLONG ticks) {
  // Unlike RecomputeLength this does not round to whole bars. Inserting an event with a new latest
  // end recomputes the length and replaces this value, so the file's length has to be set after
  // its events.
  length_ = std::max(ticks, kKvMidiTicksPerBar);
  ResetLoopToLength();
}

HRESULT CKvMidiStream::CopyData(IUnknown* owner, CKvMidiStream** out) {
  *out = nullptr;
  CKvMidiStream* from = Root();
  PlatComPtr<CKvMidiStream> s;
  KV_RETURN_IF_FAILED(CreateFileData(s.put()));
  HRESULT hr = S_OK;
  for (LONG i = 0; SUCCEEDED(hr) && i < from->GetBlockCount(); ++i) {
    const tKVMIDIBLOCK* b = static_cast<tKVMIDIBLOCK**>(from->blocks_->items)[i];
    tKVMIDIBLOCK templ = *b;
    templ.events = nullptr;
    LONG position = -1;
    hr = s->InsertBlock(&position, &templ);
    tKVMIDIBLOCK* mine = nullptr;
    if (SUCCEEDED(hr)) s->GetBlock(position, &mine);
    for (LONG j = 0; SUCCEEDED(hr) && j < b->events->count; ++j) {
      // Giving the current count as position appends, which keeps the source order within a tick;
      // a search for the place could reorder events there.
      LONG at = mine->events->count;
      hr = s->InsertEvent(&at, mine, MidiBlock_Event(b, j));
    }
  }
  if (FAILED(hr)) return hr;
  // The copy's loop is the data's, on the data's length.
  s->length_ = from->length_;
  // Blocks and length come from the root, but the loop is read from this object, so a reader with
  // its own loop passes that on. SetLoop wants a length, hence end minus start.
  const LONGLONG loopLength = loopEnd_ - loopStart_;
  s->SetLoop(loop_, &loopStart_, &loopLength);
  s->owner_ = PlatComPtr<IUnknown>(owner);
  *out = s.Detach();
  return S_OK;
}
