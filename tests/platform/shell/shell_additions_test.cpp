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
#include "support/test_env.h"

namespace {

// Checks four unrelated parts of the platform layer, one test each, with no shared fixture. The
// link test saves a link through one COM object, looks at the disk, then reads it back through a
// second object. The palette and window tests create real objects, ask for their state and free
// them again. The last test compares a joined command line with its expected text.
TEST(ShellAdditions, AShellLinkIsASymbolicLinkToItsTarget) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    // The inner block ends before CoUninitialize, so the smart pointers release their objects
    // while COM is still running.
    tarn_test::TempDir dir;
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("take.wav"), "x"));
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("real.lnk"), "keep"));
    IShellLinkW* raw = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&raw)), S_OK);
    // Adopt takes over the reference that CoCreateInstance returned, so raw is not released by
    // hand, while file below is a plain pointer and has to be.
    PlatComPtr<IShellLinkW> link = PlatComPtr<IShellLinkW>::Adopt(raw);
    WCHAR path[MAX_PATH];
    // A link without a target answers S_FALSE. That counts as success under SUCCEEDED, so the
    // exact value is compared.
    EXPECT_EQ(link->GetPath(path, MAX_PATH, nullptr, 0), S_FALSE);
    IPersistFile* file = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    const std::u16string target = dir.winPath("take.wav");
    ASSERT_EQ(link->SetPath(target.c_str()), S_OK);
    const std::u16string shortcut = dir.winPath("Shortcut to take.wav.lnk");
    ASSERT_EQ(file->Save(shortcut.c_str(), TRUE), S_OK);
    EXPECT_EQ(tarn_test::ReadFile(dir.file("Shortcut to take.wav.lnk")), "x");  // followed to the target
    // Saving again replaces the earlier link; a real file of the name is never replaced.
    EXPECT_EQ(file->Save(shortcut.c_str(), TRUE), S_OK);
    EXPECT_TRUE(FAILED(file->Save(dir.winPath("real.lnk").c_str(), TRUE)));
    EXPECT_EQ(tarn_test::ReadFile(dir.file("real.lnk")), "keep");
    file->Release();

    IShellLinkW* raw2 = nullptr;
    // A fresh object has no target, so whatever GetPath returns later must have come from Load.
    ASSERT_EQ(Plat_CreateShellLink(IID_IShellLinkW, reinterpret_cast<void**>(&raw2)), S_OK);
    PlatComPtr<IShellLinkW> again = PlatComPtr<IShellLinkW>::Adopt(raw2);
    IPersistFile* reader = nullptr;
    ASSERT_EQ(again->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&reader)), S_OK);
    ASSERT_EQ(reader->Load(shortcut.c_str(), 0), S_OK);
    EXPECT_EQ(again->GetPath(path, MAX_PATH, nullptr, 0), S_OK);
    // The Windows path survives the trip into a symbolic link and back unchanged.
    EXPECT_EQ(std::u16string(path), target);
    EXPECT_EQ(again->Resolve(nullptr, 0), S_OK);
    EXPECT_TRUE(FAILED(reader->Load(dir.winPath("take.wav").c_str(), 0)));  // not a link
    reader->Release();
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
  // SelectPalette returns the palette it replaced, and null would mean failure.
  EXPECT_NE(SelectPalette(dc, p, FALSE), nullptr);
  // The result counts the entries that were changed, so 0 means the display was left alone.
  EXPECT_EQ(RealizePalette(dc), 0u);
  // The device context goes first, because the palette is still selected into it.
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
  // Each call may return a different handle, so the result replaces the old one every time.
  batch = DeferWindowPos(batch, a, nullptr, 5, 6, 70, 80, SWP_NOZORDER);
  batch = DeferWindowPos(batch, b, nullptr, 9, 9, 20, 20, SWP_NOZORDER);
  ASSERT_NE(batch, nullptr);
  // The moves take effect here, all together.
  EXPECT_TRUE(EndDeferWindowPos(batch));
  RECT r{};
  GetWindowRect(a, &r);
  EXPECT_EQ(r.left, 5);
  // The top of 6 plus the height of 80 gives 86.
  EXPECT_EQ(r.bottom, 86);
  DestroyWindow(b);
  batch = BeginDeferWindowPos(1);
  // A null result means that the whole batch is gone, so no EndDeferWindowPos may follow.
  EXPECT_EQ(DeferWindowPos(batch, b, nullptr, 0, 0, 1, 1, SWP_NOZORDER), nullptr) << "a destroyed window";
  // A null batch stays null, so one failure carries through a chain of calls and can be checked
  // once at the end.
  EXPECT_EQ(DeferWindowPos(nullptr, a, nullptr, 0, 0, 1, 1, 0), nullptr);
  DestroyWindow(a);
}

// A blank puts the argument in quotes, a quote inside is doubled, and an empty argument is written
// as an empty pair so that it is not lost. The plain tarn50 stays bare.
TEST(ShellAdditions, CommandLinesQuoteWhatTheTokenizerSplits) {
  EXPECT_EQ(Plat_JoinCommandLine({u"tarn50", u"a b.prj", u"say \"hi\"", u""}),
            u"tarn50 \"a b.prj\" \"say \"\"hi\"\"\" \"\"");
  EXPECT_NE(GetCommandLineW()[0], 0);
}

}  // namespace
