// Registration of the common controls (commctrl.h) with the window layer.
#pragma once

// Registers "tooltips_class32" and "ToolbarWindow32" once; the class lookup
// calls it, so the controls exist without InitCommonControls.
void PlatRegisterCommonControlClasses();
void PlatRegisterTooltipClass();
void PlatRegisterToolbarClass();
