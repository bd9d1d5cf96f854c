// One drive of a ReWire device on the host's side (see rwdeviceevents.h).
#include "softsynths/rewire/rwdeviceevents.h"

#include <algorithm>

namespace {
// Fills the transport words a device is driven with and sorts the events it sends back. The two
// halves meet in the device's own transport: while it is not followed, its move, signature, tempo
// and loop events are stored there, and the next fill copies them into the drive-in block. Once
// followed, the block carries the host's transport and the same events are queued as requests.
// Tempo crosses as whole thousandths, so 120.5 goes out as 120500.
constexpr double kRwDeviceEventsTempoScale = 1000.0;  // thousandths of a beat per minute
}

void RwDevice_FillTransport(RwDriveInBlock* in, bool followed, bool playing, uint32_t* previousMode,
                            const RwHostTransport& host, const RwOwnTransport& own, uint32_t frames) {
  if (followed) {
    in->position = static_cast<int32_t>(host.position);
    in->frames = frames;
    uint32_t mode = RW_PLAY_STOPPED;
    // The last mode must survive between calls: stopped then playing gives started, the next
    // playing block gives running, and a block without playing rearms it.
    if (playing) mode = *previousMode == RW_PLAY_STOPPED ? RW_PLAY_STARTED : RW_PLAY_RUNNING;
    in->playMode = mode;
    *previousMode = mode;
    in->tempo = static_cast<uint32_t>(host.tempo * kRwDeviceEventsTempoScale);
    in->numerator = host.numerator;
    in->denominator = host.denominator;
    in->loopStart = static_cast<int32_t>(host.loopStart);
    in->loopEnd = static_cast<int32_t>(host.loopEnd);
    in->loopOn = host.loopOn;
    return;
  }
  in->position = own.position;
  in->frames = 0;
  // Resetting the last mode as well means a device followed later, while the host plays, begins
  // with started.
  in->playMode = RW_PLAY_STOPPED;
  *previousMode = RW_PLAY_STOPPED;
  in->tempo = static_cast<uint32_t>(own.tempo * kRwDeviceEventsTempoScale);
  in->numerator = own.numerator;
  in->denominator = own.denominator;
  in->loopStart = own.loopStart;
  in->loopEnd = own.loopEnd;
  in->loopOn = own.loopOn;
}

void KvRwDevice_TakeEvents(const RwDriveOutBlock& out, bool followed, uint32_t playMode, RwOwnTransport* own,
                         RwRequestQueue* requests, std::vector<RwEvent>* incoming) {
  // Capping at the capacity keeps the loop inside the array when the device counts more events
  // than fit.
  uint32_t count = std::min(out.events.count, out.events.capacity);
  for (uint32_t i = 0; i < count && out.events.events; ++i) {
    const RwEvent& e = out.events.events[i];
    switch (e.type) {
      case RW_EVENT_MIDI:
      case RW_EVENT_PORTS_CHANGED:
        incoming->push_back(e);
        break;
      case RW_EVENT_MOVE:
      case RW_EVENT_SIGNATURE:
      case RW_EVENT_TEMPO:
      case RW_EVENT_LOOP:
        if (followed) {
          requests->Queue(e);
        } else if (e.type == RW_EVENT_MOVE) {
          own->position = RwEvent_Word(e, 0);
        } else if (e.type == RW_EVENT_SIGNATURE) {
          own->numerator = e.payload[0];
          own->denominator = e.payload[1];
        } else if (e.type == RW_EVENT_TEMPO) {
          own->tempo = static_cast<uint32_t>(RwEvent_Word(e, 0)) / kRwDeviceEventsTempoScale;
        } else {
          own->loopStart = RwEvent_Word(e, 0);
          own->loopEnd = RwEvent_Word(e, 1);
          own->loopOn = static_cast<uint32_t>(RwEvent_Word(e, 2));
        }
        break;
      case RW_EVENT_PLAY:
        // A play or stop that is unfollowed, or asks for the present state, is dropped.
        if (followed && playMode == RW_PLAY_STOPPED) requests->Queue(e);
        break;
      case RW_EVENT_STOP:
        if (followed && playMode != RW_PLAY_STOPPED) requests->Queue(e);
        break;
      default:
        break;
    }
  }
}
