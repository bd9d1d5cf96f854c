// Key bindings: names, the reader and writer of the keyboard file, lookup
// and merging, and translation in the loop with chords.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/files/profile.h"
#include "platform/unicode.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/sysmessages.h"
#include "project/appupdate.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/keys.h"
#include "shell/keys_internal.h"
#include "shell_support.h"
#include "support/test_env.h"

namespace {

// The 96 WCHARs are room enough for each full name these tests ask for; cutting a name to a short
// buffer is tested separately with a buffer of its own.
std::u16string KeysTestName(WORD key, WORD chord = 0, WORD flags = 0) {
  WCHAR text[96];
  Hotkey2_GetKeyName(text, 96, key, chord, flags);
  return text;
}

// Builds a binding table the way the program builds its own from defaults. Keys_InsertDefaults
// gets only a pointer, so the KVKEY_END record pushed last is what tells it where to stop. The
// caller owns the table. The checks are EXPECT and not ASSERT because ASSERT can't be used in a
// function that returns a value.
tKVLIST* KeysTestTable(std::initializer_list<tKVKEYBIND> bindings) {
  tKVLIST* table = nullptr;
  EXPECT_EQ(Keys_CreateTable(&table), S_OK);
  std::vector<tKVKEYBIND> list(bindings);
  list.push_back({KVKEY_END, 0, 0, 0});
  EXPECT_EQ(Keys_InsertDefaults(table, list.data()), S_OK);
  return table;
}

// Copies the records in table order, so a test can compare whole tables with one EXPECT_EQ and may
// change the copy without touching the table.
std::vector<tKVKEYBIND> KeysTestItems(tKVLIST* table) {
  const tKVKEYBIND* items = static_cast<const tKVKEYBIND*>(table->items);
  return std::vector<tKVKEYBIND>(items, items + table->count);
}

// Replaces the state of all 256 keys at once: 0x80 marks a key as down, and keys not listed come
// up. KeysTestHold({}) therefore releases everything, which tests must do before a key that is
// meant to arrive without modifiers.
void KeysTestHold(std::initializer_list<int> keys) {
  BYTE state[256] = {};
  for (int k : keys) state[k] = 0x80;
  SetKeyboardState(state);
}

}  // namespace

// Stands outside the unnamed namespaces so that argument-dependent lookup finds it from inside
// std::vector's comparison and EXPECT_EQ. All four fields count, so a difference in one flag bit
// fails a test.
inline bool operator==(const tKVKEYBIND& a, const tKVKEYBIND& b) {
  return a.key == b.key && a.chord == b.chord && a.flags == b.flags && a.command == b.command;
}

// In the flags 2 is Shift, 4 is Ctrl and 8 is Alt, and names list them as Ctrl, Shift, Alt
// whatever the bits. Thus 0x0E with key 65 gives "Ctrl+Shift+Alt+A". Bit 0x100 leaves no trace in
// the name, and a code without a name is written as VK_ and three digits.
TEST(KeyNames, NamesByCodeModifiersAndChords) {
  struct Case {
    WORD key, chord, flags;
    const char16_t* name;
  } cases[] = {
      {0, 0, 0, u""},
      {12, 0, 0, u"Num 5"},
      {101, 0, 0, u"Num 5"},
      {13, 0, 8, u"Alt+Enter"},
      {32, 0, 4, u"Ctrl+Space"},
      {65, 0, 0x0E, u"Ctrl+Shift+Alt+A"},
      {135, 0, 0, u"F24"},
      {186, 0, 0, u";"},
      {192, 0, 0, u"`"},
      {220, 0, 0, u"\\"},
      {176, 0, 4, u"Ctrl+Next"},
      {200, 0, 0, u"VK_200"},
      {7, 0, 0, u"VK_007"},
      {75, 88, 6, u"Ctrl+Shift+K, X"},
      // The chord key carries no modifiers of its own.
      {75, 116, 0x10E, u"Ctrl+Shift+Alt+K, F5"},
  };
  for (const Case& c : cases) EXPECT_EQ(KeysTestName(c.key, c.chord, c.flags), c.name) << c.key;
  // A short buffer keeps what fits, terminated.
  WCHAR small[6];
  // Six WCHARs hold five characters and the terminator, so "Ctrl+" fills the buffer and the key's
  // own name is dropped. The result counts the characters written, without the terminator.
  EXPECT_EQ(Hotkey2_GetKeyName(small, 6, 46, 0, 4), 5);
  EXPECT_EQ(std::u16string(small), u"Ctrl+");
}

