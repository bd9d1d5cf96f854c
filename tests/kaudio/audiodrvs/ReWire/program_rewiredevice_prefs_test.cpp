// The program on the display as the ReWire device of a test mixer: the
// Audio page of Preferences offers the ReWire driver as the audio device
// type with the device's ports as the greyed default devices, Advanced... opens the driver's settings page with the device's
// priority lit, numbers typed into its fields are checked on leaving them,
// and once the host asks the program to quit the driver's settings are in
// the registry. Every wait is for something the program shows or does, with
// generous deadlines for a loaded machine.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/gdi/syscolor.h"
#include "platform/modules/module.h"
#include "platform/rewire/rewire.h"
#include "platform/unicode.h"
#include "support/test_env.h"
#include "tests/tarn/shell/program_screen.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_RWPREFS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_RWPREFS_SANITIZED 1
#endif
#endif

namespace {

constexpr auto kRwPrefsStart = std::chrono::seconds(180);
constexpr auto kRwPrefsStep = std::chrono::seconds(60);
constexpr uint32_t kRwPrefsRate = 44100;
constexpr uint32_t kRwPrefsFrames = 512;
constexpr uint32_t kRwPrefsChannels = 4;
// Places inside the sheet's window: the Audio tab and the page's Advanced...
// button; inside the driver's dialog: the stereo and mono fields and the
// priority list's face.
constexpr int kRwPrefsAudioTabX = 84, kRwPrefsAudioTabY = 45;
constexpr int kRwPrefsAdvancedX = 285, kRwPrefsAdvancedY = 363;
constexpr int kRwPrefsSheetOkX = 263, kRwPrefsSheetOkY = 403;
// The text fields of the Audio page's combos in the sheet: device type,
// front, rear and centre/LFE.
constexpr int kRwPrefsComboTextX = 212, kRwPrefsComboTextW = 204;
constexpr int kRwPrefsComboTypeY = 67, kRwPrefsComboFrontY = 94, kRwPrefsComboRearY = 119, kRwPrefsComboCenterY = 143;
constexpr int kRwPrefsStereoX = 40, kRwPrefsStereoY = 56;
constexpr int kRwPrefsMonoX = 40, kRwPrefsMonoY = 98;
constexpr int kRwPrefsPriorityX = 60, kRwPrefsPriorityY = 136;
constexpr int kRwPrefsAdvancedOkX = 176, kRwPrefsAdvancedOkY = 254;
// A column through the dropped priority list's rows, right of their texts,
// from above the list's top edge.
constexpr int kRwPrefsListX = 121, kRwPrefsListTop = 150, kRwPrefsListRows = 130;

std::string RwPrefs_Run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

std::string RwPrefs_FirstLine(std::string s) {
  if (size_t nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool RwPrefs_WaitFor(const std::function<bool()>& ready, std::chrono::steady_clock::duration deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ready();
}

std::string RwPrefs_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_RWPREFS_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) return "xdotool is not installed";
  return {};
}

// The screen's pixels down one column from (x, top), `count` rows, as
// 0xRRGGBB.
std::vector<uint32_t> RwPrefs_Column(int x, int top, int count) {
  std::vector<uint32_t> pixels;
  const ProgramScreen column = ProgramScreen_Grab(x, top, 1, count);
  for (int row = 0; row < column.height; ++row) pixels.push_back(column.At(0, row));
  return pixels;
}

// The first and last row of the column in `colour` after its first black
// row (the dropped list's top edge); -1 and -1 without one.
std::pair<int, int> RwPrefs_Band(const std::vector<uint32_t>& column, uint32_t colour) {
  size_t i = 0;
  while (i < column.size() && column[i] != 0) ++i;
  int first = -1, last = -1;
  for (size_t k = i + 1; k < column.size(); ++k) {
    if (column[k] != colour) continue;
    if (first < 0) first = static_cast<int>(k - i - 1);
    last = static_cast<int>(k - i - 1);
  }
  return {first, last};
}

// The text inside a combo: its width in pixels (0 without text) and its
// darkest grey (0 black, 1 white).
struct RwPrefs_Ink {
  int width = 0;
  double darkest = 1.0;
};

// Whether a pixel is ink: its grey, in 16-bit steps, at most 60 % of white.
bool RwPrefs_Dark(uint32_t c) { return std::lround(ProgramScreen_Grey(c) * 65535.0) <= 39321; }

// The width of the ink in `part`, measured as ImageMagick's trim box of the
// thresholded grey measures it: the left edge is the first column unlike the
// top left pixel, the right edge the last column unlike the top right one,
// the bottom edge the last row unlike the bottom left one. Without a right
// or a bottom edge past the first column or row the box is none, and its
// width reads as the right edge's column.
int RwPrefs_InkWidth(const ProgramScreen& part) {
  if (!part.ok()) return 0;
  const ProgramScreenTrim t =
      ProgramScreen_Trim(part.width, part.height, [&](int x, int y) { return RwPrefs_Dark(part.At(x, y)); });
  if (t.right == 0 || t.bottom == 0) return t.right;
  return t.right - t.left + 1;
}

// The Audio page's device-type combo and its three default-device combos,
// from a shot of the sheet; empty when no shot was made.
std::vector<RwPrefs_Ink> RwPrefs_ComboInk(const std::string& sheet) {
  std::vector<RwPrefs_Ink> out;
  const ProgramScreen shot = ProgramScreen_GrabWindow(sheet);
  if (!shot.ok()) return out;
  for (int top : {kRwPrefsComboTypeY, kRwPrefsComboFrontY, kRwPrefsComboRearY, kRwPrefsComboCenterY}) {
    const ProgramScreen text = shot.Crop(kRwPrefsComboTextX, top, kRwPrefsComboTextW, 13);
    RwPrefs_Ink ink;
    ink.width = RwPrefs_InkWidth(text);
    for (int y = 0; y < text.height; ++y)
      for (int x = 0; x < text.width; ++x) ink.darkest = std::min(ink.darkest, ProgramScreen_Grey(text.At(x, y)));
    out.push_back(ink);
  }
  return out;
}

// A visible window whose name matches `pattern`, empty if none.
std::string RwPrefs_Window(const std::string& pattern) {
  return RwPrefs_FirstLine(RwPrefs_Run("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null"));
}

// The window's place and size on the screen: x, y, width, height.
std::vector<int> RwPrefs_Geometry(const std::string& window) {
  std::vector<int> g;
  std::istringstream in(RwPrefs_Run("xdotool getwindowgeometry --shell " + window + " 2>/dev/null"));
  std::string line;
  int x = 0, y = 0, w = 0, h = 0;
  while (std::getline(in, line)) {
    std::sscanf(line.c_str(), "X=%d", &x);
    std::sscanf(line.c_str(), "Y=%d", &y);
    std::sscanf(line.c_str(), "WIDTH=%d", &w);
    std::sscanf(line.c_str(), "HEIGHT=%d", &h);
  }
  if (w && h) g = {x, y, w, h};
  return g;
}

// The test mixer: opens the engine and the program's device, then keeps
// the device idle and stopped from a thread of its own, as a host does,
// until asked to let the program quit.
class RwPrefsHost {
 public:
  ~RwPrefsHost() {
    Stop();
    if (device_) Entry<RWM2CloseDeviceImp_t>("RWM2CloseDeviceImp")(device_);
    if (opened_) Entry<RWM2CloseImp_t>("RWM2CloseImp")();
    if (lib_) FreeLibrary(lib_);
  }
  void Open() {
    lib_ = LoadLibraryW(Plat_FromUtf8(tarn_test::BinDir() + "/ReWire.dll").c_str());
    ASSERT_NE(lib_, nullptr);
    std::string module =
        Plat_ToAnsi(Plat_LinuxToWinPath(tarn_test::BinDir() + "/Audio Hardware Drivers/TarnReWire.dll"));
    ASSERT_EQ(Entry<RWPRegisterDeviceImp_t>("RWPRegisterDeviceImp")(module.c_str()), RW_OK);
    RwOpenBlock block{sizeof(RwOpenBlock), {sizeof(RwAudioBlock), kRwPrefsRate, kRwPrefsFrames}};
    ASSERT_EQ(Entry<RWM2OpenImp_t>("RWM2OpenImp")(RW_MIXER_API_VERSION, &block), RW_OK);
    opened_ = true;
    int32_t count = 0;
    ASSERT_EQ(Entry<RWM2GetDeviceCountImp_t>("RWM2GetDeviceCountImp")(&count), RW_OK);
    auto info = std::make_unique<RwDeviceInfoBlock>();
    int32_t index = -1;
    for (int32_t i = 0; i < count && index < 0; ++i) {
      std::memset(info.get(), 0, sizeof *info);
      info->size = sizeof *info;
      if (Entry<RWM2GetDeviceInfoImp_t>("RWM2GetDeviceInfoImp")(i, info.get()) == RW_OK &&
          std::string(info->name) == "TARN Pro 5.0")
        index = i;
    }
    ASSERT_GE(index, 0);
    ASSERT_EQ(Entry<RWM2OpenDeviceImp_t>("RWM2OpenDeviceImp")(index, &device_), RW_OK);
    thread_ = std::thread([this] { Serve(); });
  }
  bool Connected() const { return connected_.load(); }
  void AskQuit() { quit_.store(true); }
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

