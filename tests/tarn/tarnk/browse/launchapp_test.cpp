// The project-link launcher over media files written by an independent
// Python writer: links of this program, of another application, to a
// missing project, in the side file, and a project path that would break
// its argument. Nothing here starts a process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/win32.h"
#include "platform/window/modal.h"
#include "support/test_env.h"
#include "tarnk/browse/launchapp.h"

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

LRESULT CALLBACK LaunchTest_Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) { return DefWindowProcW(hwnd, msg, w, l); }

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
    std::string cmd = "python3 '" + dir.file("writer.py") + "'";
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
      {"theirs.wav", KVLAUNCH_E_NOTOURS, true},   // another application's link is reported
      {"gone.wav", KVLAUNCH_E_NOPROJECT, true},   // the project path is still handed out
      {"plain.wav", S_OK, true},                  // the side file's link
      {"quote.wav", KVLAUNCH_E_BADLINK, true},    // would end its argument early
      {"missing.wav", KVLAUNCH_E_NOLINK, false},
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
  EXPECT_EQ(KvLaunchApp_ProjLink(nullptr, &info), KVLAUNCH_E_NOTOURS);
  EXPECT_EQ(KvLaunchApp_ProjLink(frame, nullptr), E_INVALIDARG);
}

TEST_F(LaunchAppTest, DeclinedQuestionStartsNothing) {
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDCANCEL);
  EXPECT_EQ(Check("ours.wav", KVLAUNCH_ASK | KVLAUNCH_OFFERRUN), S_FALSE);
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::MessageBox), 1);
  // Without the offer to run, the question only shows what would run.
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDOK);
  EXPECT_EQ(Check("ours.wav", KVLAUNCH_ASK), S_FALSE);
}

}  // namespace launchapptest
