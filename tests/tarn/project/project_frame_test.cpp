// The frame title names the project file and shows unsaved changes; the
// media sweep drops what no track uses and keeps what tracks play.
#include "project/project_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/appstate.h"
#include "tracks/track.h"
#include "project/tracklist.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/loopinfo_media.h"

namespace {

class ProjectFrameTest : public ProjectTest {
 protected:
  void TearDown() override {
    App_State().displayName[0] = 0;
    ProjectTest::TearDown();
  }
  std::u16string Title() {
    WCHAR buffer[400];
    Frame_FormatTitle(project, buffer, 400);
    return buffer;
  }
};

TEST_F(ProjectFrameTest, TitleNamesTheFileAndMarksUnsavedChanges) {
  std::memcpy(App_State().displayName, u"TARN Test", sizeof(u"TARN Test"));
  struct Case {
    LPCWSTR path;
    DWORD changed;
    LPCWSTR title;
  } const cases[] = {
      {u"C:\\Songs\\Untitled", 0, u"Untitled - TARN Test"},
      {u"C:\\Songs\\Night Drive.trn", 0, u"Night Drive.trn - TARN Test"},
      {u"C:\\Songs\\Night Drive.trn", 1, u"Night Drive.trn * - TARN Test"},
      {u"", 0, u"Untitled - TARN Test"},
  };
  for (const Case& c : cases) {
    std::memcpy(Project_GetFilePath(project), c.path, (std::char_traits<WCHAR>::length(c.path) + 1) * sizeof(WCHAR));
    Project_SetChangedSinceSave(project, c.changed);
    EXPECT_EQ(Title(), c.title) << c.changed;
  }
  // A title longer than the buffer is cut, never overrun.
  WCHAR small[8];
  EXPECT_LE(Frame_FormatTitle(project, small, 8), 7);
  EXPECT_EQ(small[7], 0);
}

TEST_F(ProjectFrameTest, SweepDropsUnusedMediaAndKeepsWhatTracksPlay) {
  tKVMEDIAMAP* map = Project_GetMediaMap(project);
  tKVMEDIA* played = nullptr;
  tKVMEDIA* unused = nullptr;
  MediaPool_OpenMedia(map, u"C:\\Loops\\played.wav", &played, 1);
  // Entries inserted without a use (as a restored pool leaves them).
  Media_Create(u"C:\\Loops\\unused.wav", &unused);  // offline: no such file
  ASSERT_NE(unused, nullptr);
  ASSERT_EQ(MediaPool_Insert(map, unused), S_OK);
  tKVTRACK* t = nullptr;
  ASSERT_EQ(Project_CreateTrackAt(&t, project, KVSTREAM_AUDIO, -1, u"A"), S_OK);
  ASSERT_EQ(Track_SetMedia(t, played, KVTRACKTYPE_LOOP, FALSE, FALSE), S_OK);
  MediaPool_ReleaseMedia(map, played);
  ASSERT_EQ(MediaPool_GetCount(map), 2);
  EXPECT_EQ(MediaPool_Sweep(project), S_OK);
  EXPECT_EQ(MediaPool_GetCount(map), 1);
  EXPECT_EQ(MediaMap_Lookup(map, u"C:\\Loops\\played.wav"), played);
  EXPECT_EQ(t->media, played);
}

}  // namespace
