// The current project, temporary folders and temporary space, and the
// small helpers beside them.
#include <filesystem>

#include "platform/files/volume.h"
#include "platform/unicode.h"
#include "project/projcurrent.h"
#include "host/appglobals.h"
#include "shell/appstate.h"
#include "support/test_env.h"
#include "tests/tarn/project/project_fixture.h"

namespace {

// Checks which project is current, where temporary folders are made, which paths count as
// temporary space, and the default folder and zip path taken from a project's file name. The
// fixture adds a real temporary directory to the base project. The current project, the temp
// folder and the extraction folder are program-wide, so teardown sets them back to null before the
// base class destroys the project. Two plain tests at the end need no project and check text and
// bit-mask helpers.
class ProjCurrentTest : public ProjectTest {
 protected:
  void TearDown() override {
    Project_SetCurrent(nullptr);
    App_SetTempFolder(nullptr);
    Project_SetExtractionFolder(nullptr);
    ProjectTest::TearDown();
  }
  tarn_test::TempDir dir;
};

TEST_F(ProjCurrentTest, MakingCurrentMovesTheDirtyBitsToTheFrameAndBack) {
  tKVPROJECT* other = Project_Create();
  EXPECT_EQ(Project_SetCurrent(project), nullptr);
  EXPECT_EQ(Project_GetCurrent(), project);
  // The dirty member is a pointer: it aims at the frame's shared word while the project is current
  // and at the record's own word otherwise.
  EXPECT_EQ(project->dirty, &App_State().projectWord);
  // The same record again: no previous project, the views still refresh.
  App_State().appWord = 0;
  // Null comes back although this project was already current, and zeroing appWord first proves
  // that the call itself sets all 32 bits.
  EXPECT_EQ(Project_SetCurrent(project), nullptr);
  EXPECT_EQ(App_State().appWord.load(), 0xFFFFFFFFu);
  EXPECT_EQ(Project_SetCurrent(other), project);
  EXPECT_EQ(project->dirty, &project->ownDirty);
  // The project is no longer current, so the bit must land in its own word.
  Project_SetDirty(project, 0x10);
  EXPECT_EQ(project->ownDirty.load(), 0x10u);
  EXPECT_EQ(Project_SetCurrent(nullptr), other);
  // The base teardown destroys only the fixture's project, so this one is released here, after it
  // has stopped being current.
  Project_Destroy(other, 0);
}

TEST_F(ProjCurrentTest, TemporaryFoldersAreNumberedPerNameAndCutTo20Characters) {
  std::filesystem::create_directories(dir.file("TARN Pro Temp 1"));
  App_SetTempFolder(dir.winPath("TARN Pro Temp 1").c_str());
  tKVPROJECT* second = Project_Create();
  // The folder and extension are dropped and the rest is cut to "A name of 25 charact", exactly 20
  // characters, before the number is added. The second file lies on another drive but shortens to
  // the same name, so it gets _2.
  const std::u16string first = Project_CreateTempFolder(project, u"C:\\Songs\\A name of 25 characters.trn");
  const std::u16string next = Project_CreateTempFolder(second, u"D:\\Other\\A name of 25 characters.trn");
  EXPECT_EQ(first, dir.winPath("TARN Pro Temp 1/A name of 25 charact_1") + u"\\");
  EXPECT_EQ(next, dir.winPath("TARN Pro Temp 1/A name of 25 charact_2") + u"\\");
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("TARN Pro Temp 1/A name of 25 charact_2")));
  EXPECT_EQ(std::u16string(Project_GetExtractionFolder()), next);
  // A null path falls back to Untitled, whose numbering starts at 1 whatever the other names have
  // reached.
  EXPECT_EQ(std::u16string(Project_CreateTempFolder(second, nullptr)),
            dir.winPath("TARN Pro Temp 1/Untitled_1") + u"\\");
  Project_Destroy(second, 0);
}

