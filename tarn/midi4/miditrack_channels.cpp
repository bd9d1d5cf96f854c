// A MIDI track's per-channel settings: trims, solo and mute masks, transpose and key.
#include <cstring>

#include "midi4/miditrack.h"
#include "midi4/miditrack_settings.h"

using namespace miditrack;

namespace {

// Keeps a track's per-channel settings in two forms: trims as raw bytes at fixed offsets in
// settings_, and solo, mute and silence as 16-bit masks beside an array of transposes. SetSolo and
// SetMute change their own mask and then work out which channels silencedMask_ must hold, while
// SetSilenced writes that mask directly. For trims a channel outside 0 to 15 means the track's own
// value; the mask setters take a negative channel as all sixteen and ignore one above 15.
static_assert(kPerChannelUnset + 16 * 4 <= kKvMidiChannelSettingsBytes);

bool IsChannel(LONG c) { return c >= 0 && c < 16; }

}  // namespace

void CKvMidiTrack::ResetChannelSettings() {
  // Zero bytes read back as trims of 0.0 and also clear the send flag, so only the per-channel
  // words whose unset value is -1 are written afterwards.
  std::memset(settings_, 0, sizeof(settings_));
  const LONG unset = -1;
  for (int c = 0; c < 16; ++c) std::memcpy(settings_ + kPerChannelUnset + 4 * c, &unset, 4);
}

float CKvMidiTrack::TrimAt(size_t at) const {
  float v;
  // settings_ is an array of bytes, so floats pass through memcpy, which needs no alignment at the
  // offset.
  std::memcpy(&v, settings_ + at, 4);
  return v;
}

void CKvMidiTrack::SetTrimAt(size_t at, float value) { std::memcpy(settings_ + at, &value, 4); }

float CKvMidiTrack::GetVolumeTrim(LONG c) {
  return TrimAt(IsChannel(c) ? kChannelVolumeTrims + 4 * c : kTrackVolumeTrim);
}

float CKvMidiTrack::GetPanTrim(LONG c) { return TrimAt(IsChannel(c) ? kChannelPanTrims + 4 * c : kTrackPanTrim); }

HRESULT CKvMidiTrack::SetVolumeTrim(float value, LONG c) {
  return SetTrim(IsChannel(c) ? kChannelVolumeTrims + 4 * c : kTrackVolumeTrim, IsChannel(c), value);
}

HRESULT CKvMidiTrack::SetPanTrim(float value, LONG c) {
  return SetTrim(IsChannel(c) ? kChannelPanTrims + 4 * c : kTrackPanTrim, IsChannel(c), value);
}

// A channel's trim is written only when it changes; the track's always.
// Either way the track starts sending volume and pan.
HRESULT CKvMidiTrack::SetTrim(size_t at, bool channel, float value) {
  if (!channel || TrimAt(at) != value) SetTrimAt(at, value);
  const LONG on = 1;
  std::memcpy(settings_ + kSendVolumePan, &on, 4);
  return S_OK;
}

HRESULT CKvMidiTrack::SetSolo(LONG c, BOOL on) {
  if (c < 0) {
    soloMask_ = on ? 0xFFFF : 0;
    if (!muteMask_) silencedMask_ = 0;
    return S_OK;
  }
  if (c >= 16) return S_OK;
  const WORD bit = static_cast<WORD>(1u << c);
  if (on) {
    soloMask_ |= bit;
    if (muteMask_ && !(muteMask_ & bit)) silencedMask_ &= ~bit;
  } else {
    soloMask_ &= ~bit;
    if (soloMask_)
      silencedMask_ |= bit;
    else if (!muteMask_)
      silencedMask_ &= ~bit;
  }
  // One solo affects the other channels, so the whole mask is gone over. With no mutes, soloing
  // channel 2 gives soloMask_ 0x0004 and silencedMask_ 0xFFFB. A muted channel keeps its silence
  // even when soloed.
  for (int i = 0; i < 16; ++i) {
    const WORD b = static_cast<WORD>(1u << i);
    if (soloMask_ && !(soloMask_ & b))
      silencedMask_ |= b;
    else if (!(muteMask_ & b))
      silencedMask_ &= ~b;
  }
  return S_OK;
}

HRESULT CKvMidiTrack::SetMute(LONG c, BOOL on) {
  if (c >= 16) return S_OK;
  const WORD bits = c < 0 ? 0xFFFF : static_cast<WORD>(1u << c);
  if (on) {
    muteMask_ |= bits;
    silencedMask_ |= bits;
    return S_OK;
  }
  muteMask_ &= ~bits;
  if (c < 0) {
    for (int i = 0; i < 16; ++i) {
      const WORD b = static_cast<WORD>(1u << i);
      // A solo elsewhere still silences this channel: with only channel 2 soloed, unmuting channel
      // 5 leaves its silenced bit set.
      if (!soloMask_ || (soloMask_ & b)) silencedMask_ &= ~b;
    }
  } else if (!soloMask_ || (soloMask_ & bits)) {
    silencedMask_ &= ~bits;
  }
  return S_OK;
}

namespace {
BOOL BitClear(WORD mask, LONG c) {
  if (c > 15) return TRUE;
  // A negative channel asks about the track as a whole, which is clear only when no channel has
  // its bit set.
  if (c < 0) return mask == 0;
  return (mask >> c & 1) ? FALSE : TRUE;
}
}  // namespace

BOOL CKvMidiTrack::IsNotSoloed(LONG c) { return BitClear(soloMask_, c); }
BOOL CKvMidiTrack::IsNotMuted(LONG c) { return BitClear(muteMask_, c); }
BOOL CKvMidiTrack::IsNotSilenced(LONG c) { return BitClear(silencedMask_, c); }

HRESULT CKvMidiTrack::SetSilenced(LONG c, BOOL on) {
  if (c >= 16) return S_OK;
  const WORD bits = c < 0 ? 0xFFFF : static_cast<WORD>(1u << c);
  silencedMask_ = on ? static_cast<WORD>(silencedMask_ | bits) : static_cast<WORD>(silencedMask_ & ~bits);
  pending_ = 1;
  return S_OK;
}

HRESULT CKvMidiTrack::SetTranspose(LONG c, LONG semitones) {
  if (c == kDrumChannel || c > 15) return S_OK;
  bool changed = false;
  // A negative channel visits the sixteen slots except the drum channel, and one notice covers
  // however many of them changed.
  for (LONG i = 0; i < 16; ++i)
    if ((c < 0 || i == c) && i != kDrumChannel && transpose_[i] != semitones) {
      transpose_[i] = semitones;
      changed = true;
    }
  if (changed) RaiseSettingNotice(KVMIDINOTICE_TRANSPOSE, 0);
  return S_OK;
}

LONG CKvMidiTrack::GetTranspose(LONG c) {
  if (c < 0) return transpose_[0];
  return c < 16 ? transpose_[c] : 0;
}

HRESULT CKvMidiTrack::SetKey(LONG key) {
  key_ = key;
  RaiseSettingNotice(KVMIDINOTICE_KEY, 0);
  return S_OK;
}
