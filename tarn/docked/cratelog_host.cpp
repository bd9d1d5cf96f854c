// The media database client's state: the host (none on this platform) and
// the start-up failure flag.
#include "docked/cratelog_host.h"

namespace {

const tKVCRATELOGHOST* g_cratelogHost = nullptr;
BOOL g_cratelogStartupFailed = FALSE;

}  // namespace

const tKVCRATELOGHOST* Cratelog_Host() { return g_cratelogHost; }
void Cratelog_SetHost(const tKVCRATELOGHOST* host) { g_cratelogHost = host; }

HRESULT Cratelog_CreateWindow(const tKVCRATELOGHOST* host, HWND* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!host || !host->createWindow) return E_UNEXPECTED;
  return host->createWindow(out);
}

LONG Cratelog_WindowClosed(const tKVCRATELOGHOST* host) {
  if (!host || !host->windowClosed) return 1;
  return host->windowClosed();
}

BOOL Cratelog_CanClose(const tKVCRATELOGHOST* host) {
  if (!host || !host->canClose) return TRUE;
  return host->canClose() ? TRUE : FALSE;
}

void Cratelog_StartClient(BOOL enabled) {
  // No media database component exists for this platform: a client that
  // is switched on cannot start.
  g_cratelogStartupFailed = enabled && !g_cratelogHost ? TRUE : FALSE;
}

BOOL Cratelog_StartupFailed() { return g_cratelogStartupFailed; }
void Cratelog_SetStartupFailed(BOOL failed) { g_cratelogStartupFailed = failed; }
