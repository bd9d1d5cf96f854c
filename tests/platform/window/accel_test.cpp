// Accelerator tables: compiled from a script into the resource form, made
// from arrays, copied and destroyed, and translating exactly their keys.
#include <gtest/gtest.h>

#include "fixtures/menumodule/menumodule_ids.h"
#include "platform/modules/module.h"
#include "platform/files/pathmap.h"
#include "platform/modules/resource.h"
#include "platform/window/accel.h"
#include "platform/window/menu.h"
#include "support/test_env.h"
#include "tests/platform/modules/resource_bytes.h"
#include "tests/platform/window/win_support.h"

namespace {

using namespace win_test;

// Loads the fixture module with its compiled accelerator table and makes a window whose messages
// are logged. Tests feed key messages through Translate and read what reached the window with
// Commands.
class Accelerators : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    module_ = LoadLibraryW(Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/menumodule.so").c_str());
    ASSERT_NE(module_, nullptr);
    hwnd_ = MakeTop(50, 50, 200, 150);
    table_ = LoadAcceleratorsW(module_, MAKEINTRESOURCEW(IDA_MAIN));
    ASSERT_NE(table_, nullptr);
    // Drops the messages logged while the window was created.
    ClearLog();
  }
  void TearDown() override {
    BYTE none[256] = {};
    // Translate leaves its modifiers set in the keyboard state, so they are cleared for the tests
    // that follow.
    SetKeyboardState(none);
    Reset();
    FreeLibrary(module_);
  }
  // Translates a key message with the given modifiers held.
  int Translate(UINT msg, WPARAM key, BYTE mods) {
    BYTE keys[256] = {};
    // The high bit of a key's state byte means that the key is down.
    if (mods & FSHIFT) keys[VK_SHIFT] = 0x80;
    if (mods & FCONTROL) keys[VK_CONTROL] = 0x80;
    if (mods & FALT) keys[VK_MENU] = 0x80;
    SetKeyboardState(keys);
    MSG m{};
    m.hwnd = hwnd_;
    m.message = msg;
    m.wParam = key;
    return TranslateAcceleratorW(hwnd_, table_, &m);
  }
  // Collects the wParam of each logged message of one kind sent to hwnd_, in log order; other
  // windows' messages are left out.
  std::vector<WPARAM> Commands(UINT msg = WM_COMMAND) {
    std::vector<WPARAM> out;
    for (const Logged& l : Log())
      if (l.hwnd == hwnd_ && l.msg == msg) out.push_back(l.wParam);
    return out;
  }
  HMODULE module_ = nullptr;
  HWND hwnd_ = nullptr;
  HACCEL table_ = nullptr;
};

TEST_F(Accelerators, TheCompiledTableHasTheResourceLayout) {
  HRSRC r = FindResourceW(module_, MAKEINTRESOURCEW(IDA_MAIN), RT_ACCELERATOR);
  ASSERT_NE(r, nullptr);
  const auto* p = static_cast<const BYTE*>(LockResource(LoadResource(module_, r)));
  std::vector<BYTE> bytes(p, p + SizeofResource(module_, r));
  tarn_test::LeBytes want;
  // Each entry is four 16-bit words: flags, key, command and a zero pad. The seven entries take 56
  // bytes.
  want.W(FVIRTKEY | FCONTROL).W('O').W(ID_FILE_OPEN).W(0);
  want.W(FVIRTKEY | FCONTROL | FSHIFT).W('S').W(ID_FILE_SAVE).W(0);  // a virtual key's letter is a capital
  want.W(FVIRTKEY).W(0x74).W(ID_PLAY).W(0);
  want.W(0).W('r').W(ID_RECORD).W(0);
  want.W(0).W(0x15).W(ID_EDIT_UNDO).W(0);  // "^U"
  want.W(FALT).W('x').W(ID_FILE_EXIT).W(0);
  // 0x80 marks the last entry of the table in the resource.
  want.W(FVIRTKEY | FALT | FNOINVERT | 0x80).W(0x2E).W(ID_EDIT_PASTE).W(0);
  EXPECT_EQ(bytes, want.b);

  ACCEL copy[7];
  // Without a buffer the call returns the number of entries, not a number copied.
  ASSERT_EQ(CopyAcceleratorTableW(table_, nullptr, 0), 7);
  ASSERT_EQ(CopyAcceleratorTableW(table_, copy, 7), 7);
  EXPECT_EQ(copy[6].fVirt, FVIRTKEY | FALT | FNOINVERT);  // the end mark is not a key flag
  EXPECT_EQ(copy[6].key, 0x2E);
  EXPECT_EQ(copy[6].cmd, ID_EDIT_PASTE);
  // The module's table is the module's: loaded again it is the same one, and
  // it is not destroyed.
  EXPECT_EQ(LoadAcceleratorsW(module_, MAKEINTRESOURCEW(IDA_MAIN)), table_);
  EXPECT_FALSE(DestroyAcceleratorTable(table_));
  // The refused destroy has left the table usable.
  EXPECT_EQ(CopyAcceleratorTableW(table_, nullptr, 0), 7);
  EXPECT_EQ(LoadAcceleratorsW(module_, MAKEINTRESOURCEW(999)), nullptr);
}

