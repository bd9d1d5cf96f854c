// The animation control: a clip read from a file is shown frame by frame,
// centred, with its key colour transparent; plays tell the parent when they
// start and stop; clips it cannot read are refused.
#include "platform/window/animate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/window/animate_clip.h"
#include "support/test_env.h"
#include "win_support.h"

using namespace win_test;

namespace {

void AnimTestU32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string AnimTestChunk(const char* id, const std::string& body) {
  std::string s(id, 4);
  AnimTestU32(&s, static_cast<uint32_t>(body.size()));
  s += body;
  if (body.size() & 1) s.push_back(0);
  return s;
}

std::string AnimTestList(const char* kind, const std::string& body) { return AnimTestChunk("LIST", std::string(kind, 4) + body); }

// A 4 x 2 clip of 100 ms frames: the stream format's bit count and
// compression, its colour table, and each frame's stored bytes.
std::string AnimTestClipRaw(uint16_t bits, uint32_t compression, const std::vector<uint32_t>& colours,
                            const std::vector<std::string>& frameBytes) {
  std::string avih;
  AnimTestU32(&avih, 100000);
  for (int i = 0; i < 3; ++i) AnimTestU32(&avih, 0);
  AnimTestU32(&avih, static_cast<uint32_t>(frameBytes.size()));
  for (int i = 0; i < 3; ++i) AnimTestU32(&avih, 0);
  AnimTestU32(&avih, 4);
  AnimTestU32(&avih, 2);
  for (int i = 0; i < 4; ++i) AnimTestU32(&avih, 0);
  std::string strh = "vids";
  strh += std::string(52, '\0');
  std::string strf;
  AnimTestU32(&strf, 40);
  AnimTestU32(&strf, 4);
  AnimTestU32(&strf, 2);
  strf.push_back(1);
  strf.push_back(0);
  strf.push_back(static_cast<char>(bits));
  strf.push_back(0);
  AnimTestU32(&strf, compression);
  for (int i = 0; i < 3; ++i) AnimTestU32(&strf, 0);
  AnimTestU32(&strf, static_cast<uint32_t>(colours.size()));
  AnimTestU32(&strf, 0);
  for (uint32_t c : colours) AnimTestU32(&strf, c);
  std::string movi;
  for (const std::string& f : frameBytes) movi += AnimTestChunk(compression ? "00dc" : "00db", f);
  const std::string body = "AVI " + AnimTestList("hdrl", AnimTestChunk("avih", avih) +
                                                             AnimTestList("strl", AnimTestChunk("strh", strh) +
                                                                                      AnimTestChunk("strf", strf))) +
                           AnimTestList("movi", movi);
  return AnimTestChunk("RIFF", body);
}

// The same, uncompressed at 24 bits; each frame's pixels given top row
// first as 0xRRGGBB.
std::string AnimTestClip(const std::vector<std::vector<uint32_t>>& frames) {
  std::vector<std::string> stored;
  for (const auto& f : frames) {
    std::string bits;
    for (int row = 1; row >= 0; --row)  // stored bottom-up
      for (int x = 0; x < 4; ++x) {
        const uint32_t px = f[static_cast<size_t>(row) * 4 + x];
        bits.push_back(static_cast<char>(px & 0xFF));
        bits.push_back(static_cast<char>((px >> 8) & 0xFF));
        bits.push_back(static_cast<char>((px >> 16) & 0xFF));
      }
    stored.push_back(bits);
  }
  return AnimTestClipRaw(24, 0, {}, stored);
}

std::string AnimTestRgb(COLORREF c) {
  return std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," + std::to_string(GetBValue(c));
}

TEST(AnimateControl, ShowsAFileClipCentredWithItsKeyTransparentAndPlaysFrames) {
  const uint32_t green = 0x00FF00, red = 0xFF0000, blue = 0x0000FF;
  // Frame 0: green key at the first pixel, the rest red; frame 1: blue but the key.
  const std::vector<std::vector<uint32_t>> frames = {{green, red, red, red, red, red, red, red},
                                                     {green, blue, blue, blue, blue, blue, blue, blue}};
  tarn_test::TempDir dir;
  tarn_test::WriteFile(dir.file("clip.avi"), AnimTestClip(frames));
  HWND top = MakeTop(0, 0, 200, 100, WS_POPUP | WS_VISIBLE);
  HWND anim = CreateWindowExW(0, ANIMATE_CLASSW, u"", WS_CHILD | WS_VISIBLE | ACS_CENTER | ACS_TRANSPARENT, 10, 10,
                              24, 22, top, reinterpret_cast<HMENU>(static_cast<INT_PTR>(248)), nullptr, nullptr);
  ASSERT_TRUE(anim);
  EXPECT_FALSE(SendMessageW(anim, ACM_OPENW, 0, reinterpret_cast<LPARAM>(dir.winPath("missing.avi").c_str())));
  const std::u16string clip = dir.winPath("clip.avi");
  ASSERT_TRUE(SendMessageW(anim, ACM_OPENW, 0, reinterpret_cast<LPARAM>(clip.c_str())));
  UpdateWindow(top);
  ASSERT_TRUE(Plat_SaveWindowPng(top, dir.winPath("first.png").c_str()));
  // Centred: the 4 x 2 frame starts at (10 + 10, 10 + 10).
  // Around the frame and under its key: the parent's static background
  // (a plain window answers COLOR_WINDOW).
  const std::string face = AnimTestRgb(GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(PixelOfPng(dir.file("first.png"), 21, 20), "255,0,0");
  EXPECT_EQ(PixelOfPng(dir.file("first.png"), 20, 21), "255,0,0");
  EXPECT_EQ(PixelOfPng(dir.file("first.png"), 20, 20), face);  // the key shows what is under it
  EXPECT_EQ(PixelOfPng(dir.file("first.png"), 15, 15), face);
  // One frame asked for: shown, nothing plays.
  ClearLog();
  ASSERT_TRUE(SendMessageW(anim, ACM_PLAY, 1, MAKELONG(1, 1)));
  EXPECT_FALSE(SendMessageW(anim, ACM_ISPLAYING, 0, 0));
  UpdateWindow(top);
  ASSERT_TRUE(Plat_SaveWindowPng(top, dir.winPath("second.png").c_str()));
  EXPECT_EQ(PixelOfPng(dir.file("second.png"), 21, 20), "0,0,255");
  // A play for ever starts, tells its parent, and stops when asked.
  ASSERT_TRUE(SendMessageW(anim, ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, 0xFFFF)));
  EXPECT_TRUE(SendMessageW(anim, ACM_ISPLAYING, 0, 0));
  SendMessageW(anim, ACM_STOP, 0, 0);
  EXPECT_FALSE(SendMessageW(anim, ACM_ISPLAYING, 0, 0));
  std::vector<int> notices;
  for (const Logged& l : Log())
    if (l.hwnd == top && l.msg == WM_COMMAND && LOWORD(l.wParam) == 248) notices.push_back(HIWORD(l.wParam));
  EXPECT_EQ(notices, (std::vector<int>{ACN_START, ACN_STOP}));
  EXPECT_FALSE(SendMessageW(anim, ACM_PLAY, 1, MAKELONG(5, 6)));  // past the clip's end
  Reset();
}

TEST(AnimateClip, RefusesWhatIsNoClipAndKeepsNothingOfIt) {
  const std::string good = AnimTestClip({{1, 2, 3, 4, 5, 6, 7, 8}});
  PlatAnimClip clip;
  ASSERT_TRUE(PlatAnimClipRead(reinterpret_cast<const BYTE*>(good.data()), good.size(), &clip));
  EXPECT_EQ(clip.width, 4);
  EXPECT_EQ(clip.height, 2);
  EXPECT_EQ(clip.microsPerFrame, 100000u);
  ASSERT_EQ(clip.frames.size(), 1u);
  EXPECT_EQ(clip.frames[0], (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // Cut short anywhere, the clip is refused and left empty.
  for (size_t cut : {size_t{0}, size_t{11}, size_t{40}, good.size() - 1}) {
    EXPECT_FALSE(PlatAnimClipRead(reinterpret_cast<const BYTE*>(good.data()), cut, &clip)) << cut;
    EXPECT_TRUE(clip.frames.empty());
  }
}

TEST(AnimateClip, Rle8FramesDrawRunsLiteralsAndDeltasOverThePreviousFrame) {
  const uint32_t black = 0, red = 0xFF0000, blue = 0x0000FF;
  // Bottom row: four red. Top row: two blue, then a literal run of three
  // (the last falls off the row's end).
  const std::string first("\x04\x01\x00\x00\x02\x02\x00\x03\x01\x00\x02\x00\x00\x01", 14);
  // A delta to the top row's second pixel, which turns red.
  const std::string second("\x00\x02\x01\x01\x01\x01\x00\x01", 8);
  const std::string avi = AnimTestClipRaw(8, 1, {black, red, blue}, {first, second});
  PlatAnimClip clip;
  ASSERT_TRUE(PlatAnimClipRead(reinterpret_cast<const BYTE*>(avi.data()), avi.size(), &clip));
  ASSERT_EQ(clip.frames.size(), 2u);
  EXPECT_EQ(clip.frames[0], (std::vector<uint32_t>{blue, blue, red, black, red, red, red, red}));
  EXPECT_EQ(clip.frames[1], (std::vector<uint32_t>{blue, red, red, black, red, red, red, red}));
}

}  // namespace
