// The default source of log-in events, following logind.
#pragma once

#include "platform/window/session.h"

const PLAT_SESSION_SOURCE* Plat_LogindSessionSource();
