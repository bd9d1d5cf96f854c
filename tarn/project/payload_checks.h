// Values read from project files, undo journals and groove files, checked
// before any arithmetic uses them: times within what the tempo map and the
// segment builder can multiply without overflow, and numbers that are
// numbers. A reader refuses the file as damaged (KVERR_FILECORRUPT) when a
// check fails, or brings a finite value into the range the edit commands
// keep.
#pragma once

#include <cmath>
#include <cstring>

#include "platform/types.h"

// How far times reach (ticks, or 100 ns on one-shot tracks) and media offsets
// (100 ns of media, or MIDI ticks): far beyond any song, yet far enough below
// the 64-bit range that products of them cannot overflow.
inline constexpr LONGLONG kPayloadTimeReach = 1LL << 40;
inline constexpr LONGLONG kPayloadMediaReach = 1LL << 50;

inline bool Payload_TimeWithin(LONGLONG v, LONGLONG reach = kPayloadTimeReach) { return v >= -reach && v <= reach; }

inline bool Payload_Finite(double v) { return std::isfinite(v); }

// A groove point's tick, shift and weight from its five stored words (the
// groove warp adds the first two to event times and scales by the third).
inline bool Payload_GroovePointSound(const DWORD* words) {
  const UINT64 tick = words[0] | (static_cast<UINT64>(words[1]) << 32);
  const auto shift = static_cast<INT64>(words[2] | (static_cast<UINT64>(words[3]) << 32));
  float weight = 0;
  std::memcpy(&weight, &words[4], sizeof weight);
  return tick <= static_cast<UINT64>(kPayloadTimeReach) && Payload_TimeWithin(shift) && Payload_Finite(weight);
}
