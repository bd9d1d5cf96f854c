// Log-in events from logind: the Lock and Unlock signals of the process's
// own session and the changes of its "Active" property, read on a thread
// of their own from the system D-Bus.
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/window/session_internal.h"

namespace {

// Turns D-Bus signals about the process's own login session into WTS_ codes passed to a callback.
// Start makes its bus calls, registers the signal handlers and only then starts the thread; from
// there LogindRun alone uses the bus until Stop writes to the eventfd and joins. The handlers run
// inside sd_bus_process, so the callback is called on that thread and must not call Stop, which
// would make the thread join itself.
constexpr const char kLogind[] = "org.freedesktop.login1";
constexpr const char kSessionInterface[] = "org.freedesktop.login1.Session";

struct LogindWatch {
  sd_bus* bus = nullptr;
  int wake = -1;  // written to end the thread
  std::thread thread;
  void (*notify)(DWORD, DWORD) = nullptr;
  DWORD session = 0;
  int active = -1;  // last known "Active", -1 before the first answer
};

// Null while no watch runs. It holds a single watch, so Stop must come before another Start.
LogindWatch* g_watch = nullptr;

int OnLock(sd_bus_message*, void* data, sd_bus_error*) {
  auto* w = static_cast<LogindWatch*>(data);
  w->notify(WTS_SESSION_LOCK, w->session);
  return 0;
}

int OnUnlock(sd_bus_message*, void* data, sd_bus_error*) {
  auto* w = static_cast<LogindWatch*>(data);
  w->notify(WTS_SESSION_UNLOCK, w->session);
  return 0;
}

// Reports changes only: an unknown state (-1) becoming 1 is stored silently, 1 becoming 0 sends
// WTS_CONSOLE_DISCONNECT, and a repeated 0 sends nothing.
void ActiveIs(LogindWatch* w, int active) {
  if (active == w->active) return;
  bool wasKnown = w->active >= 0;
  w->active = active;
  if (wasKnown) w->notify(active ? WTS_CONSOLE_CONNECT : WTS_CONSOLE_DISCONNECT, w->session);
}

// PropertiesChanged (s interface, a{sv} changed, as invalidated): only the
// session's "Active" matters.
int OnProperties(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* w = static_cast<LogindWatch*>(data);
  const char* iface = nullptr;
  if (sd_bus_message_read(m, "s", &iface) < 0 || !iface || std::strcmp(iface, kSessionInterface) != 0) return 0;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
  // An entry must be read to its end before it can be left, so the values of other properties have
  // to be skipped explicitly.
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* name = nullptr;
    if (sd_bus_message_read(m, "s", &name) < 0) return 0;
    if (name && std::strcmp(name, "Active") == 0) {
      // sd-bus stores a D-Bus boolean in an int, so a bool here would be overrun.
      int active = 0;
      if (sd_bus_message_read(m, "v", "b", &active) >= 0) ActiveIs(w, active ? 1 : 0);
    } else if (sd_bus_message_skip(m, "v") < 0) {
      return 0;
    }
    sd_bus_message_exit_container(m);
  }
  return 0;
}

void LogindRun(LogindWatch* w) {
  for (;;) {
    int r;
    // Messages already queued inside sd-bus would not make the descriptor readable, so the queue
    // is emptied before poll.
    while ((r = sd_bus_process(w->bus, nullptr)) > 0) {
    }
    if (r < 0) return;
    pollfd fds[2] = {{sd_bus_get_fd(w->bus), static_cast<short>(sd_bus_get_events(w->bus)), 0}, {w->wake, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
  }
}

// Also takes a watch that Start only half built. The thread must be joined or never started, since
// destroying a joinable std::thread ends the process. The bus goes first because its handlers
// point at w.
void Close(LogindWatch* w) {
  if (w->bus) sd_bus_flush_close_unref(w->bus);
  if (w->wake >= 0) close(w->wake);
  delete w;
}

BOOL Start(void (*notify)(DWORD, DWORD)) {
  auto* w = new LogindWatch;
  w->notify = notify;
  sd_bus_message* reply = nullptr;
  const char* path = nullptr;
  std::string sessionPath;
  bool ok = sd_bus_open_system(&w->bus) >= 0 &&
            sd_bus_call_method(w->bus, kLogind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                               "GetSessionByPID", nullptr, &reply, "u", static_cast<uint32_t>(getpid())) >= 0 &&
            sd_bus_message_read(reply, "o", &path) >= 0 && path;
  // path points into reply, so it is copied before the reply is released.
  if (ok) sessionPath = path;
  sd_bus_message_unref(reply);
  if (ok) {
    // Neither property is required: without Id the session stays 0, and without Active the first
    // signal fills it in silently.
    char* id = nullptr;
    if (sd_bus_get_property_string(w->bus, kLogind, sessionPath.c_str(), kSessionInterface, "Id", nullptr, &id) >= 0 &&
        id)
      w->session = static_cast<DWORD>(std::strtoul(id, nullptr, 10));
    std::free(id);
    int active = 0;
    if (sd_bus_get_property_trivial(w->bus, kLogind, sessionPath.c_str(), kSessionInterface, "Active", nullptr, 'b',
                                    &active) >= 0)
      w->active = active ? 1 : 0;
    const char* p = sessionPath.c_str();
    ok = sd_bus_match_signal(w->bus, nullptr, kLogind, p, kSessionInterface, "Lock", OnLock, w) >= 0 &&
         sd_bus_match_signal(w->bus, nullptr, kLogind, p, kSessionInterface, "Unlock", OnUnlock, w) >= 0 &&
         sd_bus_match_signal(w->bus, nullptr, kLogind, p, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                             OnProperties, w) >= 0;
  }
  if (ok) ok = (w->wake = eventfd(0, EFD_CLOEXEC)) >= 0;
  if (!ok) {
    Close(w);
    return FALSE;
  }
  w->thread = std::thread(LogindRun, w);
  g_watch = w;
  return TRUE;
}

void Stop() {
  LogindWatch* w = g_watch;
  g_watch = nullptr;
  if (!w) return;
  uint64_t one = 1;
  // Adding 1 to a fresh eventfd cannot overflow it.
  ssize_t written = write(w->wake, &one, sizeof one);
  (void)written;
  if (w->thread.joinable()) w->thread.join();
  Close(w);
}

const PLAT_SESSION_SOURCE kLogindSource = {Start, Stop};

}  // namespace

const PLAT_SESSION_SOURCE* Plat_LogindSessionSource() { return &kLogindSource; }
