// The open dialog's type list over the real format manager: the combined
// entry first and holding every other entry's patterns, the program's own
// kinds after the readers, "All Files" last unless grooves are asked for;
// a default extension's entry; what the pane says of a selected file; and
// the paths File > Open takes from a
// dialog that allowed several files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/opendlg.h"
#include "project/groovepool.h"
#include "tarnk/core/containers/list.h"
#include "platform/registry/registry_store.h"
#include "shell/commands.h"
#include "support/test_env.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tracks/media_open.h"

namespace {

using OpenDlgEntries = std::vector<std::pair<std::u16string, std::u16string>>;

// The filter's pairs of text and patterns.
OpenDlgEntries OpenDlg_Entries(const std::u16string& filter) {
  OpenDlgEntries entries;
  size_t at = 0;
  // Each turn takes one text and one pattern list, both of which must end in a null. An empty text
  // ends the list: in "A\0*.a\0\0" the first turn finds nulls at 1 and 5, and the loop stops on
  // the null at 6.
  while (at < filter.size() && filter[at]) {
    const size_t textEnd = filter.find(u'\0', at);
    const size_t patternsEnd = filter.find(u'\0', textEnd + 1);
    entries.emplace_back(filter.substr(at, textEnd - at), filter.substr(textEnd + 1, patternsEnd - textEnd - 1));
    at = patternsEnd + 1;
  }
  return entries;
}

// Cuts a pattern list at its semicolons and drops empty pieces, so an empty list gives an empty
// vector.
std::vector<std::u16string> OpenDlg_Split(const std::u16string& patterns) {
  std::vector<std::u16string> out;
  size_t p = 0;
  // The last piece has no semicolon after it, so its end is the string's size and p then lands one
  // past it, which ends the loop. For "a;b" p goes 0, 2, 4.
  while (p <= patterns.size()) {
    size_t end = patterns.find(u';', p);
    if (end == std::u16string::npos) end = patterns.size();
    if (end > p) out.push_back(patterns.substr(p, end - p));
    p = end + 1;
  }
  return out;
}

// Compares whole patterns with case, so "*.trn" is not found in a list that holds just
// "*.trn-bak".
bool OpenDlg_Holds(const std::u16string& patterns, const std::u16string& pattern) {
  for (const std::u16string& p : OpenDlg_Split(patterns))
    if (p == pattern) return true;
  return false;
}

// One format manager serves the whole suite. The static setup must run before Build, and the
// temporary folder has to outlive the manager's use.
class OpenDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registry_ = new tarn_test::TempDir();
    // The registry folder and the data folder are redirected before the manager is created, so
    // that it starts from the test's own empty folders.
    Plat_RegistrySetFolder(registry_->path().c_str());
    setenv("XDG_DATA_HOME", registry_->file("appdata").c_str(), 1);
    std::filesystem::create_directories(registry_->file("appdata"));
    IKvFileIOManager* m = nullptr;
    ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, u"TARN Test"), S_OK);
    Media_SetFileIOManager(m);
    // Gives up the reference the create call returned; teardown clears the one handed to
    // Media_SetFileIOManager.
    m->Release();
  }
  // Undoes the setup with the manager first; the folder object goes last, once nothing set here
  // names its path.
  static void TearDownTestSuite() {
    Media_SetFileIOManager(nullptr);
    unsetenv("XDG_DATA_HOME");
    Plat_RegistrySetFolder(nullptr);
    delete registry_;
    registry_ = nullptr;
  }
  static OpenDlgEntries Build(DWORD kind, DWORD flags, DWORD* combined = nullptr) {
    std::u16string filter;
    // No test expects 99, so a position the call left unwritten shows up as a failure.
    DWORD position = 99;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(OpenDlg_BuildFilter(&filter, nullptr, &position, kind, flags), S_OK);
    if (combined) *combined = position;
    return OpenDlg_Entries(filter);
  }
  static tarn_test::TempDir* registry_;
};
tarn_test::TempDir* OpenDialog::registry_ = nullptr;

