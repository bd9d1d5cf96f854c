// Conversion between the kernel's MIDI events and the plug-in event record.
#include "tarnk/fxhost/midi/mpevent.h"

#include <cstring>

#include "platform/com/taskmem.h"

namespace {

// Translates between the kernel's packed message words and the unpacked plug-in record, in both
// directions and without keeping state. Reading splits long events off first, then system
// messages, and leaves channel messages to MPEvent_FromChannelMessage; writing expands a short
// record through MPEvent_ShortMessages and puts the results in one allocated block. Long data
// travels without its leading type byte, which the record's kind stands for. The data pointer
// shares a union with the short data bytes, so the kind has to be tested before either is used.
constexpr BYTE kStatusSysex = 0xF0;
constexpr BYTE kStatusSysexCont = 0xF7;
constexpr BYTE kStatusMeta = 0xFF;
constexpr BYTE kControllerNrpnMsb = 99;
constexpr BYTE kControllerNrpnLsb = 98;
constexpr BYTE kControllerRpnMsb = 101;
constexpr BYTE kControllerRpnLsb = 100;
constexpr BYTE kControllerDataMsb = 6;
constexpr BYTE kControllerDataLsb = 38;
constexpr BYTE kControllerBankMsb = 0;
constexpr BYTE kControllerBankLsb = 32;
// The longest long message whose word-rounded record size still fits the
// 24-bit count of the message word.
constexpr DWORD kMaxLongLength = KVMIDIEVENT_LONG_COUNT - 1;

DWORD PackShort(BYTE status, BYTE d1, BYTE d2) {
  return static_cast<DWORD>(status) | (static_cast<DWORD>(d1 & 0x7F) << 8) | (static_cast<DWORD>(d2 & 0x7F) << 16);
}

// 0xF0 and 0xF7 are left out because they introduce system exclusive data, which travels as long
// events. 0xFF is accepted here as the one-byte reset message; a meta event, which begins with the
// same byte, is long.
BOOL IsSystemShortStatus(BYTE status) {
  switch (status) {
    case 0xF1: case 0xF2: case 0xF3: case 0xF6: case 0xF8:
    case 0xFA: case 0xFB: case 0xFC: case 0xFE: case 0xFF:
      return TRUE;
    default:
      return FALSE;
  }
}

HRESULT LongToMPEvent(const KVMIDIEVENT* src, MPEVENT* dst) {
  dst->channel = 0;
  // Cleared before the first return, so a record that fails to convert has no block to free.
  dst->data = nullptr;
  const DWORD n = src->message & KVMIDIEVENT_LONG_COUNT;
  if (n == 0) return S_FALSE;
  const BYTE* bytes = KvMidiEvent_LongBytes(src);
  DWORD skip;
  switch (bytes[0]) {
    case kStatusMeta: dst->kind = MPEVENT_META; skip = 1; break;
    // Only the type byte is dropped, as for meta events: the reverse
    // conversion puts back just that byte, so the message survives a round trip.
    case kStatusSysex: dst->kind = MPEVENT_SYSEX; skip = 1; break;
    case kStatusSysexCont: dst->kind = MPEVENT_SYSEXCONT; skip = 1; break;
    default: return S_FALSE;
  }
  // A message with nothing after its type byte is refused. The five bytes F0 7E 7F 09 F7 give a
  // length of 4 and the data 7E 7F 09 F7.
  if (n <= skip) return S_FALSE;
  const DWORD length = n - skip;
  BYTE* copy = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!copy) return S_FALSE;
  std::memcpy(copy, bytes + skip, length);
  dst->length = length;
  dst->data = copy;
  return S_OK;
}

void SetShortMessage(KVMIDIEVENT* event, DWORD message) { event->message = message; }

}  // namespace

BOOL MPEvent_FromChannelMessage(DWORD message, DWORD duration, MPEVENT* dst) {
  const BYTE status = static_cast<BYTE>(message);
  const BYTE d1 = static_cast<BYTE>((message >> 8) & 0x7F);
  const BYTE d2 = static_cast<BYTE>((message >> 16) & 0x7F);
  const BYTE d3 = static_cast<BYTE>((message >> 24) & 0x7F);
  // These writes replace whatever the union held, so a block the record still owns must be freed
  // before the call. They happen even when the status is then refused, while the kind is set only
  // on a match.
  dst->length = 0;
  dst->bytes[0] = d1;
  dst->bytes[1] = 0;
  dst->bytes[2] = 0;
  dst->bytes[3] = 0;
  switch (status & 0xF0) {
    case 0x80: dst->kind = MPEVENT_NOTEOFF; dst->bytes[1] = d2; break;
    case 0x90:
      dst->kind = MPEVENT_NOTE;
      dst->bytes[1] = d2;
      dst->bytes[2] = d3;
      // Only a note carries its duration in the length; the other channel kinds leave it 0.
      dst->length = duration;
      break;
    case 0xA0: dst->kind = MPEVENT_KEYPRESSURE; dst->bytes[1] = d2; break;
    case 0xB0: dst->kind = MPEVENT_CONTROLLER; dst->bytes[1] = d2; break;
    case 0xC0: dst->kind = MPEVENT_PROGRAM; break;
    // Channel pressure has a single data byte, like a program change, so the second stays 0
    // whatever the message word held.
    case 0xD0: dst->kind = MPEVENT_CHANNELPRESSURE; break;
    case 0xE0: dst->kind = MPEVENT_PITCHBEND; dst->bytes[1] = d2; break;
    default: return FALSE;
  }
  return TRUE;
}

