/*
 * Tells whether the process is being traced, from its own status in /proc, and keeps the error
 * mode in one atomic value.
 */
#include "platform/debugapi.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {
std::atomic<UINT> g_errorMode{0};
}

extern "C" BOOL IsDebuggerPresent() {
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FALSE;
  char buffer[4096];
  // One byte is held back for the terminator that strstr needs.
  ssize_t got = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (got <= 0) return FALSE;
  buffer[got] = 0;
  const char* tracer = std::strstr(buffer, "TracerPid:");
  if (!tracer) return FALSE;
  tracer += std::strlen("TracerPid:");
  while (*tracer == ' ' || *tracer == '\t') ++tracer;
  // The kernel writes 0 when nothing traces the process, and a pid has no leading zero, so the
  // first digit decides.
  return (*tracer >= '1' && *tracer <= '9') ? TRUE : FALSE;
}

extern "C" UINT SetErrorMode(UINT mode) { return g_errorMode.exchange(mode); }

extern "C" UINT GetErrorMode() { return g_errorMode.load(); }
