// The Render As dialog without a display: the type list from the real
// file-format plug-ins, the first type offered, a type switched by a typed
// extension, the overwrite questions (one file, or six channel files), and
// each type's templates with "Custom..." opening the template editor over
// the renderer's settings page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/renderdlg.h"
#include "platform/msgbox.h"
#include "platform/registry/registry_store.h"
#include "platform/unicode.h"
#include "platform/win32.h"
#include "platform/window/filedlg.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/render.h"
#include "shell/strings.h"
#include "support/test_env.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tracks/media.h"

namespace {

// Two nulls end each text of the literal.
const WCHAR kRenderDlgTestFilter[] =
    u"AIFF (*.aif;*.aiff)\0*.aif;*.aiff\0Wave (*.wav;*.wave)\0*.wav;*.wave\0Wave64 (*.w64)\0*.w64\0NoExt\0*\0";

std::vector<std::u16string> g_renderDlgAsked;
int g_renderDlgAnswer = IDNO;
int RenderDlgTest_Box(HWND, LPCWSTR text, LPCWSTR, UINT) {
  g_renderDlgAsked.push_back(text);
  return g_renderDlgAnswer;
}

TEST(RenderDlgFilter, PatternsAndExtensions) {
  struct Case {
    const char16_t* extension;
    int position;
  };
  // Every extension of a pattern counts; case matters; none found gives 1.
  const Case cases[] = {{u"aif", 1}, {u"aiff", 1}, {u"wav", 2}, {u"wave", 2}, {u"w64", 3},
                        {u"WAV", 1}, {u"wa", 1},   {u"mp3", 1}, {u"", 1}};
  for (const Case& c : cases)
    EXPECT_EQ(FileDlg_FilterIndexOfExt(c.extension, kRenderDlgTestFilter), c.position) << std::string(c.extension, c.extension + 3);
  struct Ext {
    int n;
    const char16_t* extension;
  };
  // The first extension of the pattern alone; none without a '.' or past the end.
  const Ext exts[] = {{1, u"aif"}, {2, u"wav"}, {3, u"w64"}, {4, u""}, {5, u""}, {0, u""}};
  for (const Ext& e : exts) {
    WCHAR out[256];
    FileDlg_FilterExtension(out, kRenderDlgTestFilter, e.n);
    EXPECT_EQ(std::u16string(out), e.extension) << e.n;
  }
}

TEST(RenderDlgFilter, TypedExtensionPicksItsType) {
  tKVRENDERDLG dlg{};
  dlg.filter = const_cast<LPWSTR>(kRenderDlgTestFilter);
  struct Case {
    const char16_t* name;
    int type;
  };
  const Case cases[] = {{u"mix.aif", 1},  {u"Z:\\songs\\mix.AIFF", 1}, {u"mix.wav", 2}, {u"mix.W64", 3},
                        {u"mix", 0},      {u"mix.ogg", 0},             {u"dir.wav\\mix", 0}};
  for (const Case& c : cases) EXPECT_EQ(RenderDlg_TypeOfName(&dlg, c.name), c.type);
}

// A typed name that switches the type keeps the folder of the dialog's
// answer; before Save the path has no folder and the typed name stands.
TEST(RenderDlgFilter, ATypeSwitchKeepsTheChosenFolder) {
  struct Case {
    const char16_t* current;
    const char16_t* typed;
    const char16_t* extension;
    const char16_t* path;
  };
  const Case cases[] = {
      {u"Z:\\docs\\loop.avi", u"loop.avi", u"avi", u"Z:\\docs\\loop.avi"},
      {u"Z:\\docs\\sub\\loop.avi", u"sub\\loop.avi", u"avi", u"Z:\\docs\\sub\\loop.avi"},
      {u"Z:\\other\\mix.avi", u"Z:\\other\\mix.avi", u"avi", u"Z:\\other\\mix.avi"},
      {u"demo.wav", u"mix.aif", u"aif", u"mix.aif"},
      {u"demo.wav", u"", u"aif", u"demo.aif"},
      {u"Z:\\docs\\demo.wav", u"", u"w64", u"Z:\\docs\\demo.w64"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RenderPane_RenamedPath(c.current, c.typed, c.extension), std::u16string(c.path))
        << "case " << (&c - cases);
}

class RenderDlgRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registry_ = new tarn_test::TempDir();
    Plat_RegistrySetFolder(registry_->path().c_str());
    setenv("XDG_DATA_HOME", registry_->file("appdata").c_str(), 1);
    std::filesystem::create_directories(registry_->file("appdata"));
    IKvFileIOManager* m = nullptr;
    ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, u"TARN Test"), S_OK);
    Render_SetFileIOManager(m);
    m->Release();
  }
  static void TearDownTestSuite() {
    Render_SetFileIOManager(nullptr);
    unsetenv("XDG_DATA_HOME");
    Plat_RegistrySetFolder(nullptr);
    delete registry_;
    registry_ = nullptr;
  }
  void SetUp() override {
    saved_ = std::make_unique<tKVPREFS>(g_kvPrefs);
    previous_ = Plat_SetMessageBoxHook(RenderDlgTest_Box);
    g_renderDlgAsked.clear();
  }
  void TearDown() override {
    RenderDlg_SetDialogShow(nullptr);
    Plat_SetMessageBoxHook(previous_);
    g_kvPrefs = *saved_;
  }
  static tarn_test::TempDir* registry_;
  std::unique_ptr<tKVPREFS> saved_;
  PLAT_MSGBOX_HOOK previous_ = nullptr;
  tarn_test::TempDir dir_;
};
tarn_test::TempDir* RenderDlgRun::registry_ = nullptr;

