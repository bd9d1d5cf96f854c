// Render to New Track and Export Loops without a display: the type list
// from the real file-format plug-ins, the name each proposes, and what a
// confirmed choice hands back and remembers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/mediasavedlg.h"
#include "dialogs/renderdlg.h"
#include "platform/registry/registry_store.h"
#include "platform/unicode.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/render.h"
#include "support/test_env.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tests/tarn/tarnk/media/fileio/fileio_test_util.h"

namespace {

// What the test's dialog function was shown, and what it is to reply. A test sets answer before
// the call under test and reads the rest afterwards; an empty answer means Cancel. Each showing
// overwrites the four offer fields, so they describe the latest one.
struct WriterDlgShown {
  int calls = 0;
  std::u16string title, name, folder, answer;
};
WriterDlgShown g_writerShown;

// Records the offer; with an answer, takes the offered type's writer as
// the pane does at Save.
BOOL WriterDlgTest_Show(OPENFILENAMEW* ofn) {
  ++g_writerShown.calls;
  g_writerShown.title = ofn->lpstrTitle ? ofn->lpstrTitle : u"";
  g_writerShown.name = ofn->lpstrFile;
  g_writerShown.folder = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : u"";
  if (g_writerShown.answer.empty()) return FALSE;
  // Overwrites the proposed name in place, which is why it was copied out above. nMaxFile bounds
  // the copy, terminating null included.
  lstrcpynW(ofn->lpstrFile, g_writerShown.answer.c_str(), static_cast<int>(ofn->nMaxFile));
  auto* dlg = reinterpret_cast<tKVRENDERDLG*>(ofn->lCustData);
  // nFilterIndex counts from 1 and classes from 0, so the first type offered is classes[0]. The
  // writer goes into the dialog's own record, reached through lCustData, and a confirmed call then
  // has it in desc.renderer.
  Render_GetFileIOManager()->GetRendererClass(&dlg->writer, dlg->classes[ofn->nFilterIndex - 1]);
  return TRUE;
}

// The format manager is costly state shared by the suite, while the project, the folder and the
// copy of the preferences belong to one test. Each test starts with an empty answer, so its first
// dialog is cancelled until it sets one.
class WriterDlgRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registry_ = new tarn_test::TempDir();
    // The registry folder and the data home are moved into the temporary folder before the manager
    // is created, so its creation already sees them.
    Plat_RegistrySetFolder(registry_->path().c_str());
    setenv("XDG_DATA_HOME", registry_->file("appdata").c_str(), 1);
    std::filesystem::create_directories(registry_->file("appdata"));
    IKvFileIOManager* m = nullptr;
    ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, u"TARN Test"), S_OK);
    Render_SetFileIOManager(m);
    // The local reference goes at once. WriterDlgTest_Show later gets the manager through
    // Render_GetFileIOManager, which relies on the renderer having kept a reference of its own.
    m->Release();
  }
  static void TearDownTestSuite() {
    // The manager is let go while its registry folder still exists; the folder is deleted last.
    Render_SetFileIOManager(nullptr);
    unsetenv("XDG_DATA_HOME");
    Plat_RegistrySetFolder(nullptr);
    delete registry_;
    registry_ = nullptr;
  }
  void SetUp() override {
    // The tests write the remembered types and the export folder straight into the global
    // preferences, so the whole record is copied here and put back in TearDown.
    saved_ = std::make_unique<tKVPREFS>(g_kvPrefs);
    g_writerShown = {};
    MediaSaveDlg_SetDialogShow(WriterDlgTest_Show);
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
  }
  void TearDown() override {
    Project_Destroy(project_, 0);
    MediaSaveDlg_SetDialogShow(nullptr);
    g_kvPrefs = *saved_;
  }
  static tarn_test::TempDir* registry_;
  std::unique_ptr<tKVPREFS> saved_;
  tKVPROJECT* project_ = nullptr;
  tarn_test::TempDir dir_;
};
tarn_test::TempDir* WriterDlgRun::registry_ = nullptr;

