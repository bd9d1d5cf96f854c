// The program's side of the track view's time bars: the time ruler's
// switch, the time-format menu, the in-place edit and where a changed
// time format goes.
#pragma once

void TimeBars_InstallFrameServices();
