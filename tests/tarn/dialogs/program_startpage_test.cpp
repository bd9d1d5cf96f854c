// The start page in the program on the display: Help > Show Me How... draws
// the page (its heading block's pixels), a clicked link to another of the
// program's pages shows that page while an http: link opens nothing, the
// dialog grows by its grip but never below its first size, and "Show at
// Startup" ticked before Close is stored at File > Exit and shows the page
// at the next start, where Esc closes it: the keys reach the frame's active
// modeless dialog.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_STARTPAGE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_STARTPAGE_SANITIZED 1
#endif
#endif

namespace {

// The pages' colours: the first page's heading block and its two links,
// the second page's heading block.
constexpr uint32_t kStartPageHeading = 0x1F4E79;
constexpr uint32_t kStartPageLocalLink = 0xDCE9F5;
constexpr uint32_t kStartPageWebLink = 0xF5E6DC;
constexpr uint32_t kStartPageSecondHeading = 0x7A2E0E;
constexpr uint32_t kStartPageWhite = 0xFFFFFF;
constexpr auto kStartPageStep = std::chrono::seconds(30);

std::string StartPage_FirstLine(std::string s) {
  if (size_t nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

template <class Done>
bool StartPage_WaitFor(Done done, std::chrono::steady_clock::duration deadline = kStartPageStep) {
  const auto limit = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < limit) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return false;
}

std::string StartPage_Window(const std::string& pattern, std::chrono::steady_clock::duration deadline) {
  std::string id;
  StartPage_WaitFor(
      [&] {
        id = StartPage_FirstLine(
            ProgramTest_Run("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null"));
        return !id.empty();
      },
      deadline);
  return id;
}

bool StartPage_Shot(const std::string& window, ProgramScreen& out) {
  out = ProgramScreen_GrabWindow(window);
  return out.ok();
}

// How many pixels of the shot have exactly this colour.
long StartPage_Count(const ProgramScreen& shot, uint32_t colour) { return shot.Count(colour); }

struct StartPageBox {
  int x = 0, y = 0, w = 0, h = 0;
  int cx() const { return x + w / 2; }
  int cy() const { return y + h / 2; }
};

// The bounding box of the pixels of one colour; empty when there are none.
// Measured as a trim would: the rest of the picture is the background, and
// an edge stops at the first pixel that differs from the corner it starts
// from (the left and top edges from the top-left corner, the right edge from
// the top-right, the bottom edge from the bottom-left).
StartPageBox StartPage_BoxOf(const ProgramScreen& shot, uint32_t colour) {
  if (!shot.ok()) return StartPageBox{};
  const ProgramScreenTrim t =
      ProgramScreen_Trim(shot.width, shot.height, [&](int x, int y) { return shot.At(x, y) == colour; });
  if (t.right == 0 && t.bottom == 0) return StartPageBox{};
  StartPageBox b{t.left, t.top, t.right - t.left + 1, t.bottom - t.top + 1};
  if (b.w <= 1 && b.h <= 1) return StartPageBox{};
  return b;
}

// The shot with each pixel the smallest of its 3x3 neighbourhood in each
// channel (the edges repeated outward): thin lines go, filled areas stay.
ProgramScreen StartPage_Erode(const ProgramScreen& shot) {
  ProgramScreen out = shot;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        uint8_t least = 255;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = std::clamp(x + dx, 0, shot.width - 1), ny = std::clamp(y + dy, 0, shot.height - 1);
            least = std::min(least, shot.rgb[(static_cast<size_t>(ny) * shot.width + nx) * 3 + ch]);
          }
        out.rgb[(static_cast<size_t>(y) * shot.width + x) * 3 + ch] = least;
      }
  return out;
}

struct StartPageSize {
  int w = 0, h = 0;
};

StartPageSize StartPage_SizeOf(const std::string& window) {
  std::istringstream in(ProgramTest_Run("xdotool getwindowgeometry --shell " + window + " 2>/dev/null"));
  StartPageSize s;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("WIDTH=", 0) == 0) s.w = std::atoi(line.c_str() + 6);
    if (line.rfind("HEIGHT=", 0) == 0) s.h = std::atoi(line.c_str() + 7);
  }
  return s;
}

void StartPage_Click(const std::string& window, int x, int y) {
  ProgramTest_Run("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                  " sleep 0.3 click 1");
}

// Drags the grip in the window's bottom-right corner by (dx, dy).
void StartPage_DragGrip(const std::string& window, int dx, int dy) {
  const StartPageSize s = StartPage_SizeOf(window);
  ProgramTest_Run("xdotool mousemove --window " + window + " " + std::to_string(s.w - 9) + " " +
                  std::to_string(s.h - 9) + " sleep 0.3 mousedown 1 sleep 0.3 mousemove_relative -- " +
                  std::to_string(dx / 2) + " " + std::to_string(dy / 2) + " sleep 0.3 mousemove_relative -- " +
                  std::to_string(dx - dx / 2) + " " + std::to_string(dy - dy / 2) + " sleep 0.3 mouseup 1");
}

class ProgramStartPage : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef PROGRAM_STARTPAGE_SANITIZED
    GTEST_SKIP() << "sanitized build";
#endif
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  }
  void TearDown() override { Stop(); }
  void Stop() {
    if (!pid_) return;
    int status = 0;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  std::string Start() {
    pid_ = ProgramTest_Start(dir_);
    if (!pid_) return {};
    return StartPage_Window("Halvern TARN", std::chrono::seconds(60));
  }
  bool Exited() {
    return StartPage_WaitFor([&] {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
      pid_ = 0;
      return true;
    });
  }

  tarn_test::TempDir dir_;
  pid_t pid_ = 0;
};