// The parser moves the caller's pointer past what it has read, and `rest` checks where it stops: a
// comma, semicolon or colon ends a key. A lone digit means the character key, so "5" is 53, while
// longer numbers are key codes, with or without the VK_ prefix.
TEST(KeyNames, ParsingKeySpecs) {
  struct Case {
    const char16_t* text;
    WORD key, mods;
    const char16_t* rest;  // what follows the key text
  } cases[] = {
      {u"Ctrl+Shift+K,X", 75, 6, u",X"},
      {u"  shift+ctrl+alt+Up;", 38, 0x0E, u";"},
      {u"VK_186", 186, 0, u""},
      {u"186", 186, 0, u""},
      {u"vk186", 186, 0, u""},
      {u"5", 53, 0, u""},
      {u"q", 81, 0, u""},
      {u"Num 5", 12, 0, u""},
      {u"num -", 109, 0, u""},
      {u";F5", 116, 0, u""},
      {u"Page Down : X", 34, 0, u": X"},
      {u"Browse Home", 172, 0, u""},
      {u"`", 0, 0, u""},  // single characters other than digits and letters
      {u"65536", 0, 0, u""},  // low 16 bits 0
      {u"Nonsense", 0, 0, u""},
      {u"", 0, 0, u""},
  };
  for (const Case& c : cases) {
    LPCWSTR p = c.text;
    // Starting from 1 makes a failed parse visible: the expected key is then 0, so the parser has
    // to clear it and not merely leave it alone.
    WORD key = 1, mods = 0;
    HRESULT hr = Keys_ParseKey(&p, &key, &mods);
    EXPECT_EQ(key, c.key) << Plat_ToUtf8(c.text);
    // Success and a nonzero key must go together. This is why "65536" fails: its low 16 bits are
    // 0, which is no key.
    EXPECT_EQ(SUCCEEDED(hr), c.key != 0) << Plat_ToUtf8(c.text);
    if (c.key) {
      EXPECT_EQ(mods, c.mods) << Plat_ToUtf8(c.text);
    }
    // Checked for failures as well: unreadable text such as "Nonsense" is consumed, so a caller's
    // loop can't stand still on it.
    EXPECT_EQ(std::u16string(p), c.rest) << Plat_ToUtf8(c.text);
  }
  // A name past 259 characters is cut, not overrun.
  std::u16string longName(2000, u'x');
  LPCWSTR p = longName.c_str();
  WORD key, mods;
  EXPECT_TRUE(FAILED(Keys_ParseKey(&p, &key, &mods)));
  // The pointer must get past all 2000 characters, not just the part that was kept; otherwise the
  // remainder would be read as another key.
  EXPECT_EQ(*p, 0);
}

// The counts pin the built-in data. Adding or removing a default binding or a command name means
// changing the matching number here.
TEST(KeyTables, BuiltInMapAndCommandNames) {
  struct Case {
    int context;
    int count;
  } cases[] = {{KVKEYS_GLOBAL, 46}, {KVKEYS_TRACKVIEW, 97}, {KVKEYS_TRACKLIST, 21}, {KVKEYS_EDIT, 10},
               {KVKEYS_CHOPPER, 43}, {KVKEYS_MIXER, 4},     {KVKEYS_TRACKPROPS, 28}};
  for (const Case& c : cases) {
    tKVLIST* table = nullptr;
    // With no section and no file, the table holds the defaults alone, so the count doesn't depend
    // on a user's keyboard file.
    ASSERT_EQ(Keys_LoadContextBindings(&table, Keys_ContextDefaults(c.context), nullptr, nullptr), S_OK);
    EXPECT_EQ(table->count, c.count) << c.context;
    // Sorted: no entry sorts after the one behind it.
    std::vector<tKVKEYBIND> items = KeysTestItems(table);
    for (size_t i = 1; i < items.size(); ++i) EXPECT_LE(Keys_CompareBindings(items[i - 1], items[i]), 0);
    KvList_Destroy(table);
  }
  EXPECT_EQ(Keys_GetDefaultTable(u"track properties"), Keys_ContextDefaults(KVKEYS_TRACKPROPS));
  EXPECT_EQ(Keys_GetDefaultTable(u""), nullptr);
  int counts[5];
  // Command names come in groups 0 to 4. Group 5, asked for below, must answer null, and does so
  // without a place to put the count.
  for (int g = 0; g < 5; ++g) Keys_ContextCommandList(g, &counts[g]);
  EXPECT_EQ(counts[0], 150);
  EXPECT_EQ(counts[1], 154);
  EXPECT_EQ(counts[2], 79);
  EXPECT_EQ(counts[3], 11);
  EXPECT_EQ(counts[4], 49);
  EXPECT_EQ(Keys_ContextCommandList(5, nullptr), nullptr);
  // Two names of one command: the first in name order is the command's name.
  EXPECT_EQ(std::u16string(Keys_CommandName(0, 40206)), u"Edit.Crop");
  // Found without case, also where case-sensitive order differs.
  ASSERT_NE(Keys_FindCommandName(0, u"options.gridspacing.16thnotetriplets"), nullptr);
  // This name and the one above part at a single letter, s against t. By character code an
  // upper-case T sorts before a lower-case s, but without case t comes after s, so a search that
  // mixes the two orders can miss one of them.
  EXPECT_EQ(Keys_FindCommandName(0, u"OPTIONS.GRIDSPACING.16THNOTES")->command, 40523);
  EXPECT_EQ(Keys_FindCommandName(1, u"CursorTo.Home")->flags, KVKEY_PASS_SHIFT);
  // The standard edit keys' Space command has no name in its group.
  EXPECT_EQ(Keys_CommandName(0, 40301), nullptr);
  // Comes last, after all the names and records from the command lists have been read.
  Keys_FreeCommandLists();
}

