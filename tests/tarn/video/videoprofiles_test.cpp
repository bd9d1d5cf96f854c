// Video media profiles from their INI file: values that parse and values
// that are out of range or malformed, matching from the highest number down
// (29.97 in the file matches a stream at 29.97002997), and a format block
// whose undefined properties alone take the profile's.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "video/videoprofiles.h"

namespace {

// The same class id in binary and in text: the parser test turns the text into a GUID and compares
// all its bytes with this one, so the two must change together.
constexpr GUID kProfReader = {0x5E2C7B31, 0x8A4D, 0x4F62, {0xB1, 0x9E, 0x27, 0xC0, 0x3D, 0x58, 0x6A, 0x14}};
constexpr char kProfReaderText[] = "{5E2C7B31-8A4D-4F62-B19E-27C03D586A14}";

class VideoProfilesTest : public ::testing::Test {
 protected:
  // The path outlives a test, so it is reset here, before the fixture's temporary folder goes
  // away.
  void TearDown() override { VideoProfiles_SetPath(nullptr); }
  // Puts the section line in front of the body. The stream is a temporary that closes at the end
  // of its statement, so the file is complete before its path is handed over.
  void Write(const std::string& body) {
    const std::string file = dir.file("Tarn Video.Profiles");
    std::ofstream(file) << "[Video Media Profiles]\n" << body;
    VideoProfiles_SetPath(dir.winPath("Tarn Video.Profiles").c_str());
  }
  // Widens char by char, which is right for ASCII text only.
  static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
  tarn_test::TempDir dir;
};

TEST_F(VideoProfilesTest, KeysParseOrAreRefusedByTable) {
  // A key is a class id or 0, a quoted name, width, height, frame rate and bits. The third row
  // shows that tabs, a blank before a comma and a doubled comma are all accepted.
  const struct {
    const char* text;
    HRESULT want;
  } table[] = {
      {"0, \"None\", 0, 0, 0, 0", S_OK},
      {"0, \"DV\", 720, 480, 29.970000, 24", S_OK},
      {"0,\t\"DV\",720 ,480,,29.97,24", S_OK},
      {"0, \"x\", 7, 480, 0, 0", E_FAIL},       // width 7
      {"0, \"x\", 8192, 8193, 0, 0", E_FAIL},   // height past 8192
      {"0, \"x\", 0, 0, 0.04, 0", E_FAIL},      // rate below 0.05
      {"0, \"x\", 0, 0, 100.5, 0", E_FAIL},     // rate past 100
      {"0, \"x\", 0, 0, 0, 33", E_FAIL},        // 33 bits
      {"0, \"x\", 0, 0, 0", E_FAIL},            // a token missing
      {"0, \"x, 0, 0, 0, 0", E_FAIL},           // an unclosed quote
      {"0, x, 0, 0, 0, 0", E_FAIL},             // an unquoted name
      {"{nonsense}, \"x\", 0, 0, 0, 0", E_FAIL},
      {"0, \"x\", 8.5, 8, 0, 0", E_FAIL},
  };
  for (const auto& t : table) {
    tKVVIDEOPROFILE p{};
    EXPECT_EQ(VideoProfiles_ParseKey(Wide(t.text).c_str(), &p), t.want) << t.text;
  }
  tKVVIDEOPROFILE p{};
  ASSERT_EQ(VideoProfiles_ParseKey(Wide(std::string(kProfReaderText) + ", \"NONE\", 0, 0, 0, 0").c_str(), &p), S_OK);
  EXPECT_EQ(std::memcmp(&p.clsid, &kProfReader, sizeof p.clsid), 0);
  EXPECT_EQ(p.name[0], 0) << "\"None\" in any case is no name";
  // Attributes are a quoted field order, the pixel aspect, a quoted alpha type and a whole number.
  // The names are matched to values: "Lower First" is 2, "one field doubled" 4, "Premultiplied" 2,
  // and "undefined" is -1 for either property.
  const struct {
    const char* text;
    HRESULT want;
    LONG order, alpha;
  } attributes[] = {
      {"\"Lower First\", 0.9, \"Premultiplied\", 1", S_OK, 2, 2},
      {"\"one field doubled\", 3, \"undefined\", 0", S_OK, 4, -1},
      {"\"Undefined\", 1, \"None\", 2", S_OK, -1, 0},
      {"\"Sideways\", 1, \"None\", 0", E_FAIL, 0, 0},
      {"\"Progressive\", 0.4, \"None\", 0", E_FAIL, 0, 0},
      {"\"Progressive\", 1, \"None\", 2.5", E_FAIL, 0, 0},
      {"\"Progressive\", 1, None, 0", E_FAIL, 0, 0},
  };
  for (const auto& a : attributes) {
    tKVVIDEOPROFILE q{};
    ASSERT_EQ(VideoProfiles_ParseAttributes(Wide(a.text).c_str(), &q), a.want) << a.text;
    // Refused rows carry 0 for order and alpha, which are not looked at.
    if (a.want != S_OK) continue;
    EXPECT_EQ(q.fieldOrder, a.order) << a.text;
    EXPECT_EQ(q.alphaType, a.alpha) << a.text;
  }
}

TEST_F(VideoProfilesTest, TheHighestMatchingProfileWinsAndMalformedOnesAreSkipped) {
  // Key4 is malformed by its width of 7, Key5 is absent, and Key6 lies behind that gap. The count
  // is therefore 4: a bad key still counts, but one past the gap does not.
  Write(std::string("Key1=") + kProfReaderText + ", \"None\", 0, 0, 0, 0\n" +
        "Attributes1=\"Progressive\", 1.0, \"None\", 0\n"
        "Key2=0, \"None\", 720, 480, 29.970000, 0\n"
        "Attributes2=\"Lower First\", 0.9, \"None\", 1\n"
        "Key3=0, \"None\", 720, 480, 29.970000, 0\n"
        "Attributes3=\"Upper First\", 0.9, \"None\", 2\n"
        "Key4=0, \"None\", 7, 480, 0, 0\n"
        "Attributes4=\"Upper First\", 1.0, \"None\", 0\n"
        "Key6=0, \"None\", 0, 0, 0, 0\n");
  EXPECT_EQ(VideoProfiles_Count(), 4) << "numbered without gaps";
  tKVVIDEOPROFILE key{};
  // 29.97002997 is 30000/1001 and differs from the file's 29.97 by about 0.00003, so the rates
  // cannot be compared exactly.
  key.width = 720, key.height = 480, key.frameRate = 29.97002997;
  LONG n = 0;
  // Profile 4 is skipped as malformed and 3 matches, so the equal key of profile 2 never gets its
  // turn.
  EXPECT_EQ(VideoProfiles_Find(&key, &n), S_OK);
  EXPECT_EQ(n, 3) << "the higher of two equal keys";
  // At 25 the rate rules out profiles 3 and 2, and profile 1 asks for a class that this key does
  // not have yet.
  key.frameRate = 25;
  EXPECT_EQ(VideoProfiles_Find(&key, &n), S_FALSE);
  // With the class set, profile 1 matches at 25 too, as its zeros for size, rate and bits accept
  // any value.
  key.clsid = kProfReader;
  EXPECT_EQ(VideoProfiles_Find(&key, &n), S_OK);
  EXPECT_EQ(n, 1) << "any stream of the reader class";
  tKVVIDEOPROFILE p{};
  EXPECT_EQ(VideoProfiles_Read(3, &p), S_OK);
  EXPECT_EQ(p.fieldOrder, 1);
  // A profile that is there but malformed and one that is not there give different errors.
  EXPECT_EQ(VideoProfiles_Read(4, &p), E_FAIL);
  EXPECT_EQ(VideoProfiles_Read(5, &p), KVERR_FILEREAD);
}

TEST_F(VideoProfilesTest, OnlyUndefinedPropertiesOfTheBlockChange) {
  Write("Key1=0, \"None\", 640, 480, 0, 0\nAttributes1=\"Lower First\", 1.5, \"Straight\", 2\n");
  // Builds a 64-byte block with the field order at 12, the aspect at 24 and the alpha type at 40.
  // The other bytes are 0x7f, so a byte that was written to shows.
  auto block = [](int32_t order, double aspect, int32_t alpha) {
    std::string b(64, '\x7f');
    std::memcpy(&b[12], &order, 4);
    std::memcpy(&b[24], &aspect, 8);
    std::memcpy(&b[40], &alpha, 4);
    return b;
  };
  // The type of the value argument sets how many bytes are read; its content is overwritten.
  auto read = [](const std::string& b, int at, auto value) {
    std::memcpy(&value, &b[at], sizeof value);
    return value;
  };
  std::string undefined = block(-1, 0.0, -1);
  VideoProfiles_Apply(reinterpret_cast<BYTE*>(&undefined[0]), nullptr, nullptr, 640, 480, 25.0, 24);
  EXPECT_EQ(read(undefined, 12, int32_t{}), 2);
  EXPECT_EQ(read(undefined, 24, 0.0), 1.5);
  EXPECT_EQ(read(undefined, 40, int32_t{}), 1);
  // Taking the alpha type from the profile also clears the 16 bytes at 48.
  EXPECT_EQ(undefined.substr(48, 16), std::string(16, '\0'));
  // The double at 32 is the picture's aspect, width / height times the pixel aspect: 640 / 480 *
  // 1.5 = 2.0.
  EXPECT_EQ(read(undefined, 32, 0.0), 2.0);
  // Already defined: the order, the alpha and its bytes stay; an aspect of
  // exactly 1.0 counts as unset.
  std::string defined = block(1, 1.0, 0);
  VideoProfiles_Apply(reinterpret_cast<BYTE*>(&defined[0]), nullptr, nullptr, 640, 480, 25.0, 24);
  EXPECT_EQ(read(defined, 12, int32_t{}), 1);
  EXPECT_EQ(read(defined, 24, 0.0), 1.5);
  EXPECT_EQ(read(defined, 40, int32_t{}), 0);
  EXPECT_EQ(defined.substr(48, 16), std::string(16, '\x7f'));
  // The aspect was replaced here as well, so the picture aspect is worked out anew even though
  // order and alpha stayed.
  EXPECT_EQ(read(defined, 32, 0.0), 2.0);
  // No match: nothing changes.
  std::string other = block(-1, 0.0, -1);
  const std::string before = other;
  // The only profile is for 640 by 480, so this size finds none; the whole block is then compared.
  VideoProfiles_Apply(reinterpret_cast<BYTE*>(&other[0]), nullptr, nullptr, 320, 240, 25.0, 24);
  EXPECT_EQ(other, before);
}

}  // namespace
