// The project-link launcher over media files written by an independent
// Python writer: links of this program, of another application, to a
// missing project, in the side file, and a project path that would break
// its argument; the Run Application dialog and the hand-off to a running
// instance. Nothing here starts a process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/window/modal.h"
#include "support/test_env.h"
#include "tarnk/browse/launchapp.h"
#include "tarnk/browse/launchdlg.h"

namespace launchapptest {

// Arguments: "path|window class|project path" each; an empty class writes
// no link at all.
const char* kLinkWriter = R"PY(
import struct, sys
def chunk(cid, data):
    return cid + struct.pack('<I', len(data)) + data + (b'\0' if len(data) & 1 else b'')
def z(s): return s.encode('utf-16-le') + b'\0\0'
for arg in sys.argv[1:]:
    path, cls, project = arg.split('|')
    fmt = struct.pack('<HHIIHH', 1, 1, 8000, 16000, 2, 16)
    body = chunk(b'fmt ', fmt) + chunk(b'data', b'\0' * 16)
    if cls:
        body += chunk(b'splv', struct.pack('<I', 0x01000100)) + chunk(b'splp', z(project))
        body += chunk(b'spcl', z('/openproj "%s" & rm -rf ~')) + chunk(b'spcc', z(cls))
    open(path, 'wb').write(b'RIFF' + struct.pack('<I', 4 + len(body)) + b'WAVE' + body)
)PY";

// The test folders' paths are plain ASCII.
std::string LaunchTest_Narrow(const std::u16string& w) { return std::string(w.begin(), w.end()); }

// What the test's frame saw of the dialog and of open requests, and how it
// answers them.
struct LaunchTestFrame {
  std::function<void(HWND)> onDialog;  // run once when the dialog idles
  std::u16string openProject;          // the project this frame has open
  std::vector<std::u16string> requests;
};
LaunchTestFrame g_launchFrame;

