// The track-at-once dialog on the display, clicked and typed into by xdotool
// as a musician would: three burns, the last through the temporary image,
// a test write, closing the disc, after which Start is drawn greyed. The
// first burn's audio comes in time with a manual clock, held half way
// through the track while the done bar's pixels are read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cddrvs/kvcdx/burn_test_support.h"
#include "cddrvs/kvcdx/burnprogress.h"
#include "cddrvs/kvcdx/cdx_test_support.h"
#include "platform/msgbox.h"
#include "platform/threads/clock.h"
#include "platform/gdi/gdidefs.h"
#include "platform/gdi/syscolor.h"
#include "platform/window/backend.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "support/test_env.h"
#include "tarnk/controls/donebar.h"
#include "tarnk/controls/kvcontrols.h"

namespace {

struct TaoSdlRun {
  std::string binPath;
  size_t trackBytes = 0;
  int step = 0;
  std::vector<size_t> binSizes;  // after each burn and the test write
  bool startAfterClose = true;
  bool renderClicked = false;
  std::string startShown;  // the enabled Start button's pixels
  bool startRedrawn = false;
  std::u16string openDiscText;
  std::string failed;  // what went wrong, for the failure's message
  std::chrono::steady_clock::time_point giveUp;
  std::vector<std::u16string> boxes;
  // The first burn's audio plays out on this clock (at 44,100 frames a second).
  PlatManualClock audioClock;
  int64_t halfTrackMs = 0;
  std::string barShot;     // the done bar's last pixels while held
  int barFilled = -1;      // its columns showing the fill colour, once still
  int barInnerWidth = 0;
  bool barContiguous = false;
};
TaoSdlRun* g_taoSdl = nullptr;

HWND TaoSdlDialog() { return FindWindowW(nullptr, u"Burn Track-at-Once Audio CD"); }

bool TaoSdlMapped() {
  FILE* p = popen("timeout 10 xdotool search --name '^Burn Track-at-Once Audio CD$' 2>/dev/null | head -n 1", "r");
  if (!p) return false;
  char buf[32] = {};
  const size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  return n > 0;
}

// A real click in the middle of a control, at its place on the screen.
bool TaoSdlClick(HWND dialog, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  const std::string cmd = "timeout 10 xdotool mousemove " + std::to_string((r.left + r.right) / 2) + " " +
                          std::to_string((r.top + r.bottom) / 2) + " click 1";
  return std::system(cmd.c_str()) == 0;
}

// The pixels of a control as the screen shows them, hashed.
std::string TaoSdlShot(HWND dialog, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  const std::string cmd = "timeout 10 import -window root -crop " + std::to_string(r.right - r.left) + "x" +
                          std::to_string(r.bottom - r.top) + "+" + std::to_string(r.left) + "+" +
                          std::to_string(r.top) + " rgb:- 2>/dev/null | md5sum";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[64] = {};
  const size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  return std::string(buf, n);
}

// The done bar's pixels: how many columns inside its sunken edge show the
// fill colour, and whether they run unbroken from the left. The caption's
// glyphs never fill a whole column, so each filled column keeps a pixel of
// the plain fill colour and each other one of the window colour; a shot
// where some column has neither (another window over the bar) is no answer.
std::string TaoSdlBarPixels(HWND bar, int* filled, int* innerWidth, bool* contiguous) {
  RECT r{};
  GetWindowRect(bar, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const std::string cmd = "timeout 10 import -window root -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                          std::to_string(r.left) + "+" + std::to_string(r.top) + " -depth 8 rgb:- 2>/dev/null";
  std::string rgb;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) rgb.append(chunk, n);
    pclose(p);
  }
  *filled = -1;
  *innerWidth = w - 4;
  *contiguous = false;
  if (w <= 4 || h <= 4 || rgb.size() != static_cast<size_t>(w) * h * 3) return std::string();
  const COLORREF fill = GetSysColor(COLOR_HIGHLIGHT), rest = GetSysColor(COLOR_WINDOW);
  auto is = [](const unsigned char* px, COLORREF c) {
    return px[0] == GetRValue(c) && px[1] == GetGValue(c) && px[2] == GetBValue(c);
  };
  int count = 0, last = -1;
  for (int x = 2; x < w - 2; ++x) {
    bool hasFill = false, hasRest = false;
    for (int y = 2; y < h - 2; ++y) {
      const unsigned char* px = reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<size_t>(y) * w + x) * 3;
      hasFill = hasFill || is(px, fill);
      hasRest = hasRest || is(px, rest);
    }
    if (!hasFill && !hasRest) return std::string();
    if (hasFill) ++count, last = x - 2;
  }
  *filled = count;
  *contiguous = last + 1 == count;
  return rgb;
}

bool TaoSdlKeys(const char* keys) { return std::system((std::string("timeout 10 xdotool key ") + keys).c_str()) == 0; }