TEST_F(ProgramStartPage, ShowMeHowDrawsFollowsLocalLinksAndIsKeptForTheNextStart) {
  const std::string frame = Start();
  ASSERT_FALSE(frame.empty()) << "the program showed no frame";
  std::string page;
  for (int attempt = 0; attempt < 4 && page.empty(); ++attempt) {
    ProgramTest_Run("xdotool key --window " + frame + " " + ProgramTest_EscapeIfMenu() + "alt+h sleep 0.5 key w");
    page = StartPage_Window("^Glimmark How$", std::chrono::seconds(8));
  }
  ASSERT_FALSE(page.empty()) << "Help > Show Me How... showed no page";

  ProgramScreen shot;
  ASSERT_TRUE(StartPage_WaitFor([&] { return StartPage_Shot(page, shot) && StartPage_Count(shot, kStartPageHeading) > 3000; }))
      << "the page's heading block was not drawn";
  const StartPageBox local = StartPage_BoxOf(shot, kStartPageLocalLink);
  const StartPageBox web = StartPage_BoxOf(shot, kStartPageWebLink);
  ASSERT_GT(local.w, 50) << "no link to the second page";
  ASSERT_GT(web.w, 50) << "no http: link";

  // The http: link opens nothing: the first page stays.
  StartPage_Click(page, web.cx(), web.cy());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(StartPage_Shot(page, shot));
  EXPECT_GT(StartPage_Count(shot, kStartPageHeading), 3000);
  EXPECT_EQ(StartPage_Count(shot, kStartPageSecondHeading), 0);

  // The local link shows the second page.
  StartPage_Click(page, local.cx(), local.cy());
  EXPECT_TRUE(StartPage_WaitFor([&] {
    return StartPage_Shot(page, shot) && StartPage_Count(shot, kStartPageSecondHeading) > 3000 &&
           StartPage_Count(shot, kStartPageHeading) == 0;
  })) << "the clicked link did not show the second page";

  // The grip makes the dialog larger, never smaller than it opened.
  const StartPageSize first = StartPage_SizeOf(page);
  StartPage_DragGrip(page, 80, 60);
  EXPECT_TRUE(StartPage_WaitFor([&] {
    const StartPageSize s = StartPage_SizeOf(page);
    return s.w == first.w + 80 && s.h == first.h + 60;
  })) << "the grip did not size the dialog";
  StartPage_DragGrip(page, -300, -250);
  EXPECT_TRUE(StartPage_WaitFor([&] {
    const StartPageSize s = StartPage_SizeOf(page);
    return s.w == first.w && s.h == first.h;
  })) << "the dialog did not stop at its first size";

  // "Show at Startup": the white box in the bottom strip; Close below the
  // page's middle.
  ASSERT_TRUE(StartPage_Shot(page, shot));
  const StartPageSize size = StartPage_SizeOf(page);
  const StartPageBox box = StartPage_BoxOf(StartPage_Erode(shot.Crop(0, size.h - 28, size.w, 28)), kStartPageWhite);
  ASSERT_GT(box.w, 3) << "no check box below the page";
  ASSERT_LT(box.w, 20) << "more than the check box below the page";
  const int boxY = size.h - 28 + box.cy();
  StartPage_Click(page, box.cx(), boxY);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  StartPage_Click(page, size.w / 2, boxY);
  EXPECT_TRUE(StartPage_WaitFor([&] {
    return ProgramTest_Run("xdotool search --onlyvisible --name '^Glimmark How$' 2>/dev/null").empty();
  })) << "Close did not close the dialog";

  ProgramTest_Run("xdotool key --window " + frame + " Escape alt+f sleep 0.5 key x");
  ASSERT_TRUE(Exited()) << "File > Exit did not end the program";
  const std::string registry = tarn_test::ReadFile(dir_.file("registry/HKCU.reg"));
  EXPECT_NE(registry.find("value \"10547\" 4 dword:00000001"), std::string::npos) << registry;

  // The next start shows the page by itself.
  const std::string again = Start();
  ASSERT_FALSE(again.empty()) << "the program showed no frame the second time";
  const std::string shown = StartPage_Window("^Glimmark How$", std::chrono::seconds(30));
  ASSERT_FALSE(shown.empty()) << "the page was not shown at start-up";
  // A click on the page's heading makes the dialog active; Esc closes it.
  ASSERT_TRUE(StartPage_WaitFor([&] { return StartPage_Shot(shown, shot) && StartPage_Count(shot, kStartPageHeading) > 3000; }));
  const StartPageBox heading = StartPage_BoxOf(shot, kStartPageHeading);
  StartPage_Click(shown, heading.x + 5, heading.y + 5);
  ProgramTest_Run("xdotool key Escape");
  EXPECT_TRUE(StartPage_WaitFor([&] {
    return ProgramTest_Run("xdotool search --onlyvisible --name '^Glimmark How$' 2>/dev/null").empty();
  })) << "Esc did not close the page";
}

}  // namespace