struct RenderDlgShown {
  DWORD type = 0;
  std::u16string name;
  std::u16string typeName;
  int calls = 0;
};
RenderDlgShown g_renderDlgShown;

// Records what the dialog would offer, and cancels.
BOOL RenderDlgTest_Offer(OPENFILENAMEW* ofn) {
  g_renderDlgShown.calls++;
  g_renderDlgShown.type = ofn->nFilterIndex;
  g_renderDlgShown.name = ofn->lpstrFile;
  LPCWSTR p = ofn->lpstrFilter;
  for (DWORD i = 1; p && *p && i < ofn->nFilterIndex; ++i) {
    p += lstrlenW(p) + 1;
    p += lstrlenW(p) + 1;
  }
  g_renderDlgShown.typeName = p ? p : u"";
  return FALSE;
}

TEST_F(RenderDlgRun, FirstUseOffersWaveAndAVanishedTypeTheFirst) {
  struct Case {
    LONG rememberedClass;
    bool wave;
  };
  const Case cases[] = {{-1, true}, {9999, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rememberedClass);
    g_kvPrefs.renderAsClass = c.rememberedClass;
    lstrcpynW(g_kvPrefs.renderAsTemplate, u"Old template", KVPREFS_PATHCHARS);
    g_renderDlgShown = {};
    RenderDlg_SetDialogShow(RenderDlgTest_Offer);
    tKVRENDERDESC desc{};
    desc.mixerType = 1;
    BOOL separate = TRUE;
    EXPECT_NE(RenderDlg_Run(nullptr, nullptr, &desc, &separate), 0) << "cancelled";
    EXPECT_FALSE(separate);
    EXPECT_EQ(g_renderDlgShown.calls, 1);
    if (c.wave) {
      EXPECT_NE(g_renderDlgShown.typeName.find(u"Wave"), std::u16string::npos);
      EXPECT_EQ(g_renderDlgShown.name, u"Untitled.wav") << "an untitled project's name with the type's extension";
    } else {
      EXPECT_EQ(g_renderDlgShown.type, 1u);
    }
    // Cancelling remembers nothing.
    EXPECT_EQ(g_kvPrefs.renderAsClass, c.rememberedClass);
  }
}

