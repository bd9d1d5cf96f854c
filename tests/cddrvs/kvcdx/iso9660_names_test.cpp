// ISO 9660 identifiers, dates and the name check-and-fix rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cddrvs/kvcdx/iso9660.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Builds the string from the returned length, so the test also checks the length that a directory
// record would carry.
std::string IsoNmTestId(const char16_t* name, BOOL folder, WORD version) {
  BYTE id[ISO_ID_BYTES + 1] = {};
  BYTE n = ISO9660_MakeShortFileName(name, folder, version, id);
  return std::string(reinterpret_cast<char*>(id), n);
}

// Sets TZ for the test and puts the old value back.
class IsoNmZone {
 public:
  explicit IsoNmZone(const char* tz) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    // Copied, because the pointer from getenv may stop being valid once setenv changes the
    // variable. had_ keeps an unset variable apart from an empty one.
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
  }
  ~IsoNmZone() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
  }

 private:
  bool had_ = false;
  std::string old_;
};

// The zone byte counts quarter hours east of UTC: one hour is 4, five and a half hours 22, and
// five hours west -20. The central European case expects 4 and not 8, so summer time is left out.
TEST(Iso9660Names, DatesCarryTheStandardZoneInQuarterHours) {
  SYSTEMTIME zero{};
  struct Case {
    const char* tz;
    BYTE zone;
  } cases[] = {{"UTC0", 0}, {"CET-1CEST,M3.5.0,M10.5.0/3", 4}, {"EST5EDT", static_cast<BYTE>(-20)},
               {"IST-5:30", 22}};
  for (const Case& c : cases) {
    IsoNmZone zone(c.tz);
    tagISO9660_DATE_TIME shortDate{};
    ISO9660_BuildShortDateTime(&zero, &shortDate);
    // The short form stores the year less 1900 in one byte. Year 0 gives -1900, which wraps to
    // 148.
    const BYTE expected[7] = {148, 0, 0, 0, 0, 0, c.zone};
    EXPECT_EQ(memcmp(&shortDate, expected, 7), 0) << c.tz;
    BYTE longDate[17];
    ISO9660_BuildLongDateTime(&zero, longDate);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(longDate), 16), "0000000000000000");
    EXPECT_EQ(longDate[16], c.zone) << c.tz;
  }
  // The third value is the weekday, which the text leaves out; the day is 15. The last two digits
  // of the text are hundredths of a second.
  SYSTEMTIME t{2026, 12, 2, 15, 9, 5, 7, 0};
  BYTE longDate[17];
  IsoNmZone utc("UTC0");
  ISO9660_BuildLongDateTime(&t, longDate);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(longDate), 16), "2026121509050700");
}

// Names are upper-cased and cut. Forty letters become 31 for a folder, 30 for a file without an
// extension, and 27 with .WAV, so that the extension survives the cut; the version comes on top of
// that.
TEST(Iso9660Names, IdentifiersAndFieldsAreCutAndPaddedAsTheVolumeNeeds) {
  BYTE field[32];
  ISO9660_achCpyPadSpace(field, 32, u"My disc");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 32), "MY_DISC" + std::string(25, ' '));

  std::u16string forty(40, u'f');
  EXPECT_EQ(IsoNmTestId(forty.c_str(), TRUE, 0), std::string(31, 'F'));
  EXPECT_EQ(IsoNmTestId(forty.c_str(), FALSE, 1), std::string(30, 'F') + ";1");
  EXPECT_EQ(IsoNmTestId(u"abcd.txt", FALSE, 1), "ABCD.TXT;1");
  // The high bit of the version does not reach the text: 0x8001 is written as ;1.
  EXPECT_EQ(IsoNmTestId((forty + u".wav").c_str(), FALSE, 0x8001), std::string(27, 'F') + ".WAV;1");

  struct Order {
    const char* a;
    const char* b;
  } orders[] = {{"ABC.TXT;1", "ABCD.TXT;1"}, {"A.B;1", "A.BC;1"}, {"A", "A.B;1"}, {"B", "BA"}};
  // Checked both ways round, because sorting needs the sign to turn when the arguments are
  // swapped.
  for (const Order& o : orders) {
    auto* a = reinterpret_cast<const BYTE*>(o.a);
    auto* b = reinterpret_cast<const BYTE*>(o.b);
    EXPECT_LT(ISO9660_FileNameCmp(a, static_cast<BYTE>(strlen(o.a)), b, static_cast<BYTE>(strlen(o.b))), 0) << o.a;
    EXPECT_GT(ISO9660_FileNameCmp(b, static_cast<BYTE>(strlen(o.b)), a, static_cast<BYTE>(strlen(o.a))), 0) << o.b;
  }
  // Preset to a value none of the results has, so an output left unwritten would show.
  BYTE base = 9, ext = 9, third = 9;
  ISO9660_GetNameParts(reinterpret_cast<const BYTE*>("ABC.TX;1"), 8, &base, &ext, &third);
  EXPECT_EQ(base, 3);
  EXPECT_EQ(ext, 3);
  EXPECT_EQ(third, 5);
}

