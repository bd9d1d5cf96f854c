// Reading a MIDI stream: the loop region, the per-block cursors, the merge
// of all blocks in time order, the event filter and clones.
#include <algorithm>
#include <new>

#include "midi4/midistream.h"
#include "tarnk/core/errors/kvresult.h"

bool MidiFilter_HasSource(const tKVMIDIFILTER& f, DWORD source) {
  return source < 256 && (f.sources[source >> 6] >> (source & 63) & 1) != 0;
}

namespace {

// Whether a read with this kind mask takes the event at all.
bool KindWanted(const tKVMIDIEVENT& e, DWORD mask) {
  if (MidiEvent_IsLong(e)) {
    const BYTE kind = MidiEvent_LongKind(e);
    if (kind == 0xF0 || kind == 0xF7) return (mask & KVMIDIREAD_SYSEX) != 0;
    if (kind == 0xFF) return (mask & KVMIDIREAD_META) != 0;
    return true;
  }
  const BYTE status = MidiEvent_Status(e);
  if (status >= 0x80 && status < 0xF0) return (mask & KVMIDIREAD_CHANNEL) != 0;
  return true;
}

// The filter's kind flag for a short message.
WORD KindFlag(const tKVMIDIEVENT& e) {
  const BYTE status = MidiEvent_Status(e);
  switch (status & 0xF0) {
    case 0x90: return KVMIDIFILTER_NOTEON;
    case 0xA0: return KVMIDIFILTER_POLYPRESSURE;
    case 0xB0: return ((e.message >> 8) & 0x7F) >= 121 ? KVMIDIFILTER_CHANNELMODE : KVMIDIFILTER_CONTROLLER;
    case 0xC0: return KVMIDIFILTER_PROGRAM;
    case 0xD0: return KVMIDIFILTER_CHANNELPRESSURE;
    case 0xE0: return KVMIDIFILTER_PITCHBEND;
    case 0xF0: return status >= 0xF8 ? KVMIDIFILTER_REALTIME : status >= 0xF2 ? KVMIDIFILTER_SYSTEMCOMMON : 0;
    default: return 0;
  }
}

}  // namespace

HRESULT CKvMidiStream::SetLoop(BOOL on, const LONGLONG* start, const LONGLONG* length) {
  loop_ = on ? 1 : 0;
  const LONGLONG streamLength = std::max(Root()->length_, kKvMidiTicksPerBar);
  if (start && *start >= 0) {
    loopEnd_ += *start - loopStart_;
    loopStart_ = *start;
  }
  loopStart_ = std::clamp<LONGLONG>(loopStart_, 0, streamLength - KVTEMPO_TICKSPERQUARTER);
  if (length && *length > 1) loopEnd_ = loopStart_ + *length;
  loopEnd_ = std::min(std::max(loopEnd_, loopStart_ + KVTEMPO_TICKSPERQUARTER), streamLength);
  for (auto& c : cursors_) {
    c.loop = loop_;
    c.windowStart = loopStart_;
    c.windowEnd = loopEnd_;
  }
  for (CKvMidiStream* clone : clones_) clone->SetLoop(on, start, length);
  return S_OK;
}

// A clone answers its own loop: it follows every loop change of its parent
// and may have been given one of its own, which is the one it reads with.
HRESULT CKvMidiStream::GetLoop(LONGLONG* start, LONGLONG* length) {
  if (start) *start = loopStart_;
  if (length) *length = loopEnd_ - loopStart_;
  return S_OK;
}

BOOL CKvMidiStream::IsLoopOff() { return loop_ ? FALSE : TRUE; }

HRESULT CKvMidiStream::SetCallback(FilterProc proc, void* context) {
  callback_ = proc;
  callbackContext_ = context;
  return S_OK;
}

HRESULT CKvMidiStream::CallCallback() {
  if (!callback_) return S_FALSE;
  DWORD more = 0;
  callback_(callbackContext_, nullptr, &more);
  return S_OK;
}

HRESULT CKvMidiStream::Drain() {
  if (!callback_) return S_FALSE;
  for (;;) {
    DWORD more = 1;
    const LONG answer = callback_(callbackContext_, nullptr, &more);
    if (more == 0) return S_FALSE;
    if (answer == 1) return S_OK;
  }
}

