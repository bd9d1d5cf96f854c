// The media database's descriptor records as a file's media tags hand them
// out (each turned into a descriptor for the component), and the summary
// stream a reader gives.
#include <cstdint>

#include "docked/cratelog_meta.h"
#include "tarnk/media/summary.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// A component's sink that takes what it is handed and keeps nothing.
class FuzzCratelogSink final : public PlatComObject<ICratelogPropertySink> {
 public:
  HRESULT STDMETHODCALLTYPE SetText(LONG, BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetLong(LONG, LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetBool(LONG, VARIANT_BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetInt64(LONG, LONGLONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetDouble(LONG, double) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AddCustomProperty(const KVCRATELOGPROPERTY* p) override {
    // Touch every byte of what was made from the input.
    volatile OLECHAR sum = 0;
    for (UINT i = 0; p->name && i < SysStringLen(p->name); ++i) sum = static_cast<OLECHAR>(sum + p->name[i]);
    if (p->value.vt == VT_BSTR)
      for (UINT i = 0; i < SysStringLen(p->value.bstrVal); ++i) sum = static_cast<OLECHAR>(sum + p->value.bstrVal[i]);
    return S_OK;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzCratelogSink sink;
  Cratelog_ReadCustomProperties(data, size, 0xFFFFFFFFu, &sink);
  _summarylisttag summary{0, nullptr};
  Cratelog_ParseSummaryStream(data, size, &summary);
  KvSummary_Free(&summary);
  return 0;
}
