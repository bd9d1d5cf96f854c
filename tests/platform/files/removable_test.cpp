// Removable media from the kernel's device tree: a fake sysfs whose
// /dev/block links lead into device folders as the kernel lays them out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files/removable_internal.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

struct FakeDevice {
  const char* numbers;      // major:minor under dev/block
  const char* diskFolder;   // the disk's folder below devices/
  const char* partition;    // the partition's folder inside it, or null
  const char* removable;    // the disk's "removable" file, or null
};

TEST(PlatRemovable, DisksOnHotplugBusesOrMarkedRemovableAreRemovable) {
  tarn_test::TempDir sys;
  const struct Case {
    const char* name;
    FakeDevice device;
    bool removable;
  } cases[] = {
      {"a stick's partition on USB that calls itself fixed",
       {"8:17", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb", "sdb1", "0"}, true},
      {"a card reader's disk on PCI marked removable",
       {"8:32", "pci0000:00/0000:00:1f.2/ata3/host2/target2:0:0/2:0:0:0/block/sdc", nullptr, "1"}, true},
      {"an SD card's partition",
       {"179:1", "platform/fe340000.mmc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0", "mmcblk0p1", "0"}, true},
      {"a SATA disk's partition",
       {"8:2", "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", "sda2", "0"}, false},
      {"an NVMe disk without the file",
       {"259:1", "pci0000:00/0000:00:1d.0/0000:03:00.0/nvme/nvme0/nvme0n1", "nvme0n1p1", nullptr}, false},
  };
  for (const Case& c : cases) {
    const fs::path disk = fs::path(sys.path()) / "devices" / c.device.diskFolder;
    const fs::path device = c.device.partition ? disk / c.device.partition : disk;
    fs::create_directories(device);
    if (c.device.partition) tarn_test::WriteFile((device / "partition").string(), "1\n");
    if (c.device.removable) tarn_test::WriteFile((disk / "removable").string(), std::string(c.device.removable) + "\n");
    fs::create_directories(fs::path(sys.path()) / "dev" / "block");
    fs::create_symlink(fs::relative(device, fs::path(sys.path()) / "dev" / "block"),
                       fs::path(sys.path()) / "dev" / "block" / c.device.numbers);
    const std::string numbers = c.device.numbers;
    const unsigned major = std::stoul(numbers.substr(0, numbers.find(':')));
    const unsigned minor = std::stoul(numbers.substr(numbers.find(':') + 1));
    EXPECT_EQ(Plat_IsRemovableBlockDevice(sys.path(), major, minor), c.removable) << c.name;
  }
  // A file system on no block device (tmpfs, overlay) has no entry.
  EXPECT_FALSE(Plat_IsRemovableBlockDevice(sys.path(), 0, 42));
  // The sysfs root above the device tree says nothing: a test folder whose
  // own path names "usb" does not make its disks removable.
  tarn_test::TempDir other;
  const fs::path usbRoot = fs::path(other.path()) / "usb-root";
  const fs::path disk = usbRoot / "devices/pci0000:00/ata1/block/sda";
  fs::create_directories(disk);
  tarn_test::WriteFile((disk / "removable").string(), "0\n");
  fs::create_directories(usbRoot / "dev/block");
  fs::create_symlink(fs::relative(disk, usbRoot / "dev/block"), usbRoot / "dev/block/8:0");
  EXPECT_FALSE(Plat_IsRemovableBlockDevice(usbRoot.string(), 8, 0));
}

}  // namespace
