// The key-capture control on its own: a key and its chord, what reaches
// the owner, a refused key, the set and get messages, and a windowless
// instance's rectangle.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/window/input.h"
#include "shell/hotkey2.h"
#include "shell/keys.h"
#include "shell_support.h"

namespace {

// Drives the key-capture control with sent key messages and a simulated modifier state, and checks
// both what it shows and what it tells its owner. The owner window records commands, notices and
// proposed keys in one global record, and can refuse a proposal through a flag in that record. The
// fixture clears the record for each test, so counts start at zero. The last test skips the
// control window and initialises an instance directly on the owner.
struct Hotkey2TestSeen {
  std::vector<WORD> commands;  // WM_COMMAND codes
  std::vector<int> notices;    // WM_NOTIFY codes
  std::vector<tKVHOTKEY2KEY> offered;
  int reports = 0;
  bool refuse = false;
};
Hotkey2TestSeen g_hotkey2TestSeen;

// The proposal is recorded before it is refused, so refused keys are counted as well. The verdict
// goes back through the accept field of the notification, not through the return value, which is
// left to DefWindowProcW.
LRESULT CALLBACK Hotkey2TestOwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) g_hotkey2TestSeen.commands.push_back(HIWORD(wParam));
  if (msg == WM_NOTIFY) {
    auto* n = reinterpret_cast<NMHDR*>(lParam);
    g_hotkey2TestSeen.notices.push_back(static_cast<int>(n->code));
    if (static_cast<int>(n->code) == KVHKN_KEY) {
      ++g_hotkey2TestSeen.reports;
      const auto* proposal = reinterpret_cast<tKVHOTKEY2NOTIFY*>(n);
      g_hotkey2TestSeen.offered.push_back(tKVHOTKEY2KEY{proposal->keys, proposal->modifiers});
      if (g_hotkey2TestSeen.refuse) reinterpret_cast<tKVHOTKEY2NOTIFY*>(n)->accept = 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class ShellHotkey2 : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shell fixture is made first and released last, so it surrounds the life of the owner
    // window and its class.
    fixture_ = std::make_unique<shell_test::ShellFixture>(false);
    ASSERT_TRUE(Hotkey2Class_Initialize(nullptr, nullptr));
    WNDCLASSW wc{};
    wc.lpfnWndProc = Hotkey2TestOwnerProc;
    wc.lpszClassName = u"Hotkey2TestOwner";
    RegisterClassW(&wc);
    owner_ = CreateWindowExW(0, u"Hotkey2TestOwner", u"", WS_OVERLAPPED, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                             nullptr);
    g_hotkey2TestSeen = Hotkey2TestSeen{};
  }
  void TearDown() override {
    // The simulated modifiers are let go so that they can't leak into the next test. The owner
    // goes before its class is unregistered, since a class with a live window can't be removed,
    // and it takes its child controls along.
    shell_test::HoldModifiers(0);
    if (owner_) DestroyWindow(owner_);
    UnregisterClassW(u"Hotkey2TestOwner", nullptr);
    fixture_.reset();
  }
  HWND Make(DWORD style) {
    return CreateWindowExW(0, KVHOTKEY2_CLASS, nullptr, WS_CHILD | WS_VISIBLE | style, 0, 0, 120, 20, owner_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(7)), nullptr, nullptr);
  }
  // A key going down (and up again unless `hold`) with the modifiers held.
  static void Key(HWND hk, WORD vk, WORD modifiers, bool hold = false) {
    // The modifiers are set before the message, because WM_KEYDOWN carries only the key. They stay
    // held during the release and after the call, so a test that lets go of them must say so
    // itself.
    shell_test::HoldModifiers(modifiers);
    SendMessageW(hk, WM_KEYDOWN, vk, 0);
    if (!hold) SendMessageW(hk, WM_KEYUP, vk, 0);
  }
  static tKVHOTKEY2KEY Shown(HWND hk) {
    tKVHOTKEY2KEY k{};
    SendMessageW(hk, KVHKM_GETKEY, 0, reinterpret_cast<LPARAM>(&k));
    return k;
  }

  std::unique_ptr<shell_test::ShellFixture> fixture_;
  HWND owner_ = nullptr;
};

