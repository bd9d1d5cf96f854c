// The docked Explorer's answers to its explorer control, on a headless
// frame: a preview request plays the file through the preview player and a
// stop drops it; the toolbar's tooltips; the context menus' states by
// table; shortcuts resolved or kept; the summary text of a groove file; and
// media in use set offline before a delete and back online after a failed one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/previewplayer.h"
#include "host/job.h"
#include "docked/explorer_fileinfo.h"
#include "docked/explorer_inuse.h"
#include "docked/explorer_menus.h"
#include "docked/explorer_notify.h"
#include "docked/explorerwnd.h"
#include "platform/registry/registry_store.h"
#include "platform/shell/shelllink.h"
#include "platform/win32.h"
#include "platform/window/devicechange.h"
#include "prefs/prefs.h"
#include "project/groovepool.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projsave.h"
#include "shell/appskin.h"
#include "shell/openlist.h"
#include "shell/dock/dock.h"
#include "support/test_env.h"
#include "tarn/shell/shell_support.h"
#include "tarnk/browse/explorer/expstorage.h"
#include "tarnk/browse/explorer/expwindow.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tracks/marker.h"
#include "tracks/media.h"
#include "tracks/media_open.h"
#include "tracks/track.h"

namespace {

class ExplorerNotify : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registry_ = new tarn_test::TempDir();
    Plat_RegistrySetFolder(registry_->path().c_str());
    setenv("XDG_DATA_HOME", registry_->file("appdata").c_str(), 1);
    std::filesystem::create_directories(registry_->file("appdata"));
    IKvFileIOManager* m = nullptr;
    ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, u"TARN Test"),
              S_OK);
    Media_SetFileIOManager(m);
    m->Release();
  }
  static void TearDownTestSuite() {
    MediaPool_FreeGlobal();
    Media_SetFileIOManager(nullptr);
    unsetenv("XDG_DATA_HOME");
    Plat_RegistrySetFolder(nullptr);
    delete registry_;
    registry_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(KvMetric_Open(&metric_, u"ExplorerNotifyTest", 1, nullptr), S_OK);
    App_State().root = metric_;
    saved_ = g_kvPrefs;
    ASSERT_EQ(PreviewPlayer_Create(), S_OK);
  }
  void TearDown() override {
    PreviewPlayer_Destroy();
    Explorer_Show(TRUE);
    shell_test::PumpAll();
    g_kvPrefs = saved_;
    App_State().root = nullptr;
    KvMetric_Close(metric_);
    KvMetric_DeleteAll(u"ExplorerNotifyTest", 1);
  }
  // The docked window's answer to one notification of its control.
  LRESULT Notify(UINT code, void* pointer, UINT command = 0, UINT_PTR id = 0) {
    tKVDOCKWND* dock = shell_.frame()->slots[KVEXPLORER_DOCKSLOT];
    tKVEXPNOTIFY n{};
    n.window = Explorer_GetBrowser();
    n.id = id;
    n.code = code;
    n.pointer = pointer;
    n.command = command;
    return SendMessageW(dock->container, WM_NOTIFY, KVEXPLORER_CONTROLID, reinterpret_cast<LPARAM>(&n));
  }
  static bool HaveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }
  std::u16string Tone(const char* name) {
    const std::string command =
        std::string("sox -D -n -r 8000 -b 16 -c 1 '") + dir_.file(name) + "' synth 0.2 sine 440 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return dir_.winPath(name);
  }
  static tarn_test::TempDir* registry_;
  HKVMETRIC metric_ = nullptr;
  tKVPREFS saved_{};
  shell_test::ShellFixture shell_;
  tarn_test::TempDir dir_;
};
tarn_test::TempDir* ExplorerNotify::registry_ = nullptr;

