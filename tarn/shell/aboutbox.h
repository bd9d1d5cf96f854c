// The program's about box (Help > About).
#pragma once

#include "platform/types.h"
#include "platform/window.h"

HRESULT App_ShowAboutBox(HWND owner);
