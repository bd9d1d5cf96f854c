// The shell link object, the halftone palette, window batches and the
// process's own command line, as the program's start-up uses them.
#include <gtest/gtest.h>

#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "platform/gdi.h"
#include "platform/gdi/halftone.h"
#include "platform/shell/process.h"
#include "platform/shell/shelllink.h"
#include "platform/window.h"
#include "platform/window/deferpos.h"

namespace {

TEST(ShellAdditions, TheShellLinkExistsAndDoesNothing) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    IShellLinkW* raw = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&raw)), S_OK);
    PlatComPtr<IShellLinkW> link = PlatComPtr<IShellLinkW>::Adopt(raw);
    WCHAR path[8];
    EXPECT_EQ(link->GetPath(path, 8, nullptr, 0), E_NOTIMPL);
    EXPECT_EQ(link->SetPath(u"C:\\x"), E_NOTIMPL);
  }
  CoUninitialize();
}

TEST(ShellAdditions, TheHalftonePaletteChangesNothing) {
  HPALETTE p = CreateHalftonePalette(nullptr);
  ASSERT_NE(p, nullptr);
  PALETTEENTRY e[256];
  EXPECT_EQ(GetPaletteEntries(p, 0, 256, e), 256u);
  EXPECT_EQ(e[215].peRed, 255);
  EXPECT_EQ(e[215].peBlue, 255);
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_NE(SelectPalette(dc, p, FALSE), nullptr);
  EXPECT_EQ(RealizePalette(dc), 0u);
  DeleteDC(dc);
  DeleteObject(p);
}

TEST(ShellAdditions, AWindowBatchMovesEveryWindowAndDropsOnAStaleOne) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"DeferTest";
  RegisterClassW(&wc);
  HWND a = CreateWindowExW(0, u"DeferTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND b = CreateWindowExW(0, u"DeferTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HDWP batch = BeginDeferWindowPos(2);
  batch = DeferWindowPos(batch, a, nullptr, 5, 6, 70, 80, SWP_NOZORDER);
  batch = DeferWindowPos(batch, b, nullptr, 9, 9, 20, 20, SWP_NOZORDER);
  ASSERT_NE(batch, nullptr);
  EXPECT_TRUE(EndDeferWindowPos(batch));
  RECT r{};
  GetWindowRect(a, &r);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.bottom, 86);
  DestroyWindow(b);
  batch = BeginDeferWindowPos(1);
  EXPECT_EQ(DeferWindowPos(batch, b, nullptr, 0, 0, 1, 1, SWP_NOZORDER), nullptr) << "a destroyed window";
  EXPECT_EQ(DeferWindowPos(nullptr, a, nullptr, 0, 0, 1, 1, 0), nullptr);
  DestroyWindow(a);
}

TEST(ShellAdditions, CommandLinesQuoteWhatTheTokenizerSplits) {
  EXPECT_EQ(Plat_JoinCommandLine({u"tarn50", u"a b.prj", u"say \"hi\"", u""}),
            u"tarn50 \"a b.prj\" \"say \"\"hi\"\"\" \"\"");
  EXPECT_NE(GetCommandLineW()[0], 0);
}

}  // namespace
