// The about box: the label column, version strings, the computer report on
// injected facts of the machine, the sheet's pages by mask and start page,
// and how its general and computer pages look.
#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/gdi.h"
#include "platform/shell/shellexec.h"
#include "platform/sysinfo.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/edit.h"
#include "platform/window/propsheet.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/startup/cpu.h"
#include "tarnk/core/ui/aboutbox.h"
#include "tarnk/core/ui/computerreport.h"
#include "tarnk/core/ui/versiontext.h"
#include "tests/platform/gdi/gdi_support.h"

namespace {

using S = std::u16string;

// Each row gives the column width asked for, the room of the buffer, the count returned and the
// text. The count includes the terminator: "Version" at width 30 is four blanks, seven letters,
// the colon and 17 blanks, 29 characters plus the terminator. When the room is smaller than the
// width, the room wins: 50 in a room of 40 gives 12 characters and 27 blanks, which returns 40.
TEST(AboutText, PropLabelColumnByTable) {
  const struct {
    const char16_t* label;
    int width, room, result;
    S text;
  } cases[] = {
      {u"Version", 30, 128, 30, u"    Version:" + S(17, u' ')},
      {u"Version", 50, 40, 40, u"    Version:" + S(27, u' ')},
      {u"Number of processors", 20, 40, 20, u"    Number of proces:"},  // cut, the colon right behind
      {u"A label far too long for its room", 30, 30, 30, u"    A label far too long for:"},
      {u"Exactly", 12, 12, 12, u"    Exactl:"},
      {u"", 8, 40, 8, u"    :  "},
  };
  for (const auto& c : cases) {
    WCHAR out[160];
    // Fill the whole buffer with a mark first, so that a write at or behind the room shows up as a
    // changed character.
    for (WCHAR& ch : out) ch = u'#';
    EXPECT_EQ(KvFormatPropLabel(c.label, c.width, out, c.room), c.result) << c.width << "/" << c.room;
    EXPECT_EQ(S(out), c.text) << c.width << "/" << c.room;
    EXPECT_LT(S(out).size(), static_cast<size_t>(c.room));
    EXPECT_EQ(out[c.room], u'#');  // nothing written past the room
  }
}

TEST(AboutText, VersionStringsOfAModule) {
  // The lookup takes the module by its Windows path, so the path of the built fixture is converted
  // first.
  S fixture = Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/resmodule.so");
  WCHAR out[64] = u"untouched";
  EXPECT_EQ(KvVersion_GetString(fixture.c_str(), u"CompanyName", out, 64), S_OK);
  EXPECT_EQ(S(out), u"Tarn Test");
  // A room of 5 holds four characters and the terminator. The cut value "Tarn" still counts as
  // success.
  EXPECT_EQ(KvVersion_GetString(fixture.c_str(), u"CompanyName", out, 5), S_OK);
  EXPECT_EQ(S(out), u"Tarn");
  // Reset the buffer, which holds "Tarn" by now. The check at the end then proves that neither
  // failing lookup, the unknown value name nor the file without resources, wrote to it.
  lstrcpynW(out, u"untouched", 64);
  EXPECT_EQ(KvVersion_GetString(fixture.c_str(), u"NoSuchValue", out, 64), KVERR_NOTFOUND);
  tarn_test::TempDir dir;
  tarn_test::WriteFile(dir.file("plain.txt"), "no resources here");
  EXPECT_EQ(KvVersion_GetString(dir.winPath("plain.txt").c_str(), u"CompanyName", out, 64),
            KVERR_NOTFOUND);
  EXPECT_EQ(S(out), u"untouched");
}

// Answers in the register order EAX, EBX, ECX, EDX. Leaf 0 gives 1 as the highest leaf and the
// vendor text in EBX, EDX, ECX order, low byte first: 0x756E6547 is "Genu". Every other leaf, the
// extended ones too, gets the same signature and feature bits. The answer to leaf 0x80000000 is
// therefore 0x00000F29, which announces no brand string leaves.
void AboutTestCpuid(DWORD leaf, tKVCPUIDREGS* r) {
  if (leaf == 0) *r = {1, 0x756E6547, 0x6C65746E, 0x49656E69};  // "GenuineIntel"
  else *r = {0x00000F29, 0, 0, 0x0383FBFF};
}

// The machine as the report tests see it.
class ComputerReport : public ::testing::Test {
 protected:
  // Injects three separate sources: the system facts, the processor description and the CPUID
  // function. Both records start zeroed, so a field not set here is zero or empty, such as the
  // system's own name. The edit control is multi-line because the report is read back from it as
  // lines.
  void SetUp() override {
    PLAT_SYSTEM_FACTS facts{};
    facts.majorVersion = 5;
    facts.minorVersion = 1;
    facts.buildNumber = 2600;
    facts.servicePackSet = TRUE;
    lstrcpynW(facts.servicePack, u"Service Pack 2", 128);
    facts.totalPhys = 536870912;
    facts.totalPageFile = 1288490188;
    facts.totalVirtual = 2147352576;
    facts.memoryLoad = 42;
    facts.processors = 2;
    Plat_SetSystemFactsForTest(&facts);
    tKVCPUDESC cpu{};
    cpu.processorType = 586;
    cpu.highestLeaf = 1;
    cpu.featuresEdx = 0x0783FBFF;  // MMX, SSE, SSE2, CMOV, TSC
    cpu.sseExecutes = cpu.sse2Executes = TRUE;
    KvCpu_SetProcessorForTest(&cpu);
    KvAbout_SetCpuidForTest(AboutTestCpuid);
    edit_ = CreateWindowExW(0, u"Edit", u"", WS_POPUP | ES_MULTILINE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                            nullptr);
  }
  // The injected values are global to the process and outlive the fixture. Passing null takes each
  // one back, or later tests in the same run would still see this machine.
  void TearDown() override {
    DestroyWindow(edit_);
    KvAbout_SetCpuidForTest(nullptr);
    KvCpu_SetProcessorForTest(nullptr);
    Plat_SetSystemFactsForTest(nullptr);
  }
  // Reads the report back and splits it at the line breaks. The rest behind the last break is
  // added as well, even when it is empty: "a\r\nb\r\n" gives "a", "b" and "". The result therefore
  // has at least one element, and front() and back() are valid on it.
  std::vector<S> Lines() {
    int n = GetWindowTextLengthW(edit_);
    // One character more than the text, because GetWindowTextW also writes the terminator. The
    // resize below drops it again.
    S text(static_cast<size_t>(n) + 1, u'\0');
    GetWindowTextW(edit_, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    std::vector<S> lines;
    size_t start = 0;
    for (size_t at; (at = text.find(u"\r\n", start)) != S::npos; start = at + 2) lines.push_back(text.substr(start, at - start));
    lines.push_back(text.substr(start));
    return lines;
  }
  // Builds an expected line with the same formatter as the label column, at width 30. These tests
  // thus check labels and values, while the column itself is covered by the table test above.
  static S Labelled(const char16_t* label, const char16_t* value) {
    WCHAR column[128];
    KvFormatPropLabel(label, 30, column, 128);
    return S(column) + value;
  }
  HWND edit_ = nullptr;
};

TEST_F(ComputerReport, LinesOnInjectedFacts) {
  KvAbout_WriteComputerReport(edit_, u"Plug-ins: 3", FALSE);
  std::vector<S> lines = Lines();
  // Holds the vector by reference, so after lines is assigned again further down, the same lambda
  // searches the second report.
  auto has = [&](const S& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_EQ(lines.front(), u"Operating System");
  // The minor version is written with two digits: 5, 1 and 2600 become "5.01.2600", with the
  // service pack in parentheses.
  EXPECT_TRUE(has(Labelled(u"Version", u"5.01.2600 (Service Pack 2)")));
  EXPECT_TRUE(has(Labelled(u"Class", u"Pentium 4")));
  EXPECT_TRUE(has(Labelled(u"Identifier", u"GenuineIntel")));
  EXPECT_TRUE(has(Labelled(u"Number of processors", u"2")));
  // This answer matches the injected processor description, whose feature word has the SSE2 bit
  // (bit 26) set. The word from the CPUID function, 0x0383FBFF, has that bit clear.
  EXPECT_TRUE(has(Labelled(u"SSE2 available", u"Yes")));
  // Sizes are in millions of bytes, cut and not rounded to one decimal: 536870912 is 536.87
  // million and shows as 536.8. The same goes for 1288490188 (1,288.4) and 2147352576 (2,147.3),
  // where rounding would give another last digit.
  EXPECT_TRUE(has(Labelled(u"Physical memory", u"536.8 MB")));
  EXPECT_TRUE(has(Labelled(u"Paging memory available", u"1,288.4 MB")));
  EXPECT_TRUE(has(Labelled(u"Virtual memory possible", u"2,147.3 MB")));
  EXPECT_FALSE(has(u"Debug"));
  // The supplement after one empty line, as it stands (no line break of its own).
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], u"");
  EXPECT_EQ(lines.back(), u"Plug-ins: 3");

