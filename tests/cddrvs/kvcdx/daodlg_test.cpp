// The disc-at-once dialog and its burn run over an image drive, driven by
// messages: the dialog's controls through a window hook, the run's questions
// through the message-box hook; the disc judged by cd-info.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cddrvs/kvcdx/burn_test_support.h"
#include "cddrvs/kvcdx/cdx_test_support.h"
#include "cddrvs/kvcdx/daodlg.h"
#include "platform/msgbox.h"
#include "platform/window/dialog.h"
#include "platform/window/hooks.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/controls/kvcontrols.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Marker starts and lengths count 10,000,000 units to the second, so the 2 s before track 1 are
// 20,000,000.
constexpr LONGLONG kDaoTestSecond = 10000000;
// Frames per second. The tests take a frame as 4 bytes, and 588 frames fill a sector, so a second
// is 75 sectors.
constexpr size_t kDaoTestRate = 44100;

// What the dialog is set to and what the run asks.
struct DaoDlgScript {
  // Also the offset of the button to click, counted from control 1024.
  DWORD mode = KVDAOX_MODE_BURN;
  bool cdText = false;
  bool cancel = false;
  // Filled in by the window hook when the dialog shows. `shown` also keeps the hook from working
  // the dialog a second time.
  bool shown = false, cdTextVisible = false, okEnabled = false;
  std::u16string status;
  std::vector<std::u16string> asked;
  std::vector<int> answers;  // in order; IDNO for the rest
};
// The hook procedures take no context argument, so the script reaches them through this pointer.
// It points at an object on the test's stack, set by Run and cleared in TearDown.
DaoDlgScript* g_daoScript = nullptr;
HHOOK g_daoHook = nullptr;

LRESULT CALLBACK DaoDlgTestHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
  DaoDlgScript* s = g_daoScript;
  // A non-zero wParam means the window is being shown rather than hidden, and control 1024 tells
  // the burn dialog from other windows.
  if (code == HC_ACTION && s && !s->shown && m->message == WM_SHOWWINDOW && m->wParam && GetDlgItem(m->hwnd, 1024)) {
    s->shown = true;
    HWND dialog = m->hwnd;
    WCHAR text[96] = {};
    GetDlgItemTextW(dialog, 225, text, 96);
    s->status = text;
    // The style bit is read because IsWindowVisible also asks whether the parents are visible, and
    // the dialog itself is not on screen yet while WM_SHOWWINDOW is on its way.
    s->cdTextVisible = (GetWindowLongW(GetDlgItem(dialog, 228), GWL_STYLE) & WS_VISIBLE) != 0;
    s->okEnabled = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
    // BM_CLICK acts as a user's click, so the dialog is notified of the new mode. Setting the
    // check state alone would not tell it.
    SendMessageW(GetDlgItem(dialog, 1024 + static_cast<int>(s->mode)), BM_CLICK, 0, 0);
    CheckDlgButton(dialog, 228, s->cdText ? BST_CHECKED : BST_UNCHECKED);
    // Posted, not sent: the dialog finishes showing first and takes the button press from its
    // message loop.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(s->cancel ? IDCANCEL : IDOK, BN_CLICKED), 0);
  }
  return CallNextHookEx(g_daoHook, code, wParam, lParam);
}

int DaoDlgTestBox(HWND, LPCWSTR text, LPCWSTR, UINT) {
  DaoDlgScript* s = g_daoScript;
  // Recorded before the answer is looked up, so the size is the number of this box counted from 1.
  // With one answer given, the first box gets answers[0] and a second gets IDNO, which declines
  // another disc.
  s->asked.push_back(text);
  return s->asked.size() <= s->answers.size() ? s->answers[s->asked.size() - 1] : IDNO;
}

