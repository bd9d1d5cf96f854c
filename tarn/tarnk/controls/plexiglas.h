// The plexiglas: a see-through window, class "KvKrn_Plexiglas_Class", that
// paints nothing, shows the background-work cursor over its area and turns
// Escape into its parent's Cancel command.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KVPLEXIGLAS_CLASS u"KvKrn_Plexiglas_Class"

struct tKVPLEXIGLAS {
  HWND hwnd;
  DWORD style;
  DWORD exStyle;
};

extern "C" {
KVAPI BOOL PlexiglasInitialize(HINSTANCE instance, LPCWSTR className);
KVAPI BOOL PlexiglasTerminate(HINSTANCE instance, LPCWSTR className);
}
