// Voice-set files from outside bytes (DLS or SoundFont, as a project or the
// user names them): the loader opens the file as a collection, which lists
// its instruments through the synthesizer library; every listed instrument
// is named and got, and a patch it does not list is refused.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "platform/sound/dmsynth.h"
#include "platform/win32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static IDirectMusicLoader8* loader = [] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IDirectMusicLoader8* made = nullptr;
    CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusicLoader8,
                     reinterpret_cast<void**>(&made));
    return made;
  }();
  if (!loader) abort();
  const std::u16string path = tarn_fuzz::WriteScratch("set.dls", data, size);
  IDirectMusicCollection* collection = nullptr;
  if (loader->LoadObjectFromFile(CLSID_DirectMusicCollection, IID_IDirectMusicCollection, path.c_str(),
                                 reinterpret_cast<void**>(&collection)) != S_OK ||
      !collection) {
    loader->ClearCache(GUID_DirectMusicAllTypes);
    return 0;
  }
  for (DWORD i = 0; i < 4096; ++i) {
    DWORD patch = 0;
    WCHAR name[65] = {};
    if (collection->EnumInstrument(i, &patch, name, 64) != S_OK) break;
    if (name[64] != 0) abort();  // names stay inside the caller's room
    IDirectMusicInstrument* instrument = nullptr;
    if (collection->GetInstrument(patch, &instrument) != S_OK || !instrument) abort();
    instrument->Release();
  }
  IDirectMusicInstrument* none = nullptr;
  if (collection->GetInstrument(0xFFFFFFFFu, &none) == S_OK) abort();
  collection->Release();
  // The next input is another file under the same name.
  loader->ClearCache(GUID_DirectMusicAllTypes);
  return 0;
}
