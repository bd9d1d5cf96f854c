// File > Render As...: the dialog, then the mix (or each track) rendered
// as a job.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVPROJECT;

// S_OK when cancelled or the job was queued; the job's failure otherwise.
HRESULT RenderAs_Command(HWND owner, tKVPROJECT* project);
