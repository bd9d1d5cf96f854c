// A project becoming current takes the engine's mixer over: the mixer is
// brought to the project's audio configuration and the project's live bus
// lists are built; a project that stops being current lets go of them.
#pragma once

#include "platform/types.h"

struct tKVPROJECT;

// Applies the project's configuration (with its pending bus states) to the
// mixer as the difference from the previous project's, resetting the buses
// when there was one, and rebuilds the project's bus lists.
HRESULT Project_AdoptAudioConfig(tKVPROJECT* project, tKVPROJECT* previous);
// Releases the project's bus, output and input lists and destroys the
// nodes its buses carry.
void Project_DropBusLists(tKVPROJECT* project);
