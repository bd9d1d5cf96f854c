// Reading the display's pixels inside the test process: a shot of the
// screen or of one window, kept in memory or written as a PPM file, which
// ImageMagick reads by its contents whatever the file's name. Starting
// `import` for every poll cost a test more processor time than the program
// it watched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgramScreen {
  int left = 0, top = 0;  // where the shot's first pixel stands on the screen
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // three bytes a pixel, rows top to bottom

  bool ok() const { return width > 0 && height > 0; }
  // The pixel at (x, y) of the shot as 0xRRGGBB; 0 outside it.
  uint32_t At(int x, int y) const;
  // The pixels of the rectangle (x, y, width, height) of the shot, clipped
  // to it; the whole shot when width or height is 0.
  ProgramScreen Crop(int x, int y, int width, int height) const;
  // The same for an ImageMagick geometry "WxH+X+Y"; empty when it names no
  // rectangle.
  ProgramScreen Crop(const std::string& geometry) const;
  // How many pixels of the rectangle (the whole shot when width or height
  // is 0) have exactly the colour 0xRRGGBB, or satisfy `match(0xRRGGBB)`.
  long Count(uint32_t colour, int x = 0, int y = 0, int width = 0, int height = 0) const;
  template <class Match>
  long CountWhere(Match match, int x = 0, int y = 0, int width = 0, int height = 0) const {
    const ProgramScreen part = Crop(x, y, width, height);
    long n = 0;
    for (int row = 0; row < part.height; ++row)
      for (int col = 0; col < part.width; ++col)
        if (match(part.At(col, row))) ++n;
    return n;
  }
  // Writes the shot as a binary PPM; false when the file could not be written.
  bool Save(const std::string& path) const;
};

// A pixel's grey as ImageMagick's `-colorspace gray` makes it: the Rec. 709
// luma of the stored values, 0 black to 1 white; ProgramScreen_Grey16 the
// same in its 16-bit steps (0..65535), rounded as it stores them.
double ProgramScreen_Grey(uint32_t colour);
long ProgramScreen_Grey16(uint32_t colour);
// The lowest channel value of the shot, 0..1 (ImageMagick's `%[fx:minima]`);
// 0 when the shot is empty.
double ProgramScreen_Minima(const ProgramScreen& shot);

// 0xRRGGBB as "r,g,b", the form the tests name colours in.
std::string ProgramScreen_Rgb(uint32_t colour);
// The pixel (x, y) of the shot as "r,g,b", a point outside it reading the
// nearest edge pixel (as ImageMagick's p{x,y} does); empty when there is no
// shot. ProgramScreen_PixelOf reads it from a shot file.
std::string ProgramScreen_Pixel(const ProgramScreen& shot, int x, int y);
std::string ProgramScreen_PixelOf(const std::string& shot, int x, int y);
// Each pixel of row y of the shot as "r,g,b"; empty outside the shot.
std::vector<std::string> ProgramScreen_RgbRow(const ProgramScreen& shot, int y);
// How many pixels of two shots of one size differ, a pixel differing when
// one of its channels is more than `fuzz` levels apart; -1 when they cannot
// be compared (either is empty, or their sizes differ).
long ProgramScreen_Differs(const ProgramScreen& a, const ProgramScreen& b, int fuzz = 0);
// The lowest and highest red level (0..255) of the shot; false when it is empty.
bool ProgramScreen_RedRange(const ProgramScreen& shot, int* low, int* high);
// The darkest red level (0..255) of the rectangle (x, y, width, height) of
// the shot, taken as Crop takes it: text drawn there is dark. 255 when the
// rectangle holds no pixel.
int ProgramScreen_DarkestRed(const ProgramScreen& shot, int x, int y, int width, int height);

// The edges ImageMagick's trim finds over a width x height grid of values
// `value(x, y)`: left and top are the first column and row holding a value
// unlike the top-left one, right the last column unlike the top-right one,
// bottom the last row unlike the bottom-left one. A right or bottom of 0
// means trim found no box; what that reads as is the caller's to say, as
// ImageMagick's answers differ by question.
struct ProgramScreenTrim {
  int left = 0, top = 0, right = 0, bottom = 0;
};
template <class Value>
ProgramScreenTrim ProgramScreen_Trim(int width, int height, Value value) {
  ProgramScreenTrim t{width, height, 0, 0};
  if (width <= 0 || height <= 0) return t;
  const auto topLeft = value(0, 0), topRight = value(width - 1, 0), bottomLeft = value(0, height - 1);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto v = value(x, y);
      if (x < t.left && v != topLeft) t.left = x;
      if (x > t.right && v != topRight) t.right = x;
      if (y < t.top && v != topLeft) t.top = y;
      if (y > t.bottom && v != bottomLeft) t.bottom = y;
    }
  return t;
}

// A binary PPM file (a shot Save wrote); empty when the file is none.
ProgramScreen ProgramScreen_Load(const std::string& path);
// Any picture ImageMagick reads (a golden PNG), through an 8-bit PPM copy
// it writes at `scratch`, removed afterwards; empty when it could not be read.
ProgramScreen ProgramScreen_LoadImage(const std::string& image, const std::string& scratch);

// The screen's pixels in the rectangle (whole screen when width or height
// is 0), clipped to the screen; an empty shot when the display is away.
ProgramScreen ProgramScreen_Grab(int x = 0, int y = 0, int width = 0, int height = 0);
// What shows of the X window `window` (an id as xdotool prints it), read
// from the screen where the window stands; empty when it is not mapped.
ProgramScreen ProgramScreen_GrabWindow(const std::string& window);

// The whole screen into `path` (as `import -window root path` did).
bool ProgramTest_Shot(const std::string& path);
// The window `window` into `path` (as `import -window <id> path` did).
bool ProgramTest_ShotOf(const std::string& window, const std::string& path);
