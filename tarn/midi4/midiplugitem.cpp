// Stored events to plug-in items and back.
#include "midi4/midiplugitem.h"

#include <algorithm>
#include <cstring>

#include "platform/com/taskmem.h"

namespace {

// Converts both ways between a block's stored MIDI messages and the records a plug-in reads and
// writes. Reading takes two steps: one decides whether the message at an index is an item's handle
// and how far the item reaches, the next turns that span into a record, so a span is valid only
// while the block's events keep their indexes. Writing turns a record into raw stored messages for
// the caller to insert, or into words and bytes to send live. Nothing is kept between calls; both
// directions must agree on which data slot belongs to which controller.
constexpr BYTE kBankMsb = 0, kBankLsb = 32, kDataMsb = 6, kDataLsb = 38;
constexpr BYTE kNrpnMsb = 99, kNrpnLsb = 98, kRpnMsb = 101, kRpnLsb = 100;

BYTE D1(const tKVMIDIEVENT& e) { return static_cast<BYTE>(e.message >> 8 & 0x7F); }
BYTE D2(const tKVMIDIEVENT& e) { return static_cast<BYTE>(e.message >> 16 & 0x7F); }

// Gives null for an index outside the block, so the grouping code can probe neighbours on either
// side without checking bounds first.
const tKVMIDIEVENT* At(const tKVMIDIBLOCK* b, LONG i) {
  return i >= 0 && i < b->events->count ? MidiBlock_Event(b, i) : nullptr;
}

bool IsCc(const tKVMIDIEVENT* e, BYTE channel, BYTE number) {
  return e && MidiItem_IsController(*e, channel) && MidiItem_Controller(*e) == number;
}

// A parameter-number group opened at i: the other number controller, then the two data entries.
LONG GroupEnd(const tKVMIDIBLOCK* b, LONG i, BYTE channel, BYTE other) {
  // Each step is optional but the order is fixed, so the result lies between i and i + 3. With 99,
  // 98, 6, 38 from index 0 the end is 3; with 99, 38 it is 1; with 99, 38, 6 it is still 1,
  // because 6 no longer fits after 38.
  LONG last = i;
  if (IsCc(At(b, last + 1), channel, other)) ++last;
  if (IsCc(At(b, last + 1), channel, kDataMsb)) ++last;
  if (IsCc(At(b, last + 1), channel, kDataLsb)) ++last;
  return last;
}

// Zero stands for a status with no plug-in kind, such as the 0xF0 range, and makes MidiItem_At
// refuse the event.
DWORD ShortKind(BYTE status) {
  switch (status & 0xF0) {
    case 0x80: return KVPLUGEV_NOTEOFF;
    case 0x90: return KVPLUGEV_NOTE;
    case 0xA0: return KVPLUGEV_POLYPRESSURE;
    case 0xB0: return KVPLUGEV_CONTROLLER;
    case 0xC0: return KVPLUGEV_PROGRAM;
    case 0xD0: return KVPLUGEV_CHANPRESSURE;
    case 0xE0: return KVPLUGEV_PITCHBEND;
    default: return 0;
  }
}

// The opener of the parameter-number group that takes event i as a member, or -1.
LONG MemberOf(const tKVMIDIBLOCK* b, LONG i) {
  // A group has at most four messages, so its opener is at most three back. For 99, 98, 6, 38 at 0
  // to 3 and i = 3, index 2 opens nothing, index 1 reaches 3, and the recursive call then finds
  // the real opener, 0.
  for (LONG k = i - 1; k >= 0 && k >= i - 3; --k) {
    const tKVMIDIEVENT* e = At(b, k);
    if (!e || MidiEvent_IsLong(*e) || (MidiEvent_Status(*e) & 0xF0) != 0xB0) return -1;
    const BYTE n = MidiItem_Controller(*e);
    const BYTE ch = MidiEvent_Status(*e) & 0x0F;
    LONG last = -1;
    if (n == kNrpnMsb || n == kNrpnLsb) last = GroupEnd(b, k, ch, n == kNrpnMsb ? kNrpnLsb : kNrpnMsb);
    if (n == kRpnMsb || n == kRpnLsb) last = GroupEnd(b, k, ch, n == kRpnMsb ? kRpnLsb : kRpnMsb);
    if (last >= i) {
      // k itself may be the second number controller of an earlier opener.
      const LONG outer = MemberOf(b, k);
      return outer >= 0 ? outer : k;
    }
  }
  return -1;
}

}  // namespace

