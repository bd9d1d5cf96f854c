// The resource compiler run on scripts: faults are reported with their file
// and line, end the run with a failure, and leave no output behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/modules/module.h"
#include "platform/modules/resource.h"
#include "support/test_env.h"
#include "tests/platform/modules/resource_bytes.h"

namespace {

// Status stays -1 unless the compiler's shell exits normally, so a start that failed or a death by
// signal matches neither the 0 nor the 1 the tests expect.
struct CompileResult {
  int status = -1;
  std::string output;
};

// Runs the host build of tarnrc on bad.rc through the shell and collects what it prints. The
// script must already be in dir; the output goes to out.bin in either mode. Single quotes keep
// paths with spaces in one piece, and 2>&1 sends the error messages down the same pipe as the
// normal output.
CompileResult Compile(const tarn_test::TempDir& dir, const std::string& mode = "--bin") {
  std::string cmd = "'" + tarn_test::BuildDir() + "/host/tarnrc' " + mode + " '" + dir.file("out.bin") + "' '" +
                    dir.file("bad.rc") + "' 2>&1";
  CompileResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  // The pipe is read to its end before this wait; a compiler blocked on a full pipe would
  // otherwise never exit.
  int st = pclose(p);
  // pclose gives a wait status, not an exit code, so it has to be decoded. A compiler the shell
  // cannot find gives 127, which is also distinct from the 1 of a reported fault.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(ResourceCompiler, ScriptErrorsNameFileAndLine) {
  // Each script holds one fault. Where the script simply stops, as in the STRINGTABLE without END,
  // the expected line is that of the last token, here 3.
  struct Case {
    const char* script;
    const char* where;  // file:line
    // Matched as a substring, so a message may stop before a part that varies, such as the path
    // after "(first at".
    const char* message;
  } cases[] = {
      {"1 RCDATA\n{ \"abc }\n", "bad.rc:2:", "string not closed"},
      {"1 DIALOGEX 0, 0, 10, 10\nSTYLE WS_POPUP | WS_BOGUS\nBEGIN\nEND\n", "bad.rc:2:", "unknown name 'WS_BOGUS' where a style was expected"},
      {"STRINGTABLE\nBEGIN\n  1 \"a\"\n", "bad.rc:3:", "missing END"},
      {"STRINGTABLE\nBEGIN\n  1 \"a\"\n  1 \"b\"\nEND\n", "bad.rc:4:", "string id 1 defined twice (first at"},
      {"#include \"nothere.h\"\n", "bad.rc:1:", "cannot find include file \"nothere.h\""},
      {"\n\n7 BITMAP \"nothere.bmp\"\n", "bad.rc:3:", "cannot find file \"nothere.bmp\""},
      {"1 DIALOG 0, 0, 10, 10\nBEGIN\n  SLIDER \"x\", 1, 2, 3, 4, 5\nEND\n", "bad.rc:3:", "expected a control statement"},
      {"1 MENU\nBEGIN\n  MENUITEM \"Open\", IDM_OPEN\nEND\n", "bad.rc:3:", "unknown name 'IDM_OPEN' where a command id was expected"},
      {"#if 1\n#error stop here\n#endif\n", "bad.rc:2:", "#error stop here"},
      {"#ifdef X\n1 RCDATA { 1 }\n", "bad.rc:1:", "#if without #endif"},
      {"1 RCDATA { 1 }\n1 RCDATA { 2 }\n", "bad.rc:2:", "duplicate resource (first defined at"},
      {"1 RCDATA { 1 / 0 }\n", "bad.rc:1:", "division by zero"},
      {"1 TOOLBAR 16, 15\nBEGIN\nEND\n", "bad.rc:1:", "resource type TOOLBAR is not supported"},
      {"1 ACCELERATORS\nBEGIN\n  \"a\", 5, SHIFT\nEND\n", "bad.rc:3:", "SHIFT and CONTROL need VIRTKEY"},
      {"1 ACCELERATORS\nBEGIN\n  \"ab\", 5\nEND\n", "bad.rc:3:", "an accelerator key is one character"},
      {"1 ACCELERATORS\nBEGIN\nEND\n", "bad.rc:1:", "an accelerator table needs at least one entry"},
      {"LANGUAGE 9\n", "bad.rc:1:", "expected ',' between language and sublanguage"},
      {"1 RCDATA { \"\\q\" }\n", "bad.rc:1:", "unknown escape \\q"},
      {"1 RCDATA { \"\xC3\x28\" }\n", "bad.rc:1:", "invalid UTF-8"},
      {"1 VERSIONINFO\nBEGIN\n  VALUE \"A\", \"x\", 1\nEND\n", "bad.rc:3:", "a VALUE holds either text or numbers"},
  };
  for (const Case& c : cases) {
    // A fresh directory per case, so that an out.bin from one script cannot affect the check on
    // the next.
    tarn_test::TempDir dir;
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("bad.rc"), c.script));
    CompileResult r = Compile(dir);
    EXPECT_EQ(r.status, 1) << c.script;
    // For the first case this is the path of bad.rc in the directory, then ":2: error: string not
    // closed".
    std::string expected = dir.file(c.where) + " error: " + c.message;
    EXPECT_NE(r.output.find(expected), std::string::npos) << "script:\n" << c.script << "output:\n" << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin"))) << c.script;
  }
}