  PLAT_SYSTEM_FACTS old{};
  old.majorVersion = 4;
  old.minorVersion = 0;
  old.buildNumber = 950;
  // The service pack is marked as set but its text is empty. The version line must then end behind
  // the build number, without empty parentheses.
  old.servicePackSet = TRUE;
  Plat_SetSystemFactsForTest(&old);
  KvAbout_WriteComputerReport(edit_, nullptr, FALSE);
  lines = Lines();
  EXPECT_TRUE(has(Labelled(u"Version", u"4.00.950")));
  EXPECT_EQ(lines.back(), u"");  // no supplement: the report ends with its last line's break
}

// A brand-naming processor (extended leaves) on a system that names itself.
void AboutTestBrandCpuid(DWORD leaf, tKVCPUIDREGS* r) {
  // 48 characters and the terminator: three leaves of four registers with four bytes each. The
  // blanks at both ends are there to show that the report trims them.
  static const char kBrand[49] = "  AMD Ryzen 7 5800X 8-Core Processor            ";
  // Packs four characters into a register with the first one in the lowest byte, so the first
  // word, "  AM", becomes 0x4D412020.
  auto word = [](int at) {
    DWORD w = 0;
    for (int i = 0; i < 4; ++i) w |= static_cast<DWORD>(static_cast<unsigned char>(kBrand[at + i])) << (8 * i);
    return w;
  };
  if (leaf >= 0x80000002u && leaf <= 0x80000004u) {
    // Each leaf covers 16 characters: 0x80000003 starts at 16 and 0x80000004 at 32.
    const int at = static_cast<int>(leaf - 0x80000002u) * 16;
    *r = {word(at), word(at + 4), word(at + 8), word(at + 12)};
  } else if (leaf == 0x80000000u) {
    *r = {0x80000008u, 0, 0, 0};
  } else {
    // The basic leaves stay those of the other function, so the vendor is still "GenuineIntel" and
    // the signature is unchanged. The brand string must win over both in the Class line.
    AboutTestCpuid(leaf, r);
  }
}

// These facts replace the ones from SetUp as a whole. With the system's own name and version text
// filled in, the report must use them as they stand, not build a version from the numbers, which
// are all zero here. The processor description from SetUp stays in place.
TEST_F(ComputerReport, ALinuxMachineShowsItsOwnNamesAndTheProcessorBrand) {
  PLAT_SYSTEM_FACTS facts{};
  facts.processors = 8;
  lstrcpynW(facts.osName, u"Debian GNU/Linux 12 (bookworm)", 128);
  lstrcpynW(facts.osVersion, u"Linux 6.1.0-13-amd64", 128);
  Plat_SetSystemFactsForTest(&facts);
  KvAbout_SetCpuidForTest(AboutTestBrandCpuid);
  KvAbout_WriteComputerReport(edit_, nullptr, FALSE);
  std::vector<S> lines = Lines();
  auto has = [&](const S& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has(Labelled(u"Platform", u"Debian GNU/Linux 12 (bookworm)")));
  EXPECT_TRUE(has(Labelled(u"Version", u"Linux 6.1.0-13-amd64")));
  EXPECT_TRUE(has(Labelled(u"Class", u"AMD Ryzen 7 5800X 8-Core Processor")));
  EXPECT_TRUE(has(Labelled(u"Number of processors", u"8")));
  // The screen as the window layer has it, never an empty one.
  const std::string size =
      std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" + std::to_string(GetSystemMetrics(SM_CYSCREEN)) + "x32";
  EXPECT_TRUE(has(Labelled(u"Primary", Plat_FromUtf8(size).c_str())));
  EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
  for (const S& line : lines) EXPECT_EQ(line.find(u"Windows"), S::npos) << Plat_ToUtf8(line);
}

// A value of a "key: value" or KEY="value" line of a system file, trimmed
// of blanks and quotes; empty when the file or key is missing.
std::string AboutTest_SystemValue(const std::string& path, const std::string& key, char separator) {
  std::string text = tarn_test::ReadFile(path);
  size_t at = 0;
  // Goes through the text line by line and returns at the first line whose name matches. Lines
  // without the separator are skipped.
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The last line may have no line break. It then ends with the text, and the next start lies
    // behind the end, which stops the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // Cut at the first separator, so a value that contains the separator itself stays whole.
    size_t cut = line.find(separator);
    if (cut == std::string::npos) continue;
    std::string name = line.substr(0, cut);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (name != key) continue;
    std::string value = line.substr(cut + 1);
    const char* blanks = " \t\"";
    // A value of blanks alone finds no other character, so this erase empties it. In the next line
    // npos + 1 wraps to 0, which is a valid position in the empty string.
    value.erase(0, value.find_first_not_of(blanks));
    value.erase(value.find_last_not_of(blanks) + 1);
    return value;
  }
  return {};
}