TEST_F(RenderDlgRun, AConfirmedTypeIsRememberedWithItsRenderer) {
  g_kvPrefs.renderAsClass = -1;
  RenderDlg_SetDialogShow([](OPENFILENAMEW* ofn) -> BOOL {
    // The pane takes the renderer at Save; without a pane the run sees none and confirms nothing.
    lstrcpynW(ofn->lpstrFile, u"Z:\\tmp\\out.wav", static_cast<int>(ofn->nMaxFile));
    auto* dlg = reinterpret_cast<tKVRENDERDLG*>(ofn->lCustData);
    const int type = static_cast<int>(ofn->nFilterIndex);
    Render_GetFileIOManager()->GetRendererClass(&dlg->writer, dlg->classes[type - 1]);
    return TRUE;
  });
  tKVRENDERDESC desc{};
  desc.mixerType = 1;
  BOOL separate = FALSE;
  ASSERT_EQ(RenderDlg_Run(nullptr, nullptr, &desc, &separate), 0);
  ASSERT_NE(desc.renderer, nullptr);
  EXPECT_EQ(std::u16string(desc.outputPath), u"Z:\\tmp\\out.wav");
  EXPECT_GE(g_kvPrefs.renderAsClass, 0);
  EXPECT_EQ(g_kvPrefs.renderToNewClass, g_kvPrefs.renderAsClass);
  EXPECT_EQ(std::u16string(g_kvPrefs.lastRenderExtension), u"wav");
  Render_ReleaseSettings(&desc);
}

TEST_F(RenderDlgRun, OverwriteQuestions) {
  const std::string existing = dir_.file("mix.wav");
  std::ofstream(existing) << "x";
  tKVRENDERDLG dlg{};
  dlg.edited.mixerType = 1;
  // One file: asked with the path as the sentence's argument, never its format.
  const std::u16string path = dir_.winPath("mix.wav");
  g_renderDlgAnswer = IDNO;
  EXPECT_FALSE(RenderDlg_ConfirmOverwrite(nullptr, &dlg, path.c_str()));
  ASSERT_EQ(g_renderDlgAsked.size(), 1u);
  EXPECT_EQ(g_renderDlgAsked[0].rfind(path, 0), 0u);
  g_renderDlgAnswer = IDYES;
  EXPECT_TRUE(RenderDlg_ConfirmOverwrite(nullptr, &dlg, path.c_str()));
  g_renderDlgAsked.clear();
  EXPECT_TRUE(RenderDlg_ConfirmOverwrite(nullptr, &dlg, dir_.winPath("new.wav").c_str()));
  EXPECT_TRUE(g_renderDlgAsked.empty());

  // Surround into a type without 5.1: six files, one question when any exists.
  dlg.edited.mixerType = 2;
  dlg.holdsSurround = FALSE;
  EXPECT_TRUE(RenderDlg_ConfirmOverwrite(nullptr, &dlg, dir_.winPath("five.wav").c_str()));
  EXPECT_TRUE(g_renderDlgAsked.empty()) << "no channel file exists";
  std::ofstream(dir_.file("five Left Surround.wav")) << "x";
  g_renderDlgAnswer = IDNO;
  EXPECT_FALSE(RenderDlg_ConfirmOverwrite(nullptr, &dlg, dir_.winPath("five.wav").c_str()));
  ASSERT_EQ(g_renderDlgAsked.size(), 1u);
  EXPECT_NE(g_renderDlgAsked[0].find(u"multiple files"), std::u16string::npos);
}