TEST_F(Accelerators, OnlyTheirKeysWithExactlyTheirModifiersTranslate) {
  // Virtual-key entries answer to key-down messages and character entries to WM_CHAR; with Alt
  // held, the WM_SYS forms arrive instead. For a virtual key the modifiers must match exactly, so
  // Ctrl+Shift+O does not trigger Ctrl+O.
  struct Case {
    UINT msg;
    WPARAM key;
    BYTE mods;
    int command;  // 0: not translated
  } cases[] = {
      {WM_KEYDOWN, 'O', FCONTROL, ID_FILE_OPEN},
      {WM_KEYDOWN, 'O', 0, 0},
      {WM_KEYDOWN, 'O', FCONTROL | FSHIFT, 0},
      {WM_KEYUP, 'O', FCONTROL, 0},
      {WM_KEYDOWN, 'S', FCONTROL | FSHIFT, ID_FILE_SAVE},
      {WM_KEYDOWN, 'S', FCONTROL, 0},
      {WM_KEYDOWN, 0x74, 0, ID_PLAY},
      {WM_KEYDOWN, 0x74, FSHIFT, 0},
      {WM_CHAR, 'r', 0, ID_RECORD},
      {WM_CHAR, 'R', FSHIFT, 0},
      {WM_KEYDOWN, 'R', 0, 0},  // a character accelerator wants the character
      {WM_CHAR, 0x15, FCONTROL, ID_EDIT_UNDO},
      {WM_SYSCHAR, 'x', FALT, ID_FILE_EXIT},
      {WM_CHAR, 'x', 0, 0},
      {WM_SYSKEYDOWN, 0x2E, FALT, ID_EDIT_PASTE},
      {WM_KEYDOWN, 0x2E, 0, 0},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that a command sent for an earlier one cannot be counted again.
    ClearLog();
    EXPECT_EQ(Translate(c.msg, c.key, c.mods), c.command ? 1 : 0) << c.msg << " " << c.key;
    std::vector<WPARAM> want;
    if (c.command) want.push_back(MAKEWPARAM(c.command, 1));  // 1: from an accelerator
    EXPECT_EQ(Commands(), want) << c.msg << " " << c.key;
  }
  MSG m{};
  // A null table or a null message translates nothing and returns 0.
  EXPECT_EQ(TranslateAcceleratorW(hwnd_, nullptr, &m), 0);
  EXPECT_EQ(TranslateAcceleratorW(hwnd_, table_, nullptr), 0);
}

TEST_F(Accelerators, MenuCommandsInitTheMenuAndGrayedOnesAreNotSent) {
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, ID_FILE_OPEN, u"&Open");
  AppendMenuW(file, MF_STRING | MF_GRAYED, ID_FILE_SAVE, u"&Save");
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
  ASSERT_TRUE(SetMenu(hwnd_, bar));
  ClearLog();

  EXPECT_EQ(Translate(WM_KEYDOWN, 'O', FCONTROL), 1);
  // The command is on a menu, so the window is first told about the bar and then about the popup
  // that holds the item, which lets it update the item's state before the command is sent.
  EXPECT_EQ(Commands(WM_INITMENU), (std::vector<WPARAM>{reinterpret_cast<WPARAM>(bar)}));
  EXPECT_EQ(Commands(WM_INITMENUPOPUP), (std::vector<WPARAM>{reinterpret_cast<WPARAM>(file)}));
  EXPECT_EQ(Commands(), (std::vector<WPARAM>{MAKEWPARAM(ID_FILE_OPEN, 1)}));

  // The key is taken, but a grayed command is not carried out.
  ClearLog();
  // Returning 1 tells the message loop that the key is used up, so it is not also handled as
  // ordinary input.
  EXPECT_EQ(Translate(WM_KEYDOWN, 'S', FCONTROL | FSHIFT), 1);
  EXPECT_EQ(Commands(WM_INITMENU).size(), 1u);
  EXPECT_TRUE(Commands().empty());

  // A command that is on no menu goes out without any menu messages.
  ClearLog();
  EXPECT_EQ(Translate(WM_KEYDOWN, 0x74, 0), 1);
  EXPECT_TRUE(Commands(WM_INITMENU).empty());
  EXPECT_EQ(Commands(), (std::vector<WPARAM>{MAKEWPARAM(ID_PLAY, 1)}));
}

TEST(AcceleratorTables, MadeCopiedAndDestroyed) {
  // The first entry carries the resource's end mark, 0x80. It must not cut the table short: all
  // three entries are kept, and the bit is gone from the copy.
  ACCEL keys[] = {{FVIRTKEY | FCONTROL | 0x80, 'Z', 7}, {0, 'q', 8}, {FVIRTKEY, 0x70, 9}};
  EXPECT_EQ(CreateAcceleratorTableW(nullptr, 1), nullptr);
  EXPECT_EQ(CreateAcceleratorTableW(keys, 0), nullptr);
  HACCEL t = CreateAcceleratorTableW(keys, 3);
  ASSERT_NE(t, nullptr);
  // Zeroed, so that the third entry shows whether a copy limited to two wrote past its limit.
  ACCEL out[3] = {};
  EXPECT_EQ(CopyAcceleratorTableW(t, out, 2), 2);
  EXPECT_EQ(out[0].fVirt, FVIRTKEY | FCONTROL);  // unknown flag bits are dropped
  EXPECT_EQ(out[1].key, 'q');
  EXPECT_EQ(out[2].cmd, 0);  // not copied
  EXPECT_TRUE(DestroyAcceleratorTable(t));
  EXPECT_FALSE(DestroyAcceleratorTable(t));
  // A destroyed table reports no entries.
  EXPECT_EQ(CopyAcceleratorTableW(t, nullptr, 0), 0);
}

}  // namespace
