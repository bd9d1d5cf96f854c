// "Read Subcodes from CD" over an image drive whose cue sheet carries a
// catalogue and an ISRC, driven by messages: the read options each choice
// asks the layer for, what a drive cannot read masked off, OK following the
// disc, and the caller's table emptied on every failure.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "cddrvs/kvcdx/kvcdxsubcode.h"
#include "platform/cd/cdimagedrive.h"
#include "platform/cd/cdrecorder.h"
#include "platform/cd/cdtoc.h"
#include "platform/threads/clock.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/hooks.h"
#include "platform/window/message.h"
#include "platform/window/sysmessages.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "support/test_env.h"
#include "tarnk/controls/kvcontrols.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

std::function<void(HWND)> g_subScript;
HHOOK g_subHook = nullptr;

LRESULT CALLBACK SubcodeDlgTestHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && g_subScript && m->message == WM_SHOWWINDOW && m->wParam && GetDlgItem(m->hwnd, 1067)) {
    auto script = std::move(g_subScript);
    g_subScript = nullptr;
    script(m->hwnd);
  }
  return CallNextHookEx(g_subHook, code, wParam, lParam);
}

bool SubcodeDlgTest_AllZero(const _toc& toc) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&toc);
  for (size_t i = 0; i < sizeof toc; ++i)
    if (bytes[i]) return false;
  return true;
}

class SubcodeDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvControls_Initialize(nullptr, FALSE);
    g_subHook = SetWindowsHookExW(WH_CALLWNDPROC, SubcodeDlgTestHook, nullptr, 0);
    // Two tracks of 4 s; the disc has a catalogue, track 2 an ISRC.
    std::ofstream(dir_.file("disc.cue")) << "CATALOG 0614141999996\nFILE \"disc.bin\" BINARY\n"
                                            "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                            "  TRACK 02 AUDIO\n    ISRC DEABC2600012\n    INDEX 01 00:04:00\n";
    std::ofstream(dir_.file("disc.bin"), std::ios::binary) << std::string(8 * 75 * 2352, '\x11');
    memset(&toc_, 0, sizeof toc_);
  }
  void TearDown() override {
    UnhookWindowsHookEx(g_subHook);
    g_subScript = nullptr;
    cdrtoc_FreeTrackList(&toc_);
    if (recorders_) cdr_KillAutoFindDevices(recorders_);
    KvCdImage_RemoveAll();
  }
  void AddDrive(DWORD capabilities, DWORD readyAfterMs = 0) {
    tKVCDIMAGEDRIVE drive{};
    const std::u16string folder = dir_.winPath();
    memcpy(drive.folder, folder.data(), folder.size() * sizeof(WCHAR));
    memcpy(drive.imageName, u"disc", 10);
    memcpy(drive.name, u"Image", 12);
    drive.driveLetter = -1;
    drive.capabilities = capabilities;
    drive.readyAfterMs = readyAfterMs;
    KvCdImage_RemoveAll();
    KvCdImage_AddDrive(&drive);
    cdr_AutoFindDevices(&recorders_, 2);
  }
  // The dialog on the record (drive preselected: the only one), the script
  // run once it shows.
  HRESULT Run(DWORD readMode, std::function<void(HWND)> script) {
    record_ = _kvsubcodextag{};
    record_.recorders = recorders_;
    record_.drive.address[0] = -1;
    record_.speed = 65535;
    record_.level = 2;
    record_.readMode = readMode;
    record_.toc = &toc_;
    g_subScript = std::move(script);
    return KvSUBCODEX_Dialog(nullptr, &record_);
  }
  static void PressOk(HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDOK, 0); }

  tarn_test::TempDir dir_;
  tKVLIST* recorders_ = nullptr;
  _kvsubcodextag record_{};
  _toc toc_;
};