// Leaves the span untouched when index i has no event; on other refusals the span has been
// overwritten, so use it only after true.
bool MidiItem_At(const tKVMIDIBLOCK* b, LONG i, bool bankGrouping, tKVMIDIITEMSPAN* span) {
  const tKVMIDIEVENT* e = At(b, i);
  if (!e) return false;
  *span = tKVMIDIITEMSPAN{i, i, i, 0};
  if (MidiEvent_IsLong(*e)) {
    switch (MidiEvent_LongKind(*e)) {
      case 0xF0: span->kind = KVPLUGEV_SYSEX; break;
      case 0xF7: span->kind = KVPLUGEV_SYSEXCONT; break;
      case 0xFF: span->kind = KVPLUGEV_META; break;
      default: return false;  // an empty long message is nothing a plug-in can see
    }
    return true;
  }
  const BYTE status = MidiEvent_Status(*e);
  const BYTE ch = status & 0x0F;
  span->kind = ShortKind(status);
  if (!span->kind) return false;
  if (span->kind == KVPLUGEV_CONTROLLER) {
    // Must come before the number checks: in 99, 98, 6 the 98 would otherwise open a second item
    // inside the first.
    if (MemberOf(b, i) >= 0) return false;
    const BYTE n = MidiItem_Controller(*e);
    if (n == kNrpnMsb || n == kNrpnLsb) {
      span->kind = KVPLUGEV_NRPN;
      span->last = GroupEnd(b, i, ch, n == kNrpnMsb ? kNrpnLsb : kNrpnMsb);
    } else if (n == kRpnMsb || n == kRpnLsb) {
      span->kind = KVPLUGEV_RPN;
      span->last = GroupEnd(b, i, ch, n == kRpnMsb ? kRpnLsb : kRpnMsb);
    } else if (bankGrouping && (n == kBankMsb || n == kBankLsb)) {
      // With grouping, a bank select is reached only through the program change after it, never by
      // a handle of its own.
      return false;
    }
  } else if (span->kind == KVPLUGEV_PROGRAM && bankGrouping) {
    span->kind = KVPLUGEV_BANKPROGRAM;
    // Takes up to two bank selects directly before the program change, on its channel and in
    // either order. With controller 0 at index 4, 32 at 5 and the program at 6, first becomes 4
    // while main and last stay 6.
    for (int k = 0; k < 2; ++k) {
      const tKVMIDIEVENT* before = At(b, span->first - 1);
      if (IsCc(before, ch, kBankMsb) || IsCc(before, ch, kBankLsb)) --span->first;
    }
  }
  return true;
}

LONG MidiItem_NextFrom(const tKVMIDIBLOCK* b, LONG i, bool bankGrouping) {
  tKVMIDIITEMSPAN span;
  // A negative index starts at 0. Each index is tested in turn, since group members and refused
  // messages have no handle.
  for (LONG k = std::max<LONG>(i, 0); k < b->events->count; ++k)
    if (MidiItem_At(b, k, bankGrouping, &span)) return k;
  return b->events->count;
}

