// ALSA PCM streams behind the wave devices.
#pragma once

#include <string>

#include "platform/sound/backend.h"

// Opens the named PCM for the format (`query` checks and closes it).
MMRESULT Plat_AlsaOpenPcm(const std::string& name, bool input, const PlatPcmFormat& format, bool query,
                          std::unique_ptr<PlatPcmStream>* stream);
