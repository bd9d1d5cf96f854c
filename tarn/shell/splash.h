// The start-up splash: the program's picture with its name, version and
// legal notice, up for the splash time (longer while start-up keeps it
// alive) until a click or the program closes it. One at a time.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "platform/gdi/gdidefs.h"

#define KVSPLASH_CLASS u"Tarn.Splash"
// The splash picture: a PNG picture resource of the language module.
#define KVPIC_SPLASH 120
// The splash timer, and its re-arm period while kept alive.
#define KVSPLASH_TIMER 100
#define KVSPLASH_KEEPALIVE_MS 100

// Shows the splash over the saved frame placement when the splash is
// wanted (mode bit 0x40), the splash time is not 0 and the run has
// windows. Nothing is shown without a picture; start-up goes on.
void App_CreateSplash(const WINDOWPLACEMENT* framePlacement);
// Hides and destroys the splash when it is up.
void App_HideSplash();
// While set, the splash outlives its time, re-checking every 100 ms.
void App_SetSplashKeepAlive(BOOL keep);
// Lets windows that start meanwhile (the docked views and their boxes) come
// above the splash, and puts it on top again.
void App_SetSplashTopmost(BOOL topmost);

// The splash's rectangle for a picture of `size`: centred across `area`,
// its top a third of the free height down, kept on the desktop.
RECT Splash_PlaceRect(const RECT& area, SIZE size);
// Paints the picture and the texts at the origin of `dc`.
void Splash_Paint(HDC dc, BITMAPINFOHEADER* picture);
