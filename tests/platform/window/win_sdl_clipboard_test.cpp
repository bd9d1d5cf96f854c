// Clipboard text between the program and the desktop, with the SDL2
// backend on a real X display (Xvfb in CI) and xclip as the desktop's other
// program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/memory.h"
#include "platform/threads/timeapi.h"
#include "platform/window.h"

namespace {

std::string Output(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

HANDLE Global(const void* data, size_t bytes) {
  HANDLE h = GlobalAlloc(GMEM_MOVEABLE, bytes);
  std::memcpy(GlobalLock(h), data, bytes);
  GlobalUnlock(h);
  return h;
}

TEST(WinSdlClipboardThreads, TextGoesToTheDesktopAndComesFromIt) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "xclip is not installed";
  if (!Plat_SelectWindowBackend("sdl")) GTEST_SKIP() << "the SDL backend cannot start";
  struct BackToHeadless {
    ~BackToHeadless() { Plat_SelectWindowBackend("headless"); }
  } back;

  // Copied on the desktop: offered as Unicode and ANSI text. xclip stays
  // behind to serve the selection, so it must not hold the test's output
  // open; and on a busy machine it may take a moment to serve it.
  ASSERT_EQ(std::system("printf 'from the desktop \\303\\251' | xclip -selection clipboard -i >/dev/null 2>&1"), 0);
  bool offered = false;
  for (int tries = 0; tries < 50 && !offered; ++tries) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    offered = IsClipboardFormatAvailable(CF_UNICODETEXT);
    if (!offered) {
      CloseClipboard();
      Sleep(100);
    }
  }
  ASSERT_TRUE(offered) << "the desktop's text never reached the clipboard";
  HANDLE w = GetClipboardData(CF_UNICODETEXT);
  ASSERT_TRUE(w);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(w))), u"from the desktop \u00e9");
  GlobalUnlock(w);
  HANDLE a = GetClipboardData(CF_TEXT);
  ASSERT_TRUE(a);
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(a))), "from the desktop \xe9");
  GlobalUnlock(a);
  CloseClipboard();

  // Copied here: the desktop pastes it (and xclip, no longer the owner, ends).
  const char16_t text[] = u"Gr\u00fc\u00dfe aus TARN";
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, Global(text, sizeof text));
  CloseClipboard();
  EXPECT_EQ(Output("timeout 10 xclip -selection clipboard -o"), "Gr\xc3\xbc\xc3\x9f" "e aus TARN");
  // Our own text is not taken back as if the desktop had copied it.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(CountClipboardFormats(), 1);
  CloseClipboard();
}

}  // namespace