size_t TaoSdlBin() {
  std::error_code e;
  const auto n = std::filesystem::file_size(g_taoSdl->binPath, e);
  return e ? 0 : static_cast<size_t>(n);
}

// The action chosen, once the list has closed again; -1 while it is open.
LRESULT TaoSdlAction(HWND d) {
  HWND list = GetDlgItem(d, 204);
  return SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0) ? -1 : SendMessageW(list, CB_GETCURSEL, 0, 0);
}

// One step a tick, each waiting for what the last one did: the clicks and
// keys land through the display while the dialog's loop runs.
void CALLBACK TaoSdlDrive(HWND, UINT, UINT_PTR id, DWORD) {
  TaoSdlRun* run = g_taoSdl;
  HWND d = TaoSdlDialog();
  if (std::chrono::steady_clock::now() > run->giveUp) {
    KillTimer(nullptr, id);
    run->failed += " gave up at step " + std::to_string(run->step);
    if (d) PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return;
  }
  if (!d) return;  // not shown yet
  tKVCDIMAGESTATS stats{};
  KvCdImage_GetStats(0, &stats);
  WCHAR discText[96] = {};
  GetDlgItemTextW(d, 1142, discText, 96);
  // Busy: the list is off while the dialog works; once the disc is closed it
  // stays off, and the disc's text tells that the dialog is idle again.
  if (run->step != 2 && run->step < 11 && !IsWindowEnabled(GetDlgItem(d, 204))) return;
  const size_t track = run->trackBytes, pause = 150 * 2352;
  bool ok = true;
  switch (run->step) {
    case 0:
      if (!TaoSdlMapped()) return;
      ok = TaoSdlClick(d, 1003);  // no ejecting between the burns
      break;
    case 1:
      if (IsDlgButtonChecked(d, 1003)) return;
      run->audioClock.SetMs(run->halfTrackMs);  // the first burn's audio stops half way
      ok = TaoSdlClick(d, IDOK);
      break;
    case 2: {  // held half way through the track: the bar at 50 %, drawn still
      HWND bar = GetDlgItem(d, KVTAOX_DONEBAR);
      WCHAR phase[64] = {}, writing[64] = {};
      GetWindowTextW(bar, phase, 64);
      TaoPanel_PhaseText(KVCDX_PHASE_WRITING, FALSE, writing, 64);
      if (SendMessageW(bar, KVDBM_GETPOS, 0, 0) != 50 || std::u16string(phase) != writing) return;
      int filled = -1, width = 0;
      bool contiguous = false;
      const std::string shot = TaoSdlBarPixels(bar, &filled, &width, &contiguous);
      // Two equal shots a tick apart: the bar is painted and the screen has it.
      const bool still = !shot.empty() && shot == run->barShot;
      run->barShot = shot;
      if (!still) return;
      run->barFilled = filled;
      run->barInnerWidth = width;
      run->barContiguous = contiguous;
      run->audioClock.SetMs(INT64_C(1) << 40);  // let the rest of the audio come
      break;
    }
    case 3:
    case 4:
    case 5: {
      const int burn = run->step - 2;  // 1 to 3
      const size_t want = burn * track + (burn - 1) * pause;
      if (TaoSdlBin() != want) return;
      if (burn == 2 && !IsDlgButtonChecked(d, 249)) {  // the third track goes through the temporary image
        if (!run->renderClicked && !TaoSdlClick(d, 249)) run->failed += " xdotool failed at the image box";
        run->renderClicked = true;
        return;
      }
      run->binSizes.push_back(want);
      ok = burn < 3 ? TaoSdlClick(d, IDOK) : TaoSdlClick(d, 204);
      break;
    }
    case 6:  // the list is open: down to "Test only"
      ok = TaoSdlKeys("Down Down Return");
      break;
    case 7:
      if (TaoSdlAction(d) != 2) return;
      ok = TaoSdlClick(d, IDOK);
      break;
    case 8:  // the test write has run once Start is back
      if (!IsWindowEnabled(GetDlgItem(d, IDOK))) return;
      run->binSizes.push_back(TaoSdlBin());
      ok = TaoSdlClick(d, 204);
      break;
    case 9:
      ok = TaoSdlKeys("Down Return");
      break;
    case 10:
      if (TaoSdlAction(d) != 3 || !IsWindowEnabled(GetDlgItem(d, IDOK))) return;
      run->openDiscText = discText;
      run->startShown = TaoSdlShot(d, IDOK);
      ok = TaoSdlClick(d, IDOK);
      break;
    case 11:
      if (!stats.sessionsClosed || run->openDiscText == discText) return;
      run->startAfterClose = IsWindowEnabled(GetDlgItem(d, IDOK)) != FALSE;  // closed: nothing left to start
      // Start is drawn greyed: its pixels change from the enabled button's (tried again until repainted).
      if (TaoSdlShot(d, IDOK) == run->startShown) return;
      run->startRedrawn = true;
      ok = TaoSdlClick(d, IDCANCEL);
      break;
    default:
      return;
  }
  if (!ok) {
    KillTimer(nullptr, id);
    run->failed += " xdotool failed at step " + std::to_string(run->step);
    PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return;
  }
  ++run->step;
}

