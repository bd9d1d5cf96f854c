#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/modules/module.h"
#include "platform/files/pathmap.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "platform/window/menu.h"
#include "support/test_env.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/language/langmenus.h"
#include "tarnk/core/language/tokens.h"
#include "tests/fixtures/uimodule/uimodule_ids.h"

namespace {

using S = std::u16string;

// Items of a menu as text: a command by its text, "-" a separator, a popup
// as its text followed by its items in brackets.
S Describe(HMENU menu) {
  S out;
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (i) out += u",";
    MENUITEMINFOW info{};
    WCHAR text[128] = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 128;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    if (info.fType & MFT_SEPARATOR) {
      out += u"-";
      continue;
    }
    out += text;
    if (info.hSubMenu) out += u"[" + Describe(info.hSubMenu) + u"]";
  }
  return out;
}

// The reverse: builds a menu from the same notation (ids from 1 up).
HMENU Build(const S& spec, size_t* at, UINT* nextId) {
  HMENU menu = CreatePopupMenu();
  while (*at < spec.size() && spec[*at] != u']') {
    S name;
    while (*at < spec.size() && spec[*at] != u',' && spec[*at] != u'[' && spec[*at] != u']') name += spec[(*at)++];
    if (*at < spec.size() && spec[*at] == u'[') {
      ++*at;
      HMENU sub = Build(spec, at, nextId);
      ++*at;  // ']'
      AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), name.c_str());
    } else if (name == u"-") {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else if (!name.empty()) {
      AppendMenuW(menu, MF_STRING, (*nextId)++, name.c_str());
    }
    if (*at < spec.size() && spec[*at] == u',') ++*at;
  }
  return menu;
}

HMENU Build(const S& spec) {
  size_t at = 0;
  UINT id = 1;
  return Build(spec, &at, &id);
}

std::string Narrow(const S& s) { return std::string(s.begin(), s.end()); }

class LangUi : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/uimodule.so").c_str());
    ASSERT_NE(module_, nullptr);
    ASSERT_EQ(KvLang_Open(&lang_, module_, 0, 0), S_OK);
    ASSERT_NE(lang_->lng, nullptr);
  }
  void TearDown() override {
    KvLang_UpdateKernelLCID(lang_, 1033, 0);
    KvLang_Close(lang_);
    FreeLibrary(module_);
  }
  static S Caption(HWND window) {
    WCHAR text[64] = {};
    GetWindowTextW(window, text, 64);
    return text;
  }
  HMODULE module_ = nullptr;
  HKVLANG lang_ = nullptr;
};

INT_PTR CALLBACK QuietProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Ends a modal dialog at once with the length of its caption.
INT_PTR CALLBACK EndWithCaptionLength(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  EndDialog(dialog, GetWindowTextLengthW(dialog));
  return TRUE;
}

TEST_F(LangUi, DialogsPreferTheTranslationOnceSwitched) {
  SIZE english{}, german{};
  HWND dialog = KvCreateDialogParam(lang_, MAKEINTRESOURCEW(IDD_OPTIONS), nullptr, QuietProc, 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Caption(dialog), u"Options");
  DestroyWindow(dialog);
  ASSERT_TRUE(KvGetDialogSize(lang_, MAKEINTRESOURCEW(IDD_OPTIONS), QuietProc, 0, &english));
  EXPECT_EQ(KvDialogBoxParam(lang_, MAKEINTRESOURCEW(IDD_OPTIONS), nullptr, EndWithCaptionLength, 0), 7);

  ASSERT_TRUE(KvLang_UpdateKernelLCID(lang_, 0x0407, 0));
  dialog = KvCreateDialogParam(lang_, MAKEINTRESOURCEW(IDD_OPTIONS), nullptr, QuietProc, 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Caption(dialog), u"Optionen");
  DestroyWindow(dialog);
  ASSERT_TRUE(KvGetDialogSize(lang_, MAKEINTRESOURCEW(IDD_OPTIONS), QuietProc, 0, &german));
  EXPECT_GT(german.cx, english.cx);
  EXPECT_GT(german.cy, english.cy);
  EXPECT_EQ(KvDialogBoxParam(lang_, MAKEINTRESOURCEW(IDD_OPTIONS), nullptr, EndWithCaptionLength, 0), 8);

  // A dialog the translation lacks comes from the owner module.
  dialog = KvCreateDialogParam(lang_, MAKEINTRESOURCEW(IDD_ABOUT), nullptr, QuietProc, 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Caption(dialog), u"About");
  DestroyWindow(dialog);
  EXPECT_EQ(KvDialogBoxParam(lang_, MAKEINTRESOURCEW(IDD_ABOUT), nullptr, EndWithCaptionLength, 0), 5);

  // A dialog nobody has.
  SIZE none{1, 1};
  EXPECT_EQ(KvCreateDialogParam(lang_, MAKEINTRESOURCEW(999), nullptr, QuietProc, 0), nullptr);
  EXPECT_FALSE(KvGetDialogSize(lang_, MAKEINTRESOURCEW(999), QuietProc, 0, &none));
  EXPECT_EQ(none.cx, 1);
  EXPECT_EQ(KvDialogBoxParam(lang_, MAKEINTRESOURCEW(999), nullptr, EndWithCaptionLength, 0), -1);

  // English again: the owner module's templates only.
  ASSERT_TRUE(KvLang_UpdateKernelLCID(lang_, 0x0409, 0));
  EXPECT_EQ(KvDialogBoxParam(lang_, MAKEINTRESOURCEW(IDD_OPTIONS), nullptr, EndWithCaptionLength, 0), 7);
}

