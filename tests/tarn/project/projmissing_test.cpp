// Media not found when a project opens: the dialog, the automatic search
// beside the last file located, yes to all, Cancel, and saving the result.
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "tests/tarn/project/projsave_fixture.h"

namespace projsavetest {
namespace {

// The dialog's scripted replacement paths, taken in order with the answers.
std::vector<std::u16string> g_projMissingChoices;

// Plays the dialog from the script. With no scripted answer it returns 1, which leaves that media
// offline. Only answer 0 uses up a path, and lstrcpynW cuts it to size characters including the
// terminator.
INT_PTR ProjMissing_Dialog(UINT, LPCWSTR, LPWSTR chosen, int size, tKVMISSINGASK*) {
  INT_PTR answer = 1;
  if (!Plat_TakeModalAnswer(PlatModalKind::Dialog, &answer)) return 1;
  if (answer == 0 && !g_projMissingChoices.empty()) {
    lstrcpynW(chosen, g_projMissingChoices.front().c_str(), size);
    g_projMissingChoices.erase(g_projMissingChoices.begin());
  }
  return answer;
}

class ProjMissingTest : public ProjSaveTest {
 protected:
  void SetUp() override {
    ProjSaveTest::SetUp();
    Project_SetMissingMediaDialog(ProjMissing_Dialog);
    g_projMissingChoices.clear();
  }
  void TearDown() override {
    Project_SetMissingMediaDialog(nullptr);
    g_projMissingChoices.clear();
    // A successful open leaves a current project other than the fixture's own. It is detached
    // before it is destroyed, so the current pointer never refers to a deleted project.
    if (tKVPROJECT* opened = Project_GetCurrent(); opened && opened != project) {
      Project_SetCurrent(nullptr);
      Project_Destroy(opened, 0);
    }
    ProjSaveTest::TearDown();
  }
  void Touch(const std::string& name) {
    // ofstream does not create folders, so the parents are made first.
    std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
    std::ofstream(dir.file(name)) << "x";
  }
  // A saved project with three tracks on old/{a,b,c}.wav, whose files then
  // move to new/ (c.wav one folder deeper, as it was).
  void SaveAndMoveMedia() {
    for (const char* name : {"old/a.wav", "old/b.wav", "old/deep/c.wav"}) {
      Touch(name);
      projfiletest::AddTrack(project, KVSTREAM_AUDIO, 0, dir.winPath(name).c_str());
    }
    // Saved while the tracks still point at old/. Removing that folder afterwards is what makes
    // all three paths in the file missing on the next open.
    ASSERT_EQ(Project_SaveTo(project, Target().c_str(), FALSE, 0), S_OK);
    for (const char* name : {"new/a.wav", "new/b.wav", "new/deep/c.wav"}) Touch(name);
    std::filesystem::remove_all(dir.file("old"));
    Project_SetChangedSinceSave(project, 0);
  }
  // One entry for each track in track order, empty for a track without media, so the result can be
  // compared with a list of expected paths.
  std::vector<std::u16string> TrackMedia(tKVPROJECT* p) {
    std::vector<std::u16string> paths;
    for (LONG i = 0; i < p->tracks->count; ++i) {
      tKVTRACK* t = static_cast<tKVTRACK**>(p->tracks->items)[i];
      paths.push_back(t->media ? std::u16string(t->media->path) : u"");
    }
    return paths;
  }
};

TEST_F(ProjMissingTest, LocatingTheFirstFindsTheRestAndTheSaveKeepsTheNewPaths) {
  SaveAndMoveMedia();
  // The script covers three missing files: the dialog locates a.wav in new/, the search finds
  // b.wav beside it and the message box gets yes to all, and deep/c.wav is then taken without
  // asking. Hence one dialog answer and one box answer are used.
  Plat_PushModalAnswer(PlatModalKind::Dialog, 0);
  g_projMissingChoices.push_back(dir.winPath("new/a.wav"));
  Plat_PushModalAnswer(PlatModalKind::MessageBox, KVPROJ_IDYESTOALL);  // b: also found; c needs no question
  ASSERT_EQ(Project_Open(Target().c_str(), 0), S_OK);
  ASSERT_EQ(ProjJobs_LastResultKind(), 0);
  tKVPROJECT* opened = Project_GetCurrent();
  ASSERT_NE(opened, project);
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::Dialog), 1);
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::MessageBox), 1);
  const std::vector<std::u16string> moved = {dir.winPath("new/a.wav"), dir.winPath("new/b.wav"),
                                             dir.winPath("new/deep/c.wav")};
  EXPECT_EQ(TrackMedia(opened), moved);
  for (LONG i = 0; i < opened->tracks->count; ++i) {
    tKVMEDIA* m = static_cast<tKVTRACK**>(opened->tracks->items)[i]->media;
    EXPECT_FALSE(m->flags & KVMEDIA_OFFLINE);
    // Each located media is used by its one track and nothing else, so a reference left over from
    // the relinking would show as 2.
    EXPECT_EQ(MediaPool_GetUseCount(&opened->mediaMap, m), 1);
  }
  // The offline records went with their last use.
  EXPECT_EQ(MediaPool_GetCount(&opened->mediaMap), 3);

  // Saved and opened again, nothing is missing any more.
  ASSERT_EQ(Project_SaveTo(opened, Target().c_str(), FALSE, 0), S_OK);
  Project_SetChangedSinceSave(opened, 0);
  ASSERT_EQ(Project_Open(Target().c_str(), 0), S_OK);
  // The count runs on from the first open, so a total still at 1 means the second open showed no
  // dialog.
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::Dialog), 1);
  EXPECT_EQ(TrackMedia(Project_GetCurrent()), moved);
}

