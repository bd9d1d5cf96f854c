// Video filter streams: the filter header, the plug-in's persisted state and
// the keyframe records, read filter after filter as a caller's file holds
// them. A keyframeable stand-in plug-in is registered in process so that
// streams naming it reach the state and keyframe readers; a filter read
// writes back and reads again.
#include <cstdint>
#include <vector>

#include "platform/com/classfactory.h"
#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "tarnk/imageproc/vfx/vfxfilter.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fixtures/vfxkit/vfxkit_params.h"

namespace {

// The class the seeds name.
constexpr CLSID kFuzzParams = {0x7E571001, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr int kMostFilters = 8;

bool RegisterInProcess() {
  tarn_fuzz::ScratchDir();
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  auto* factory = new PlatClassFactory(PlatCreateObject<vfxtest::FakeParams>);
  DWORD cookie = 0;
  CoRegisterClassObject(kFuzzParams, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  factory->Release();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = RegisterInProcess();
  (void)registered;
  PlatComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()))) return 0;
  ULONG written = 0;
  if (size) stream->Write(data, ULONG(size), &written);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  tKVLIST* list = nullptr;
  for (int i = 0; i < kMostFilters; ++i) {
    const HRESULT hr = tKVVIDEOFILTERCACHE::Create(stream.get(), 0, &list, nullptr, 0, nullptr);
    if (FAILED(hr) && hr != REGDB_E_CLASSNOTREG) break;
  }
  if (list) {
    auto** items = static_cast<tKVVIDEOFILTERCACHE**>(list->items);
    for (LONG i = 0; i < list->count; ++i) {
      PlatComPtr<IStream> out;
      if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, out.put()))) continue;
      if (SUCCEEDED(items[i]->Persist(out.get(), 0))) {
        out->Seek(zero, STREAM_SEEK_SET, nullptr);
        tKVLIST* again = nullptr;
        tKVVIDEOFILTERCACHE::Create(out.get(), 0, &again, nullptr, 0, nullptr);
        KvVideoPlugin_DestroyCacheList(again);
      }
    }
  }
  KvVideoPlugin_DestroyCacheList(list);
  return 0;
}
