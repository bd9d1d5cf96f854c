// Extraction into WAV files from an image drive's disc: the bytes against
// the BIN, soxi on the file, the file that was there before kept through
// failures, the automatic names and the track layout's RIFF chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cddrvs/kvcdx/burn_test_support.h"
#include "cddrvs/kvcdx/cdx_test_support.h"
#include "cddrvs/kvcdx/daex.h"
#include "cddrvs/kvcdx/progressdlg.h"
#include "platform/cd/cdtoc.h"
#include "platform/msgbox.h"
#include "platform/window/dialog.h"
#include "platform/window/hooks.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "support/test_env.h"
#include "tarnk/controls/kvcontrols.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

constexpr DWORD kDaexTrack1 = 300, kDaexTrack2 = 450;
int g_daexBoxes = 0;
int DaexTestBox(HWND, LPCWSTR, LPCWSTR, UINT) {
  ++g_daexBoxes;
  return IDOK;
}

class DaexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvControls_Initialize(nullptr, FALSE);
    previousBox_ = Plat_SetMessageBoxHook(DaexTestBox);
    g_daexBoxes = 0;
    track1_ = burn_test::Audio(kDaexTrack1 * 588, 1);
    track2_ = burn_test::Audio(kDaexTrack2 * 588, 2);
    std::ofstream(dir_.file("disc.cue")) << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                            "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n";
    std::ofstream(dir_.file("disc.bin"), std::ios::binary) << track1_ << track2_;
    tKVCDIMAGEDRIVE drive{};
    const std::u16string folder = dir_.winPath();
    memcpy(drive.folder, folder.data(), folder.size() * sizeof(WCHAR));
    memcpy(drive.imageName, u"disc", 10);
    drive.driveLetter = -1;
    KvCdImage_RemoveAll();
    index_ = KvCdImage_AddDrive(&drive);
    cdr_AutoFindDevices(&recorders_, 2);
  }
  void TearDown() override {
    cdr_KillAutoFindDevices(recorders_);
    KvCdImage_RemoveAll();
    Plat_SetMessageBoxHook(previousBox_);
  }
  // Track `n` (from 0) of the disc, as the extraction dialog makes it.
  _kvdaexitem Item(DWORD n) const {
    _kvdaexitem item{};
    item.address0 = index_;
    item.address1 = 0x100;
    item.address2 = 0x494D4744;
    item.start = n == 0 ? 150 : 150 + kDaexTrack1;
    item.sectors = n == 0 ? kDaexTrack1 : kDaexTrack2;
    item.kind = 1;
    item.track = n;
    return item;
  }
  HRESULT Rip(const _kvdaexitem& item, const std::string& name) {
    WCHAR path[MAX_PATH] = {};
    const std::u16string p = dir_.winPath(name);
    memcpy(path, p.data(), p.size() * sizeof(WCHAR));
    return KvDAEX_RipItemToWav(nullptr, recorders_, &item, path);
  }
  std::string Read(const std::string& name) { return tarn_test::ReadFile(dir_.file(name)); }

  tarn_test::TempDir dir_;
  std::string track1_, track2_;
  int index_ = -1;
  tKVLIST* recorders_ = nullptr;
  PLAT_MSGBOX_HOOK previousBox_ = nullptr;
};

TEST_F(DaexTest, ATrackBecomesAWavOfItsSamplesWithItsPeakFile) {
  ASSERT_EQ(Rip(Item(1), "two.wav"), S_OK);
  const std::string wav = Read("two.wav");
  ASSERT_EQ(wav.size(), 46 + track2_.size());
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(36, 6), std::string("\0\0data", 6));  // fmt of 18 bytes, cbSize 0
  EXPECT_TRUE(wav.substr(46) == track2_);
  EXPECT_EQ(cdx_test::Run("soxi -s '" + dir_.file("two.wav") + "'"), std::to_string(kDaexTrack2 * 588) + "\n");
  // Nothing left under the temporary name; a peak file beside the WAV.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("two.wav.part")));
  const std::string peaks = Read("two.kvk");
  EXPECT_GT(peaks.size(), 64u);
  // Overwriting: the new track replaces the old file once it is complete, its peaks alike.
  ASSERT_EQ(Rip(Item(0), "two.wav"), S_OK);
  EXPECT_TRUE(Read("two.wav").substr(46) == track1_);
  EXPECT_NE(Read("two.kvk"), peaks);
}

