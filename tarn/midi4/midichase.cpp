// Chase: collecting the state a stream has built up to a position, and
// the list of messages that recreates it.
#include "midi4/midichase.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "midi4/midistream.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

std::atomic<LONG> g_programChangesAsState{0};

constexpr DWORD kChaseReadMask = KVMIDIREAD_CHANNEL | KVMIDIREAD_SYSEX;
// Pass 1 keeps what is state; pass 2 only what must be replayed in order.
constexpr WORD kStateKinds = KVMIDIFILTER_NOTEON | KVMIDIFILTER_CHANNELMODE | KVMIDIFILTER_SYSTEMCOMMON |
                             KVMIDIFILTER_REALTIME;
constexpr WORD kOrderedKinds = KVMIDIFILTER_NOTEON | KVMIDIFILTER_POLYPRESSURE | KVMIDIFILTER_CHANNELPRESSURE |
                               KVMIDIFILTER_PITCHBEND | KVMIDIFILTER_CHANNELMODE | KVMIDIFILTER_SYSTEMCOMMON |
                               KVMIDIFILTER_REALTIME;

// Parameter-number selections and their increments depend on order.
bool IsParameterController(BYTE controller) { return controller >= 96 && controller <= 101; }
BYTE Data1(const tKVMIDIEVENT& e) { return static_cast<BYTE>(e.message >> 8 & 0x7F); }
bool IsSysex(const tKVMIDIEVENT& e) { return MidiEvent_LongKind(e) == 0xF0; }

// The table slot of a state message; -1 when it is not kept as state.
int TableSlot(const tKVMIDIEVENT& e, bool programAsState) {
  const BYTE status = MidiEvent_Status(e);
  const int c = status & 0x0F;
  switch (status & 0xF0) {
    case 0xA0: return kKvMidiChasePolyPressureSlot + c * 128 + Data1(e);
    case 0xB0: return IsParameterController(Data1(e)) ? -1 : c * 128 + Data1(e);
    case 0xC0: return programAsState ? kKvMidiChaseProgramSlot + c : -1;
    case 0xD0: return kKvMidiChaseChannelPressureSlot + c;
    case 0xE0: return kKvMidiChasePitchBendSlot + c;
    default: return -1;
  }
}

bool EarlierTime(const tKVMIDIEVENT* a, const tKVMIDIEVENT* b) { return a->time < b->time; }

// During pass 2 only controllers 96-101 pass among controllers; the
// reader's own callback is asked first and its refusal stands.
struct OrderedPass {
  IKVMidiStream::FilterProc previous;
  void* previousContext;
  static LONG STDMETHODCALLTYPE Accept(void* context, const tKVMIDIEVENT* e, DWORD* more) {
    const auto* self = static_cast<const OrderedPass*>(context);
    if (self->previous) {
      const LONG answer = self->previous(self->previousContext, e, more);
      if (!e || answer != 1) return answer;
    } else if (!e) {
      if (more) *more = 0;
      return 1;
    }
    if (!MidiEvent_IsLong(*e) && (MidiEvent_Status(*e) & 0xF0) == 0xB0 && !IsParameterController(Data1(*e))) return 0;
    return 1;
  }
};

// Reads from `from` to `to` (inclusive) and hands every event read to `take`.
template <class Take>
void ReadRange(CKvMidiStream* reader, LONGLONG from, LONGLONG to, Take take) {
  reader->Seek(from, kChaseReadMask);
  const tKVMIDIEVENT* e = nullptr;
  LONGLONG delta = 0;
  while (reader->ReadEvent(&e, &delta, TRUE, kChaseReadMask) == S_OK && e) {
    if (static_cast<LONGLONG>(e->time) + delta > to) break;
    take(e);
  }
}

// Pass 1: the latest state message of each slot goes into the table; the
// order-dependent messages are only counted. The filled slots are then
// compacted to the front in slot order. Returns the number of list entries
// the whole chase needs.
LONG ChaseCollect(CKvMidiStream* reader, LONGLONG from, LONGLONG to, const tKVMIDIEVENT** table, LONG* tableCount,
                  bool programAsState) {
  LONG count = 0;
  ReadRange(reader, from, to, [&](const tKVMIDIEVENT* e) {
    if (MidiEvent_IsLong(*e)) {
      if (IsSysex(*e)) ++count;
      return;
    }
    const BYTE status = MidiEvent_Status(*e);
    if (status < 0xA0 || status >= 0xF0) return;
    const int slot = TableSlot(*e, programAsState);
    if (slot < 0) {
      ++count;  // a parameter selection, or a program change replayed in order
      return;
    }
    if (!table[slot]) ++count;
    table[slot] = e;
  });
  LONG n = 0;
  for (int i = 0; i < kKvMidiChaseSlots; ++i)
    if (table[i]) table[n++] = table[i];
  *tableCount = n;
  return count;
}

}  // namespace

