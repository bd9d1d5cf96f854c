// ALSA PCM streams behind the wave devices.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/sound/backend.h"

// Opens the named PCM for the format (`query` checks and closes it).
MMRESULT Plat_AlsaOpenPcm(const std::string& name, bool input, const PlatPcmFormat& format, bool query,
                          std::unique_ptr<PlatPcmStream>* stream);

// A PCM device ALSA's walk over the cards found: played or recorded as
// "plughw:CARD,DEVICE" and named "CARD NAME: PCM NAME".
struct PlatAlsaCardPcm {
  int card = 0;
  int device = 0;
  std::string cardName;
  std::string pcmName;
};
// The walk for one direction (true: capture). The backend's own asks ALSA;
// tests hand in cards of their own.
using PlatAlsaCardWalk = std::function<std::vector<PlatAlsaCardPcm>(bool input)>;
// The ALSA backend over a walk (TARN_ALSA_PCMS, when set, still names the
// devices instead).
PLATAPI std::shared_ptr<PlatSoundBackend> Plat_MakeAlsaBackendOver(const PlatAlsaCardWalk& walk);