TEST(ResourceCompiler, ErrorsInIncludedFilesNameThatFile) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("ids.h"), "// ids\n#define IDS_A 1\n#if IDS_A\n"));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("bad.rc"), "#include \"ids.h\"\nSTRINGTABLE { IDS_A \"a\" }\n"));
  CompileResult r = Compile(dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find(dir.file("ids.h") + ":3: error: #if without #endif"), std::string::npos) << r.output;
}

// Checks the --cpp mode by looking for exact pieces of the generated source, so a change in its
// spelling or spacing has to be made here too. The script also proves that a skipped #ifndef
// branch does not run its #error and that a macro can serve as a resource name.
TEST(ResourceCompiler, GeneratedSourceKeepsTheModuleRegistrar) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("bad.rc"),
                                   "// fine\n#define NAME 5\n#ifndef NAME\n#error no\n#else\nNAME RCDATA { 1 }\n#endif\n"));
  CompileResult r = Compile(dir, "--cpp");
  EXPECT_EQ(r.status, 0) << r.output;
  std::string cpp = tarn_test::ReadFile(dir.file("out.bin"));
  EXPECT_NE(cpp.find("section(\".tarnrsrc\")"), std::string::npos);
  EXPECT_NE(cpp.find("Plat_ModuleAttach(kModuleResources, DllMain, kModuleResources, sizeof kModuleResources)"),
            std::string::npos);
  EXPECT_NE(cpp.find("~ModuleRegistrar() { Plat_ModuleDetach(module); }"), std::string::npos);
  // "TRSC", version 1, one entry.
  EXPECT_NE(cpp.find("84, 82, 83, 67, 1, 0, 0, 0, 1, 0, 0, 0,"), std::string::npos);
}

}  // namespace

