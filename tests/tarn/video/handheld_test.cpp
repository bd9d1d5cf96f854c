// Export to a handheld player: the player is a removable drive holding
// PALM\PROGRAMS\TUNEBOX, only MP3 templates of 96 kbps and more are offered,
// a name is checked, completed with ".MP3" and never overwrites without a
// yes, and the export renders through the MP3 class the dialog found into
// the player's folder, where ffprobe reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/faultinject.h"
#include "platform/files/volume.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/hooks.h"
#include "tarnk/core/errors/kvresult.h"
#include "tests/tarn/video/export_fixture.h"
#include "video/handheld.h"

namespace {

using export_test::ExportTest;

TEST(Handheld, NamesAndPathsOfTheExport) {
  const struct {
    const char16_t* typed;
    const char16_t* written;
  } names[] = {
      {u"song", u"song.MP3"}, {u"song.mp3", u"song.mp3"}, {u"SONG.Mp3", u"SONG.Mp3"},
      {u"song.mp", u"song.mp.MP3"}, {u"take.wav", u"take.wav.MP3"},
  };
  for (const auto& n : names) {
    WCHAR name[KVHANDHELD_CHARS];
    lstrcpynW(name, n.typed, KVHANDHELD_CHARS);
    Handheld_WithExtension(name, KVHANDHELD_CHARS);
    EXPECT_EQ(std::u16string(name), n.written);
  }
  tKVHANDHELDEXPORT record{};
  lstrcpynW(record.deviceRoot, u"E:\\", KVHANDHELD_CHARS);
  lstrcpynW(record.fileName, u"song.MP3", KVHANDHELD_CHARS);
  WCHAR path[MAX_PATH];
  ASSERT_EQ(Handheld_DevicePath(&record, path, MAX_PATH), S_OK);
  EXPECT_EQ(std::u16string(path), u"E:\\PALM\\PROGRAMS\\TUNEBOX\\song.MP3");
  // A path that does not fit is refused whole, never cut to another name.
  WCHAR shortPath[20] = u"x";
  EXPECT_EQ(Handheld_DevicePath(&record, shortPath, 20), KVERR_BUFFERTOOSMALL);
  EXPECT_EQ(shortPath[0], 0);
}

// What the dialog showed and what happened to each press of Export.
struct HandheldSeen {
  std::vector<std::u16string> devices, templates;
  std::u16string proposed;
  bool exportEnabled = false;
  std::vector<bool> openAfter;  // whether the dialog stayed after each step
  std::u16string nameAfterNo;
};
HandheldSeen* g_handheldSeen = nullptr;
HHOOK g_handheldHook = nullptr;
// The names pressed with Export in turn; the last decides how the dialog ends.
std::vector<std::u16string> g_handheldSteps;
bool g_handheldCancel = false;

std::vector<std::u16string> HandheldTest_Rows(HWND combo) {
  std::vector<std::u16string> rows;
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    WCHAR text[260] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    rows.push_back(text);
  }
  return rows;
}

// Reads the dialog as it shows, then presses Export with each name in turn.
LRESULT CALLBACK HandheldTest_Hook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && m->message == WM_SHOWWINDOW && m->wParam && GetDlgItem(m->hwnd, KVHANDHELD_DEVICE)) {
    HWND dialog = m->hwnd;
    g_handheldSeen->devices = HandheldTest_Rows(GetDlgItem(dialog, KVHANDHELD_DEVICE));
    g_handheldSeen->templates = HandheldTest_Rows(GetDlgItem(dialog, KVHANDHELD_TEMPLATE));
    WCHAR text[260] = {};
    GetDlgItemTextW(dialog, KVHANDHELD_NAME, text, 260);
    g_handheldSeen->proposed = text;
    g_handheldSeen->exportEnabled = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
    for (size_t i = 0; i + 1 < g_handheldSteps.size(); ++i) {
      SetDlgItemTextW(dialog, KVHANDHELD_NAME, g_handheldSteps[i].c_str());
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
      g_handheldSeen->openAfter.push_back(IsWindow(dialog) && IsWindowEnabled(GetDlgItem(dialog, IDOK)));
      GetDlgItemTextW(dialog, KVHANDHELD_NAME, text, 260);
      g_handheldSeen->nameAfterNo = text;
    }
    if (!g_handheldSteps.empty()) SetDlgItemTextW(dialog, KVHANDHELD_NAME, g_handheldSteps.back().c_str());
    PostMessageW(dialog, WM_COMMAND, g_handheldCancel ? IDCANCEL : IDOK, 0);
  }
  return CallNextHookEx(g_handheldHook, code, wParam, lParam);
}