TEST_F(ExplorerNotify, APreviewRequestPlaysTheFileAndAStopDropsTheRequest) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  ASSERT_EQ(Explorer_Show(FALSE), 1);
  const std::u16string tone = Tone("tone.wav");
  tKVEXPFILE file{};
  lstrcpynW(file.path, tone.c_str(), 260);
  tKVEXPPREVIEW request{};
  request.playing = &file;
  request.count = 1;
  Notify(KVEXPN_PREVIEW, &request);
  EXPECT_EQ(Explorer_CurrentPreviewRequest(), &request);
  tKVMEDIA* played = PreviewPlayer_GetPlayedMedia();
  ASSERT_NE(played, nullptr) << "the preview player did not play the file";
  EXPECT_EQ(std::u16string(played->path), tone);
  // Played again, the same file needs no load: the slots swap.
  Notify(KVEXPN_PREVIEW, &request);
  EXPECT_EQ(PreviewPlayer_GetPlayedMedia(), played);
  Notify(KVEXPN_PREVIEWSTOP, nullptr);
  EXPECT_EQ(Explorer_CurrentPreviewRequest(), nullptr);

  // A request of several files is a limited preview only with
  // multiple-selection preview on.
  request.count = 3;
  g_kvPrefs.previewNotify = FALSE;
  Notify(KVEXPN_PREVIEW, &request);
  request.active = 1;
  g_kvPrefs.previewNotify = TRUE;
  Notify(KVEXPN_PREVIEW, &request);
  EXPECT_EQ(request.active, 0u) << "the player did not mark the request started";

  // A file that cannot be previewed plays nothing and keeps the last file.
  tKVEXPFILE missing{};
  lstrcpynW(missing.path, dir_.winPath("missing.wav").c_str(), 260);
  request.playing = &missing;
  request.count = 1;
  Notify(KVEXPN_PREVIEW, &request);
  EXPECT_EQ(PreviewPlayer_GetPlayedMedia(), played);
}

std::vector<std::u16string> g_expNfyTestTracks;

HRESULT ExpNfyTest_Track(LPCWSTR path, const tKVOPENENTRY*) {
  g_expNfyTestTracks.emplace_back(path);
  return S_OK;
}

HRESULT ExpNfyTest_RunNow(tKVJOB* job, BOOL) {
  job->result = job->run(job, 0);
  const HRESULT finished = job->run(job, 1);
  ProjJobs_NoteResult(finished);
  Job_Free(job);
  return S_OK;
}

