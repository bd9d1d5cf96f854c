// The project record: defaults from the settings, accessors, folders.
#include <string>

#include "project/projprefs.h"
#include "project/project.h"
#include "tests/tarn/project/project_fixture.h"

namespace {

// Checks what a new project record contains, how its paths and ids are formed, and how media
// folders are expanded. Defaults are read from the settings when the project is created, so tests
// of a particular setting write it first and then create a project of their own. Settings are
// shared between tests, which is why the ProjectDefaults tests reset them before and after. The
// other project tests work on the record supplied by the fixture.
TEST_F(ProjectTest, NewProjectTakesItsDefaults) {
  EXPECT_EQ(project->untitled, 1u);
  EXPECT_EQ(std::u16string(project->filePath), u"\\Untitled");
  EXPECT_EQ(Project_GetTrackCount(project), 0);
  LONGLONG start = -1, end = -1;
  Project_GetSelectionRange(project, &start, &end);
  EXPECT_EQ(start, 0);
  // 786432 ticks are 32 quarters of 24576 ticks, or eight bars of 4/4.
  EXPECT_EQ(end, 786432);
  EXPECT_EQ(project->tempoMap.ticksPerQuarter, 24576u);
  EXPECT_EQ(project->tempoMap.tempo, 500000u);  // 120 BPM
  EXPECT_EQ(project->tempoMap.timeSignature, 0x00040004u);
  EXPECT_EQ(project->timeSettings.ticksPerQuarter, 24576u);
  // The dirty word is reached through a pointer, which in a new project points at the project's
  // own field.
  EXPECT_EQ(project->dirty, &project->ownDirty);
  EXPECT_EQ(project->adapters[4]->kind, KVADAPTER_TEMPOEVENTS);
}

TEST(ProjectDefaults, FilePathUsesTheDefaultProjectFolder) {
  ProjPrefs_Reset();
  ProjPrefs_SetString(kPrefDefaultProjectFolder, u"C:\\Projects");
  tKVPROJECT* p = Project_Create();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::u16string(p->filePath), u"C:\\Projects\\Untitled");
  // Only the folder part changes; the name Untitled is kept.
  Project_SetDefaultFolder(p, u"D:\\Songs");
  EXPECT_EQ(std::u16string(p->filePath), u"D:\\Songs\\Untitled");
  Project_Destroy(p, 0);
  ProjPrefs_Reset();
}

// Both ends of the range are accepted, as 70 and 200 stay unchanged. A value outside is not moved
// to the nearest end: 20 and 250 both become 135, which is (70 + 200) / 2.
TEST(ProjectDefaults, TempoOutsideThePreferredRangeFallsToItsMiddle) {
  const struct {
    double setting;
    double expected;
  } cases[] = {{120.0, 120.0}, {250.0, 135.0}, {20.0, 135.0}, {70.0, 70.0}, {200.0, 200.0}};
  for (const auto& c : cases) {
    ProjPrefs_Reset();
    ProjPrefs_SetDouble(kPrefDefaultTempo, c.setting);
    tKVPROJECT* p = Project_Create();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->timeSettings.tempo, c.expected) << c.setting;
    // The tempo map stores microseconds per quarter, rounded to the nearest: 70 BPM gives
    // 857142.86 and is stored as 857143.
    EXPECT_EQ(p->tempoMap.tempo, static_cast<DWORD>(60000000.0 / c.expected + 0.5)) << c.setting;
    Project_Destroy(p, 0);
  }
  ProjPrefs_Reset();
}

TEST(ProjectDefaults, TimeSignatureHalvesAreExchangedForTheTempoMap) {
  ProjPrefs_Reset();
  ProjPrefs_SetDword(kPrefDefaultTimeSignature, 0x00070008);  // 7/8 as the setting stores it
  tKVPROJECT* p = Project_Create();
  ASSERT_NE(p, nullptr);
  // The setting has the numerator 7 in its high half; the tempo map wants it in the low half. The
  // time settings keep the order of the setting.
  EXPECT_EQ(p->tempoMap.timeSignature, 0x00080007u);
  EXPECT_EQ(p->timeSettings.timeSignature, 0x00070008u);
  Project_Destroy(p, 0);
  ProjPrefs_SetDword(kPrefDefaultTimeSignature, 0x00030000);  // a denominator of 0 reads as 4
  p = Project_Create();
  EXPECT_EQ(p->timeSettings.timeSignature, 0x00030004u);
  Project_Destroy(p, 0);
  ProjPrefs_Reset();
}

