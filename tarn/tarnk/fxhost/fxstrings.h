// Texts of the effect chain hosts, from the kernel's string table.
#pragma once

#include "platform/types.h"

enum : UINT {
  KVFX_STR_NONAME = 48292,
  KVFX_STR_CLOSE = 48294,
  KVFX_STR_STATE_DEFAULT = 48295,
  KVFX_STR_STATE_DEFAULTALL = 48296,
  KVFX_STR_STATE_BYPASSALL = 48297,
  KVFX_STR_LOADFAILED_DETAIL = 48298,
  KVFX_STR_LOADFAILED_INSTALL = 48299,
  KVFX_STR_LOADFAILED = 48300,
  KVFX_STR_PRESETFAILED = 48301,
  KVFX_STR_NOCONNECTION = 48543,
};

// The text, never null (empty when the table lacks it).
LPCWSTR KvFx_String(UINT id);
