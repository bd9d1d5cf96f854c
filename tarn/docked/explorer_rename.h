// Renaming a file from the Explorer together with its side files (peaks,
// metadata, audio proxies), the project's media following the new name.
#pragma once

#include "platform/types.h"

struct tKVEXPRENAME;

// The answer to the control's rename notification: 3 when the file and its
// side files were renamed (the side files' list handed to the record), 2
// when nothing was (refused, cancelled or failed; everything keeps its name).
LRESULT Explorer_RenameFile(tKVEXPRENAME* rename);
