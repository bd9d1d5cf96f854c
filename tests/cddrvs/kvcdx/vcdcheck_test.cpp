// MPEG files checked for Video CDs: ffmpeg's Video CD targets pass as NTSC
// and PAL, the variants a Video CD player cannot take fail, and the byte
// reader's edges.
#include <gtest/gtest.h>

#include <string>

#include "cddrvs/kvcdx/cdx_test_support.h"
#include "cddrvs/kvcdx/mpegstream.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Builds small MPEG files, hands them to the Video CD checker and the MPEG byte reader, and
// compares verdicts, counts and error codes. In the first test ffmpeg makes an NTSC and a PAL
// file, and the NTSC bytes are then patched or cut in memory, one respect per variant, and written
// to the same temporary folder. The second test drives the reader over a handmade byte string
// instead.
std::string VcdTestMake(const tarn_test::TempDir& dir, const std::string& name, const std::string& size,
                        const std::string& rate, const std::string& target) {
  std::string path = dir.file(name);
  cdx_test::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=" + rate +
                " -f lavfi -i sine=sample_rate=44100 -t 0.2 -target " + target + " '" + path + "'");
  return tarn_test::ReadFile(path);
}

// The fixture with one byte of its first header of `code` changed: `at`
// counts from the start code, `keep` masks the bits that stay.
std::string VcdTestPatch(std::string bytes, const std::string& code, size_t at, unsigned char keep,
                         unsigned char value) {
  size_t found = bytes.find(code);
  // An absent code gives an empty string, which the emptiness check in the test turns into a
  // failure.
  if (found == std::string::npos) return std::string();
  char& c = bytes[found + at];
  c = static_cast<char>((static_cast<unsigned char>(c) & keep) | value);
  return bytes;
}

tagKVVCD_VIDEO_TYPE VcdTestVerdict(const tarn_test::TempDir& dir, const std::string& name) {
  // Starts as PAL so that an NTSC or rejected verdict can come only from the call. S_OK is
  // expected even for rejected and missing files, because the answer lies in the verdict.
  tagKVVCD_VIDEO_TYPE verdict = KVVCD_PAL;
  EXPECT_EQ(KvValidateMPEGAsVCD(dir.winPath(name).c_str(), &verdict), S_OK);
  return verdict;
}

// Rewrites the bit rate of the first sequence header.
std::string VcdTestWithBitRate(std::string bytes, DWORD value) {
  size_t at = bytes.find(std::string("\0\0\1\xB3", 4));
  if (at == std::string::npos) return bytes;
  // The 18-bit rate fills bytes 8 and 9 and the top two bits of byte 10, whose other six bits
  // stay. For 2875 that gives 02, CE and 3 in the top bits.
  at += 8;
  bytes[at] = static_cast<char>(value >> 10);
  bytes[at + 1] = static_cast<char>(value >> 2);
  bytes[at + 2] = static_cast<char>((bytes[at + 2] & 0x3F) | (value & 3) << 6);
  return bytes;
}

TEST(VcdCheck, VideoCdTargetsPassAndWhatPlayersCannotTakeFails) {
  tarn_test::TempDir dir;
  std::string bytes = VcdTestMake(dir, "ntsc.mpg", "352x240", "30000/1001", "ntsc-vcd");
  VcdTestMake(dir, "pal.mpg", "352x288", "25", "pal-vcd");
  ASSERT_GT(bytes.size(), 6u * 2324);
  const std::string sequence("\0\0\1\xB3", 4);
  // The first audio packet: length, a time stamp, then the frame header
  // (FF FD, then bit rate and sampling rate at byte 13).
  const std::string audio("\0\0\1\xC0", 4);
  // ntsc25 keeps the high four bits of byte 7 and sets the low four to 3. shortpack drops 276
  // bytes from the fourth pack, 2324 - 276 = 2048, which also moves the packs after it off the
  // 2324-byte grid.
  struct Fixture {
    const char* name;
    std::string bytes;
  } fixtures[] = {
      {"ntsc25.mpg", VcdTestPatch(bytes, sequence, 7, 0xF0, 3)},       // 352 x 240 at 25 frames a second
      {"audio48k.mpg", VcdTestPatch(bytes, audio, 13, 0xF3, 0x04)},
      {"audio256k.mpg", VcdTestPatch(bytes, audio, 13, 0x0F, 0xC0)},
      {"mpeg2.mpg", VcdTestPatch(bytes, std::string("\0\1\xB8", 3), 2, 0, 0xB5)},  // an extension follows
      {"fourpacks.mpg", bytes.substr(0, 4 * 2324)},
      {"rate2876.mpg", VcdTestWithBitRate(bytes, 2876)},
      {"variable.mpg", VcdTestWithBitRate(bytes, 0x3FFFF)},
      {"rate2875.mpg", VcdTestWithBitRate(bytes, 2875)},
      {"shortpack.mpg", bytes.substr(0, 3 * 2324 + 100) + bytes.substr(3 * 2324 + 376)},  // fourth pack 2048 bytes
      {"slicefirst.mpg", VcdTestPatch(bytes, sequence, 3, 0, 0x01)},  // a slice before the sequence header
  };
  // Four bytes of start code, two of length and five of time stamp put the frame header at 11.
  // With another packet layout the two audio patches at 13 would hit some other field.
  ASSERT_EQ(bytes.substr(bytes.find(audio) + 11, 2), "\xFF\xFD");
  for (const Fixture& f : fixtures) {
    ASSERT_FALSE(f.bytes.empty()) << f.name;
    tarn_test::WriteFile(dir.file(f.name), f.bytes);
  }

  // 2875 and 2876 sit on either side of the accepted bit rate, so the limit is tested to the unit.
  struct Case {
    const char* name;
    tagKVVCD_VIDEO_TYPE verdict;
  } cases[] = {
      {"ntsc.mpg", KVVCD_NTSC},       {"pal.mpg", KVVCD_PAL},          {"rate2875.mpg", KVVCD_NTSC},
      {"ntsc25.mpg", KVVCD_NOT_VCD},  {"audio48k.mpg", KVVCD_NOT_VCD}, {"audio256k.mpg", KVVCD_NOT_VCD},
      {"mpeg2.mpg", KVVCD_NOT_VCD},   {"fourpacks.mpg", KVVCD_NOT_VCD}, {"rate2876.mpg", KVVCD_NOT_VCD},
      {"variable.mpg", KVVCD_NOT_VCD}, {"shortpack.mpg", KVVCD_NOT_VCD}, {"slicefirst.mpg", KVVCD_NOT_VCD},
      {"missing.mpg", KVVCD_NOT_VCD},
  };
  for (const Case& c : cases) EXPECT_EQ(VcdTestVerdict(dir, c.name), c.verdict) << c.name;

  tagKVVCD_VIDEO_TYPE verdict = KVVCD_NOT_VCD;
  DWORD packs = 0;
  EXPECT_EQ(KvVCD_GetFileInfo(dir.winPath("ntsc.mpg").c_str(), &verdict, &packs), S_OK);
  EXPECT_EQ(verdict, KVVCD_NTSC);
  EXPECT_EQ(packs, bytes.size() / 2324) << "every pack is one sector";
  EXPECT_EQ(KvVCD_GetFileInfo(dir.winPath("missing.mpg").c_str(), &verdict, &packs), KVERR_FILEOPEN);
}

