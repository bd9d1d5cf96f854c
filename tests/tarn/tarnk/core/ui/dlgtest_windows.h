// Windows for the dialog and window helper tests: a plain class, top-level
// and child windows that go away with the test, and a known monitor layout.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/window.h"
#include "tarnk/core/startup/monitor.h"

namespace dlgtest {

inline LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

inline LPCWSTR PlainClass() {
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"DlgHelpTestPlain";
    return RegisterClassW(&wc);
  }();
  return atom ? u"DlgHelpTestPlain" : nullptr;
}

// A rectangle's edges as a value GoogleTest compares and prints.
using Edges = std::array<LONG, 4>;
inline Edges E(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

inline Edges WindowEdges(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return E(r);
}

// The virtual screen is 1280 x 1024; the one monitor's work area leaves a
// 30-pixel task bar at the bottom.
constexpr RECT kScreen{0, 0, 1280, 1024};
constexpr RECT kWork{0, 0, 1280, 994};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), kScreen.right);
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), kScreen.bottom);
    KvMonitor_SetScreenForTest(&kScreen, &kWork);
  }
  void TearDown() override {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
      if (IsWindow(*it)) DestroyWindow(*it);
    KvMonitor_SetScreenForTest(nullptr, nullptr);
  }
  HWND Top(int x, int y, int cx, int cy, DWORD style = WS_POPUP | WS_VISIBLE, HWND owner = nullptr) {
    HWND h = CreateWindowExW(0, PlainClass(), u"", style, x, y, cx, cy, owner, nullptr, nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    windows_.push_back(h);
    return h;
  }
  HWND Child(HWND parent, LPCWSTR cls, int id, int x, int y, int cx, int cy, DWORD style = 0) {
    HWND h = CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    return h;
  }
  std::vector<HWND> windows_;
};

}  // namespace dlgtest