TEST_F(LangUi, MenusPreferTheTranslationAndLoseTheMark) {
  HMENU menu = KvLoadMenu(lang_, MAKEINTRESOURCEW(IDM_BAR));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Describe(menu), u"&File[&Open...,&Save,-,&Recent[100%s.wav,Loop $(AppName)],-,E&xit],"
                            u"&Edit[&Undo,Cu&t],&About");
  DestroyMenu(menu);

  ASSERT_TRUE(KvLang_UpdateKernelLCID(lang_, 0x0407, 0));
  menu = KvLoadMenu(lang_, MAKEINTRESOURCEW(IDM_BAR));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Describe(menu), u"&Datei[Ö&ffnen...,&Beenden]");
  DestroyMenu(menu);
  // Missing from the translation: the owner's.
  menu = KvLoadMenu(lang_, MAKEINTRESOURCEW(IDM_CONTEXT));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Describe(menu), u"Context[Copy]");
  DestroyMenu(menu);
  EXPECT_EQ(KvLoadMenu(lang_, MAKEINTRESOURCEW(999)), nullptr);
}

TEST_F(LangUi, CulledMenusLoseTheirCommandsAndTheirEmptiedParts) {
  const UINT culled[] = {IDM_RECENT_ONE, IDM_RECENT_TWO, IDM_EDIT_UNDO, IDM_EDIT_CUT, 0, IDM_FILE_SAVE};
  HMENU menu = KvLoadCulledMenu(lang_, MAKEINTRESOURCEW(IDM_BAR), culled, -1, TRUE);
  ASSERT_NE(menu, nullptr);
  // The list ends at the 0; the emptied popups and their separators go.
  EXPECT_EQ(Describe(menu), u"&File[&Open...,&Save,-,E&xit],&About");
  DestroyMenu(menu);

  // A count shorter than the list; no cleaning.
  menu = KvLoadCulledMenu(lang_, MAKEINTRESOURCEW(IDM_BAR), culled, 1, FALSE);
  EXPECT_EQ(Describe(menu), u"&File[&Open...,&Save,-,&Recent[Loop $(AppName)],-,E&xit],&Edit[&Undo,Cu&t],&About");
  DestroyMenu(menu);
}

