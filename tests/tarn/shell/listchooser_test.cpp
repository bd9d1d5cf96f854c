// The list chooser run modally, driven by messages posted while it fills:
// what each way of ending it leaves in the request's selection.
#include "shell/listchooser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/window/dialog.h"
#include "platform/window/listbox.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "shell/appstate.h"

namespace {

// Scripts one run of the modal chooser, which doesn't return until it is ended. ChooserItems, the
// request's callback, receives the script as its user pointer and posts the selections and
// commands while answering the count query; they wait in the queue until the chooser's message
// loop takes them. The fixture owns the list that receives the chosen rows, and the tests compare
// it with the result of the run.
struct ChooserScript {
  std::vector<LONG> select;  // rows selected in the list once it is filled
  std::vector<MSG> then;     // messages posted to the dialog after that (hwnd unused)
  tKVLISTCHOOSER* second = nullptr;
  LONG secondResult = -2;
  int textsAsked = 0;
};

ChooserScript* g_script = nullptr;

LONG_PTR ChooserItems(void* user, UINT operation, LONG index, LPWSTR text) {
  auto* script = static_cast<ChooserScript*>(user);
  static const char16_t* const names[] = {u"Alpha", u"Beta", u"Gamma"};
  switch (operation) {
    case LISTCHOOSER_COUNT: {
      HWND dialog = ListChooser_Window();
      EXPECT_TRUE(dialog);
      HWND list = GetDlgItem(dialog, LISTCHOOSER_LIST);
      // LB_SETCURSEL works only on single-selection lists and LB_SETSEL only on multiple-selection
      // ones, so the style decides. LB_SETSEL takes its flag in wParam and the row in lParam.
      const bool single = (GetWindowLongW(list, GWL_STYLE) & LBS_EXTENDEDSEL) == 0;
      for (LONG row : script->select) {
        if (single) PostMessageW(list, LB_SETCURSEL, row, 0);
        else PostMessageW(list, LB_SETSEL, TRUE, row);
      }
      // Posted after the selections, so those are in place when the button or list notification
      // arrives.
      for (const MSG& m : script->then) PostMessageW(dialog, m.message, m.wParam, m.lParam);
      // Runs a second chooser from inside the first one's callback, while the first is still being
      // filled.
      if (script->second) script->secondResult = ListChooser_Run(script->second);
      return 3;
    }
    case LISTCHOOSER_ITEMTEXT:
      ++script->textsAsked;
      for (int i = 0; names[index][i]; ++i) text[i] = names[index][i];
      // The nonzero answer for Gamma doesn't keep it from being chosen: one case below selects row
      // 2 and expects it back.
      return index == 2 ? 1 : 0;
    case LISTCHOOSER_ITEMDATA:
      return 10 + index;
    default:
      return 0;
  }
}

MSG Command(WORD id, WORD code = BN_CLICKED) {
  MSG m{};
  m.message = WM_COMMAND;
  m.wParam = MAKEWPARAM(id, code);
  return m;
}

class ListChooser : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KvList_CreateExZ(&chosen_, sizeof(LONG), 8, 8, 0, 0, 0, 0), S_OK); }
  void TearDown() override {
    KvList_Destroy(chosen_);
    g_script = nullptr;
  }
  std::vector<LONG> Chosen() const {
    std::vector<LONG> v;
    for (LONG i = 0; i < chosen_->count; ++i) {
      LONG index = 0;
      // Slots may be wider than a LONG, so the step is the list's own itemSize and only the first
      // 4 bytes are read.
      std::memcpy(&index, static_cast<const BYTE*>(chosen_->items) + static_cast<size_t>(i) * chosen_->itemSize, 4);
      v.push_back(index);
    }
    return v;
  }
  tKVLISTCHOOSER Request(DWORD flags, ChooserScript* script) {
    return tKVLISTCHOOSER{nullptr, u"Pick", nullptr, flags, chosen_, ChooserItems, script, nullptr, nullptr};
  }
  tKVLIST* chosen_ = nullptr;
};

