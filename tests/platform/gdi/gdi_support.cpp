/*
 * Gives the drawing tests bitmaps in memory DCs and checks the results against stored PNG files.
 * MemCanvas draws through its DC, while its readers and the golden checks look straight at the
 * bitmap's pixel memory. Both golden checks first ask whether goldens are being updated; if so,
 * they write the image and return without comparing. Otherwise the exact check decodes the golden
 * and counts unequal pixels, while the fuzzy one writes a temporary PNG and lets ImageMagick's
 * compare do the counting. The top byte of a pixel is dropped when writing and when reading, so
 * only colour counts.
 */
#include "gdi_support.h"

#include <png.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "support/test_env.h"

namespace gdi_test {

MemCanvas::MemCanvas(int width, int height, COLORREF fill) : w(width), h(height) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  // The negative height makes the rows run from the top down. At 32 bits a row needs no padding,
  // so pixel (x, y) is simply word y * w + x.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* p = nullptr;
  // The pixel memory belongs to the bitmap, so `bits` is valid only until the destructor deletes
  // it.
  bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
  bits = static_cast<uint32_t*>(p);
  dc = CreateCompatibleDC(nullptr);
  old = SelectObject(dc, bitmap);
  HBRUSH b = CreateSolidBrush(fill);
  RECT all{0, 0, w, h};
  FillRect(dc, &all, b);
  DeleteObject(b);
}

MemCanvas::~MemCanvas() {
  // The bitmap must be out of the DC before it can be deleted, hence the order of these three
  // calls.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
}

COLORREF MemCanvas::at(int x, int y) const {
  uint32_t p = raw(x, y);
  // The words in memory have red on top, while a COLORREF has it in the lowest byte: 0x00C80A78
  // becomes RGB(200, 10, 120).
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

std::string MemCanvas::art(COLORREF ink, int x0, int y0, int x1, int y1) const {
  // A negative end means the full width or height. Ends are exclusive, and nothing else is
  // clamped, so callers must keep the range inside the bitmap.
  if (x1 < 0) x1 = w;
  if (y1 < 0) y1 = h;
  std::string s;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) s += at(x, y) == ink ? '#' : '.';
    s += '\n';
  }
  return s;
}

MonoCanvas::MonoCanvas(int w, int h) {
  bitmap = CreateBitmap(w, h, 1, 1, nullptr);
  dc = CreateCompatibleDC(nullptr);
  old = SelectObject(dc, bitmap);
}

MonoCanvas::~MonoCanvas() {
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
}

// A point outside the bitmap gives CLR_INVALID, which is not white, and therefore reads as false.
bool MonoCanvas::bit(int x, int y) const { return GetPixel(dc, x, y) == RGB(255, 255, 255); }

bool WritePng(const std::string& path, const uint32_t* px, int w, int h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point, so a failure in the calls below ends
  // here, where the structures and the file are released.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t p = px[static_cast<size_t>(y) * w + x];
      // Each cast keeps the low eight bits, so after the shift by 16 only red remains and the top
      // byte never reaches the file.
      row[x * 3] = static_cast<png_byte>(p >> 16);
      row[x * 3 + 1] = static_cast<png_byte>(p >> 8);
      row[x * 3 + 2] = static_cast<png_byte>(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return true;
}

bool ReadPng(const std::string& path, std::vector<uint32_t>& px, int& w, int& h) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  // On a little-endian machine this byte order makes each word 0xAARRGGBB, the layout of a canvas.
  // The alpha is masked away afterwards.
  img.format = PNG_FORMAT_BGRA;
  w = static_cast<int>(img.width);
  h = static_cast<int>(img.height);
  px.assign(static_cast<size_t>(w) * h, 0);
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return false;
  for (uint32_t& p : px) p &= 0xFFFFFF;
  return true;
}

namespace {

std::string GoldenPath(const std::string& name) { return tarn_test::DataDir() + "/gdi/" + name + ".png"; }

bool Updating() {
  const char* e = std::getenv("TARN_UPDATE_GOLDEN");
  // Only the first character is tested; an unset or empty variable, or "0", leaves comparison on.
  return e && *e == '1';
}

}  // namespace

void ExpectGolden(const std::string& name, const MemCanvas& c) {
  if (Updating()) {
    ASSERT_TRUE(WritePng(GoldenPath(name), c.bits, c.w, c.h));
    return;
  }
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadPng(GoldenPath(name), px, w, h)) << GoldenPath(name);
  // The sizes must agree before the loop below, which uses one index for both pixel arrays.
  ASSERT_EQ(w, c.w);
  ASSERT_EQ(h, c.h);
  int differ = 0;
  for (int i = 0; i < w * h; ++i)
    if (px[i] != (c.bits[i] & 0xFFFFFF)) ++differ;
  EXPECT_EQ(differ, 0) << name;
}

void ExpectGoldenFuzzy(const std::string& name, const MemCanvas& c, int fuzzPercent, int maxPixels) {
  if (Updating()) {
    ASSERT_TRUE(WritePng(GoldenPath(name), c.bits, c.w, c.h));
    return;
  }
  ASSERT_TRUE(std::ifstream(GoldenPath(name)).good()) << "no golden image " << GoldenPath(name);
  tarn_test::TempDir tmp;
  std::string got = tmp.file(name + ".png");
  ASSERT_TRUE(WritePng(got, c.bits, c.w, c.h));
  // The count arrives on the error stream, so that is merged into the output being read, and
  // `null:` throws away the difference picture.
  std::string cmd = "compare -metric AE -fuzz " + std::to_string(fuzzPercent) + "% '" + got + "' '" +
                    GoldenPath(name) + "' null: 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[128] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  const int status = pclose(p);
  std::string out(buf, n);
  // compare exits 0 (alike) or 1 (different); anything else is an error
  // whose text must not be read as a pixel count.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << name << ": " << out;
  ASSERT_FALSE(out.empty() || !std::isdigit(static_cast<unsigned char>(out[0]))) << "compare gave no count: " << out;
  // Reads the leading number and ignores what follows it. It is parsed as floating point because
  // large counts may be printed with an exponent.
  double differ = std::atof(out.c_str());
  EXPECT_LE(differ, maxPixels) << name << ": " << out;
}

}  // namespace gdi_test

// Fontconfig keeps a block from parsing its configuration files that it
// never frees; it is not ours to fix, so the leak checker is told to let it
// be (test programs that draw text need the same line).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