TEST_F(DaexTest, AFileAtThePathSurvivesFailuresAndAnEmptyItemGivesTheHead) {
  tarn_test::WriteFile(dir_.file("keep.wav"), "precious");
  // A drive that is not listed: nothing is read, the old file stays.
  _kvdaexitem missing = Item(1);
  missing.address0 = 57;
  EXPECT_LT(Rip(missing, "keep.wav"), 0);
  EXPECT_EQ(Read("keep.wav"), "precious");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("keep.wav.part")));
  // A read past the disc's end fails after the report: 1, and the old file stays.
  _kvdaexitem past = Item(1);
  past.sectors += 1000;
  EXPECT_EQ(Rip(past, "keep.wav"), KVCD_E_REPORTED);
  EXPECT_EQ(g_daexBoxes, 1);
  EXPECT_EQ(Read("keep.wav"), "precious");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("keep.wav.part")));
  // Zero sectors: the 46-byte head alone.
  _kvdaexitem empty = Item(1);
  empty.sectors = 0;
  ASSERT_EQ(Rip(empty, "empty.wav"), S_OK);
  EXPECT_EQ(Read("empty.wav").size(), 46u);
}

// Cancel in the progress window ends the extraction with the cancel code
// and leaves the file that was at the path.
HHOOK g_daexCancelHook = nullptr;
LRESULT CALLBACK DaexTestCancelHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && m->message == WM_SHOWWINDOW && m->wParam && GetDlgItem(m->hwnd, KVCDXPROG_BAR))
    PostMessageW(m->hwnd, WM_COMMAND, IDCANCEL, 0);
  return CallNextHookEx(g_daexCancelHook, code, wParam, lParam);
}

TEST_F(DaexTest, CancelEndsWithTheCancelCodeAndKeepsTheOldFile) {
  tarn_test::WriteFile(dir_.file("keep.wav"), "precious");
  g_daexCancelHook = SetWindowsHookExW(WH_CALLWNDPROC, DaexTestCancelHook, nullptr, 0);
  const HRESULT hr = Rip(Item(1), "keep.wav");
  UnhookWindowsHookEx(g_daexCancelHook);
  EXPECT_EQ(hr, KVERR_CANCELLED);
  EXPECT_EQ(g_daexBoxes, 0) << "a cancel is never reported";
  EXPECT_EQ(Read("keep.wav"), "precious");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("keep.wav.part")));
}

// With the disc's layout asked for, the file's chunks walk as RIFF chunks do
// in Python's reader: the cue points, then the labelled regions.
TEST_F(DaexTest, TrackLayoutChunksWalkInPython) {
  _kvdaexitem item = Item(1);
  item.tocMarks = 1;
  ASSERT_EQ(Rip(item, "marks.wav"), S_OK);
  const std::string walk = cdx_test::Run(
      tarn_test::PythonCommand() +
      " -W ignore -c \"import chunk, sys\n"
      "f = open(sys.argv[1], 'rb'); f.read(12); names = []\n"
      "while True:\n"
      "  try: c = chunk.Chunk(f, bigendian=False)\n"
      "  except EOFError: break\n"
      "  n = c.getname().decode()\n"
      "  names.append(n + '/' + c.read(4).decode() if n == 'LIST' else n); c.skip()\n"
      "print('|'.join(names))\" '" +
      dir_.file("marks.wav") + "'");
  EXPECT_EQ(walk, "fmt |data|cue |LIST/adtl\n");
  EXPECT_TRUE(Read("marks.wav").substr(46, kDaexTrack2 * 2352) == track2_);
}