TEST_F(ListChooser, EachWayOfEndingLeavesItsSelection) {
  struct Case {
    const char* name;
    DWORD flags;
    std::vector<LONG> initial;
    std::vector<LONG> select;
    std::vector<MSG> then;
    LONG result;
    std::vector<LONG> chosen;
  };
  // With multiple selection, row 2 is selected at first and row 0 is added, giving {0, 2} in list
  // order. OK with nothing selected still returns 1 and leaves -1. Where a double click is
  // expected to do nothing, a Cancel follows it, since otherwise the run would not end.
  const Case cases[] = {
      {"single, nothing chosen", LISTCHOOSER_SINGLE, {}, {}, {Command(IDOK)}, 1, {-1}},
      {"single, initial kept", LISTCHOOSER_SINGLE, {1}, {}, {Command(IDOK)}, 1, {1}},
      {"multiple, in list order", 0, {2}, {0}, {Command(IDOK)}, 1, {0, 2}},
      {"cancel keeps the request's list", LISTCHOOSER_SINGLE, {1}, {2}, {Command(IDCANCEL)}, 0, {1}},
      {"a selection change chooses", LISTCHOOSER_SINGLE | LISTCHOOSER_CHOOSEONSELECT, {}, {2},
       {Command(LISTCHOOSER_LIST, LBN_SELCHANGE)}, 1, {2}},
      {"a double click chooses only with its flag", LISTCHOOSER_SINGLE, {}, {1},
       {Command(LISTCHOOSER_LIST, LBN_DBLCLK), Command(IDCANCEL)}, 0, {}},
      {"without buttons a double click chooses", LISTCHOOSER_SINGLE | LISTCHOOSER_NOBUTTONS |
           LISTCHOOSER_CHOOSEONDOUBLECLICK, {}, {1}, {Command(LISTCHOOSER_LIST, LBN_DBLCLK)}, 1, {1}},
  };
  for (const Case& c : cases) {
    KvList_DeleteList(chosen_, 0, chosen_->count, FALSE);
    for (LONG i : c.initial) {
      // KvList_InsertOne is given the address of a full slot; a plain LONG would be too short to
      // copy from.
      LONGLONG slot = i;  // the list's slots are pointer-wide
      KvList_InsertOne(chosen_, -1, &slot);
    }
    ChooserScript script{c.select, c.then};
    tKVLISTCHOOSER request = Request(c.flags, &script);
    EXPECT_EQ(ListChooser_Run(&request), c.result) << c.name;
    // A result of 0 must leave the request's list as it was before the run.
    EXPECT_EQ(Chosen(), c.result ? c.chosen : c.initial) << c.name;
    // The text of each of the three rows is asked for exactly once.
    EXPECT_EQ(script.textsAsked, 3) << c.name;
    EXPECT_EQ(ListChooser_Window(), nullptr) << c.name;
  }
}

TEST_F(ListChooser, ASecondRequestCancelsTheRunningOne) {
  ChooserScript inner{};
  tKVLISTCHOOSER second = Request(LISTCHOOSER_SINGLE, &inner);
  ChooserScript outer{{1}, {}};
  outer.second = &second;
  // Both requests share chosen_, so the empty list checked below covers the two of them.
  tKVLISTCHOOSER first = Request(LISTCHOOSER_SINGLE, &outer);
  EXPECT_EQ(ListChooser_Run(&first), 0);
  EXPECT_EQ(outer.secondResult, 0);
  // The second request ended before it asked for any row's text, so it never filled a list.
  EXPECT_EQ(inner.textsAsked, 0);
  EXPECT_TRUE(Chosen().empty());
  // Another modal window of the program keeps the chooser from starting.
  tKVLISTCHOOSER blocked = Request(LISTCHOOSER_SINGLE, &inner);
  // The value only has to be non-null and names no real window. It is cleared again afterwards
  // because this state outlives the test.
  App_State().modal = reinterpret_cast<HWND>(1);
  EXPECT_EQ(ListChooser_Run(&blocked), 0);
  App_State().modal = nullptr;
  EXPECT_EQ(inner.textsAsked, 0);
}

}  // namespace
