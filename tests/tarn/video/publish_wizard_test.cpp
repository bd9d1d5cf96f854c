// Publishing through the fixture site's components (a site that publishes
// into a folder): start-up, the wizard scripted through its dialog, the
// render it runs, the reuse offer, the four-second preview, the limits,
// the refusal of a file of the user's, Get Media from the Web and the
// message of each network error.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/appglobals.h"
#include "host/job.h"
#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "platform/registry/registry_store.h"
#include "platform/shell/shellexec.h"
#include "platform/unicode.h"
#include "platform/window/dialog.h"
#include "platform/window/hooks.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "prefs/prefs.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/render.h"
#include "project/buses.h"
#include "project/render_request.h"
#include "shell/appstate.h"
#include "tests/tarn/project/render_suite_env.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/language/tokens.h"
#include "tarnk/core/startup/kernelstate.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/summary.h"
#include "tests/tarn/shell/shell_support.h"
#include "tests/tarn/tarnk/media/fileio/fileio_test_util.h"
#include "tracks/track.h"
#include "video/publish_filecheck.h"
#include "video/publish_host.h"
#include "video/publish_wizard.h"

namespace publish_wizard_test {

// Drives the publishing host and its wizard from start-up to published file, against fixture
// components that log their calls and store what they receive in a folder. Each test gets a fresh
// project fed with silence, and steers the components through environment variables and a
// restrictions file. As the modal wizard appears, a window hook copies its texts and runs the
// test's callback, which posts clicks for the dialog to handle. Tests then compare message boxes,
// opened source streams, the call log and the files left behind. The globals link the plain
// callbacks to the tests, so SetUp must reset them before each one.
constexpr char kWave[] = "{BB9E52AD-A6A5-11D3-8CCB-00AA006BA2BA}";
// The same id as kWave in binary form: the text goes into the site's XML, this one looks up the
// renderer class. The two must stay equal.
constexpr GUID kWaveId = {0xBB9E52AD, 0xA6A5, 0x11D3, {0x8C, 0xCB, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}};
// Project times and stream positions count ten million units to the second.
constexpr LONGLONG kSecond = 10000000;
// The characters are packed low byte first: 0x49 is I, 0x4E is N, 0x41 is A and 0x4D is M. The
// tags in the metadata test follow the same rule.
constexpr DWORD kTitleTag = 0x4D414E49;  // "INAM"

// Every read the render makes: where it started and how long it was asked.
struct SourceRead {
  LONGLONG start, length;
};
// Gains one entry when a stream is opened, not for each block read from it, so the tests use its
// size to tell whether a render took place.
std::vector<SourceRead> g_reads;

// An endless source of silence. Only ReadFrames yields data; the queries it can't answer return
// E_NOTIMPL.
class SilentStream final : public PlatComObject<IKvReadAudioStream> {
 public:
  explicit SilentStream(WORD blockAlign) : block_(blockAlign) {}
  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD* l) override { return *l = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetFrameLength(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX*, DWORD, DWORD*, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TestFormat(const WAVEFORMATEX*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFormatPointer(DWORD_PTR, const WAVEFORMATEX**, DWORD_PTR) override { return E_NOTIMPL; }
  // Ignores the position and always delivers the full count, so the stream never signals an end
  // and the length of a render must come from its request. The buffer must hold frames times the
  // block size in bytes.
  HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG, void* buffer, DWORD frames, DWORD* read) override {
    std::memset(buffer, 0, static_cast<size_t>(frames) * block_);
    *read = frames;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFileSpan(LONGLONG*, LONGLONG*, HANDLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CloseFileHandle(HANDLE) override { return E_NOTIMPL; }

 private:
  WORD block_;
};

// The stream source installed by SetUp. It notes the span asked for, then hands the caller a new
// stream whose block size comes from the requested format, so that ReadFrames clears the right
// number of bytes.
HRESULT Silence(tKVPROJECT*, LONG, DWORD, LONGLONG start, LONGLONG length, const WAVEFORMATEX* format,
                IKvReadAudioStream** out) {
  g_reads.push_back({start, length});
  *out = new SilentStream(format->nBlockAlign);
  return S_OK;
}

// A bus of the project's mixer: the render asks only that the main bus is there.
class WizardBus final : public PlatComObject<IKVMixerIn> {};

// What the wizard's dialog shows, and what the test does once it shows.
struct WizardSeen {
  std::u16string caption;
  std::u16string templateText;
  std::u16string fileEntry;
  bool projectRoute = false;
};
// Overwritten each time a wizard is shown, so after several publishes it describes the latest one.
WizardSeen g_seen;
// Runs inside the hook while the dialog is still being shown; it should post its clicks rather
// than act at once.
std::function<void(HWND)> g_onWizard;
// The wizard shown last, kept so that RecordOpen can close it.
HWND g_wizard = nullptr;
HHOOK g_hook = nullptr;

// Sees messages sent to windows before their own procedures do. It takes its snapshot when the
// wizard is about to appear, then lets the test queue its clicks.
LRESULT CALLBACK WizardHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
  // The code is tested first because lParam points to a message only for HC_ACTION. A nonzero
  // wParam means shown rather than hidden, and the templates control tells the wizard from other
  // windows.
  if (code == HC_ACTION && m->message == WM_SHOWWINDOW && m->wParam && GetDlgItem(m->hwnd, KVPUBLISH_TEMPLATES)) {
    g_wizard = m->hwnd;
    WCHAR text[600] = {};
    GetWindowTextW(m->hwnd, text, 600);
    g_seen.caption = text;
    // Emptied before each query so that a control that yields no text can't appear to hold the
    // previous one.
    text[0] = 0;
    GetDlgItemTextW(m->hwnd, KVPUBLISH_TEMPLATES, text, 600);
    g_seen.templateText = text;
    text[0] = 0;
    GetDlgItemTextW(m->hwnd, KVPUBLISH_FILES, text, 600);
    g_seen.fileEntry = text;
    g_seen.projectRoute = IsDlgButtonChecked(m->hwnd, KVPUBLISH_RADIO_PROJECT) == BST_CHECKED;
    if (g_onWizard) g_onWizard(m->hwnd);
  }
  return CallNextHookEx(g_hook, code, wParam, lParam);
}

// Posts instead of sending, so the command waits until the dialog runs its message loop, and
// several clicks are handled in the order they were made.
void Click(HWND dialog, int id) { PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(id), 0); }

// What the preview hands to the desktop's opener.
std::vector<std::string> g_opened;
// Stands in for the desktop's player. The preview test queues no closing click of its own, so the
// cancel posted here is what ends the modal wizard and lets the publish call return.
int RecordOpen(const char* const* argv) {
  g_opened.push_back(argv[1] ? argv[1] : "");
  if (g_wizard) Click(g_wizard, IDCANCEL);
  return 0;
}

// The registry and the saved template are shared by the whole suite; the project, folders, host
// and hooks are made anew for each test.
class PublishWizardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IKvFileIOManager* m = nullptr;
    ASSERT_EQ(render_test::RenderSuite_Begin(&registry_, &m), S_OK);
    // The WAV writer has no templates of its own: the site's list offers
    // the one saved here.
    IKvRenderFileClass* wave = nullptr;
    ASSERT_EQ(m->GetRendererClassById(&wave, &kWaveId), S_OK);
    fileio_test::SaveTemplateAs(m, wave, u"705 kbps, 44,100 Hz, Mono", 44100);
    wave->Release();
    m->Release();
  }
  static void TearDownTestSuite() {
    render_test::RenderSuite_End(&registry_);
  }

