// The program tests' screen reader, and its proof on a window of known
// colours. Xlib stays in this file: its macros clash with the window
// layer's names.
#include "program_screen.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

// A window gone between the question and the read is an error, not the end
// of the test process.
int ProgramScreen_IgnoreError(Display*, XErrorEvent*) { return 0; }

// Owns one X connection for the length of a scope. d is null when no display could be opened, so
// both grab functions test it before any other Xlib call, and their early returns still close the
// connection.
struct ProgramScreenDisplay {
  // A connection per shot: a connection held between shots would keep the
  // display from resetting when the program under test leaves, and each
  // test expects the fresh display that reset gives.
  Display* d = XOpenDisplay(nullptr);
  ~ProgramScreenDisplay() {
    if (d) XCloseDisplay(d);
  }
};

// Clips the rectangle (the whole area when its width or height is 0) to an
// area of limitW x limitH; false when nothing is left.
bool ProgramScreen_Clip(int* x, int* y, int* w, int* h, int limitW, int limitH) {
  // This test has to come before the trimming below: there a width or height that falls to 0 means
  // nothing is left, not the whole area. The caller's x and y are dropped too, so (5, 5, 0, 10)
  // gives the whole area from (0, 0).
  if (*w <= 0 || *h <= 0) {
    *x = *y = 0;
    *w = limitW;
    *h = limitH;
  }
  // The part left of the area comes off the width before x is moved: x = -5, width = 20 becomes x
  // = 0, width = 15.
  if (*x < 0) {
    *w += *x;
    *x = 0;
  }
  if (*y < 0) {
    *h += *y;
    *y = 0;
  }
  // In an area 1280 wide, x = 1200 and width = 100 leave 80. An x beyond the area makes the width
  // negative, which the final test turns into false.
  if (*x + *w > limitW) *w = limitW - *x;
  if (*y + *h > limitH) *h = limitH - *y;
  return *w > 0 && *h > 0;
}

// The number of zero bits below the mask's lowest set bit: 0xFF0000 gives 16, 0xFF gives 0. A zero
// mask gives 0; without the test for it the loop would never end.
int ProgramScreen_Shift(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Reads from the root window, so whatever covers a window is in the shot too. The rectangle is
// clipped first because the server refuses an XGetImage that reaches past the screen.
ProgramScreen ProgramScreen_Read(Display* d, int x, int y, int width, int height) {
  ProgramScreen shot;
  if (!ProgramScreen_Clip(&x, &y, &width, &height, DisplayWidth(d, DefaultScreen(d)),
                          DisplayHeight(d, DefaultScreen(d))))
    return shot;
  // Xlib has one error handler for the whole process, and its default one exits. The caller's
  // handler goes back only after XSync, so that errors still on their way reach the ignoring one.
  XErrorHandler previous = XSetErrorHandler(ProgramScreen_IgnoreError);
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  XSync(d, False);
  XSetErrorHandler(previous);
  // The size is set only once the image is there, so after a failed read ok() is false.
  if (!image) return shot;
  shot.left = x;
  shot.top = y;
  shot.width = width;
  shot.height = height;
  shot.rgb.resize(static_cast<size_t>(width) * height * 3);
  const int rs = ProgramScreen_Shift(image->red_mask), gs = ProgramScreen_Shift(image->green_mask),
            bs = ProgramScreen_Shift(image->blue_mask);
  // The common layout is put together from its four bytes, sparing a call for each pixel; any
  // other depth or byte order goes through XGetPixel.
  const bool fast = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
  uint8_t* out = shot.rgb.data();
  for (int row = 0; row < height; ++row) {
    // Rows are bytes_per_line apart, which may include padding, so the step cannot be worked out
    // from the width.
    const auto* line = reinterpret_cast<const uint8_t*>(image->data) + static_cast<size_t>(row) * image->bytes_per_line;
    for (int col = 0; col < width; ++col) {
      unsigned long p;
      if (fast) {
        const uint8_t* q = line + 4 * col;
        p = static_cast<unsigned long>(q[0]) | static_cast<unsigned long>(q[1]) << 8 |
            static_cast<unsigned long>(q[2]) << 16 | static_cast<unsigned long>(q[3]) << 24;
      } else {
        p = XGetPixel(image, col, row);
      }
      *out++ = static_cast<uint8_t>((p & image->red_mask) >> rs);
      *out++ = static_cast<uint8_t>((p & image->green_mask) >> gs);
      *out++ = static_cast<uint8_t>((p & image->blue_mask) >> bs);
    }
  }
  // Frees the pixel data along with the image; the shot has its own copy by now.
  XDestroyImage(image);
  return shot;
}

}  // namespace

