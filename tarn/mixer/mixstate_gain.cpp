// Gains in tenths of a decibel and the pan control's speaker flags.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "mixer/mixstate.h"

namespace {

// Speaker mask bit -> pan control flag, for the low 11 bits (none past them).
constexpr DWORD kMixGainStyleOfMask[11] = {0x1, 0x4, 0x2, 0, 0x40, 0x10, 0, 0, 0x20, 0x80, 0x8};
// Pan control flag bit -> speaker mask bit.
constexpr DWORD kMixGainMaskOfStyle[8] = {0x1, 0x4, 0x2, 0x400, 0x20, 0x100, 0x10, 0x200};

template <size_t N>
DWORD MixGain_MapBits(DWORD bits, const DWORD (&table)[N]) {
  DWORD out = 0;
  for (size_t i = 0; i < N; ++i)
    if (bits & (1u << i)) out |= table[i];
  return out;
}

}  // namespace

LONG Gain_ToDbTenths(double gain, LONG floor) {
  if (gain == 1.0) return 0;
  if (!(gain > 0.0)) return floor;  // silence, and gains that are no level at all (negative, NaN)
  const double d = 200.0 * std::log10(std::min(gain, DBL_MAX));
  if (gain > 1.0) return static_cast<LONG>(d + 0.1);
  return std::max(static_cast<LONG>(d - 0.1), floor);
}

double Gain_FromDbTenths(LONG tenths, LONG floor) {
  if (tenths == 0) return 1.0;
  if (tenths <= floor) return 0.0;
  return std::pow(10.0, tenths * 0.005);
}

DWORD SurroundPan_MapStyleBits(DWORD mask) { return MixGain_MapBits(mask, kMixGainStyleOfMask); }

DWORD SurroundPan_MapModeBits(DWORD flags) { return MixGain_MapBits(flags, kMixGainMaskOfStyle); }

DWORD SurroundPan_ChannelMask(DWORD channels) {
  switch (channels) {
    case 2: return KVSPEAKER_FRONTLEFT | KVSPEAKER_FRONTRIGHT;
    case 4: return 0x33u;
    case 6: return 0x3Fu;
    default: return KVSPEAKER_UNKNOWNLAYOUT;
  }
}