LRESULT CALLBACK LaunchTest_Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_ENTERIDLE && w == MSGF_DIALOGBOX && g_launchFrame.onDialog) {
    const auto step = std::move(g_launchFrame.onDialog);
    g_launchFrame.onDialog = nullptr;
    step(reinterpret_cast<HWND>(l));
    return 0;
  }
  if (msg == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
    if (data->dwData != 28) return 0;
    g_launchFrame.requests.emplace_back(static_cast<const char16_t*>(data->lpData));
    return g_launchFrame.requests.back() == g_launchFrame.openProject ? 1 : 0;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

std::u16string LaunchTest_Text(HWND dialog, int id) {
  WCHAR text[600] = {};
  GetDlgItemTextW(dialog, id, text, 600);
  return text;
}

class LaunchAppTest : public ::testing::Test {
 protected:
  // One run of the writer makes every file of the suite.
  static void SetUpTestSuite() {
    files = new tarn_test::TempDir();
    tarn_test::TempDir& dir = *files;
    tarn_test::WriteFile(dir.file("song.trn"), "project");
    tarn_test::WriteFile(dir.file("writer.py"), kLinkWriter);
    const std::string project = LaunchTest_Narrow(dir.winPath("song.trn"));
    const std::string gone = LaunchTest_Narrow(dir.winPath("gone.trn"));
    std::string cmd = tarn_test::PythonCommand() + " '" + dir.file("writer.py") + "'";
    for (const std::string& a :
         {dir.file("ours.wav") + "|Tarn.Class.Frame|" + project, dir.file("theirs.wav") + "|Other.Class.Main|" + project,
          dir.file("gone.wav") + "|Tarn.Class.Frame|" + gone, dir.file("plain.wav") + "||",
          dir.file("plain.wav.kvl") + "|Tarn.Class.Frame|" + project,
          dir.file("quote.wav") + "|Tarn.Class.Frame|" + project + "\" --evil"})
      cmd += " '" + a + "'";
    writerResult = std::system(cmd.c_str());
  }
  static void TearDownTestSuite() {
    delete files;
    files = nullptr;
  }
  void SetUp() override {
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = LaunchTest_Proc;
      wc.lpszClassName = u"Tarn.Class.Frame";
      RegisterClassW(&wc);
      registered = true;
    }
    frame = CreateWindowExW(0, u"Tarn.Class.Frame", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(frame);
    ASSERT_EQ(writerResult, 0);
  }
  void TearDown() override {
    Plat_ClearModalAnswers();
    g_launchFrame = LaunchTestFrame{};
    DestroyWindow(frame);
  }
  HRESULT Check(const char* name, DWORD flags, std::u16string* project = nullptr) {
    const std::u16string media = files->winPath(name);
    WCHAR buffer[260] = {u'x'};
    tKVLAUNCHAPPINFO info{};
    info.flags = flags;
    info.mediaPath = media.c_str();
    info.projectPath = buffer;
    info.projectPathChars = 260;
    const HRESULT hr = KvLaunchApp_ProjLink(frame, &info);
    if (project) *project = buffer;
    return hr;
  }
  HWND frame = nullptr;
  static tarn_test::TempDir* files;
  static int writerResult;
};
tarn_test::TempDir* LaunchAppTest::files;
int LaunchAppTest::writerResult;

TEST_F(LaunchAppTest, CheckOnlyCases) {
  const struct {
    const char* media;
    HRESULT result;
    bool named;
  } cases[] = {
      {"ours.wav", S_OK, true},
      {"theirs.wav", KVERR_PROJECTLINKSECURITY, true},   // another application's link is reported
      {"gone.wav", KVERR_PROJECTLINKMISSING, true},   // the project path is still handed out
      {"plain.wav", S_OK, true},                  // the side file's link
      {"quote.wav", KVERR_PROJECTLINKINVALID, true},    // would end its argument early
      {"missing.wav", KVERR_NOTFOUND, false},
  };
  for (const auto& c : cases) {
    std::u16string project;
    EXPECT_EQ(Check(c.media, KVLAUNCH_CHECKONLY, &project), c.result) << c.media;
    EXPECT_EQ(!project.empty(), c.named) << c.media;
  }
  // A link is followed only for this program's own window.
  tKVLAUNCHAPPINFO info{};
  const std::u16string media = files->winPath("ours.wav");
  info.flags = KVLAUNCH_CHECKONLY;
  info.mediaPath = media.c_str();
  EXPECT_EQ(KvLaunchApp_ProjLink(nullptr, &info), KVERR_PROJECTLINKSECURITY);
  EXPECT_EQ(KvLaunchApp_ProjLink(frame, nullptr), E_INVALIDARG);
}

// The Run Application dialog shows what would run for which project; its
// box's answer comes back whichever button ends it, and Cancel starts
// nothing.
TEST_F(LaunchAppTest, RunApplicationDialogShowsTheLaunchAndCancelStartsNothing) {
  const std::u16string project = files->winPath("song.trn");
  bool shown = false;
  g_launchFrame.onDialog = [&](HWND dialog) {
    shown = true;
    WCHAR caption[64] = {};
    GetWindowTextW(dialog, caption, 64);
    EXPECT_EQ(std::u16string(caption), u"Run Application");
    WCHAR program[260] = {};
    GetModuleFileNameW(nullptr, program, 260);
    EXPECT_EQ(LaunchTest_Text(dialog, KVLAUNCHDLG_PATH), program);
    EXPECT_EQ(LaunchTest_Text(dialog, KVLAUNCHDLG_ARGUMENTS), u"\"" + project + u"\"");
    EXPECT_EQ(LaunchTest_Text(dialog, KVLAUNCHDLG_OPENS), u"by reference");
    EXPECT_EQ(LaunchTest_Text(dialog, KVLAUNCHDLG_PROJECT), project);
    EXPECT_EQ(LaunchTest_Text(dialog, KVLAUNCHDLG_CLASS), u"Tarn.Class.Frame");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, KVLAUNCHDLG_CLASS)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, KVLAUNCHDLG_CREATOR)));  // the link names no creator
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, KVLAUNCHDLG_SECURITY)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, IDOK)));
    EXPECT_EQ(IsDlgButtonChecked(dialog, KVLAUNCHDLG_NOTAGAIN), static_cast<UINT>(BST_UNCHECKED));
    CheckDlgButton(dialog, KVLAUNCHDLG_NOTAGAIN, BST_CHECKED);
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  };
  const std::u16string media = files->winPath("ours.wav");
  tKVLAUNCHAPPINFO info{};
  info.flags = KVLAUNCH_ASK | KVLAUNCH_OFFERRUN;
  info.mediaPath = media.c_str();
  EXPECT_EQ(KvLaunchApp_ProjLink(frame, &info), S_FALSE);
  EXPECT_TRUE(shown);
  EXPECT_EQ(info.doNotShowAgain, 1);
  EXPECT_TRUE(g_launchFrame.requests.empty()) << "a declined launch asks no instance";

  // Only informing, the dialog has no Run: Enter ends nothing, Cancel ends it.
  g_launchFrame.onDialog = [&](HWND dialog) {
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDOK)));
    EXPECT_EQ(IsDlgButtonChecked(dialog, KVLAUNCHDLG_NOTAGAIN), static_cast<UINT>(BST_CHECKED));
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(IsWindow(dialog));
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  };
  info.flags = KVLAUNCH_ASK;
  EXPECT_EQ(KvLaunchApp_ProjLink(frame, &info), S_FALSE);
  // A scripted answer ends the dialog as Cancel does.
  Plat_PushModalAnswer(PlatModalKind::Dialog, 0);
  info.flags = KVLAUNCH_ASK | KVLAUNCH_OFFERRUN;
  EXPECT_EQ(KvLaunchApp_ProjLink(frame, &info), S_FALSE);
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::Dialog), 1);
}

// A running instance that has the project open takes it: the launch ends
// there with S_FALSE and starts nothing.
TEST_F(LaunchAppTest, AnInstanceWithTheProjectOpenTakesIt) {
  const std::u16string project = files->winPath("song.trn");
  g_launchFrame.openProject = project;
  EXPECT_EQ(Check("ours.wav", 0), S_FALSE);
  ASSERT_EQ(g_launchFrame.requests.size(), 1u);
  EXPECT_EQ(g_launchFrame.requests[0], project);
  // Checking asks no instance.
  EXPECT_EQ(Check("ours.wav", KVLAUNCH_CHECKONLY), S_OK);
  EXPECT_EQ(g_launchFrame.requests.size(), 1u);
}

}  // namespace launchapptest
