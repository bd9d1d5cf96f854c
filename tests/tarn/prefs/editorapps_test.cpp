// Editing applications: our own editor recognised by its executable, stale
// paths cleared, and the newest registered version put into one slot only.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/registry/registry.h"
#include "prefs/editorapps.h"
#include "prefs/prefs.h"
#include "support/test_env.h"

namespace {

// Editor detection runs here against real files in a temporary folder and class registrations
// under HKEY_CLASSES_ROOT. MakeExe creates a file and returns its Windows path, Register makes a
// class name that path as its local server, and Put fills the fixed buffers that detection both
// reads and rewrites. The tests then compare path, name and type, which have to change together.
// Registrations outlive a single test, so TearDown removes them and the next test starts with none
// of these three classes.
constexpr const char16_t* kEditorV7Class = u"CLSID\\{6F1C2A40-3B7D-4E15-9A62-0D4C8E7B5A11}";
constexpr const char16_t* kEditorV6Class = u"CLSID\\{6F1C2A40-3B7D-4E15-9A62-0D4C8E7B5A12}";
constexpr const char16_t* kEditorDvdClass = u"CLSID\\{6F1C2A40-3B7D-4E15-9A62-0D4C8E7B5A21}";

class EditorApps : public ::testing::Test {
 protected:
  void TearDown() override {
    // Deleting the tree takes the LocalServer32 subkey along with the class key. The result is
    // ignored because some tests register nothing and leave no key to delete.
    for (const char16_t* key : {kEditorV7Class, kEditorV6Class, kEditorDvdClass}) RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
  }
  std::u16string MakeExe(const std::string& name) {
    // The unnamed stream closes at the end of the statement, so the file is on disk before its
    // path is handed out.
    std::ofstream(dir_.file(name)) << "x";
    return dir_.winPath(name);
  }
  // The function returns void because ASSERT_EQ needs that. A failed assertion leaves only
  // Register, and the calling test goes on.
  static void Register(const char16_t* classKey, const std::u16string& server) {
    const std::u16string key = std::u16string(classKey) + u"\\LocalServer32";
    // RegSetValueW writes the unnamed value of the key and creates the key if needed. The size is
    // in bytes with the terminator, so a 10-character path passes (10 + 1) * 2 = 22.
    ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, server.c_str(),
                           static_cast<DWORD>((server.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
  }
  // copy writes no terminator, so the zero is added by hand. Nothing checks the length: the field
  // must have room for text.size() + 1 characters.
  static void Put(WCHAR* field, const std::u16string& text) {
    text.copy(field, text.size());
    field[text.size()] = 0;
  }
  tarn_test::TempDir dir_;
};

TEST_F(EditorApps, RecognisesExecutablesAndClearsMissingOnes) {
  struct Case {
    const char* file;  // nullptr: a path to nothing
    const char16_t* nameBefore;
    LONG kind;
    const char16_t* nameAfter;
  };
  const Case cases[] = {
      {"KILNMARK60.EXE", u"", KVEDITOR_V6, u"Kilnmark 6.0"},  // case does not matter
      {"kilnbrisk.exe", u"mine", KVEDITOR_BRISK, u"Kilnmark Brisk"},
      {"waveedit.exe", u"", KVEDITOR_OTHER, u"waveedit.exe"},
      {"other.exe", u"My Editor", KVEDITOR_OTHER, u"My Editor"},
      {nullptr, u"Gone", KVEDITOR_NONE, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(missing)");
    WCHAR path[KVPREFS_PATHCHARS];
    WCHAR name[KVPREFS_PATHCHARS];
    Put(path, c.file ? MakeExe(c.file) : dir_.winPath("deleted.exe"));
    Put(name, c.nameBefore);
    // Both buffers are input and output, which is why each case fills them afresh. The table shows
    // when a name is replaced: kilnbrisk.exe overrides "mine", waveedit.exe fills an empty name
    // with its file name, and other.exe keeps "My Editor".
    EXPECT_EQ(EditorApp_Detect(0, path, name, FALSE), c.kind);
    EXPECT_EQ(std::u16string(name), c.nameAfter);
    if (!c.file) {
      EXPECT_EQ(path[0], 0);
    }
  }
}

TEST_F(EditorApps, NewestRegisteredVersionFillsOneSlot) {
  const std::u16string v5 = MakeExe("kilnmark50.exe");
  const std::u16string v7 = MakeExe("kilnmark70.exe");
  // A stale newer registration is passed over for the next one that exists.
  Register(kEditorV7Class, dir_.winPath("removed.exe"));
  Register(kEditorV6Class, v7);
  // The record goes on the heap because its many path buffers make it large. make_unique also
  // zeroes it, so fields not set below start out empty.
  auto owned = std::make_unique<tKVPREFS>();
  tKVPREFS& prefs = *owned;
  prefs.autodetectKVEditors = TRUE;
  Put(prefs.externalEditor1, v5);
  prefs.editor1Type = KVEDITOR_V5;
  // Application 2 starts with a path to nothing and an old name, so the checks below can see both
  // being cleared.
  Put(prefs.externalEditor2, dir_.winPath("missing.exe"));
  Put(prefs.editor2Name, u"Old");
  EditorApps_DetectAll(&prefs);
  EXPECT_EQ(std::u16string(prefs.externalEditor1), v7);
  EXPECT_EQ(std::u16string(prefs.editor1Name), u"Kilnmark 6.0");
  EXPECT_EQ(prefs.editor1Type, KVEDITOR_BRISK);
  // Application 2 is not searched once application 1 holds the editor.
  EXPECT_EQ(prefs.externalEditor2[0], 0);
  EXPECT_EQ(prefs.editor2Name[0], 0);
  EXPECT_EQ(prefs.editor2Type, KVEDITOR_NONE);

  // Without the search a versioned editor stays where it is.
  Put(prefs.externalEditor1, v5);
  prefs.autodetectKVEditors = FALSE;
  // The version 6 class is still registered at this point, so only the switch can be what keeps v5
  // in place.
  EditorApps_DetectAll(&prefs);
  EXPECT_EQ(std::u16string(prefs.externalEditor1), v5);
  EXPECT_EQ(prefs.editor1Type, KVEDITOR_V5);
}

TEST_F(EditorApps, ASearchThatFindsNothingKeepsTheFirstAnswer) {
  WCHAR path[KVPREFS_PATHCHARS];
  WCHAR name[KVPREFS_PATHCHARS];
  Put(path, MakeExe("kilnmark50.exe"));
  Put(name, u"");
  // The last argument asks for a search, but no class is registered in this test. The type and the
  // name therefore come from the executable's own file name.
  EXPECT_EQ(EditorApp_Detect(KVEDITOR_V5, path, name, TRUE), KVEDITOR_V5);
  EXPECT_EQ(std::u16string(name), u"Kilnmark 5.0");
}

}  // namespace

namespace {

TEST_F(EditorApps, ValidationClearsAnEditorThatWasDeleted) {
  auto prefs = std::make_unique<tKVPREFS>();
  Put(prefs->externalEditor1, dir_.winPath("deleted.exe"));
  Put(prefs->editor1Name, u"Deleted");
  prefs->editor1Type = KVEDITOR_OTHER;
  // The full validation has to clear path, name and type together; a type left at KVEDITOR_OTHER
  // would describe an editor with no path.
  Prefs_Validate(prefs.get());
  EXPECT_EQ(prefs->externalEditor1[0], 0);
  EXPECT_EQ(prefs->editor1Name[0], 0);
  EXPECT_EQ(prefs->editor1Type, KVEDITOR_NONE);
}

}  // namespace

namespace {

// Registered command lines carry quotes and switches; only the file counts.
TEST_F(EditorApps, ServerCommandLinesLoseQuotesAndSwitches) {
  struct Case {
    const char16_t* value;
    const char16_t* file;
  };
  // A space alone does not end an unquoted path: "C:\Program Files\Kiln\kiln.exe" stays whole,
  // while " -Embedding" after the file is dropped. A quote that is never closed takes the rest of
  // the text.
  const Case cases[] = {
      {u"\"C:\\Program Files\\Kiln\\kiln.exe\" /automation", u"C:\\Program Files\\Kiln\\kiln.exe"},
      {u"C:\\Kiln\\kiln.exe -Embedding", u"C:\\Kiln\\kiln.exe"},
      {u"C:\\Program Files\\Kiln\\kiln.exe", u"C:\\Program Files\\Kiln\\kiln.exe"},
      {u"  \"C:\\a b\\c.exe\"", u"C:\\a b\\c.exe"},
      {u"\"C:\\unterminated.exe", u"C:\\unterminated.exe"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    WCHAR out[KVPREFS_PATHCHARS];
    EditorApp_ServerFile(c.value, out, KVPREFS_PATHCHARS);
    EXPECT_EQ(std::u16string(out), c.file);
  }
  WCHAR small[4];
  // The capacity counts the terminator, so four characters hold "abc" and a zero. The opening
  // quote uses up none of that room.
  EditorApp_ServerFile(u"\"abcdefgh\"", small, 4);
  EXPECT_EQ(std::u16string(small), u"abc");
}

TEST_F(EditorApps, DvdBurnerIsFoundThroughAQuotedRegistration) {
  WCHAR found[KVPREFS_PATHCHARS] = {};
  EXPECT_EQ(DvdBurner_FindServer(found), E_FAIL);
  Register(kEditorDvdClass, dir_.winPath("gone.exe"));
  // A registration is not enough by itself; the file it names must exist as well.
  EXPECT_EQ(DvdBurner_FindServer(found), E_FAIL);
  const std::u16string burner = MakeExe("burner.exe");
  // Registering again overwrites the class's earlier value. The path comes back below without the
  // quotes and the switch.
  Register(kEditorDvdClass, u"\"" + burner + u"\" /start");
  ASSERT_EQ(DvdBurner_FindServer(found), S_OK);
  EXPECT_EQ(std::u16string(found), burner);
}

}  // namespace