TEST(KeyTables, LookupPassThroughAndChords) {
  // Bits 0x20, 0x40 and 0x80 let modifiers pass: the binding still matches while they are held.
  // Tab with Shift passing therefore also answers Shift+Tab, and the lookup with mods 2 gives 100,
  // not the exact binding 101.
  tKVLIST* table = KeysTestTable({
      {9, 0, 0x120, 100},       // Tab, Shift passes
      {9, 0, 0x002, 101},       // Shift+Tab
      {75, 88, 0x006, 102},     // Ctrl+Shift+K, X
      {75, 89, 0x006, 103},     // Ctrl+Shift+K, Y
      {109, 0, 0x1E0, 104},     // Num -, every modifier passes
  });
  // A lookup with chord 0 also finds a binding that needs a second key: Ctrl+Shift+K alone gives
  // 102, the first of its two chords, which is how a caller learns that a chord begins. With a
  // second key given, both keys must match, so 90 finds nothing.
  struct Case {
    WORD key, chord, mods, command;  // 0: none
  } cases[] = {
      {9, 0, 0, 100}, {9, 0, 2, 100}, {9, 0, 4, 0}, {75, 0, 6, 102}, {75, 89, 6, 103},
      {75, 90, 6, 0}, {75, 0, 4, 0},  {109, 0, 0x0E, 104}, {109, 0, 0, 104}, {110, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const tKVKEYBIND* b = Keys_FindBinding(table, c.key, c.chord, c.mods);
    EXPECT_EQ(b ? b->command : 0, c.command) << c.key << "," << c.chord << " mods " << c.mods;
  }
  EXPECT_EQ(Keys_FindBinding(nullptr, 9, 0, 0), nullptr);
  tKVLIST* tables[2] = {nullptr, table};
  // The tables are searched in order and a null one is skipped. The last argument picks which
  // match to return: 0 is the first, and 1 finds none because command 103 has a single binding.
  EXPECT_EQ(Keys_FindBindingForCommand(tables, 2, 103, 0)->chord, 89);
  EXPECT_EQ(Keys_FindBindingForCommand(tables, 2, 103, 1), nullptr);
  KvList_Destroy(table);
}

TEST(KeyTables, MergingReplacesDeletesAndEndsChords) {
  // Four bindings go in and two remain: F changes from command 3 to 30, G goes, and K alone takes
  // the place of both K chords, since a key can't be a command and the start of a chord at once.
  tKVLIST* table = KeysTestTable({{75, 88, 0x106, 1}, {75, 89, 0x106, 2}, {70, 0, 0x100, 3}, {71, 0, 0x100, 4}});
  tKVLIST* records = nullptr;
  ASSERT_EQ(Keys_CreateTable(&records), S_OK);
  const tKVKEYBIND edits[] = {
      {70, 0, 0, 30},          // F replaced
      {71, 0, 0, 0},           // G removed
      {72, 0, 0, 0},           // H: nothing to remove
      {KVKEY_END, 0, 0, 5},    // skipped
      {75, 0, 0x06, 40},       // Ctrl+Shift+K alone ends both chords
  };
  for (const tKVKEYBIND& e : edits) KvList_InsertOne(records, -1, &e);
  ASSERT_EQ(Keys_MergeBindings(table, records), S_OK);
  // The replacements carry the flags of the edits, 0 and 0x06, and not the 0x100 of the bindings
  // they replace.
  std::vector<tKVKEYBIND> want = {{70, 0, 0, 30}, {75, 0, 0x06, 40}};
  EXPECT_EQ(KeysTestItems(table), want);
  KvList_Destroy(records);
  KvList_Destroy(table);
}

// Gives each test a keyboard.ini in its own temporary directory. TearDown releases the tables of
// all contexts; tables that a test creates itself are destroyed in that test.
class KeysFileTest : public ::testing::Test {
 protected:
  void TearDown() override { Keys_FreeAll(); }
  // The functions under test take a Windows path, while the read and write helpers open the same
  // file by its host path.
  std::u16string path() { return dir_.winPath("keyboard.ini"); }
  void write(const std::string& text) { tarn_test::WriteFile(dir_.file("keyboard.ini"), text); }
  std::string read() { return tarn_test::ReadFile(dir_.file("keyboard.ini")); }
  tarn_test::TempDir dir_;
};

TEST_F(KeysFileTest, ReadingValuesChordsAndRemovals) {
  write(
      "[Global]\n"
      "File.Save=Ctrl+Shift+K,X;F5\n"
      "edit.split=VK_186:nonsense;F6\n"
      "Unknown.Command=F9\n"
      "Null.0=Ctrl+N\n"
      "[Trackview]\n"
      "CursorTo.End=5\n");
  tKVLIST* records = nullptr;
  ASSERT_EQ(Keys_ReadIniSection(u"Global", path().c_str(), &records), S_OK);
  // The records come in file order, unsorted: 75, 116, 186, 78. Names match without case, an
  // unknown name adds nothing, and a Null entry becomes a record with command 0, which a merge
  // takes as a removal. F6 is missing because it follows the unreadable spec.
  std::vector<tKVKEYBIND> want = {
      {75, 88, 0x06, 40103}, {116, 0, 0, 40103},  // the chord, then F5
      {186, 0, 0x10, 41114},                      // parsing stops at the unreadable spec
      {78, 0, 0x04, 0},                           // a removal
  };
  EXPECT_EQ(KeysTestItems(records), want);
  KvList_Destroy(records);
  ASSERT_EQ(Keys_ReadIniSection(u"Trackview", path().c_str(), &records), S_OK);
  want = {{53, 0, 0x20, 30114}};  // the name's starting flags
  EXPECT_EQ(KeysTestItems(records), want);
  KvList_Destroy(records);
  EXPECT_EQ(Keys_ReadIniSection(u"", path().c_str(), &records), E_INVALIDARG);
  // A failed read leaves null, so the caller has no table to destroy.
  EXPECT_EQ(records, nullptr);
}

TEST_F(KeysFileTest, RemovedDefaultsStayRemovedAndEmptyTablesLeaveTheFile) {
  write("[Mixer]\nNull.0=Z\nToggleSolo=Ctrl+Q\n[Chopper]\nKeep=1\n");
  ASSERT_EQ(Keys_LoadAllFrom(path().c_str()), S_OK);
  tKVLIST* mixer = Keys_Table(KVKEYS_MIXER);
  EXPECT_EQ(Keys_FindBinding(mixer, 'Z', 0, 0), nullptr);
  EXPECT_EQ(Keys_FindBinding(mixer, 'Q', 0, KVKEY_CTRL)->command, 41155);
  // An empty Chopper table leaves its section alone.
  KvList_DeleteList(Keys_Table(KVKEYS_CHOPPER), 0, -1, FALSE);
  ASSERT_EQ(Keys_SaveAllTo(path().c_str()), S_OK);
  std::string text = read();
  // The removal has to be written out as its own entry. If the save listed only the bindings in
  // the table, Z would come back from the defaults at the next load.
  EXPECT_NE(text.find("Null.0=Z"), std::string::npos) << text;
  EXPECT_NE(text.find("ToggleSolo=Ctrl+Q"), std::string::npos) << text;
  EXPECT_NE(text.find("Keep=1"), std::string::npos) << text;
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("keyboard.ini.new")), "");  // renamed over
  // Drops the tables in memory, so what the second load shows can only come from the defaults and
  // the saved file.
  Keys_FreeAll();
  ASSERT_EQ(Keys_LoadAllFrom(path().c_str()), S_OK);
  EXPECT_EQ(Keys_FindBinding(Keys_Table(KVKEYS_MIXER), 'Z', 0, 0), nullptr);
  // The mixer starts with 4 defaults; Z is removed and Ctrl+Q added, so 4 - 1 + 1 gives 4 again.
  EXPECT_EQ(Keys_Table(KVKEYS_MIXER)->count, 4);
}

