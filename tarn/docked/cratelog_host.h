// The media database client: the host record of the component, starting it
// in a domain of the runtime, the calls the shell and the docked window make
// on it, and the program-wide client that start-up makes and exit ends.
//
// Files: cratelog_host.cpp (the record, the component's calls, the
// program's client), cratelog_start.cpp (runtime, registration, creation and
// wiring), cratelog_services.cpp (the services object), cratelog_mediainfo.cpp
// and cratelog_setinfo.cpp (media information read and written),
// cratelog_meta.cpp (the metadata object and its records),
// cratelog_objects.cpp (the implementor and the player).
#pragma once

#include "docked/cratelog_component.h"
#include "docked/cratelog_objects.h"
#include "docked/cratelog_services.h"
#include "platform/com/corhost.h"
#include "platform/com/unknown.h"
#include "platform/types.h"
#include "platform/window.h"

struct CCratelogHost {
  HMODULE runtimeLibrary;  // "mscoree.dll"
  PlatComPtr<ICorRuntimeHost> runtime;
  PlatComPtr<_AppDomain> domain;
  PlatComPtr<ICratelog> component;
  PlatComPtr<IUnknown> uiObject;
  PlatComPtr<ICratelogPlayerNotify> playerNotify;
  PlatComPtr<IKvCratelogSink> eventSink;  // asked for on first use
  PlatComPtr<CCratelogServices> services;
  PlatComPtr<CCratelogPlayer> player;
};

// Clears the record (dropping whatever it holds).
void CratelogHost_Init(CCratelogHost* host);
// S_OK; S_FALSE when no component is registered (nothing is loaded then);
// otherwise the first failure, with its detail given to the error handler
// and nothing left loaded.
HRESULT Cratelog_Start(CCratelogHost* host, BOOL reset);
void Cratelog_SetMainWindow(CCratelogHost* host, HWND window);
// Lets go of everything the start made, the component shut down first.
void Cratelog_Release(CCratelogHost* host);
// Unloads the domain and stops the runtime.
void Cratelog_Unload(CCratelogHost* host);
void Integration_NoOp();

// 1 without a component or without its answer.
BOOL Cratelog_CanClose(CCratelogHost* host);
// With a reference added; E_UNEXPECTED without one.
HRESULT Cratelog_GetUIObject(CCratelogHost* host, IUnknown** out);
// Tells the component only while a preview it asked for plays.
void Cratelog_NotifyPlayState(CCratelogHost* host, BOOL state);
// E_UNEXPECTED without a component.
HRESULT Cratelog_CreateWindow(CCratelogHost* host, HWND* out);
// 1 without a component.
LONG Cratelog_WindowClosed(CCratelogHost* host);
// Kept after the first request; a reference for the caller.
HRESULT Cratelog_GetEventSink(CCratelogHost* host, IKvCratelogSink** out);
// 0 without the services object or its file-format manager.
LONG Cratelog_RefreshFioPlugin(CCratelogHost* host, const GUID* plugin, BOOL renderers);

// The program's client, or null when it did not start; tests install one.
CCratelogHost* Cratelog_Host();
void Cratelog_SetHost(CCratelogHost* host);
// Start-up: with the preference on, the client is made and started. No
// registered component leaves it absent without a word; a registered one
// that fails shows the error box for KVERR_CRATELOGINIT with its details and
// marks the start failed.
void Cratelog_StartClient(BOOL enabled, BOOL reset);
// Exit: the client released and freed.
void Cratelog_StopClient();
BOOL Cratelog_StartupFailed();
void Cratelog_SetStartupFailed(BOOL failed);
// Whether start-up found a component registered (the window's line says the
// database is off without one).
BOOL Cratelog_Registered();
void Cratelog_SetRegistered(BOOL registered);