// A name the project's own media carries is refused with 1015: OK shows the
// dialog again, Cancel ends without a render; case does not matter.
TEST_F(RenderDlgRun, TheProjectsMediaAsks1015) {
  tKVPROJECT* project = Project_Create();
  ASSERT_NE(project, nullptr);
  tKVMEDIA* media = nullptr;
  MediaPool_OpenMedia(Project_GetMediaMap(project), u"Z:\\loops\\Beat.wav", &media, 1);
  ASSERT_NE(media, nullptr);
  struct Case {
    int answer;
    int shows;
    int result;
  };
  const Case cases[] = {{IDOK, 2, 0}, {IDCANCEL, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    g_renderDlgAsked.clear();
    g_renderDlgAnswer = c.answer;
    g_renderDlgShown = {};
    RenderDlg_SetDialogShow([](OPENFILENAMEW* ofn) -> BOOL {
      const bool first = g_renderDlgShown.calls++ == 0;
      lstrcpynW(ofn->lpstrFile, first ? u"Z:\\LOOPS\\beat.WAV" : u"Z:\\loops\\other.wav",
                static_cast<int>(ofn->nMaxFile));
      auto* dlg = reinterpret_cast<tKVRENDERDLG*>(ofn->lCustData);
      Render_GetFileIOManager()->GetRendererClass(&dlg->writer, dlg->classes[ofn->nFilterIndex - 1]);
      return TRUE;
    });
    tKVRENDERDESC desc{};
    desc.mixerType = 1;
    BOOL separate = FALSE;
    EXPECT_EQ(RenderDlg_Run(nullptr, project, &desc, &separate), c.result);
    EXPECT_EQ(g_renderDlgShown.calls, c.shows);
    ASSERT_EQ(g_renderDlgAsked.size(), 1u);
    EXPECT_EQ(g_renderDlgAsked[0], std::u16string(App_String(1015)));
    if (c.result == 0) {
      EXPECT_EQ(std::u16string(desc.outputPath), u"Z:\\loops\\other.wav");
    }
    Render_ReleaseSettings(&desc);
  }
  Project_Destroy(project, 0);
}

// The system's save dialog with the pane, driven from a timer once it shows.
HWND g_renderDlgPane = nullptr;
LPOFNHOOKPROC g_renderDlgHook = nullptr;
std::function<void(HWND dialog, HWND pane)> g_renderDlgDrive;

UINT_PTR CALLBACK RenderDlgTest_Hook(HWND pane, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_INITDIALOG) g_renderDlgPane = pane;
  return g_renderDlgHook(pane, msg, w, l);
}

void CALLBACK RenderDlgTest_Timer(HWND, UINT, UINT_PTR id, DWORD) {
  if (!g_renderDlgPane) return;
  KillTimer(nullptr, id);
  auto drive = std::move(g_renderDlgDrive);
  drive(GetParent(g_renderDlgPane), g_renderDlgPane);
}

BOOL RenderDlgTest_RealShow(OPENFILENAMEW* ofn) {
  g_renderDlgPane = nullptr;
  g_renderDlgHook = ofn->lpfnHook;
  ofn->lpfnHook = RenderDlgTest_Hook;
  SetTimer(nullptr, 0, 10, RenderDlgTest_Timer);
  return GetSaveFileNameW(ofn);
}

RECT RenderDlgTest_Rect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