// A point outside reads as 0, the same as a black pixel, so a caller who must tell them apart
// checks the size first. In a shot 80 wide, (60, 39) starts at byte (39 * 80 + 60) * 3 = 9540.
uint32_t ProgramScreen::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
  return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

// left and top stay screen coordinates through any number of crops: cropping at (45, 5) from a
// shot taken at (1200, 100) gives 1245 and 105. They use x and y as clipped, not as passed in.
ProgramScreen ProgramScreen::Crop(int x, int y, int w, int h) const {
  ProgramScreen part;
  if (!ProgramScreen_Clip(&x, &y, &w, &h, width, height)) return part;
  part.left = left + x;
  part.top = top + y;
  part.width = w;
  part.height = h;
  part.rgb.resize(static_cast<size_t>(w) * h * 3);
  // Copied row by row, as rows lie width pixels apart in the source but w apart in the part.
  for (int row = 0; row < h; ++row)
    std::memcpy(part.rgb.data() + static_cast<size_t>(row) * w * 3,
                rgb.data() + (static_cast<size_t>(y + row) * width + x) * 3, static_cast<size_t>(w) * 3);
  return part;
}

// The text names the size first, the other Crop takes the corner first: "10x2+45+5" becomes
// Crop(45, 5, 10, 2). A size of 0 is turned away here because that Crop would take it as the whole
// shot.
ProgramScreen ProgramScreen::Crop(const std::string& geometry) const {
  int w = 0, h = 0, x = 0, y = 0;
  if (std::sscanf(geometry.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y) != 4 || w <= 0 || h <= 0) return {};
  return Crop(x, y, w, h);
}

// The three weights add up to 1, so white comes out as 1.0.
double ProgramScreen_Grey(uint32_t c) {
  return (0.212656 * (c >> 16 & 0xFF) + 0.715158 * (c >> 8 & 0xFF) + 0.072186 * (c & 0xFF)) / 255.0;
}

// 257 stretches a byte to 16 bits exactly: 255 becomes 65535 and 128 becomes 32896. The cast cuts
// off the fraction, hence the added 0.5.
long ProgramScreen_Grey16(uint32_t c) {
  const double grey = 0.212656 * ((c >> 16 & 0xFF) * 257) + 0.715158 * ((c >> 8 & 0xFF) * 257) +
                      0.072186 * ((c & 0xFF) * 257);
  return static_cast<long>(grey + 0.5);
}

// Takes the minimum over the bytes of all channels together, so pure red gives 0. The empty case
// must leave first, as there would be no element to dereference.
double ProgramScreen_Minima(const ProgramScreen& shot) {
  if (!shot.ok()) return 0.0;
  return *std::min_element(shot.rgb.begin(), shot.rgb.end()) / 255.0;
}

long ProgramScreen::Count(uint32_t colour, int x, int y, int w, int h) const {
  return CountWhere([colour](uint32_t c) { return c == colour; }, x, y, w, h);
}

std::string ProgramScreen_Rgb(uint32_t c) {
  return std::to_string(c >> 16 & 0xFF) + "," + std::to_string(c >> 8 & 0xFF) + "," + std::to_string(c & 0xFF);
}