HRESULT MPEvent_CopyData(const MPEVENT* src, MPEVENT* dst) {
  if (dst != src) *dst = *src;
  if (!MPEvent_IsLong(src->kind) || !src->data) return S_OK;
  dst->data = nullptr;
  // A zero length still asks for one byte, so the copy gets a block of its own just as the source
  // has one.
  BYTE* copy = static_cast<BYTE*>(CoTaskMemAlloc(src->length ? src->length : 1));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, src->data, src->length);
  dst->data = copy;
  return S_OK;
}

void MPEvent_FreeData(MPEVENT* event) {
  // The kind is tested first because in a short record the same storage holds data bytes, which
  // must not be freed as a pointer. Clearing the pointer makes a second call harmless.
  if (MPEvent_IsLong(event->kind) && event->data) {
    CoTaskMemFree(event->data);
    event->data = nullptr;
  }
}

// Adding 4 before rounding down leaves at least one spare byte after the data: 5 long bytes take 8
// and 8 take 12. The allocation in NUV_MPEventToMIDIEvent uses the same formula, and the two must
// stay equal.
DWORD MPEvent_KernelEventSize(const KVMIDIEVENT* event) {
  if (!(event->message & KVMIDIEVENT_LONG)) return sizeof(KVMIDIEVENT);
  const DWORD n = event->message & KVMIDIEVENT_LONG_COUNT;
  return sizeof(KVMIDIEVENT) + ((n + 4) & ~3u);
}

// The count and duration are written even when the result is S_FALSE, so a caller must check the
// result before using them.
HRESULT MPEvent_ShortMessages(const MPEVENT* src, DWORD out[4], DWORD* duration, LONG* n) {
  const BYTE ch = static_cast<BYTE>(src->channel & 0x0F);
  const BYTE* d = src->bytes;
  *duration = 0;
  *n = 1;
  switch (src->kind) {
    case MPEVENT_NOTEOFF: out[0] = PackShort(0x80 | ch, d[0], d[1]); break;
    case MPEVENT_NOTE:
      out[0] = PackShort(0x90 | ch, d[0], d[1]) | (static_cast<DWORD>(d[2] & 0x7F) << 24);
      *duration = src->length;
      break;
    case MPEVENT_KEYPRESSURE: out[0] = PackShort(0xA0 | ch, d[0], d[1]); break;
    case MPEVENT_CONTROLLER: out[0] = PackShort(0xB0 | ch, d[0], d[1]); break;
    case MPEVENT_CHANNELPRESSURE: out[0] = PackShort(0xD0 | ch, d[0], 0); break;
    case MPEVENT_PITCHBEND: out[0] = PackShort(0xE0 | ch, d[0], d[1]); break;
    // A system status fills the whole byte, so no channel is merged in.
    case MPEVENT_SYSTEM: out[0] = static_cast<DWORD>(d[0]) | (static_cast<DWORD>(d[1] & 0x7F) << 8); break;
    case MPEVENT_NRPN:
    case MPEVENT_RPN: {
      const bool nrpn = src->kind == MPEVENT_NRPN;
      *n = 4;
      // The parameter number goes out before the value, since data entry applies to the parameter
      // selected last. RPN bytes {0, 0, 2, 0} become controllers 101 = 0, 100 = 0, 6 = 2 and 38 =
      // 0.
      out[0] = PackShort(0xB0 | ch, nrpn ? kControllerNrpnMsb : kControllerRpnMsb, d[0]);
      out[1] = PackShort(0xB0 | ch, nrpn ? kControllerNrpnLsb : kControllerRpnLsb, d[1]);
      out[2] = PackShort(0xB0 | ch, kControllerDataMsb, d[2]);
      out[3] = PackShort(0xB0 | ch, kControllerDataLsb, d[3]);
      break;
    }
    case MPEVENT_BANKPROGRAM:
      *n = 3;
      out[0] = PackShort(0xC0 | ch, d[2], 0);
      out[1] = PackShort(0xB0 | ch, kControllerBankMsb, d[0]);
      out[2] = PackShort(0xB0 | ch, kControllerBankLsb, d[1]);
      break;
    case MPEVENT_PROGRAM:
      // A plain program change is one message: padding it with bank
      // selects would change the sound, with empty records feed the
      // player messages without a status.
      out[0] = PackShort(0xC0 | ch, d[0], 0);
      break;
    default: return S_FALSE;
  }
  return S_OK;
}