TEST_F(ProjMissingTest, AnswersOfTheDialogAndTheQuestion) {
  struct Case {
    const char* what;
    std::vector<INT_PTR> dialog;
    std::vector<INT_PTR> box;
    HRESULT result;
    int offline;  // tracks left on an offline media
  };
  // Dialog answers: 0 locates, 1 leaves this media offline, 2 leaves all offline, 3 cancels. In
  // the last case a.wav is located, the b.wav found beside it is refused and then left offline,
  // and c.wav is accepted, which leaves one track offline. A cancelled case has -1 because its
  // count is never compared.
  const Case cases[] = {
      {"leave each offline", {1, 1, 1}, {}, S_OK, 3},
      {"leave all offline", {2}, {}, S_OK, 3},
      {"cancel in the dialog", {3}, {}, KVERR_CANCELLED, -1},
      {"locate, then cancel the question", {0}, {IDCANCEL}, KVERR_CANCELLED, -1},
      {"locate, no, leave offline", {0, 1}, {IDNO, IDYES}, S_OK, 1},
  };
  SaveAndMoveMedia();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Answers and paths a case did not use must not reach the next one. Nothing is saved in this
    // loop, so each case opens the same file with the same three missing paths.
    Plat_ClearModalAnswers();
    g_projMissingChoices = {dir.winPath("new/a.wav")};
    for (INT_PTR a : c.dialog) Plat_PushModalAnswer(PlatModalKind::Dialog, a);
    for (INT_PTR a : c.box) Plat_PushModalAnswer(PlatModalKind::MessageBox, a);
    tKVPROJECT* before = Project_GetCurrent();
    // Opening returns S_OK even when the user cancels; the cancellation shows only in the last
    // result kind and in the current project staying the same.
    ASSERT_EQ(Project_Open(Target().c_str(), 0), S_OK);
    tKVPROJECT* after = Project_GetCurrent();
    if (c.result == KVERR_CANCELLED) {
      EXPECT_EQ(ProjJobs_LastResultKind(), 1);  // cancelled: no error box
      EXPECT_EQ(after, before);
      continue;
    }
    ASSERT_NE(after, before);
    int offline = 0;
    for (LONG i = 0; i < after->tracks->count; ++i)
      offline += (static_cast<tKVTRACK**>(after->tracks->items)[i]->media->flags & KVMEDIA_OFFLINE) ? 1 : 0;
    EXPECT_EQ(offline, c.offline);
    // The next case opens over this project, so it is marked unchanged first.
    Project_SetChangedSinceSave(after, 0);
  }
}

}  // namespace
}  // namespace projsavetest
