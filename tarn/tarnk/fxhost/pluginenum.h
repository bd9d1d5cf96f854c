// The enumerator over a chain's plug-in wrappers.
#pragma once

#include "tarnk/fxhost/fxapi.h"

struct tKVCHAINNODE;

HRESULT KvFx_CreatePlugInEnum(tKVCHAINNODE* head, LONG count, IKvEnumPlugIns** out);
