// Lining up a hook dialog's control with a common dialog's control, by the
// flag table, with the adjustment rectangle and the gap; and the bounded
// append, which never writes past its capacity.
#include "tarnk/browse/dlgalign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

class DialogAlign : public ::testing::Test {
 protected:
  void SetUp() override {
    // The common dialog at 100,100 with its control at 20,30 (120 x 20); the
    // hook dialog inside it at 0,200 with its control at 5,6 (50 x 14).
    common_ = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 100, 100, 400, 400, nullptr, nullptr, nullptr,
                              nullptr);
    CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 20, 30, 120, 20, common_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kRefId)), nullptr, nullptr);
    hook_ = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 200, 400, 100, common_, nullptr, nullptr,
                            nullptr);
    moved_ = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 5, 6, 50, 14, hook_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kMovedId)), nullptr, nullptr);
  }
  void TearDown() override { DestroyWindow(common_); }
  RECT Moved() {
    RECT r{};
    GetWindowRect(moved_, &r);
    MapWindowPoints(nullptr, hook_, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  static constexpr UINT kRefId = 10, kMovedId = 20;
  HWND common_ = nullptr, hook_ = nullptr, moved_ = nullptr;
};

bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(DialogAlign, TheFlagsPickTheReferenceEdges) {
  // The reference control in the hook dialog's coordinates: 20,-170 to 140,-150.
  struct Case {
    DWORD flags;
    RECT adjust;
    bool withAdjust;
    RECT expected;
  };
  const std::vector<Case> cases = {
      {0, {}, false, {5, 6, 55, 20}},
      {0, {0, 10, 0, 10}, true, {5, 16, 55, 30}},
      {KVALIGN_LEFT | KVALIGN_RIGHT | KVALIGN_TOP | KVALIGN_BOTTOM, {}, false, {20, -170, 140, -150}},
      {KVALIGN_LEFT, {}, false, {20, 6, 70, 20}},
      {KVALIGN_RIGHT, {}, false, {90, 6, 140, 20}},
      {KVALIGN_TOP, {}, false, {5, -170, 55, -156}},
      {KVALIGN_BOTTOM, {}, false, {5, -164, 55, -150}},
  };
  for (const Case& c : cases) {
    SetWindowPos(moved_, nullptr, 5, 6, 50, 14, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_NE(KvAlignControlToOtherControl(common_, kRefId, hook_, kMovedId, c.flags, c.withAdjust ? &c.adjust : nullptr),
              0)
        << c.flags;
    EXPECT_TRUE(Moved() == c.expected) << "flags " << c.flags << ": " << Moved().left << "," << Moved().top << ","
                                       << Moved().right << "," << Moved().bottom;
  }
  // The reference dialog defaults to the moved control's parent, which lacks
  // the reference control here; a missing control moves nothing.
  EXPECT_EQ(KvAlignControlToOtherControl(nullptr, kRefId, hook_, kMovedId, KVALIGN_LEFT, nullptr), 0);
  EXPECT_EQ(KvAlignControlToOtherControl(common_, kRefId, hook_, 99, KVALIGN_LEFT, nullptr), 0);
}

TEST_F(DialogAlign, AHookControlTakesTheReferenceWidthWidenedByTheGap) {
  EXPECT_NE(KvSetPosHookControl(hook_, nullptr, kRefId, kMovedId, 4), 0);
  const RECT r = Moved();
  EXPECT_EQ(r.left, 16);
  EXPECT_EQ(r.right - r.left, 128);
  EXPECT_EQ(r.top, 6);
  EXPECT_EQ(r.bottom - r.top, 14);
  EXPECT_EQ(KvSetPosHookControl(hook_, nullptr, kRefId, 99, 4), 0);
}

TEST(SafeStrCat, AppendsOnlyWhatFitsTheCapacity) {
  struct Case {
    std::u16string start, source;
    int capacity;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {u"abc", u"0123456789", 10, u"abc012345"},
      {u"abc", u"xy", 10, u"abcxy"},
      {u"abc", u"xy", 4, u"abc"},
      {u"abc", u"xy", 3, u"abc"},
      {u"", u"xy", 1, u""},
  };
  for (const Case& c : cases) {
    // Guard characters after the capacity show any overrun.
    std::u16string buffer(static_cast<size_t>(c.capacity) + 4, u'#');
    std::copy(c.start.begin(), c.start.end(), buffer.begin());
    buffer[c.start.size()] = 0;
    EXPECT_EQ(KvSafeStrCat(buffer.data(), c.source.c_str(), c.capacity), buffer.data());
    EXPECT_EQ(std::u16string(buffer.c_str()), c.expected) << c.capacity;
    // (A start that already fills the capacity has its own terminator beyond it.)
    const size_t guard = std::max(static_cast<size_t>(c.capacity), c.start.size() + 1);
    EXPECT_EQ(buffer.substr(guard), std::u16string(buffer.size() - guard, u'#')) << c.capacity;
  }
  EXPECT_EQ(KvSafeStrCat(nullptr, u"x", 5), nullptr);
}


// The small wrappers: tokens go on through the string across calls, a
// search finds the first place or none, stepping stops at the terminator,
// the window words are the window's own, and the array test looks for one
// less than the number.
TEST_F(DialogAlign, TheSmallWrappersDoWhatTheirLibraryCallsDo) {
  std::u16string text = u",,loop; beat,,";
  std::vector<std::u16string> tokens;
  for (LPWSTR t = KvWcsTok(text.data(), u",; "); t; t = KvWcsTok(nullptr, u",; ")) tokens.emplace_back(t);
  EXPECT_EQ(tokens, (std::vector<std::u16string>{u"loop", u"beat"}));
  std::u16string blank = u" ,";
  EXPECT_EQ(KvWcsTok(blank.data(), u", "), nullptr);

  const char16_t* hay = u"drum loop loop";
  EXPECT_EQ(KvWcsStr(hay, u"loop"), hay + 5);
  EXPECT_EQ(KvWcsStr(hay, u""), hay);
  EXPECT_EQ(KvWcsStr(hay, u"loops"), nullptr);
  EXPECT_EQ(KvCharNext(u"ab") [0], u'b');
  const char16_t* end = u"";
  EXPECT_EQ(KvCharNext(end), end);

  SetWindowLongW(moved_, GWL_EXSTYLE, WS_EX_CLIENTEDGE);
  EXPECT_EQ(KvGetWindowExStyle(moved_) & WS_EX_CLIENTEDGE, static_cast<LONG>(WS_EX_CLIENTEDGE));

  const DWORD values[] = {4, 9, 0};
  EXPECT_TRUE(KvIsNumberInArray(values, 3, 10));
  EXPECT_TRUE(KvIsNumberInArray(values, 3, 1));
  EXPECT_FALSE(KvIsNumberInArray(values, 3, 9));
  EXPECT_FALSE(KvIsNumberInArray(values, 2, 1));
  EXPECT_FALSE(KvIsNumberInArray(values, 0, 5));
}

// The first extra word of a window with room for one.
TEST(DialogWrappers, TheFirstExtraWordIsWritten) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.cbWndExtra = sizeof(LONG);
  wc.lpszClassName = u"DlgWrapWords";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, u"DlgWrapWords", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(KvSetWindowFirstWord(w, 77), 0);
  EXPECT_EQ(GetWindowLongW(w, 0), 77);
  EXPECT_EQ(KvSetWindowFirstWord(w, 5), 77);
  DestroyWindow(w);
}

}  // namespace