// A drag out of the control: a file that opens starts it, and dropped it
// becomes a new track; a file nothing opens refuses the drag; a cancelled
// drag adds nothing.
TEST_F(ExplorerNotify, AFileDraggedOutAndDroppedBecomesATrack) {
  ASSERT_EQ(Explorer_Show(FALSE), 1);
  tKVOPENHOOKS hooks{};
  hooks.addFileAsNewTrack = ExpNfyTest_Track;
  OpenList_SetHooks(&hooks);
  ProjJobs_SetRunner(ExpNfyTest_RunNow);
  g_expNfyTestTracks.clear();
  tarn_test::WriteFile(dir_.file("song.mid"), std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xFF\x2F\0", 26));
  tarn_test::WriteFile(dir_.file("notes.txt"), "x");
  auto drag = [&](const char* name) {
    tKVLIST* files = nullptr;
    EXPECT_EQ(KvList_CreateExZ(&files, sizeof(tKVEXPFILE), 1, 4, KVLIST_INPLACE, 0, 0, 0), S_OK);
    tKVEXPFILE f{};
    lstrcpynW(f.path, dir_.winPath(name).c_str(), 260);
    KvList_InsertOne(files, -1, &f);
    return files;
  };
  auto* self = static_cast<tKVEXPLORERWND*>(Dock_Private(shell_.frame()->slots[KVEXPLORER_DOCKSLOT]));

  tKVLIST* refused = drag("notes.txt");
  EXPECT_EQ(Notify(1, refused), 0) << "a file nothing opens started a drag";
  EXPECT_EQ(self->dragging, 0u);
  KvList_Destroy(refused);

  tKVLIST* song = drag("song.mid");
  Notify(1, song);
  EXPECT_EQ(self->dragging, 1u);
  // The views under the pointer read open-list entries, never the control's
  // records (of another size).
  ASSERT_NE(self->dragList, nullptr);
  EXPECT_EQ(self->dragList->itemSize, static_cast<DWORD>(sizeof(tKVOPENENTRY)));
  ASSERT_EQ(OpenList_Count(self->dragList), 1);
  EXPECT_EQ(std::u16string(OpenList_At(self->dragList, 0)->path), dir_.winPath("song.mid"));
  Notify(2, song);
  Notify(4, song);  // cancelled: the list goes with the drag
  EXPECT_EQ(self->dragging, 0u);
  EXPECT_EQ(self->dragList, nullptr);
  EXPECT_TRUE(g_expNfyTestTracks.empty());

  song = drag("song.mid");
  Notify(1, song);
  Notify(3, song);
  EXPECT_EQ(self->dragging, 0u);
  EXPECT_EQ(self->dragList, nullptr);
  EXPECT_EQ(g_expNfyTestTracks, std::vector<std::u16string>{dir_.winPath("song.mid")});
  ProjJobs_SetRunner(nullptr);
  OpenList_SetHooks(nullptr);
}

// Ejecting a CD stops a preview; a medium arriving changes nothing.
TEST_F(ExplorerNotify, AnEjectedMediumStopsThePreview) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  ASSERT_EQ(Explorer_Show(FALSE), 1);
  const std::u16string tone = Tone("tone.wav");
  tKVEXPFILE file{};
  lstrcpynW(file.path, tone.c_str(), 260);
  tKVEXPPREVIEW request{};
  request.playing = &file;
  request.count = 1;
  Notify(KVEXPN_PREVIEW, &request);
  ASSERT_NE(PreviewPlayer_GetPlayedMedia(), nullptr);
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof volume;
  volume.dbcv_devicetype = 2;
  volume.dbcv_flags = 1;
  Explorer_OnDeviceChange(0x8000, &volume);  // arrived
  EXPECT_NE(PreviewPlayer_GetPlayedMedia(), nullptr);
  volume.dbcv_flags = 0;  // the drive, not its medium
  Explorer_OnDeviceChange(0x8004, &volume);
  EXPECT_NE(PreviewPlayer_GetPlayedMedia(), nullptr);
  volume.dbcv_flags = 1;
  Explorer_OnDeviceChange(0x8004, &volume);  // the medium was taken out
  EXPECT_EQ(PreviewPlayer_GetPlayedMedia(), nullptr);
}

TEST_F(ExplorerNotify, TheToolbarTipsComeByCommandAndFitTheRequest) {
  ASSERT_EQ(Explorer_Show(FALSE), 1);
  const struct {
    UINT command;
    const char16_t* tip;
  } cases[] = {{40031, u"Up One Level"}, {40036, u"Start Preview"}, {40039, u"Views"},
               {40047, u"Get Media from the Web"}, {40040, u""}, {0, u""}};
  for (const auto& c : cases) {
    EXPECT_EQ(std::u16string(Explorer_GetToolTip(c.command)), c.tip) << c.command;
    WCHAR text[80];
    std::fill(std::begin(text), std::end(text), u'x');
    Notify(13, text, 0, c.command);
    EXPECT_EQ(std::u16string(text), c.tip) << c.command;
  }
}

// A popup with the commands of menu 841 (the editing applications after the rest).
HMENU ExpNfyTest_ItemPopup() {
  HMENU popup = CreatePopupMenu();
  for (UINT c : {KVEXPMENU_ADDTOPROJECT, KVEXPMENU_PLAY, KVEXPMENU_OPENWITHPLAYER, KVEXPMENU_ADDTOGROOVES,
                 KVEXPMENU_EXPLORE, KVEXPMENU_ADDFAVORITE, KVEXPMENU_DELETE, KVEXPMENU_RENAME,
                 KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT, KVEXPMENU_PROPERTIES, KVEXPMENU_NEWFOLDER})
    AppendMenuW(popup, MF_STRING, c, u"item");
  return popup;
}

