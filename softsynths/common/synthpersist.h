// A soft-synth device's state as a project's mixer list keeps it: an
// IPersistStream over the device's SaveState and LoadState bytes. Other
// interfaces are the device's own.
#pragma once

#include "platform/com/persist.h"
#include "tarnk/engine/isoftsynth.h"

namespace kvsynth {

// Makes the face over `device` (which it holds a reference to) with the
// largest state it reports (0: not known beforehand); its one reference
// goes to *out.
HRESULT CreateSynthPersist(IKvSoftSynthDevice* device, ULONGLONG sizeMax, void** out);

}  // namespace kvsynth
