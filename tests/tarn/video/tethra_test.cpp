// Export to a portable disc device, against the scripted device component
// registered by class id: the project's mix reaches the device as one
// tagged track, every result of the component ends in its own message, the
// component is always closed and the temporary file (a name of its own)
// always removed, and a cancel is never reported as a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/appglobals.h"
#include "platform/com/guid.h"
#include "platform/files/pathmap.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "platform/window/hooks.h"
#include "project/project.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/summary.h"
#include "tests/tarn/video/export_fixture.h"
#include "video/tethra.h"
#include "video/tethrasdk.h"

namespace {

using export_test::ExportTest;

std::u16string g_tethraShown;
std::u16string g_tethraTyped;
HHOOK g_tethraHook = nullptr;
bool g_tethraCancel = false;

// Reads the name the dialog proposes, types another and presses Export.
LRESULT CALLBACK TethraTest_Hook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && m->message == WM_SHOWWINDOW && m->wParam && GetDlgItem(m->hwnd, KVTETHRA_NAME)) {
    WCHAR text[260] = {};
    GetDlgItemTextW(m->hwnd, KVTETHRA_NAME, text, 260);
    g_tethraShown = text;
    SetDlgItemTextW(m->hwnd, KVTETHRA_NAME, g_tethraTyped.c_str());
    PostMessageW(m->hwnd, WM_COMMAND, g_tethraCancel ? IDCANCEL : IDOK, 0);
  }
  return CallNextHookEx(g_tethraHook, code, wParam, lParam);
}

void TethraTest_Register(REFCLSID clsid, const std::u16string& server) {
  WCHAR text[40];
  StringFromGUID2(clsid, text, 40);
  const std::u16string key = u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
  RegSetValueW(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, server.c_str(), 0);
}

void TethraTest_Unregister(REFCLSID clsid) {
  WCHAR text[40];
  StringFromGUID2(clsid, text, 40);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + std::u16string(text)).c_str());
}

class TethraExport : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    device_ = dir_.file("dev");
    std::filesystem::create_directories(device_ + "/device");
    setenv("TARN_TETHRA_FIXTURE", device_.c_str(), 1);
    temp_ = dir_.file("temp");
    std::filesystem::create_directories(temp_);
    App_SetTempFolder(Plat_LinuxToWinPath(temp_).c_str());
    const std::u16string server = Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/tethradevice.so");
    TethraTest_Register(CLSID_TethraManager, server);
    TethraTest_Register(CLSID_TethraConverter, server);
    g_tethraTyped = u"Night Drive";
    g_tethraCancel = false;
    g_tethraHook = SetWindowsHookExW(WH_CALLWNDPROC, TethraTest_Hook, nullptr, 0);
  }
  void TearDown() override {
    UnhookWindowsHookEx(g_tethraHook);
    TethraTest_Unregister(CLSID_TethraManager);
    TethraTest_Unregister(CLSID_TethraConverter);
    App_SetTempFolder(u"");
    unsetenv("TARN_TETHRA_FIXTURE");
    ExportTest::TearDown();
  }
  void Script(const std::string& lines) {
    ASSERT_TRUE(tarn_test::WriteFile(device_ + "/script", lines));
    std::filesystem::remove(device_ + "/log");
  }
  std::string Log() { return tarn_test::ReadFile(device_ + "/log"); }
  bool TempFolderEmpty() { return std::filesystem::is_empty(temp_); }

  std::string device_;
  std::string temp_;
};

TEST_F(TethraExport, TheMixReachesTheDeviceAsOneTaggedTrack) {
  const std::u16string title = u"Autumn Title";
  ASSERT_EQ(KvSummary_SetItem(Project_GetSummaryInfo(project_), 'I' | 'N' << 8 | 'A' << 16 | 'M' << 24, title.c_str()),
            S_OK);
  Script("transfer=ok\n");
  EXPECT_EQ(Tethra_ExportCommand(nullptr), S_OK);
  EXPECT_EQ(g_tethraShown, title) << "the project's title is proposed";
  EXPECT_TRUE(shell_test::Boxes().empty());
  const std::string wav = device_ + "/device/Night Drive.wav";
  ASSERT_TRUE(std::filesystem::exists(wav));
  // Two seconds of the project at 44,100 Hz, 16-bit stereo.
  std::string facts;
  for (const char* fact : {"-r", "-c", "-b", "-s"}) facts += export_test::Run(std::string("soxi ") + fact + " '" + wav + "'");
  EXPECT_EQ(facts, "44100\n2\n16\n88200\n");
  const std::string tags = tarn_test::ReadFile(device_ + "/device/Night Drive.tags");
  EXPECT_NE(tags.find("4615=Night Drive\n"), std::string::npos) << tags;
  const std::string log = Log();
  EXPECT_NE(log.find("bitrate 132000\n"), std::string::npos) << log;
  EXPECT_NE(log.find("transfer Night Drive|||\n"), std::string::npos) << log;
  EXPECT_NE(log.find("end\nclose\n"), std::string::npos) << log;
  EXPECT_TRUE(TempFolderEmpty()) << "the converted file is removed";
}