// Expects a span that MidiItem_At accepted for this block; the indexes are not checked again.
void MidiItem_Fill(const tKVMIDIBLOCK* b, const tKVMIDIITEMSPAN& span, IUnknown* port, tKVMIDIPLUGINEVENT* out) {
  *out = tKVMIDIPLUGINEVENT{};
  const tKVMIDIEVENT& m = *MidiBlock_Event(b, span.main);
  out->kind = span.kind;
  out->flags = (m.flags & KVMIDIEVENT_SELECTED) ? KVPLUGITEM_SELECTED : 0;
  out->port = port;
  out->block = const_cast<tKVMIDIBLOCK*>(b);
  out->time = m.time;
  out->timeFormat = KVPLUG_TIMEFORMAT_TICKS;
  if (span.kind & KVPLUGEV_LONGKINDS) {
    const DWORD n = MidiEvent_LongLength(m);
    const BYTE* bytes = MidiEvent_Bytes(m);
    DWORD length = n - 1;  // the leading byte stays behind
    // A whole system-exclusive message leaves out its closing F7, which inserting puts back;
    // a continuation packet is handed over as it is stored.
    if (span.kind == KVPLUGEV_SYSEX && length > 0 && bytes[n - 1] == 0xF7) --length;
    out->length = length;
    out->longData = nullptr;
    if (length) {
      // If the allocation fails, longData stays null while length keeps the count, so a reader has
      // to test the pointer.
      out->longData = static_cast<BYTE*>(CoTaskMemAlloc(length));
      if (out->longData) std::memcpy(out->longData, bytes + 1, length);
    }
    return;
  }
  out->channel = MidiEvent_Status(m) & 0x0F;
  switch (span.kind) {
    case KVPLUGEV_NRPN:
    case KVPLUGEV_RPN:
      for (LONG k = span.first; k <= span.last; ++k) {
        const tKVMIDIEVENT& c = *MidiBlock_Event(b, k);
        const BYTE n = MidiItem_Controller(c);
        // Slots go by controller number, not stored order: 98 = 5, 99 = 1, 6 = 64 gives data 1, 5,
        // 64, 0. A missing controller leaves its slot at the zero set above.
        const int slot = (n == kNrpnMsb || n == kRpnMsb) ? 0 : (n == kNrpnLsb || n == kRpnLsb) ? 1 : n == kDataMsb ? 2 : 3;
        out->data[slot] = D2(c);
      }
      break;
    case KVPLUGEV_BANKPROGRAM:
      for (LONG k = span.first; k < span.main; ++k) {
        const tKVMIDIEVENT& c = *MidiBlock_Event(b, k);
        // When both bank selects have the same number, the later one overwrites the earlier.
        out->data[MidiItem_Controller(c) == kBankMsb ? 0 : 1] = D2(c);
      }
      out->data[2] = D1(m);
      break;
    case KVPLUGEV_NOTE:
      out->data[0] = D1(m);
      out->data[1] = D2(m);
      // The word's top byte travels as the note's third data byte; MidiItem_Build puts it back
      // unmasked.
      out->data[2] = static_cast<BYTE>(m.message >> 24);
      out->length = m.duration;
      break;
    case KVPLUGEV_PROGRAM:
    case KVPLUGEV_CHANPRESSURE:
      out->data[0] = D1(m);
      break;
    default:
      out->data[0] = D1(m);
      out->data[1] = D2(m);
      break;
  }
}

namespace {

// Makes one zero-filled stored record, so fields not set here, the flags among them, are 0. Status
// 0x91 with data 60 and 100 gives the word 0x00643C91.
std::vector<BYTE> ShortEvent(DWORD time, BYTE status, BYTE d1, BYTE d2, BYTE top = 0, DWORD duration = 0) {
  std::vector<BYTE> bytes(kKvMidiEventBytes, 0);
  auto* e = reinterpret_cast<tKVMIDIEVENT*>(bytes.data());
  e->time = time;
  e->message = static_cast<DWORD>(status) | static_cast<DWORD>(d1 & 0x7F) << 8 | static_cast<DWORD>(d2 & 0x7F) << 16 |
               static_cast<DWORD>(top) << 24;
  e->duration = duration;
  return bytes;
}

// Stops at 0, since an unsigned difference would wrap to a huge time: 1 less 2 gives 0.
DWORD Earlier(DWORD time, DWORD by) { return time > by ? time - by : 0; }

}  // namespace