 private:
  template <typename T>
  T Entry(const char* name) {
    return reinterpret_cast<T>(GetProcAddress(lib_, name));
  }
  void Serve() {
    std::vector<std::vector<float>> audio(kRwPrefsChannels, std::vector<float>(kRwPrefsFrames));
    bool quitSent = false;
    while (!stop_.load()) {
      Entry<RWM2IdleImp_t>("RWM2IdleImp")();
      uint8_t launched = 0;
      if (Entry<RWM2IsPanelAppLaunchedImp_t>("RWM2IsPanelAppLaunchedImp")(device_, &launched) == RW_OK)
        connected_.store(launched != 0);
      if (quit_.load() && !quitSent)
        quitSent = Entry<RWM2QuitPanelAppImp_t>("RWM2QuitPanelAppImp")(device_) == RW_OK;
      RwEvent events[16]{};
      RwDriveInBlock in{};
      RwDriveOutBlock out{};
      in.size = sizeof in;
      in.events = {sizeof(RwEventList), 24, 0, 0, nullptr};
      RwBit_Set(in.requestedChannels, 0);
      RwBit_Set(in.requestedChannels, 1);
      for (uint32_t c = 0; c < kRwPrefsChannels; ++c) in.buffers[c] = audio[c].data();
      in.frames = kRwPrefsFrames;
      in.playMode = RW_PLAY_STOPPED;
      in.tempo = 120000;
      in.numerator = 4;
      in.denominator = 4;
      out.size = sizeof out;
      out.events = {sizeof(RwEventList), 24, 0, 16, events};
      Entry<RWM2DriveAudioImp_t>("RWM2DriveAudioImp")(device_, &in, &out);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  HMODULE lib_ = nullptr;
  RwDeviceHandle device_ = nullptr;
  bool opened_ = false;
  std::thread thread_;
  std::atomic<bool> stop_{false}, quit_{false}, connected_{false};
};

class ProgramReWireDevicePrefs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = RwPrefs_SkipReason(); !why.empty()) GTEST_SKIP() << why;
    setenv("TARN_REWIRE_SCOPE", ("prp" + std::to_string(getpid())).c_str(), 1);
    // The program and the test mixer share one registry: the mixer finds
    // the device there, and the program leaves its driver settings there.
    if (const char* was = std::getenv("TARN_REGISTRY_DIR")) savedRegistry_ = was;
    setenv("TARN_REGISTRY_DIR", dir_.file("registry").c_str(), 1);
  }
  void TearDown() override {
    Kill();
    host_.reset();
    if (savedRegistry_.empty())
      unsetenv("TARN_REGISTRY_DIR");
    else
      setenv("TARN_REGISTRY_DIR", savedRegistry_.c_str(), 1);
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  bool Spawn() {
    const std::string exe = tarn_test::BinDir() + "/tarn50";
    std::string home = "HOME=" + dir_.path();
    std::string sound = "TARN_SOUND_BACKEND=virtual", software = "SDL_RENDER_DRIVER=software",
                noGl = "SDL_FRAMEBUFFER_ACCELERATION=0";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("HOME=", 0) == 0 || v.rfind("TARN_WINDOW_BACKEND=", 0) == 0 ||
          v.rfind("TARN_SOUND_BACKEND=", 0) == 0 || v.rfind("SDL_RENDER_DRIVER=", 0) == 0 ||
          v.rfind("SDL_FRAMEBUFFER_ACCELERATION=", 0) == 0)
        continue;
      env.push_back(*e);
    }
    for (std::string* s : {&home, &sound, &software, &noGl}) env.push_back(s->data());
    env.push_back(nullptr);
    std::string exeArg = exe, noLogo = "-NOLOGO", device = "-REWIREDEVICE";
    char* argv[] = {exeArg.data(), noLogo.data(), device.data(), nullptr};
    if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, env.data()) == 0) return true;
    pid_ = 0;
    return false;
  }

  std::vector<std::string> Windows() {
    std::vector<std::string> ids;
    std::istringstream in(RwPrefs_Run("xdotool search --onlyvisible --pid " + std::to_string(pid_) + " 2>/dev/null"));
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) ids.push_back(line);
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  void Keys(const std::string& window, const std::string& keys) {
    RwPrefs_Run("xdotool windowfocus --sync " + window + " key --delay 80 " + keys);
  }

  void Click(const std::string& window, int x, int y) {
    RwPrefs_Run("xdotool mousemove --sync --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                " click 1");
  }

  // Options > Preferences..., pressed until the menu shows (a busy program
  // may take the first press as entering the bar).
  std::string OpenSheet(const std::string& frame) {
    const std::vector<std::string> idle = Windows();
    const bool open = RwPrefs_WaitFor(
        [&] {
          Keys(frame, "alt+o");
          if (RwPrefs_WaitFor([&] { return Windows() != idle; }, std::chrono::seconds(3))) return true;
          Keys(frame, "Escape Escape");
          return false;
        },
        kRwPrefsStep);
    if (!open) return {};
    Keys(frame, "p");
    std::string sheet;
    RwPrefs_WaitFor(
        [&] {
          sheet = RwPrefs_Window("^Preferences$");
          return !sheet.empty();
        },
        kRwPrefsStep);
    return sheet;
  }

  bool Exited(std::chrono::steady_clock::duration deadline) {
    return RwPrefs_WaitFor(
        [&] {
          int status = 0;
          if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
          code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          pid_ = 0;
          return true;
        },
        deadline);
  }

  // The registry file the program left holding `value`'s line.
  std::string RegistryLine(const std::string& value) {
    const std::string out =
        RwPrefs_Run("grep -rh '\"" + value + "\"' '" + dir_.file("registry") + "' 2>/dev/null");
    return RwPrefs_FirstLine(out);
  }

  tarn_test::TempDir dir_;
  std::string savedRegistry_;
  std::unique_ptr<RwPrefsHost> host_ = std::make_unique<RwPrefsHost>();
  pid_t pid_ = 0;
  int code_ = -1;
};

