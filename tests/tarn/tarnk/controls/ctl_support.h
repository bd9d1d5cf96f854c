// Helpers of the static, trackbar and spinner tests: a parent window that
// records what its controls tell it, snapshots and synthetic input.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32.h"
#include "tests/platform/gdi/gdi_support.h"

namespace ctl_test {

// One message the parent saw from a control.
struct Heard {
  UINT msg;       // WM_COMMAND, WM_NOTIFY, WM_HSCROLL or WM_VSCROLL
  WPARAM wParam;  // as sent
  LPARAM lParam;  // as sent (the control for commands and scrolls)
  int code;       // WM_NOTIFY's code, a scroll's LOWORD(wParam)
  HWND from;      // WM_NOTIFY's hwndFrom, else lParam
};

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A visible child of the parent at (x, y), id 77.
  HWND Child(LPCWSTR cls, LPCWSTR text, DWORD style, int x, int y, int cx, int cy, LPVOID param = nullptr);
  // Everything the parent heard since the last Clear.
  std::vector<Heard> Of(UINT msg) const;
  void Clear() { heard.clear(); }
  // Delivers what injected input queued.
  static void Pump();
  // Screen point of a client point of a window.
  static POINT Screen(HWND hwnd, int x, int y);

  HWND parent = nullptr;

 public:
  static std::vector<Heard> heard;
};

// Adds one entry to what the parent heard.
void ControlTest_Record(UINT msg, WPARAM w, LPARAM l, int code, HWND from);

// The client area of a window as drawn on the screen, into the canvas at
// (x, y).
void Snap(HWND hwnd, gdi_test::MemCanvas& canvas, int x = 0, int y = 0);

}  // namespace ctl_test
