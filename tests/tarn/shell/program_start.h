// Starting the program on the display for the program's display tests,
// and reading a command's output.
#pragma once

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "tests/tarn/shell/program_screen.h"

extern char** environ;

inline std::string ProgramTest_Run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// Starts the program on the display with its home and settings in `dir`,
// with `arguments` after -NOLOGO. SDL draws in software: no GL driver's
// threads to start, the same pixels on every machine. `program` is another
// copy of the program to start (one in a folder of the test's own).
inline pid_t ProgramTest_Start(tarn_test::TempDir& dir, std::vector<std::string> arguments = {},
                               const std::string& program = {}) {
  std::string exe = program.empty() ? tarn_test::BinDir() + "/tarn50" : program;
  std::string home = "HOME=" + dir.path();
  std::string registry = "TARN_REGISTRY_DIR=" + dir.file("registry");
  // The test's own environment (sanitizer settings too) without the
  // settings that would keep the program off the display or in the test's
  // registry.
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("HOME=", 0) == 0 || v.rfind("TARN_REGISTRY_DIR=", 0) == 0 || v.rfind("TARN_WINDOW_BACKEND=", 0) == 0 ||
        v.rfind("SDL_RENDER_DRIVER=", 0) == 0 || v.rfind("SDL_FRAMEBUFFER_ACCELERATION=", 0) == 0)
      continue;
    env.push_back(*e);
  }
  std::string software = "SDL_RENDER_DRIVER=software", noGl = "SDL_FRAMEBUFFER_ACCELERATION=0";
  env.push_back(home.data());
  env.push_back(registry.data());
  env.push_back(software.data());
  env.push_back(noGl.data());
  env.push_back(nullptr);
  // The splash would stand over the frame for its first seconds.
  arguments.insert(arguments.begin(), "-NOLOGO");
  std::vector<char*> args{exe.data()};
  for (auto& a : arguments) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, args.data(), env.data()) != 0) return 0;
  return pid;
}

// Takes shots of the whole screen until `done` holds, at most a minute of
// real time (a loaded machine paints late).
template <class Done>
bool ProgramTest_WaitForShot(const std::string& shot, Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgramTest_Shot(shot) && done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// The id of the first window whose name matches `pattern`, waited for at
// most `seconds`; empty when none came.
inline std::string ProgramTest_WaitWindow(const std::string& pattern, int seconds = 60) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const std::string id = ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null | head -1");
    if (!id.empty()) return id.substr(0, id.find('\n'));
    if (std::chrono::steady_clock::now() >= limit) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// Whether no window's name matches `pattern` within `seconds`.
inline bool ProgramTest_WaitWindowGone(const std::string& pattern, int seconds = 30) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null").empty()) return true;
    if (std::chrono::steady_clock::now() >= limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// Whether one of the program's popup menus shows: a visible window of its
// class without a name, taller than a tooltip.
inline bool ProgramTest_MenuShown() {
  return ProgramTest_Run("for w in $(xdotool search --onlyvisible --class '^tarn50$' 2>/dev/null); do "
                         "[ -z \"$(xdotool getwindowname $w 2>/dev/null)\" ] && "
                         "eval $(xdotool getwindowgeometry --shell $w 2>/dev/null) && [ \"$HEIGHT\" -gt 30 ] && "
                         "echo menu; done")
             .find("menu") != std::string::npos;
}

// "Escape Escape " when a menu is open (a lost key can leave one), else
// nothing: with no menu open Escape reaches the frame, which cancels the
// background jobs, a project's loops still loading among them.
inline std::string ProgramTest_EscapeIfMenu() { return ProgramTest_MenuShown() ? "Escape Escape " : ""; }

// Waits, at most 30 s, until a popup menu shows, so that the key or click
// meant for it reaches it.
inline bool ProgramTest_WaitForMenu() {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgramTest_MenuShown()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// A file's modification time in milliseconds, 0 when it is missing.
inline long ProgramTest_ModifiedAt(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1000000) : 0;
}

// Gives Ctrl+S (to `frame` when given: a closed dialog may leave the
// keyboard focus nowhere), then waits at most 20 s until the saved file's
// time changed (the save writes aside and renames, so a changed time is the
// whole file). A key a loaded machine lost is given twice more: another save
// writes the same project. False when the file never changed.
inline bool ProgramTest_SaveUntilWritten(const std::string& project, const std::string& frame = {}) {
  const std::string keys = frame.empty() ? "key ctrl+s" : "windowfocus " + frame + " sleep 0.3 key ctrl+s";
  const long before = ProgramTest_ModifiedAt(project);
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::system(("xdotool " + keys + " >/dev/null 2>&1").c_str());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (ProgramTest_ModifiedAt(project) != before) return true;
  }
  return false;
}

// CPU time (user and system) the process used so far, in clock ticks; -1
// when it is gone.
inline long ProgramTest_CpuTicks(pid_t pid) {
  const std::string stat = tarn_test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The fields after the command's closing parenthesis: utime and stime are
  // the 12th and 13th of them.
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return -1;
  std::vector<std::string> fields;
  size_t pos = at + 2;
  while (pos < stat.size()) {
    size_t end = stat.find(' ', pos);
    if (end == std::string::npos) end = stat.size();
    fields.push_back(stat.substr(pos, end - pos));
    pos = end + 1;
  }
  if (fields.size() < 13) return -1;
  return std::atol(fields[11].c_str()) + std::atol(fields[12].c_str());
}

// Whether any thread of the process is running or waiting for a processor
// ("R" in its stat): a program starved on a loaded machine uses no CPU time
// while it still has work, so quiet ticks alone do not say it settled.
inline bool ProgramTest_HasRunnableThread(pid_t pid) {
  std::error_code ec;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
    const std::string stat = tarn_test::ReadFile(entry.path().string() + "/stat");
    const size_t at = stat.rfind(')');
    if (at != std::string::npos && at + 2 < stat.size() && stat[at + 2] == 'R') return true;
  }
  return false;
}

// Waits until the program settles: two half-seconds in a row in which it
// used at most two ticks of CPU time each and ended with no thread runnable
// (its background jobs are done). False at the deadline.
inline bool ProgramTest_WaitForIdle(pid_t pid, std::chrono::steady_clock::duration deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  long before = ProgramTest_CpuTicks(pid);
  int quiet = 0;
  while (std::chrono::steady_clock::now() < end && before >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long now = ProgramTest_CpuTicks(pid);
    quiet = (now >= 0 && now - before <= 2 && !ProgramTest_HasRunnableThread(pid)) ? quiet + 1 : 0;
    if (quiet == 2) return true;
    before = now;
  }
  return false;
}
