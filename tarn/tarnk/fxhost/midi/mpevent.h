// The event record MIDI plug-ins read and write: one message per record, its
// kind a single bit, data bytes unpacked, time widened to 64 bits, and long
// messages carried as a separate block the record owns.
#pragma once

#include "platform/types.h"
#include "tarnk/core/containers/midievent.h"
#include "tarnk/kvapi.h"

// Kinds.
#define MPEVENT_NRPN 0x00000002u
#define MPEVENT_RPN 0x00000004u
#define MPEVENT_BANKPROGRAM 0x00000008u
#define MPEVENT_SYSTEM 0x00000010u
#define MPEVENT_NOTEOFF 0x00000020u
#define MPEVENT_NOTE 0x00000040u
#define MPEVENT_KEYPRESSURE 0x00000080u
#define MPEVENT_CONTROLLER 0x00000100u
#define MPEVENT_PROGRAM 0x00000200u
#define MPEVENT_CHANNELPRESSURE 0x00000400u
#define MPEVENT_PITCHBEND 0x00000800u
#define MPEVENT_SYSEX 0x00010000u
#define MPEVENT_SYSEXCONT 0x00020000u
#define MPEVENT_LONG4 0x00040000u
#define MPEVENT_LONG8 0x00080000u
#define MPEVENT_META 0x00100000u
#define MPEVENT_LONGKINDS (MPEVENT_SYSEX | MPEVENT_SYSEXCONT | MPEVENT_LONG4 | MPEVENT_LONG8 | MPEVENT_META)

// flags: the source event was selected, or a queue replaced the long data.
#define MPEVENT_MARKED 0x00000004u
#define MPEVENT_PORT_NONE 0xFFFFFFFFu
#define MPEVENT_TIMEFORMAT_TICKS 2u

struct MPEVENT {
  DWORD kind;
  DWORD flags;
  DWORD reserved1;
  DWORD port;
  DWORD channel;
  DWORD tag;
  LONGLONG time;
  DWORD timeFormat;
  DWORD reserved2;
  DWORD length;  // note: duration; long kinds: byte count of data
  union {
    BYTE bytes[4];  // short kinds: d0..d3
    BYTE* data;     // long kinds: CoTaskMemAlloc block the record owns
  };
  BYTE reserved3[16];
};
typedef MPEVENT tagMPEVENT;

inline bool MPEvent_IsLong(DWORD kind) { return (kind & MPEVENT_LONGKINDS) != 0; }

extern "C" {
// S_OK when dst now describes src, S_FALSE when the message has no plug-in
// kind. A long src must hold all the bytes its message word counts.
KVAPI HRESULT NUV_MIDIEventToMPEvent(const KVMIDIEVENT* src, MPEVENT* dst);
// S_OK with a CoTaskMemAlloc block of *count events, S_FALSE when the kind
// has no kernel form, E_INVALIDARG for a long length the record cannot hold,
// E_OUTOFMEMORY.
KVAPI HRESULT NUV_MPEventToMIDIEvent(const MPEVENT* src, KVMIDIEVENT** events, LONG* count);
}

// Bytes a converted event takes: 32, or the header and the long bytes
// rounded up to whole words.
DWORD MPEvent_KernelEventSize(const KVMIDIEVENT* event);
// The channel-message rules both converters share: kind and data bytes from
// a short message (status 0x80..0xEF). FALSE for any other status.
BOOL MPEvent_FromChannelMessage(DWORD message, DWORD duration, MPEVENT* dst);
// The messages a short kind turns into (up to four), without allocating:
// S_FALSE for a long kind or one without a kernel form.
HRESULT MPEvent_ShortMessages(const MPEVENT* src, DWORD messages[4], DWORD* duration, LONG* count);
// A copy of src's long data into dst (CoTaskMemAlloc); short kinds copy as they are.
HRESULT MPEvent_CopyData(const MPEVENT* src, MPEVENT* dst);
void MPEvent_FreeData(MPEVENT* event);