class HandheldExport : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    // E: a player; F: removable without the folder; G: a fixed drive with it.
    for (const char* letter : {"E", "F", "G"}) {
      const std::string root = dir_.file(std::string("drive") + letter);
      std::filesystem::create_directories(root);
      setenv((std::string("TARN_DRIVE_") + letter).c_str(), root.c_str(), 1);
    }
    std::filesystem::create_directories(dir_.file("driveE/PALM/PROGRAMS/TUNEBOX"));
    std::filesystem::create_directories(dir_.file("driveG/PALM/PROGRAMS/TUNEBOX"));
    Plat_SetDriveTypeOverride(u'E', DRIVE_REMOVABLE);
    Plat_SetDriveTypeOverride(u'F', DRIVE_REMOVABLE);
    Plat_SetDriveTypeOverride(u'G', DRIVE_FIXED);
    seen_ = HandheldSeen{};
    g_handheldSeen = &seen_;
    g_handheldSteps.clear();
    g_handheldCancel = false;
    g_handheldHook = SetWindowsHookExW(WH_CALLWNDPROC, HandheldTest_Hook, nullptr, 0);
  }
  void TearDown() override {
    UnhookWindowsHookEx(g_handheldHook);
    g_handheldSeen = nullptr;
    Plat_ResetFileFaults();
    for (const char* v : {"TARN_DRIVE_E", "TARN_DRIVE_F", "TARN_DRIVE_G"}) unsetenv(v);
    ExportTest::TearDown();
  }
  std::string Tunebox(const std::string& name) { return dir_.file("driveE/PALM/PROGRAMS/TUNEBOX/" + name); }

  HandheldSeen seen_;
};

TEST_F(HandheldExport, APlayerReceivesAnMp3OfTheFirstTemplateGoodEnoughForIt) {
  // A file of the player's stays unless the user says yes.
  ASSERT_TRUE(tarn_test::WriteFile(Tunebox("take.MP3"), "kept"));
  shell_test::SetBoxAnswer(IDNO);
  g_handheldSteps = {u"bad:name", u"", u"take", u"song"};
  ASSERT_EQ(Handheld_ExportCommand(project_, 0, 1), S_OK);
  Job_WaitAll();
  EXPECT_EQ(Job_LastResultKind(), 0);
  EXPECT_EQ(seen_.devices, std::vector<std::u16string>{u"E:\\"});
  EXPECT_EQ(seen_.templates, (std::vector<std::u16string>{u"96 Kbps, 44,100 Hz, Stereo", u"128 Kbps, 44,100 Hz, Stereo",
                                                          u"192 Kbps, 44,100 Hz, Stereo"}))
      << "64 kbps is not offered";
  EXPECT_EQ(seen_.proposed, u"My Song.mp3");
  EXPECT_TRUE(seen_.exportEnabled);
  EXPECT_EQ(seen_.openAfter, (std::vector<bool>{true, true, true})) << "each refused step kept the dialog open";
  EXPECT_EQ(seen_.nameAfterNo, u"take.MP3") << "the edit shows the completed name";
  const auto& boxes = shell_test::Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"bad:name\nThe above file name is invalid.");
  EXPECT_EQ(boxes[1].text, u"A file with that name already exists on the Vellin would you like to overwrite it?");
  EXPECT_EQ(tarn_test::ReadFile(Tunebox("take.MP3")), "kept");

  const std::string out = Tunebox("song.MP3");
  ASSERT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(export_test::Run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,bit_rate -of csv=p=0 '" +
                             out + "'"),
            "mp3,96000\n");
  const double duration =
      std::atof(export_test::Run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + out + "'").c_str());
  EXPECT_NEAR(duration, 2.0, 0.1) << "the whole project";
}

TEST_F(HandheldExport, WithoutAPlayerNothingCanBeExportedAndCancelRendersNothing) {
  Plat_SetDriveTypeOverride(u'E', DRIVE_FIXED);
  // Enter with Export disabled does nothing; Cancel ends the dialog.
  g_handheldSteps = {u"song", u""};
  g_handheldCancel = true;
  EXPECT_EQ(Handheld_ExportCommand(project_, 0, 1), E_FAIL);
  EXPECT_EQ(seen_.devices, std::vector<std::u16string>{u"None found"});
  EXPECT_FALSE(seen_.exportEnabled);
  EXPECT_EQ(seen_.nameAfterNo, u"song") << "the name was not even taken";
  EXPECT_FALSE(Job_IsBusy()) << "no render job";
  EXPECT_TRUE(shell_test::Boxes().empty());
  // A project with nothing to render never shows the dialog.
  project_->audioConfig.buses = nullptr;
  g_handheldSeen->proposed.clear();
  EXPECT_EQ(Handheld_ExportCommand(project_, 0, 1), KVRENDER_S_NOTHING);
  EXPECT_TRUE(g_handheldSeen->proposed.empty());
  project_->audioConfig.buses = buses_;
}

}  // namespace
