// The host's transform factory and its task manager.
#include <new>

#include "platform/com/comclasses.h"
#include "tarnk/imageproc/vfx/vfxobjectmap.h"
#include "tarnk/imageproc/vfx/vfxsurface.h"

namespace {

// Lets plug-ins be created inside the host and reach its services afterwards. CreateTransform gets
// the object from the object map or from COM and makes this factory its site; the plug-in can then
// come back through QueryService for the factory itself, a surface factory or the task manager.
// The task manager is made on first need, kept in taskManager_ and shared by later requests. It
// runs a task directly on the calling thread.
constexpr ULONG kWaitForever = 0xFFFFFFFFu;

}  // namespace

HRESULT CKvVideoTaskManager::QueryNumProcessors(ULONG* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT CKvVideoTaskManager::GetThreadPoolSize(ULONG* threads) {
  if (threads) *threads = 0;
  return S_OK;
}

HRESULT CKvVideoTaskManager::GetConcurrencyLimit(ULONG* threads) {
  if (threads) *threads = 0;
  return S_OK;
}

HRESULT CKvVideoTaskManager::ScheduleTasks(DXTMTASKINFO tasks[], HANDLE[], DWORD[], ULONG count, ULONG waitPeriod) {
  // The callback runs to completion before this returns, so just one task with an endless wait can
  // be honoured. No event is signalled and no task id is filled in.
  if (count != 1 || waitPeriod != kWaitForever || !tasks || !tasks[0].pfnTaskProc) return E_NOTIMPL;
  BOOL carryOn = TRUE;
  tasks[0].pfnTaskProc(tasks[0].pTaskData, &carryOn);
  return S_OK;
}

HRESULT CKvVideoTransformFactory::EnsureTaskManager() {
  if (taskManager_) return S_OK;
  taskManager_ = PlatComPtr<CKvVideoTaskManager>::Adopt(new (std::nothrow) CKvVideoTaskManager());
  return taskManager_ ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKvVideoTransformFactory::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IServiceProvider) {
    *out = static_cast<IDXTransformFactory*>(this);
  } else if (iid == IID_IDXTransformFactory || iid == IID_IKvVideoTransformFactory) {
    const HRESULT hr = EnsureTaskManager();
    if (FAILED(hr)) return hr;
    *out = static_cast<IDXTransformFactory*>(this);
  } else if (iid == IID_IDXSurfaceFactory) {
    // Each query makes a separate object with its own lifetime. This branch must return before the
    // AddRef below, which would add a reference to this factory that the caller has no pointer to
    // release.
    auto* factory = new (std::nothrow) CKvVideoSurfaceFactory();
    if (!factory) return E_OUTOFMEMORY;
    *out = static_cast<IDXSurfaceFactory*>(factory);
    return S_OK;  // born with its one reference
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// The service id alone picks the interface handed out; the requested interface id is ignored.
HRESULT CKvVideoTransformFactory::QueryService(REFGUID service, REFIID, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (service == IID_IDXTransformFactory || service == IID_IKvVideoTransformFactory) {
    return QueryInterface(IID_IDXTransformFactory, out);
  }
  if (service == SID_SDXTaskManager) {
    const HRESULT hr = EnsureTaskManager();
    if (FAILED(hr)) return hr;
    *out = static_cast<IDXTaskManager*>(taskManager_.get());
    taskManager_->AddRef();
    return S_OK;
  }
  if (service == IID_IDXSurfaceFactory) return QueryInterface(IID_IDXSurfaceFactory, out);
  return E_NOINTERFACE;
}

HRESULT CKvVideoTransformFactory::CreateTransform(IUnknown**, ULONG, IUnknown**, ULONG, IPropertyBag*, IErrorLog*,
                                                  REFCLSID clsid, REFIID riid, void** transform) {
  if (!transform) return E_POINTER;
  *transform = nullptr;
  PlatComPtr<IUnknown> object;
  // S_FALSE stands for "not in the map", so having no map and a map without the class both lead to
  // COM. A real failure from the map is final and is not retried there.
  HRESULT hr = S_FALSE;
  if (objectMap_) hr = KvCoCreateInstanceFromObjectMap(&clsid, nullptr, 0, &riid, object.putVoid(), objectMap_);
  if (hr == S_FALSE) {
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, riid, object.putVoid());
  }
  if (FAILED(hr)) return hr;
  // Plug-ins find the host's services through their site.
  PlatComPtr<IObjectWithSite> sited;
  hr = object.As(&sited);
  if (FAILED(hr)) return hr;  // the object is released with `object`
  hr = sited->SetSite(static_cast<IDXTransformFactory*>(this));
  if (FAILED(hr)) return hr;
  *transform = object.Detach();
  return hr;
}