// The whole disc in one stream, the 2 s before track 1 included.
class DaoTestSource final : public IKvCDDiscAudioSource {
 public:
  explicit DaoTestSource(std::string bytes) : bytes_(std::move(bytes)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // lives on the test's stack
  HRESULT STDMETHODCALLTYPE Open() override {
    // Each Open starts the stream from the beginning again.
    at_ = 0;
    ++opens;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Read(void* buffer, DWORD frames, DWORD* read) override {
    ++reads;
    // The request is cut to the bytes left. `at_` never passes the end, so the subtraction cannot
    // wrap, and at the end the read succeeds with zero frames.
    const size_t n = std::min<size_t>(static_cast<size_t>(frames) * 4, bytes_.size() - at_);
    memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    *read = static_cast<DWORD>(n / 4);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  const WAVEFORMATEX* STDMETHODCALLTYPE GetFormat() override { return nullptr; }
  // Length in frames, not bytes: the 10 s from Audio() give 441,000.
  LONGLONG STDMETHODCALLTYPE GetLength() override { return static_cast<LONGLONG>(bytes_.size() / 4); }
  HRESULT STDMETHODCALLTYPE GetDiscInfo(tCDSOURCENOTICE* notice) override {
    *notice = tCDSOURCENOTICE{};
    return S_OK;
  }
  ULONG refs = 1;
  int opens = 0, reads = 0;

 private:
  std::string bytes_;
  size_t at_ = 0;
};

// The marker list holds pointers to records_, which point to track_ in turn, so all of them live
// in the fixture for as long as the list does.
class DaoDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvControls_Initialize(nullptr, FALSE);
    g_daoHook = SetWindowsHookExW(WH_CALLWNDPROC, DaoDlgTestHook, nullptr, 0);
    previousBox_ = Plat_SetMessageBoxHook(DaoDlgTestBox);
    KvList_CreateExZ(&markers_, sizeof(void*), 0, 0, 0, 0, 0, 0);
    // Two tracks of 4 s after the 2 s before track 1.
    for (int i = 0; i < 2; ++i) {
      // The extra unit is far less than a frame, which is about 227 units. The tracks are still
      // expected at exactly 00:02:00 and 00:06:00.
      records_[i].start = (2 + 4 * i) * kDaoTestSecond + 1;
      records_[i].length = 4 * kDaoTestSecond;
      // Marks the record as burned; Dao_TotalFrames passes over records without it, as DaoCounts
      // shows.
      records_[i].flags = 1;
      records_[i].cd = &track_;
      KvList_InsertPtr(markers_, -1, &records_[i]);
    }
    text_.size = sizeof text_;
    text_.trackCount = 2;
    // Entry 0 is the disc and entry n is track n. The byte counts include the terminator: four
    // letters and a NUL make 10.
    memcpy(text_.entries[0].title, u"Disc", 10);
    memcpy(text_.entries[0].performer, u"Band", 10);
    memcpy(text_.entries[1].title, u"Intro", 12);
    memcpy(text_.entries[2].title, u"Outro", 12);
  }
  void TearDown() override {
    Plat_SetMessageBoxHook(previousBox_);
    UnhookWindowsHookEx(g_daoHook);
    g_daoScript = nullptr;
    KvList_Destroy(markers_);
    KvCdImage_RemoveAll();
  }
  // Zero free sectors does not stand for a full disc here: the tests that leave the default still
  // expect all 750 sectors to be burned.
  tKVCDIMAGEDRIVE Drive(DWORD freeSectors = 0) {
    tKVCDIMAGEDRIVE drive{};
    const std::u16string folder = dir_.winPath();
    memcpy(drive.folder, folder.data(), folder.size() * sizeof(WCHAR));
    memcpy(drive.imageName, u"disc", 10);
    drive.freeSectors = freeSectors;
    drive.ejectMs = 1;
    drive.driveLetter = -1;
    return drive;
  }
  // The dialog and run over a fresh drive; KvDAOX_Dialog's answer.
  LONG Run(const tKVCDIMAGEDRIVE& drive, DaoDlgScript* script, IKvCDDiscAudioSource* source, DWORD options,
           const std::u16string& image = u"") {
    // The image drive has to be listed before cdr_AutoFindDevices runs, as the recorder list
    // handed to the dialog comes from that search.
    KvCdImage_RemoveAll();
    KvCdImage_AddDrive(&drive);
    tKVLIST* recorders = nullptr;
    EXPECT_EQ(cdr_AutoFindDevices(&recorders, 2), S_OK);
    WCHAR imagePath[MAX_PATH] = {};
    // The zeroed buffer supplies the terminator, and without an image the path stays empty.
    memcpy(imagePath, image.data(), image.size() * sizeof(WCHAR));
    _kvdaoxburntag record{};
    record.recorders = recorders;
    record.recorder.address[0] = -1;
    record.writeSpeed = 65535;
    record.audio = source;
    record.markers = markers_;
    // The 26 bytes are the 13 digits without their terminator.
    memcpy(record.catalog.number, u"0123456789012", 26);
    record.catalog.firstTrack = 1;
    record.extra = &text_;
    record.daoFlags = daoFlags_;
    record.imagePath = imagePath;
    record.options = options;
    // Set before the dialog opens, because the message-box hook uses the pointer without checking
    // it.
    g_daoScript = script;
    const LONG result = KvDAOX_Dialog(nullptr, &record);
    // A cancelled dialog must leave the burn mode in the record, whichever mode button the script
    // clicked.
    EXPECT_EQ(record.burnMode, script->cancel ? KVDAOX_MODE_BURN : script->mode);
    cdr_KillAutoFindDevices(recorders);
    return result;
  }
  // 2 s of silence and 8 s of sound, 1,764,000 bytes or 750 sectors. The fixed seed lets a test
  // call this again for the bytes it expects.
  std::string Audio() const { return std::string(2 * kDaoTestRate * 4, '\0') + burn_test::Audio(8 * kDaoTestRate, 3); }
  std::string Info() {
    // Runs inside the folder so that the cue sheet is found by its bare name; error output is
    // merged in so that a failed check prints it.
    return cdx_test::Run("cd '" + dir_.path() + "' && cd-info --no-device-info --cue-file disc.cue 2>&1");
  }
  std::string Bin() {
    // A missing BIN reads as an empty string.
    std::ifstream in(dir_.file("disc.bin"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  tarn_test::TempDir dir_;
  tKVLIST* markers_ = nullptr;
  tCDTRACKRECORD records_[2] = {};
  tCDMARKERCD track_{KVCDMARK_TRACK, {}};
  tKVCDTEXT text_{};
  // A test that wants other flags changes this before calling Run.
  DWORD daoFlags_ = KVDAOX_FLAG_VALIDATE | KVDAOX_FLAG_CDTEXT;
  PLAT_MSGBOX_HOOK previousBox_ = nullptr;
};

TEST(DaoCounts, SpaceIsCountedInWholeSectorsAndTheLengthFromBurnedMarkers) {
  // 4.99 s is 220,059 frames: 374.3 sectors, so 375.
  const struct {
    // A started sector counts whole: 588 frames fit in one, 589 need two.
    INT64 frames;
    DWORD sectors;
  } cases[] = {{0, 0}, {1, 1}, {588, 1}, {589, 2}, {220059, 375}, {44100 * 5, 375}};
  for (const auto& c : cases) EXPECT_EQ(Dao_SectorsNeeded(c.frames), c.sectors) << c.frames;
  tKVLIST* list = nullptr;
  ASSERT_EQ(KvList_CreateExZ(&list, sizeof(void*), 0, 0, 0, 0, 0, 0), S_OK);
  EXPECT_EQ(Dao_TotalFrames(list), 0);
  tCDTRACKRECORD a{}, b{}, skipped{};
  // `a` ends at 3 s and `b`, later in the list, at 2 s. The expected 3 s is therefore the latest
  // end among burned markers, neither the last marker's end nor the sum of the lengths, which is 2
  // s.
  a.start = 2 * kDaoTestSecond, a.length = kDaoTestSecond, a.flags = 1;
  b.start = kDaoTestSecond, b.length = kDaoTestSecond, b.flags = 1;
  skipped.start = 9 * kDaoTestSecond, skipped.length = kDaoTestSecond;  // not burned
  for (tCDTRACKRECORD* r : {&a, &b, &skipped}) KvList_InsertPtr(list, -1, r);
  EXPECT_EQ(Dao_TotalFrames(list), 3 * 44100);
  KvList_Destroy(list);
}

TEST_F(DaoDlgTest, TestThenBurnWritesTracksCatalogueAndCdText) {
  DaoTestSource source(Audio());
  DaoDlgScript script;
  script.mode = KVDAOX_MODE_TESTBURN;
  script.cdText = true;
  // Straight from the source: no temporary image.
  EXPECT_EQ(Run(Drive(), &script, &source, KVDAOX_OPT_NOIMAGE), S_OK);
  EXPECT_TRUE(script.cdTextVisible);
  EXPECT_TRUE(script.okEnabled);
  EXPECT_EQ(script.status, u"Empty CD-R disc");
  // Nothing is asked between the test pass and the burn; the single question comes after both.
  ASSERT_EQ(script.asked.size(), 1u);
  EXPECT_EQ(script.asked[0], u"The burn operation was successful. Would you like to burn another disc?");
  EXPECT_EQ(source.opens, 1) << "opened again after the test pass";
  const std::string info = Info();
  EXPECT_NE(info.find("  1: 00:02:00  000000 audio"), std::string::npos) << info;
  // Track 2 starts 4 s after track 1, which is 4 * 75 = 300 sectors.
  EXPECT_NE(info.find("  2: 00:06:00  000300 audio"), std::string::npos) << info;
  EXPECT_NE(info.find("0123456789012"), std::string::npos) << info;
  for (const char* name : {"Disc", "Band", "Intro", "Outro"}) EXPECT_NE(info.find(name), std::string::npos) << name;
  // The BIN starts at track 1: the source after its first 2 s.
  EXPECT_EQ(Bin(), Audio().substr(2 * kDaoTestRate * 4));
}

TEST_F(DaoDlgTest, TestOnlyTellsOnceAndBurnsNothing) {
  DaoTestSource source(Audio());
  DaoDlgScript script;
  script.mode = KVDAOX_MODE_TEST;
  EXPECT_EQ(Run(Drive(), &script, &source, KVDAOX_OPT_NOIMAGE), S_OK);
  ASSERT_EQ(script.asked.size(), 1u);
  EXPECT_EQ(script.asked[0], u"The test burn operation was successful.");
  // An empty BIN is accepted. The existence check comes first because file_size throws for a
  // missing file.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("disc.bin")) && std::filesystem::file_size(dir_.file("disc.bin")) > 0);
}

TEST_F(DaoDlgTest, FreeSpaceIsCheckedInSectorsAndARefusedDiscEndsWithoutABox) {
  // 10 s: 750 sectors exactly.
  {
    DaoTestSource source(Audio());
    DaoDlgScript script;
    EXPECT_EQ(Run(Drive(750), &script, &source, KVDAOX_OPT_NOIMAGE), S_OK);
    ASSERT_EQ(script.asked.size(), 1u);
    EXPECT_NE(script.asked[0].find(u"successful"), std::u16string::npos);
  }
  DaoTestSource source(Audio());
  DaoDlgScript script;
  script.answers = {IDCANCEL};
  // The disc is one sector short of the 750 needed, and cancelling that question gives the cancel
  // code.
  EXPECT_EQ(Run(Drive(749), &script, &source, KVDAOX_OPT_NOIMAGE), static_cast<LONG>(KVERR_CANCELLED));
  ASSERT_EQ(script.asked.size(), 1u) << "a cancel shows no error box";
  EXPECT_NE(script.asked[0].find(u"does not have enough free space"), std::u16string::npos);
}

TEST_F(DaoDlgTest, TheImageIsRenderedOnceAndAnExistingOneBurnedUnchanged) {
  const std::u16string image = dir_.winPath("daotemp.dat");
  {
    DaoTestSource source(Audio());
    DaoDlgScript script;
    EXPECT_EQ(Run(Drive(), &script, &source, 0, image), S_OK);
    EXPECT_GT(source.reads, 0);
    // The image keeps the 2 s before track 1, while the BIN leaves them out.
    EXPECT_EQ(std::filesystem::file_size(dir_.file("daotemp.dat")), Audio().size());
    EXPECT_EQ(Bin(), Audio().substr(2 * kDaoTestRate * 4));
  }
  // Another audio now, but the image stands: it is burned without reading the source.
  std::string other = Audio();
  // One changed byte at the end is enough to make the BIN differ if the source were burned instead
  // of the image.
  other[other.size() - 1] ^= 0x55;
  DaoTestSource source(other);
  DaoDlgScript script;
  EXPECT_EQ(Run(Drive(), &script, &source, 0, image), S_OK);
  EXPECT_EQ(source.reads, 0);
  EXPECT_EQ(Bin(), Audio().substr(2 * kDaoTestRate * 4));
}

TEST_F(DaoDlgTest, CancelBurnsNothingAndCdTextIsOfferedOnlyWithItsFlag) {
  DaoTestSource source(Audio());
  DaoDlgScript script;
  script.cancel = true;
  // Without the CD-Text flag the check box must be hidden.
  daoFlags_ = KVDAOX_FLAG_VALIDATE;
  // Cancelling the dialog itself answers 0, unlike cancelling a question during the run, which
  // answers KVERR_CANCELLED.
  EXPECT_EQ(Run(Drive(), &script, &source, KVDAOX_OPT_NOIMAGE), 0);
  EXPECT_TRUE(script.shown);
  EXPECT_FALSE(script.cdTextVisible);
  EXPECT_TRUE(script.asked.empty());
  EXPECT_EQ(source.reads, 0);
}

}  // namespace