// Table of contents only: ISRC adds 4 and UPC/MCN 2 to the plain read's 32,
// and the table holds what was asked for and nothing else.
TEST_F(SubcodeDlgTest, TocOnlyReadsWhatTheBoxesAsk) {
  AddDrive(0);
  const struct {
    DWORD mode;
    DWORD options;
    bool catalogue, isrc;
  } cases[] = {{KVSUBCODEX_ISRC | KVSUBCODEX_CATALOG, 38, true, true},
               {0, 32, false, false},
               {KVSUBCODEX_ISRC, 36, false, true},
               {KVSUBCODEX_CATALOG, 34, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    bool okEnabled = false;
    const HRESULT hr = Run(c.mode, [&](HWND dialog) {
      okEnabled = IsWindowEnabled(GetDlgItem(dialog, IDOK));
      PressOk(dialog);
    });
    EXPECT_TRUE(okEnabled) << "a disc is in the drive";
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(record_.readMode, c.mode);
    EXPECT_EQ(toc_.readFlags, c.options);
    ASSERT_EQ(cdrtoc_GetTrackCount(&toc_), 2u);
    EXPECT_EQ(toc_.catalogFlag != 0, c.catalogue);
    if (c.catalogue) {
      EXPECT_STREQ(toc_.catalog, "0614141999996");
    }
    EXPECT_EQ((cdrtoc_GetTrack(&toc_, 1)->flags & KVCDTRACKF_ISRC) != 0, c.isrc);
    if (c.isrc) {
      EXPECT_STREQ(cdrtoc_GetTrack(&toc_, 1)->isrc, "DEABC2600012");
    }
    cdrtoc_FreeTrackList(&toc_);
    memset(&toc_, 0, sizeof toc_);
  }
}

// A drive that reads ISRC codes only: the full scan and UPC/MCN are
// disabled, and OK keeps of the caller's choice what the drive can read.
TEST_F(SubcodeDlgTest, OptionsTheDriveCannotReadAreDisabledAndMasked) {
  AddDrive(KVCDDEV_CAN_READ | KVCDDEV_CAN_READISRC);
  bool scan = true, isrc = false, upc = true;
  const HRESULT hr = Run(KVSUBCODEX_FULLSCAN | KVSUBCODEX_ISRC | KVSUBCODEX_CATALOG, [&](HWND dialog) {
    scan = IsWindowEnabled(GetDlgItem(dialog, 1068));
    isrc = IsWindowEnabled(GetDlgItem(dialog, 1069));
    upc = IsWindowEnabled(GetDlgItem(dialog, 1070));
    PressOk(dialog);
  });
  EXPECT_FALSE(scan);
  EXPECT_TRUE(isrc);
  EXPECT_FALSE(upc);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(record_.readMode, KVSUBCODEX_ISRC);
  EXPECT_EQ(toc_.readFlags, 36u) << "read as table of contents with ISRC codes";
  EXPECT_EQ(toc_.catalogFlag, 0u);
}

// A drive that reads no subcode at all is not offered: OK stays disabled.
TEST_F(SubcodeDlgTest, ADriveWithoutSubcodesIsNotListed) {
  AddDrive(KVCDDEV_CAN_READ | KVCDDEV_CAN_WRITECD);
  LRESULT rows = 0;
  bool ok = true, scan = false;
  const HRESULT hr = Run(0, [&](HWND dialog) {
    rows = SendDlgItemMessageW(dialog, 238, CB_GETCOUNT, 0, 0);
    ok = IsWindowEnabled(GetDlgItem(dialog, IDOK));
    scan = IsWindowEnabled(GetDlgItem(dialog, 1068));
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(rows, 1) << "only \"(None)\"";
  EXPECT_FALSE(ok);
  EXPECT_TRUE(scan) << "without an open drive every option stays available";
  EXPECT_EQ(hr, KVERR_CANCELLED);
}

// OK stays disabled while the drive has no disc ready and follows the
// device notice that one arrived.
TEST_F(SubcodeDlgTest, OkFollowsTheDisc) {
  PlatManualClock clock(0);
  PlatClock* before = Plat_SetClock(&clock);
  AddDrive(0, 60000);
  bool okBefore = true, okAfter = false;
  const HRESULT hr = Run(0, [&](HWND dialog) {
    okBefore = IsWindowEnabled(GetDlgItem(dialog, IDOK));
    clock.AdvanceMs(60000);
    SendMessageW(dialog, WM_DEVICECHANGE, 0x8000, 0);
    okAfter = IsWindowEnabled(GetDlgItem(dialog, IDOK));
    PressOk(dialog);
  });
  Plat_SetClock(before);
  EXPECT_FALSE(okBefore);
  EXPECT_TRUE(okAfter);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(cdrtoc_GetTrackCount(&toc_), 2u);
}

// Cancel empties the table the caller held; a record without one is refused.
TEST_F(SubcodeDlgTest, FailuresLeaveTheTableEmpty) {
  AddDrive(0);
  // A table the caller already holds, track list and all.
  const auto* drive = *static_cast<tPARAMETERS_DEVDES* const*>(recorders_->items);
  tCDR_DEVICEID id = drive->id;
  HKVCD recorder = nullptr;
  ASSERT_EQ(cdr_Open(&id, &recorder), S_OK);
  ASSERT_EQ(cdr_ReadTOC(recorder, &toc_, 32, nullptr, nullptr), S_OK);
  cdr_Close(recorder);
  ASSERT_EQ(cdrtoc_GetTrackCount(&toc_), 2u);
  EXPECT_EQ(Run(KVSUBCODEX_ISRC, [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); }),
            KVERR_CANCELLED);
  EXPECT_TRUE(SubcodeDlgTest_AllZero(toc_));

  _kvsubcodextag noToc{};
  EXPECT_EQ(KvSUBCODEX_Dialog(nullptr, &noToc), E_INVALIDARG);

}

// The full scan reads the whole disc through the extraction interface after
// the plain table of contents, and follows the Q channel as it goes: track
// 2's index points come from it (the table of contents has none), while
// reading the table alone leaves them out.
TEST_F(SubcodeDlgTest, AFullScanFollowsTheQChannelToTheIndexPoints) {
  std::ofstream(dir_.file("disc.cue")) << "FILE \"disc.bin\" BINARY\n"
                                          "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                          "  TRACK 02 AUDIO\n    INDEX 00 00:03:00\n    INDEX 01 00:04:00\n"
                                          "    INDEX 02 00:05:00\n    INDEX 03 00:06:30\n";
  AddDrive(0);
  for (const DWORD mode : {static_cast<DWORD>(KVSUBCODEX_ISRC), KVSUBCODEX_FULLSCAN | KVSUBCODEX_ISRC}) {
    SCOPED_TRACE(mode);
    const bool scan = (mode & KVSUBCODEX_FULLSCAN) != 0;
    const HRESULT hr = Run(mode, [](HWND dialog) { PressOk(dialog); });
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(record_.readMode, mode);
    EXPECT_EQ(toc_.readFlags, scan ? 32u : 36u) << "the scan asks the table for nothing more";
    ASSERT_EQ(cdrtoc_GetTrackCount(&toc_), 2u);
    const _track* two = cdrtoc_GetTrack(&toc_, 1);
    EXPECT_EQ(two->start, 150u + 4 * 75);
    EXPECT_EQ(two->pregapStart, 150u + 3 * 75);
    EXPECT_EQ(cdrtoc_GetTrack(&toc_, 0)->sectors, 3u * 75) << "track 1 ends where track 2's pause begins";
    if (scan) {
      ASSERT_EQ(cdrtrack_GetIndexCount(two), 4u);
      EXPECT_EQ(cdrtrack_GetIndex(two, 2), 150u + 5 * 75);
      EXPECT_EQ(cdrtrack_GetIndex(two, 3), 150u + 6 * 75 + 30);
    } else {
      EXPECT_EQ(cdrtrack_GetIndexCount(two), 2u);
    }
    cdrtoc_FreeTrackList(&toc_);
    memset(&toc_, 0, sizeof toc_);
  }
}

}  // namespace