class Iso9660Fix : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(DtCreateDirectoryTree(&tree_), S_OK); }
  void TearDown() override { DtDestroyDirectoryTree(tree_); }
  // Adds an entry to the root and returns it. The long name comes first here, while
  // DtAllocateDirectoryEntry takes the short one first.
  tagDIR_ENTRY* Add(const char16_t* longName, const char16_t* shortName, bool folder = false) {
    tagDIR_ENTRY* e = nullptr;
    EXPECT_EQ(DtAllocateDirectoryEntry(tree_, tree_->pRoot, shortName, longName, nullptr, 0, 0,
                                       folder ? DT_ATTR_DIRECTORY : 0, FALSE, &e),
              S_OK);
    return e;
  }
  tagDIR_TREE* tree_ = nullptr;
};

// The mode picks which name is fixed: the short one in short mode, the long one in long and Joliet
// mode, while the other stays as it was. Long mode cuts the forty letters to 27 plus .WAV, 31 in
// total, and takes both the space and the extension from the folder.
TEST_F(Iso9660Fix, NamesAreFixedByReasonUntilTheyPass) {
  const std::u16string fortyWav = std::u16string(40, u'L') + u".WAV";
  const std::u16string cutWav = std::u16string(27, u'L') + u".WAV";
  struct Case {
    DWORD mode;
    const char16_t* longName;
    const char16_t* shortName;
    bool folder;
    const char16_t* wantLong;
    const char16_t* wantShort;
  } cases[] = {
      {ISO_NAMES_SHORT, u"x", u"ABC+D.TXT", false, u"x", u"ABCD.TXT"},
      {ISO_NAMES_SHORT, u"x", u"ABCDEFGHIJ.TEXT", false, u"x", u"ABCDEFGH.TEX"},
      {ISO_NAMES_SHORT, u"x", u"", false, u"x", u"0"},
      {ISO_NAMES_LONG, fortyWav.c_str(), u"X", false, cutWav.c_str(), u"X"},
      {ISO_NAMES_LONG, u"MY FOLDER.OLD", u"X", true, u"MYFOLDER", u"X"},
      {ISO_NAMES_JOLIET, u"", u"A.TXT", false, u"0", u"A.TXT"},
      // An extension alone never passes: after the bounded rounds the
      // entry is named from its index.
      {ISO_NAMES_SHORT, u"x", u".TXT", false, u"x", u"0"},
  };
  for (const Case& c : cases) {
    tagDIR_ENTRY* e = Add(c.longName, c.shortName, c.folder);
    EXPECT_EQ(Iso_FixEntryNames(e, c.mode), S_OK);
    EXPECT_EQ(std::u16string(e->szLongName), std::u16string(c.wantLong)) << c.mode;
    EXPECT_EQ(std::u16string(e->szShortName), std::u16string(c.wantShort)) << c.mode;
    // Removed each round, so the next entry is alone in the folder and gets index 0, which is
    // where the expected name "0" comes from.
    DtDeleteDirEntry(tree_, e);
  }
}

// The order of the calls decides the result. The first entry still meets an equal name and becomes
// Song~0.wav, with its index put before the extension; by the second call the clash is gone and
// that name stays.
TEST_F(Iso9660Fix, TheFirstOfTwoEqualLongNamesTakesItsIndex) {
  tagDIR_ENTRY* first = Add(u"Song.wav", u"SONG.WAV");
  tagDIR_ENTRY* second = Add(u"Song.wav", u"SONG~1.WAV");
  EXPECT_EQ(Iso_FixEntryNames(first, ISO_NAMES_JOLIET), S_OK);
  EXPECT_EQ(Iso_FixEntryNames(second, ISO_NAMES_JOLIET), S_OK);
  EXPECT_EQ(std::u16string(first->szLongName), u"Song~0.wav");
  EXPECT_EQ(std::u16string(second->szLongName), u"Song.wav");

  // No room for the suffix within 64 characters.
  std::u16string full = std::u16string(2, u'b') + u"." + std::u16string(62, u'e');
  tagDIR_ENTRY* a = Add(full.c_str(), u"A");
  Add(full.c_str(), u"B");
  // With no free name to build, the call reports the clash as an error.
  EXPECT_EQ(Iso_FixEntryNames(a, ISO_NAMES_JOLIET), KVERR_FILEEXISTS);
}

}  // namespace
