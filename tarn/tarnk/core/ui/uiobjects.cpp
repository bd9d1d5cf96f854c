/*
 * Ties the lifetime of the separate font, colour, brush and cursor caches to kernel start-up,
 * system colour changes and shutdown.
 */
#include "tarnk/core/ui/uiobjects.h"

#include "tarnk/core/ui/uibrush.h"
#include "tarnk/core/ui/uicolour.h"
#include "tarnk/core/ui/uicursor.h"
#include "tarnk/core/ui/uifont.h"

void KvUIObjects_Initialize() { KvUIColors_LoadDefaults(); }

void KvUIObjects_SysColorChange() {
  KvUIBrushes_Free();
  KvUIColors_LoadDefaults();
}

void KvUIObjects_Terminate() {
  KvUIFonts_Free();
  KvUIBrushes_Free();
  KvUICursors_Free();
}
