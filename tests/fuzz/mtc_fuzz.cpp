// MIDI time code from a MIDI input: bytes taken as short messages (status,
// data) assembled into time codes by the quarter-frame parser and run
// through the time code follower's parse and timing arithmetic.
#include <cstdint>
#include <cstring>

#include "tarnk/engine/mtcfollower.h"
#include "tarnk/engine/mtcout.h"
#include "tarnk/engine/mtcparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the kind the follower expects (1..5).
  const DWORD kind = 1 + data[0] % 5;
  kvengine::MtcQuarterFrames parser;
  kvengine::MtcFollower follower(nullptr);
  for (size_t i = 1; i + 1 < size; i += 2) {
    // Status 0xF1 most of the time, anything else now and then.
    const DWORD status = (data[i] & 0x80) ? data[i] : 0xF1;
    const DWORD message = status | static_cast<DWORD>(data[i + 1]) << 8;
    if (parser.Feed(message, kind) == kvengine::MtcQuarterFrames::kSequence) {
      _smpteval code = parser.Assembled();
      // The assembled code stays a valid label that converts both ways.
      if (code.hours > 23 || code.minutes > 59 || code.seconds > 59 || code.frames > 29) __builtin_trap();
      kvengine::SyncOutAdvance(&code, data[i + 1] & 0x7);
      KVSMPTE_SMPTEToNanos(&code);
    }
    follower.Parse(message, static_cast<DWORD>(i), (data[i] & 1) != 0);
  }
  return 0;
}
