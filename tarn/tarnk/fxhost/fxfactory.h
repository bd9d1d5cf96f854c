// The program's FX host factory, one per process.
#pragma once

#include "tarnk/fxhost/fxapi.h"

// The registered factory with one reference, or null.
IFxHostFactory* KvFx_HostFactory();
