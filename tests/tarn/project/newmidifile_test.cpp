// New MIDI files for new MIDI tracks: automatic names in the new-MIDI
// folder, the save dialog and its cancel, short buffers, and the folder kept
// as the setting.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "midi4/midifile.h"
#include "platform/com/unknown.h"
#include "platform/unicode.h"
#include "project/newmidifile.h"
#include "support/test_env.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tests/tarn/project/project_fixture.h"

namespace {

// What the dialog was shown and what it answers.
struct DialogScript {
  std::u16string title, filter, folder;
  std::u16string answer;  // empty: cancel
  int calls = 0;
};
// Global because the dialog hook is a plain function with no context argument. SetUp gives each
// test a fresh script, which cancels until an answer is set.
DialogScript g_dialog;

HRESULT ScriptedDialog(LPCWSTR title, LPCWSTR filter, LPCWSTR folder, LPWSTR path, int size) {
  ++g_dialog.calls;
  g_dialog.title = title;
  g_dialog.filter = filter;
  g_dialog.folder = folder;
  if (g_dialog.answer.empty()) return S_FALSE;
  // Copies at most size units including the end mark, so a longer answer would be cut here while
  // the result is still S_OK.
  lstrcpynW(path, g_dialog.answer.c_str(), size);
  return S_OK;
}

class NewMidiFileTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    g_dialog = DialogScript{};
    Project_SetNewMidiDialog(ScriptedDialog);
    // Points the new-MIDI folder at this test's own directory, so automatic names start from an
    // empty folder.
    ProjPrefs_SetString(kPrefNewMidiPath, dir.winPath().c_str());
  }
  void TearDown() override {
    Project_SetNewMidiDialog(nullptr);
    ProjectTest::TearDown();
  }
  // Returns the setting as stored, so a project token in it is seen unexpanded.
  static std::u16string Setting() {
    WCHAR text[KVPROJECT_PATHCHARS] = {};
    ProjPrefs_GetString(kPrefNewMidiPath, text, KVPROJECT_PATHCHARS);
    return text;
  }
  // Opens the file through the real MIDI reader and expects two streams. A failed open returns
  // from this helper only, not from the calling test.
  static void ExpectReadable(const std::u16string& path) {
    PlatComPtr<IKvMediaFile> file;
    ASSERT_EQ(MidiFile_Open(path.c_str(), file.put(), FALSE, FALSE), S_OK);
    LONG count = 0;
    EXPECT_EQ(file->GetStreamCount(&count), S_OK);
    EXPECT_EQ(count, 2);
  }
  // Counts direct entries of the folder, directories included, but does not look inside them.
  size_t FileCount() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                             std::filesystem::directory_iterator()));
  }
  tarn_test::TempDir dir;
};

TEST_F(NewMidiFileTest, AutoNamesTakeTheLowestFreeNumber) {
  WCHAR path[KVPROJECT_PATHCHARS];
  ASSERT_EQ(Project_NewMidiFile(project, path, KVPROJECT_PATHCHARS, TRUE), S_OK);
  EXPECT_EQ(std::u16string(path), dir.winPath("New MIDI track 1.mid"));
  ASSERT_EQ(Project_NewMidiFile(project, path, KVPROJECT_PATHCHARS, TRUE), S_OK);
  EXPECT_EQ(std::u16string(path), dir.winPath("New MIDI track 2.mid"));
  ExpectReadable(dir.winPath("New MIDI track 1.mid"));
  ExpectReadable(dir.winPath("New MIDI track 2.mid"));

  // A freed number is taken again; any file of that name counts as taken.
  std::filesystem::remove(dir.file("New MIDI track 1.mid"));
  std::filesystem::create_directory(dir.file("New MIDI track 3.mid"));
  // Numbers 2 and 3 are taken at this point, 3 by a directory. The two calls therefore give 1 and
  // then 4.
  ASSERT_EQ(Project_NewMidiFile(project, path, KVPROJECT_PATHCHARS, TRUE), S_OK);
  EXPECT_EQ(std::u16string(path), dir.winPath("New MIDI track 1.mid"));
  ASSERT_EQ(Project_NewMidiFile(project, path, KVPROJECT_PATHCHARS, TRUE), S_OK);
  EXPECT_EQ(std::u16string(path), dir.winPath("New MIDI track 4.mid"));
  EXPECT_EQ(g_dialog.calls, 0);
  EXPECT_EQ(Setting(), dir.winPath());
}

