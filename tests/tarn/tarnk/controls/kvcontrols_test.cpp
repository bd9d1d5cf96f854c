// The control classes the kernel registers at start-up.
#include "tarnk/controls/kvcontrols.h"

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tarnk/controls/tabcontrol.h"
#include "tarnk/core/startup/kernelstate.h"

namespace {

TEST(KvControls, TheTabClassIsAGlobalClassOfTheKernel) {
  WNDCLASSW wc{};
  ASSERT_TRUE(GetClassInfoW(KvKernel_State()->module, KVTABCONTROL_CLASS, &wc));
  EXPECT_EQ(wc.style, static_cast<UINT>(CS_GLOBALCLASS));  // no CS_DBLCLKS
  EXPECT_EQ(wc.cbWndExtra, 0);
  EXPECT_EQ(wc.hbrBackground, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
  EXPECT_NE(wc.hCursor, nullptr);
  // Any module creates it by name.
  tKVTABSETUP block{};
  block.cbSize = sizeof block;
  HWND tab = CreateWindowExW(0, KVTABCONTROL_CLASS, u"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr,
                             GetModuleHandleW(nullptr), &block);
  ASSERT_NE(tab, nullptr);
  DestroyWindow(tab);
}

TEST(KvControls, TerminateAndInitializeAgain) {
  HINSTANCE kernel = KvKernel_State()->module;
  EXPECT_TRUE(KvControls_Terminate(kernel));
  WNDCLASSW wc{};
  EXPECT_FALSE(GetClassInfoW(kernel, KVTABCONTROL_CLASS, &wc));
  EXPECT_TRUE(KvControls_Initialize(kernel, FALSE));
  EXPECT_TRUE(GetClassInfoW(kernel, KVTABCONTROL_CLASS, &wc));
}

}  // namespace