  // Builds the program state a publish relies on: language, settings, job thread, temporary folder
  // and a current project with a track and buses. The shell fixture comes first and is the last to
  // go in TearDown.
  void SetUp() override {
    fixture_ = std::make_unique<shell_test::ShellFixture>();
    tKVAPPSTATE& s = App_State();
    ASSERT_EQ(KvLang_Open(&lang_, GetModuleHandleW(nullptr), 0, 0), S_OK);
    s.lang = lang_;
    ASSERT_EQ(KvMetric_Open(&s.root, u"TARN Publish Test", KVKERNEL_VERSION, nullptr), S_OK);
    lstrcpynW(s.displayName, u"Halvern TARN Pro", 64);
    KvPrintF_AddToken(u"AppName", u"TARN Pro");
    ASSERT_TRUE(Job_StartThread(nullptr));
    std::filesystem::create_directories(dir_.file("temp"));
    std::filesystem::create_directories(dir_.file("site"));
    App_SetTempFolder(dir_.winPath("temp").c_str());
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    // The project's name shows up in the output: song.trn renders to song1.wav.
    lstrcpynW(project_->filePath, dir_.winPath("song.trn").c_str(), KVPROJECT_PATHCHARS);
    project_->untitled = 0;
    // The preview, duration limit and render length tests all depend on these ten seconds.
    project_->lengthTime = 10 * kSecond;
    KvSummary_SetItem(Project_GetSummaryInfo(project_), kTitleTag, u"Ramp");
    // Something to render: an audio track, and the preview and main buses.
    tKVTRACK* track = nullptr;
    ASSERT_EQ(Track_Create(project_, &track, KVSTREAM_AUDIO), S_OK);
    KvList_InsertPtr(project_->tracks, -1, track);
    ASSERT_EQ(KvList_CreateExZ(&buses_, sizeof(void*), 4, 4, 0, 0, 0, 0), S_OK);
    KvList_InsertPtr(buses_, -1, previewBus_);
    KvList_InsertPtr(buses_, -1, mainBus_);
    // The project's own list is set aside and put back before the project is destroyed, so the
    // project never owns the test's list.
    savedBuses_ = project_->audioConfig.buses;
    project_->audioConfig.buses = buses_;
    Project_SetCurrent(project_);
    s.project = project_;
    Render_SetStreamSource(Silence);
    g_reads.clear();
    g_opened.clear();
    g_seen = WizardSeen{};
    g_onWizard = nullptr;
    g_wizard = nullptr;
    g_kvPrefs.renderLoopOnly = FALSE;
    setenv("PUBLISHSITE_DIR", dir_.file("site").c_str(), 1);
    // With WAV as the only enabled format, the template saved for the suite is what the wizard has
    // to offer.
    Restrict("<site><enabledformats><format><id>" + std::string(kWave) + "</id></format></enabledformats></site>");
    g_hook = SetWindowsHookExW(WH_CALLWNDPROC, WizardHook, nullptr, 0);
    // Keeps a preview from starting a real player and records the path instead.
    oldLauncher_ = Plat_SetShellLauncher(RecordOpen);
  }
  // Takes things down roughly in reverse. Running jobs must finish before the stream source, buses
  // and project they may use are removed.
  void TearDown() override {
    Plat_SetShellLauncher(oldLauncher_);
    UnhookWindowsHookEx(g_hook);
    g_onWizard = nullptr;
    Job_WaitAll();
    Job_StopThread(nullptr);
    // The wizard remembers its last render between publishes; without the reset, one test's file
    // could be offered in the next.
    PublishWizard_Reset();
    // Null here when a test never called Start, as in the metadata test.
    PublishHost_Destroy(host_);
    Render_SetStreamSource(nullptr);
    // Environment variables belong to the process and would otherwise carry over into the next
    // test.
    for (const char* name : {"PUBLISHSITE_DIR", "PUBLISHSITE_FAIL", "PUBLISHSITE_RESTRICTIONS", "PUBLISHSITE_NAME",
                             "PUBLISHSITE_DOWNLOADS"})
      unsetenv(name);
    project_->audioConfig.buses = savedBuses_;
    KvList_Destroy(buses_);
    previewBus_->Release();
    mainBus_->Release();
    // Destroys the project the program state holds at the end, after detaching it so that nothing
    // current points to a destroyed project.
    tKVPROJECT* current = App_State().project;
    Project_SetCurrent(nullptr);
    App_State().project = nullptr;
    if (current) Project_Destroy(current, 0);
    App_SetTempFolder(nullptr);
    KvMetric_Close(App_State().root);
    App_State().root = nullptr;
    App_State().lang = nullptr;
    KvLang_Close(lang_);
    fixture_.reset();
  }

