// The instrument's property page without a screen: the presets combo
// lists the programs (naming the unnamed ones in the plug-in), picks and
// renames them, the Enable switch turns the instrument off and on, the
// program and bank commands save and open files through the file dialog,
// and the device's posted messages reach the page.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/files/pathmap.h"
#include "platform/shell/help.h"
#include "platform/shell/helppopup.h"
#include "platform/window/sysmessages.h"
#include "tarnk/core/help/help.h"
#include "platform/window/filedlg.h"
#include "support/test_env.h"
#include "tarnk/core/text/messagebox.h"

#include "platform/com/proppage.h"
#include "platform/com/taskmem.h"
#include "platform/window.h"
#include "platform/gdi/imagelist.h"
#include "platform/window/combobox.h"
#include "platform/window/commctrl.h"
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
  HWND toolbar = GetDlgItem(pane, 1282);
  ASSERT_NE(combo, nullptr);
  ASSERT_NE(toolbar, nullptr);
  // Open and save preset, open and save bank, a separator and Enable, with
  // the kernel's soft-synth glyphs.
  ASSERT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 6);
  HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessageW(toolbar, TB_GETIMAGELIST, 0, 0));
  ASSERT_NE(images, nullptr);
  EXPECT_GE(ImageList_GetImageCount(images), 8);
  TBBUTTON enableButton{};
  SendMessageW(toolbar, TB_GETBUTTON, 5, reinterpret_cast<LPARAM>(&enableButton));
  EXPECT_EQ(enableButton.idCommand, 300);
  EXPECT_EQ(enableButton.iBitmap, 7);
  EXPECT_TRUE(enableButton.fsStyle & BTNS_CHECK);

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
  EXPECT_TRUE(SendMessageW(toolbar, TB_ISBUTTONCHECKED, 300, 0));
  SendMessageW(pane, WM_COMMAND, MAKEWPARAM(300, BN_CLICKED), reinterpret_cast<LPARAM>(toolbar));
  EXPECT_FALSE(device->Flags() & kVstiEnabled);
  EXPECT_FALSE(SendMessageW(toolbar, TB_ISBUTTONCHECKED, 300, 0));
  SendMessageW(pane, WM_COMMAND, MAKEWPARAM(300, BN_CLICKED), reinterpret_cast<LPARAM>(toolbar));
  EXPECT_TRUE(device->Flags() & kVstiEnabled);
  EXPECT_TRUE(SendMessageW(toolbar, TB_ISBUTTONCHECKED, 300, 0));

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

  // Help on the presets box, and on the Enable button found under the
  // cursor inside the toolbar.
  tarn_test::TempDir helpDir;
  tarn_test::WriteFile(helpDir.file("Tarn.chm"), "[Popups]\n1237=Programs of the instrument.\n300=Turns it on or off.\n");
  KvHelp_SetHelpFilePath(KVHELP_HTMLHELP, Plat_LinuxToWinPath(helpDir.file("Tarn.chm")).c_str());
  auto popupText = [](const HELPINFO& request, HWND pane) {
    SendMessageW(pane, WM_HELP, 0, reinterpret_cast<LPARAM>(&request));
    HWND popup = FindWindowW(PLAT_HELPPOPUP_CLASS, nullptr);
    WCHAR text[64] = {};
    if (popup) GetWindowTextW(popup, text, 64);
    if (popup) DestroyWindow(popup);
    return std::u16string(text);
  };
  HELPINFO help{};
  help.cbSize = sizeof help;
  help.iContextType = HELPINFO_WINDOW;
  help.iCtrlId = 1237;
  help.hItemHandle = combo;
  EXPECT_EQ(popupText(help, pane), u"Programs of the instrument.");
  RECT button{};
  SendMessageW(toolbar, TB_GETITEMRECT, 5, reinterpret_cast<LPARAM>(&button));
  help.MousePos = POINT{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
  ClientToScreen(toolbar, &help.MousePos);
  help.iCtrlId = 1282;
  help.hItemHandle = toolbar;
  EXPECT_EQ(popupText(help, pane), u"Turns it on or off.");
  KvHelp_SetHelpFilePath(KVHELP_HTMLHELP, u"");

  ASSERT_EQ(page->Deactivate(), S_OK);
  device->RefreshPage(0);  // no page: idles at once, posts nothing
  page->SetObjects(0, nullptr);
  DestroyWindow(parent);
  page = nullptr;
  device->Release();
}

// The file dialog awaited by its title, the folder it shows, and its
// answer: the typed name (empty cancels).
struct VstiPgDialogPlan {
  std::u16string title, folder, typed;
  bool seen = false;
};
VstiPgDialogPlan* g_vstiPgPlan = nullptr;

void CALLBACK VstiPgDriveDialog(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dlg = FindWindowW(nullptr, g_vstiPgPlan->title.c_str());
  if (!dlg) return;
  KillTimer(nullptr, id);
  g_vstiPgPlan->seen = true;
  WCHAR folder[260] = {};
  SendMessageW(dlg, CDM_GETFOLDERPATH, 260, reinterpret_cast<LPARAM>(folder));
  g_vstiPgPlan->folder = folder;
  const bool cancel = g_vstiPgPlan->typed.empty();
  if (!cancel) SetDlgItemTextW(dlg, edt1, g_vstiPgPlan->typed.c_str());
  const int button = cancel ? IDCANCEL : IDOK;
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, button)));
}

