// One drive of a ReWire device on the host's side: the transport words of
// the drive-in block, and where the device's own events go afterwards.
// While no output of the device is open (the host does not follow it), the
// device keeps a transport of its own that its requests change; once
// followed, its requests go to the host.
#pragma once

#include <vector>

#include "platform/rewire/rewire.h"
#include "softsynths/rewire/rwrequests.h"

// What the device asked for while the host does not follow it.
struct RwOwnTransport {
  int32_t position = 0;
  double tempo = 120.0;
  uint32_t numerator = 4;
  uint32_t denominator = 4;
  int32_t loopStart = 0;
  int32_t loopEnd = 0;
  uint32_t loopOn = 0;
};

// The driver's transport as a followed device is driven with.
struct RwHostTransport {
  uint64_t position = 0;  // ticks of 15,360 per quarter
  double tempo = 120.0;
  uint32_t numerator = 4;
  uint32_t denominator = 4;
  uint64_t loopStart = 0;
  uint64_t loopEnd = 0;
  uint32_t loopOn = 0;
};

// Fills the drive-in block's transport words. A followed device that plays
// gets play mode 2 on its first block and 1 after (`previousMode` carries
// the last mode); an unfollowed one gets its own transport, no frames and
// play mode 0.
void RwDevice_FillTransport(RwDriveInBlock* in, bool followed, bool playing, uint32_t* previousMode,
                            const RwHostTransport& host, const RwOwnTransport& own, uint32_t frames);

// Sorts the drive-out events: MIDI and port-change notices to `incoming`;
// requests to the device's own transport (not followed) or to `requests`
// (followed; play only while stopped, stop only while playing).
void KvRwDevice_TakeEvents(const RwDriveOutBlock& out, bool followed, uint32_t playMode, RwOwnTransport* own,
                         RwRequestQueue* requests, std::vector<RwEvent>* incoming);