  // Replaces the whole set of restrictions. It also works after Start, because the site is asked
  // for them again at each publish.
  void Restrict(const std::string& xml) {
    ASSERT_TRUE(tarn_test::WriteFile(dir_.file("restrictions.xml"), xml));
    setenv("PUBLISHSITE_RESTRICTIONS", dir_.file("restrictions.xml").c_str(), 1);
  }
  // Left to each test instead of SetUp, so that a failure can be scripted first. The host is
  // stored before it starts, which lets TearDown destroy it even when the start fails.
  HRESULT Start() {
    host_ = PublishHost_Create();
    return PublishHost_StartFrom(host_, Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/publish").c_str());
  }
  std::string Log() { return tarn_test::ReadFile(dir_.file("site/calls.log")); }
  // Lists every box since the last clear, in the order shown, so a test with several steps must
  // clear the list or count on.
  std::vector<std::u16string> BoxTexts() {
    std::vector<std::u16string> texts;
    for (const shell_test::Box& b : shell_test::Boxes()) texts.push_back(b.text);
    return texts;
  }
  // The files the site received (its own files left out).
  std::vector<std::string> Published() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("site"))) {
      // Comparing the position of the last ".wav" with the length minus four keeps only names that
      // end in it. For song1.wav both are 5; for song1.wav.meta they are 5 and 10, so the metadata
      // file is left out.
      const std::string name = e.path().filename().string();
      if (name.rfind(".wav") == name.size() - 4) names.push_back(name);
    }
    return names;
  }
  HWND Frame() const { return App_State().frameWindow; }

  static inline tarn_test::TempDir* registry_ = nullptr;
  std::unique_ptr<shell_test::ShellFixture> fixture_;
  // Holds the temporary renders, the site's folder and the restrictions, so files of one test
  // never meet those of another.
  tarn_test::TempDir dir_;
  HKVLANG lang_ = nullptr;
  tKVPROJECT* project_ = nullptr;
  CPublishHost* host_ = nullptr;
  PLAT_SHELL_LAUNCHER oldLauncher_ = nullptr;
  tKVLIST* buses_ = nullptr;
  tKVLIST* savedBuses_ = nullptr;
  // The test keeps the reference each bus is created with and releases it in TearDown, once the
  // list is gone.
  WizardBus* previewBus_ = new WizardBus();
  WizardBus* mainBus_ = new WizardBus();
};