TEST_F(OpenDialog, TheCombinedEntryLeadsAndHoldsEveryPatternOfTheProgramsKindsAndTheReaders) {
  DWORD combined = 0;
  const OpenDlgEntries entries = Build(KVOPENDLG_KIND_ANY, KVOPENDLG_MULTISELECT, &combined);
  // Seven is the combined entry, the five kinds of the program and "All Files". The index
  // arithmetic below needs at least that many, so the test stops here if there are fewer.
  ASSERT_GE(entries.size(), 7u);
  EXPECT_EQ(combined, 1u);
  EXPECT_EQ(entries.front().first.rfind(u"All Project, Groove and Media Files", 0), 0u);
  EXPECT_EQ(entries.back(), (std::pair<std::u16string, std::u16string>{u"All Files (*.*)", u"*.*"}));
  // The program's kinds follow the readers in their fixed order.
  const std::u16string own[] = {u"*.cda", u"*.mid;*.smf;*.rmi", u"*.groove", u"*.trn-zip", u"*.trn;*.trn-bak"};
  // Counts back from the end, as the number of readers varies: with 10 entries the five kinds sit
  // at 4 to 8 and "All Files" at 9.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(entries[entries.size() - 6 + i].second, own[i]);
  EXPECT_GT(entries.size(), 7u) << "no reader of the format manager was listed";
  // Leaves out the first entry, which is the combined one itself, and the last, whose "*.*" must
  // not be in it.
  for (size_t i = 1; i + 1 < entries.size(); ++i)
    for (const std::u16string& p : OpenDlg_Split(entries[i].second))
      EXPECT_TRUE(OpenDlg_Holds(entries.front().second, p)) << "the combined entry lacks " << std::string(p.begin(), p.end());
  EXPECT_FALSE(OpenDlg_Holds(entries.front().second, u"*.*"));
}

TEST_F(OpenDialog, MediaOnlyMidiOnlyAndGroovesShapeTheList) {
  DWORD combined = 99;
  OpenDlgEntries media = Build(KVOPENDLG_KIND_ANY, KVOPENDLG_MEDIAONLY | KVOPENDLG_GROOVES, &combined);
  ASSERT_GE(media.size(), 2u);
  // Positions count from 1, so 0 names no entry of the list.
  EXPECT_EQ(combined, 0u) << "with grooves the dialog's own first entry stands";
  EXPECT_EQ(media.front().first.rfind(u"All Groove and Media Files", 0), 0u);
  EXPECT_EQ(media.back().second, u"*.groove");
  for (const auto& entry : media) {
    EXPECT_FALSE(OpenDlg_Holds(entry.second, u"*.*")) << "grooves leave out All Files";
    EXPECT_FALSE(OpenDlg_Holds(entry.second, u"*.trn")) << "media only lists no projects";
  }
  // Comparing the whole list also proves that neither a combined entry nor "All Files" was added.
  EXPECT_EQ(Build(KVOPENDLG_KIND_ANY, KVOPENDLG_MIDIONLY),
            (OpenDlgEntries{{u"MIDI (*.mid;*.smf;*.rmi)", u"*.mid;*.smf;*.rmi"}}));
  for (const auto& entry : Build(KVOPENDLG_KIND_ANY, KVOPENDLG_NOCOMBINED))
    EXPECT_NE(entry.first.rfind(u"All Project", 0), 0u) << "a combined entry was added";
}

