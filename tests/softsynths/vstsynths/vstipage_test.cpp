// The instrument's property page without a screen: the presets combo
// lists the programs (naming the unnamed ones in the plug-in), picks and
// renames them, the Enable switch turns the instrument off and on, and the
// device's posted messages reach the page.
#include <string>

#include <gtest/gtest.h>

#include "platform/com/proppage.h"
#include "platform/com/taskmem.h"
#include "platform/window.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "tests/softsynths/vstsynths/vsti_support.h"

namespace {

using namespace kvvsti;

std::u16string VstiPgItem(HWND combo, int i) {
  WCHAR text[64] = {};
  SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
  return text;
}

// Takes the page window's posted messages: how many of `message` there were.
int VstiPgPump(HWND pane, UINT message) {
  int seen = 0;
  MSG m;
  for (int i = 0; i < 64 && PeekMessageW(&m, pane, 0, 0, PM_REMOVE); ++i) {
    seen += m.message == message ? 1 : 0;
    DispatchMessageW(&m);
  }
  return seen;
}

TEST(VstiEditorPage, PresetsEnableAndPostedMessages) {
  vsti_test::FakeControls fake("six");
  VstiPlugInRecord record;
  HRESULT loaded;
  CKvVstiDevice* device = vsti_test::LoadDevice(vsti_test::FakePath("six"), &record, &loaded);
  ASSERT_EQ(loaded, S_OK);
  PlatComPtr<IPropertyPage> page;
  ASSERT_EQ(device->CreatePropertyPage(IID_IPropertyPage, page.putVoid()), S_OK);
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"VSTi Soft Synth");
  CoTaskMemFree(info.pszTitle);
  IUnknown* object = static_cast<IKvSoftSynthDevice*>(device);
  ASSERT_EQ(page->SetObjects(1, &object), S_OK);

  HWND parent = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 420, 320, nullptr, nullptr, nullptr, nullptr);
  const RECT rect{0, 0, 400, 300};
  ASSERT_EQ(page->Activate(parent, &rect, FALSE), S_OK);
  HWND pane = GetWindow(parent, GW_CHILD);
  HWND combo = GetDlgItem(pane, 1237);
  HWND enable = GetDlgItem(pane, 300);
  ASSERT_NE(combo, nullptr);
  ASSERT_NE(enable, nullptr);

  // The third program had no name: it is shown, and now named, "Preset 3".
  ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(VstiPgItem(combo, 0), u"Bright");
  EXPECT_EQ(VstiPgItem(combo, 2), u"Preset 3");
  char name[64] = {};
  device->VstiDispatch(kVstEffGetProgramNameIndexed, 2, -1, name, 0.0f);
  EXPECT_EQ(std::string(name), "Preset 3");
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(device->VstiDispatch(kVstEffGetProgram, 0, 0, nullptr, 0.0f), 0);

  // Picking a preset selects the program; clearing its name and leaving
  // the box names it from its number.
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  SendMessageW(pane, WM_COMMAND, MAKEWPARAM(1237, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  EXPECT_EQ(device->VstiDispatch(kVstEffGetProgram, 0, 0, nullptr, 0.0f), 1);
  SetWindowTextW(combo, u"");
  SendMessageW(pane, WM_COMMAND, MAKEWPARAM(1237, CBN_EDITCHANGE), reinterpret_cast<LPARAM>(combo));
  SendMessageW(pane, WM_COMMAND, MAKEWPARAM(1237, CBN_KILLFOCUS), reinterpret_cast<LPARAM>(combo));
  device->VstiDispatch(kVstEffGetProgramNameIndexed, 1, -1, name, 0.0f);
  EXPECT_EQ(std::string(name), "Preset 2");
  EXPECT_EQ(VstiPgItem(combo, 1), u"Preset 2");

  // Enable: off, then on again, the button following.
  EXPECT_EQ(SendMessageW(enable, BM_GETCHECK, 0, 0), BST_CHECKED);
  SendMessageW(pane, WM_COMMAND, MAKEWPARAM(300, BN_CLICKED), reinterpret_cast<LPARAM>(enable));
  EXPECT_FALSE(device->Flags() & kVstiEnabled);
  EXPECT_EQ(SendMessageW(enable, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  SendMessageW(pane, WM_COMMAND, MAKEWPARAM(300, BN_CLICKED), reinterpret_cast<LPARAM>(enable));
  EXPECT_TRUE(device->Flags() & kVstiEnabled);
  EXPECT_EQ(SendMessageW(enable, BM_GETCHECK, 0, 0), BST_CHECKED);

  // The device posts; a size with a zero side leaves the site as it is.
  VstiPgPump(pane, 0);
  device->RefreshPage(0);
  EXPECT_EQ(VstiPgPump(pane, kVstiPageIdle), 1);
  HWND site = GetDlgItem(pane, 1238);
  RECT before{};
  GetWindowRect(site, &before);
  device->HostCallback(kVstHostSizeWindow, 0, 300, nullptr, 0.0f);
  EXPECT_EQ(VstiPgPump(pane, kVstiPageChanged), 1);
  RECT after{};
  GetWindowRect(site, &after);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  device->HostCallback(kVstHostSizeWindow, 320, 200, nullptr, 0.0f);
  VstiPgPump(pane, kVstiPageChanged);
  GetWindowRect(site, &after);
  EXPECT_EQ(after.right - after.left, 320);
  EXPECT_EQ(after.bottom - after.top, 200);

  ASSERT_EQ(page->Deactivate(), S_OK);
  device->RefreshPage(0);  // no page: idles at once, posts nothing
  page->SetObjects(0, nullptr);
  DestroyWindow(parent);
  page = nullptr;
  device->Release();
}

}  // namespace
