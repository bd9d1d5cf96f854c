// The file properties sheet and its report: the file system's rows on a
// plain file and a folder, a loop's stream row through the format manager,
// the loop-kind and root-note rules, and the sheet's pages and buttons.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "platform/window.h"
#include "platform/window/propsheet.h"
#include "support/test_env.h"
#include "tarnk/browse/fileprops.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/loopchunk.h"

namespace {

using S = std::u16string;

// Splits the control's text at each CR LF. Blank lines inside stay as empty strings, but a final
// line end adds none: "a", blank, "b", each with its line end, gives three lines. The extra
// character in the buffer is for the terminator and is cut off again.
std::vector<S> ReportLines(HWND edit) {
  const int n = GetWindowTextLengthW(edit);
  S text(static_cast<size_t>(n) + 1, u'\0');
  GetWindowTextW(edit, text.data(), n + 1);
  text.resize(static_cast<size_t>(n));
  std::vector<S> lines;
  size_t at = 0;
  for (size_t br; (br = text.find(u"\r\n", at)) != S::npos; at = br + 2) lines.push_back(text.substr(at, br - at));
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

// Builds a row as the report lays it out, with the value starting at column 19: "    Name:" is 9
// characters and gets 10 spaces. With an empty value the result serves as a prefix for finding a
// row whatever its value.
S Row(const S& label, const S& value) {
  S padded = u"    " + label + u":";
  while (padded.size() < 19) padded += u' ';
  return padded + value;
}

// A text shorter than the head compares unequal, so short or empty lines need no check of their
// own.
bool StartsWith(const S& text, const S& head) { return text.compare(0, head.size(), head) == 0; }

// Gives each test a multiline edit control that is never shown, into which the report is built
// directly, without opening the sheet.
class FileProps : public ::testing::Test {
 protected:
  void SetUp() override {
    edit_ = CreateWindowExW(0, u"EDIT", u"", WS_POPUP | ES_MULTILINE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                            nullptr);
    ASSERT_TRUE(edit_);
  }
  void TearDown() override { DestroyWindow(edit_); }
  HWND edit_ = nullptr;
  tarn_test::TempDir dir_;
};

TEST_F(FileProps, AFileNoPluginReadsShowsTheFileSystemAndNoMediaTags) {
  tarn_test::WriteFile(dir_.file("notes.xyz"), std::string(3000, 'x'));
  const S path = dir_.winPath("notes.xyz");
  KvFileProps_BuildReport(edit_, path.c_str(), nullptr, nullptr);
  const std::vector<S> lines = ReportLines(edit_);
  // Stops the test before the fixed indexes below could run past a shorter report.
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0], u"General");
  EXPECT_EQ(lines[1], Row(u"Name", u"notes.xyz"));
  // winPath() ends in a backslash while the report's folder does not, so the trailing one is cut
  // off for the comparison.
  EXPECT_EQ(lines[2], Row(u"Folder", dir_.winPath().substr(0, dir_.winPath().find_last_not_of(u'\\') + 1)));
  EXPECT_TRUE(StartsWith(lines[3], Row(u"Type", u""))) << std::string(lines[3].begin(), lines[3].end());
  // 3,000 / 1,024 is 2.9297, shown with two decimals as 2.93. The type, the times and the
  // attributes depend on the machine, so only their labels are checked.
  EXPECT_EQ(lines[4], Row(u"Size", u"2.93 KB (3,000 bytes)"));
  EXPECT_TRUE(StartsWith(lines[5], Row(u"Created", u"")));
  EXPECT_TRUE(StartsWith(lines[6], Row(u"Modified", u"")));
  EXPECT_TRUE(StartsWith(lines[7], Row(u"Accessed", u"")));
  EXPECT_TRUE(StartsWith(lines[8], Row(u"Attributes", u"")));
  // Nothing but the media-tags section follows the general one.
  const std::vector<S> tail(lines.begin() + 9, lines.end());
  EXPECT_EQ(tail, (std::vector<S>{u"", u"Cratelog", Row(u"Media tags", u"no"), u""}));
}

