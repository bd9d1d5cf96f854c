// Mute and solo of a mixer bus as the mixer's buttons and keys change them.
#pragma once

#include "platform/types.h"

struct tKVPROJECT;
struct IKVMixerIn;

// Toggles the bus's mute; a bus that becomes muted loses its solo. With
// `exclusive` every other bus but the preview bus is unmuted. FALSE when the
// bus cannot mute.
BOOL MixerBus_ToggleMute(tKVPROJECT* project, IKVMixerIn* bus, BOOL exclusive);
// The same for solo; a bus that becomes soloed loses its mute.
BOOL MixerBus_ToggleSolo(tKVPROJECT* project, IKVMixerIn* bus, BOOL exclusive);
