// A profile's key and attributes values as the file may hold them: whatever
// the text, parsing either accepts a profile within the ranges or refuses it.
#include <cstdint>
#include <string>

#include "video/videoprofiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // At most 500 characters a value, as the file's reader hands them.
  std::u16string text;
  for (size_t i = 0; i + 1 < size && text.size() < 500; i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  tKVVIDEOPROFILE p{};
  if (VideoProfiles_ParseKey(text.c_str(), &p) == S_OK) {
    const bool side = (p.width == 0 || (p.width >= 8 && p.width <= 8192)) &&
                      (p.height == 0 || (p.height >= 8 && p.height <= 8192));
    if (!side || p.bitsPerPixel < 0 || p.bitsPerPixel > 32 ||
        (p.frameRate != 0 && (p.frameRate < 0.05 || p.frameRate > 100)))
      __builtin_trap();
  }
  tKVVIDEOPROFILE q{};
  if (VideoProfiles_ParseAttributes(text.c_str(), &q) == S_OK &&
      (q.fieldOrder < -1 || q.fieldOrder > 4 || q.alphaType < -1 || q.alphaType > 3 || q.pixelAspect < 0.5 ||
       q.pixelAspect > 3 || q.fourth < 0 || q.fourth > 2))
    __builtin_trap();
  return 0;
}
