// The project's DLS file references, answered by the DLS synthesizer's
// voice-set manager: its sets are written into project files and the
// files a project names are loaded back into it.
#pragma once

#include "project/projfile.h"

// S_OK and null when no DLS synthesizer is installed.
HRESULT DlsRefs_Create(IKvDlsReferences** out);