TEST_F(ProjCurrentTest, TemporarySpaceIsTheProjectFolderAndEveryInstanceFolderBelowTheRoot) {
  ProjPrefs_SetString(kPrefTempFilesRoot, dir.winPath().c_str());
  App_SetTempFolder(dir.winPath("TARN Pro Temp 1").c_str());
  Project_SetCurrent(project);
  // Written straight into the record and outside the root, so the Song_1 case can only pass
  // through the project's own folder.
  lstrcpynW(project->tempFolder, u"C:\\Elsewhere\\Song_1\\", KVPROJECT_PATHCHARS);
  struct Case {
    std::u16string path;
    BOOL inside;
  };
  const Case cases[] = {
      {dir.winPath("file.wav"), FALSE},                       // directly in the root
      {dir.winPath("TARN Pro Temp 1/Song_1/a.wav"), TRUE},    // this instance
      {dir.winPath("TARN Pro Temp 7/b.wav"), TRUE},           // another instance
      {dir.winPath("Music/c.wav"), FALSE},                    // not a program folder
      {u"C:\\Elsewhere\\Song_1\\d.wav", TRUE},                // the project's own folder
      {u"C:\\Elsewhere\\e.wav", FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(Path_IsInTempFolder(c.path.c_str()), c.inside) << std::string(c.path.begin(), c.path.end());
}

TEST_F(ProjCurrentTest, WritableAndDefaultFolders) {
  EXPECT_FALSE(Folder_IsWritable(u""));
  EXPECT_TRUE(Folder_IsWritable(dir.winPath().c_str()));
  EXPECT_FALSE(Folder_IsWritable(dir.winPath("missing").c_str()));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // the probe file is gone
  // The project's folder when writable, else the documents folder.
  Project_SetDefaultPath(project, dir.winPath("song.trn").c_str());
  WCHAR folder[260] = {};
  Project_GetDefaultFolder(project, folder, 260);
  EXPECT_EQ(std::u16string(folder), dir.winPath());
  Project_SetDefaultPath(project, dir.winPath("missing/song.trn").c_str());
  // Emptied so that the first answer can't be mistaken for the second.
  folder[0] = 0;
  Project_GetDefaultFolder(project, folder, 260);
  WCHAR documents[260] = {};
  Path_GetDocumentsFolder(documents, 260);
  std::u16string expected = documents;
  if (expected.back() != u'\\') expected += u'\\';
  EXPECT_EQ(std::u16string(folder), expected);
}

TEST_F(ProjCurrentTest, ZipPathFromTheProjectFile) {
  Project_SetDefaultPath(project, u"C:\\Songs\\My.Song.trn");
  // Switched on first, so that the FALSE below shows the call turned it off.
  Project_SetEmbeddedMedia(TRUE);
  Project_SetZipPathFromFile(project);
  EXPECT_EQ(std::u16string(project->zipPath), u"C:\\Songs\\My.Song.trn-zip");
  EXPECT_EQ(project->zipped, 1u);
  EXPECT_FALSE(Project_GetEmbeddedMedia());
}

TEST(ProjHelpersTest, FileTypeExtensions) {
  struct Case {
    const char16_t* text;
    const char16_t* ext;
  };
  const Case cases[] = {
      {u"Project (*.trn)", u".trn"},
      {u"Wave (Microsoft) (*.wav;*.wave)", u".wav"},  // parentheses in the name
      {u"All Files (*.*)", u""},
      {u"No pattern", u""},
      {u"Zipped (*.trn-zip", u".trn-zip"},
  };
  for (const Case& c : cases) {
    // Starts as "x", so the cases without an extension pass only if the helper writes an empty
    // string.
    WCHAR out[64] = u"x";
    FileType_ExtensionFromText(c.text, out, 64);
    EXPECT_EQ(std::u16string(out), c.ext);
  }
}

TEST(ProjHelpersTest, CompareBusMaskAndLock) {
  EXPECT_EQ(Str_CompareNoCase(u"Bass", u"BASSline", 4), 0);
  EXPECT_LT(Str_CompareNoCase(u"abc", u"ABD", 3), 0);
  // A negative count compares nothing, so different texts come out equal.
  EXPECT_EQ(Str_CompareNoCase(u"a", u"b", -1), 0);
  // An empty mask includes the bus asked for. Otherwise bus n is tested at bit n - 2: 0x2 holds
  // bus 3 but not 2, and 0x7 covers buses 2 to 4, so 5 is out.
  EXPECT_EQ(BusMask_Includes(0, 9), 1);
  EXPECT_EQ(BusMask_Includes(0x2, 3), 1);
  EXPECT_EQ(BusMask_Includes(0x2, 2), 0);
  EXPECT_EQ(BusMask_Includes(0x4, 4), 1);
  EXPECT_EQ(BusMask_Includes(0x7, 5), 0);
}

}  // namespace
