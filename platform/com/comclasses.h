// The class table: class objects registered by the process, and in-process
// server modules named in the registry.
//
// CoGetClassObject looks first at the class objects registered with
// CoRegisterClassObject, then (for CLSCTX_INPROC_SERVER) at
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, whose default value is the
// server module's absolute Windows-form path. The module is loaded and asked
// for the class object through its DllGetClassObject export; it stays loaded
// until CoFreeUnusedLibraries finds its DllCanUnloadNow agreeing.
#pragma once

#include "platform/com/classfactory.h"
#include "platform/com/unknown.h"
#include "platform/types.h"

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define REGCLS_SINGLEUSE 0
#define REGCLS_MULTIPLEUSE 1
#define REGCLS_MULTI_SEPARATE 2
#define REGCLS_SUSPENDED 4
#define REGCLS_SURROGATE 8

#define CO_E_DLLNOTFOUND static_cast<HRESULT>(0x800401F8u)
#define CO_E_ERRORINDLL static_cast<HRESULT>(0x800401F9u)
#define CO_E_CLASSSTRING static_cast<HRESULT>(0x800401F3u)

// Remote activation is not offered; the parameter must be NULL.
struct COSERVERINFO;

extern "C" {
// Makes pUnk (a class object) available to CoGetClassObject for the contexts
// in dwClsContext; holds a reference until CoRevokeClassObject.
PLATAPI HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                                      LPDWORD lpdwRegister);
// E_INVALIDARG for a cookie that is not registered.
PLATAPI HRESULT CoRevokeClassObject(DWORD dwRegister);
// REGDB_E_CLASSNOTREG when the class is neither registered nor named in the
// registry by an absolute path; CO_E_DLLNOTFOUND when its module does not
// load; CO_E_ERRORINDLL when the module has no DllGetClassObject;
// CO_E_NOTINITIALIZED when the thread may not use COM.
PLATAPI HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid,
                                 LPVOID* ppv);
// The class object's IClassFactory::CreateInstance.
PLATAPI HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                 LPVOID* ppv);
// Unloads the server modules whose DllCanUnloadNow returns S_OK. Modules
// without that export stay loaded. Unloading at once is safe only when no
// other thread may still be returning from a module's objects.
PLATAPI void CoFreeUnusedLibraries();
// The same, for modules that have said they can unload, without being used
// since, for at least unloadDelay milliseconds (INFINITE: ten minutes; 0: at
// once). Threads that free modules while others use them pass a delay.
PLATAPI void CoFreeUnusedLibrariesEx(DWORD unloadDelay, DWORD reserved);
// The class a programmatic name stands for: the default value of
// HKEY_CLASSES_ROOT\<progid>\CLSID. CO_E_CLASSSTRING when the name is not
// registered or its class id is not a GUID.
PLATAPI HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
}

// Classes the layer serves itself (the music object), found after the
// registered class objects and before the registry's servers.
PLATAPI void Plat_AddBuiltInClass(REFCLSID clsid, PlatClassFactory::Creator create);
