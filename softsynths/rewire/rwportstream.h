// A ReWire device's MIDI port configuration as projects keep it, and the
// soft-synth output state around it. Written and read field by field,
// little-endian:
//   output state: u32 version 2, u32 length from that field to its end,
//     then (first output of a device only) the port configuration;
//   port configuration: u32 version 2, u32 length 20 + 164 n, u32 12, then
//     the header record (u32 12, u32 n, u32 current port) and n records of
//     u32 160 and 160 bytes: u32 160, u32 position, UTF-16 name[32], u16
//     bus, u16 channel, the 68-byte channel information, a 16-byte GUID.
// The reader trusts nothing: a record size below 160 or past the stream, a
// header that is not 12 bytes or a count the length cannot hold refuses the
// stream; a longer record is read for its 160 bytes and the rest skipped.
#pragma once

#include <vector>

#include "platform/com/guid.h"
#include "platform/com/stream.h"
#include "platform/rewire/rewire.h"

inline constexpr uint32_t kRwPortsVersion = 2;
inline constexpr uint32_t kRwPortsOldVersion = 1;
inline constexpr uint32_t kRwPortRecordBytes = 160;
inline constexpr uint32_t kRwPortsHeaderBytes = 12;
inline constexpr uint32_t kRwPortNameChars = 32;
// Buses 0 to 254 of 16 channels each: no device offers more ports.
inline constexpr uint32_t kRwMaxPorts = RW_MAX_BUSES * RW_MIDI_CHANNELS;

struct RwSavedPort {
  uint32_t position = 0;
  char16_t name[kRwPortNameChars] = {};  // the last always 0
  uint16_t bus = 255;
  uint16_t channel = 16;
  RwChannelInfoBlock info{};
  GUID id{};
};

struct RwPortConfig {
  std::vector<RwSavedPort> ports;
  uint32_t currentPort = 0;
};

// Bytes the port configuration of n ports takes.
inline uint32_t RwPorts_Bytes(size_t ports) { return 24 + 164 * static_cast<uint32_t>(ports); }

HRESULT RwPorts_Write(IStream* stream, const RwPortConfig& config, ULONG* written);
// S_OK with the ports (none for a version 1 configuration, `found` false);
// on a version it does not know, the stream goes back where it was and the
// seek's result is answered. Ports read before a failure stay in `config`.
HRESULT RwPorts_Read(IStream* stream, RwPortConfig* config, bool* found);

// The output state: the port configuration only for `config` not null.
HRESULT RwOutputState_Write(IStream* stream, const RwPortConfig* config);
// `wantPorts`: this is the first output of a device, which carries them.
HRESULT RwOutputState_Read(IStream* stream, bool wantPorts, RwPortConfig* config, bool* found);
