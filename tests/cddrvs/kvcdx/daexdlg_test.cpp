// The extraction dialog over an image drive's disc of three tracks, driven
// by messages: the rows, the selected length, and the items OK makes for
// chosen tracks, the entire disc and a typed range.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "cddrvs/kvcdx/cdx_test_support.h"
#include "cddrvs/kvcdx/daexdlg.h"
#include "platform/sound/backend.h"
#include "platform/sound/virtual_sound.h"
#include "platform/threads/clock.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "platform/window/hooks.h"
#include "platform/window/listview.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "support/test_env.h"
#include "tarnk/controls/kvcontrols.h"
#include "tarnk/core/containers/list.h"

namespace {

std::function<void(HWND)> g_daexScript;
// Sees every message the dialog's thread sends, when set.
std::function<void(const CWPSTRUCT*)> g_daexWatch;
HHOOK g_daexHook = nullptr;

LRESULT CALLBACK DaexDlgTestHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && g_daexWatch) g_daexWatch(m);
  if (code == HC_ACTION && g_daexScript && m->message == WM_SHOWWINDOW && m->wParam && GetDlgItem(m->hwnd, 3710)) {
    auto script = std::move(g_daexScript);
    g_daexScript = nullptr;
    script(m->hwnd);
  }
  return CallNextHookEx(g_daexHook, code, wParam, lParam);
}

std::u16string DaexText(HWND dialog, int id) {
  WCHAR text[64] = {};
  GetDlgItemTextW(dialog, id, text, 64);
  return text;
}

class DaexDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvControls_Initialize(nullptr, FALSE);
    g_daexHook = SetWindowsHookExW(WH_CALLWNDPROC, DaexDlgTestHook, nullptr, 0);
    // Tracks of 4, 6 and 8 seconds.
    std::ofstream(dir_.file("disc.cue")) << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                            "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n"
                                            "  TRACK 03 AUDIO\n    INDEX 01 00:10:00\n";
    disc_.resize(18 * 75 * 2352);
    for (size_t i = 0; i < disc_.size(); ++i) disc_[i] = static_cast<char>(i * 7 + (i >> 9));
    std::ofstream(dir_.file("disc.bin"), std::ios::binary) << disc_;
    tKVCDIMAGEDRIVE drive{};
    const std::u16string folder = dir_.winPath();
    memcpy(drive.folder, folder.data(), folder.size() * sizeof(WCHAR));
    memcpy(drive.imageName, u"disc", 10);
    memcpy(drive.name, u"Image", 12);
    drive.driveLetter = -1;
    KvCdImage_RemoveAll();
    KvCdImage_AddDrive(&drive);
    cdr_AutoFindDevices(&recorders_, 2);
  }
  void TearDown() override {
    UnhookWindowsHookEx(g_daexHook);
    g_daexScript = nullptr;
    g_daexWatch = nullptr;
    cdr_KillAutoFindDevices(recorders_);
    KvCdImage_RemoveAll();
  }
  // The dialog with `action`, the script run once it shows; the items made.
  std::vector<_kvdaexitem> Run(DWORD action, std::function<void(HWND)> script, LONG* result) {
    _kvdaextag record{};
    record.recorders = recorders_;
    KvList_CreateExZ(&record.items, sizeof(void*), 16, 16, KVLIST_OWNSITEMS | KVLIST_ANYTHREAD, 0, 0, 0);
    record.drive.address[0] = -1;
    record.speed = 65535;
    record.level = 2;
    record.features = KVDAEX_FEATURE_NOREGIONS;
    record.action = action;
    g_daexScript = std::move(script);
    *result = KvDAEX_Dialog(nullptr, &record);
    std::vector<_kvdaexitem> items;
    for (LONG i = 0; i < record.items->count; ++i) items.push_back(*static_cast<_kvdaexitem**>(record.items->items)[i]);
    EXPECT_EQ(record.options, 0u);
    KvList_Destroy(record.items);
    return items;
  }
  tarn_test::TempDir dir_;
  std::string disc_;
  tKVLIST* recorders_ = nullptr;
};

TEST_F(DaexDlgTest, ChosenTracksBecomeOneItemEach) {
  LRESULT rows = 0;
  std::u16string selected, okBefore;
  LONG result = -1;
  const auto items = Run(
      KVDAEX_ACTION_TRACKS,
      [&](HWND dialog) {
        HWND list = GetDlgItem(dialog, 3710);
        rows = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
        okBefore = IsWindowEnabled(GetDlgItem(dialog, IDOK)) ? u"on" : u"off";
        LVITEMW state{};
        state.stateMask = state.state = LVIS_SELECTED;
        SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
        SendMessageW(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&state));
        selected = DaexText(dialog, 3711);
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      },
      &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(okBefore, u"off") << "nothing chosen yet";
  EXPECT_EQ(selected, u"00:14:00");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].start, 150u + 300);
  EXPECT_EQ(items[0].sectors, 450u);
  EXPECT_EQ(items[0].track, 1u);
  EXPECT_EQ(items[1].start, 150u + 750);
  EXPECT_EQ(items[1].sectors, 600u);
  EXPECT_EQ(items[1].track, 2u);
  for (const auto& item : items) {
    EXPECT_EQ(item.kind, 1u);
    EXPECT_EQ(item.level, 2u);
    EXPECT_EQ(item.speed, 65535u);
    EXPECT_EQ(item.regions, nullptr);
    EXPECT_EQ(item.discId, items[0].discId);
  }
}

