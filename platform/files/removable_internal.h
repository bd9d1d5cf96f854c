// Whether a file system lies on a removable medium: a stick, a card or a
// disc in a drive that can be unplugged or opened. Decided from the kernel's
// block device tree in sysfs, whose root tests point at a folder of their own.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/types.h"

// The block device `major`:`minor` (a partition counts as its disk) is
// removable when its disk says so ("removable" holds 1) or hangs off a USB or
// MMC bus, whose disks come and go whatever they report. A device sysfs does
// not know (tmpfs, overlay, network file systems) is not removable.
PLATAPI bool Plat_IsRemovableBlockDevice(const std::string& sysfsRoot, unsigned major, unsigned minor);

// The same for the device holding the file system of `linuxPath`.
PLATAPI bool Plat_IsOnRemovableMedium(const std::string& linuxPath);
