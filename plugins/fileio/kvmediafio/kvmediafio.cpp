// The WAV, Wave64 and AIFF file-format plug-in: one module object offering
// a reader and renderer class per format.
#include "platform/com/classfactory.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/fioplugin.h"
#include "plugins/fileio/kvmediafio/mediaformats.h"

namespace kvmediafio {
namespace {

// Lists the plug-in's classes and builds them on request. DllGetClassObject turns away ids that
// Known does not accept and gives the others to FioClassFactory with Make as the maker; Make
// returns the Module or a format's reader or renderer class. Module numbers the formats by their
// place in kClasses, and Make casts that same place to Format, so index, class id and name must
// stay in one order.
class Module final : public PlatComObject<IKvFioModule> {
 public:
  HRESULT STDMETHODCALLTYPE Init(LPCWSTR, DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetClassCount(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = kFormatCount;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClassInfo(DWORD index, GUID* clsid, LPWSTR name, int nameLength, DWORD* access,
                                         DWORD* streamType, DWORD* appLevel, DWORD*, DWORD*, DWORD*, DWORD*,
                                         DWORD* flags) override {
    if (index >= kFormatCount) return E_INVALIDARG;
    *clsid = kClasses[index];
    Fio_CopyText(name, nameLength, kNames[index]);
    *access = KVFIO_ACCESS_READER | KVFIO_ACCESS_RENDERER;
    *streamType = 1;  // audio
    *appLevel = 0xFFFFFFFF;
    *flags = 0;
    return S_OK;
  }
};

IUnknown* Make(const CLSID& clsid, REFIID iid) {
  if (clsid == CLSID_KvFioModule) return iid == IID_IKvFioModule || iid == IID_IUnknown ? new Module() : nullptr;
  for (int i = 0; i < kFormatCount; ++i) {
    if (clsid != kClasses[i]) continue;
    // A format has one class id for both directions, so the interface asked for decides; plain
    // IUnknown gives the reader.
    if (iid == IID_IKvRenderFileClass) return NewRendererClass(static_cast<Format>(i));
    if (iid == IID_IKvReadFileClass || iid == IID_IUnknown) return NewReaderClass(static_cast<Format>(i));
  }
  return nullptr;
}

// Must accept each id that Make can build, or DllGetClassObject refuses it before Make is asked.
bool Known(const CLSID& clsid) {
  for (const CLSID& c : kClasses)
    if (clsid == c) return true;
  return clsid == CLSID_KvFioModule;
}

}  // namespace
}  // namespace kvmediafio

extern "C" PLATAPI HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
  if (ppv) *ppv = nullptr;
  if (!kvmediafio::Known(clsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return FioClassFactory::Get(clsid, iid, ppv, kvmediafio::Make);
}