// The publishing component first, told the program's language, settings
// and version; then the net-media component; a failing start leaves the
// component null and the commands say so.
TEST_F(PublishWizardTest, StartUpMakesBothComponentsInOrder) {
  ASSERT_EQ(Start(), S_OK);
  ASSERT_NE(host_->publisher, nullptr);
  ASSERT_NE(host_->netMedia, nullptr);
  EXPECT_EQ(PublishHost_Get(), host_);
  const std::string init = "Initialize Software\\Halvern Media Software\\TARN Pro\\5.0 | Halvern TARN Pro key\n";
  const std::string log = Log();
  // The order differs between the two: the publisher gets its language before Initialize, the
  // net-media component after it.
  const std::string expected = "publish SetLanguage " + std::to_string(KvLang_GetLCID(lang_)) + "\npublish " + init +
                               "publish SetHostVersion 5.0.265\nnetmedia " + init + "netmedia SetLanguage " +
                               std::to_string(KvLang_GetLCID(lang_)) + "\nnetmedia SetHostVersion 5.0.265\n";
  // Only the beginning is compared, so further log lines may follow.
  EXPECT_EQ(log.substr(0, expected.size()), expected);
  WCHAR text[MAX_PATH];
  // The return value is the text's length without its terminator: "Publish to Fixture Site..." has
  // 26 characters.
  EXPECT_EQ(PublishHost_CommandText(text, MAX_PATH), 26);
  EXPECT_EQ(std::u16string(text), u"Publish to Fixture Site...");
}

TEST_F(PublishWizardTest, AComponentThatFailsToStartStaysAbsent) {
  setenv("PUBLISHSITE_FAIL", "publish.Initialize=0x80004005", 1);
  EXPECT_EQ(Start(), E_FAIL);
  EXPECT_EQ(host_->publisher, nullptr);
  EXPECT_EQ(host_->netMedia, nullptr);
  EXPECT_EQ(Log().find("netmedia"), std::string::npos) << "the net-media component was tried";
  EXPECT_EQ(PublishHost_Get(), host_) << "the host serves the wizard whatever the outcome";
  // The three commands run without their components; each must show one box and return. Publish
  // and Setup share a message.
  PublishHost_Publish(host_, Frame());
  PublishHost_Setup(host_, Frame());
  MediaFiles_OpenDlg(host_, Frame());
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"The publishing component failed to initialize.",
                                                     u"The publishing component failed to initialize.",
                                                     u"Download Media component failed to initialize."}));
  WCHAR text[MAX_PATH];
  PublishHost_CommandText(text, MAX_PATH);
  EXPECT_EQ(std::u16string(text), u"Publish...");
  // A folder without the components.
  CPublishHost* none = PublishHost_Create();
  // This folder is never created, and the result differs from that of a component that loads but
  // fails: KVERR_FILEOPEN instead of E_FAIL.
  EXPECT_EQ(PublishHost_StartFrom(none, dir_.winPath("nothing").c_str()), KVERR_FILEOPEN);
  // TearDown destroys only host_, so this second host is destroyed here.
  PublishHost_Destroy(none);
}

