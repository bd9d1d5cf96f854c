// The system's device notices from libudev's monitor on a thread of its own:
// optical media put in or taken out, block devices (sticks, cards) added or
// removed, and video4linux devices (cameras) coming and going. Linux has no
// drive letters, so volume notices carry an empty unit mask: receivers look
// at their drives again.
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "platform/unicode.h"
#include "platform/window/devicechange.h"
#include "platform/window/devicechange_internal.h"

namespace {

struct UdevWatch {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  int wake = -1;  // written to end the thread
  std::thread thread;
  std::map<std::string, bool> discIn;  // optical drive node -> medium present, as last seen
};

UdevWatch* g_udevWatch = nullptr;

bool UdevIs(const char* value, const char* want) { return value && std::strcmp(value, want) == 0; }

void UdevOnDevice(UdevWatch* w, udev_device* d) {
  const char* action = udev_device_get_action(d);
  const char* subsystem = udev_device_get_subsystem(d);
  const char* node = udev_device_get_devnode(d);
  if (!action || !subsystem || !node) return;
  const bool added = UdevIs(action, "add"), removed = UdevIs(action, "remove");
  if (UdevIs(subsystem, "video4linux")) {
    if (added || removed)
      Plat_DeviceNotices_Interface(added ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, Plat_FromUtf8(node).c_str());
    return;
  }
  if (UdevIs(udev_device_get_property_value(d, "ID_CDROM"), "1")) {
    // A medium change comes as "change": report the transitions only.
    const bool in = !removed && UdevIs(udev_device_get_property_value(d, "ID_CDROM_MEDIA"), "1");
    auto known = w->discIn.find(node);
    const bool was = known != w->discIn.end() && known->second;
    if (removed) {
      w->discIn.erase(node);
    } else {
      w->discIn[node] = in;
    }
    if (in != was) Plat_DeviceNotices_Volume(in ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, 0, DBTF_MEDIA);
    return;
  }
  if (added || removed) Plat_DeviceNotices_Volume(added ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, 0, 0);
}

void UdevRun(UdevWatch* w) {
  const int fd = udev_monitor_get_fd(w->monitor);
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {w->wake, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    if (udev_device* d = udev_monitor_receive_device(w->monitor)) {
      UdevOnDevice(w, d);
      udev_device_unref(d);
    }
  }
}

void UdevClose(UdevWatch* w) {
  if (w->monitor) udev_monitor_unref(w->monitor);
  if (w->context) udev_unref(w->context);
  if (w->wake >= 0) close(w->wake);
  delete w;
}

}  // namespace

bool PlatUdevMonitor_Start() {
  if (g_udevWatch) return true;
  auto* w = new UdevWatch;
  bool ok = (w->context = udev_new()) != nullptr &&
            (w->monitor = udev_monitor_new_from_netlink(w->context, "udev")) != nullptr &&
            udev_monitor_filter_add_match_subsystem_devtype(w->monitor, "block", nullptr) >= 0 &&
            udev_monitor_filter_add_match_subsystem_devtype(w->monitor, "video4linux", nullptr) >= 0 &&
            udev_monitor_enable_receiving(w->monitor) >= 0 && (w->wake = eventfd(0, EFD_CLOEXEC)) >= 0;
  if (!ok) {
    UdevClose(w);
    return false;
  }
  w->thread = std::thread(UdevRun, w);
  g_udevWatch = w;
  return true;
}

void PlatUdevMonitor_Stop() {
  UdevWatch* w = g_udevWatch;
  g_udevWatch = nullptr;
  if (!w) return;
  uint64_t one = 1;
  // Adding 1 to a fresh eventfd cannot overflow it.
  ssize_t written = write(w->wake, &one, sizeof one);
  (void)written;
  if (w->thread.joinable()) w->thread.join();
  UdevClose(w);
}
