// Quarter-frame assembly. The bytes come from outside: every field is
// masked to its nibble, so any message leaves a time code in range for
// the SMPTE functions.
#include "tarnk/engine/mtcparser.h"

namespace kvengine {

void MtcQuarterFrames::Reset() {
  next_ = 0xFF;
  received_ = 0;
  frames_ = seconds_ = minutes_ = hours_ = 0;
}

MtcQuarterFrames::Result MtcQuarterFrames::Feed(DWORD message, DWORD expectedKind) {
  if ((message & 0xFF) != 0xF1) return kIgnored;
  const BYTE data = static_cast<BYTE>(message >> 8 & 0x7F);
  const BYTE piece = data >> 4;
  const BYTE value = data & 0xF;
  if (piece == 0) {
    frames_ = value;
    received_ = 1;
    next_ = 1;
    return kPiece;
  }
  if (piece != next_) {
    next_ = 0xFF;
    received_ = 0;
    return kIgnored;
  }
  switch (piece) {
    case 1: frames_ = static_cast<BYTE>(frames_ | (value & 0x1) << 4); break;
    case 2: seconds_ = value; break;
    case 3: seconds_ = static_cast<BYTE>(seconds_ | (value & 0x3) << 4); break;
    case 4: minutes_ = value; break;
    case 5: minutes_ = static_cast<BYTE>(minutes_ | (value & 0x3) << 4); break;
    case 6: hours_ = value; break;
    default: break;
  }
  ++received_;
  next_ = static_cast<BYTE>(piece + 1);
  if (piece != 7) return kPiece;
  hours_ = static_cast<BYTE>((hours_ | (value & 0x1) << 4) & 0x1F);
  switch (data & 0x6) {
    case 0: receivedKind_ = KVSMPTE_24; break;
    case 2: receivedKind_ = KVSMPTE_25; break;
    case 4: receivedKind_ = KVSMPTE_30DROP; break;
    default: receivedKind_ = expectedKind == KVSMPTE_30NONDROP2997 ? KVSMPTE_30NONDROP2997 : KVSMPTE_30; break;
  }
  next_ = 0xFF;
  const Result result = received_ == 8 ? kSequence : kPiece;
  if (result == kSequence) {
    // Out-of-range fields (a sender's fault) are clamped so that the
    // time arithmetic stays in range.
    const LONG rate = KvSmpte_LabelsPerSecond(static_cast<LONG>(receivedKind_));
    assembled_.kind = static_cast<LONG>(receivedKind_);
    assembled_.hours = hours_ > 23 ? 23 : hours_;
    assembled_.minutes = minutes_ > 59 ? 59 : minutes_;
    assembled_.seconds = seconds_ > 59 ? 59 : seconds_;
    assembled_.frames = frames_ >= rate ? rate - 1 : frames_;
    assembled_.reserved = 0;
    KVSMPTE_IncrementByFrame(&assembled_, 0);
    KVSMPTE_IncrementByFrame(&assembled_, 0);
  }
  return result;
}

}  // namespace kvengine
