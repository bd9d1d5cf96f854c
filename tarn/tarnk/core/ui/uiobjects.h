// The kernel's start-up and shutdown of its interface objects (fonts,
// colours, brushes, pens and cursors).
#pragma once

// Start-up: the application colours take their defaults.
void KvUIObjects_Initialize();
// The system colours changed: brushes and pens are made again on their next
// request and the application colours go back to their defaults. Fonts stay.
void KvUIObjects_SysColorChange();
// Shutdown: every kept font, brush, pen and module cursor is released.
void KvUIObjects_Terminate();