TEST_F(FileProps, AFolderShowsOnlyItsCreationTimeAndNoSize) {
  std::filesystem::create_directories(dir_.file("Loops"));
  KvFileProps_BuildReport(edit_, dir_.winPath("Loops").c_str(), nullptr, nullptr);
  const std::vector<S> lines = ReportLines(edit_);
  // Counting over all lines, instead of looking at fixed positions, also catches a time or size
  // row that turns up elsewhere in the report.
  int created = 0, others = 0;
  for (const S& l : lines) {
    created += StartsWith(l, Row(u"Created", u""));
    others += StartsWith(l, Row(u"Modified", u"")) + StartsWith(l, Row(u"Accessed", u"")) + StartsWith(l, Row(u"Size", u""));
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(others, 0);
  EXPECT_NE(std::find(lines.begin(), lines.end(), Row(u"Attributes", u"Subdirectory")), lines.end());
}

TEST_F(FileProps, ReadOnlyAndArchiveAttributesAreJoined) {
  tarn_test::WriteFile(dir_.file("ro.txt"), "x");
  const S path = dir_.winPath("ro.txt");
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  KvFileProps_BuildReport(edit_, path.c_str(), nullptr, nullptr);
  const std::vector<S> lines = ReportLines(edit_);
  bool found = false;
  for (const S& l : lines) found = found || (StartsWith(l, Row(u"Attributes", u"Read-only")));
  EXPECT_TRUE(found);
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FilePropsRules, LoopKindAndRootNoteByTable) {
  const struct {
    DWORD flags;
    LONG beats;
    KvFilePropsLoopKind kind;
  } kinds[] = {
      {0x0, 8, KVFILEPROPS_LOOP},        {0x0, 0, KVFILEPROPS_ONESHOT},     {0x1, 8, KVFILEPROPS_ONESHOT},
      {0x11, 8, KVFILEPROPS_METERLOOMED}, {0x8, 8, KVFILEPROPS_ONESHOT},     {0xC, 0, KVFILEPROPS_METERLOOMED},
      {0x4, 8, KVFILEPROPS_METERLOOMED}, {0x10, 0, KVFILEPROPS_METERLOOMED},
  };
  // The table gives this order: 0x4 or 0x10 decides first, even together with 0x1 or 0x8 and with
  // no beats; then 0x1, 0x8 or a beat count of zero makes a one-shot; what is left is a loop.
  for (const auto& k : kinds) {
    // The flags lie at offset 0 of the record and the beats at offset 12. memcpy places them
    // without any demand on the byte array's alignment.
    BYTE record[24] = {};
    std::memcpy(record, &k.flags, 4);
    std::memcpy(record + 12, &k.beats, 4);
    EXPECT_EQ(KvFileProps_AudioLoopKind(record), k.kind) << std::hex << k.flags << " " << k.beats;
  }
  // A missing record counts as a one-shot and is not an error.
  EXPECT_EQ(KvFileProps_AudioLoopKind(nullptr), KVFILEPROPS_ONESHOT);
  const struct {
    DWORD flags, note;
    S text;
  } notes[] = {{0x2, 60, u"C4"}, {0x2, 61, u"C#4"}, {0x2, 1, u"C#-1"}, {0x2, 127, u"G9"}, {0x2, 0, u"None"},
               {0x2, 128, u"Error"}, {0x0, 60, u"None"}, {0x2, 71, u"B4"}};
  // The note is used only with flag 0x2. The octave is note / 12 - 1 and the remainder picks the
  // name: 61 gives 5 - 1 = 4 and 1, so C#4, and 127 gives 10 - 1 = 9 and 7, so G9. Zero reads as
  // "None" and 128, past the last note, as "Error".
  for (const auto& n : notes) {
    WCHAR out[16];
    KvFileProps_RootNoteText(n.flags, n.note, out, 16);
    EXPECT_EQ(S(out), n.text) << n.note;
  }
  // Under the German language the B is an H.
  const DWORD english = KvLang_GetLCID(KvKernelLang());
  ASSERT_TRUE(KvLang_UpdateKernelLCID(KvKernelLang(), 0x0407, 0));
  WCHAR out[16];
  KvFileProps_RootNoteText(0x2, 71, out, 16);
  EXPECT_EQ(S(out), u"H4");
  // Only the name of 71 changes with the language; 70 stays A#.
  KvFileProps_RootNoteText(0x2, 70, out, 16);
  EXPECT_EQ(S(out), u"A#4");
  KvLang_UpdateKernelLCID(KvKernelLang(), english, 0);
  KvFileProps_RootNoteText(0x2, 71, out, 16);
  EXPECT_EQ(S(out), u"B4");
}

// Adds a file manager that is made once and shared by the tests of this suite, while the edit
// control and folder of the base are still new for each test.
class FilePropsMedia : public FileProps {
 protected:
  static void SetUpTestSuite() {
    // The registry folder and XDG_DATA_HOME are redirected before the manager is created, so that
    // what it keeps there goes to the temporary folder. Teardown releases the manager first and
    // only then switches the registry back and deletes the folder.
    registry_ = new tarn_test::TempDir();
    Plat_RegistrySetFolder(registry_->path().c_str());
    setenv("XDG_DATA_HOME", registry_->file("appdata").c_str(), 1);
    std::filesystem::create_directories(registry_->file("appdata"));
    ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&manager_, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr,
                                                  u"TARN Test"),
              S_OK);
  }
  static void TearDownTestSuite() {
    // The manager is still null if its creation failed, as teardown runs in that case too.
    if (manager_) manager_->Release();
    manager_ = nullptr;
    unsetenv("XDG_DATA_HOME");
    Plat_RegistrySetFolder(nullptr);
    delete registry_;
    registry_ = nullptr;
  }
  static inline tarn_test::TempDir* registry_ = nullptr;
  static inline IKvFileIOManager* manager_ = nullptr;
};

