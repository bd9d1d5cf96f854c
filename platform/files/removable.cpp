// Removable media from sysfs: /sys/dev/block/<major>:<minor> links to the
// device's folder in the device tree, whose path names the buses it hangs
// off; a partition's folder lies inside its disk's.
#include "platform/files/removable_internal.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/types.h"

namespace {

constexpr char kRemovableSysfsRoot[] = "/sys";

std::string RemovableReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

bool RemovableExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A bus whose disks are plugged in and pulled out while the system runs.
bool RemovableOnHotplugBus(const std::string& devicePath) {
  for (const char* bus : {"/usb", "/mmc"})
    if (devicePath.find(bus) != std::string::npos) return true;
  return false;
}

}  // namespace

bool Plat_IsRemovableBlockDevice(const std::string& sysfsRoot, unsigned major, unsigned minor) {
  const std::string link = sysfsRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(link.c_str(), nullptr), &std::free);
  if (!resolved) return false;
  std::string device = resolved.get();
  // A partition answers for its disk, the folder above it.
  if (RemovableExists(device + "/partition")) {
    const size_t slash = device.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    device.resize(slash);
  }
  if (RemovableReadFirstLine(device + "/removable") == "1") return true;
  // Only the part below the sysfs root names buses.
  const std::string root = [&] {
    std::unique_ptr<char, decltype(&std::free)> r(realpath(sysfsRoot.c_str(), nullptr), &std::free);
    return r ? std::string(r.get()) : sysfsRoot;
  }();
  const std::string below = device.compare(0, root.size(), root) == 0 ? device.substr(root.size()) : device;
  return RemovableOnHotplugBus(below);
}

bool Plat_IsOnRemovableMedium(const std::string& linuxPath) {
  struct stat st;
  if (stat(linuxPath.c_str(), &st) != 0) return false;
  return Plat_IsRemovableBlockDevice(kRemovableSysfsRoot, major(st.st_dev), minor(st.st_dev));
}
