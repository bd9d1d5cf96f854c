// Boxes as windows: whose box it is, where the platform box opens, the
// system icons of the kernel's box and how an error box with its details
// looks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/gdi.h"
#include "platform/gdi/resimage.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "tests/platform/gdi/gdi_support.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/messagebox.h"

namespace {

// Owner given to the latest hooked box. Nothing resets it, so each check must follow directly
// after its own call.
HWND g_owner = nullptr;
int CALLBACK NoteOwner(LPVOID, HWND owner, LPCWSTR, LPCWSTR, UINT) {
  g_owner = owner;
  return IDOK;
}

// Passing an owner makes the new window an owned popup of it, which is what the last-active-popup
// lookup depends on. The caller destroys the window.
HWND MakeBoxOwner(int x, int y, int w, int h, HWND owner = nullptr) {
  HWND wnd = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE | WS_CAPTION, x, y, w, h, owner, nullptr,
                             nullptr, nullptr);
  return wnd;
}

// Runs `drive` on the first dialog titled `caption` once it is up.
std::function<void(HWND)> g_boxDrive;
// Only the pointer is kept until the timer finds the box, so the text must live that long; the
// tests pass literals.
const char16_t* g_caption = nullptr;
void CALLBACK DriveBoxWindow(HWND, UINT, UINT_PTR id, DWORD) {
  HWND box = FindWindowW(WC_DIALOG, g_caption);
  if (!box) return;
  KillTimer(nullptr, id);
  g_boxDrive(box);
}
// Call this just before opening the box, which then blocks. Drivers may capture locals by
// reference because the box call returns before those locals end.
void DriveNext(const char16_t* caption, std::function<void(HWND)> drive) {
  g_caption = caption;
  g_boxDrive = std::move(drive);
  SetTimer(nullptr, 0, 10, DriveBoxWindow);
}
void PressBoxButton(HWND box, int id) { SendMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

class BoxWindows : public ::testing::Test {
 protected:
  void SetUp() override { Plat_ShowMessageBoxWindows(TRUE); }
  // The tests change the title, the hook and the main window. The main window in particular must
  // be reset, since its test destroys the window behind that handle.
  void TearDown() override {
    Plat_ShowMessageBoxWindows(FALSE);
    KvMsgBoxSetHook(nullptr, nullptr);
    KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test");
  }
};

TEST_F(BoxWindows, NoOwnerMeansTheMainWindowsLastActivePopup) {
  HWND main = MakeBoxOwner(0, 0, 400, 300);
  HWND dialog = MakeBoxOwner(50, 50, 200, 100, main);
  // Activating the owned popup makes it the main window's last active popup, which the first box
  // must then pick as owner.
  SetActiveWindow(dialog);
  KvMsgBoxSetAppData(nullptr, main, u"Tarn Test");
  KvMsgBoxSetHook(NoteOwner, nullptr);
  KvMessageBox(nullptr, u"x", nullptr, MB_OK);
  EXPECT_EQ(g_owner, dialog);
  // A null owner asks for the lookup; KVMB_NOOWNER turns it off, so the hook gets null although a
  // main window is set.
  KvMessageBox(KVMB_NOOWNER, u"x", nullptr, MB_OK);
  EXPECT_EQ(g_owner, nullptr);
  DestroyWindow(dialog);
  // With the popup destroyed, the lookup falls back to the main window itself.
  KvMessageBox(nullptr, u"x", nullptr, MB_OK);
  EXPECT_EQ(g_owner, main);
  DestroyWindow(main);
}

TEST_F(BoxWindows, PlatformBoxOpensCentredOverItsOwner) {
  HWND owner = MakeBoxOwner(20, 30, 500, 400);
  struct Case {
    UINT flags;
    bool centred;
  };
  // The second case keeps the same owner but is system modal, and such a box must not be centred
  // over it.
  for (Case c : {Case{MB_OK | MB_ICONINFORMATION, true}, Case{MB_SYSTEMMODAL | MB_ICONHAND, false}}) {
    SCOPED_TRACE(c.flags);
    RECT box{};
    DriveNext(u"Where am I", [&](HWND b) {
      GetWindowRect(b, &box);
      PressBoxButton(b, IDOK);
    });
    EXPECT_EQ(KvMessageBox(owner, u"Centred?", u"Where am I", c.flags), IDOK);
    // The owner starts at x 20 and is 500 wide, so its middle is at 270.
    const int ownerMid = 20 + 500 / 2, boxMid = (box.left + box.right) / 2;
    if (c.centred) {
      EXPECT_NEAR(boxMid, ownerMid, 1);
      // Upper third of the free height.
      EXPECT_NEAR(box.top, 30 + (400 - (box.bottom - box.top)) / 3, 2);
    } else {
      EXPECT_GT(std::abs(boxMid - ownerMid), 10);
    }
  }
  DestroyWindow(owner);
}

TEST_F(BoxWindows, KernelBoxShowsTheSystemIcon) {
  KvMsgBoxSetAppData(nullptr, nullptr, u"Icon Box");
  HICON icon = nullptr, shown = nullptr;
  DriveNext(u"Icon Box", [&](HWND b) {
    // The icon has to be fetched while the dialog still exists, so this comes before the button
    // press.
    shown = reinterpret_cast<HICON>(SendDlgItemMessageW(b, KVMB_IDC_ICON, STM_GETICON, 0, 0));
    PressBoxButton(b, IDOK);
  });
  KvMsgBox_Custom(nullptr, MB_OK | MB_ICONQUESTION, nullptr, u"Which icon?");
  icon = LoadIconW(nullptr, IDI_QUESTION);
  ASSERT_NE(icon, nullptr);
  // Comparing handles is enough: system icons loaded with a null instance are shared, so loading
  // one again gives the same handle.
  EXPECT_EQ(shown, icon);
  for (LPCWSTR id : {IDI_APPLICATION, IDI_HAND, IDI_EXCLAMATION, IDI_ASTERISK}) EXPECT_NE(LoadIconW(nullptr, id), nullptr);
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(32600)), nullptr);
}