// An 8-beat loop of exactly four seconds reads as 120 BPM with its root
// note; the same file without loop information shows only its length.
TEST_F(FilePropsMedia, ALoopShowsItsBeatsTempoAndRootNote) {
  ASSERT_EQ(std::system("command -v sox >/dev/null 2>&1"), 0) << "sox is needed";
  const std::string file = dir_.file("loop.wav");
  ASSERT_EQ(std::system(("sox -D -n -r 8000 -c 1 -b 16 '" + file + "' synth 4 sine 440 2>/dev/null").c_str()), 0);
  const S path = dir_.winPath("loop.wav");
  KvFileProps_BuildReport(edit_, path.c_str(), nullptr, manager_);
  std::vector<S> lines = ReportLines(edit_);
  // Captures lines by reference, so the same lambda searches the second report once lines has been
  // assigned again. Without an audio row it returns an empty string, which fails the prefix
  // checks.
  auto audioRow = [&]() -> S {
    for (const S& l : lines)
      if (StartsWith(l, Row(u"Audio", u""))) return l;
    return S();
  };
  EXPECT_TRUE(StartsWith(audioRow(), Row(u"Audio", u"4"))) << std::string(audioRow().begin(), audioRow().end());
  EXPECT_EQ(audioRow().find(u"Loop"), S::npos);

  // Flags, root note and beats go to offsets 0, 4 and 12, and the rest stays zero. Flag 0x2 makes
  // the root note count and leaves the kind a loop. The tempo follows from the length: 8 beats in
  // 4 seconds are 8 * 60 / 4 = 120 per minute.
  BYTE record[KVLOOPCHUNK_BYTES] = {};
  const DWORD flags = 0x2, root = 60;
  const LONG beats = 8;
  std::memcpy(record, &flags, 4);
  std::memcpy(record + 4, &root, 4);
  std::memcpy(record + 12, &beats, 4);
  ASSERT_EQ(KvLoopChunk_Write(path.c_str(), record), S_OK);
  // The report is built again from the file, so the loop row proves that the chunk was both
  // written and read back.
  KvFileProps_BuildReport(edit_, path.c_str(), nullptr, manager_);
  lines = ReportLines(edit_);
  EXPECT_TRUE(StartsWith(audioRow(), Row(u"Audio", u"Loop, 8 beats at 120.0 BPM, Root note: C4")))
      << std::string(audioRow().begin(), audioRow().end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"Streams"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), Row(u"TARN chunk", u"yes")), lines.end());
}