TEST_F(ShellHotkey2, AKeyThenASecondMakeAChordAndEachChangeIsReported) {
  HWND hk = Make(KVHKS_CHORDS | KVHKS_REPORTKEYS);
  ASSERT_TRUE(hk);
  Key(hk, VK_CONTROL, KVKEY_CTRL, true);
  EXPECT_EQ(Shown(hk).modifiers, KVKEY_CTRL) << "a held modifier shows on its own";
  Key(hk, 'K', KVKEY_CTRL);
  shell_test::HoldModifiers(0);
  SendMessageW(hk, WM_KEYUP, VK_CONTROL, 0);
  EXPECT_EQ(Shown(hk).keys, static_cast<DWORD>('K')) << "letting Ctrl go keeps Ctrl+K";
  EXPECT_EQ(Shown(hk).modifiers, KVKEY_CTRL);
  Key(hk, 'X', 0);
  // The first key sits in the low word and the second in the high word: K is 0x4B and X is 0x58,
  // giving 0x0058004B. The modifiers still belong to the first key.
  EXPECT_EQ(Shown(hk).keys, static_cast<DWORD>('K') | (static_cast<DWORD>('X') << 16));
  EXPECT_EQ(Shown(hk).modifiers, KVKEY_CTRL);
  // With a chord in place the next key starts over.
  Key(hk, VK_F5, 0);
  EXPECT_EQ(Shown(hk).keys, static_cast<DWORD>(VK_F5));
  EXPECT_EQ(Shown(hk).modifiers, 0);
  // One change each for Ctrl alone, Ctrl+K, the added X and the fresh F5; releases add none.
  EXPECT_EQ(g_hotkey2TestSeen.commands, (std::vector<WORD>{KVHKN_CHANGED, KVHKN_CHANGED, KVHKN_CHANGED, KVHKN_CHANGED}));
  // Four keys, each pressed and released once, make 8 proposals.
  EXPECT_EQ(g_hotkey2TestSeen.reports, 8) << "presses and releases are offered alike";

  HWND single = Make(KVHKS_REPORTKEYS);
  Key(single, 'K', 0);
  Key(single, 'X', 0);
  EXPECT_EQ(Shown(single).keys, static_cast<DWORD>('X')) << "without chords a second key replaces the first";
}