// Each network error the components answer has its message; other
// failures show none.
TEST_F(PublishWizardTest, EachNetworkErrorHasItsMessage) {
  ASSERT_EQ(Start(), S_OK);
  // The fixture's script: "Method=0x<result>" pairs joined by commas.
  auto fail = [](const char* method, HRESULT code) {
    char text[48];
    std::snprintf(text, sizeof text, "%s=0x%08X", method, static_cast<unsigned>(code));
    return std::string(text);
  };
  struct Row {
    std::string script;
    std::vector<std::u16string> boxes;
  };
  const Row rows[] = {
      {fail("Setup", KVERR_NOINTERNET),
       {u"TARN Pro did not detect an Internet connection. Please connect to the Internet and try again."}},
      {fail("Setup", KVERR_NOSERVER), {u"TARN Pro was unable to connect to the server.  Please try again later."}},
      {fail("Setup", KVERR_NOPUBLISHSITES), {u"There are no publishing sites currently available."}},
      {fail("Run", KVERR_NOMEDIASITES), {u"There are no media sites currently available."}},
      {fail("Setup", E_FAIL) + "," + fail("Run", E_FAIL), {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.script);
    // The script is changed after Start, so each row takes effect on the next call into the
    // component.
    setenv("PUBLISHSITE_FAIL", r.script.c_str(), 1);
    shell_test::Boxes().clear();
    // Searching backwards from position 0 tests for a prefix: scripts that begin with Run go to
    // Get Media, the others to Publish.
    if (r.script.rfind("Run", 0) == 0) MediaFiles_OpenDlg(host_, Frame());
    else PublishHost_Publish(host_, Frame());
    EXPECT_EQ(BoxTexts(), r.boxes);
    // The log grows over all rows, so this also covers the rows before. A failed Setup must end
    // the publish before the site's limits are fetched.
    EXPECT_EQ(Log().find("GetRestrictions"), std::string::npos) << "the wizard ran after a failed setup";
  }
}

// Next renders the project in the chosen format and the site receives the
// file with the project's metadata.
TEST_F(PublishWizardTest, PublishingRendersIntoTheSitesFolder) {
  ASSERT_EQ(Start(), S_OK);
  g_onWizard = [](HWND dialog) { Click(dialog, IDOK); };
  PublishHost_Publish(host_, Frame());
  EXPECT_EQ(g_seen.caption, u"Publish to Fixture Site");
  EXPECT_TRUE(g_seen.projectRoute);
  EXPECT_NE(g_seen.templateText.find(u"Best Quality"), std::u16string::npos) << Plat_ToUtf8(g_seen.templateText);
  EXPECT_TRUE(BoxTexts().empty()) << Plat_ToUtf8(BoxTexts().empty() ? u"" : BoxTexts()[0]);
  ASSERT_EQ(Published(), std::vector<std::string>{"song1.wav"});
  ASSERT_EQ(g_reads.size(), 1u);
  EXPECT_EQ(g_reads[0].start, 0);
  EXPECT_EQ(g_reads[0].length, 10 * kSecond);
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("site/song1.wav.meta")), "title\u00A7Ramp\u00C4");
  const std::string log = Log();
  EXPECT_LT(log.find("publish Setup"), log.find("publish GetRestrictions"));
  EXPECT_LT(log.find("publish GetRestrictions"), log.find("publish Publish"));
  // The site gets a copy and the temporary render stays behind, which is what makes the later
  // offer to reuse it possible.
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("site/song1.wav")), tarn_test::ReadFile(dir_.file("temp/song1.wav")));
}

