// A local page as the web browser control reads it: the file's bytes are
// parsed, laid out at two widths and drawn, a click anywhere resolves its
// link against the page, and a link without a scheme stays local.
#include <cstdint>
#include <string>

#include "platform/gdi.h"
#include "platform/web/htmlview.h"
#include "platform/web/webpage.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::u16string page = u"file:///" + tarn_fuzz::WriteScratch("page.htm", data, size);
  std::string bytes;
  if (!Plat_WebReadPage(page, &bytes) || bytes.size() != size) __builtin_trap();
  PlatHtmlView view;
  if (!view.Load(bytes)) return 0;
  view.Layout(320, 200);
  const int height = view.Layout(40, 200);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = dc ? CreateCompatibleBitmap(dc, 64, 64) : nullptr;
  if (bitmap) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT clip{0, 0, 64, 64};
    view.Draw(dc, 0, 0, clip);
    SelectObject(dc, old);
    DeleteObject(bitmap);
  }
  if (dc) DeleteDC(dc);
  const std::u16string link = view.Click(5, height > 10 ? height / 2 : 5);
  const std::u16string target = Plat_WebResolve(page, link);
  // A link without a scheme stays on the local page's side.
  if (target != link && !Plat_WebIsOpenable(target)) __builtin_trap();
  return 0;
}