TEST_F(KeysFileTest, ExportThenImportGivesTheSameMapAndConfigparserReadsIt) {
  // The whole Chopper map, punctuation and pass-through keys included, plus
  // a user chord.
  tKVLIST* table = nullptr;
  ASSERT_EQ(Keys_LoadContextBindings(&table, Keys_GetDefaultTable(u"Chopper"), nullptr, nullptr), S_OK);
  tKVKEYBIND chord = {75, 88, 0x06, 50876};
  tKVLIST* records = nullptr;
  Keys_CreateTable(&records);
  KvList_InsertOne(records, -1, &chord);
  Keys_MergeBindings(table, records);
  KvList_Destroy(records);
  ASSERT_EQ(Keys_WriteIniSection(table, nullptr, u"Chopper", path().c_str(), 2), S_OK);
  // An empty default list: every binding in `back` must then come from the file, and none can be
  // filled in from the built-in map.
  const tKVKEYBIND none[] = {{KVKEY_END, 0, 0, 0}};
  tKVLIST* back = nullptr;
  ASSERT_EQ(Keys_LoadContextBindings(&back, none, u"Chopper", path().c_str()), S_OK);
  // The file holds keys, modifiers and commands; the other flags come from
  // the command's name when read.
  std::vector<tKVKEYBIND> a = KeysTestItems(table), b = KeysTestItems(back);
  // Keeps only Ctrl, Shift and Alt on both sides. Bits such as 0x100 are not in the file, so
  // comparing whole flags would fail on bindings that came through correctly.
  for (tKVKEYBIND& x : a) x.flags &= KVKEY_MODIFIERS;
  for (tKVKEYBIND& x : b) x.flags &= KVKEY_MODIFIERS;
  EXPECT_EQ(a, b);
  KvList_Destroy(table);
  KvList_Destroy(back);
  // Lets an independent INI parser read the file. Setting optionxform to str keeps the case of key
  // names, which configparser otherwise lowers. The value must be VK_186 and not ";", because a
  // semicolon separates keys in a value. The test needs python3 at this path.
  const std::string cmd = "/usr/bin/python3 -c \"import configparser,sys; c=configparser.ConfigParser(); "
                          "c.optionxform=str; c.read(sys.argv[1]); "
                          "v=c['Chopper']['Chopper.HalveSelection']; sys.exit(0 if v=='VK_186' else 1)\" " +
                          dir_.file("keyboard.ini");
  EXPECT_EQ(std::system(cmd.c_str()), 0) << read();
}