TEST_F(ProjectTest, FilePathFollowsTheZippedFlag) {
  Project_SetDefaultPath(project, u"C:\\P\\song.trn");
  for (int i = 0; u"C:\\P\\song.trn-zip"[i]; ++i) project->zipPath[i] = u"C:\\P\\song.trn-zip"[i];
  EXPECT_EQ(std::u16string(Project_GetFilePath(project)), u"C:\\P\\song.trn");
  // Both paths stay stored, and the flag alone decides which one is answered.
  project->zipped = 1;
  EXPECT_EQ(std::u16string(Project_GetFilePath(project)), u"C:\\P\\song.trn-zip");
}

TEST_F(ProjectTest, UniqueIdIsMadeOnceInRegistryForm) {
  const std::u16string first = Project_GetUniqueId(project);
  // A GUID in text form has 36 characters, and the two braces make 38.
  EXPECT_EQ(first.size(), 38u);
  EXPECT_EQ(first.front(), u'{');
  EXPECT_EQ(std::u16string(Project_GetUniqueId(project)), first);
}

TEST_F(ProjectTest, NextObjectIdCarriesTheKindInItsTopBits) {
  // The counter is raised before it is used, so 9 gives 10. The kind 3 sits in bits 60 to 63 above
  // it. The second function draws from the same counter and therefore gives 11, without a kind.
  project->nextObjectId = 9;
  const LONGLONG id = Project_NextObjectId(project, 3);
  EXPECT_EQ(static_cast<ULONGLONG>(id) >> 60, 3u);
  EXPECT_EQ(id & 0x0FFFFFFFFFFFFFFFLL, 10);
  EXPECT_EQ(Project_NextObjectId2(project), 11);
}

TEST_F(ProjectTest, SettersOrTheirDirtyBitsAndNullAnswers) {
  Project_SetMixOption(project, 5);
  EXPECT_EQ(Project_GetMixOption(project), 5u);
  EXPECT_TRUE(Dirty() & KVDIRTY_AUDIOPROPS);
  EXPECT_EQ(Project_GetChangedSinceSave(nullptr), 0u);
  EXPECT_EQ(Project_SetChangedSinceSave(nullptr, 1), nullptr);
  EXPECT_EQ(Project_GetCdTrackMarkerList(nullptr), nullptr);
}

TEST(ProjectFolders, ProjectTokenExpands) {
  const struct {
    const char16_t* folder;
    const char16_t* path;
    const char16_t* expected;
    // The token matches in any letter case. Exactly one backslash joins folder and rest, whether
    // the path had two after the token or none. A path without the token is copied as it is and
    // reported as FALSE.
    BOOL found;
  } cases[] = {
      {u"C:\\P", u"<project>\\\\Audio", u"C:\\P\\Audio", TRUE},
      {u"C:\\P", u"<PROJECT>Renders", u"C:\\P\\Renders", TRUE},
      {u"C:\\P", u"D:\\Media", u"D:\\Media", FALSE},
      {u"C:\\P", u"", u"", FALSE},
  };
  for (const auto& c : cases) {
    WCHAR out[260];
    EXPECT_EQ(Path_ExpandProjectToken(c.folder, c.path, out, 260), c.found);
    EXPECT_EQ(std::u16string(out), c.expected);
  }
  // Five characters hold four of the path and the terminator, so the copy is cut short but still
  // ends properly.
  WCHAR small[5];
  EXPECT_FALSE(Path_ExpandProjectToken(u"C:\\P", u"D:\\Media", small, 5));
  EXPECT_EQ(std::u16string(small), u"D:\\M");
}

TEST_F(ProjectTest, MediaFoldersExpandAgainstTheCurrentProject) {
  Project_SetDefaultPath(project, u"C:\\Songs\\a.trn");
  // The token expands against the current project, so this one has to be made current first.
  Project_SetCurrentRecord(project);
  ProjPrefs_SetString(kPrefRecordedMediaPath, u"<Project>\\Recorded");
  WCHAR out[260];
  Project_GetRecordFolder(project, out, 260);
  EXPECT_EQ(std::u16string(out), u"C:\\Songs\\Recorded");
  // A "<Project>" default is kept; others are replaced.
  Folders_SetRecord(u"E:\\Other");
  Project_GetRecordFolder(project, out, 260);
  EXPECT_EQ(std::u16string(out), u"C:\\Songs\\Recorded");
  Folders_SetRender(u"E:\\Renders");
  Project_GetRenderFolder(project, out, 260);
  EXPECT_EQ(std::u16string(out), u"E:\\Renders");
  // With the single path switched on, its folder is answered for chops.
  ProjPrefs_SetDword(kPrefUseSingleMediaPath, 1);
  ProjPrefs_SetString(kPrefSingleMediaPath, u"F:\\All");
  Project_GetChopFolder(project, out, 260);
  EXPECT_EQ(std::u16string(out), u"F:\\All");
  // The current project is shared state; clearing it keeps later tests from expanding against this
  // one.
  Project_SetCurrentRecord(nullptr);
}

}  // namespace