bool ExpNfyTest_Grey(HMENU popup, UINT command) {
  return (GetMenuState(popup, command, MF_BYCOMMAND) & MF_GRAYED) != 0;
}

TEST_F(ExplorerNotify, TheItemMenuFollowsTheSelectionByTable) {
  ASSERT_EQ(Explorer_Show(FALSE), 1);
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  const std::u16string wav = Tone("a.wav");
  tarn_test::WriteFile(dir_.file("b.cda"), "RIFF");
  tarn_test::WriteFile(dir_.file("notes.txt"), "x");
  tKVEXPKIND folderKind{}, computerKind{};
  folderKind.kind = EXPKIND_FILE;
  computerKind.kind = EXPKIND_COMPUTER;
  struct Case {
    const char* what;
    std::vector<std::u16string> files;
    DWORD attributes;
    tKVEXPKIND* folder;
    std::vector<UINT> grey, enabled;
  };
  const Case cases[] = {
      {"one wav", {wav}, 0, &folderKind, {KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT}, {KVEXPMENU_ADDTOPROJECT, KVEXPMENU_PLAY, KVEXPMENU_RENAME, KVEXPMENU_DELETE, KVEXPMENU_EXPLORE, KVEXPMENU_PROPERTIES}},
      {"two files", {wav, dir_.winPath("notes.txt")}, 0, &folderKind, {KVEXPMENU_PROPERTIES, KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT}, {KVEXPMENU_ADDTOPROJECT}},
      {"a text file", {dir_.winPath("notes.txt")}, 0, &folderKind, {KVEXPMENU_ADDTOPROJECT, KVEXPMENU_PLAY, KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT}, {KVEXPMENU_DELETE}},
      {"a CD track", {dir_.winPath("b.cda")}, 0, &folderKind, {KVEXPMENU_PLAY}, {KVEXPMENU_ADDTOPROJECT}},
      {"under My Computer", {wav}, 0, &computerKind, {KVEXPMENU_OPENWITHPLAYER, KVEXPMENU_EXPLORE}, {KVEXPMENU_ADDTOPROJECT}},
      {"fixed names", {wav}, 0x100000 | 0x80000, &folderKind, {KVEXPMENU_RENAME, KVEXPMENU_DELETE}, {KVEXPMENU_PLAY}},
  };
  for (const Case& c : cases) {
    tKVLIST* selection = nullptr;
    ASSERT_EQ(KvList_CreateExZ(&selection, sizeof(tKVEXPFILE), 4, 4, KVLIST_INPLACE, 0, 0, 0), S_OK);
    for (const auto& f : c.files) {
      tKVEXPFILE e{};
      lstrcpynW(e.path, f.c_str(), 260);
      e.attributes = c.attributes;
      KvList_InsertOne(selection, -1, &e);
    }
    tKVEXPFILE folder{};
    folder.kindData = reinterpret_cast<DWORD_PTR>(c.folder);
    folder.attributes = EXPATTR_CONTAINER;
    HMENU popup = ExpNfyTest_ItemPopup();
    Explorer_PrepareItemMenu(popup, selection, &folder);
    for (UINT g : c.grey) EXPECT_TRUE(ExpNfyTest_Grey(popup, g)) << c.what << ": " << g << " should be greyed";
    for (UINT e : c.enabled) EXPECT_FALSE(ExpNfyTest_Grey(popup, e)) << c.what << ": " << e << " should be enabled";
    DestroyMenu(popup);
    KvList_Destroy(selection);
  }
  // Nothing selected: no favourite can be added; a special folder takes no new folder.
  HMENU empty = ExpNfyTest_ItemPopup();
  tKVEXPFILE special{};
  special.attributes = EXPATTR_CONTAINER | EXPATTR_SPECIAL;
  Explorer_PrepareEmptyMenu(empty, &special);
  EXPECT_TRUE(ExpNfyTest_Grey(empty, KVEXPMENU_ADDFAVORITE));
  EXPECT_TRUE(ExpNfyTest_Grey(empty, KVEXPMENU_NEWFOLDER));
  DestroyMenu(empty);
  // The drop menu's choices as the control's answers.
  EXPECT_EQ(Explorer_DropChoice(KVEXPMENU_COPYHERE), 11u);
  EXPECT_EQ(Explorer_DropChoice(KVEXPMENU_MOVEHERE), 12u);
  EXPECT_EQ(Explorer_DropChoice(KVEXPMENU_SHORTCUTHERE), 21u);
  EXPECT_EQ(Explorer_DropChoice(5305), 0u);
}

