// The control classes the kernel registers at start-up.
#include "tarnk/controls/colorpick.h"
#include "tarnk/controls/fader.h"
#include "tarnk/controls/knob.h"
#include "tarnk/controls/meter.h"
#include "tarnk/controls/meterex.h"
#include "tarnk/controls/pan.h"
#include "tarnk/controls/placement.h"
#include "tarnk/controls/plexiglas.h"
#include "tarnk/controls/scrollbar.h"
#include "tarnk/controls/kvcontrols.h"

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/controls/spread.h"
#include "tarnk/controls/static.h"
#include "tarnk/controls/tabcontrol.h"
#include "tarnk/controls/trackbar.h"
#include "tarnk/core/startup/kernelstate.h"

namespace {

// Checks the window classes as registered under the kernel's module handle. The first two tests
// compare styles, extra bytes and background brushes, and create windows from another module's
// handle to show that the classes are global. The last test unregisters the classes and registers
// them again, so it changes state that the whole process shares.
TEST(KvControls, TheTabClassIsAGlobalClassOfTheKernel) {
  WNDCLASSW wc{};
  ASSERT_TRUE(GetClassInfoW(KvKernel_State()->module, KVTABCONTROL_CLASS, &wc));
  EXPECT_EQ(wc.style, static_cast<UINT>(CS_GLOBALCLASS));  // no CS_DBLCLKS
  EXPECT_EQ(wc.cbWndExtra, 0);
  // Win32 lets a class name a system colour as its brush by storing the colour index plus one.
  EXPECT_EQ(wc.hbrBackground, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
  EXPECT_NE(wc.hCursor, nullptr);
  // Any module creates it by name.
  tKVTABSETUP block{};
  // The block carries its own size and reaches the window as the creation parameter.
  block.cbSize = sizeof block;
  HWND tab = CreateWindowExW(0, KVTABCONTROL_CLASS, u"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr,
                             GetModuleHandleW(nullptr), &block);
  ASSERT_NE(tab, nullptr);
  DestroyWindow(tab);
}

TEST(KvControls, TheValueStaticAndGridClassesAreRegistered) {
  // Style 0x400B is CS_GLOBALCLASS, CS_DBLCLKS, CS_HREDRAW and CS_VREDRAW together. 0x4008 lacks
  // the two redraw bits and 0x4003 lacks double-clicks. A background of 0 stands for no class
  // brush.
  struct Case {
    LPCWSTR name;
    UINT style;
    int extra;
    int background;
  } cases[] = {
      {KVFADER_CLASS, 0x400B, static_cast<int>(sizeof(void*)), COLOR_3DFACE + 1},
      {KVTRACKBAR_CLASS, 0x400B, static_cast<int>(sizeof(void*)), COLOR_3DFACE + 1},
      {KVSPINNER_CLASS, 0x400B, static_cast<int>(sizeof(void*)), COLOR_3DFACE + 1},
      {KVSTATIC_CLASS, 0x400B, 4 + static_cast<int>(sizeof(void*)), COLOR_WINDOW + 1},
      {KVSPREAD_CLASS, 0x4008, 0, COLOR_WINDOW + 1},
      {KVKNOB_CLASS, 0x400B, static_cast<int>(sizeof(void*)), COLOR_3DFACE + 1},
      {KVCOLORPICK_CLASS, 0x400B, static_cast<int>(sizeof(void*)), COLOR_WINDOW + 1},
      {KVSCROLLBAR_CLASS, 0x4003, 0, COLOR_WINDOW + 1},
      {KVMETEREX_CLASS, 0x400B, 0, 0},
      {KVPLACEMENT_CLASS, 0x400B, static_cast<int>(sizeof(void*)), COLOR_WINDOW + 1},
  };
  for (const Case& c : cases) {
    WNDCLASSW wc{};
    ASSERT_TRUE(GetClassInfoW(KvKernel_State()->module, c.name, &wc));
    EXPECT_EQ(wc.style, c.style);
    EXPECT_EQ(wc.cbWndExtra, c.extra);
    EXPECT_EQ(wc.hbrBackground, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(c.background)));
    // Any module creates them by name.
    HWND w = CreateWindowExW(0, c.name, u"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, GetModuleHandleW(nullptr),
                             nullptr);
    // Creation passes no setup block, so each class in the table must accept a null creation
    // parameter.
    ASSERT_NE(w, nullptr);
    DestroyWindow(w);
  }
  WNDCLASSW plexi{};
  // Checked apart from the table because its background is a stock brush, not a colour index.
  ASSERT_TRUE(GetClassInfoW(KvKernel_State()->module, KVPLEXIGLAS_CLASS, &plexi));
  EXPECT_EQ(plexi.style, static_cast<UINT>(CS_GLOBALCLASS));
  EXPECT_EQ(plexi.hbrBackground, static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH)));
  WNDCLASSW edit{};
  EXPECT_TRUE(GetClassInfoW(KvKernel_State()->module, KVSPREADEDIT_CLASS, &edit));
  EXPECT_TRUE(edit.style & CS_GLOBALCLASS);
}

TEST(KvControls, TerminateAndInitializeAgain) {
  HINSTANCE kernel = KvKernel_State()->module;
  // Windows refuses to unregister a class while one of its windows exists, so the tests above must
  // destroy what they create.
  EXPECT_TRUE(KvControls_Terminate(kernel));
  WNDCLASSW wc{};
  for (LPCWSTR name : {KVFADER_CLASS, KVMETER_CLASS, KVPAN_CLASS, KVTABCONTROL_CLASS, KVTRACKBAR_CLASS, KVSPINNER_CLASS, KVSTATIC_CLASS, KVSPREAD_CLASS,
                        KVKNOB_CLASS, KVCOLORPICK_CLASS, KVPLEXIGLAS_CLASS, KVSCROLLBAR_CLASS, KVMETEREX_CLASS,
                        KVPLACEMENT_CLASS})
    EXPECT_FALSE(GetClassInfoW(kernel, name, &wc));
  // Registering again also leaves the classes in place for any test that runs later in this
  // process.
  EXPECT_TRUE(KvControls_Initialize(kernel, FALSE));
  for (LPCWSTR name : {KVFADER_CLASS, KVMETER_CLASS, KVPAN_CLASS, KVTABCONTROL_CLASS, KVTRACKBAR_CLASS, KVSPINNER_CLASS, KVSTATIC_CLASS, KVSPREAD_CLASS,
                        KVKNOB_CLASS, KVCOLORPICK_CLASS, KVPLEXIGLAS_CLASS, KVSCROLLBAR_CLASS, KVMETEREX_CLASS,
                        KVPLACEMENT_CLASS})
    EXPECT_TRUE(GetClassInfoW(kernel, name, &wc));
}

}  // namespace