HRESULT MidiItem_Build(const tKVMIDIPLUGINEVENT& in, std::vector<std::vector<BYTE>>* events, LONG* main) {
  events->clear();
  *main = 0;
  const BYTE ch = static_cast<BYTE>(in.channel & 0x0F);
  const BYTE cc = 0xB0 | ch;
  const DWORD t = in.time;
  const BYTE* d = in.data;
  switch (in.kind) {
    case KVPLUGEV_NRPN:
    case KVPLUGEV_RPN: {
      const bool n = in.kind == KVPLUGEV_NRPN;
      events->push_back(ShortEvent(t, cc, n ? kNrpnMsb : kRpnMsb, d[0]));
      events->push_back(ShortEvent(t, cc, n ? kNrpnLsb : kRpnLsb, d[1]));
      events->push_back(ShortEvent(t, cc, kDataMsb, d[2]));
      events->push_back(ShortEvent(t, cc, kDataLsb, d[3]));
      break;
    }
    case KVPLUGEV_BANKPROGRAM:
      // The bank selects go one and two ticks ahead of the program: a time of 480 gives 478, 479,
      // 480. Near 0 the times can coincide, and then only the order in the vector keeps the
      // program last.
      events->push_back(ShortEvent(Earlier(t, 2), cc, kBankLsb, d[1]));
      events->push_back(ShortEvent(Earlier(t, 1), cc, kBankMsb, d[0]));
      events->push_back(ShortEvent(t, 0xC0 | ch, d[2], 0));
      *main = 2;
      break;
    case KVPLUGEV_PROGRAM:
      // A plain program change is stored with both bank selects at zero, so reading it back with
      // bank grouping yields a bank-program item.
      events->push_back(ShortEvent(Earlier(t, 2), cc, kBankMsb, 0));
      events->push_back(ShortEvent(Earlier(t, 1), cc, kBankLsb, 0));
      events->push_back(ShortEvent(t, 0xC0 | ch, d[0], 0));
      *main = 2;
      break;
    case KVPLUGEV_NOTE: events->push_back(ShortEvent(t, 0x90 | ch, d[0], d[1], d[2], in.length)); break;
    case KVPLUGEV_NOTEOFF: events->push_back(ShortEvent(t, 0x80 | ch, d[0], d[1])); break;
    case KVPLUGEV_POLYPRESSURE: events->push_back(ShortEvent(t, 0xA0 | ch, d[0], d[1])); break;
    case KVPLUGEV_CONTROLLER: events->push_back(ShortEvent(t, cc, d[0], d[1])); break;
    case KVPLUGEV_CHANPRESSURE: events->push_back(ShortEvent(t, 0xD0 | ch, d[0], 0)); break;
    case KVPLUGEV_PITCHBEND: events->push_back(ShortEvent(t, 0xE0 | ch, d[0], d[1])); break;
    case KVPLUGEV_SYSEX:
    case KVPLUGEV_SYSEXCONT:
    case KVPLUGEV_META: {
      // Returns while the event list is still empty, before the selection step below indexes it.
      if (!in.length || !in.longData) return S_FALSE;
      const BYTE lead = in.kind == KVPLUGEV_SYSEX ? 0xF0 : in.kind == KVPLUGEV_SYSEXCONT ? 0xF7 : 0xFF;
      // A whole system-exclusive message ends with its F7, which reading leaves out.
      const bool close = in.kind == KVPLUGEV_SYSEX && in.longData[in.length - 1] != 0xF7;
      // Counts the leading byte and an added F7: data 7E 09 becomes F0 7E 09 F7, n = 4. The data
      // must not bring its own F0, which would be stored twice.
      const DWORD n = 1 + in.length + (close ? 1 : 0);
      if (n > KVMIDIMSG_LONGLENGTH) return E_INVALIDARG;
      // Leaves room for at least four message bytes after the head, even when n is smaller.
      std::vector<BYTE> bytes(kKvMidiLongHeadBytes + std::max<DWORD>(n, 4), 0);
      auto* e = reinterpret_cast<tKVMIDIEVENT*>(bytes.data());
      e->time = t;
      e->message = KVMIDIMSG_LONG | n;
      BYTE* out = MidiEvent_Bytes(*e);
      out[0] = lead;
      std::memcpy(out + 1, in.longData, in.length);
      if (close) out[n - 1] = 0xF7;
      events->push_back(std::move(bytes));
      break;
    }
    default: return E_INVALIDARG;
  }
  auto* m = reinterpret_cast<tKVMIDIEVENT*>((*events)[*main].data());
  // Only the main message is marked: the program of a bank group, the first number controller of a
  // parameter group. MidiItem_Fill reads the flag from that same message.
  if (in.flags & KVPLUGITEM_SELECTED) m->flags |= KVMIDIEVENT_SELECTED;
  return S_OK;
}