void MidiChase_SetProgramChangesAsState(BOOL on) { g_programChangesAsState = on ? 1 : 0; }
BOOL MidiChase_ProgramChangesAsState() { return g_programChangesAsState.load() ? TRUE : FALSE; }

void MidiChase_Free(tKVMIDICHASE* chase) {
  std::free(chase->list);
  *chase = tKVMIDICHASE{};
}

HRESULT MidiChase_Read(tKVMIDICHASE* chase, const tKVMIDIEVENT** event, LONGLONG* delta) {
  if (event) *event = nullptr;
  if (MidiChase_IsDone(chase)) return S_FALSE;
  if (event) *event = chase->list[chase->readIndex];
  if (delta) *delta = chase->position;
  ++chase->readIndex;
  return S_OK;
}

HRESULT MidiChase_Prepare(tKVMIDICHASE* chase, IKVMidiStream* stream, LONGLONG position, BOOL reset) {
  CKvMidiStream* reader = CKvMidiStream::From(stream);
  if (!chase) return E_POINTER;
  if (!reader) return E_NOINTERFACE;
  if (reset) MidiChase_Free(chase);

  // Positions are taken within one pass of the loop: a whole number of
  // loops has nothing to chase.
  LONGLONG loopStart = 0, loopLength = 0;
  reader->GetLoop(&loopStart, &loopLength);
  LONGLONG to = position;
  if (loopLength > 0) to = ((position % loopLength) + loopLength) % loopLength;
  if (chase->list && chase->position == to) return S_OK;
  if (to == 0) {
    MidiChase_Free(chase);
    return S_OK;
  }
  LONGLONG from = 0;
  if (chase->list && to > chase->position) {
    from = chase->position + 1;
  } else if (chase->list) {
    // Going back: the entries kept for later positions may have replaced
    // earlier values that are no longer in the list, so rebuild from 0.
    MidiChase_Free(chase);
  }

  const bool programAsState = MidiChase_ProgramChangesAsState() != FALSE;
  auto** table = static_cast<const tKVMIDIEVENT**>(std::calloc(kKvMidiChaseSlots, sizeof(tKVMIDIEVENT*)));
  CKvMidiStream::ReadPlace place;
  if (!table || FAILED(reader->SaveReadPlace(&place))) {
    std::free(table);
    MidiChase_Free(chase);
    return E_OUTOFMEMORY;
  }

  const BOOL loopWasOn = reader->IsLoopOff() ? FALSE : TRUE;
  tKVMIDIFILTER savedFilter{};
  reader->GetFilter(&savedFilter);
  OrderedPass ordered{};
  reader->GetCallback(&ordered.previous, &ordered.previousContext);
  reader->SetLoop(FALSE, nullptr, nullptr);

  HRESULT hr = S_OK;
  tKVMIDIFILTER f = savedFilter;
  f.kinds = kStateKinds;
  reader->SetFilter(f);
  LONG tableCount = 0;
  const LONG needed = ChaseCollect(reader, from, to, table, &tableCount, programAsState);
  if (needed > 0) {
    const LONG old = chase->list ? chase->count : 0;
    const size_t bytes = (static_cast<size_t>(needed) + old + 1) * sizeof(tKVMIDIEVENT*);
    auto** list = static_cast<const tKVMIDIEVENT**>(std::calloc(1, bytes));
    if (!list) {
      MidiChase_Free(chase);
      hr = E_OUTOFMEMORY;
    } else {
      if (old) std::memcpy(list, chase->list, old * sizeof(tKVMIDIEVENT*));
      LONG n = old;
      f.kinds = kOrderedKinds | (programAsState ? KVMIDIFILTER_PROGRAM : 0);
      reader->SetFilter(f);
      reader->SetCallback(&OrderedPass::Accept, &ordered);
      const LONG room = old + needed;
      ReadRange(reader, from, to, [&](const tKVMIDIEVENT* e) {
        if (n >= room) return;
        if (MidiEvent_IsLong(*e) ? IsSysex(*e) : TableSlot(*e, programAsState) < 0) list[n++] = e;
      });
      for (LONG i = 0; i < tableCount && n < room; ++i) list[n++] = table[i];
      // Stable, so messages at one tick keep their order: selections before the data they select.
      std::stable_sort(list, list + n, EarlierTime);
      std::free(chase->list);
      chase->list = list;
      chase->bytes = static_cast<DWORD>(bytes);
      chase->count = n;
    }
  }
  if (SUCCEEDED(hr)) chase->position = to;
  std::free(table);
  reader->SetLoop(loopWasOn, nullptr, nullptr);
  reader->SetFilter(savedFilter);
  reader->SetCallback(ordered.previous, ordered.previousContext);
  reader->RestoreReadPlace(place);
  return hr;
}
