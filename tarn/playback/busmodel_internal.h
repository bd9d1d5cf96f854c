// Shared by the bus model's files.
#pragma once

#include "platform/types.h"

struct tKVPROJECT;

// Ends a bus edit's undo step: marked changed when the edit gave S_OK,
// rolled back when it failed.
void BusModel_EndStep(tKVPROJECT* project, BOOL recordUndo, HRESULT hr);