bool RenderDlgTest_Shown(HWND window) { return (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

// The pane's "Folder:" label and box stand in the save dialog exactly over
// its name label and box, hidden until each track goes to a file of its
// own; a pane without the markers box is cut below its last option box,
// and without option boxes below the description.
TEST_F(RenderDlgRun, TheFolderStandsOverTheNameAndAShortPaneIsCut) {
  g_kvPrefs.renderAsClass = -1;
  bool driven = false;
  g_renderDlgDrive = [&](HWND dialog, HWND pane) {
    driven = true;
    HWND label = GetDlgItem(dialog, IDC_RENDER_FOLDER_LABEL), folder = GetDlgItem(dialog, IDC_RENDER_FOLDER);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(GetDlgItem(pane, IDC_RENDER_FOLDER), nullptr);
    const RECT nameLabel = RenderDlgTest_Rect(GetDlgItem(dialog, stc3)), name = RenderDlgTest_Rect(GetDlgItem(dialog, edt1));
    const RECT labelAt = RenderDlgTest_Rect(label), folderAt = RenderDlgTest_Rect(folder);
    EXPECT_TRUE(EqualRect(&labelAt, &nameLabel));
    EXPECT_TRUE(EqualRect(&folderAt, &name));
    EXPECT_FALSE(RenderDlgTest_Shown(folder));
    EXPECT_TRUE(RenderDlgTest_Shown(GetDlgItem(dialog, edt1)));
    // A stereo project's pane keeps every box.
    const RECT whole = RenderDlgTest_Rect(pane);
    const RECT tracksBox = RenderDlgTest_Rect(GetDlgItem(pane, IDC_RENDER_SEPARATE_TRACKS));
    EXPECT_GT(whole.bottom, tracksBox.bottom);

    CheckDlgButton(pane, IDC_RENDER_SEPARATE_TRACKS, BST_CHECKED);
    SendMessageW(pane, WM_COMMAND, MAKEWPARAM(IDC_RENDER_SEPARATE_TRACKS, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(pane, IDC_RENDER_SEPARATE_TRACKS)));
    EXPECT_TRUE(RenderDlgTest_Shown(folder));
    EXPECT_TRUE(RenderDlgTest_Shown(label));
    EXPECT_FALSE(RenderDlgTest_Shown(GetDlgItem(dialog, edt1)));
    EXPECT_FALSE(RenderDlgTest_Shown(GetDlgItem(dialog, stc3)));

    auto* dlg = reinterpret_cast<tKVRENDERDLG*>(GetWindowLongPtrW(pane, DWLP_USER));
    ASSERT_NE(dlg, nullptr);
    const int edge = GetSystemMetrics(SM_CYEDGE);
    struct Cut {
      BOOL markers, loop;
      int last;
    } cuts[] = {{FALSE, TRUE, IDC_RENDER_LOOPONLY}, {FALSE, FALSE, IDC_RENDER_DESCRIPTION}};
    for (const Cut& c : cuts) {
      dlg->showMarkers = c.markers;
      dlg->showLoopRegion = c.loop;
      RenderDlg_FitPane(pane, dlg);
      const RECT paneAt = RenderDlgTest_Rect(pane), lastAt = RenderDlgTest_Rect(GetDlgItem(pane, c.last));
      EXPECT_EQ(paneAt.bottom - paneAt.top, lastAt.bottom - paneAt.top + edge + 8) << c.last;
    }
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
  };
  RenderDlg_SetDialogShow(RenderDlgTest_RealShow);
  tKVRENDERDESC desc{};
  desc.mixerType = 1;
  BOOL separate = FALSE;
  EXPECT_NE(RenderDlg_Run(nullptr, nullptr, &desc, &separate), 0);
  EXPECT_TRUE(driven) << "the dialog never showed its pane";
}

// The type list's entry whose name starts with `name`, chosen as the user
// does; false when there is none.
bool RenderDlgTest_ChooseType(HWND dialog, const char16_t* name) {
  HWND types = GetDlgItem(dialog, cmb1);
  const LRESULT row = SendMessageW(types, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
  if (row < 0) return false;
  SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
  return true;
}

std::vector<std::u16string> RenderDlgTest_Templates(HWND pane) {
  std::vector<std::u16string> out;
  HWND list = GetDlgItem(pane, IDC_RENDER_TEMPLATE);
  for (LRESULT i = 0, n = SendMessageW(list, CB_GETCOUNT, 0, 0); i < n; ++i) {
    WCHAR name[260] = {};
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name));
    out.push_back(name);
  }
  return out;
}

// The template editor's settings page: the bit rate set to 320 kbps, then
// OK. Recorded: whether the editor showed with the page.
bool g_renderDlgEditorSeen = false;
void CALLBACK RenderDlgTest_InEditor(HWND, UINT, UINT_PTR id, DWORD) {
  HWND editor = GetActiveWindow();
  WCHAR caption[64] = {};
  GetWindowTextW(editor, caption, 64);
  if (std::u16string(caption) != u"Custom Template") return;  // not up yet
  KillTimer(nullptr, id);
  HWND page = FindWindowExW(GetDlgItem(editor, 305), nullptr, u"KV.AvSettingsPage", nullptr);
  HWND bitRate = page ? GetDlgItem(page, 101) : nullptr;
  const LRESULT row = bitRate ? SendMessageW(bitRate, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                             reinterpret_cast<LPARAM>(u"320 kbps"))
                              : -1;
  g_renderDlgEditorSeen = row >= 0;
  if (row >= 0) {
    SendMessageW(bitRate, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(101, CBN_SELCHANGE), reinterpret_cast<LPARAM>(bitRate));
  }
  SendMessageW(editor, WM_COMMAND, MAKEWPARAM(row >= 0 ? IDOK : IDCANCEL, BN_CLICKED), 0);
}

// MP3 lists its four templates and offers "Custom...", whose editor shows
// the renderer's page; OK there lists the changed settings as a template of
// their own, chosen. MP4 has no template until one is made and still offers
// its page; WAV has no page to offer.
TEST_F(RenderDlgRun, EachTypeListsItsTemplatesAndCustomOpensTheRenderersPage) {
  g_kvPrefs.renderAsClass = -1;
  bool driven = false;
  g_renderDlgDrive = [&](HWND dialog, HWND pane) {
    driven = true;
    auto* dlg = reinterpret_cast<tKVRENDERDLG*>(GetWindowLongPtrW(pane, DWLP_USER));
    HWND custom = GetDlgItem(pane, IDC_RENDER_CUSTOM);
    EXPECT_FALSE(IsWindowEnabled(custom)) << "the WAV type has no settings page";

    ASSERT_TRUE(RenderDlgTest_ChooseType(dialog, u"MP4"));
    EXPECT_TRUE(IsWindowEnabled(custom));
    EXPECT_TRUE(RenderDlgTest_Templates(pane).empty());

    ASSERT_TRUE(RenderDlgTest_ChooseType(dialog, u"MP3"));
    EXPECT_TRUE(IsWindowEnabled(custom));
    const std::vector<std::u16string> builtIn = {u"64 Kbps, 22,050 Hz, Mono", u"96 Kbps, 44,100 Hz, Stereo",
                                                 u"128 Kbps, 44,100 Hz, Stereo", u"192 Kbps, 44,100 Hz, Stereo"};
    EXPECT_EQ(RenderDlgTest_Templates(pane), builtIn);

    g_renderDlgEditorSeen = false;
    SetTimer(nullptr, 0, 10, RenderDlgTest_InEditor);
    SendMessageW(pane, WM_COMMAND, MAKEWPARAM(IDC_RENDER_CUSTOM, BN_CLICKED), reinterpret_cast<LPARAM>(custom));
    EXPECT_TRUE(g_renderDlgEditorSeen) << "the editor showed no settings page with the bit rates";
    const std::vector<std::u16string> listed = RenderDlgTest_Templates(pane);
    ASSERT_EQ(listed.size(), builtIn.size() + 1);
    EXPECT_EQ(dlg->chosenTemplate, 4) << "the template made in the editor is chosen";
    EXPECT_TRUE(g_renderDlgAsked.empty()) << "it suits the project";
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
  };
  RenderDlg_SetDialogShow(RenderDlgTest_RealShow);
  tKVRENDERDESC desc{};
  desc.mixerType = 1;
  BOOL separate = FALSE;
  EXPECT_NE(RenderDlg_Run(nullptr, nullptr, &desc, &separate), 0);
  EXPECT_TRUE(driven) << "the dialog never showed its pane";
}

}  // namespace