// The clamp needs an upper bound of at least 0, which ok() ensures. In a shot 80 x 40, (-5, 100)
// reads (0, 39).
std::string ProgramScreen_Pixel(const ProgramScreen& shot, int x, int y) {
  if (!shot.ok()) return {};
  return ProgramScreen_Rgb(shot.At(std::clamp(x, 0, shot.width - 1), std::clamp(y, 0, shot.height - 1)));
}

std::string ProgramScreen_PixelOf(const std::string& shot, int x, int y) {
  return ProgramScreen_Pixel(ProgramScreen_Load(shot), x, y);
}

std::vector<std::string> ProgramScreen_RgbRow(const ProgramScreen& shot, int y) {
  std::vector<std::string> row;
  if (y < 0 || y >= shot.height) return row;
  row.reserve(static_cast<size_t>(shot.width));
  for (int x = 0; x < shot.width; ++x) row.push_back(ProgramScreen_Rgb(shot.At(x, y)));
  return row;
}

// Checking a and then the equal sizes covers an empty b as well. Where the shots were taken is not
// compared, and a pixel counts once however many of its channels differ.
long ProgramScreen_Differs(const ProgramScreen& a, const ProgramScreen& b, int fuzz) {
  if (!a.ok() || a.width != b.width || a.height != b.height) return -1;
  long n = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3) {
    bool differs = false;
    for (size_t c = i; c < i + 3; ++c) differs = differs || std::abs(int{a.rgb[c]} - int{b.rgb[c]}) > fuzz;
    if (differs) ++n;
  }
  return n;
}

// Every third byte from the first is a red one. low and high are left untouched when the shot is
// empty.
bool ProgramScreen_RedRange(const ProgramScreen& shot, int* low, int* high) {
  if (!shot.ok()) return false;
  *low = 255;
  *high = 0;
  for (size_t i = 0; i < shot.rgb.size(); i += 3) {
    *low = std::min<int>(*low, shot.rgb[i]);
    *high = std::max<int>(*high, shot.rgb[i]);
  }
  return true;
}

int ProgramScreen_DarkestRed(const ProgramScreen& shot, int x, int y, int width, int height) {
  int low = 255, high = 0;
  return ProgramScreen_RedRange(shot.Crop(x, y, width, height), &low, &high) ? low : 255;
}

// Width and height are set only after every pixel byte has been read, so a short file gives a shot
// whose ok() is false.
ProgramScreen ProgramScreen_Load(const std::string& path) {
  ProgramScreen shot;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return shot;
  // The fgetc in the test below takes the single white space after 255; left unread, it would
  // shift every channel by one byte. The limit of 16384 a side bounds the buffer a damaged header
  // can ask for.
  int w = 0, h = 0, depth = 0;
  // The header's numbers, each after white space; no comments in our files.
  if (std::fscanf(f, "P6 %d %d %d", &w, &h, &depth) == 3 && depth == 255 && w > 0 && h > 0 && w <= 1 << 14 &&
      h <= 1 << 14 && std::fgetc(f) != EOF) {
    shot.rgb.resize(static_cast<size_t>(w) * h * 3);
    if (std::fread(shot.rgb.data(), 1, shot.rgb.size(), f) == shot.rgb.size()) {
      shot.width = w;
      shot.height = h;
    } else {
      shot.rgb.clear();
    }
  }
  std::fclose(f);
  return shot;
}

// The ppm: prefix fixes the format whatever the scratch file is called, and -depth 8 is needed
// because Load accepts only 255 as the highest value.
ProgramScreen ProgramScreen_LoadImage(const std::string& image, const std::string& scratch) {
  if (std::system(("convert '" + image + "' -alpha off -depth 8 ppm:'" + scratch + "' 2>/dev/null").c_str()) != 0)
    return {};
  ProgramScreen loaded = ProgramScreen_Load(scratch);
  std::remove(scratch.c_str());
  return loaded;
}

// An empty shot returns before fopen, so it does not truncate a file already at the path.
bool ProgramScreen::Save(const std::string& path) const {
  if (!ok()) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", width, height);
  const bool written = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  // fclose stands first so that the file is closed even after a short write; it also reports
  // buffered bytes that could not be written out.
  return std::fclose(f) == 0 && written;
}

