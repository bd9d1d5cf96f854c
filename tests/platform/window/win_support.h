// Helpers of the window system tests: a class whose procedure logs the
// messages it sees, and message pumping.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/window.h"

namespace win_test {

struct Logged {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Messages seen by windows of the logging class (all threads).
std::vector<Logged> Log();
void ClearLog();
// Only the given messages, in order.
std::vector<UINT> LoggedOf(const std::vector<UINT>& which, HWND hwnd = nullptr);

// Optional per-test handling: return true with *result set to answer.
using Handler = bool (*)(HWND, UINT, WPARAM, LPARAM, LRESULT*);
void SetHandler(Handler h);

// Registers (once) the logging class "WinTestLog" (CS_DBLCLKS, white
// background) and returns its name.
LPCWSTR LogClass();
HWND MakeTop(int x, int y, int w, int h, DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE);
HWND MakeChild(HWND parent, int x, int y, int w, int h, int id = 1);

// Dispatches every message waiting now; returns how many.
int Pump();

// ImageMagick's reading of the pixel at (x, y) of a PNG file, as "r,g,b".
std::string PixelOfPng(const std::string& png, int x, int y);

// Destroys the logging windows left over and clears the log.
void Reset();

// The window backends a control test runs on: the headless screen always,
// the SDL2 one on an X display (Xvfb in CI).
inline constexpr const char* kHeadless = "headless";
inline constexpr const char* kSdl = "sdl";
// Selects the backend; false, with the reason, when it cannot run here.
bool UseWindowBackend(const char* name, std::string* why);
bool OnSdl();
// Where a test's top-level window goes: on the SDL display away from the
// corner where the real-pointer tests click, so their clicks never land on it.
POINT TestOrigin(int x, int y);
// The real screen's pixel at (x, y) as "r,g,b" once it reads `want`, or
// what it read last: the SDL thread presents a moment later. Bounded.
std::string ScreenPixelOnceShown(int x, int y, const std::string& want);

}  // namespace win_test