// The pane's lines for a selected file: a WAV's reader type, stream count and
// format; a groove's beats and markers, and only its type when it is damaged.
TEST_F(OpenDialog, ThePaneDescribesAWavAndAGrooveFile) {
  tarn_test::TempDir dir;
  // Needs the sox program on the path; the rate, sample size and channel count given here are the
  // ones the description must show.
  ASSERT_EQ(std::system(("sox -n -r 44100 -b 16 -c 2 " + dir.file("tone.wav") + " synth 0.2 sine 1000").c_str()), 0);
  tKVGROOVEREC* groove = nullptr;
  ASSERT_EQ(Groove_CreateDefault(u"Swing", &groove), S_OK);
  tKVGROOVEDATA data{};
  ASSERT_EQ(GrooveData_CreatePoints(&data.points), S_OK);
  // That makes 24576 units to a beat.
  data.length = 245760;  // 10 beats
  BYTE point[64] = {};
  // The points are left all zero because only their number is checked, as "3 markers".
  for (int i = 0; i < 3; ++i) KvList_InsertOne(data.points, -1, point);
  ASSERT_EQ(Groove_SetData(groove, &data), S_OK);
  // The result is kept and checked only after the groove and the point list are freed, so a failed
  // write does not leak them.
  const HRESULT written = Groove_WriteFile(groove, dir.winPath("swing.groove").c_str());
  Groove_Free(groove);
  KvList_Destroy(data.points);
  ASSERT_EQ(written, S_OK);
  // The first 64 bytes of the good file: enough to be told as a groove, too few for beats and
  // markers.
  tarn_test::WriteFile(dir.file("bad.groove"), tarn_test::ReadFile(dir.file("swing.groove")).substr(0, 64));

  OpenDlgFileTexts wav;
  ASSERT_EQ(OpenDlg_DescribeFile(dir.winPath("tone.wav").c_str(), &wav), S_OK);
  EXPECT_EQ(wav.type, u"Wave");
  EXPECT_EQ(wav.streams, u"1");
  EXPECT_EQ(wav.description, u"44100 Hz, 16 Bit, Stereo, PCM");

  const struct {
    const char* file;
    const char16_t* description;
  } grooves[] = {{"swing.groove", u"10 beats, 3 markers"}, {"bad.groove", u""}};
  for (const auto& g : grooves) {
    OpenDlgFileTexts texts;
    // The damaged file must succeed too, with an empty description instead of an error.
    ASSERT_EQ(OpenDlg_DescribeFile(dir.winPath(g.file).c_str(), &texts), S_OK) << g.file;
    EXPECT_EQ(texts.type, u"TARN Groove") << g.file;
    EXPECT_EQ(texts.streams, u"") << g.file;
    EXPECT_EQ(texts.description, g.description) << g.file;
  }
}

TEST(OpenDialogFilter, ADefaultExtensionPicksTheFirstEntryHoldingItInAnyCase) {
  // The length is given because the text holds nulls and would otherwise end at "Wave". The 59
  // characters include both closing nulls.
  const std::u16string filter(u"Wave\0*.wav;*.WAVE\0MIDI\0*.mid;*.smf\0Everything\0*.wav;*.mid\0\0", 59);
  // The index counts from 1, and 0 means no entry. "wav" is in entries 1 and 3 and gives 1; "SMF"
  // matches "*.smf" in entry 2; a leading dot is ignored; "wa" gives 0, as a mere beginning of an
  // extension does not match.
  const std::pair<const char16_t*, DWORD> cases[] = {
      {u"wav", 1}, {u".wave", 1}, {u"SMF", 2}, {u"mid", 2}, {u"aif", 0}, {u"", 0}, {nullptr, 0}, {u"wa", 0},
  };
  for (const auto& [extension, index] : cases)
    EXPECT_EQ(OpenDlg_FilterIndexOfExt(extension, filter), index)
        << (extension ? std::string(extension, extension + std::char_traits<char16_t>::length(extension)) : "null");
}

TEST(OpenDialogFilter, TheChosenPathsAreOneFullPathOrTheFolderJoinedWithEachName) {
  struct Case {
    std::u16string buffer;
    DWORD offset;
    std::vector<std::u16string> paths;
  };
  // The offset is where the first file name starts. It is 9 in both of the first two cases, but
  // the character before it is a backslash in the single path and a null where a folder is
  // followed by names. "C:\" already ends in a backslash, so joining must not add another. An
  // empty buffer gives no paths.
  const Case cases[] = {
      {std::u16string(u"C:\\music\\song.trn\0", 18), 9, {u"C:\\music\\song.trn"}},
      {std::u16string(u"C:\\music\0a.wav\0b.mid\0\0", 22), 9, {u"C:\\music\\a.wav", u"C:\\music\\b.mid"}},
      {std::u16string(u"C:\\\0a.wav\0b.wav\0\0", 17), 4, {u"C:\\a.wav", u"C:\\b.wav"}},
      {std::u16string(u"\0\0", 2), 0, {}},
  };
  // Only a pointer is passed, without a length, so the end of the names must be found from the
  // double null.
  for (const Case& c : cases) EXPECT_EQ(Frame_ChosenPaths(c.buffer.c_str(), c.offset), c.paths);
}

}  // namespace
