// The media database client's record, the calls made on its component and
// the program's one client.
#include "docked/cratelog_host.h"

#include <new>

#include "docked/cratelog_objects.h"
#include "docked/cratelog_services.h"
#include "platform/msgbox.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Owns the program's single media database client and guards the calls made on its component.
// Cratelog_StartClient makes the host record, has Cratelog_Start fill it and publishes it in
// g_cratelogHost. From then on the shell's calls go through the record to the component, its
// player or its services, and each accessor checks for a missing part before using it.
// Cratelog_StopClient undoes this in reverse: notices are detached, the global is cleared, then
// the component is shut down and its runtime unloaded.
CCratelogHost* g_cratelogHost = nullptr;
BOOL g_cratelogStartupFailed = FALSE;
// Stays TRUE until a start returns S_FALSE, so a disabled preference does not read as a missing
// component.
BOOL g_cratelogRegistered = TRUE;

// The error box's operation sentence: the media database's start.
constexpr DWORD_PTR kCratelogStartOperation = 48;

// The notices of the rest of the program reach the component's event sink.
HRESULT CratelogHost_ClientSink(IKvCratelogSink** out) { return Cratelog_GetEventSink(g_cratelogHost, out); }

}  // namespace

void CratelogHost_Init(CCratelogHost* host) {
  // Assigning an empty record releases the smart pointers, but runtimeLibrary is a plain handle
  // and is merely zeroed. A started host therefore has to go through Cratelog_Release.
  if (host) *host = CCratelogHost{};
}

void Integration_NoOp() {}

void Cratelog_SetMainWindow(CCratelogHost* host, HWND window) {
  if (host && host->component) host->component->SetMainWindow(window);
}

void Cratelog_Release(CCratelogHost* host) {
  if (!host) return;
  host->eventSink = nullptr;
  host->playerNotify = nullptr;
  host->uiObject = nullptr;
  host->services = nullptr;
  host->player = nullptr;
  // Shutdown needs a live component, so it runs before the last pointer is dropped and before
  // Cratelog_Unload takes the domain away.
  if (host->component) host->component->Shutdown();
  host->component = nullptr;
  Cratelog_Unload(host);
}

void Cratelog_Unload(CCratelogHost* host) {
  if (!host) return;
  // The domain is unloaded while the runtime still runs, and the library is freed last because the
  // runtime's own code lives in it.
  if (host->runtime && host->domain) host->runtime->UnloadDomain(host->domain.get());
  host->domain = nullptr;
  if (host->runtime) host->runtime->Stop();
  host->runtime = nullptr;
  if (host->runtimeLibrary) FreeLibrary(host->runtimeLibrary);
  host->runtimeLibrary = nullptr;
}

BOOL Cratelog_CanClose(CCratelogHost* host) {
  if (!host || !host->component) return TRUE;
  VARIANT_BOOL answer = VARIANT_TRUE;
  if (FAILED(host->component->CanClose(&answer))) return TRUE;
  return answer == VARIANT_TRUE ? TRUE : FALSE;
}

HRESULT Cratelog_GetUIObject(CCratelogHost* host, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!host || !host->uiObject) return E_UNEXPECTED;
  *out = host->uiObject.get();
  (*out)->AddRef();
  return S_OK;
}

void Cratelog_NotifyPlayState(CCratelogHost* host, BOOL state) {
  if (!host || !host->playerNotify || !host->player || !host->player->IsPlaying()) return;
  host->playerNotify->PlayStateChanged(state ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT Cratelog_CreateWindow(CCratelogHost* host, HWND* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!host || !host->component) return E_UNEXPECTED;
  return host->component->CreateWindow(out);
}

LONG Cratelog_WindowClosed(CCratelogHost* host) {
  if (!host || !host->component) return 1;
  return host->component->WindowClosed();
}

HRESULT Cratelog_GetEventSink(CCratelogHost* host, IKvCratelogSink** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!host || !host->component) return E_UNEXPECTED;
  // The record keeps one reference and each caller gets another, so a caller's Release leaves the
  // kept sink alive.
  if (!host->eventSink) {
    PlatComPtr<IKvCratelogSink> sink;
    const HRESULT hr = host->component->GetEventSink(sink.put());
    if (FAILED(hr)) return hr;
    // A success code without a sink counts as a failure, since the AddRef below would go through
    // null.
    if (!sink) return E_UNEXPECTED;
    host->eventSink = sink;
  }
  *out = host->eventSink.get();
  (*out)->AddRef();
  return S_OK;
}

LONG Cratelog_RefreshFioPlugin(CCratelogHost* host, const GUID* plugin, BOOL renderers) {
  if (!host || !host->services) return 0;
  return host->services->RefreshFioPlugin(plugin, renderers);
}

CCratelogHost* Cratelog_Host() { return g_cratelogHost; }
void Cratelog_SetHost(CCratelogHost* host) { g_cratelogHost = host; }

void Cratelog_StartClient(BOOL enabled, BOOL reset) {
  g_cratelogStartupFailed = FALSE;
  if (!enabled || g_cratelogHost) return;
  auto* host = new (std::nothrow) CCratelogHost;
  if (!host) return;
  CratelogHost_Init(host);
  const HRESULT hr = Cratelog_Start(host, reset);
  Integration_NoOp();
  g_cratelogRegistered = hr != S_FALSE;
  if (hr == S_OK) {
    // The global is set before the sink getter is registered, because CratelogHost_ClientSink
    // reads g_cratelogHost.
    g_cratelogHost = host;
    Cratelog_SetClient(CratelogHost_ClientSink, TRUE);
    return;
  }
  delete host;
  // No component registered is how this platform comes: nothing to report.
  if (hr == S_FALSE) return;
  g_cratelogStartupFailed = TRUE;
  KvErrorHandler_MsgBox(nullptr, MB_ICONEXCLAMATION, kCratelogStartOperation, KVERR_CRATELOGINIT, nullptr, FALSE);
}

void Cratelog_StopClient() {
  CCratelogHost* host = g_cratelogHost;
  if (!host) return;
  // The getter is withdrawn first, so no new notice asks for a sink while the component is being
  // released.
  Cratelog_SetClient(nullptr, FALSE);
  g_cratelogHost = nullptr;
  Cratelog_Release(host);
  Integration_NoOp();
  delete host;
}

BOOL Cratelog_StartupFailed() { return g_cratelogStartupFailed; }
void Cratelog_SetStartupFailed(BOOL failed) { g_cratelogStartupFailed = failed; }
BOOL Cratelog_Registered() { return g_cratelogRegistered; }
void Cratelog_SetRegistered(BOOL registered) { g_cratelogRegistered = registered; }