// An unchanged project and the same choice offer the last render again; a
// change of the loop-only setting is a change.
TEST_F(PublishWizardTest, AnUnchangedProjectOffersTheLastRender) {
  ASSERT_EQ(Start(), S_OK);
  g_onWizard = [](HWND dialog) { Click(dialog, IDOK); };
  PublishHost_Publish(host_, Frame());
  ASSERT_EQ(g_reads.size(), 1u);
  // Yes accepts the kept file, so the second publish must reach the site without opening a stream.
  shell_test::SetBoxAnswer(IDYES);
  PublishHost_Publish(host_, Frame());
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].rfind(u"The project has not changed since you last attempted to publish", 0), 0u);
  EXPECT_EQ(g_reads.size(), 1u) << "the file was rendered again";
  auto published = [&] {
    const std::string log = Log();
    size_t n = 0;
    // Counts the Publish calls in the log, stepping one character past each match so the same one
    // isn't found twice.
    for (size_t at = log.find("publish Publish "); at != std::string::npos; at = log.find("publish Publish ", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(published(), 2u) << "the kept file was not published again";
  g_kvPrefs.renderLoopOnly = TRUE;
  PublishHost_Publish(host_, Frame());
  // Still the one box from the second publish: the changed setting makes the kept render stale, so
  // a new one is made without asking.
  EXPECT_EQ(BoxTexts().size(), 1u) << "a changed setting asked again";
  ASSERT_EQ(g_reads.size(), 2u);
  EXPECT_EQ(g_reads[1].length, 10 * kSecond) << "an empty loop region renders the whole project";
  EXPECT_EQ(published(), 3u);
  // The render it replaced is gone: one temporary file is left.
  size_t renders = 0;
  // Each comparison adds 0 or 1, which counts the WAV files in the temporary folder.
  for (const auto& e : std::filesystem::directory_iterator(dir_.file("temp"))) renders += e.path().extension() == ".wav";
  EXPECT_EQ(renders, 1u);
}

// Preview Now renders four seconds from the middle into "__@TempMedia@"
// and opens it with the desktop's player.
TEST_F(PublishWizardTest, PreviewRendersFourSecondsFromTheMiddle) {
  ASSERT_EQ(Start(), S_OK);
  g_onWizard = [](HWND dialog) { Click(dialog, KVPUBLISH_PREVIEW); };
  PublishHost_Publish(host_, Frame());
  ASSERT_EQ(g_reads.size(), 1u);
  // The four seconds are centred in ten: (10 - 4) / 2 = 3, so the preview covers seconds 3 to 7.
  EXPECT_EQ(g_reads[0].start, 3 * kSecond);
  EXPECT_EQ(g_reads[0].length, 4 * kSecond);
  ASSERT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(std::filesystem::path(g_opened[0]).filename().string(), "__@TempMedia@1.wav");
  // The file must outlive the wizard, since a player may still be reading it.
  EXPECT_TRUE(std::filesystem::exists(g_opened[0]));
  EXPECT_TRUE(Published().empty()) << "a preview published";
  // A short project previews all of itself.
  project_->lengthTime = 2 * kSecond;
  PublishHost_Publish(host_, Frame());
  // Two seconds are less than the preview's four, so it starts at 0 and is cut to the project's
  // length.
  ASSERT_EQ(g_reads.size(), 2u);
  EXPECT_EQ(g_reads[1].start, 0);
  EXPECT_EQ(g_reads[1].length, 2 * kSecond);
}

// The site's duration is checked before rendering, its size after.
TEST_F(PublishWizardTest, TheSitesLimitsStopThePublish) {
  ASSERT_EQ(Start(), S_OK);
  // A refused publish leaves the wizard open. The cancel queued behind Next closes it, and without
  // it the publish call would not return.
  g_onWizard = [](HWND dialog) {
    Click(dialog, IDOK);
    Click(dialog, IDCANCEL);
  };
  Restrict("<site><audiomedia><maxtimeduration>0:00:05</maxtimeduration></audiomedia></site>");
  PublishHost_Publish(host_, Frame());
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"The project is too long.  Try to shorten your selection."});
  // Ten seconds against a limit of five can be judged from the project alone, so no stream is
  // opened.
  EXPECT_TRUE(g_reads.empty());
  shell_test::Boxes().clear();
  Restrict("<site><audiomedia><maxfilesize>1000</maxfilesize></audiomedia></site>");
  PublishHost_Publish(host_, Frame());
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].rfind(u"Your selection is too large for publishing.", 0), 0u);
  // The size is known only once the file exists, so one render takes place, yet nothing reaches
  // the site.
  EXPECT_EQ(g_reads.size(), 1u);
  EXPECT_TRUE(Published().empty());
}