TEST_F(ProgramReWireDevicePrefs, TheAudioPageOpensTheReWireDriversSettingsWhichAreKeptAtQuit) {
  ASSERT_NO_FATAL_FAILURE(host_->Open());
  ASSERT_TRUE(Spawn());
  ASSERT_TRUE(RwPrefs_WaitFor([&] { return host_->Connected(); }, kRwPrefsStart))
      << "the program never connected to the test mixer";
  std::string frame;
  ASSERT_TRUE(RwPrefs_WaitFor(
      [&] {
        frame = RwPrefs_FirstLine(RwPrefs_Run("xdotool search --onlyvisible --pid " + std::to_string(pid_) +
                                              " --name 'Halvern TARN' 2>/dev/null"));
        return !frame.empty();
      },
      kRwPrefsStart))
      << "no frame";
  const std::string sheet = OpenSheet(frame);
  ASSERT_FALSE(sheet.empty()) << "Options > Preferences... showed no sheet";
  Click(sheet, kRwPrefsAudioTabX, kRwPrefsAudioTabY);
  // The three default-device combos show the device's Master, Rear and
  // Center/LFE ports, each greyed: their texts' widths fall in that order.
  std::vector<RwPrefs_Ink> combos;
  ASSERT_TRUE(RwPrefs_WaitFor(
      [&] {
        combos = RwPrefs_ComboInk(sheet);
        return combos.size() == 4 && combos[1].width > 0 && combos[3].width > 0;
      },
      kRwPrefsStep))
      << "the Audio page's default-device combos show no port";
  EXPECT_GT(combos[0].width, 0) << "the device type";
  EXPECT_LT(combos[0].darkest, 0.2) << "the device type is not greyed";
  EXPECT_GT(combos[1].width, combos[2].width) << "Master-L/Master-R is wider than Rear-L/Rear-R";
  EXPECT_GT(combos[2].width, combos[3].width) << "Rear-L/Rear-R is wider than Center/LFE";
  EXPECT_GT(combos[3].width, 0);
  for (size_t i = 1; i < combos.size(); ++i) {
    EXPECT_GT(combos[i].darkest, 0.3) << "combo " << i << " is not greyed";
  }
  std::string advanced;
  ASSERT_TRUE(RwPrefs_WaitFor(
      [&] {
        Click(sheet, kRwPrefsAdvancedX, kRwPrefsAdvancedY);
        advanced = RwPrefs_Window("^Advanced Audio Configuration$");
        return !advanced.empty();
      },
      kRwPrefsStep))
      << "Advanced... opened no driver settings";
  const std::vector<int> g = RwPrefs_Geometry(advanced);
  ASSERT_EQ(g.size(), 4u);
  // The priority list drops down with the driver's priority, Time
  // Critical, lit: its first row, just under the list's top edge.
  const uint32_t lit = GetSysColor(COLOR_HIGHLIGHT);
  const uint32_t litRgb = (lit & 0xFF) << 16 | (lit & 0xFF00) | (lit >> 16 & 0xFF);
  std::pair<int, int> band{-1, -1};
  ASSERT_TRUE(RwPrefs_WaitFor(
      [&] {
        Click(advanced, kRwPrefsPriorityX, kRwPrefsPriorityY);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        band = RwPrefs_Band(
            RwPrefs_Column(g[0] + kRwPrefsListX, g[1] + kRwPrefsListTop, kRwPrefsListRows), litRgb);
        if (band.first < 0) Keys(advanced, "Escape");
        return band.first >= 0;
      },
      kRwPrefsStep))
      << "no row of the dropped priority list is lit";
  EXPECT_LT(band.first, 4) << "the lit row is not the first";
  EXPECT_GE(band.second - band.first + 1, 10);
  EXPECT_LE(band.second - band.first + 1, 24) << "more than one row lit";
  Keys(advanced, "Escape");

  // 30 typed into the stereo field and 5 into the mono field, each left
  // for the other with the pointer.
  struct Entry {
    int x, y;
    const char* typed;
    int nextX, nextY;
  } entries[] = {{kRwPrefsStereoX, kRwPrefsStereoY, "30", kRwPrefsMonoX, kRwPrefsMonoY},
                 {kRwPrefsMonoX, kRwPrefsMonoY, "5", kRwPrefsStereoX, kRwPrefsStereoY}};
  for (const Entry& e : entries) {
    Click(advanced, e.x, e.y);
    Keys(advanced, "End BackSpace BackSpace BackSpace");
    RwPrefs_Run(std::string("xdotool type --delay 80 ") + e.typed);
    Click(advanced, e.nextX, e.nextY);
  }
  Click(advanced, kRwPrefsAdvancedOkX, kRwPrefsAdvancedOkY);
  ASSERT_TRUE(RwPrefs_WaitFor([&] { return RwPrefs_Window("^Advanced Audio Configuration$").empty(); }, kRwPrefsStep))
      << "the driver's settings did not close with OK";
  Click(sheet, kRwPrefsSheetOkX, kRwPrefsSheetOkY);
  ASSERT_TRUE(RwPrefs_WaitFor([&] { return RwPrefs_Window("^Preferences$").empty(); }, kRwPrefsStep))
      << "the sheet did not close with OK";

  // The host asks the program to quit; on its way out the driver leaves
  // 26 extra stereo pairs (52 channels) and 6 mono channels.
  host_->AskQuit();
  ASSERT_TRUE(Exited(kRwPrefsStep)) << "the program did not end on the host's quit request";
  EXPECT_EQ(code_, 0);
  EXPECT_NE(RegistryLine("ExtraChannels").find("dword:00000034"), std::string::npos) << RegistryLine("ExtraChannels");
  EXPECT_NE(RegistryLine("ExtraMonoChannels").find("dword:00000006"), std::string::npos)
      << RegistryLine("ExtraMonoChannels");
}

}  // namespace