// The Views menu's Summary View shows the one-line summary and the region
// list together and takes both away again; what is shown is kept for the
// next opening of the Explorer.
TEST_F(ExplorerNotify, SummaryViewShowsTheRegionListAndTheNextOpeningKeepsIt) {
  ASSERT_EQ(Explorer_Show(FALSE), 1);
  auto flags = [] {
    tKVEXPSETTINGS state{};
    SendMessageW(Explorer_GetBrowser(), KVEXPM_GETSETTINGS, 0, reinterpret_cast<LPARAM>(&state));
    return state.flags & (KVEXPF_SUMMARY | KVEXPF_REGIONS);
  };
  auto checked = [] {
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, KVEXPMENU_SUMMARYVIEW, u"&Summary View");
    Explorer_PrepareViewMenu(Explorer_GetBrowser(), popup);
    const bool on = (GetMenuState(popup, KVEXPMENU_SUMMARYVIEW, MF_BYCOMMAND) & MF_CHECKED) != 0;
    DestroyMenu(popup);
    return on;
  };
  EXPECT_EQ(flags(), KVEXPF_SUMMARY);  // a first start: the strip without regions
  EXPECT_EQ(Explorer_OnViewMenu(Explorer_GetBrowser(), KVEXPMENU_SUMMARYVIEW), 1);
  EXPECT_EQ(flags(), 0u);
  EXPECT_FALSE(checked());
  Explorer_OnViewMenu(Explorer_GetBrowser(), KVEXPMENU_SUMMARYVIEW);
  EXPECT_EQ(flags(), KVEXPF_SUMMARY | KVEXPF_REGIONS);
  EXPECT_TRUE(checked());
  EXPECT_TRUE(GetWindowLongPtrW(GetDlgItem(Explorer_GetBrowser(), KVEXP_PANE_REGIONS), GWL_STYLE) & WS_VISIBLE);
  Explorer_Show(TRUE);
  shell_test::PumpAll();
  ASSERT_EQ(Explorer_Show(FALSE), 1);
  EXPECT_EQ(flags(), KVEXPF_SUMMARY | KVEXPF_REGIONS);
}

// The control's toolbar asks for its images once: the program hands its
// Explorer glyphs, ten a list, normal, hot and disabled.
TEST_F(ExplorerNotify, TheToolbarGetsTheProgramsExplorerGlyphs) {
  ASSERT_EQ(Explorer_Show(FALSE), 1);
  ASSERT_EQ(AppSkin_LoadGlyphs(App_State().instance), S_OK);
  tKVDOCKWND* dock = shell_.frame()->slots[KVEXPLORER_DOCKSLOT];
  tKVEXPNOTIFY n{};
  n.window = Explorer_GetBrowser();
  n.code = 32;
  SendMessageW(dock->container, WM_NOTIFY, KVEXPLORER_CONTROLID, reinterpret_cast<LPARAM>(&n));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(n.images[i]) << i;
    EXPECT_EQ(n.images[i], AppSkin_ExplorerGlyphList(i));
    EXPECT_EQ(ImageList_GetImageCount(n.images[i]), 10) << i;
    EXPECT_NE(n.images[i], AppSkin_GlyphList(i)) << "the main toolbar's glyphs";
  }
}

