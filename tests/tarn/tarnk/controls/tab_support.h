// Helpers of the tab control tests: a parent window that records what the
// control tells it, setup blocks, and synthetic input.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "tarnk/controls/tabcontrol.h"
#include "tarnk/controls/tabcontrol_internal.h"

namespace tab_test {

// One WM_COMMAND or WM_NOTIFY the parent saw.
struct Note {
  UINT msg;
  WPARAM wParam;  // WM_COMMAND's
  UINT code;      // WM_NOTIFY's
  int values[2];
};

// A setup block of `n` entries with texts, data = 100 + index and the given
// check values (all 1 when empty).
std::vector<BYTE> Block(const std::vector<std::u16string>& texts, DWORD flags = 0,
                        const std::vector<DWORD>& checks = {});

// What the parent saw since the test began.
extern std::vector<Note> notes;

class TabTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A tab control child of the parent at (10, 20).
  HWND Make(const std::vector<std::u16string>& texts, DWORD style = 0, DWORD flags = 0, int cx = 400, int cy = 24,
            const std::vector<DWORD>& checks = {});
  HWND MakeFrom(const void* block, DWORD style, int cx, int cy);
  tKVTABCTRL* Rec() const { return Tab_Record(tab_); }
  const RECT& TabRect(int i) const { return Rec()->tabs[i].rect; }
  LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return SendMessageW(tab_, msg, w, l); }
  void Down(int x, int y) const;
  void Move(int x, int y) const;
  void Up(int x, int y) const;
  void Click(int x, int y) const {
    Down(x, y);
    Up(x, y);
  }
  void Key(UINT vk) const { Send(WM_KEYDOWN, vk, 0); }
  std::u16string Text() const;
  // Screen point of a client point, packed as the control's messages take it.
  LPARAM ScreenPoint(int x, int y) const;

  HWND parent_ = nullptr;
  HWND tab_ = nullptr;
};

}  // namespace tab_test