// The processor's brand string as the processor itself answers it (under a
// hypervisor the kernel's "model name" may be another text), trimmed.
std::string AboutTest_ProcessorBrand() {
  // Stays empty on other processors than x86. The caller then skips its check of the brand.
  std::string brand;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  // Leaf 0x80000000 answers with the highest extended leaf. All three brand leaves must be there,
  // or the text would be incomplete.
  if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000004u) return {};
  for (unsigned leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
    __get_cpuid(leaf, &a, &b, &c, &d);
    // The text runs through EAX, EBX, ECX and EDX in this order, low byte first.
    for (unsigned word : {a, b, c, d})
      for (int i = 0; i < 4; ++i) brand.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
  }
  // The text may be padded with zero bytes. Cut at the first one, so that the blanks before it
  // count as trailing and are trimmed below.
  brand.resize(std::strlen(brand.c_str()));
  brand.erase(0, brand.find_first_not_of(' '));
  brand.erase(brand.find_last_not_of(' ') + 1);
#endif
  return brand;
}

// This machine, nothing injected: the report names the distribution as
// /etc/os-release does and the processor by its own brand string.
TEST_F(ComputerReport, ThisMachineShowsItsDistributionAndProcessorBrand) {
  // SetUp has already injected its machine. Take all three parts back before the report is
  // written.
  Plat_SetSystemFactsForTest(nullptr);
  KvAbout_SetCpuidForTest(nullptr);
  KvCpu_SetProcessorForTest(nullptr);
  KvAbout_WriteComputerReport(edit_, nullptr, FALSE);
  std::vector<S> lines = Lines();
  // Returns what follows the label column in the first line with this label, or an empty string
  // when no line has it.
  auto lineOf = [&](const char16_t* label) {
    const S start = Labelled(label, u"");
    for (const S& line : lines)
      if (line.rfind(start, 0) == 0) return Plat_ToUtf8(line.substr(start.size()));
    return std::string();
  };
  const std::string distribution = AboutTest_SystemValue("/etc/os-release", "PRETTY_NAME", '=');
  if (!distribution.empty()) {
    EXPECT_EQ(lineOf(u"Platform"), distribution);
  }
  const std::string brand = AboutTest_ProcessorBrand();
  if (!brand.empty()) {
    // The line must contain the brand but may hold more text around it.
    EXPECT_NE(lineOf(u"Class").find(brand), std::string::npos) << lineOf(u"Class");
  }
  for (const S& line : lines) EXPECT_EQ(line.find(u"Windows"), S::npos) << Plat_ToUtf8(line);
}