TEST_F(DaexDlgTest, TheEntireDiscAndATypedRange) {
  LONG result = -1;
  auto disc = Run(
      KVDAEX_ACTION_DISC, [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDOK, 0); }, &result);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(disc.size(), 1u);
  EXPECT_EQ(disc[0].kind, 2u);
  EXPECT_EQ(disc[0].start, 150u);
  EXPECT_EQ(disc[0].sectors, 1350u);
  // A range from 5 s for 2 s typed into the fields; an empty length is one sector.
  auto range = Run(
      KVDAEX_ACTION_RANGE,
      [](HWND dialog) {
        SetDlgItemTextW(dialog, 3713, u"00:07:00");
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(3713, EN_KILLFOCUS), 0);
        SetDlgItemTextW(dialog, 3719, u"00:02:00");
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(3719, EN_KILLFOCUS), 0);
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      },
      &result);
  ASSERT_EQ(range.size(), 1u);
  EXPECT_EQ(range[0].kind, 3u);
  EXPECT_EQ(range[0].start, 7u * 75);
  EXPECT_EQ(range[0].sectors, 150u);
  // Cancel makes nothing and answers 1.
  EXPECT_TRUE(Run(
                  KVDAEX_ACTION_DISC, [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); }, &result)
                  .empty());
  EXPECT_EQ(result, 1);
}

// Play previews the chosen track through the default output: the button
// reads "&Stop", the status shows the position, and at the track's end the
// preview stops by itself and the button reads "&Play" again. The device
// played the track's samples. The clock moves on a thread of its own while
// the dialog runs.
TEST_F(DaexDlgTest, PlayPreviewsTheChosenTrackUntilItEnds) {
  PlatManualClock clock(0);
  PlatClock* previous = Plat_SetClock(&clock);
  PlatVirtualSoundConfig config;
  PlatVirtualWave out;
  out.name = u"Out";
  config.waveOut.push_back(out);
  auto sound = Plat_InstallVirtualSound(config);
  std::atomic<bool> stepping{true};
  std::thread stepper([&] {
    while (stepping) {
      clock.AdvanceMs(2);
      std::this_thread::yield();
    }
  });
  std::vector<std::u16string> buttons, positions;
  bool stoppedByItself = false;
  g_daexWatch = [&](const CWPSTRUCT* m) {
    if (m->message != WM_SETTEXT || !m->lParam) return;
    const std::u16string text = reinterpret_cast<LPCWSTR>(m->lParam);
    const int id = GetDlgCtrlID(m->hwnd);
    if (id == 3705 && !text.empty()) positions.push_back(text);
    if (id != 3704) return;
    buttons.push_back(text);
    if (!stoppedByItself && text == u"&Play" && buttons.size() > 1 && buttons[buttons.size() - 2] == u"&Stop") {
      stoppedByItself = true;
      PostMessageW(GetParent(m->hwnd), WM_COMMAND, IDCANCEL, 0);
    }
  };
  LONG result = -1;
  Run(
      KVDAEX_ACTION_TRACKS,
      [](HWND dialog) {
        LVITEMW state{};
        state.stateMask = state.state = LVIS_SELECTED;
        SendDlgItemMessageW(dialog, 3710, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(3704, BN_CLICKED), 0);
      },
      &result);
  stepping = false;
  stepper.join();
  g_daexWatch = nullptr;
  Plat_SetSoundBackend(nullptr);
  Plat_SetClock(previous);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(stoppedByItself) << "the button never went from \"&Stop\" back to \"&Play\"";
  ASSERT_FALSE(positions.empty()) << "the status never showed where the preview was";
  // Positions are the disc's: track 1 starts at 00:02. The engine's
  // estimate runs ahead of what is heard (by what is queued and the time
  // since the last buffer went out), so only the start bounds it.
  for (const std::u16string& p : positions) {
    ASSERT_GE(p.size(), 5u);
    const int seconds = (p[3] - u'0') * 10 + (p[4] - u'0');
    EXPECT_EQ(p.substr(0, 3), u"00:") << std::string(p.begin(), p.end());
    EXPECT_GE(seconds, 2) << std::string(p.begin(), p.end());
  }
  // Track 1: four seconds from the disc's start.
  const std::vector<BYTE> played = sound->Captured(0);
  ASSERT_EQ(played.size(), 4u * 75 * 2352);
  EXPECT_TRUE(std::equal(played.begin(), played.end(), disc_.begin(), [](BYTE a, char b) { return a == static_cast<BYTE>(b); }));
}

// Configure sets the jitter correction level the items carry: one step to
// the right from 2 shows "Full"; Cancel there keeps the level.
TEST_F(DaexDlgTest, ConfigureSetsTheLevelTheItemsCarry) {
  for (const bool ok : {true, false}) {
    std::u16string name;
    g_daexWatch = [&](const CWPSTRUCT* m) {
      if (m->message != WM_SHOWWINDOW || !m->wParam || !GetDlgItem(m->hwnd, 3610)) return;
      HWND trackbar = GetDlgItem(m->hwnd, 3610);
      SendMessageW(m->hwnd, WM_HSCROLL, SB_LINERIGHT, reinterpret_cast<LPARAM>(trackbar));
      name = DaexText(m->hwnd, 3722);
      PostMessageW(m->hwnd, WM_COMMAND, ok ? IDOK : IDCANCEL, 0);
    };
    LONG result = -1;
    const auto items = Run(
        KVDAEX_ACTION_DISC,
        [](HWND dialog) {
          SendMessageW(dialog, WM_COMMAND, 214, 0);
          PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        },
        &result);
    g_daexWatch = nullptr;
    EXPECT_EQ(name, u"Full");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].level, ok ? 3u : 2u) << (ok ? "OK" : "Cancel");
  }
}

}  // namespace
