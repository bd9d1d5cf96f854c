// The command line: tokens, switch records, groups, the pre-scan, and the
// open request of a second instance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/fullpath.h"
#include "platform/unicode.h"
#include "shell/appstate.h"
#include "shell/cmdline.h"
#include "shell_support.h"

namespace {

// Checks the path a command line takes: split into tokens, parsed into a list of switch records,
// cut into groups, then executed or pre-scanned into the mode bits. Two helpers run the first
// steps and copy the results into standard containers, so the tables below compare plain values
// and the library's token array and record list are released in one place. The later tests call
// the execute and pre-scan entry points directly, and these work on shared application state. The
// last one covers the message by which a second instance asks whether a project is already open
// here.
std::vector<std::u16string> CmdTest_Tokens(LPCWSTR line) {
  // Starts at -1 so that the check for a null result proves the tokenizer wrote the zero itself.
  int count = -1;
  LPWSTR* tokens = App_TokenizeCommandLine(line, &count);
  std::vector<std::u16string> out;
  if (!tokens) {
    EXPECT_EQ(count, 0);
    return out;
  }
  for (int i = 0; i < count; ++i) out.push_back(tokens[i]);
  // The array carries a null entry after its last token, beyond what the count covers.
  EXPECT_EQ(tokens[count], nullptr);
  App_FreeTokens(tokens);
  return out;
}

TEST(ShellCommandLine, TokensFollowTheQuotingRules) {
  // Inside quotes a doubled quote yields one literal quote, and quotes opening in mid-word join
  // rather than split: pre"fix mid"post is the single token "prefix midpost". A bare pair of
  // quotes is one empty token, whereas blanks alone, an empty line and null give none.
  struct Case {
    LPCWSTR line;
    std::vector<std::u16string> tokens;
  } cases[] = {
      {u"one \"a b\" three", {u"one", u"a b", u"three"}},
      {u"\"say \"\"hi\"\"\"", {u"say \"hi\""}},
      {u"  spaced\t\tout  ", {u"spaced", u"out"}},
      {u"pre\"fix mid\"post tail", {u"prefix midpost", u"tail"}},
      {u"\"\"", {u""}},
      {u"", {}},
      {u"   ", {}},
      {nullptr, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(CmdTest_Tokens(c.line), c.tokens) << (c.line ? Plat_ToUtf8(c.line) : "null");
}

// Records stay in list order, since the tests check sequence as well as content. The "<null>" text
// keeps a switch without a value distinct from one with an empty value, as in "-OPEN:".
struct CmdTest_Parsed {
  HRESULT hr;
  std::vector<std::pair<DWORD, std::u16string>> records;  // code, value ("<null>" when none)
};

// Runs tokenizer and parser over the whole line and, if split is set and a list exists, the
// grouping step, whose result then replaces the parser's. The list may still be null afterwards,
// as it starts out, so only its destruction is guarded.
CmdTest_Parsed CmdTest_Parse(LPCWSTR line, bool split = false) {
  int count = 0;
  LPWSTR* tokens = App_TokenizeCommandLine(line, &count);
  tKVLIST* list = nullptr;
  CmdTest_Parsed out{App_ParseCommandLine(&list, tokens, 0, count), {}};
  if (list && split) out.hr = App_SplitCommandLineGroups(list);
  for (LONG i = 0; i < App_SwitchCount(list); ++i) {
    tKVSWITCH* r = App_SwitchAt(list, i);
    // Copies the value, because the records are gone once the list is destroyed below.
    out.records.push_back({r->code, r->value ? std::u16string(r->value) : u"<null>"});
  }
  if (list) KvList_Destroy(list);
  App_FreeTokens(tokens);
  return out;
}

TEST(ShellCommandLine, SwitchesParseByTheTable) {
  using R = std::vector<std::pair<DWORD, std::u16string>>;
  // A value follows a colon or is the next token, and only the first colon separates: "-OPEN:a:b"
  // gives "a:b". "-OPEN -LOGO" fails because a switch cannot serve as the value. TIMEFORMAT leaves
  // the next token alone and records "SEC", so song.prj becomes a file to open.
  struct Case {
    LPCWSTR line;
    HRESULT hr;
    R records;
  } cases[] = {
      {u"-OPEN:", S_OK, {{KVSW_OPEN, u""}}},
      {u"-OPEN -LOGO", E_INVALIDARG, {}},
      {u"/timeformat song.prj", S_OK, {{KVSW_TIMEFORMAT, u"SEC"}, {KVSW_OPEN, u"song.prj"}}},
      {u"-NoWindow -exit", S_OK, {{KVSW_NOWINDOW, u"<null>"}, {KVSW_EXIT, u"<null>"}}},
      {u"-EXIT:now", E_INVALIDARG, {}},
      {u"-BOGUS", E_INVALIDARG, {}},
      {u"-", E_INVALIDARG, {}},
      {u"a.wav /", S_OK, {{KVSW_OPEN, u"a.wav"}, {KVSW_OPEN, u"/"}}},
      {u"-TIMESELECT 0;960", S_OK, {{KVSW_TIMESELECT, u"0;960"}}},
      {u"-SOLOTRACK", E_INVALIDARG, {}},
      {u"@list.txt", S_OK, {{KVSW_RESPONSE, u"list.txt"}}},
      {u"@ list.txt", S_OK, {{KVSW_RESPONSE, u"list.txt"}}},
      {u"@ -EXIT", E_INVALIDARG, {}},
      {u"-OPEN:a:b", S_OK, {{KVSW_OPEN, u"a:b"}}},
      {u"", S_OK, {}},
  };
  for (const Case& c : cases) {
    CmdTest_Parsed p = CmdTest_Parse(c.line);
    EXPECT_EQ(p.hr, c.hr) << Plat_ToUtf8(c.line);
    EXPECT_EQ(p.records, c.records) << Plat_ToUtf8(c.line);
  }
}

// The error of a bad line names the token that could not be read.
TEST(ShellCommandLine, AFailedParseNamesTheBadToken) {
  // When a value is missing, the token named is the switch that needed it, not the one after it:
  // "-OPEN -LOGO" reports "-OPEN".
  struct Case {
    LPCWSTR line;
    LPCWSTR bad;
  } cases[] = {
      {u"a.wav -BOGUS b.wav", u"-BOGUS"}, {u"-OPEN:x -EXIT:now", u"-EXIT:now"}, {u"-NOWINDOW -SOLOTRACK", u"-SOLOTRACK"},
      {u"-OPEN -LOGO", u"-OPEN"},         {u"@ -EXIT", u"@"},                   {u"-OPEN:x", nullptr},
  };
  for (const Case& c : cases) {
    int count = 0;
    LPWSTR* tokens = App_TokenizeCommandLine(c.line, &count);
    tKVLIST* list = nullptr;
    // A non-null start shows that a successful parse sets the pointer to null rather than leaving
    // it untouched.
    LPCWSTR bad = u"unset";
    App_ParseCommandLineEx(&list, tokens, 0, count, &bad);
    EXPECT_EQ(bad ? std::u16string(bad) : u"<null>", c.bad ? std::u16string(c.bad) : u"<null>") << Plat_ToUtf8(c.line);
    if (list) KvList_Destroy(list);
    App_FreeTokens(tokens);
  }
}

// On Linux a '/' leads a switch only when the table's name follows it:
// everything else is a path of the desktop's own form.
TEST(ShellCommandLine, ASlashLeadsASwitchOnlyWhenItNamesOne) {
  using R = std::vector<std::pair<DWORD, std::u16string>>;
  // The name must be the whole word up to a colon or the end: "/open/song.trn" is a path, but
  // "/exit:/x" names EXIT and fails because that switch takes no value. A dash gets no such
  // leniency, so "-/home/x.trn" is an error. File URIs pass through the parser undecoded.
  struct Case {
    LPCWSTR line;
    HRESULT hr;
    R records;
  } cases[] = {
      {u"/home/me/song.trn", S_OK, {{KVSW_OPEN, u"/home/me/song.trn"}}},
      {u"/open/song.trn", S_OK, {{KVSW_OPEN, u"/open/song.trn"}}},
      {u"\"/home/me/My Songs/a b.trn\" /nowindow", S_OK,
       {{KVSW_OPEN, u"/home/me/My Songs/a b.trn"}, {KVSW_NOWINDOW, u"<null>"}}},
      {u"-OPEN /home/me/x.trn", S_OK, {{KVSW_OPEN, u"/home/me/x.trn"}}},
      {u"/OPEN:/home/me/x.trn /RenderAs /tmp/y.wav", S_OK,
       {{KVSW_OPEN, u"/home/me/x.trn"}, {KVSW_RENDERAS, u"/tmp/y.wav"}}},
      {u"/timeformat /home/a.trn", S_OK, {{KVSW_TIMEFORMAT, u"SEC"}, {KVSW_OPEN, u"/home/a.trn"}}},
      {u"/exit:/x", E_INVALIDARG, {}},
      {u"-OPEN -/home/x.trn", E_INVALIDARG, {}},
      {u"/bogus", S_OK, {{KVSW_OPEN, u"/bogus"}}},
      {u"file:///home/me/My%20Song.trn", S_OK, {{KVSW_OPEN, u"file:///home/me/My%20Song.trn"}}},
  };
  for (const Case& c : cases) {
    CmdTest_Parsed p = CmdTest_Parse(c.line);
    EXPECT_EQ(p.hr, c.hr) << Plat_ToUtf8(c.line);
    EXPECT_EQ(p.records, c.records) << Plat_ToUtf8(c.line);
  }
}

TEST(ShellCommandLine, FileUrisNameLocalPaths) {
  // Escapes are bytes of UTF-8, so %E2%99%AB becomes the one character U+266B. A query or fragment
  // is dropped, and %25 yields a plain percent sign. Another host, a cut or non-hex escape, an
  // encoded null and a missing path are all refused.
  struct Case {
    LPCWSTR uri;
    HRESULT hr;
    std::u16string path;
  } cases[] = {
      {u"file:///home/me/My%20Song.trn", S_OK, u"/home/me/My Song.trn"},
      {u"FILE://localhost/tmp/a.wav", S_OK, u"/tmp/a.wav"},
      {u"file:///tmp/%E2%99%AB%c3%a9.wav", S_OK, u"/tmp/\u266B\u00E9.wav"},
      {u"file:///tmp/a.wav?x=1#y", S_OK, u"/tmp/a.wav"},
      {u"file:///tmp/50%25.wav", S_OK, u"/tmp/50%.wav"},
      {u"file://server/share/a.wav", E_INVALIDARG, u""},
      {u"file:///tmp/a%2", E_INVALIDARG, u""},
      {u"file:///tmp/a%zz.wav", E_INVALIDARG, u""},
      {u"file:///tmp/a%00b.wav", E_INVALIDARG, u""},
      {u"file://", E_INVALIDARG, u""},
      {u"/tmp/a.wav", E_INVALIDARG, u""},
  };
  for (const Case& c : cases) {
    // Begins with a character in it, so the empty path expected of a failure proves that the
    // buffer was cleared.
    WCHAR out[260] = {u'x'};
    EXPECT_EQ(App_PathFromFileUri(c.uri, out, 260), c.hr) << Plat_ToUtf8(c.uri);
    EXPECT_EQ(std::u16string(out), c.path) << Plat_ToUtf8(c.uri);
  }
  // The decoded path has 18 characters and cannot fit in 8; it must be refused, not shortened.
  WCHAR small[8];
  EXPECT_EQ(App_PathFromFileUri(u"file:///tmp/long-name.wav", small, 8), E_INVALIDARG) << "a path that does not fit";
}

TEST(ShellCommandLine, ALongSwitchNameIsCutAndNotFound) {
  std::u16string line = u"-" + std::u16string(100, u'X');
  EXPECT_EQ(CmdTest_Parse(line.c_str()).hr, E_INVALIDARG);
}

// The group mark goes in front of the first file after a save or render, not straight after that
// switch. Files that follow one another, such as c.prj and d.prj, therefore share a group.
TEST(ShellCommandLine, SaveAsStartsANewGroupAtTheNextFile) {
  CmdTest_Parsed p = CmdTest_Parse(u"a.prj -SAVEAS:b.wav c.prj d.prj -RENDERAS x e.prj", true);
  EXPECT_EQ(p.hr, S_OK);
  using R = std::vector<std::pair<DWORD, std::u16string>>;
  EXPECT_EQ(p.records, (R{{KVSW_OPEN, u"a.prj"},
                          {KVSW_SAVEAS, u"b.wav"},
                          {KVSW_GROUP, u"<null>"},
                          {KVSW_OPEN, u"c.prj"},
                          {KVSW_OPEN, u"d.prj"},
                          {KVSW_RENDERAS, u"x"},
                          {KVSW_GROUP, u"<null>"},
                          {KVSW_OPEN, u"e.prj"}}));
}

TEST(ShellCommandLine, NothingToRunLetsTheLastProjectReopen) {
  shell_test::ShellFixture fixture(false);
  // The result 1 means there was nothing to run, which differs from both success and failure. A
  // line holding just the program's name counts the same as an empty one.
  EXPECT_EQ(App_ExecuteCommandLine(u"", TRUE), 1);
  EXPECT_EQ(App_ExecuteCommandLine(u"tarn50", TRUE), 1);
  EXPECT_EQ(App_ExecuteCommandLine(u"tarn50 -BOGUS", TRUE), E_INVALIDARG);
  EXPECT_EQ(App_ExecuteCommandLine(u"tarn50 -TIMESELECT:12", TRUE), E_INVALIDARG) << "a missing end";
  // The range itself is well formed here, so the failure comes from running the switch and has a
  // different code from the parse errors above.
  EXPECT_EQ(App_ExecuteCommandLine(u"tarn50 -TIMESELECT:12;96", TRUE), E_FAIL) << "no project to take the selection";
}

TEST(ShellCommandLine, ThePreScanSetsOnlyItsModes) {
  shell_test::ShellFixture fixture(false);
  App_SetMode(APPMODE_NOWINDOW, false);
  App_PreScanCommandLine(u"tarn50 -NOLOGO -EXIT -REWIREDEVICE");
  // NOLOGO sets the "given" bit but not the splash bit, which keeps an explicit refusal apart from
  // a line that never mentions the splash. The mask leaves other modes out of the comparison.
  EXPECT_EQ(App_Mode() & (APPMODE_SPLASH | APPMODE_SPLASH_GIVEN | APPMODE_EXIT | APPMODE_REWIRE_DEVICE),
            static_cast<DWORD>(APPMODE_SPLASH_GIVEN | APPMODE_EXIT | APPMODE_REWIRE_DEVICE));
  // Clears the modes set above, so the next checks can compare the whole mode word.
  App_ResetState();
  // The valid switch comes first on purpose: LOGO must not take effect when a later token fails.
  App_PreScanCommandLine(u"tarn50 -LOGO -BOGUS");
  EXPECT_EQ(App_Mode(), 0u) << "a bad line sets nothing";
  App_PreScanCommandLine(u"tarn50 -LOGO");
  EXPECT_EQ(App_Mode(), static_cast<DWORD>(APPMODE_SPLASH | APPMODE_SPLASH_GIVEN));
}

TEST(ShellCommandLine, OnlyAWholeOpenRequestForTheProjectIsAnswered) {
  const std::u16string project = u"C:\\Songs\\Take.prj";
  std::u16string same = project;
  std::u16string otherCase = u"c:\\songs\\take.prj";
  std::u16string unterminated = project;  // sent without its terminator
  // The byte count includes the terminator: the 17-character project path makes 36 bytes, so 34
  // lacks the terminator and 35 splits a character. The 32770 case states far more than the string
  // holds, so it has to be refused on the size alone, before the data is read.
  struct Case {
    const char* what;
    ULONG_PTR code;
    const void* data;
    DWORD bytes;
    BOOL answer;
  } cases[] = {
      {"the project", 28, same.c_str(), static_cast<DWORD>((same.size() + 1) * 2), TRUE},
      {"another code", 27, same.c_str(), static_cast<DWORD>((same.size() + 1) * 2), FALSE},
      {"case differs", 28, otherCase.c_str(), static_cast<DWORD>((otherCase.size() + 1) * 2), FALSE},
      {"no terminator", 28, unterminated.data(), static_cast<DWORD>(unterminated.size() * 2), FALSE},
      {"odd size", 28, same.c_str(), static_cast<DWORD>((same.size() + 1) * 2 - 1), FALSE},
      {"too big", 28, same.c_str(), 32770, FALSE},
      {"no data", 28, nullptr, 4, FALSE},
      {"empty", 28, same.c_str(), 0, FALSE},
  };
  for (const Case& c : cases) {
    COPYDATASTRUCT cds{c.code, c.bytes, const_cast<void*>(c.data)};
    EXPECT_EQ(App_IsOpenRequestFor(&cds, project.c_str()), c.answer) << c.what;
  }
  COPYDATASTRUCT cds{28, static_cast<DWORD>((same.size() + 1) * 2), same.data()};
  EXPECT_FALSE(App_IsOpenRequestFor(&cds, u"")) << "an untitled project is never the one asked for";
  // A sender on this desktop names the file as its shell does; the project
  // keeps the full path the file layer made of it.
  WCHAR kept[260];
  // Stops the test on failure, since kept would otherwise be compared uninitialised.
  ASSERT_GT(GetFullPathNameW(u"/Songs/Take.prj", 260, kept, nullptr), 0u);
  // Both spellings must resolve to the kept path; in the URI, %2E decodes to the dot before the
  // extension. The loop variable is a non-const copy because the message structure takes a mutable
  // pointer.
  for (std::u16string shellName : {std::u16string(u"/Songs/Take.prj"), std::u16string(u"file:///Songs/Take%2Eprj")}) {
    COPYDATASTRUCT fromShell{28, static_cast<DWORD>((shellName.size() + 1) * 2), shellName.data()};
    EXPECT_TRUE(App_IsOpenRequestFor(&fromShell, kept)) << Plat_ToUtf8(shellName);
    EXPECT_FALSE(App_IsOpenRequestFor(&fromShell, u"Z:\\Songs\\Other.prj")) << Plat_ToUtf8(shellName);
  }
}

}  // namespace