TEST_F(ComputerReport, DebugSectionOnlyWhenAsked) {
  KvAbout_WriteComputerReport(edit_, nullptr, TRUE);
  std::vector<S> lines = Lines();
  auto at = std::find(lines.begin(), lines.end(), u"Debug");
  ASSERT_NE(at, lines.end());
  // Without a supplement the debug section is the last one, and the report ends with a line break.
  // The end is moved back by one to leave out the empty string that Lines() adds behind that
  // break.
  std::vector<S> debug(at, lines.end() - 1);
  // The values come from different injected sources. Two processors give the mask 00000003h, bits
  // 0 and 1, and the memory load is the 42 of the facts. EAX and EDX are those of AboutTestCpuid:
  // the 0383FBFFh is its feature word, not the 0x0783FBFF of the processor description.
  const std::vector<S> expected = {
      u"Debug",
      Labelled(u"Active processor mask", u"00000003h"),
      Labelled(u"Memory load (current)", u"42 %"),
      Labelled(u"Page size", u"4 KB"),
      Labelled(u"Allocation granularity", u"64 KB"),
      Labelled(u"Min. app address", u"0000000000010000h"),
      Labelled(u"Max. app address", u"00007FFFFFFEFFFFh"),
      Labelled(u"CMOV available", u"Yes"),
      Labelled(u"FCOMI available", u"Yes"),
      Labelled(u"RDTSC available", u"Yes"),
      Labelled(u"CPU ID level supported", u"1"),
      Labelled(u"Version info (EAX)", u"00000F29h"),
      Labelled(u"Features (EDX)", u"0383FBFFh"),
  };
  EXPECT_EQ(debug, expected);
}