TEST_F(DaexTest, AutomaticNamesCountPastExistingFiles) {
  _kvdaexitem item{};
  item.kind = 1;
  item.track = 4;
  item.discId = 0x92345678;  // the high bit prints as a minus sign
  const std::string stem = "CD" + std::to_string(static_cast<int>(item.discId));
  WCHAR name[MAX_PATH];
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(KvDAEX_AutoName(&item, dir_.winPath().c_str(), nullptr, name, MAX_PATH), S_OK);
    EXPECT_EQ(std::u16string(name), dir_.winPath(stem + "-TRACK05-" + std::to_string(n) + ".wav"));
    tarn_test::WriteFile(dir_.file(stem + "-TRACK05-" + std::to_string(n) + ".wav"), "");
  }
  item.kind = 2;
  ASSERT_EQ(KvDAEX_AutoName(&item, dir_.winPath().c_str(), nullptr, name, MAX_PATH), S_OK);
  EXPECT_EQ(std::u16string(name), dir_.winPath(stem + "-DISC-1.wav"));
  item.kind = 3;
  ASSERT_EQ(KvDAEX_AutoName(&item, dir_.winPath().c_str(), nullptr, name, 8), S_OK);
  EXPECT_EQ(std::u16string(name).size(), 7u) << "cut to the room given";
}

// The layout of a stretch over tracks 6 to 8 of a disc, and its chunks:
// track 7's label is its first 8 characters and a NUL, size 13 and a pad byte.
TEST(DaexMarks, RegionsLabelsAndTheirChunks) {
  _toc toc{};
  ASSERT_EQ(cdrtoc_AllocTrackList(&toc, 8), S_OK);
  for (DWORD i = 0; i < 8; ++i) {
    toc.tracks[i].number = i + 1;
    toc.tracks[i].start = 150 + 1000 * i;
    toc.tracks[i].sectors = 1000;
  }
  tKVLIST* marks = nullptr;
  // From the middle of track 6 to the end of track 7.
  ASSERT_EQ(Daex_TocMarks(&toc, 150 + 5500, 1500, &marks), S_OK);
  // Track 6's end as a region from the first sample; track 7's start as a
  // marker (index 1) and its region to the stretch's last sample.
  ASSERT_EQ(marks->count, 3);
  auto at = [&](LONG i) { return static_cast<const _kvdaexregion* const*>(marks->items)[i]; };
  const INT64 t7 = static_cast<INT64>(500.0 * 588 / 44100 * 10000000 + 0.5);
  const struct {
    INT64 position, length;
    DWORD flags;
    const char16_t* name;
  } want[] = {
      {0, static_cast<INT64>((500.0 * 588 - 1) / 44100 * 10000000 + 0.5), KVDAEXREGION_REGION, u"Track 06 "},
      {t7, t7, 0, u"Track 07 "},
      {t7, static_cast<INT64>((1500.0 * 588 - 1) / 44100 * 10000000 + 0.5) - t7, KVDAEXREGION_REGION, u"Track 07 "}};
  for (LONG i = 0; i < 3; ++i) {
    EXPECT_EQ(at(i)->position, want[i].position) << i;
    EXPECT_EQ(at(i)->length, want[i].length) << i;
    EXPECT_EQ(at(i)->flags, want[i].flags) << i;
    EXPECT_EQ(at(i)->ordinal, static_cast<DWORD>(i));
    EXPECT_EQ(std::u16string(at(i)->name), want[i].name) << i;
  }
  BYTE* bytes = nullptr;
  size_t size = 0;
  ASSERT_EQ(Daex_MarkChunks(marks, &bytes, &size), S_OK);
  const std::string chunks(reinterpret_cast<const char*>(bytes), size);
  free(bytes);
  const size_t label = chunks.rfind("labl");
  ASSERT_NE(label, std::string::npos);
  EXPECT_EQ(chunks.substr(label, 4 + 4 + 4 + 8 + 1 + 1), std::string("labl\x0d\0\0\0\x03\0\0\0Track 07\0\0", 22));
  EXPECT_EQ(label + 22, chunks.size());
  EXPECT_EQ(chunks.substr(0, 12), std::string("cue \x4c\0\0\0\x03\0\0\0", 12));
  KvList_Destroy(marks);
  cdrtoc_FreeTrackList(&toc);
}

}  // namespace