ProgramScreen ProgramScreen_Grab(int x, int y, int width, int height) {
  ProgramScreenDisplay display;
  if (!display.d) return {};
  return ProgramScreen_Read(display.d, x, y, width, height);
}

ProgramScreen ProgramScreen_GrabWindow(const std::string& window) {
  char* end = nullptr;
  // Base 0 takes decimal as well as 0x ids and stops at the first character that is no digit, such
  // as a line end.
  const unsigned long id = std::strtoul(window.c_str(), &end, 0);
  if (!id || end == window.c_str()) return {};
  ProgramScreenDisplay display;
  if (!display.d) return {};
  XErrorHandler previous = XSetErrorHandler(ProgramScreen_IgnoreError);
  XWindowAttributes attributes{};
  int x = 0, y = 0;
  Window child = 0;
  // IsViewable also requires every ancestor to be mapped. The corner is translated to the root
  // because the attributes give a position relative to the parent, which may be a window manager's
  // frame.
  const bool found = XGetWindowAttributes(display.d, id, &attributes) && attributes.map_state == IsViewable &&
                     XTranslateCoordinates(display.d, id, DefaultRootWindow(display.d), 0, 0, &x, &y, &child);
  XSync(display.d, False);
  XSetErrorHandler(previous);
  if (!found) return {};
  return ProgramScreen_Read(display.d, x, y, attributes.width, attributes.height);
}

// A display that is away gives an empty shot, which Save answers with false, so one result covers
// both failures.
bool ProgramTest_Shot(const std::string& path) { return ProgramScreen_Grab().Save(path); }

bool ProgramTest_ShotOf(const std::string& window, const std::string& path) {
  return ProgramScreen_GrabWindow(window).Save(path);
}

namespace {

// A window of the test's own, left half red and right half blue, at (x, y).
struct ProgramScreenProbe {
  Display* d = XOpenDisplay(nullptr);
  Window w = 0;
  ProgramScreenProbe(int x, int y, int width, int height) {
    // Without a display w stays 0, which the test checks right after construction.
    if (!d) return;
    XSetWindowAttributes a{};
    // Keeps a window manager from moving or framing the window, so it stands exactly at (x, y).
    a.override_redirect = True;
    a.background_pixel = 0xFF0000;
    w = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, w);
    // The window must be mapped before the fill below, since drawing into an unmapped window is
    // lost.
    XSync(d, False);
    GC gc = XCreateGC(d, w, 0, nullptr);
    XSetForeground(d, gc, 0x0000FF);
    // Without a window manager the map is done once the server answers.
    XFillRectangle(d, w, gc, width / 2, 0, static_cast<unsigned>(width - width / 2), static_cast<unsigned>(height));
    XFreeGC(d, gc);
    // The shots come over another connection, and the server keeps no order between connections,
    // so the fill must be done before the constructor returns.
    XSync(d, False);
  }
  ~ProgramScreenProbe() {
    if (!d) return;
    if (w) XDestroyWindow(d, w);
    XCloseDisplay(d);
  }
  std::string Id() const { return std::to_string(w); }
};

}  // namespace

