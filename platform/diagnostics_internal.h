// What only the platform and its tests use of the diagnostics sink.
#pragma once

#include <string>

#include "platform/types.h"

// Forgets the texts reported and the rate window, and closes the log so the
// next report opens it again where the environment says. For tests.
PLATAPI void Plat_ResetDiagnostics();
// The log file's path as the environment names it now; empty when neither
// XDG_STATE_HOME nor HOME gives a folder.
PLATAPI std::string Plat_DiagnosticsLogPath();