TEST_F(ExplorerNotify, ShortcutsResolveToTheirTargetsOrKeepTheirOwnPath) {
  IUnknown* link = nullptr;
  ASSERT_EQ(Plat_CreateShellLink(IID_IUnknown, reinterpret_cast<void**>(&link)), S_OK);
  App_State().shellLink = link;
  tarn_test::WriteFile(dir_.file("target.wav"), "x");
  ASSERT_EQ(symlink(dir_.file("target.wav").c_str(), dir_.file("good.lnk").c_str()), 0);
  ASSERT_EQ(symlink(dir_.file("gone.wav").c_str(), dir_.file("broken.lnk").c_str()), 0);
  WCHAR out[260];
  EXPECT_EQ(Explorer_ResolveShortcut(dir_.winPath("good.lnk").c_str(), out), 1);
  EXPECT_EQ(std::u16string(out), dir_.winPath("target.wav"));
  EXPECT_EQ(Explorer_ResolveShortcut(dir_.winPath("broken.lnk").c_str(), out), 0);
  EXPECT_EQ(std::u16string(out), dir_.winPath("broken.lnk"));
  EXPECT_EQ(Explorer_ResolveShortcut(dir_.winPath("target.wav").c_str(), out), 0);
  EXPECT_EQ(std::u16string(out), dir_.winPath("target.wav"));
  App_State().shellLink = nullptr;
  link->Release();
}

TEST_F(ExplorerNotify, AGrooveFileIsSummarisedAndADamagedOneNamed) {
  ASSERT_EQ(Explorer_Show(FALSE), 1);
  tKVGROOVEREC* groove = nullptr;
  ASSERT_EQ(Groove_CreateDefault(u"Swing", &groove), S_OK);
  tKVGROOVEDATA data{};
  ASSERT_EQ(GrooveData_CreatePoints(&data.points), S_OK);
  data.length = 245760;  // 10 beats
  BYTE point[64] = {};
  for (int i = 0; i < 3; ++i) KvList_InsertOne(data.points, -1, point);
  ASSERT_EQ(Groove_SetData(groove, &data), S_OK);
  const HRESULT written = Groove_WriteFile(groove, dir_.winPath("swing.groove").c_str());
  Groove_Free(groove);
  KvList_Destroy(data.points);
  ASSERT_EQ(written, S_OK);
  // Damaged: cut off partway.
  tarn_test::WriteFile(dir_.file("bad.groove"), tarn_test::ReadFile(dir_.file("swing.groove")).substr(0, 64));
  const struct {
    const char* file;
    const char16_t* text;
  } cases[] = {{"swing.groove", u"TARN Groove: 10 beats, 3 markers"}, {"bad.groove", u"Halvern TARN Groove File"}};
  for (const auto& c : cases) {
    tKVEXPINFO info{};
    lstrcpynW(info.path, dir_.winPath(c.file).c_str(), 260);
    Notify(40, &info);
    EXPECT_EQ(std::u16string(info.path), c.text) << c.file;
    Notify(41, &info);
    EXPECT_EQ(info.markers, nullptr);
  }
}

// A WAV file made elsewhere with cue points: its two regions reach the
// control for the region list, its plain marker does not.
TEST_F(ExplorerNotify, TheRegionsOfAWavesCuePointsReachTheRegionList) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  ASSERT_EQ(Explorer_Show(FALSE), 1);
  ASSERT_EQ(std::system((tarn_test::PythonCommand() + " '" + tarn_test::DataDir() + "/media/make_region_wav.py' '" +
                         dir_.file("regions.wav") + "'")
                            .c_str()),
            0);
  tKVEXPINFO info{};
  lstrcpynW(info.path, dir_.winPath("regions.wav").c_str(), 260);
  Notify(40, &info);
  ASSERT_NE(info.markers, nullptr);
  ASSERT_EQ(info.markers->count, 2);
  const auto* intro = static_cast<_kvtarnmarker**>(info.markers->items)[0];
  const auto* unnamed = static_cast<_kvtarnmarker**>(info.markers->items)[1];
  EXPECT_EQ(std::u16string(intro->name), u"intro");
  EXPECT_EQ(intro->position, 0);
  EXPECT_EQ(intro->length, 5000000);
  EXPECT_EQ(std::u16string(unnamed->name), u"");
  EXPECT_EQ(unnamed->position, 15000000);
  EXPECT_EQ(unnamed->length, 2500000);
  Notify(41, &info);
  EXPECT_EQ(info.markers, nullptr);
}

