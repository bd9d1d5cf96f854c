/*
 * Writes debug lines either to a log device or to a box drawn straight on the screen. The mode
 * decides both the path and the text's type: device text is UTF-16 and goes to standard error or a
 * file, while other text is 8-bit and goes to standard error and the screen. One lock covers a
 * whole call, since the device, the box and the drawing position are shared. The device and the
 * box are each set up at first use and then kept.
 */
#include "tarnk/core/startup/debuglog.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/files/file.h"
#include "platform/files/profile.h"
#include "platform/gdi.h"
#include "platform/stderr.h"
#include "platform/unicode.h"
#include "platform/window.h"

namespace {

constexpr int kPathRoom = 260;
constexpr int kRightGap = 80;
constexpr int kDefaultScreenLines = 5;

enum class Device { Unopened, StandardError, File, Failed };

struct Log {
  std::mutex lock;
  Device device = Device::Unopened;
  HANDLE file = INVALID_HANDLE_VALUE;
  // The screen box and where the next text goes.
  bool boxMade = false;
  RECT box{};
  POINT at{};
  int lineHeight = 0;
};

Log& TheLog() {
  // The log is never deleted, so destructors that run at process exit can still write to it.
  static auto* log = new Log;
  return *log;
}

void OpenDevice(Log& log) {
  WCHAR path[kPathRoom];
  GetProfileStringW(u"Debug", u"LogToFilePath", u"COM1", path, kPathRoom);
  // The console port has no place here: its lines go to standard error.
  if (lstrcmpW(path, u"COM1") == 0 || lstrcmpW(path, u"AUX") == 0) {
    log.device = Device::StandardError;
    return;
  }
  log.file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log.file == INVALID_HANDLE_VALUE) {
    // Failed is a lasting state: later calls do not try the open again, and their device text is
    // dropped.
    log.device = Device::Failed;
    return;
  }
  // OPEN_ALWAYS keeps an existing file's content, so writing has to start at its end.
  SetFilePointer(log.file, 0, nullptr, FILE_END);
  log.device = Device::File;
}

// UTF-8 of the text, cut on a character boundary so that the text, the
// line break and a terminator fit the line's bytes.
std::string LineBytes(std::string text, const char* lineBreak) {
  // With a line break of two bytes, 640 - 1 - 2 leaves 637 bytes of text.
  const size_t room = KVDEBUG_LINE_BYTES - 1 - std::strlen(lineBreak);
  if (text.size() > room) {
    // text[cut] is the first byte to be dropped. While it is a UTF-8 continuation byte the cut
    // moves back, so a character that straddles the limit is dropped whole.
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text + lineBreak;
}

void WriteToDevice(Log& log, LPCWSTR text, BOOL newLine) {
  if (log.device == Device::Unopened) OpenDevice(log);
  std::string utf8 = Plat_ToUtf8(std::u16string_view(text ? text : u""));
  if (log.device == Device::StandardError) {
    std::string line = LineBytes(utf8, newLine ? "\n" : "");
    Plat_WriteStandardError(line.data(), line.size());
  } else if (log.device == Device::File) {
    std::string line = LineBytes(utf8, newLine ? "\r\n" : "");
    DWORD written = 0;
    WriteFile(log.file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
}

void MakeBox(Log& log, HDC dc) {
  SIZE cell{};
  GetTextExtentPoint32W(dc, u"0", 1, &cell);
  // At least 1, so that the position moves down even if the font could not be measured.
  log.lineHeight = std::max<int>(cell.cy, 1);
  const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  const int lines = static_cast<int>(GetProfileIntW(u"Debug", u"LogToScreenLines", kDefaultScreenLines));
  // Five lines of 16 pixels on a screen 1080 high start at 1000. Too many lines are held at the
  // top edge, and a count of 0 or less takes the full height.
  const int top = lines > 0 ? std::max(0, screenH - lines * log.lineHeight) : 0;
  log.box = RECT{1, top, screenW - kRightGap, screenH};
  FillRect(dc, &log.box, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
  FrameRect(dc, &log.box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  log.at = POINT{log.box.left, log.box.top};
  log.boxMade = true;
}

void DrawOnScreen(Log& log, const char* text, BOOL newLine) {
  HDC dc = GetDC(nullptr);
  if (!dc) return;
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
  if (!log.boxMade) MakeBox(log, dc);
  const std::u16string wide = Plat_FromUtf8(text);
  const int length = static_cast<int>(wide.size());
  SIZE size{};
  GetTextExtentPoint32W(dc, wide.c_str(), length, &size);
  RECT clear{log.at.x, log.at.y, log.at.x + size.cx + 2, log.at.y + size.cy + 2};
  FillRect(dc, &clear, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  TextOutW(dc, log.at.x, log.at.y, wide.c_str(), length);
  if (newLine) log.at = POINT{log.box.left, log.at.y + log.lineHeight};
  else log.at.x += size.cx;
  // Goes back to the top left corner when the line is full or the next one would not fit. In a box
  // from 1000 to 1080 with 16-pixel lines, the fifth line moves the position to 1080, so the sixth
  // overwrites the first.
  if (log.at.x >= log.box.right || log.at.y + log.lineHeight > log.box.bottom) log.at = POINT{log.box.left, log.box.top};
  // In a box of one line the next position is the line just drawn, and clearing it would erase the
  // newest text.
  if (log.box.bottom - log.box.top > 2 * log.lineHeight) {
    // The newest text is followed by cleared space.
    RECT rest{log.at.x, log.at.y, log.box.right, log.at.y + log.lineHeight};
    FillRect(dc, &rest, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
  }
  // The old font goes back before the context is released, as GDI expects.
  SelectObject(dc, oldFont);
  ReleaseDC(nullptr, dc);
}

}  // namespace

extern "C" void KvDebugString(const void* text, BOOL newLine, int mode) {
  Log& log = TheLog();
  std::lock_guard<std::mutex> guard(log.lock);
  if (mode == KVDEBUG_TO_DEVICE) {
    WriteToDevice(log, static_cast<LPCWSTR>(text), newLine);
    return;
  }
  const char* line = text ? static_cast<const char*>(text) : "";
  // A Linux desktop shows nothing drawn outside windows: say it on standard
  // error too.
  std::string copy = LineBytes(line, newLine ? "\n" : "");
  Plat_WriteStandardError(copy.data(), copy.size());
  DrawOnScreen(log, line, newLine);
}