TEST_F(BoxWindows, ErrorBoxWithDetailsOpenLooksLikeItsGolden) {
  KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test");
  KvErrorHandler_DetailsInit();
  // Details are collected first and shown by the later KvErrorHandler_MsgBox call. Fixed texts and
  // numbers keep the picture the same on each run.
  KvErrorHandler_DetailsAddString(KVERR_FILEREAD, u"Reading take 3 at 1024 bytes");
  KvErrorHandler_DetailsAddString(KVERR_FILEREAD, u"Device answered 0x%08X", 0x80070015u);
  gdi_test::MemCanvas canvas(1, 1);
  RECT client{};
  std::unique_ptr<gdi_test::MemCanvas> shot;
  DriveNext(u"Tarn Test", [&](HWND b) {
    PressBoxButton(b, KVMB_IDC_DETAILSBUTTON);
    GetClientRect(b, &client);
    // The canvas can be created only now, because opening the details changes the client size.
    shot = std::make_unique<gdi_test::MemCanvas>(client.right, client.bottom);
    // RDW_UPDATENOW paints the box and its children before the call returns, so the copy below
    // does not catch a half-drawn window.
    RedrawWindow(b, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    HDC dc = GetDC(b);
    BitBlt(shot->dc, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ReleaseDC(b, dc);
    PressBoxButton(b, IDOK);
  });
  EXPECT_EQ(KvErrorHandler_MsgBox(nullptr, MB_ICONHAND, 0, KVERR_FILEREAD, nullptr, FALSE), IDOK);
  ASSERT_TRUE(shot);
  gdi_test::ExpectGoldenFuzzy("kernel_errorbox_details", *shot, 10, 40);
}

}  // namespace