TEST_F(ShellHotkey2, ARefusedKeyChangesNothingAndSetKeyKeepsOnlyModifierBits) {
  HWND hk = Make(KVHKS_REPORTKEYS);
  ASSERT_TRUE(hk);
  // All 16 modifier bits are set here, and only those within KVKEY_MODIFIERS may come back.
  const tKVHOTKEY2KEY set{VK_F2, 0xFFFF};
  EXPECT_EQ(SendMessageW(hk, KVHKM_SETKEY, 0, reinterpret_cast<LPARAM>(&set)), VK_F2);
  EXPECT_EQ(Shown(hk).modifiers, KVKEY_MODIFIERS);
  EXPECT_TRUE(g_hotkey2TestSeen.commands.empty()) << "setting the key is not a change to report";
  g_hotkey2TestSeen.refuse = true;
  Key(hk, 'Q', 0);
  EXPECT_EQ(g_hotkey2TestSeen.reports, 2) << "the press and the release";
  EXPECT_EQ(Shown(hk).keys, static_cast<DWORD>(VK_F2));
  EXPECT_TRUE(g_hotkey2TestSeen.commands.empty());
  EXPECT_EQ(SendMessageW(hk, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS | DLGC_WANTCHARS);
}

// Each row: a key event with the modifiers held afterwards, and the value
// shown then (key, modifiers).
TEST_F(ShellHotkey2, ModifiersFollowTheKeyboardUntilAKeyCompletesACombination) {
  // No style bits: a second key would replace the first, and the owner isn't asked about keys.
  HWND hk = Make(0);
  ASSERT_TRUE(hk);
  const struct {
    UINT message;
    WORD vk, held, key, modifiers;
  } steps[] = {
      {WM_KEYDOWN, VK_CONTROL, KVKEY_CTRL, 0, KVKEY_CTRL},
      {WM_KEYDOWN, VK_SHIFT, KVKEY_CTRL | KVKEY_SHIFT, 0, KVKEY_CTRL | KVKEY_SHIFT},
      {WM_KEYUP, VK_SHIFT, KVKEY_CTRL, 0, KVKEY_CTRL},  // the field follows a release too
      {WM_KEYDOWN, 'K', KVKEY_CTRL, 'K', KVKEY_CTRL},
      {WM_KEYUP, 'K', KVKEY_CTRL, 'K', KVKEY_CTRL},
      {WM_KEYUP, VK_CONTROL, 0, 'K', KVKEY_CTRL},       // a finished combination stays
      {WM_KEYDOWN, VK_MENU, KVKEY_ALT, 0, KVKEY_ALT},   // a new modifier starts over
  };
  // The steps build on each other in one control, so their order matters.
  for (const auto& step : steps) {
    shell_test::HoldModifiers(step.held);
    SendMessageW(hk, step.message, step.vk, 0);
    EXPECT_EQ(Shown(hk).keys, step.key) << "after vk " << step.vk;
    EXPECT_EQ(Shown(hk).modifiers, step.modifiers) << "after vk " << step.vk;
  }
  // Leaving with modifiers alone clears them; a stored key survives.
  SendMessageW(hk, WM_KILLFOCUS, 0, 0);
  // The last step left Alt with no key, which is the unfinished state that losing the focus
  // clears.
  EXPECT_EQ(Shown(hk).modifiers, 0);
  EXPECT_EQ(g_hotkey2TestSeen.notices.back(), NM_KILLFOCUS);
  const tKVHOTKEY2KEY ctrlK{'K', KVKEY_CTRL};
  SendMessageW(hk, KVHKM_SETKEY, 0, reinterpret_cast<LPARAM>(&ctrlK));
  SendMessageW(hk, WM_KILLFOCUS, 0, 0);
  EXPECT_EQ(Shown(hk).modifiers, KVKEY_CTRL);
  EXPECT_EQ(SendMessageW(hk, KVHKM_GETKEY, 0, 0), 'K') << "without a value the message only answers the key";
  EXPECT_EQ(SendMessageW(hk, WM_USER + 3, 0, 0), 0);
}

// An owner that refuses every proposal is still asked on every press and
// release, with the stored value on releases; nothing changes and no change
// is reported, with chords allowed or not.
TEST_F(ShellHotkey2, ARefusingOwnerIsAskedForEveryEventAndNothingChanges) {
  for (DWORD style : {static_cast<DWORD>(KVHKS_REPORTKEYS), static_cast<DWORD>(KVHKS_REPORTKEYS | KVHKS_CHORDS)}) {
    // The record is renewed for each style, as the counts below are per pass.
    g_hotkey2TestSeen = Hotkey2TestSeen{};
    HWND hk = Make(style);
    ASSERT_TRUE(hk);
    const tKVHOTKEY2KEY ctrlK{'K', KVKEY_CTRL};
    SendMessageW(hk, KVHKM_SETKEY, 0, reinterpret_cast<LPARAM>(&ctrlK));
    g_hotkey2TestSeen.refuse = true;
    Key(hk, VK_SHIFT, KVKEY_SHIFT, true);
    Key(hk, 'L', KVKEY_SHIFT);
    shell_test::HoldModifiers(0);
    SendMessageW(hk, WM_KEYUP, VK_SHIFT, 0);
    // Shift down, L down, L up and Shift up are four events.
    EXPECT_EQ(g_hotkey2TestSeen.reports, 4);
    EXPECT_EQ(Shown(hk).keys, static_cast<DWORD>('K'));
    EXPECT_EQ(Shown(hk).modifiers, KVKEY_CTRL);
    EXPECT_TRUE(g_hotkey2TestSeen.commands.empty());
    ASSERT_EQ(g_hotkey2TestSeen.offered.size(), 4u);
    // Ctrl+K is stored, yet pressing Shift offers Shift alone, without the old Ctrl.
    EXPECT_EQ(g_hotkey2TestSeen.offered[0].modifiers, KVKEY_SHIFT) << "a modifier press proposes a fresh start";
    EXPECT_EQ(g_hotkey2TestSeen.offered[2].keys, static_cast<DWORD>('K')) << "a release proposes what is stored";
    // Once the owner accepts again, the next key is taken at once.
    g_hotkey2TestSeen.refuse = false;
    Key(hk, 'M', 0);
    // Only the low word is compared. With chords M joins as the second key and K stays there;
    // without them M takes its place.
    EXPECT_EQ(Shown(hk).keys & 0xFFFFu, (style & KVHKS_CHORDS) ? static_cast<DWORD>('K') : static_cast<DWORD>('M'));
    EXPECT_EQ(g_hotkey2TestSeen.commands, (std::vector<WORD>{KVHKN_CHANGED}));
    // The owner lives through both passes, so the control is destroyed here before the next one is
    // made with the same id.
    DestroyWindow(hk);
  }
}

TEST_F(ShellHotkey2, AWindowlessInstanceDrawsFromItsOwnOrigin) {
  tKVHOTKEY2INST inst;
  const RECT place{10, 20, 110, 44};
  ASSERT_TRUE(Hotkey2Inst_Init(&inst, KVHKS_CHORDS, &place, owner_, 9, nullptr));
  // The rectangle is moved to the origin and keeps its size: 110 less 10 is 100 wide, 44 less 20
  // is 24 high.
  EXPECT_EQ(inst.rect.left, 0);
  EXPECT_EQ(inst.rect.top, 0);
  EXPECT_EQ(inst.rect.right, 100);
  EXPECT_EQ(inst.rect.bottom, 24);
  EXPECT_EQ(inst.window, owner_);
  EXPECT_EQ(inst.flags & 0x14u, 0x14u) << "windowless, chords allowed";
  // Without a rectangle a windowless instance has no place to draw, and initialising fails.
  EXPECT_FALSE(Hotkey2Inst_Init(&inst, 0, nullptr, owner_, 9, nullptr));
}

}  // namespace
