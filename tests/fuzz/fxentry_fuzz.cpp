// Effect entry blobs as project files, undo records and the clipboard hold
// them: both forms, with the project file's frame around them. The kit's
// gain plug-in is registered in process so that a blob naming it creates
// the plug-in and hands it its state.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/com/classfactory.h"
#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "platform/com/stream.h"
#include "tests/fixtures/fxkit/fxkit_api.h"
#include "tracks/trackfx.h"

extern "C" HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out);

namespace {

bool FxEntryFuzz_Register() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IClassFactory* factory = nullptr;
  if (FAILED(DllGetClassObject(CLSID_FxKitGain, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return false;
  DWORD cookie = 0;
  CoRegisterClassObject(CLSID_FxKitGain, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  factory->Release();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = FxEntryFuzz_Register();
  (void)registered;
  // The blob alone, in a block of exactly its size.
  std::vector<BYTE> blob(data, data + size);
  tKVFXENTRY* entry = FxEntry_New();
  WCHAR name[64];
  FxEntry_Load(entry, blob.data(), name, 64, static_cast<DWORD>(blob.size()), FALSE);
  FxEntry_Free(entry);
  // The same bytes as a framed entry of a project file.
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return 0;
  if (size) stream->Write(data, static_cast<ULONG>(size), nullptr);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  entry = FxEntry_New();
  FxEntry_CreateFromStream(stream, entry, name, 64);
  FxEntry_Free(entry);
  stream->Release();
  return 0;
}