TEST(VcdCheck, TheByteReaderFindsStartCodesAndReadsAcrossItsCache) {
  tarn_test::TempDir dir;
  std::string bytes = std::string("\0\0\0\1\xB3", 5) + std::string(70000, 'x') + std::string("\0\0\1", 3);
  tarn_test::WriteFile(dir.file("codes.bin"), bytes);
  tarn_test::WriteFile(dir.file("empty.bin"), "");

  tagMPEG_BIT_STREAM s{};
  ASSERT_EQ(KvMpegStreamOpen(&s, dir.winPath("empty.bin").c_str()), S_OK);
  EXPECT_EQ(KvMpegStreamSeekNextStartCode(&s), E_FAIL);
  KvMpegStreamClose(&s);
  // A second close on a closed stream must do no harm, and the same struct is then opened again.
  KvMpegStreamClose(&s);

  ASSERT_EQ(KvMpegStreamOpen(&s, dir.winPath("codes.bin").c_str()), S_OK);
  EXPECT_EQ(s.fileSize, bytes.size());
  EXPECT_EQ(KvMpegStreamSeekNextStartCode(&s), S_OK);
  EXPECT_EQ(s.startCode, 0x1B3u) << "three zeros before 01 still make a start code";
  // The reader now stands just behind B3, at offset 5, so a read of MPEG_CACHE_BYTES reaches five
  // bytes beyond the first MPEG_CACHE_BYTES of the file.
  std::string read(MPEG_CACHE_BYTES, '\0');
  DWORD got = 0;
  EXPECT_EQ(KvMpegStreamReadCached(&s, reinterpret_cast<BYTE*>(read.data()), MPEG_CACHE_BYTES, &got), S_OK);
  EXPECT_EQ(got, static_cast<DWORD>(MPEG_CACHE_BYTES));
  EXPECT_EQ(read, std::string(MPEG_CACHE_BYTES, 'x'));
  EXPECT_EQ(KvMpegStreamReadCached(&s, reinterpret_cast<BYTE*>(read.data()), 0, &got), S_OK);
  EXPECT_EQ(got, 0u);
  // The file ends inside 00 00 01: no code, the last one kept.
  EXPECT_EQ(KvMpegStreamSeekNextStartCode(&s), E_FAIL);
  EXPECT_EQ(s.startCode, 0x1B3u);
  KvMpegStreamClose(&s);

  ASSERT_EQ(KvMpegStreamOpen(&s, dir.winPath("codes.bin").c_str()), S_OK);
  EXPECT_EQ(KvMpegStreamSkipCached(&s, 5), S_OK);
  // Larger than the 70008 - 5 = 70003 bytes left; the read still returns S_OK, so only got shows
  // it was short.
  std::string all(80000, '\0');
  EXPECT_EQ(KvMpegStreamReadCached(&s, reinterpret_cast<BYTE*>(all.data()), 80000, &got), S_OK);
  EXPECT_EQ(got, bytes.size() - 5) << "a read past the end delivers the rest";
  KvMpegStreamClose(&s);
  EXPECT_EQ(KvMpegStreamOpen(&s, dir.winPath("none.bin").c_str()), KVERR_FILEOPEN);
}

}  // namespace