// New track 1.wav is already there, so the proposal must move on to number 2. The same request is
// then used twice, cancelled first and confirmed second, to show that only the second leaves
// anything behind.
TEST_F(WriterDlgRun, RenderToNewTrackProposesTheFirstFreeNameAndRemembersTheChoice) {
  const std::u16string folder = dir_.winPath("");
  ProjPrefs_SetString(kPrefMixToNewPath, folder.c_str());
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("New track 1.wav"), "taken"));
  // With -1 no type is remembered. The cancelled call must leave it at -1, and the confirmed one
  // must replace it with 0 or more.
  g_kvPrefs.renderToNewClass = -1;
  tKVRENDERDESC desc{};
  desc.mixerType = 1;
  // Cancel: nothing confirmed, nothing remembered.
  EXPECT_NE(MediaSaveDlg_RenderToNewTrack(project_, nullptr, &desc, TRUE), 0);
  EXPECT_EQ(g_writerShown.title, u"Render to New Track");
  EXPECT_EQ(g_writerShown.name, u"New track 2.wav");
  EXPECT_EQ(g_writerShown.folder, folder);
  EXPECT_EQ(g_kvPrefs.renderToNewClass, -1);
  EXPECT_EQ(desc.renderer, nullptr);
  // A name in another folder: the request holds it with the type's writer.
  std::filesystem::create_directory(dir_.file("mixes"));
  g_writerShown.answer = dir_.winPath("mixes/Bounce.wav");
  ASSERT_EQ(MediaSaveDlg_RenderToNewTrack(project_, nullptr, &desc, TRUE), 0);
  EXPECT_EQ(std::u16string(desc.outputPath), g_writerShown.answer);
  ASSERT_NE(desc.renderer, nullptr);
  EXPECT_GE(g_kvPrefs.renderToNewClass, 0);
  WCHAR remembered[300];
  ProjPrefs_GetString(kPrefMixToNewPath, remembered, 300);
  // The file name is dropped and the separator kept: mixes/Bounce.wav is remembered as mixes/.
  EXPECT_EQ(std::u16string(remembered), dir_.winPath("mixes/"));
  // A confirmed request holds the writer fetched in the dialog function, so it is released before
  // desc goes out of scope.
  Render_ReleaseSettings(&desc);
}

// The folder here comes from g_kvPrefs.exportFolder and not from a project preference, and no
// project is passed in. A confirmed choice writes the new folder back to the same field.
TEST_F(WriterDlgRun, ExportLoopsOffersItsFolderAndKeepsTheOneChosen) {
  lstrcpynW(g_kvPrefs.exportFolder, dir_.winPath("").c_str(), KVPREFS_PATHCHARS);
  g_kvPrefs.renderAsClass = -1;
  tKVRENDERDESC desc{};
  desc.mixerType = 1;
  // The answer is still empty from SetUp, so this showing is cancelled and the call returns
  // nonzero after the offer has been recorded.
  EXPECT_NE(MediaSaveDlg_ExportLoops(nullptr, &desc), 0);
  EXPECT_EQ(g_writerShown.title, u"Export Loops");
  EXPECT_EQ(g_writerShown.name, u"Untitled.wav");
  EXPECT_EQ(g_writerShown.folder, dir_.winPath(""));
  std::filesystem::create_directory(dir_.file("loops"));
  g_writerShown.answer = dir_.winPath("loops/Drums.wav");
  ASSERT_EQ(MediaSaveDlg_ExportLoops(nullptr, &desc), 0);
  EXPECT_EQ(std::u16string(g_kvPrefs.exportFolder), dir_.winPath("loops/"));
  ASSERT_NE(desc.renderer, nullptr);
  Render_ReleaseSettings(&desc);
}

// The proposal is built from the path already in the request. Its folder, D:\Elsewhere, gives way
// to the remembered chop folder, and its .aif to the offered type's .wav. The dots inside the bar
// positions must survive: only what follows the last dot is replaced.
TEST_F(WriterDlgRun, ChopToNewTrackProposesTheChopsNameInTheChopFolderWithTheTypesExtension) {
  const std::u16string folder = dir_.winPath("");
  ProjPrefs_SetString(kPrefChopToNewPath, folder.c_str());
  g_kvPrefs.renderToNewClass = -1;
  tKVRENDERDESC desc{};
  desc.mixerType = 1;
  desc.content = KVRENDER_CONTENT_SET | KVRENDER_CONTENT_AUDIO;
  lstrcpynW(desc.outputPath, u"D:\\Elsewhere\\Drums - Chopped (1.1.000 - 2.1.000) 1.aif", 260);
  EXPECT_NE(MediaSaveDlg_ChopToNewTrack(project_, nullptr, &desc, TRUE), 0);
  EXPECT_EQ(g_writerShown.title, u"Chop to New Track");
  EXPECT_EQ(g_writerShown.name, u"Drums - Chopped (1.1.000 - 2.1.000) 1.wav");
  EXPECT_EQ(g_writerShown.folder, folder);
  std::filesystem::create_directory(dir_.file("chops"));
  g_writerShown.answer = dir_.winPath("chops/Kick.wav");
  ASSERT_EQ(MediaSaveDlg_ChopToNewTrack(project_, nullptr, &desc, TRUE), 0);
  EXPECT_EQ(std::u16string(desc.outputPath), g_writerShown.answer);
  ASSERT_NE(desc.renderer, nullptr);
  EXPECT_GE(g_kvPrefs.renderToNewClass, 0) << "shared with Render to New Track";
  WCHAR remembered[300];
  ProjPrefs_GetString(kPrefChopToNewPath, remembered, 300);
  EXPECT_EQ(std::u16string(remembered), dir_.winPath("chops/"));
  // Nothing above sets a format in desc, so a nonzero sample rate has to come from the writer.
  EXPECT_GT(Render_WriterFormat(&desc).nSamplesPerSec, 0u) << "the writer's own format when none was chosen";
  Render_ReleaseSettings(&desc);
}

}  // namespace