TEST_F(KeysFileTest, ValuesStayWithinTheirCapacity) {
  // Many keys for one command: the writer stops at 520 characters and the
  // reader takes back everything written.
  tKVLIST* table = nullptr;
  Keys_CreateTable(&table);
  // 24 function keys with 8 modifier sets make 192 bindings. Even at three characters each, a
  // short name and its separator, that is 576, so the limit of 520 is sure to be reached.
  for (WORD k = 112; k < 136; ++k)
    for (WORD m = 0; m < 8; ++m) {
      // Shifting 0 to 7 left by one gives 0 to 0x0E, each combination of the Shift, Ctrl and Alt
      // bits.
      tKVKEYBIND b = {k, 0, static_cast<WORD>(m << 1), 40103};
      KvList_InsertOne(table, -1, &b);
    }
  ASSERT_EQ(Keys_WriteIniSection(table, nullptr, u"Global", path().c_str(), 0), S_OK);
  // Much larger than the writer's limit, so a value that is too long shows up in `n` and isn't
  // hidden by the read.
  WCHAR value[2048];
  DWORD n = GetPrivateProfileStringW(u"Global", u"File.Save", u"", value, 2048, path().c_str());
  EXPECT_LE(n, static_cast<DWORD>(KVKEYS_VALUE_MAX));
  // The lower bound shows that the writer filled the value up to near its limit and did not give
  // up on the whole entry.
  EXPECT_GT(n, 400u);
  // One key more than there are separators. Function key names contain no semicolon, so the count
  // is exact.
  int written = 1;
  for (DWORD i = 0; i < n; ++i) written += value[i] == u';';
  tKVLIST* records = nullptr;
  ASSERT_EQ(Keys_ReadIniSection(u"Global", path().c_str(), &records), S_OK);
  EXPECT_EQ(records->count, written);
  KvList_Destroy(records);
  KvList_Destroy(table);
}