// The program and bank commands of the page's toolbar: a bank saved
// without an extension gets ".fxb", opens again in the folder last used,
// and a file of another plug-in is refused with a box naming it; the
// current program survives the bank commands.
TEST(VstiEditorPage, ProgramAndBankCommandsUseTheFileDialog) {
  vsti_test::FakeControls fake("six");
  VstiPlugInRecord record;
  HRESULT loaded;
  CKvVstiDevice* device = vsti_test::LoadDevice(vsti_test::FakePath("six"), &record, &loaded);
  ASSERT_EQ(loaded, S_OK);
  PlatComPtr<IPropertyPage> page;
  ASSERT_EQ(device->CreatePropertyPage(IID_IPropertyPage, page.putVoid()), S_OK);
  IUnknown* object = static_cast<IKvSoftSynthDevice*>(device);
  ASSERT_EQ(page->SetObjects(1, &object), S_OK);
  HWND parent = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 420, 320, nullptr, nullptr, nullptr, nullptr);
  const RECT rect{0, 0, 400, 300};
  ASSERT_EQ(page->Activate(parent, &rect, FALSE), S_OK);
  HWND pane = GetWindow(parent, GW_CHILD);
  HWND toolbar = GetDlgItem(pane, 1282);
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 6);  // and a separator and Enable
  for (int command : {200, 201, 202, 203}) EXPECT_TRUE(SendMessageW(toolbar, TB_ISBUTTONENABLED, command, 0));
  device->VstiDispatch(kVstEffSetProgram, 0, 1, nullptr, 0.0f);

  tarn_test::TempDir dir;
  VstiPgDialogPlan plan;
  g_vstiPgPlan = &plan;
  std::vector<std::u16string> boxes;
  ASSERT_TRUE(KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test"));
  KvMsgBoxSetHook(
      [](LPVOID context, HWND, LPCWSTR text, LPCWSTR, UINT) {
        static_cast<std::vector<std::u16string>*>(context)->push_back(text);
        return IDOK;
      },
      &boxes);
  WCHAR name[256] = {};
  device->GetName(name, 256);
  const auto run = [&](int command, const std::u16string& title, const std::u16string& typed) {
    plan = VstiPgDialogPlan{};
    plan.title = title + name;
    plan.typed = typed;
    SetTimer(nullptr, 0, 10, VstiPgDriveDialog);
    SendMessageW(pane, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), reinterpret_cast<LPARAM>(toolbar));
  };

  // Save bank: the dialog starts in the instrument's folder.
  const std::u16string folder = Plat_LinuxToWinPath(dir.path()) + u"\\";
  run(202, u"Save VSTi Effect Bank - ", folder + u"all");
  EXPECT_TRUE(plan.seen);
  const std::string libraryFolder = std::filesystem::path(vsti_test::FakePath("six")).parent_path().string();
  EXPECT_EQ(plan.folder, Plat_LinuxToWinPath(libraryFolder) + u"\\");
  EXPECT_TRUE(std::filesystem::exists(dir.file("all.fxb")));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(device->VstiDispatch(kVstEffGetProgram, 0, 0, nullptr, 0.0f), 1);

  // Open bank starts where the last file was chosen and takes it.
  run(203, u"Open VSTi Effect Bank - ", u"all.fxb");
  EXPECT_EQ(plan.folder, folder);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(device->VstiDispatch(kVstEffGetProgram, 0, 0, nullptr, 0.0f), 1);

  // Another plug-in's bank is refused, and the box says so.
  std::vector<unsigned char> other;
  std::ifstream in(dir.file("all.fxb"), std::ios::binary);
  other.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  ASSERT_GT(other.size(), 20u);
  other[16] ^= 0x55;  // the plug-in's id
  std::ofstream(dir.file("other.fxb"), std::ios::binary).write(reinterpret_cast<const char*>(other.data()),
                                                                static_cast<std::streamsize>(other.size()));
  run(203, u"Open VSTi Effect Bank - ", u"other.fxb");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::u16string(u"Error opening bank for ") + name + u" - This file " + folder +
                          u"other.fxb is not for this VSTi.");

  // A preset saved, and a cancelled open that changes nothing.
  run(200, u"Save VSTi Effect Preset - ", u"one");
  EXPECT_TRUE(std::filesystem::exists(dir.file("one.fxp")));
  run(201, u"Open VSTi Effect Preset - ", u"");
  EXPECT_TRUE(plan.seen);
  EXPECT_EQ(boxes.size(), 1u);

  KvMsgBoxSetHook(nullptr, nullptr);
  g_vstiPgPlan = nullptr;
  page->Deactivate();
  page->SetObjects(0, nullptr);
  DestroyWindow(parent);
  page = nullptr;
  device->Release();
}

}  // namespace