bool MidiFilter_Accepts(const tKVMIDIFILTER& f, const tKVMIDIEVENT& e) {
  if (f.sourcesInUse && MidiFilter_HasSource(f, e.source)) return false;
  if (MidiEvent_IsLong(e)) return !((f.kinds & KVMIDIFILTER_SYSEX) && MidiEvent_LongKind(e) == 0xF0);
  const BYTE status = MidiEvent_Status(e);
  if (status >= 0x80 && status < 0xF0 && (f.channels >> (status & 0x0F) & 1)) return false;
  return (f.kinds & KindFlag(e)) == 0;
}

bool CKvMidiStream::Accept(const tKVMIDIEVENT& e) {
  if (!MidiFilter_Accepts(filter_, e)) return false;
  return callback_ ? callback_(callbackContext_, &e, nullptr) == 1 : true;
}

HRESULT CKvMidiStream::SaveReadPlace(ReadPlace* place) const {
  try {
    place->cursors.assign(cursors_.begin(), cursors_.end());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  place->position = position_;
  place->lastRead = lastRead_;
  place->pending = pending_;
  return S_OK;
}

// The block count cannot change under a reader (the track's lock is held
// around reads and edits), so the cursors saved still fit.
void CKvMidiStream::RestoreReadPlace(const ReadPlace& place) {
  if (place.cursors.size() == cursors_.size()) std::copy(place.cursors.begin(), place.cursors.end(), cursors_.begin());
  position_ = place.position;
  lastRead_ = place.lastRead;
  pending_ = place.pending;
}

LONG CKvMidiStream::ReadableBlocks() { return std::min<LONG>(GetBlockCount(), static_cast<LONG>(cursors_.size())); }

void CKvMidiStream::ReadRange(LONG* first, LONG* end) {
  const LONG readable = ReadableBlocks();
  if (onlyBlock_ < 0) {
    *first = 0;
    *end = readable;
    return;
  }
  *first = std::min(onlyBlock_, readable);
  *end = std::min(onlyBlock_ + 1, readable);
}

// Back to the start of the window one loop later; a block whose events all
// lie before the window gives nothing more.
void CKvMidiStream::WrapCursor(tKVMIDICURSOR& c, const tKVMIDIBLOCK* b) const {
  LONG i = 0;
  while (i < b->events->count && MidiBlock_Event(b, i)->time < c.windowStart) ++i;
  c.index = i;
  c.offset += c.windowEnd - c.windowStart;
}

// One event on; at the end of the block or the window the cursor wraps with
// the loop on and is spent without it.
void CKvMidiStream::StepCursor(tKVMIDICURSOR& c, const tKVMIDIBLOCK* b) const {
  ++c.index;
  if (c.index < b->events->count && MidiBlock_Event(b, c.index)->time < c.windowEnd) return;
  if (c.loop)
    WrapCursor(c, b);
  else
    c.index = b->events->count;
}

const tKVMIDIEVENT* CKvMidiStream::NextEvent(DWORD mask, LONGLONG* offset, BOOL advance) {
  CKvMidiStream* r = Root();
  const tKVMIDIEVENT* best = nullptr;
  LONG bestBlock = -1;
  LONGLONG bestAt = 0;
  LONG first = 0, end = 0;
  ReadRange(&first, &end);
  for (LONG i = first; i < end; ++i) {
    tKVMIDICURSOR& c = cursors_[i];
    const tKVMIDIBLOCK* b = static_cast<tKVMIDIBLOCK**>(r->blocks_->items)[i];
    if (b->start + b->length < c.windowStart || b->start >= c.windowEnd) continue;
    // One wrap at most per look: a block whose events the mask refuses everywhere gives nothing now.
    int wraps = 0;
    const tKVMIDIEVENT* candidate = nullptr;
    while (c.index < b->events->count) {
      const tKVMIDIEVENT* e = MidiBlock_Event(b, c.index);
      if (e->time > c.windowEnd) {
        if (!c.loop || wraps++) {
          if (!c.loop) c.index = b->events->count;
          break;
        }
        WrapCursor(c, b);
        continue;
      }
      if (!KindWanted(*e, mask)) {
        const LONGLONG before = c.offset;
        StepCursor(c, b);
        if (c.offset != before && wraps++) break;
        continue;
      }
      candidate = e;
      break;
    }
    if (!candidate) continue;
    const LONGLONG at = static_cast<LONGLONG>(candidate->time) + c.offset;
    if (!best || at < bestAt) {
      best = candidate;
      bestBlock = i;
      bestAt = at;
    }
  }
  if (!best) return nullptr;
  if (offset) *offset = cursors_[bestBlock].offset;
  if (advance) StepCursor(cursors_[bestBlock], static_cast<tKVMIDIBLOCK**>(r->blocks_->items)[bestBlock]);
  return best;
}

HRESULT CKvMidiStream::Seek(LONGLONG position, DWORD kindMask) {
  CKvMidiStream* r = Root();
  position_ = position;
  const LONGLONG loopLength = loopEnd_ - loopStart_;
  LONGLONG at = position;
  if (loop_ && loopLength > 0) at = ((position % loopLength) + loopLength) % loopLength;
  LONG first = 0, end = 0;
  ReadRange(&first, &end);
  for (LONG i = first; i < end; ++i) {
    tKVMIDICURSOR& c = cursors_[i];
    const tKVMIDIBLOCK* b = static_cast<tKVMIDIBLOCK**>(r->blocks_->items)[i];
    c.index = 0;
    c.offset = -loopStart_;
    // Every block is placed, whatever its start: a block left at its first
    // event would give the events before the loop at negative reading times.
    const LONGLONG firstOffset = c.offset;
    while (c.index < b->events->count &&
           static_cast<LONGLONG>(MidiBlock_Event(b, c.index)->time) + c.offset < at) {
      StepCursor(c, b);
      if (c.offset - firstOffset > loopLength) break;  // nothing at or after the position in one pass
    }
  }
  // Step over what the filter refuses, at most one loop past the position.
  pending_ = 0;
  for (;;) {
    LONGLONG off = 0;
    const tKVMIDIEVENT* e = NextEvent(kindMask, &off, FALSE);
    if (!e) break;
    if (Accept(*e)) {
      pending_ = 1;
      break;
    }
    if (loop_ && static_cast<LONGLONG>(e->time) + off >= at + loopLength) break;
    NextEvent(kindMask, nullptr, TRUE);
  }
  lastRead_ = position;
  return S_OK;
}

HRESULT CKvMidiStream::ReadEvent(const tKVMIDIEVENT** event, LONGLONG* offset, BOOL advance, DWORD kindMask) {
  if (event) *event = nullptr;
  if (!pending_ && advance) return S_FALSE;
  // Every event refused once is as far as a search may go: with the loop on it would come round again.
  LONG budget = 1;
  CKvMidiStream* r = Root();
  LONG first = 0, end = 0;
  ReadRange(&first, &end);
  for (LONG i = first; i < end; ++i) budget += static_cast<tKVMIDIBLOCK**>(r->blocks_->items)[i]->events->count;
  while (budget-- > 0) {
    LONGLONG off = 0;
    const tKVMIDIEVENT* e = NextEvent(kindMask, &off, FALSE);
    if (!e) return S_FALSE;
    if (!Accept(*e)) {
      NextEvent(kindMask, nullptr, TRUE);
      continue;
    }
    if (advance) {
      NextEvent(kindMask, nullptr, TRUE);
      position_ = static_cast<LONGLONG>(e->time) + off;
    }
    if (event) *event = e;
    if (offset) *offset = off;
    return S_OK;
  }
  return S_FALSE;
}

HRESULT CKvMidiStream::Clone(IKVMidiStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (copiesOnClone_) {
    CKvMidiStream* copy = nullptr;
    KV_RETURN_IF_FAILED(CopyData(static_cast<IKVMidiStream*>(this), &copy));
    *out = copy;
    return S_OK;
  }
  if (parent_) return parent_->Clone(out);
  auto* c = new (std::nothrow) CKvMidiStream;
  if (!c) return E_OUTOFMEMORY;
  c->parent_ = PlatComPtr<CKvMidiStream>(this);
  c->cursors_ = cursors_;
  c->position_ = position_;
  c->filter_ = filter_;
  c->loop_ = loop_;
  c->loopStart_ = loopStart_;
  c->loopEnd_ = loopEnd_;
  c->callback_ = callback_;
  c->callbackContext_ = callbackContext_;
  try {
    clones_.push_back(c);
  } catch (const std::bad_alloc&) {
    c->parent_ = nullptr;
    delete c;
    return E_OUTOFMEMORY;
  }
  c->AddRef();
  *out = c;
  return S_OK;
}

HRESULT CKvMidiStream::CloneBlock(LONG block, IKVMidiStream** out) {
  KV_RETURN_IF_FAILED(Clone(out));
  auto* reader = static_cast<CKvMidiStream*>(*out);
  reader->onlyBlock_ = block < 0 ? -1 : block;
  reader->copiesOnClone_ = 1;
  return S_OK;
}