TEST_F(ExplorerNotify, MediaInUseGoOfflineBeforeADeleteAndComeBackWhenItFails) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  ASSERT_EQ(Explorer_Show(FALSE), 1);
  std::filesystem::create_directories(dir_.file("Loops"));
  const std::u16string used = Tone("Loops/used.wav");
  tKVMEDIAMAP* pool = MediaPool_Get();
  ASSERT_NE(pool, nullptr);
  tKVMEDIA* media = nullptr;
  ASSERT_EQ(MediaPool_OpenMedia(pool, used.c_str(), &media, 0), S_OK);
  // The folder that holds it is deleted: asked once (Yes), the media goes offline.
  g_kvPrefs.confirmMediaDelete = TRUE;
  shell_test::Boxes().clear();
  shell_test::SetBoxAnswer(IDYES);
  tKVEXPOPITEM folder{};
  folder.flags = EXPATTR_CONTAINER;
  folder.type = EXPKIND_FILE;
  std::u16string folderPath = dir_.winPath("Loops");
  if (folderPath.back() == u'\\') folderPath.pop_back();
  lstrcpynW(folder.path, folderPath.c_str(), 260);
  folder.length = static_cast<WORD>(folderPath.size());
  EXPECT_EQ(Notify(KVEXPN_BEFOREDELETE, &folder, KVEXPOP_ONE), 1);
  EXPECT_EQ(shell_test::Boxes().size(), 1u);
  EXPECT_TRUE(media->flags & KVMEDIA_OFFLINE);
  // The delete failed: it is back.
  Notify(KVEXPN_DELETED, &folder, KVEXPOP_ONE);
  EXPECT_FALSE(media->flags & KVMEDIA_OFFLINE);
  // Declined, nothing changes and the control is told not to go on.
  shell_test::SetBoxAnswer(IDNO);
  EXPECT_EQ(Notify(KVEXPN_BEFOREDELETE, &folder, KVEXPOP_ONE), KVEXPANSWER_DONE);
  EXPECT_FALSE(media->flags & KVMEDIA_OFFLINE);
  // A file no one uses is not asked about.
  shell_test::Boxes().clear();
  tKVEXPOPITEM other{};
  lstrcpynW(other.path, dir_.winPath("other.wav").c_str(), 260);
  EXPECT_EQ(Notify(KVEXPN_BEFOREDELETE, &other, KVEXPOP_ONE), 1);
  EXPECT_TRUE(shell_test::Boxes().empty());
  shell_test::SetBoxAnswer(0);
  MediaPool_ReleaseMedia(pool, media);
}


// The rename the control asks for: side files follow the file, the
// project's track follows its media; names that leave the folder are
// refused; a side file that cannot take its new name leaves every name.
class ExplorerRename : public ExplorerNotify {
 protected:
  void SetUp() override {
    ExplorerNotify::SetUp();
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    App_State().project = project_;
  }
  void TearDown() override {
    App_State().project = nullptr;
    if (project_) Project_Destroy(project_, 0);
    ExplorerNotify::TearDown();
  }
  // A track of the project playing the file.
  tKVTRACK* TrackOf(const std::u16string& path) {
    tKVMEDIA* media = nullptr;
    EXPECT_EQ(MediaPool_OpenMedia(&project_->mediaMap, path.c_str(), &media, 0), S_OK);
    tKVTRACK* track = nullptr;
    EXPECT_EQ(Track_Create(project_, &track, KVSTREAM_AUDIO), S_OK);
    if (!track) return nullptr;
    track->media = media;
    KvList_InsertPtr(project_->tracks, -1, track);
    return track;
  }
  LRESULT Rename(const std::u16string& from, const std::u16string& to) {
    tKVEXPRENAME r{};
    lstrcpynW(r.oldPath, from.c_str(), 260);
    lstrcpynW(r.newPath, to.c_str(), 260);
    const LRESULT answer = Notify(KVEXPN_RENAME, &r);
    if (r.companions) KvList_Destroy(r.companions);
    return answer;
  }
  bool Exists(const char* name) { return std::filesystem::exists(dir_.file(name)); }
  tKVPROJECT* project_ = nullptr;
};