// Each result of the component ends in the message that says what went wrong.
TEST_F(TethraExport, EachResultOfTheDeviceGetsItsMessage) {
  const struct Case {
    const char* script;
    HRESULT result;
    const char16_t* message;
  } cases[] = {
      {"writeprotected=1\n", KVERR_TETHRAWRITEPROTECTED,
       u"The Pellacord media appears to be write protected. Please check the write-protect tab and try again."},
      {"medium=0\n", KVERR_TETHRANOMEDIA, u"there is no Pellacord is inserted"},
      {"tracks=256\n", KVERR_TETHRATOOMANYTRACKS, u"The maximum number of tracks allowed has been exceeded."},
      {"busy=1\n", KVERR_TETHRABUSY, u"locked or busy"},
      {"rates=64000,105000\n", KVERR_TETHRALP2, u"Marvo3 LP2 is not supported"},
      {"tracks=300\nbusy=1\n", KVERR_TETHRABUSY, u"locked or busy"},  // the last check that applies
      {"tracks=300\nrates=1\n", KVERR_TETHRALP2, u"Marvo3 LP2 is not supported"},
      {"ratesfail=1\n", KVERR_TETHRACOMMUNICATION, u"There was an error communicating with your Tethra device."},
      {"kinds=2,3\n", KVERR_TETHRACOMMUNICATION, u"There was an error communicating with your Tethra device."},
      {"init=80004005\n", KVERR_TETHRACOMMUNICATION, u"There was an error communicating with your Tethra device."},
      {"convert=fail\n", KVERR_TETHRACONVERT, u"There was an error converting the file."},
      {"free=1\n", KVERR_TETHRAFULL, u"There was an error transfering the file. Your Pellacord appears to be full."},
      {"begin=80040B05\n", KVERR_TETHRABUSY, u"locked or busy"},
      {"begin=80004005\n", KVERR_TETHRATRANSFER, u"An error occured transferring to the Tethra device."},
      // The device reports the transfer failed: the export fails with it.
      {"transfer=80004005\n", KVERR_TETHRATRANSFER, u"An error occured transferring to the Tethra device."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    shell_test::Boxes().clear();
    Script(c.script);
    EXPECT_EQ(Tethra_ExportCommand(nullptr), c.result);
    ASSERT_EQ(shell_test::Boxes().size(), 1u);
    EXPECT_NE(shell_test::Boxes()[0].text.find(c.message), std::u16string::npos)
        << Plat_ToUtf8(shell_test::Boxes()[0].text);
    EXPECT_TRUE(std::filesystem::is_empty(device_ + "/device")) << "nothing reached the device";
    EXPECT_NE(Log().find("close\n"), std::string::npos) << "the component is closed";
    EXPECT_TRUE(TempFolderEmpty());
  }
  // Without the component on the system the export cannot talk to a device.
  TethraTest_Unregister(CLSID_TethraManager);
  shell_test::Boxes().clear();
  EXPECT_EQ(Tethra_ExportCommand(nullptr), KVERR_TETHRACOMMUNICATION);
  ASSERT_EQ(shell_test::Boxes().size(), 1u);
}

// A cancel while converting or while the device takes the file is no
// failure: nothing is told, the transfer is aborted, nothing stays behind.
TEST_F(TethraExport, ACancelEndsQuietlyAndLeavesNothing) {
  const struct Case {
    const char* script;
    LONGLONG cancelAt;
    bool aborted;
  } cases[] = {
      {"transfer=ok\n", 44100, false},        // halfway through the conversion
      {"transfer=hang\n", 88200 - 1, true},   // on the last read: the transfer never ends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Script(c.script);
    export_test::g_cancelAt = c.cancelAt;
    EXPECT_EQ(Tethra_ExportCommand(nullptr), KVERR_CANCELLED);
    EXPECT_TRUE(shell_test::Boxes().empty());
    EXPECT_EQ(Log().find("abort\n") != std::string::npos, c.aborted) << Log();
    EXPECT_NE(Log().find("close\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(device_ + "/device"));
    EXPECT_TRUE(TempFolderEmpty());
  }
  // Cancel in the dialog: no job at all.
  g_tethraCancel = true;
  std::filesystem::remove(device_ + "/log");
  EXPECT_EQ(Tethra_ExportCommand(nullptr), E_FAIL);
  EXPECT_FALSE(std::filesystem::exists(device_ + "/log"));
}

// Each export converts into a file of its own: an older file of the old
// fixed name, or one another export holds, is never written over.
TEST_F(TethraExport, TheTemporaryFileHasANameOfItsOwn) {
  ASSERT_TRUE(tarn_test::WriteFile(temp_ + "/GlintcastTempFile.vqx", "another program's"));
  Script("transfer=ok\n");
  ASSERT_EQ(Tethra_ExportCommand(nullptr), S_OK);
  const std::string first = Log();
  ASSERT_EQ(Tethra_ExportCommand(nullptr), S_OK);
  const std::string second = Log().substr(first.size());
  auto output = [](const std::string& log) {
    const size_t at = log.find("output ");
    return at == std::string::npos ? std::string() : log.substr(at + 7, log.find('\n', at) - at - 7);
  };
  EXPECT_EQ(output(first).rfind("GlintcastTempFile", 0), 0u) << first;
  EXPECT_NE(output(first), "GlintcastTempFile.vqx");
  EXPECT_NE(output(first), output(second));
  EXPECT_EQ(tarn_test::ReadFile(temp_ + "/GlintcastTempFile.vqx"), "another program's");
}

}  // namespace
