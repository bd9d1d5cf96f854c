// The render-in-progress counter: above 0 while a render runs. Renders wait
// for every disk read and are never dimmed.
#pragma once

#include "platform/types.h"

void RenderProgress_Enter();
// Never goes below 0.
void RenderProgress_Leave();
LONG RenderProgress_Count();