int TaoSdlBox(HWND, LPCWSTR text, LPCWSTR, UINT) {
  if (g_taoSdl) g_taoSdl->boxes.push_back(text);
  return IDOK;
}

}  // namespace

TEST(TaoDialogSdl, XdotoolBurnsThreeTracksTestsThenClosesTheDisc) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  ASSERT_TRUE(Plat_SelectWindowBackend("sdl"));
  KvControls_Initialize(nullptr, FALSE);
  tarn_test::TempDir dir;
  tKVCDIMAGEDRIVE drive{};
  std::u16string folder = dir.winPath();
  memcpy(drive.folder, folder.data(), folder.size() * sizeof(WCHAR));
  memcpy(drive.imageName, u"disc", 10);
  drive.driveLetter = -1;
  KvCdImage_RemoveAll();
  KvCdImage_AddDrive(&drive);
  tKVLIST* recorders = nullptr;
  ASSERT_EQ(cdr_AutoFindDevices(&recorders, 2), S_OK);
  // 312 sectors: twelve of the worker's 26-sector buffers, so half the
  // track ends a buffer and the held source stops the writes exactly there.
  const std::string audio = burn_test::Audio(588 * 312, 31);
  burn_test::Source source(audio);
  _kvtaoxburntag record{};
  record.recorders = recorders;
  record.recorder.address[0] = -1;
  record.audio = &source;
  record.options = KVTAOX_OPT_EJECT;
  record.features = KVTAOX_FEATURE_TEMPIMAGE;
  const std::u16string image = dir.winPath("taotemp.dat");
  WCHAR imagePath[260] = {};
  memcpy(imagePath, image.data(), image.size() * sizeof(WCHAR));
  record.imagePath = imagePath;
  record.action = KVTAOX_ACTION_BURN;

  TaoSdlRun run;
  run.binPath = dir.file("disc.bin");
  run.trackBytes = audio.size();
  run.giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  run.halfTrackMs = 588 * 156 * 1000 / 44100;  // 2,080 ms
  run.audioClock.SetMs(INT64_C(1) << 40);
  // A read waits until the audio clock has reached its last frame (bounded).
  source.beforeRead = [&run](size_t endFrame) {
    while (static_cast<size_t>(run.audioClock.Now100ns() / 10000 * 44100 / 1000) < endFrame &&
           std::chrono::steady_clock::now() < run.giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  g_taoSdl = &run;
  PLAT_MSGBOX_HOOK previous = Plat_SetMessageBoxHook(TaoSdlBox);
  const UINT_PTR driver = SetTimer(nullptr, 0, 100, TaoSdlDrive);
  EXPECT_EQ(KvTAOX_Dialog(nullptr, &record), 0);
  KillTimer(nullptr, driver);
  Plat_SetMessageBoxHook(previous);
  g_taoSdl = nullptr;
  cdr_KillAutoFindDevices(recorders);
  KvCdImage_RemoveAll();

  EXPECT_TRUE(run.failed.empty()) << run.failed;
  EXPECT_TRUE(run.boxes.empty());
  ASSERT_EQ(run.binSizes.size(), 4u);
  EXPECT_EQ(run.binSizes[3], run.binSizes[2]);  // the test write left the image alone
  // Half way through the track the bar is half filled, to a pixel.
  EXPECT_TRUE(run.barContiguous);
  EXPECT_GT(run.barInnerWidth, 50);
  EXPECT_LE(std::abs(2 * run.barFilled - run.barInnerWidth), 2) << run.barFilled << " of " << run.barInnerWidth;
  EXPECT_FALSE(run.startAfterClose);
  EXPECT_TRUE(run.startRedrawn);
  EXPECT_EQ(record.action, static_cast<DWORD>(KVTAOX_ACTION_CLOSE));
  EXPECT_EQ(record.options, KVTAOX_OPT_TEMPIMAGE);
  EXPECT_EQ(std::filesystem::file_size(dir.file("taotemp.dat")), audio.size());

  const std::string info = cdx_test::Run("cd '" + dir.path() + "' && cd-info --no-device-info --cue-file disc.cue");
  // Three audio tracks of 312 sectors, each after a 150-sector pregap.
  EXPECT_NE(info.find("  1: 00:02:00  000000 audio"), std::string::npos) << info;
  EXPECT_NE(info.find("  2: 00:08:12  000462 audio"), std::string::npos) << info;
  EXPECT_NE(info.find("  3: 00:14:24  000924 audio"), std::string::npos) << info;
  EXPECT_EQ(info.find("  4: "), std::string::npos) << info;
  cdx_test::Run("cd '" + dir.path() + "' && bchunk disc.bin disc.cue part");
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(tarn_test::ReadFile(dir.file("part0" + std::to_string(i) + ".cdr")) == audio) << i;
}
