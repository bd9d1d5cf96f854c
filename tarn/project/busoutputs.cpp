// Track outputs after buses were added or removed: outputs count from 0
// (main), 1 (Bus A) and so on.
#include "project/buses.h"
#include "tracks/track.h"

namespace {

// Entries from `from` on take their next entry's bits and second word; the
// entry freed at `freed` (the new bus count) is cleared.
void BusOutputs_ShiftDown(tKVBUSSLOT* slots, DWORD count, DWORD from, DWORD freed, DWORD keepBits, DWORD clearBit) {
  for (DWORD i = from; i + 1 < count; ++i) {
    slots[i].flags = (slots[i].flags & ~keepBits) | (slots[i + 1].flags & keepBits);
    slots[i].words[0] = slots[i + 1].words[0];
  }
  if (freed < count) {
    slots[freed].flags = (slots[freed].flags | 0x4) & ~clearBit;
    slots[freed].words[0] = 0;
  }
}

}  // namespace

void Project_FixTrackOutputs(tKVPROJECT* p, const tKVAUDIOCONFIG* config) {
  if (!p || !config || !p->tracks) return;
  tKVAUDIOCONFIG& mine = p->audioConfig;
  const LONG shift = mine.busShift;
  const DWORD oldAudio = mine.props.busCounts[0], newAudio = config->props.busCounts[0];
  const DWORD oldFx = mine.props.busCounts[1], newFx = config->props.busCounts[1];
  const LONG removed = mine.busShiftFrom;
  const LONG maxOutput = static_cast<LONG>(newAudio + config->props.channelCount / 2);
  for (LONG i = 0; i < p->tracks->count; ++i) {
    tKVTRACK* t = static_cast<tKVTRACK**>(p->tracks->items)[i];
    if (!t || t->streamKind != KVSTREAM_AUDIO) continue;
    LONG& out = t->mixer.outputBus;
    if (shift != 0) {
      out += shift;
      if (out < 0) out = 0;
      if (out > maxOutput) out = maxOutput;
    } else if (newAudio < oldAudio) {
      if (removed == 0) {
        if (out >= static_cast<LONG>(newAudio) + 1) out = 0;
      } else if (out == removed) {
        out = 0;
      } else if (out > removed) {
        out -= 1;
      }
      const DWORD from = removed > 0 ? static_cast<DWORD>(removed - 1) : 0;
      BusOutputs_ShiftDown(t->mixer.assigns, KVTRACK_AUDIOBUSES, from, newAudio, 0x1 | 0x4, 0x1);
    } else if (newFx < oldFx) {
      const DWORD from = removed > 0 ? static_cast<DWORD>(removed) : 0;
      BusOutputs_ShiftDown(t->mixer.sends, KVTRACK_EFFECTBUSES, from, newFx, 0x2 | 0x4, 0x2);
    }
  }
  mine.busShift = 0;
}