TEST_F(KeysFileTest, SeededMutationsOfTheFileStayInBounds) {
  const std::string base =
      "[Global]\nFile.Save=Ctrl+Shift+K,X;F5\nNull.0=Alt+Enter\nEdit.Undo=VK_186,Num 5:Ctrl+,\n"
      "[Trackview]\nCursorTo.End=Shift+Alt+Page Down;;,\n";
  // The fixed seed repeats the same edits on each run, so a failing round can be reproduced.
  std::mt19937 rng(46);
  const char alphabet[] = "[]=;:,+ \nVKvk_0123456789CtrlShiftAltNum.Null";
  for (int round = 0; round < 60; ++round) {
    std::string text = base;
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      // The extra 1 allows a position at the very end, which is valid for an insertion; the erase
      // case checks for it.
      size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0: text.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        // Runs of up to 599 equal characters go past both the 259 characters of a key name and the
        // 520 of a value.
        default: text.insert(at, std::string(rng() % 600, alphabet[rng() % (sizeof alphabet - 1)])); break;
      }
    }
    write(text);
    // Damaged text must not fail the load: what can't be read is passed over, and each context
    // still gets a table.
    ASSERT_EQ(Keys_LoadAllFrom(path().c_str()), S_OK);
    for (int c = 0; c < KVKEYS_CONTEXTS; ++c) {
      tKVLIST* t = Keys_Table(c);
      ASSERT_NE(t, nullptr);
      std::vector<tKVKEYBIND> items = KeysTestItems(t);
      // Command 0 marks a removal. The merge has to use such records up, so none may turn up in a
      // finished table.
      for (const tKVKEYBIND& b : items) EXPECT_NE(b.command, 0);
    }
  }
}