namespace {

using tarn_test::LeBytes;
using tarn_test::ResourceBytes;

// Compiles one script to the binary form, loads it through the platform's own resource calls and
// compares the result byte for byte with templates written by hand. The LANGUAGE inside the French
// STRINGTABLE holds for that table only, so the later table is neutral again and may define id 3 a
// second time.
TEST(ResourceCompiler, DialogMenuExAndLanguagesOfALanguageFile) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("bad.rc"), R"(LANGUAGE LANG_NEUTRAL, SUBLANG_NEUTRAL
7 DIALOG 1, 2, 30, 40
CAPTION "T"
BEGIN
  CTEXT "ab", 5, 1, 2, 3, 4
  LISTBOX 6, 1, 2, 3, 4, LBS_SORT
  COMBOBOX 9, 1, 2, 3, 4, CBS_DROPDOWN | WS_VSCROLL
END
8 MENUEX
BEGIN
  POPUP "&Edit", 100, , , 55
  BEGIN
    MENUITEM "&Undo", 101, MFT_STRING, MFS_CHECKED
    MENUITEM SEPARATOR
  END
END
#define MODE 2
#if MODE == 1
#error wrong branch
#elif MODE == 2
STRINGTABLE LANGUAGE LANG_FRENCH, SUBLANG_FRENCH { 3 "trois" }
#else
#error wrong branch
#endif
STRINGTABLE { 3 "three" }
9 RT_HTML { "<p>" }
)"));
  CompileResult r = Compile(dir);
  // An assertion rather than an expectation, because the rest of the test needs the compiled file.
  ASSERT_EQ(r.status, 0) << r.output;
  HMODULE m = LoadLibraryExW(dir.winPath("out.bin").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(m, nullptr);

  LeBytes dlg;
  // After the two style values come the item count 3 and the rectangle 1, 2, 30, 40, then empty
  // menu and class fields and the title. Each item starts on a 4-byte boundary, and its id is the
  // last number before its class.
  dlg.D(0x80C80000).D(0).W(3).W(1).W(2).W(30).W(40)  // WS_POPUP|WS_BORDER|WS_SYSMENU|WS_CAPTION
      .W(0).W(0).S(u"T")
      .Align4()
      .D(0x50020001).D(0).W(1).W(2).W(3).W(4).W(5)  // CTEXT: SS_CENTER|WS_GROUP
      .W(0xFFFF).W(0x82).S(u"ab").W(0)
      .Align4()
      .D(0x50800003).D(0).W(1).W(2).W(3).W(4).W(6)  // LISTBOX: LBS_NOTIFY|WS_BORDER plus LBS_SORT
      .W(0xFFFF).W(0x83).W(0).W(0)
      .Align4()
      .D(0x50210002).D(0).W(1).W(2).W(3).W(4).W(9)  // COMBOBOX: the drop-down kind replaces CBS_SIMPLE
      .W(0xFFFF).W(0x85).W(0).W(0);
  EXPECT_EQ(ResourceBytes(m, FindResourceW(m, MAKEINTRESOURCEW(7), RT_DIALOG)), dlg.b);

  LeBytes menu;
  // The word after each item's id tells its place: 0x81 is a popup (1) that is also the last of
  // its level (0x80), 0 a plain item with more to follow, 0x80 the last plain item.
  menu.W(1).W(4).D(0)                                      // MENUEX_TEMPLATE_HEADER
      .D(0).D(0).D(100).W(0x81).S(u"&Edit").Align4().D(55)  // popup, last, help id
      .Align4().D(0).D(8).D(101).W(0).S(u"&Undo")           // MFS_CHECKED
      .Align4().D(0x800).D(0).D(0).W(0x80).S(u"");          // MFT_SEPARATOR, last
  EXPECT_EQ(ResourceBytes(m, FindResourceW(m, MAKEINTRESOURCEW(8), RT_MENU)), menu.b);

  // RT_HTML is not one of the compiler's type words; it must resolve to its number for this lookup
  // to succeed. The string is stored without a terminator, so exactly three bytes come back.
  std::vector<BYTE> html = ResourceBytes(m, FindResourceW(m, MAKEINTRESOURCEW(9), RT_HTML));
  EXPECT_EQ(std::string(html.begin(), html.end()), "<p>");

  WCHAR buf[16];
  EXPECT_EQ(LoadStringW(m, 3, buf, 16), 5);
  EXPECT_EQ(std::u16string(buf), u"three");
  std::vector<BYTE> fr = ResourceBytes(m, FindResourceExW(m, RT_STRING, MAKEINTRESOURCEW(1), MAKELANGID(0x0C, 0x02)));
  // Sixteen length words take 32 bytes and the five characters of "trois" take 10, 42 in all. The
  // three empty slots before it use bytes 0 to 5, which puts the length at 6 and the text at 8.
  ASSERT_EQ(fr.size(), 2u * 16 + 10);
  EXPECT_EQ(fr[6], 5);  // slot 3 holds "trois"
  EXPECT_EQ(fr[8], 't');
  FreeLibrary(m);
}

}  // namespace
