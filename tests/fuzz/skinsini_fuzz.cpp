// A skins.ini beside a module: whatever its keys say (a three-digit id, a
// file name, flags), loading by key either fails or gives an image the
// record owns and frees.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/win32.h"
#include "tarnk/skins/skinbmp.h"

namespace {

// A 2 x 2, 24-bit .bmp the ini may name as "a.bmp".
void SkinsIniFuzzWriteBitmap() {
  static bool written = false;
  if (written) return;
  const uint8_t bmp[] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
                         40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};
  tarn_fuzz::WriteScratch("a.bmp", bmp, sizeof bmp);
  written = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SkinsIniFuzzWriteBitmap();
  std::u16string ini = tarn_fuzz::WriteScratch("skins.ini", data, size);
  CKvSkinContext context(nullptr, nullptr, 0);
  WCHAR section[64] = {};
  WCHAR path[MAX_PATH] = {};
  lstrcpynW(path, ini.c_str(), MAX_PATH);
  GetPrivateProfileStringW(u"skins", u"UseSection", u"skins", section, 64, path);
  if (!section[0]) lstrcpynW(section, u"skins", 64);
  context.m_section = section;
  context.m_path = path;
  for (LPCWSTR key : {u"Back", u"Knob", u"Strip"}) {
    CSkinID id{5, key, 0, 0, 0, 0, 0, nullptr};
    tKVSKINBMP rec{};
    if (SUCCEEDED(KvSkin_Bmp_Load(&rec, &id, &context)) && rec.dib) {
      volatile size_t bytes = KvSkin_DibBytes(rec.dib);
      (void)bytes;
    }
    KvSkin_Bmp_Free(&rec);
  }
  context.m_section = context.m_path = nullptr;
  return 0;
}