TEST_F(ExplorerRename, SideFilesAndTheProjectFollowTheNewName) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  ASSERT_EQ(Explorer_Show(FALSE), 1);
  const std::u16string loop = Tone("loop.wav");
  tarn_test::WriteFile(dir_.file("loop.kvk"), "peaks");
  tarn_test::WriteFile(dir_.file("loop.wav.kvap0"), "proxy");
  tKVTRACK* track = TrackOf(loop);
  ASSERT_NE(track, nullptr);
  ASSERT_NE(track->media, nullptr);
  shell_test::Boxes().clear();
  EXPECT_EQ(Rename(loop, dir_.winPath("beat.wav")), 3);
  EXPECT_TRUE(shell_test::Boxes().empty());
  EXPECT_TRUE(Exists("beat.wav"));
  EXPECT_TRUE(Exists("beat.kvk"));
  EXPECT_TRUE(Exists("beat.wav.kvap0"));
  EXPECT_FALSE(Exists("loop.wav") || Exists("loop.kvk") || Exists("loop.wav.kvap0"));
  ASSERT_NE(track->media, nullptr);
  EXPECT_EQ(std::u16string(track->media->path), dir_.winPath("beat.wav"));
  EXPECT_FALSE(track->media->flags & KVMEDIA_OFFLINE);
}

TEST_F(ExplorerRename, ANameLeavingTheFolderIsRefusedAndAFailedSideFileUndoesAll) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  ASSERT_EQ(Explorer_Show(FALSE), 1);
  std::filesystem::create_directories(dir_.file("sub"));
  const std::u16string loop = Tone("loop.wav");
  tarn_test::WriteFile(dir_.file("loop.kvk"), "peaks");
  for (const char16_t* typed : {u"sub\\beat.wav", u"sub/beat.wav", u".", u"..", u" .."}) {
    shell_test::Boxes().clear();
    const std::u16string name = typed;
    EXPECT_EQ(Rename(loop, dir_.winPath("") + name), 2) << "typed: " << std::string(name.begin(), name.end());
    ASSERT_EQ(shell_test::Boxes().size(), 1u);
    // The stop box of a name that cannot be used, not the extension question.
    EXPECT_EQ(shell_test::Boxes()[0].type & (MB_ICONHAND | MB_YESNO), static_cast<UINT>(MB_ICONHAND));
    EXPECT_TRUE(Exists("loop.wav") && Exists("loop.kvk"));
    EXPECT_FALSE(Exists("sub/beat.wav") || Exists("beat.wav"));
  }
  // A proxy's own side file cannot take a name longer than the file system
  // allows (255 bytes; each of these characters takes three): the proxy
  // already renamed goes back and nothing else is touched.
  tarn_test::WriteFile(dir_.file("loop.wav.kvap0"), "proxy");
  tarn_test::WriteFile(dir_.file("loop.wav.kvap0.kvk"), "peaks");
  const std::u16string wide(81, u'\u97F3');
  shell_test::Boxes().clear();
  EXPECT_EQ(Rename(loop, dir_.winPath("") + wide + u".wav"), 2);
  for (const char* name : {"loop.wav", "loop.kvk", "loop.wav.kvap0", "loop.wav.kvap0.kvk"})
    EXPECT_TRUE(Exists(name)) << name;
  size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) left += entry.is_regular_file();
  EXPECT_EQ(left, 4u);
}

}  // namespace