// A file of the user's is checked against the site before it is published;
// a refusal says why and keeps the wizard open.
TEST_F(PublishWizardTest, AFileOfTheUsersIsCheckedWithTheSitesName) {
  ASSERT_EQ(Start(), S_OK);
  // One second of 8 kHz mono 8-bit: a little over 64 kbps.
  std::string wav = "RIFF";
  // RIFF numbers are stored low byte first, whatever the machine's own order.
  auto le32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>(v >> (8 * i))); };
  auto le16 = [&](uint16_t v) { wav.push_back(static_cast<char>(v)); wav.push_back(static_cast<char>(v >> 8)); };
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
  // the data header make 36, plus 8000 samples.
  le32(36 + 8000);
  wav += "WAVEfmt ";
  le32(16);
  le16(1);
  le16(1);
  le32(8000);
  // Bytes per second: 8000 frames of one byte each. That is 64 kbps for the samples, and the 44
  // header bytes lift the file's average to about 64.4.
  le32(8000);
  le16(1);
  le16(8);
  wav += "data";
  le32(8000);
  // Samples of 8 bits are unsigned, so silence is the midpoint 0x80 and not zero.
  wav += std::string(8000, '\x80');
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("mine.wav"), wav));
  struct Row {
    std::string xml;
    std::u16string box;  // empty: published
  };
  const std::u16string tail = u" kbps for this media format. Please choose another file or re-encode this file at a bitrate allowed by the site.";
  // The rows also fix the wording of the range: two bounds read "70 - 128", equal bounds a single
  // "96", and a missing minimum counts as 0. A minimum of 60 with no maximum lets the file pass.
  const Row rows[] = {
      {"<site><audiomedia><minbitrate>70</minbitrate><maxbitrate>128</maxbitrate></audiomedia></site>",
       u"This file has a bitrate that is too low. Fixture Site, where you want to publish allows files with bitrates of 70 - 128" + tail},
      {"<site><audiomedia><minbitrate>96</minbitrate><maxbitrate>96</maxbitrate></audiomedia></site>",
       u"This file has a bitrate that is too low. Fixture Site, where you want to publish allows files with bitrates of 96" + tail},
      {"<site><audiomedia><maxbitrate>32</maxbitrate></audiomedia></site>",
       u"This file has a bitrate that is too high. Fixture Site, where you want to publish allows files with bitrates of 0 - 32" + tail},
      {"<site><disabledformats><format><id>" + std::string(kWave) + "</id></format></disabledformats></site>",
       u"File is not the proper format for publishing."},
      {"<site><audiomedia><minbitrate>60</minbitrate></audiomedia></site>", u""},
  };
  g_onWizard = [](HWND dialog) {
    // Setting the radio button doesn't notify the dialog, so the click posted next tells it that
    // the route has changed.
    CheckRadioButton(dialog, KVPUBLISH_RADIO_PROJECT, KVPUBLISH_RADIO_FILE, KVPUBLISH_RADIO_FILE);
    Click(dialog, KVPUBLISH_RADIO_FILE);
    Click(dialog, IDOK);
    Click(dialog, IDCANCEL);
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.xml);
    shell_test::Boxes().clear();
    Restrict(r.xml);
    // Puts the user's file into the wizard's file entry, which shows its name without the folder.
    PublishWizard_SetLastRender(dir_.winPath("mine.wav").c_str());
    PublishHost_Publish(host_, Frame());
    EXPECT_EQ(g_seen.fileEntry, u"mine.wav");
    if (r.box.empty()) {
      EXPECT_TRUE(BoxTexts().empty());
      // The site's folder isn't emptied between rows, so the row that publishes has to stay last;
      // the refused rows expect no files at all.
      EXPECT_EQ(Published(), std::vector<std::string>{"mine.wav"});
    } else {
      EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{r.box});
      EXPECT_TRUE(Published().empty());
    }
  }
  // Renders the wizard makes may be deleted when replaced, but a file chosen by the user must
  // survive both refusal and publishing.
  EXPECT_TRUE(std::filesystem::exists(dir_.file("mine.wav"))) << "the user's file was deleted";
  EXPECT_TRUE(g_reads.empty());
}

