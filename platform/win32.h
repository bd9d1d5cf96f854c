// Umbrella header: every Win32 service the platform layer offers.
#pragma once

#include "platform/crash.h"
#include "platform/guid.h"
#include "platform/lasterror.h"
#include "platform/module.h"
#include "platform/msgbox.h"
#include "platform/pathmap.h"
#include "platform/sysinfo.h"
#include "platform/timeapi.h"
#include "platform/types.h"
#include "platform/unicode.h"
