// Assembles MIDI time code quarter frames (status 0xF1) into time codes.
// Pieces 1..7 are taken only in order after piece 0; a piece out of order
// is ignored, and so is everything after it until the next piece 0.
#pragma once

#include "platform/types.h"
#include "tarnk/core/text/smpte.h"
#include "tarnk/kvapi.h"

namespace kvengine {

class KVAPI MtcQuarterFrames {
 public:
  enum Result { kIgnored, kPiece, kSequence };

  // Forgets a sequence in progress.
  void Reset();
  // One short message (status in the low byte). kSequence when piece 7
  // completed eight pieces in order: Assembled() then holds the time code
  // two frames on, as it stands when the sequence ends. `expectedKind`
  // tells 29.97 non-drop (5) from 30 fps, which the rate bits cannot.
  Result Feed(DWORD message, DWORD expectedKind);
  // Pieces received in order so far (0..8).
  DWORD Received() const { return received_; }
  DWORD ReceivedKind() const { return receivedKind_; }
  const _smpteval& Assembled() const { return assembled_; }

 private:
  BYTE next_ = 0xFF;  // piece expected next; 0xFF: wait for piece 0
  DWORD received_ = 0;
  BYTE frames_ = 0, seconds_ = 0, minutes_ = 0, hours_ = 0;
  DWORD receivedKind_ = 0;
  _smpteval assembled_{};
};

}  // namespace kvengine
