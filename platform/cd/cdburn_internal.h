// What the libburn files share: the drive a grab holds and the wait for its
// writer thread.
#pragma once

#include "platform/cd/cdlayer_internal.h"

namespace burn {
struct burn_drive;
}

burn::burn_drive* CdBurn_DriveOf(CdBurnDrive* held);
// libburn runs writes and erases on its own thread; its status is the only
// way to learn their end.
void CdBurn_WaitIdle(burn::burn_drive* drive);