// Drives the next sheet once it is up (found by its caption).
std::function<void(HWND)> g_propsDrive;
// Held in a global because a timer callback has no context argument; a test that changes it must
// put it back.
S g_propsCaption = u"Props Test";
// Runs from the sheet's own modal loop and keeps ticking until the caption matches. It then stops
// the timer and takes the drive out before running it, so each drive runs once.
void CALLBACK FilePropsDriveSheet(HWND, UINT, UINT_PTR id, DWORD) {
  HWND sheet = FindWindowW(WC_DIALOG, g_propsCaption.c_str());
  if (!sheet) return;
  KillTimer(nullptr, id);
  auto drive = std::move(g_propsDrive);
  drive(sheet);
}

TEST_F(FileProps, TheSheetShowsOneGeneralPageWithASingleOkButton) {
  tarn_test::WriteFile(dir_.file("a.txt"), "abc");
  const S path = dir_.winPath("a.txt");
  tPKVFILEPROPINFO request{};
  request.path = path.c_str();
  request.caption = u"Props Test";
  // Start mode 1 without the General page: nothing is shown.
  request.startMode = 1;
  request.pages = 2;
  // No timer is set for this call, so a sheet that did open would have nobody to close it. The
  // return value is 0 here and also after a sheet was shown, so it does not tell the two apart.
  EXPECT_EQ(KvFileProperties(nullptr, &request, sizeof request), 0);

  request.pages = 0;
  S title, firstLine;
  // The flags start as the opposite of what is expected, so the checks fail if the drive never
  // ran.
  bool cancelShown = true, okShown = false, help = true;
  g_propsDrive = [&](HWND sheet) {
    HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    WCHAR text[64] = {};
    GetWindowTextW(page, text, 64);
    title = text;
    firstLine = ReportLines(GetDlgItem(page, KVFILEPROPS_TEXT)).at(0);
    cancelShown = IsWindowVisible(GetDlgItem(sheet, IDCANCEL));
    okShown = IsWindowVisible(GetDlgItem(sheet, IDOK));
    help = (GetWindowLongPtrW(sheet, GWL_EXSTYLE) & WS_EX_CONTEXTHELP) != 0;
    // The filled text did not mark the page changed: there is no apply
    // pending, and a second page index does not exist.
    EXPECT_FALSE(SendMessageW(sheet, PSM_SETCURSEL, 1, 0));
    // Pressing OK ends the modal loop and lets KvFileProperties return to the checks.
    SendMessageW(sheet, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  };
  SetTimer(nullptr, 0, 10, FilePropsDriveSheet);
  EXPECT_EQ(KvFileProperties(nullptr, &request, sizeof request), 0);
  EXPECT_EQ(title, u"General");
  EXPECT_EQ(firstLine, u"General");
  EXPECT_FALSE(cancelShown);
  EXPECT_TRUE(okShown);
  EXPECT_FALSE(help);
}

// A caption and a path longer than the sheet's buffers are cut, not
// copied past them.
TEST_F(FileProps, LongCaptionAndPathAreCut) {
  const S caption(300, u'c');
  const S path = u"C:\\" + S(296, u'p');
  tPKVFILEPROPINFO request{};
  request.path = path.c_str();
  request.caption = caption.c_str();
  // The window search needs the exact caption, so the sheet is found only if 300 characters were
  // cut to 259, which with the terminator fill 260.
  g_propsCaption = caption.substr(0, 259);
  bool shown = false;
  S name;
  g_propsDrive = [&](HWND sheet) {
    shown = true;
    HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    name = ReportLines(GetDlgItem(page, KVFILEPROPS_TEXT)).at(1);
    SendMessageW(sheet, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  };
  SetTimer(nullptr, 0, 10, FilePropsDriveSheet);
  EXPECT_EQ(KvFileProperties(nullptr, &request, sizeof request), 0);
  g_propsCaption = u"Props Test";
  EXPECT_TRUE(shown);
  // The path is cut to 259 characters as well. Three of them are "C:\", which leaves 256 of the
  // 296 letters for the name.
  EXPECT_EQ(name, Row(u"Name", S(256, u'p')));
}

}  // namespace
