// Region filters against a numpy reference by table, their float paths
// beside the 8-bit ones, and their refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "tarnk/imageproc/filters.h"

namespace {

// Runs each region filter on one random 10 x 10 picture and compares the bytes with a Python
// reference script. A FilterJob pairs the script's job line with the matching C++ call; all lines
// go to the script in one run, and its joined output is then consumed in job order. Further tests
// cover tiny regions and refused arguments, hold the float paths close to the 8-bit ones, and let
// several threads make the first bicubic calls at once.
constexpr LONG kFilterW = 10, kFilterH = 10;

// The fixed seed gives the reference script and each filter call the same picture.
std::vector<BYTE> FilterSource() {
  std::mt19937 rng(7);
  std::vector<BYTE> px(kFilterW * kFilterH * 4);
  for (auto& b : px) b = BYTE(rng());
  return px;
}

// Writes a jobs file, with the picture size on its first line and one job on each line after it,
// next to the raw pixels. The script's output is the results of all the jobs back to back with no
// separators, so the caller has to know each result's size.
std::vector<BYTE> FilterReference(const std::vector<std::string>& lines, const std::vector<BYTE>& src) {
  tarn_test::TempDir dir;
  std::string jobs = std::to_string(kFilterW) + " " + std::to_string(kFilterH) + "\n";
  for (const auto& l : lines) jobs += l + "\n";
  tarn_test::WriteFile(dir.file("jobs"), jobs);
  tarn_test::WriteFile(dir.file("in"), std::string(src.begin(), src.end()));
  const std::string cmd = std::string("/usr/bin/python3 ") + tarn_test::DataDir() +
                          "/../tarn/tarnk/imageproc/filter_reference.py " + dir.file("jobs") + " " + dir.file("in") +
                          " " + dir.file("out");
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string out = tarn_test::ReadFile(dir.file("out"));
  return std::vector<BYTE>(out.begin(), out.end());
}

// The job line and the call must describe the same operation, kernel and divisor included, because
// nothing else ties them together. dw and dh size the output buffer and also tell how many
// reference bytes belong to the job.
struct FilterJob {
  std::string line;
  LONG dw, dh;
  std::function<HRESULT(BYTE* d, const RECT* dc, const BYTE* s, const RECT* sc)> run;
};

TEST(RegionFilters, MatchTheNumpyReference) {
  // The kernels are static so that the lambdas below can use them without capturing anything.
  static const int kIdentity[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  static const int kSharpen[9] = {0, -1, 0, -1, 5, -1, 0, -1, 0};
  // Runs with a divisor of -3, so the comparison also covers negative divisors and results that
  // have to be limited to a byte.
  static const int kEmboss[9] = {-2, -1, 0, -1, 1, 1, 0, 1, 2};
  const LONG w = kFilterW, h = kFilterH;
  const std::vector<FilterJob> jobs = {
      {"blur", w, h, [](BYTE* d, const RECT* dc, const BYTE* s, const RECT* sc) { return KvDibBlur(d, dc, dc->right * 4, nullptr, s, sc, sc->right * 4, nullptr, 4); }},
      {"conv 0 0 0 0 1 0 0 0 0 1", w, h, [](BYTE* d, const RECT* dc, const BYTE* s, const RECT* sc) { return KvDib3x3Convolution(d, dc, dc->right * 4, nullptr, s, sc, sc->right * 4, nullptr, 4, kIdentity, 1); }},
      {"conv 0 -1 0 -1 5 -1 0 -1 0 1", w, h, [](BYTE* d, const RECT* dc, const BYTE* s, const RECT* sc) { return KvDib3x3Convolution(d, dc, dc->right * 4, nullptr, s, sc, sc->right * 4, nullptr, 4, kSharpen, 1); }},
      {"conv -2 -1 0 -1 1 1 0 1 2 -3", w, h, [](BYTE* d, const RECT* dc, const BYTE* s, const RECT* sc) { return KvDib3x3Convolution(d, dc, dc->right * 4, nullptr, s, sc, sc->right * 4, nullptr, 4, kEmboss, -3); }},
      {"interlace", w, h, [](BYTE* d, const RECT* dc, const BYTE* s, const RECT*) {
         // This filter works in place and has no source argument, so the picture is copied into
         // the destination first. Desaturate below needs the same.
         std::copy(s, s + dc->right * dc->bottom * 4, d);
         return KvDibInterlaceFilter(d, dc->right, dc->bottom, dc->right * 4, nullptr, 0, 4); }},
      {"desaturate", w, h, [](BYTE* d, const RECT* dc, const BYTE* s, const RECT*) {
         std::copy(s, s + dc->right * dc->bottom * 4, d);
         return KvDibDesaturate(d, dc, dc->right * 4, nullptr, 4, KVDESATURATE_AVERAGE); }},
      {"dither", w, h, [](BYTE* d, const RECT* dc, const BYTE* s, const RECT* sc) {
         // A fill of 77 makes pixels that the dither leaves unwritten differ from ones it sets to
         // 0, so the reference has to agree on which pixels are skipped.
         std::fill(d, d + dc->right * dc->bottom * 4, BYTE(77));
         return KvDibBiLevelDither(d, dc, dc->right * 4, nullptr, s, sc, sc->right * 4, nullptr, 4); }},
      {"bicubic 23 17", 23, 17, [](BYTE* d, const RECT* dc, const BYTE* s, const RECT* sc) { return KvDibCopyBiCubic(d, dc, dc->right * 4, nullptr, s, sc, sc->right * 4, nullptr, 4); }},
      {"bicubic 4 6", 4, 6, [](BYTE* d, const RECT* dc, const BYTE* s, const RECT* sc) { return KvDibCopyBiCubic(d, dc, dc->right * 4, nullptr, s, sc, sc->right * 4, nullptr, 4); }},
      {"pixelate 3 3", 3, 3, [](BYTE* d, const RECT* dc, const BYTE* s, const RECT* sc) { return KvPixelate(d, dc, dc->right * 4, nullptr, s, sc, sc->right * 4, nullptr, 4); }},
      {"downsample 3 3", 3, 3, [](BYTE* d, const RECT* dc, const BYTE* s, const RECT* sc) { return KvDownSample(d, dc, dc->right * 4, nullptr, s, sc, sc->right * 4, nullptr, 4); }},
      {"downsample 7 4", 7, 4, [](BYTE* d, const RECT* dc, const BYTE* s, const RECT* sc) { return KvDownSample(d, dc, dc->right * 4, nullptr, s, sc, sc->right * 4, nullptr, 4); }},
  };
  const std::vector<BYTE> src = FilterSource();
  std::vector<std::string> lines;
  for (const auto& j : jobs) lines.push_back(j.line);
  const std::vector<BYTE> reference = FilterReference(lines, src);
  const RECT sc{0, 0, kFilterW, kFilterH};
  size_t at = 0;
  for (const auto& j : jobs) {
    SCOPED_TRACE(j.line);
    std::vector<BYTE> dst(size_t(j.dw * j.dh * 4), 0);
    const RECT dc{0, 0, j.dw, j.dh};
    ASSERT_EQ(j.run(dst.data(), &dc, src.data(), &sc), S_OK);
    // Stops before the comparison could read past the end of a reference that came back too short.
    ASSERT_LE(at + dst.size(), reference.size());
    int shown = 0;
    // Reports at most three differing bytes for a job, so one broken filter does not flood the
    // log.
    for (size_t i = 0; i < dst.size() && shown < 3; ++i) {
      if (dst[i] != reference[at + i]) {
        ++shown;
        ADD_FAILURE() << "byte " << i << ": " << int(dst[i]) << " vs reference " << int(reference[at + i]);
      }
    }
    at += dst.size();
  }
  // Also catches a reference that is too long, which would mean that the job sizes here and in the
  // script disagree.
  EXPECT_EQ(at, reference.size());
}

TEST(RegionFilters, EdgeCasesAndRefusals) {
  const RECT one{0, 0, 1, 1};
  std::vector<BYTE> px = {10, 20, 31, 5}, out(4);
  ASSERT_EQ(KvDibBlur(out.data(), &one, 4, nullptr, px.data(), &one, 4, nullptr, 4), S_OK);
  EXPECT_EQ(out, px);  // a single pixel is its own neighbourhood
  ASSERT_EQ(KvDibDesaturate(px.data(), &one, 4, nullptr, 4, KVDESATURATE_AVERAGE), S_OK);
  EXPECT_EQ(px, (std::vector<BYTE>{5, 5, 5, 5}));
  const int kernel[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  // The last argument is the divisor, and a divisor of zero is refused.
  EXPECT_EQ(KvDib3x3Convolution(out.data(), &one, 4, nullptr, px.data(), &one, 4, nullptr, 4, kernel, 0), E_INVALIDARG);
  std::vector<float> f(4, 0.5f);
  // Sixteen bytes per pixel means four floats, a format the interlace filter does not implement.
  EXPECT_EQ(KvDibInterlaceFilter(reinterpret_cast<BYTE*>(f.data()), 1, 1, 16, nullptr, 0, 16), E_NOTIMPL);
  // Dithering a 2-pixel-wide region writes nothing.
  std::vector<BYTE> two(2 * 3 * 4, 9), grey(2 * 3 * 4, 200);
  const RECT narrow{0, 0, 2, 3};
  ASSERT_EQ(KvDibBiLevelDither(two.data(), &narrow, 8, nullptr, grey.data(), &narrow, 8, nullptr, 4), S_OK);
  EXPECT_EQ(two, std::vector<BYTE>(2 * 3 * 4, 9));
  // Reductions refuse to enlarge.
  std::vector<BYTE> big(10 * 10 * 4), small(9 * 10 * 4);
  // Only the width would grow, from 9 to 10, while the height stays equal. Enlarging in one
  // direction is enough for a refusal.
  const RECT ten{0, 0, 10, 10}, nine{0, 0, 9, 10};
  EXPECT_EQ(KvPixelate(big.data(), &ten, 40, nullptr, small.data(), &nine, 36, nullptr, 4), E_INVALIDARG);
  EXPECT_EQ(KvDownSample(big.data(), &ten, 40, nullptr, small.data(), &nine, 36, nullptr, 4), E_INVALIDARG);
  // One pixel to 4 x 4 repeats it.
  std::vector<BYTE> dot = {1, 2, 3, 4}, wide(4 * 4 * 4);
  const RECT four{0, 0, 4, 4};
  ASSERT_EQ(KvDibCopyBiCubic(wide.data(), &four, 16, nullptr, dot.data(), &one, 4, nullptr, 4), S_OK);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(std::vector<BYTE>(wide.begin() + 4 * i, wide.begin() + 4 * i + 4), dot);
}

TEST(RegionFilters, FloatPathsFollowThe8BitOnes) {
  const std::vector<BYTE> src = FilterSource();
  std::vector<float> fsrc(src.size());
  for (size_t i = 0; i < src.size(); ++i) fsrc[i] = src[i] / 255.0f;
  const RECT sc{0, 0, kFilterW, kFilterH}, dc{0, 0, 3, 3};
  std::vector<BYTE> d8(3 * 3 * 4);
  std::vector<float> df(3 * 3 * 4);
  using Reduce = HRESULT (*)(BYTE*, const RECT*, LONG, const RECT*, const BYTE*, const RECT*, LONG, const RECT*, int);
  // These four functions share one signature, so a single loop can run each of them with both
  // pixel sizes.
  for (Reduce op : {Reduce(&KvPixelate), Reduce(&KvDownSample), Reduce(&KvDibCopyBiCubic), Reduce(&KvDibBlur)}) {
    // Blur keeps the picture's size and gets a 10 x 10 destination, while the others reduce to 3 x
    // 3.
    const RECT& d = op == Reduce(&KvDibBlur) ? sc : dc;
    d8.assign(size_t(d.right * d.bottom * 4), 0);
    df.assign(d8.size(), 0.0f);
    ASSERT_EQ(op(d8.data(), &d, d.right * 4, nullptr, src.data(), &sc, sc.right * 4, nullptr, 4), S_OK);
    ASSERT_EQ(op(reinterpret_cast<BYTE*>(df.data()), &d, d.right * 16, nullptr,
                 reinterpret_cast<const BYTE*>(fsrc.data()), &sc, sc.right * 16, nullptr, 16),
              S_OK);
    // Float results are scaled back to 0..255 first. They may differ by two levels, since the
    // 8-bit path has to end in whole numbers.
    for (size_t i = 0; i < d8.size(); ++i) EXPECT_NEAR(df[i] * 255.0f, d8[i], 2.0f) << i;
  }
}

TEST(RegionFilterThreads, BicubicTablesBuiltOnceWhenSeveralThreadsAskFirst) {
  // Run in a fresh process the first calls race; the results must all agree.
  const std::vector<BYTE> src = FilterSource();
  const RECT sc{0, 0, kFilterW, kFilterH}, dc{0, 0, 13, 7};
  // The buffers all exist before the first thread starts and the outer vector never grows, so the
  // reference each thread holds stays valid and no two threads write to the same buffer.
  std::vector<std::vector<BYTE>> results(4, std::vector<BYTE>(13 * 7 * 4));
  std::vector<std::thread> threads;
  for (auto& r : results) {
    threads.emplace_back([&] { KvDibCopyBiCubic(r.data(), &dc, 52, nullptr, src.data(), &sc, 40, nullptr, 4); });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, results[0]);
}

}  // namespace
