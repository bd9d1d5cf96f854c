// Requests from ReWire devices to the host (move, signature, tempo, loop,
// play, stop): devices queue them while they are driven, under the queue's
// own lock, and the driver carries them out once per block through the
// host time service. Of each kind only the first in a batch counts.
#pragma once

#include <mutex>
#include <vector>

#include "tarnk/engine/hosttransport.h"
#include "platform/rewire/rewire.h"

// ReWire positions: 15,360 ticks per quarter note.
inline constexpr LONG kRwTicksPerQuarter = 15360;

enum RwNotifyKind : LONG { kRwNotifyPlay = 3, kRwNotifyStop = 4, kRwNotifyMove = 5 };

// What the request step reads of the driver's transport.
struct RwRequestTransport {
  bool running = false;  // prepared or playing: moves go to the host as posts
  LONGLONG position = 0;
  LONGLONG loopStart = 0;
  LONGLONG loopEnd = 0;
  LONG loopOn = 0;
};

class RwRequestQueue {
 public:
  // Types 11 to 16 are kept; anything else is E_UNEXPECTED.
  HRESULT Queue(const RwEvent& event);
  // The whole batch, leaving the queue empty.
  std::vector<RwEvent> Take();

 private:
  std::mutex lock_;
  std::vector<RwEvent> pending_;
};

// Carries a batch out. `driver` identifies the caller to the host: it is the
// notification's first word, which the engine's proxy treats as an object
// (never a number). Answers 1
// for an empty batch, else 0; without a host the batch is dropped.
int RwRequests_Run(const std::vector<RwEvent>& batch, IKvHostTransport* host, IUnknown* driver,
                   const RwRequestTransport& transport);
