// The device monitor behind the device notices: libudev's, on a thread of
// its own, raising notices through Plat_DeviceNotices_Volume/_Interface.
#pragma once

bool PlatUdevMonitor_Start();
void PlatUdevMonitor_Stop();