// Drives the next about sheet once it is up.
std::function<void(HWND)> g_aboutDrive;
// The about box does not return until it is closed, so a test cannot act on it in line. This timer
// has no window and runs from the message loop of the sheet. It looks for the sheet by its caption
// and tries again at each tick until it is up.
void CALLBACK DriveAboutSheet(HWND, UINT, UINT_PTR id, DWORD) {
  HWND sheet = FindWindowW(WC_DIALOG, u"About Tarn Test");
  if (!sheet) return;
  // Stop the timer before the drive runs, because the drive sends messages to the sheet and must
  // not be started a second time.
  KillTimer(nullptr, id);
  auto drive = std::move(g_aboutDrive);
  drive(sheet);
}
// Call this right before KvAboutBox. There is one slot for the drive, so a second call replaces
// one that has not run yet. Drives may capture locals by reference, since they run while the
// caller still waits in KvAboutBox.
void DriveNextAbout(std::function<void(HWND)> drive) {
  g_aboutDrive = std::move(drive);
  SetTimer(nullptr, 0, 10, DriveAboutSheet);
}
// Names the current page by its window text and adds a suffix where the caption alone is
// ambiguous. The result is empty, without suffix, when the sheet has no current page.
S PageTitle(HWND sheet) {
  HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  WCHAR title[64] = {};
  if (page) GetWindowTextW(page, title, 64);
  S t(title);
  // Two general layouts and two copyright pages share captions: tell them
  // apart by a control only one of them has.
  if (page && GetDlgItem(page, 53021)) t += u" 2";
  if (page && GetDlgItem(page, 53040)) t += u" (text)";
  return t;
}
void CloseSheet(HWND sheet) { SendMessageW(sheet, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

// The texts are literals, so the pointers in the returned record stay valid however long it is
// kept.
KvAboutInfo AboutRecord(DWORD mask, DWORD start) {
  KvAboutInfo info{};
  info.appName = u"Tarn Test";
  info.version = u"Version 5.0 (build 265)";
  info.copyright = u"Copyright (C) 2026 The Tarn Authors";
  info.comments = u"A loop-based music program.";
  info.linkText = u"www.example.com";
  info.linkAddress = u"https://www.example.com/";
  info.pageMask = mask;
  info.startPage = start;
  return info;
}

// A mask of 0 stands for the default set of three pages. The third row shows that the order is
// that of the sheet and not that of the bits: 0x200 is the highest bit in 0x203, but its page
// comes second.
TEST(AboutBox, PagesByMaskInSheetOrder) {
  const struct {
    DWORD mask;
    std::vector<S> titles;
  } cases[] = {
      {0, {u"General", u"Computer", u"Performance"}},
      {0x1003, {u"General", u"Computer", u"Copyrights (text)"}},
      {0x203, {u"General", u"General 2", u"Computer"}},
  };
  for (const auto& c : cases) {
    std::vector<S> titles;
    DriveNextAbout([&](HWND sheet) {
      // PSM_SETCURSEL returns zero for an index behind the last page. That ends the loop, so the
      // number of pages need not be known.
      for (int i = 0; SendMessageW(sheet, PSM_SETCURSEL, i, 0); ++i) titles.push_back(PageTitle(sheet));
      CloseSheet(sheet);
    });
    KvAboutInfo info = AboutRecord(c.mask, 1);
    EXPECT_EQ(KvAboutBox(nullptr, &info, sizeof info), S_OK);
    EXPECT_EQ(titles, c.titles) << std::hex << c.mask;
  }
}

// A start of 0 opens the remembered page, and other values count pages from 1: 3 with mask 0x0007
// opens Performance. A remembered page that the mask leaves out falls back to General, as 24003
// does with 0x0083. On closing, the page shown is stored as an id: 24001 for both general pages,
// 24002 for Computer, 24003 for Performance and 24004 for the credits. The skin page stores 24003.
TEST(AboutBox, StartPageAndTheRememberedPage) {
  const struct {
    DWORD mask, start, remembered;
    const char16_t* opensOn;  // null: nothing shown
    int moveTo;               // the page to close on (-1: stay)
    DWORD rememberedAfter;
  } cases[] = {
      {0x1001, 2, 0, nullptr, -1, 0},
      {0x203, 2, 0, u"General 2", -1, 24001},
      {0x0007, 3, 0, u"Performance", -1, 24003},
      {0x0087, 0, 0, u"General", 3, 24003},  // closed on the skin page
      {0x0087, 0, 24003, u"Performance", -1, 24003},
      {0x0083, 0, 24003, u"General", -1, 24001},
      {0x0107, 0, 0, u"General", 3, 24004},  // closed on a credit page
      {0x0107, 0, 24004, u"Copyrights and Patents", -1, 24004},
      {0x1003, 0, 0, u"General", 2, 24002},  // the text page reports the computer page
  };
  for (const auto& c : cases) {
    // Each closed sheet changes the remembered page, so every row sets its own value first.
    KvAbout_SetRememberedPage(c.remembered);
    S opened;
    bool shown = false;
    DriveNextAbout([&](HWND sheet) {
      shown = true;
      opened = PageTitle(sheet);
      // The index counts from 0, unlike the start page: 3 is the fourth page of the sheet.
      if (c.moveTo >= 0) SendMessageW(sheet, PSM_SETCURSEL, c.moveTo, 0);
      CloseSheet(sheet);
    });
    KvAboutInfo info = AboutRecord(c.mask, c.start);
    EXPECT_EQ(KvAboutBox(nullptr, &info, sizeof info), S_OK);
    if (!c.opensOn) {
      EXPECT_FALSE(shown);
      // The sheet never came: the timer is still waiting for one.
      DriveNextAbout([](HWND sheet) { CloseSheet(sheet); });
      KvAboutInfo plain = AboutRecord(1, 0);
      KvAboutBox(nullptr, &plain, sizeof plain);
      continue;
    }
    EXPECT_EQ(opened, c.opensOn) << std::hex << c.mask << " " << c.start;
    EXPECT_EQ(KvAbout_RememberedPage(), c.rememberedAfter) << std::hex << c.mask << " " << c.start;
  }
  // The remembered page outlives the test. Put it back to none, so that later sheets open as
  // usual.
  KvAbout_SetRememberedPage(0);
}

std::vector<std::vector<std::string>> g_aboutLaunched;
// Takes the place of the shell launcher and starts nothing. The arguments, a list that ends with a
// null pointer, are copied into strings so they can be compared after the call.
int RecordAboutLaunch(const char* const* argv) {
  std::vector<std::string> args;
  for (; *argv; ++argv) args.push_back(*argv);
  g_aboutLaunched.push_back(args);
  return 0;
}

// Copies the client area of the sheet into a memory canvas, which stays usable after the sheet is
// gone.
std::unique_ptr<gdi_test::MemCanvas> ShootSheet(HWND sheet) {
  RECT client{};
  GetClientRect(sheet, &client);
  auto shot = std::make_unique<gdi_test::MemCanvas>(client.right, client.bottom);
  // Repaint the sheet and its children at once. Without this the copy could catch areas that are
  // still waiting for their paint message.
  RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  HDC dc = GetDC(sheet);
  BitBlt(shot->dc, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  ReleaseDC(sheet, dc);
  return shot;
}

// The general and computer pages on the injected machine, and the link
// opening its address through the launcher.
TEST_F(ComputerReport, GeneralAndComputerPagesLookLikeTheirGoldens) {
  PLAT_SHELL_LAUNCHER old = Plat_SetShellLauncher(RecordAboutLaunch);
  g_aboutLaunched.clear();
  std::unique_ptr<gdi_test::MemCanvas> general, computer;
  bool singleOk = false;
  DriveNextAbout([&](HWND sheet) {
    general = ShootSheet(sheet);
    // The sheet must look like a plain box with one OK button: Cancel is hidden and the caption
    // has no help button.
    singleOk = !IsWindowVisible(GetDlgItem(sheet, IDCANCEL)) &&
               !(GetWindowLongPtrW(sheet, GWL_EXSTYLE) & WS_EX_CONTEXTHELP);
    HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    HWND link = GetDlgItem(page, 53018);
    // A click on the link, as the static control reports it.
    NMHDR click{link, 53018, static_cast<UINT>(-105)};
    // SendMessageW returns after the page has handled the click, so the record on the stack lives
    // long enough and the launch is noted before the page changes.
    SendMessageW(page, WM_NOTIFY, 53018, reinterpret_cast<LPARAM>(&click));
    SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
    computer = ShootSheet(sheet);
    CloseSheet(sheet);
  });
  KvAboutInfo info = AboutRecord(0, 1);
  info.computerSupplement = u"Plug-ins: 3";
  EXPECT_EQ(KvAboutBox(nullptr, &info, sizeof info), S_OK);
  // Put the launcher back before the assertions. A failing ASSERT leaves the test at once and
  // would keep the recorder installed.
  Plat_SetShellLauncher(old);
  EXPECT_TRUE(singleOk);
  ASSERT_EQ(g_aboutLaunched.size(), 1u);
  EXPECT_EQ(g_aboutLaunched[0], (std::vector<std::string>{"xdg-open", "https://www.example.com/"}));
  ASSERT_TRUE(general && computer);
  gdi_test::ExpectGoldenFuzzy("kernel_about_general", *general, 10, 40);
  gdi_test::ExpectGoldenFuzzy("kernel_about_computer", *computer, 10, 40);

  // A link address that is not a web page opens nothing.
  g_aboutLaunched.clear();
  old = Plat_SetShellLauncher(RecordAboutLaunch);
  DriveNextAbout([&](HWND sheet) {
    HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    NMHDR click{GetDlgItem(page, 53018), 53018, static_cast<UINT>(-105)};
    SendMessageW(page, WM_NOTIFY, 53018, reinterpret_cast<LPARAM>(&click));
    CloseSheet(sheet);
  });
  // The same record as before, with nothing but the address changed, so the address alone decides
  // that nothing is launched.
  info.linkAddress = u"file:///etc/passwd";
  KvAboutBox(nullptr, &info, sizeof info);
  Plat_SetShellLauncher(old);
  EXPECT_TRUE(g_aboutLaunched.empty());
}

}  // namespace