// Clears both lists first, so a result other than S_OK leaves nothing to send. The record's time
// is not used.
HRESULT MidiItem_LiveMessages(const tKVMIDIPLUGINEVENT& in, tKVMIDILIVE* out) {
  out->shorts.clear();
  out->bytes.clear();
  if (in.kind == KVPLUGEV_META) return S_FALSE;  // nothing a port plays
  if (in.kind == KVPLUGEV_SYSEX || in.kind == KVPLUGEV_SYSEXCONT) {
    if (!in.length || !in.longData) return S_FALSE;
    out->bytes.push_back(in.kind == KVPLUGEV_SYSEX ? 0xF0 : 0xF7);
    out->bytes.insert(out->bytes.end(), in.longData, in.longData + in.length);
    return S_OK;
  }
  const DWORD ch = in.channel & 0x0F;
  auto msg = [&](DWORD status, BYTE d1, BYTE d2, BYTE top = 0) {
    out->shorts.push_back((status | ch) | static_cast<DWORD>(d1 & 0x7F) << 8 | static_cast<DWORD>(d2 & 0x7F) << 16 |
                          static_cast<DWORD>(top) << 24);
  };
  const BYTE* d = in.data;
  switch (in.kind) {
    case KVPLUGEV_NRPN:
    case KVPLUGEV_RPN: {
      const bool n = in.kind == KVPLUGEV_NRPN;
      msg(0xB0, n ? kNrpnMsb : kRpnMsb, d[0]);
      msg(0xB0, n ? kNrpnLsb : kRpnLsb, d[1]);
      msg(0xB0, kDataMsb, d[2]);
      msg(0xB0, kDataLsb, d[3]);
      break;
    }
    case KVPLUGEV_BANKPROGRAM:
      msg(0xB0, kBankMsb, d[0]);
      msg(0xB0, kBankLsb, d[1]);
      msg(0xC0, d[2], 0);
      break;
    // The note's length is not sent, so nothing here ends the note.
    case KVPLUGEV_NOTE: msg(0x90, d[0], d[1], d[2]); break;
    case KVPLUGEV_NOTEOFF: msg(0x80, d[0], d[1]); break;
    case KVPLUGEV_POLYPRESSURE: msg(0xA0, d[0], d[1]); break;
    case KVPLUGEV_CONTROLLER: msg(0xB0, d[0], d[1]); break;
    // Unlike the stored form, a live program change brings no bank selects.
    case KVPLUGEV_PROGRAM: msg(0xC0, d[0], 0); break;
    case KVPLUGEV_CHANPRESSURE: msg(0xD0, d[0], 0); break;
    case KVPLUGEV_PITCHBEND: msg(0xE0, d[0], d[1]); break;
    default: return E_INVALIDARG;
  }
  return S_OK;
}
