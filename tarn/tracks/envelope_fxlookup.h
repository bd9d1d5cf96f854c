// Finds the plug-in an effect envelope automates and reads the description
// of its parameter: what the mixer side installs with
// Envelope_SetParamLookup.
#pragma once

#include "platform/types.h"
#include "tracks/envelope_text.h"

// The owner is the envelope set's owner: a track's chain or a bus's effect
// graph is searched by the effect's slot. E_INVALIDARG for another owner or an empty slot; the
// plug-in's own failure when it has no parameter information.
HRESULT EnvelopeFx_LookupParam(void* owner, LONG slot, DWORD param, CLSID* effect, tKVENVPARAMINFO* info);