// Writes over dst without freeing anything, so long data it already owns must be released first.
// The tag is not set.
extern "C" KVAPI HRESULT NUV_MIDIEventToMPEvent(const KVMIDIEVENT* src, MPEVENT* dst) {
  dst->port = MPEVENT_PORT_NONE;
  dst->time = static_cast<LONGLONG>(src->time);
  dst->timeFormat = MPEVENT_TIMEFORMAT_TICKS;
  dst->flags = (src->flags & KVMIDIEVENT_SELECTED) ? MPEVENT_MARKED : 0;
  // Has to come before the status is read, because a long event's low byte is part of its count.
  if (src->message & KVMIDIEVENT_LONG) return LongToMPEvent(src, dst);

  const BYTE status = static_cast<BYTE>(src->message);
  dst->channel = status & 0x0F;
  if (status >= 0xF0) {
    if (!IsSystemShortStatus(status)) return S_FALSE;
    dst->kind = MPEVENT_SYSTEM;
    dst->length = 0;
    dst->bytes[0] = status;
    dst->bytes[1] = static_cast<BYTE>((src->message >> 8) & 0x7F);
    dst->bytes[2] = 0;
    dst->bytes[3] = 0;
    return S_OK;
  }
  if (!MPEvent_FromChannelMessage(src->message, src->duration, dst)) return S_FALSE;
  // A note-on without velocity ends a note.
  if (dst->kind == MPEVENT_NOTE && dst->bytes[1] == 0) {
    // Release velocity and length are cleared too, so the result looks like a real note-off:
    // message 0x00003C90 gives the bytes {0x3C, 0, 0, 0}.
    dst->kind = MPEVENT_NOTEOFF;
    dst->bytes[2] = 0;
    dst->length = 0;
  }
  return S_OK;
}

// The events returned share one block, so the caller frees the first pointer once with
// CoTaskMemFree, whatever the count.
extern "C" KVAPI HRESULT NUV_MPEventToMIDIEvent(const MPEVENT* src, KVMIDIEVENT** events, LONG* count) {
  *events = nullptr;
  *count = 1;
  const DWORD time = static_cast<DWORD>(src->time);

  if (MPEvent_IsLong(src->kind)) {
    BYTE type;
    switch (src->kind) {
      case MPEVENT_SYSEX: type = kStatusSysex; break;
      case MPEVENT_SYSEXCONT: type = kStatusSysexCont; break;
      case MPEVENT_META: type = kStatusMeta; break;
      // The remaining long kinds have no type byte to put in front of their data, so they cannot
      // become kernel events.
      default: *count = 0; return S_FALSE;
    }
    if (!src->data) return S_FALSE;
    // The count word and the rounded size must not wrap: a longer message
    // cannot be a kernel event.
    if (src->length > kMaxLongLength) {
      *count = 0;
      return E_INVALIDARG;
    }
    // The count includes the type byte put back in front. Data of 4 bytes gives n = 5 and a block
    // of the event header plus 8.
    const DWORD n = src->length + 1;
    const SIZE_T size = sizeof(KVMIDIEVENT) + ((n + 4) & ~3u);
    auto* event = static_cast<KVMIDIEVENT*>(CoTaskMemAlloc(size));
    if (!event) {
      *count = 0;
      return E_OUTOFMEMORY;
    }
    // Clears the padding after the data as well as the header fields not set below.
    std::memset(event, 0, size);
    event->time = time;
    event->message = KVMIDIEVENT_LONG | (n & KVMIDIEVENT_LONG_COUNT);
    BYTE* bytes = KvMidiEvent_LongBytes(event);
    bytes[0] = type;
    std::memcpy(bytes + 1, src->data, src->length);
    *events = event;
    return S_OK;
  }

  DWORD messages[4] = {};
  DWORD duration = 0;
  LONG n = 0;
  if (MPEvent_ShortMessages(src, messages, &duration, &n) != S_OK) {
    *count = 0;
    return S_FALSE;
  }
  auto* block = static_cast<KVMIDIEVENT*>(CoTaskMemAlloc(sizeof(KVMIDIEVENT) * n));
  if (!block) {
    *count = 0;
    return E_OUTOFMEMORY;
  }
  // Flags and bank are not set below, so they have to start at zero.
  std::memset(block, 0, sizeof(KVMIDIEVENT) * n);
  for (LONG i = 0; i < n; ++i) {
    block[i].time = time;
    SetShortMessage(&block[i], messages[i]);
  }
  // Only a note yields a nonzero duration, and a note is a single message, so the first event is
  // the right place for it.
  block[0].duration = duration;
  *events = block;
  *count = n;
  return S_OK;
}