namespace {

// One list for the dock and the frame, so a test checks both who got a command and in what order.
struct KeysSeen {
  std::vector<std::pair<UINT, WPARAM>> messages;
};
KeysSeen g_keysSeen;

LRESULT KeysTestDockProc(tKVDOCKWND*, UINT msg, WPARAM wParam, LPARAM) {
  g_keysSeen.messages.push_back({msg, wParam});
  return 0;
}

LRESULT CALLBACK KeysTestFrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    // The added 0x10000 marks messages that reached the frame. Window messages such as WM_COMMAND
    // lie below it, so the dock's entries can't be mistaken for the frame's.
    g_keysSeen.messages.push_back({0x10000 | msg, wParam});
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// Sets up the little that translation needs: a frame whose slot 3 holds a docked view with its own
// table, and a global table. Ctrl+Z is bound in both, to 555 in the view and 40200 globally, to
// show which one wins.
class KeysTranslateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_keysSeen = {};
    WNDCLASSW wc{};
    wc.lpfnWndProc = KeysTestFrameProc;
    wc.lpszClassName = u"KeysTestFrame";
    RegisterClassW(&wc);
    frameWindow_ = CreateWindowExW(0, u"KeysTestFrame", nullptr, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    view_ = CreateWindowExW(0, u"KeysTestFrame", nullptr, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    App_State().frameWindow = frameWindow_;
    App_State().frame = &frame_;
    ops_.wndProc = KeysTestDockProc;
    dock_.ops = &ops_;
    // The dock keeps the address of the pointer, not the table, so it sees the table that is
    // assigned to viewTable_ further down.
    dock_.keys = &viewTable_;
    frame_.slots[3] = &dock_;
    // Assigned through the returned reference, this table belongs to the key module and goes with
    // Keys_FreeAll. The view's table stays with the fixture, which destroys it.
    Keys_Table(KVKEYS_GLOBAL) = KeysTestTable({{'Z', 0, 0x104, 40200}, {'K', 'X', 0x106, 40103}, {'Q', 0, 0, 7}});
    viewTable_ = KeysTestTable({{'Z', 0, 0x104, 555}, {'M', 'N', 0, 556}});
    KeysTestHold({});
  }
  void TearDown() override {
    Keys_FreeAll();
    KvList_Destroy(viewTable_);
    KeysTestHold({});
    DestroyWindow(view_);
    DestroyWindow(frameWindow_);
    // The application state still points to frame_, a member of this fixture, so it has to be
    // reset before the fixture is gone.
    App_ResetState();
  }
  // Passes a key press straight to the translation, without a message loop. Modifiers come from
  // KeysTestHold, and lParam stays 0, which means a first press and not a repeat. The answer is 1
  // when the key was used up.
  int press(int viewId, WORD key, HWND window = nullptr) {
    MSG m{};
    m.hwnd = window ? window : view_;
    m.message = WM_KEYDOWN;
    m.wParam = key;
    return Keys_TranslateMessage(viewId, &m);
  }
  tKVFRAME frame_{};
  tKVDOCKOPS ops_{};
  tKVDOCKWND dock_{};
  tKVLIST* viewTable_ = nullptr;
  HWND frameWindow_ = nullptr, view_ = nullptr;
};

TEST_F(KeysTranslateTest, DockedViewBeatsGlobal) {
  KeysTestHold({VK_CONTROL});
  EXPECT_EQ(press(3, 'Z'), 1);
  EXPECT_EQ(press(4, 'Z'), 1);  // no record in slot 4: the frame gets it
  // The high word is the modifier bits plus 1, the value that marks a command from an accelerator:
  // Ctrl is 4, so 5.
  std::vector<std::pair<UINT, WPARAM>> want = {{WM_COMMAND, (5u << 16) | 555}, {0x10000 | WM_COMMAND, (5u << 16) | 40200}};
  EXPECT_EQ(g_keysSeen.messages, want);
  KeysTestHold({});
  EXPECT_EQ(press(3, 'A'), 0);  // unbound keys go on to the window
  // A view that resolves its own keys is left alone on a fresh key.
  dock_.state |= KVDOCK_KEYS_OWN;
  KeysTestHold({VK_CONTROL});
  EXPECT_EQ(press(3, 'Z'), 0);
}

TEST_F(KeysTranslateTest, ChordsModifiersAloneAndSwallowedSecondKeys) {
  KeysTestHold({VK_CONTROL, VK_SHIFT});
  EXPECT_EQ(press(0, 'K'), 1);
  // The waiting first key is held in the low word and its modifiers in the high word, here 75 and
  // 6.
  EXPECT_EQ(Keys_Chord().pending, 'K' | (6u << 16));
  EXPECT_EQ(App_State().appWord.load() & KVAPPUPDATE_KEYCHORD, KVAPPUPDATE_KEYCHORD);
  // Modifiers alone change nothing.
  EXPECT_EQ(press(0, VK_SHIFT), 0);
  EXPECT_EQ(press(0, VK_CONTROL), 0);
  EXPECT_EQ(Keys_Chord().pending, 'K' | (6u << 16));
  // The modifiers are released before X, and the chord must still complete, because they belong to
  // its first key only.
  KeysTestHold({});
  EXPECT_EQ(press(0, 'X'), 1);
  EXPECT_EQ(Keys_Chord().pending, 0u);
  ASSERT_EQ(g_keysSeen.messages.size(), 1u);
  EXPECT_EQ(g_keysSeen.messages[0].second, (7u << 16) | 40103);  // the first key's modifiers
  // An unbound second key is swallowed and ends the chord.
  KeysTestHold({VK_CONTROL, VK_SHIFT});
  press(0, 'K');
  KeysTestHold({});
  // Q alone is bound to command 7, but as a second key it must not run it: the message count below
  // stays at 1.
  EXPECT_EQ(press(0, 'Q'), 1);
  EXPECT_EQ(Keys_Chord().pending, 0u);
  EXPECT_EQ(g_keysSeen.messages.size(), 1u);
  // A key in another window ends the chord and counts as fresh.
  KeysTestHold({VK_CONTROL, VK_SHIFT});
  press(0, 'K');
  KeysTestHold({});
  EXPECT_EQ(press(0, 'Q', frameWindow_), 1);
  EXPECT_EQ(Keys_Chord().pending, 0u);
  // No modifiers are held, so the high word is just 1, and Q now runs its own command 7.
  EXPECT_EQ(g_keysSeen.messages.back().second, (1u << 16) | 7);
}

TEST_F(KeysTranslateTest, ResolvingForViewsAndAppCommands) {
  // Flag 0x120 lets Shift pass, 0x010 keeps the repeat state, C then D is a chord, and key 179
  // needs Ctrl.
  tKVLIST* t = KeysTestTable({{'A', 0, 0x120, 10}, {'B', 0, 0x010, 11}, {'C', 'D', 0, 12}, {179, 0, 0x004, 13}});
  struct Case {
    std::initializer_list<int> held;
    WORD key;
    // Bit 30 is set when the key was already down, which marks an automatic repeat.
    LPARAM lParam;
    DWORD pendingIn, pendingOut;
    WORD command;
    BOOL shift, ctrl, repeat;
  } cases[] = {
      {{VK_SHIFT, VK_CONTROL}, 'A', 0, 0, 0, 'A', TRUE, TRUE, FALSE},  // Ctrl does not pass: not found
      {{VK_SHIFT}, 'A', 1 << 30, 0, 0, 10, TRUE, FALSE, FALSE},      // Shift passes, repeat cleared
      {{}, 'B', 1 << 30, 0, 0, 11, FALSE, FALSE, TRUE},              // repeat-aware
      {{}, 'C', 0, 0, 'C', 0, FALSE, FALSE, FALSE},                  // a chord starts
      {{}, 'D', 0, 'C', 0, 12, FALSE, FALSE, FALSE},                 // and ends
      {{}, VK_SHIFT, 0, 'C', 'C', VK_SHIFT, FALSE, FALSE, FALSE},    // a modifier keeps it
      {{}, 'E', 0, 'C', 0, 'E', FALSE, FALSE, FALSE},                // another key clears it
  };
  for (const Case& c : cases) {
    KeysTestHold(c.held);
    DWORD pending = c.pendingIn;
    WORD command;
    BOOL shift, ctrl, alt, repeat;
    // When nothing matches, the command returned is the key itself, as for A with Ctrl held. When
    // a chord begins, it is 0 and the key waits in `pending`.
    Keys_ResolveBinding(t, c.key, c.lParam, &pending, &command, &shift, &ctrl, &alt, &repeat);
    EXPECT_EQ(command, c.command) << c.key;
    EXPECT_EQ(pending, c.pendingOut) << c.key;
    EXPECT_EQ(shift, c.shift) << c.key;
    EXPECT_EQ(ctrl, c.ctrl) << c.key;
    EXPECT_EQ(repeat, c.repeat) << c.key;
  }
  KeysTestHold({});
  // App command 14 is key 179 (Play); MK_CONTROL in the key state.
  EXPECT_TRUE(Keys_OnAppCommand(t, (14 << 16) | MK_CONTROL));
  // The same app command without Ctrl finds nothing: the binding requires the modifier.
  EXPECT_FALSE(Keys_OnAppCommand(t, 14 << 16));
  EXPECT_FALSE(Keys_OnAppCommand(t, (19 << 16) | MK_CONTROL));
  KvList_Destroy(t);
}

TEST(KeyMenus, KeyNamesInTextsAndMenus) {
  tKVLIST* t = KeysTestTable({{'S', 0, 0x104, 40103}, {116, 0, 0, 40103}, {'O', 0, 0x104, 40101}});
  tKVLIST* tables[1] = {t};
  WCHAR text[64] = u"Save";
  // 17 is the length of the whole text, "Save" included, not of the part that was added.
  EXPECT_EQ(Keys_AppendKeyNamesParen(text, 64, 40103, tables, 1), 17);
  EXPECT_EQ(std::u16string(text), u"Save (Ctrl+S; F5)");
  // "Save (Ctrl+S)" takes 13 characters and a terminator, which fits in 15. With "; F5" it would
  // need 18, so the second name is left out whole and the parenthesis is still closed.
  WCHAR tight[15] = u"Save";  // room for one name only
  Keys_AppendKeyNamesParen(tight, 15, 40103, tables, 1);
  EXPECT_EQ(std::u16string(tight), u"Save (Ctrl+S)");
  WCHAR none[12] = u"Save";  // no room for a name: no empty parentheses
  Keys_AppendKeyNamesParen(none, 12, 40103, tables, 1);
  EXPECT_EQ(std::u16string(none), u"Save");
  // The backspace character separates the label from the key names. Old text after it is replaced,
  // or removed with the separator when the command has no key, as for "Close" below.
  WCHAR item[64] = u"&Open\bCtrl+X";
  Keys_AppendKeyNames(item, 64, 40101, tables, 1);
  EXPECT_EQ(std::u16string(item), u"&Open\bCtrl+O");
  WCHAR unbound[64] = u"Close\bold";
  Keys_AppendKeyNames(unbound, 64, 40102, tables, 1);
  EXPECT_EQ(std::u16string(unbound), u"Close");
  HMENU menu = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  AppendMenuW(sub, MF_STRING, 40101, u"&Open...");
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"&File");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, 40103, u"&Save");
  // Has to step over the separator and go down into the submenu, where Open gets its key.
  Keys_AppendKeyNamesToMenu(menu, tables, 1, TRUE);
  WCHAR got[64];
  GetMenuStringW(menu, 40103, got, 64, MF_BYCOMMAND);
  EXPECT_EQ(std::u16string(got), u"&Save\bCtrl+S; F5");
  GetMenuStringW(sub, 40101, got, 64, MF_BYCOMMAND);
  EXPECT_EQ(std::u16string(got), u"&Open...\bCtrl+O");
  // Destroys the submenu too, since it is attached to this menu; `sub` must not be destroyed
  // separately.
  DestroyMenu(menu);
  KvList_Destroy(t);
}