TEST_F(NewMidiFileTest, TheDialogChoosesThePathAndItsFolderBecomesTheSetting) {
  std::filesystem::create_directory(dir.file("songs"));
  g_dialog.answer = dir.winPath("songs/groove.mid");
  WCHAR path[KVPROJECT_PATHCHARS];
  ASSERT_EQ(Project_NewMidiFile(project, path, KVPROJECT_PATHCHARS, FALSE), S_OK);
  EXPECT_EQ(std::u16string(path), g_dialog.answer);
  EXPECT_EQ(g_dialog.title, u"Save New MIDI File");
  EXPECT_EQ(g_dialog.filter, u"Standard MIDI File (*.mid)\t*.mid\t\t");
  EXPECT_EQ(g_dialog.folder, dir.winPath());
  ExpectReadable(path);
  // The setting is the chosen path up to and including its last separator, unlike the folder
  // stored by SetUp, which is written without one.
  EXPECT_EQ(Setting(), dir.winPath("songs/"));
}

TEST_F(NewMidiFileTest, CancelAndShortBuffersMakeNoFile) {
  // Filled beforehand so that the check for an empty string proves the buffer is cleared on
  // cancel.
  WCHAR path[KVPROJECT_PATHCHARS] = u"stale";
  EXPECT_EQ(Project_NewMidiFile(project, path, KVPROJECT_PATHCHARS, FALSE), S_FALSE);
  EXPECT_EQ(g_dialog.calls, 1);
  EXPECT_EQ(path[0], 0);
  Project_SetNewMidiDialog(nullptr);  // the stand-in cancels too
  EXPECT_EQ(Project_NewMidiFile(project, path, KVPROJECT_PATHCHARS, FALSE), S_FALSE);

  // A buffer one unit short of the path and its end is refused, never cut.
  const int fits = static_cast<int>(dir.winPath("New MIDI track 1.mid").size()) + 1;
  g_dialog.answer = dir.winPath("chosen.mid");
  Project_SetNewMidiDialog(ScriptedDialog);
  // fits counts the path and its end mark, so fits - 1 is short by exactly one unit. The dialog
  // case takes the answer's length alone, which again leaves no room for the end mark.
  const struct {
    BOOL autoName;
    int size;
  } cases[] = {{TRUE, fits - 1}, {TRUE, 8}, {FALSE, static_cast<int>(g_dialog.answer.size())}};
  for (const auto& c : cases) {
    // The filler makes the cleared first unit visible, and the vector is exactly as large as the
    // size passed in.
    std::vector<WCHAR> small(static_cast<size_t>(c.size), u'x');
    EXPECT_EQ(Project_NewMidiFile(project, small.data(), c.size, c.autoName), KVNEWMIDI_E_SHORTBUFFER)
        << c.autoName << " " << c.size;
    EXPECT_EQ(small[0], 0);
  }
  // Also covers the two cancelled calls: nothing so far may have created a file or changed the
  // setting.
  EXPECT_EQ(FileCount(), 0u);
  EXPECT_EQ(Setting(), dir.winPath());

  std::vector<WCHAR> exact(static_cast<size_t>(fits));
  // One unit more than the first refused case is enough. Number 1 is still free, since the refused
  // calls left nothing behind.
  EXPECT_EQ(Project_NewMidiFile(project, exact.data(), fits, TRUE), S_OK);
  EXPECT_EQ(std::u16string(exact.data()), dir.winPath("New MIDI track 1.mid"));
}

TEST_F(NewMidiFileTest, TheFolderFallsBackToTheProjectsAndKeepsAProjectToken) {
  std::filesystem::create_directory(dir.file("MIDI"));
  ProjPrefs_SetString(kPrefDefaultProjectFolder, dir.winPath().c_str());
  // made is where the file has to appear, and kept is what the setting has to read afterwards. In
  // the token case the path is resolved to the MIDI folder, while the setting keeps the token.
  const struct {
    const char16_t* setting;
    std::u16string made, kept;
  } cases[] = {
      {u"", dir.winPath("New MIDI track 1.mid"), dir.winPath()},
      {u"<Project>\\MIDI", dir.winPath("MIDI/New MIDI track 1.mid"), u"<Project>\\MIDI"},
  };
  // Both cases get number 1 because each one makes its file in a different folder.
  for (const auto& c : cases) {
    ProjPrefs_SetString(kPrefNewMidiPath, c.setting);
    WCHAR path[KVPROJECT_PATHCHARS];
    ASSERT_EQ(Project_NewMidiFile(project, path, KVPROJECT_PATHCHARS, TRUE), S_OK);
    EXPECT_EQ(std::u16string(path), c.made);
    EXPECT_EQ(Setting(), c.kept);
  }
}

}  // namespace