namespace {

// The names of a filter text's entries, in list order.
std::vector<std::u16string> WriterTypes_Names(LPCWSTR filter) {
  std::vector<std::u16string> names;
  // A filter is a run of null-ended strings in pairs, name then pattern, closed by an empty
  // string. The first step passes the name and the second its pattern, so p is back on a name at
  // each test. A null filter gives an empty list.
  for (LPCWSTR p = filter; p && *p;) {
    names.emplace_back(p);
    p += lstrlenW(p) + 1;
    p += lstrlenW(p) + 1;
  }
  return names;
}

std::vector<std::u16string> g_writerTypesOffered;
// Keeps copies of the offered names, which outlast the dialog's filter text, and then cancels. The
// dialogs under test therefore return nonzero and take no writer.
BOOL WriterTypes_Show(OPENFILENAMEW* ofn) {
  g_writerTypesOffered = WriterTypes_Names(ofn->lpstrFilter);
  return FALSE;
}

// The program's Wave, Wave64 and AIFF plug-in beside a test plug-in whose
// writer ("Test Render", *.tst) is of another class and cannot be read.
class WriterTypeLists : public fileio_test::FileIOTest {
 protected:
  void SetUp() override {
    // Read before the base SetUp and written back after the base TearDown, so nothing the base
    // does to the variable in between outlasts the test.
    const char* registry = std::getenv("TARN_REGISTRY_DIR");
    savedRegistry_ = registry ? registry : "";
    FileIOTest::SetUp();
    // Registered before the manager starts, so that the test writer is among the types it lists.
    Register(CLSID_FioTestRenderer, u"Test Render", KVFIO_ACCESS_RENDERER);
    manager_ = Start(u"TARN Test");
    ASSERT_NE(manager_, nullptr);
    Render_SetFileIOManager(manager_);
    MediaSaveDlg_SetDialogShow(WriterTypes_Show);
    g_writerTypesOffered.clear();
  }
  void TearDown() override {
    MediaSaveDlg_SetDialogShow(nullptr);
    // The renderer lets go before the fixture gives up its own reference, which it keeps because
    // the test hands manager_ to the filter builder directly. The null check covers a SetUp that
    // stopped at its assertion.
    Render_SetFileIOManager(nullptr);
    if (manager_) manager_->Release();
    FileIOTest::TearDown();
    setenv("TARN_REGISTRY_DIR", savedRegistry_.c_str(), 1);
  }
  IKvFileIOManager* manager_ = nullptr;
  std::string savedRegistry_;
};

TEST_F(WriterTypeLists, EachDialogOffersItsOwnWriters) {
  const std::vector<std::u16string> loopFormats = {u"AIFF (*.aif;*.aiff;*.aifc)", u"Wave (*.wav;*.wave)",
                                                   u"Wave64 (*.w64)"};
  // Every writer, as Render As lists them: the test writer is one, and so
  // are the video files'.
  LPWSTR all = nullptr;
  LONG classes[KVRENDERDLG_MAXTYPES];
  // The return value is the number of types listed, and the names come in alphabetical order: Test
  // Render falls between MP4 and Wave.
  EXPECT_EQ(FileDlg_BuildWriterFilter(manager_, &all, classes, KVRENDERDLG_MAXTYPES, 0, FALSE, FALSE, nullptr, 0,
                                      KVWRITERFILTER_ALL),
            7);
  EXPECT_EQ(WriterTypes_Names(all),
            (std::vector<std::u16string>{loopFormats[0], u"AVI Video (*.avi)", u"MP3 Audio (*.mp3)", u"MP4 Video (*.mp4)",
                                         u"Test Render (*.tst)", loopFormats[1], loopFormats[2]}));
  FileDlg_FreeFilter(all);

  struct Case {
    const char* what;
    bool exportLoops;
    DWORD content;
    BOOL restrictStreams;
    std::vector<std::u16string> offered;
  };
  const Case cases[] = {
      // Only its named classes, whatever else can write.
      {"export loops", true, 0, FALSE, loopFormats},
      // A new track reads its file back: never the write-only type.
      {"new track, audio project", false, KVRENDER_CONTENT_SET | KVRENDER_CONTENT_AUDIO, TRUE, loopFormats},
      // Restricted, the types must hold exactly the project's streams.
      {"new track, video project", false, KVRENDER_CONTENT_AUDIO | KVRENDER_CONTENT_VIDEO, TRUE, {}},
      {"new track, video project, unrestricted", false, KVRENDER_CONTENT_AUDIO | KVRENDER_CONTENT_VIDEO, FALSE,
       loopFormats},
  };
  tKVPROJECT* project = Project_Create();
  ASSERT_NE(project, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A marker no filter contains. If a dialog never opened, the marker would stay and the
    // comparison fail, even in the video case, where the expected list is empty.
    g_writerTypesOffered = {u"not shown"};
    tKVRENDERDESC desc{};
    desc.mixerType = 1;
    desc.content = c.content;
    if (c.exportLoops)
      EXPECT_NE(MediaSaveDlg_ExportLoops(nullptr, &desc), 0);
    else
      EXPECT_NE(MediaSaveDlg_RenderToNewTrack(project, nullptr, &desc, c.restrictStreams), 0);
    EXPECT_EQ(g_writerTypesOffered, c.offered);
  }
  Project_Destroy(project, 0);
}

}  // namespace