TEST(KvCleanMenuRules, Table) {
  struct Case {
    const char16_t* before;
    const char16_t* after;
    BOOL emptied;
  } cases[] = {
      {u"A,B", u"A,B", FALSE},
      {u"-,A,-,B,-", u"A,-,B", FALSE},          // leading and trailing separators
      {u"A,-,-,-,B", u"A,-,B", FALSE},          // a run keeps one
      {u"A,-,P[],-,B", u"A,-,B", FALSE},        // an empty popup goes, its separators meet
      {u"A,-,P[-,-]", u"A", FALSE},             // a popup of separators is empty; the separator left last goes
      {u"A,P[-,B,-,-,C,-],D", u"A,P[B,-,C],D", FALSE},  // popups are cleaned too
      {u"A,P[Q[-]],B", u"A,B", FALSE},          // emptied all the way down
      {u"-,-", u"", TRUE},
      {u"P[],-", u"", TRUE},
      {u"", u"", TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.before));
    HMENU menu = Build(c.before);
    EXPECT_EQ(KvCleanMenu(menu, nullptr, -1), c.emptied);
    EXPECT_EQ(Describe(menu), c.after);
    DestroyMenu(menu);
  }
  // An emptied popup is deleted from its parent at the position given.
  HMENU bar = Build(u"A,P[-],B");
  HMENU popup = GetSubMenu(bar, 1);
  EXPECT_TRUE(KvCleanMenu(popup, bar, 1));
  EXPECT_EQ(Describe(bar), u"A,B");
  DestroyMenu(bar);
}

TEST(KvFindSubMenuOutputs, DirectDeeperAndNowhere) {
  // Ids by the builder: A=1, B=2, C=3, D=4, E=5.
  HMENU bar = Build(u"A,P[B,Q[C,D]],E");
  HMENU p = GetSubMenu(bar, 1), q = GetSubMenu(p, 1);
  struct Case {
    UINT id;
    BOOL direct;
    HMENU found;
    int position;
    HMENU byId;
    int byIdPosition;
  } cases[] = {
      {1, TRUE, bar, 77, bar, -1},  // direct item: position untouched
      {5, TRUE, bar, 77, bar, -1},
      {2, FALSE, p, 1, p, 1},       // in P, which is item 1 of the bar
      {4, FALSE, q, 1, q, 1},       // in Q, which is item 1 of P
      {9, FALSE, nullptr, 77, nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    HMENU found = nullptr;
    int position = 77;
    EXPECT_EQ(KvFindSubMenu(bar, c.id, &found, &position), c.direct);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(position, c.position);
    int byIdPosition = 77;
    EXPECT_EQ(KvGetSubmenuByID(bar, c.id, &byIdPosition), c.byId);
    EXPECT_EQ(byIdPosition, c.byIdPosition);
  }
  // Searching from a popup: its own items are direct.
  HMENU found = nullptr;
  EXPECT_TRUE(KvFindSubMenu(q, 3, &found, nullptr));
  EXPECT_EQ(found, q);
  DestroyMenu(bar);
}

TEST(KvMenuEditing, GrayEnableAndTokens) {
  HMENU menu = Build(u"A,B,-,C,P[D]");
  const UINT gray[] = {2, 4, 0};
  KvGrayMenu(menu, gray, -1);
  EXPECT_EQ(GetMenuState(menu, 1, MF_BYCOMMAND) & MF_GRAYED, 0u);
  EXPECT_NE(GetMenuState(menu, 2, MF_BYCOMMAND) & MF_GRAYED, 0u);
  EXPECT_NE(GetMenuState(menu, 4, MF_BYCOMMAND) & MF_GRAYED, 0u);  // inside the popup
  KvGrayAllMenuItems(menu);
  for (UINT i = 0; i < 5; ++i) EXPECT_NE(GetMenuState(menu, i, MF_BYPOSITION) & MF_GRAYED, 0u) << i;
  KvEnableAllMenuItems(menu);
  for (UINT i = 0; i < 5; ++i) EXPECT_EQ(GetMenuState(menu, i, MF_BYPOSITION) & MF_GRAYED, 0u) << i;
  DestroyMenu(menu);

  // Tokens expand in every item, popups included; outside text in an item
  // (a recent file) stays as it is.
  ASSERT_TRUE(KvPrintF_AddToken(u"MenuTest.App", u"Tarn"));
  menu = Build(u"About $(MenuTest.App),$(MenuTest.App) Help[100%s.wav,50$ off $d %%],-");
  KvMenuReplaceTokens(menu);
  EXPECT_EQ(Describe(menu), u"About Tarn,Tarn Help[100%s.wav,50$ off $d %%],-");
  // The popup is still a popup.
  EXPECT_NE(GetSubMenu(menu, 1), nullptr);
  KvPrintF_DeleteToken(u"MenuTest.App");
  DestroyMenu(menu);
}

}  // namespace