// The media site is asked for the readable kinds from the last render
// folder; what it brings is opened only when it answers S_OK.
TEST_F(PublishWizardTest, MediaFromTheWebAsksForTheReadableKinds) {
  ASSERT_EQ(Start(), S_OK);
  std::filesystem::create_directories(dir_.file("downloads"));
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("downloads/clip.txt"), "not media"));
  setenv("PUBLISHSITE_DOWNLOADS", dir_.file("downloads").c_str(), 1);
  // The value 1 is S_FALSE, a success code that isn't S_OK, which stands for a partial download
  // here.
  setenv("PUBLISHSITE_FAIL", "RunResult=0x1", 1);
  MediaFiles_OpenDlg(host_, Frame());
  const std::string log = Log();
  const size_t run = log.find("netmedia Run ");
  ASSERT_NE(run, std::string::npos);
  const std::string line = log.substr(run, log.find('\n', run) - run);
  // The closing bar makes each match exact: ".trn|" can't be satisfied by ".trn-zip|" or
  // ".trn-bak|".
  for (const char* ext : {".wav|", ".aif|", ".cda|", ".mid|", ".rmi|", ".trn-zip|", ".zip|", ".trn|", ".trn-bak|"})
    EXPECT_NE(line.find(ext), std::string::npos) << ext << " in " << line;
  EXPECT_EQ(line.find(".*|"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir_.file("site/downloaded/clip.txt")));
  EXPECT_TRUE(BoxTexts().empty()) << "a partial download was opened";
  // The folder is remembered, with a trailing backslash, even though the download wasn't opened.
  EXPECT_EQ(Plat_ToUtf8(g_kvPrefs.lastOpenFolder), Plat_ToUtf8(Plat_LinuxToWinPath(dir_.file("site/downloaded")) + u"\\"));
}

// The metadata the component reads: the four items present, in order.
TEST_F(PublishWizardTest, MetadataNamesWhatTheSummaryHolds) {
  WCHAR text[kPublishMetadataChars];
  EXPECT_EQ(PublishHost_BuildMetadata(nullptr, text, kPublishMetadataChars), E_FAIL);
  _summarylisttag* summary = Project_GetSummaryInfo(project_);
  // An empty title counts as absent: the call succeeds and gives an empty text, not a title item
  // without a value.
  KvSummary_SetItem(summary, kTitleTag, u"");
  ASSERT_EQ(PublishHost_BuildMetadata(project_, text, kPublishMetadataChars), S_OK);
  EXPECT_EQ(std::u16string(text), u"");
  KvSummary_SetItem(summary, 0x504F4349, u"2024 Us");  // ICOP
  KvSummary_SetItem(summary, 0x54524149, u"Band");     // IART
  KvSummary_SetItem(summary, kTitleTag, u"Song");
  ASSERT_EQ(PublishHost_BuildMetadata(project_, text, kPublishMetadataChars), S_OK);
  EXPECT_EQ(std::u16string(text), u"title\u00A7Song\u00C4artist\u00A7Band\u00C4copyright\u00A72024 Us\u00C4");
}

TEST(PublishWizardItems, ItemDataKeepsClassTemplateAndBest) {
  for (const LONG cls : {0, 1, 7})
    for (const LONG t : {0, 1, 999})
      for (const BOOL best : {FALSE, TRUE}) {
        // The starting values differ from every expected result, including the inverted flag, so
        // an output that unpacking fails to write is noticed.
        LONG c = -1, u = -1;
        BOOL b = !best;
        PublishWizard_UnpackItem(PublishWizard_PackItem(cls, t, best), &c, &u, &b);
        EXPECT_EQ(c, cls);
        EXPECT_EQ(u, t);
        EXPECT_EQ(b, best) << cls << " " << t;
      }
}

}  // namespace publish_wizard_test