// The suite's name takes the display in turn with the other suites that
// put windows on it (the sanitized stage runs suites side by side).
// The shot holds what the screen shows where it was taken, a window's shot
// starts at the window's corner and stops at the screen's edge, and the PPM
// file holds the same pixels.
TEST(ProgramScreenDisplay, ShotsHoldTheScreensPixelsWhereTheyWereTaken) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  ProgramScreenProbe probe(1200, 100, 100, 40);  // 20 pixels past a 1280-wide screen's edge
  ASSERT_NE(probe.w, 0u);
  const ProgramScreen whole = ProgramScreen_Grab();
  ASSERT_TRUE(whole.ok());
  ASSERT_GE(whole.width, 1280);
  // Red covers screen columns 1200 to 1249 and blue starts at 1250, so these two points fall one
  // in each half.
  EXPECT_EQ(whole.At(1210, 110), 0xFF0000u);
  EXPECT_EQ(whole.At(1260, 110), 0x0000FFu);
  EXPECT_EQ(whole.At(-1, 0), 0u);

  const ProgramScreen part = ProgramScreen_Grab(1195, 95, 10, 10);
  ASSERT_EQ(part.width, 10);
  EXPECT_EQ(part.left, 1195);
  // The shot starts five pixels up and left of the window, so (7, 7) is screen point (1202, 102),
  // inside the red.
  EXPECT_EQ(part.At(7, 7), 0xFF0000u);

  const ProgramScreen window = ProgramScreen_GrabWindow(probe.Id());
  ASSERT_TRUE(window.ok());
  EXPECT_EQ(window.left, 1200);
  EXPECT_EQ(window.top, 100);
  EXPECT_EQ(window.width, whole.width - 1200) << "clipped at the screen's edge";
  EXPECT_EQ(window.height, 40);
  EXPECT_EQ(window.At(0, 0), 0xFF0000u);
  EXPECT_EQ(window.At(60, 39), 0x0000FFu);
  EXPECT_FALSE(ProgramScreen_GrabWindow("0x7fffffff").ok()) << "no such window";

  // A PPM under a .png name, for the check further down that ImageMagick goes by the contents.
  const std::string path = ::testing::TempDir() + "program_screen_probe.png";
  ASSERT_TRUE(window.Save(path));
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char head[32] = {};
  ASSERT_NE(std::fgets(head, sizeof head, f), nullptr);
  EXPECT_STREQ(head, "P6\n");
  std::fclose(f);
  const ProgramScreen loaded = ProgramScreen_Load(path);
  ASSERT_EQ(loaded.width, window.width);
  EXPECT_EQ(loaded.rgb, window.rgb);
  EXPECT_EQ(loaded.Count(0xFF0000), 50L * 40);
  // The rectangle spans columns 40 to 59, of which 50 to 59 are blue.
  EXPECT_EQ(loaded.Count(0x0000FF, 40, 0, 20, 10), 10L * 10);
  EXPECT_EQ(loaded.CountWhere([](uint32_t c) { return c != 0; }), static_cast<long>(loaded.width) * 40);
  // Column 45 + 5 = 50 is the first blue one.
  EXPECT_EQ(loaded.Crop(45, 5, 10, 2).At(5, 1), 0x0000FFu);
  EXPECT_EQ(loaded.Crop("10x2+45+5").rgb, loaded.Crop(45, 5, 10, 2).rgb);
  EXPECT_FALSE(loaded.Crop("0x2+45+5").ok());
  EXPECT_FALSE(loaded.Crop("45,5").ok());
  EXPECT_DOUBLE_EQ(ProgramScreen_Minima(loaded.Crop(0, 0, 10, 10)), 0.0) << "red has no green";
  EXPECT_DOUBLE_EQ(ProgramScreen_Minima(ProgramScreen{}), 0.0);
  EXPECT_DOUBLE_EQ(ProgramScreen_Grey(0xFFFFFF), 1.0);
  EXPECT_EQ(ProgramScreen_Grey16(0xFFFFFF), 65535);
  EXPECT_EQ(ProgramScreen_Grey16(0x000000), 0);
  EXPECT_EQ(ProgramScreen_Grey16(0x808080), 32896) << "128 in 16-bit steps";
  EXPECT_FALSE(ProgramScreen_Load(path + ".missing").ok());
  EXPECT_EQ(ProgramScreen_Rgb(0x0A80FF), "10,128,255");
  EXPECT_EQ(ProgramScreen_PixelOf(path, 60, 5), "0,0,255");
  EXPECT_EQ(ProgramScreen_Pixel(loaded, -5, 100), "255,0,0") << "the nearest edge pixel";
  EXPECT_EQ(ProgramScreen_PixelOf(path + ".missing", 0, 0), "");
  const std::vector<std::string> row = ProgramScreen_RgbRow(loaded, 39);
  ASSERT_EQ(row.size(), static_cast<size_t>(loaded.width));
  EXPECT_EQ(row[0], "255,0,0");
  EXPECT_EQ(row[60], "0,0,255");
  EXPECT_TRUE(ProgramScreen_RgbRow(loaded, 40).empty());
  EXPECT_EQ(ProgramScreen_Differs(loaded, window), 0);
  // Column 49 of the first crop is red, while the second, shifted by one, has blue column 50
  // there.
  EXPECT_EQ(ProgramScreen_Differs(loaded.Crop(0, 0, 60, 1), window.Crop(1, 0, 60, 1)), 1) << "the one column where red meets blue";
  EXPECT_EQ(ProgramScreen_Differs(loaded, loaded.Crop(0, 0, 10, 10)), -1);
  ProgramScreen nearly = loaded;
  nearly.rgb[1] = 7;   // green 7 levels off in the first pixel
  nearly.rgb[5] = 8;   // blue 8 levels off in the second
  EXPECT_EQ(ProgramScreen_Differs(nearly, loaded), 2);
  // A difference of 7 is not above a fuzz of 7, so only the pixel 8 levels off counts.
  EXPECT_EQ(ProgramScreen_Differs(nearly, loaded, 7), 1);
  // Trim's edges: each measured against its own corner.
  const ProgramScreenTrim box =
      ProgramScreen_Trim(6, 5, [](int x, int y) { return x >= 1 && x <= 3 && y >= 1 && y <= 2 ? 1 : 0; });
  EXPECT_EQ(box.left, 1);
  EXPECT_EQ(box.top, 1);
  EXPECT_EQ(box.right, 3);
  EXPECT_EQ(box.bottom, 2);
  const ProgramScreenTrim none = ProgramScreen_Trim(6, 5, [](int, int) { return 7; });
  // On an even grid no value differs from its corner, so right and bottom keep their starting 0.
  EXPECT_EQ(none.right, 0);
  EXPECT_EQ(none.bottom, 0);
  int low = -1, high = -1;
  // Columns 45 to 54 straddle the border, so red levels of both 255 and 0 are present.
  ASSERT_TRUE(ProgramScreen_RedRange(loaded.Crop(45, 0, 10, 10), &low, &high));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 255);
  EXPECT_FALSE(ProgramScreen_RedRange(ProgramScreen{}, &low, &high));
  EXPECT_EQ(ProgramScreen_DarkestRed(loaded, 45, 0, 10, 10), 0);
  EXPECT_EQ(ProgramScreen_DarkestRed(loaded, 5000, 5000, 10, 10), 255) << "a rectangle outside the shot";
  // ImageMagick reads it by its contents, whatever the name says.
  if (std::system("command -v convert >/dev/null 2>&1") == 0) {
    FILE* p = popen(("convert '" + path + "' -format '%m %w %[fx:int(255*p{60,5}.b)]' info: 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char out[64] = {};
    const size_t n = std::fread(out, 1, sizeof out - 1, p);
    pclose(p);
    EXPECT_EQ(std::string(out, n), "PPM " + std::to_string(window.width) + " 255");
    // A PNG comes back through ImageMagick with the same pixels.
    const std::string png = ::testing::TempDir() + "program_screen_probe_real.png";
    // png24: asks for plain RGB, so ImageMagick does not choose a palette for a two-coloured
    // picture.
    ASSERT_EQ(std::system(("convert '" + path + "' png24:'" + png + "' 2>/dev/null").c_str()), 0);
    EXPECT_EQ(ProgramScreen_LoadImage(png, path + ".ppm").rgb, window.rgb);
    EXPECT_FALSE(std::filesystem::exists(path + ".ppm")) << "the copy stays behind";
    EXPECT_FALSE(ProgramScreen_LoadImage(png + ".missing", path + ".ppm").ok());
    std::remove(png.c_str());
  }
  std::remove(path.c_str());
}
