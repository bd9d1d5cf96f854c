// Saved effect chains: the chain header, plug-in entries and host records
// read into a graph. The kit's gain and preset plug-ins are registered in
// process so that entries naming them load their state too.
#include <cstdint>
#include <vector>

#include "platform/com/classfactory.h"
#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "tarnk/core/files/streams.h"
#include "tarnk/fxhost/fxapi.h"
#include "tests/fixtures/fxkit/fxkit_api.h"

extern "C" HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out);

namespace {

bool RegisterKitInProcess() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  for (const CLSID* clsid : {&CLSID_FxKitGain, &CLSID_FxKitPresets, &CLSID_FxKitTail}) {
    IClassFactory* factory = nullptr;
    if (FAILED(DllGetClassObject(*clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return false;
    DWORD cookie = 0;
    CoRegisterClassObject(*clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = RegisterKitInProcess();
  (void)registered;
  std::vector<uint8_t> bytes(data, data + size);
  IStream* stream = nullptr;
  if (FAILED(KvCreateStreamFromMemory(bytes.data(), static_cast<DWORD>(bytes.size()), static_cast<DWORD>(bytes.size()),
                                      &stream)))
    return 0;
  IKVGraphBuilder* graph = nullptr;
  if (SUCCEEDED(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, reinterpret_cast<void**>(&graph)))) {
    graph->SetClearOnLoadFailure(size % 2 == 0);
    if (graph->Load(stream) == S_OK) {
      // A loaded chain saves again.
      IStream* out = nullptr;
      if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &out))) {
        graph->Save(out, TRUE);
        out->Release();
      }
    }
    graph->Release();
  }
  stream->Release();
  return 0;
}
