// The program's about box (Help > About).
#pragma once

#include "platform/types.h"
#include "platform/window.h"

// The about box's picture: a PNG picture resource of the language module.
#define KVPIC_ABOUT 121

HRESULT App_ShowAboutBox(HWND owner);
