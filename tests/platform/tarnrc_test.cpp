// The resource compiler run on scripts: faults are reported with their file
// and line, end the run with a failure, and leave no output behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/test_env.h"

namespace {

// The status stays -1 when the command could not be started or did not exit normally, which keeps
// such runs apart from the expected 0 and 1.
struct CompileResult {
  int status = -1;
  std::string output;
};

// Compiles bad.rc from the given directory into out.bin there; the output keeps that name in every
// mode, so with --cpp it holds source text.
CompileResult Compile(const tarn_test::TempDir& dir, const std::string& mode = "--bin") {
  // The quotes keep a path with spaces as one argument, and 2>&1 is needed because popen passes on
  // standard output alone.
  std::string cmd = "'" + tarn_test::BuildDir() + "/host/tarnrc' " + mode + " '" + dir.file("out.bin") + "' '" +
                    dir.file("bad.rc") + "' 2>&1";
  CompileResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  // The pipe is read to its end before this call, since closing it earlier could stop a compiler
  // that is still writing.
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(ResourceCompiler, ScriptErrorsNameFileAndLine) {
  struct Case {
    const char* script;
    const char* where;  // file:line
    // Matched as a substring, so a message may stop short, as "(first at" does before the place of
    // the first definition.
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
      {"1 ACCELERATORS\nBEGIN\nEND\n", "bad.rc:1:", "resource type ACCELERATORS is not supported"},
      {"LANGUAGE 9\n", "bad.rc:1:", "expected ',' between language and sublanguage"},
      {"1 RCDATA { \"\\q\" }\n", "bad.rc:1:", "unknown escape \\q"},
      {"1 RCDATA { \"\xC3\x28\" }\n", "bad.rc:1:", "invalid UTF-8"},
      {"1 VERSIONINFO\nBEGIN\n  VALUE \"A\", \"x\", 1\nEND\n", "bad.rc:3:", "a VALUE holds either text or numbers"},
  };
  for (const Case& c : cases) {
    // Each script gets its own directory, so an out.bin from another case cannot upset the check
    // that none was left.
    tarn_test::TempDir dir;
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("bad.rc"), c.script));
    CompileResult r = Compile(dir);
    EXPECT_EQ(r.status, 1) << c.script;
    // The line number passes through dir.file as part of the name, giving the directory's path
    // followed by "bad.rc:2: error: string not closed".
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

TEST(ResourceCompiler, GeneratedSourceKeepsTheModuleRegistrar) {
  tarn_test::TempDir dir;
  // NAME is defined, so the #error in the #ifndef branch must be skipped and the #else branch must
  // yield the one resource, numbered 5.
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("bad.rc"),
                                   "// fine\n#define NAME 5\n#ifndef NAME\n#error no\n#else\nNAME RCDATA { 1 }\n#endif\n"));
  CompileResult r = Compile(dir, "--cpp");
  EXPECT_EQ(r.status, 0) << r.output;
  std::string cpp = tarn_test::ReadFile(dir.file("out.bin"));
  EXPECT_NE(cpp.find("section(\".tarnrsrc\")"), std::string::npos);
  // These checks compare generated text, not behaviour, so a change of spacing or names in the
  // generator's output has to be repeated here.
  EXPECT_NE(cpp.find("Plat_ModuleAttach(kModuleResources, DllMain, kModuleResources, sizeof kModuleResources)"),
            std::string::npos);
  EXPECT_NE(cpp.find("~ModuleRegistrar() { Plat_ModuleDetach(module); }"), std::string::npos);
  // "TRSC", version 1, one entry.
  EXPECT_NE(cpp.find("84, 82, 83, 67, 1, 0, 0, 0, 1, 0, 0, 0,"), std::string::npos);
}

}  // namespace
