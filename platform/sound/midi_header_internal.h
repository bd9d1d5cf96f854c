// Preparing and unpreparing MIDI headers, the same for inputs and outputs.
#pragma once

#include <mutex>

#include "platform/sound/mmsystem.h"

// Marks header prepared or not; a queued header stays as it is. The lock is
// the device's, held while the flags change.
inline MMRESULT PlatMidiPrepareHeader(LPMIDIHDR header, UINT size, bool prepare, std::mutex& lock) {
  if (!header || size < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
  if (prepare && (!header->lpData || header->dwBufferLength == 0)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> guard(lock);
  if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
  if (prepare)
    header->dwFlags |= MHDR_PREPARED;
  else
    header->dwFlags &= ~MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}
