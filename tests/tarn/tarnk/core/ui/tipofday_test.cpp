// The tip of the day: which tip shows and what the record holds after it,
// Next Tip's wrap, the check box written at once, and how it looks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "tarnk/core/ui/tipofday.h"
#include "tests/platform/gdi/gdi_support.h"

namespace {

using S = std::u16string;

// The tips are strings 100-102 of a language handle; the kernel's own
// strings stand in for them (any string id of the kernel shows).
std::function<void(HWND)> g_tipDrive;
int g_tipShown = 0;
void CALLBACK DriveTipDialog(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = FindWindowW(WC_DIALOG, u"Tip of the Day");
  if (!dialog) return;
  KillTimer(nullptr, id);
  ++g_tipShown;
  auto drive = std::move(g_tipDrive);
  drive(dialog);
}
void DriveNextTip(std::function<void(HWND)> drive) {
  g_tipDrive = std::move(drive);
  SetTimer(nullptr, 0, 10, DriveTipDialog);
}
S PanelText(HWND dialog) {
  WCHAR text[256] = {};
  GetDlgItemTextW(dialog, 1004, text, 256);
  return text;
}
void Press(HWND dialog, int id) { SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

// Tip ids are kernel string ids here: 48198-48200 ("Did you know...", the two
// legal sentences).
constexpr UINT kFirst = 48198, kLast = 48200;

S KernelString(UINT id) {
  LPCWSTR s = KvGetString(KvKernelLang(), id);
  return s ? s : u"";
}

TEST(TipOfDay, ShownTipAndTheRecordAfterwards) {
  const struct {
    UINT current;
    BOOL force, show;
    UINT shown;  // 0: no dialog
    UINT result, currentAfter;
  } cases[] = {
      {kLast, TRUE, TRUE, kLast, kLast + 1, kFirst},
      {50, TRUE, TRUE, kFirst, kFirst + 1, kFirst + 1},
      {kFirst, FALSE, FALSE, 0, 0, kFirst},
      {kFirst, FALSE, TRUE, kFirst, kFirst + 1, kFirst + 1},
  };
  for (const auto& c : cases) {
    KvTipOfDayInfo info{KvKernelLang(), kFirst, kLast, c.current, c.show, nullptr, nullptr};
    S text;
    g_tipShown = 0;
    DriveNextTip([&](HWND d) {
      text = PanelText(d);
      Press(d, 1001);
    });
    EXPECT_EQ(KvTipOfDay(nullptr, &info, c.force), c.result);
    EXPECT_EQ(info.currentId, c.currentAfter);
    if (c.shown) {
      EXPECT_EQ(g_tipShown, 1);
      EXPECT_EQ(text, KernelString(c.shown));
    } else {
      EXPECT_EQ(g_tipShown, 0);
      KvTipOfDayInfo other{KvKernelLang(), kFirst, kLast, kFirst, TRUE, nullptr, nullptr};
      KvTipOfDay(nullptr, &other, TRUE);  // takes the waiting timer's drive
    }
    EXPECT_EQ(info.picture, nullptr);
  }
}

TEST(TipOfDay, NextTipWrapsAndTheCheckBoxIsWrittenAtOnce) {
  KvTipOfDayInfo info{KvKernelLang(), kFirst, kLast, kLast, TRUE, nullptr, nullptr};
  std::vector<S> seen;
  BOOL flagWhileOpen = TRUE;
  DriveNextTip([&](HWND d) {
    seen.push_back(PanelText(d));
    for (UINT i = 0; i < kLast - kFirst + 1; ++i) {
      Press(d, 1002);
      seen.push_back(PanelText(d));
    }
    CheckDlgButton(d, 1003, BST_UNCHECKED);
    Press(d, 1003);
    flagWhileOpen = info.showAtStartup;
    Press(d, IDCANCEL);  // Escape keeps the choice too
  });
  KvTipOfDay(nullptr, &info, TRUE);
  const std::vector<S> expected = {KernelString(kLast), KernelString(kFirst), KernelString(kFirst + 1),
                                   KernelString(kLast)};
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(flagWhileOpen);
  EXPECT_FALSE(info.showAtStartup);
  EXPECT_EQ(info.currentId, kFirst);  // shown last: kLast, advanced and wrapped
}

TEST(TipOfDay, LooksLikeItsGolden) {
  KvTipOfDayInfo info{KvKernelLang(), kFirst + 1, kFirst + 1, kFirst + 1, TRUE, nullptr, nullptr};
  std::unique_ptr<gdi_test::MemCanvas> shot;
  DriveNextTip([&](HWND d) {
    RECT client{};
    GetClientRect(d, &client);
    shot = std::make_unique<gdi_test::MemCanvas>(client.right, client.bottom);
    RedrawWindow(d, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    HDC dc = GetDC(d);
    BitBlt(shot->dc, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ReleaseDC(d, dc);
    Press(d, 1001);
  });
  KvTipOfDay(nullptr, &info, TRUE);
  ASSERT_TRUE(shot);
  gdi_test::ExpectGoldenFuzzy("kernel_tipofday", *shot, 10, 40);
}

}  // namespace
