// A musician opens a loop through the explorer on the SDL2 screen: xdotool
// clicks the fixture folder in the tree and double-clicks a 1 kHz WAV made
// by sox in the file list; this test's window, standing in for the docked
// Explorer window, takes the open notification and hands the path to the
// program as the desktop does (a bare path, which the program opens with
// File_OpenPath into a new track); the project is saved, opened again and
// rendered, and sox finds the tone in the render.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/win32.h"
#include "platform/window/backend.h"
#include "platform/window/listview.h"
#include "platform/window/treeview.h"
#include "support/test_env.h"
#include "tarnk/browse/explorer/expwindow.h"
#include "tarnk/core/containers/list.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_EXPLORER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_EXPLORER_SANITIZED 1
#endif
#endif

namespace {

constexpr const char16_t* kProgExpTitle = u"Explorer proof";
std::u16string g_progExpOpened;

std::string ProgExp_Output(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  return out;
}

LRESULT CALLBACK ProgExp_ParentProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_NOTIFY && w == 1074) {
    auto* n = reinterpret_cast<tKVEXPNOTIFY*>(l);
    if (n->code == KVEXPN_OPEN) {
      auto* list = static_cast<tKVLIST*>(n->pointer);
      if (list->count) g_progExpOpened = static_cast<tKVEXPFILE*>(list->items)[0].path;
      return 0;  // the window frees the list
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

std::string ProgExp_Narrow(const std::u16string& w) { return std::string(w.begin(), w.end()); }

// The dominant frequency sox's spectrum finds in a file.
double ProgExp_PeakFrequency(const std::string& wav) {
  const std::string spectrum = ProgExp_Output("sox '" + wav + "' -n remix 1 trim 0 0.5 stat -freq");
  double best = 0, bestFreq = 0;
  size_t at = 0;
  while (at < spectrum.size()) {
    const size_t end = spectrum.find('\n', at);
    const std::string line = spectrum.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? spectrum.size() : end + 1;
    double f = 0, m = 0;
    if (std::sscanf(line.c_str(), "%lf %lf", &f, &m) == 2 && m > best) {
      best = m;
      bestFreq = f;
    }
  }
  return bestFreq;
}

TEST(ProgramExplorer, AMusicianOpensALoopFromTheExplorer) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef PROGRAM_EXPLORER_SANITIZED
  GTEST_SKIP() << "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xdotool or sox is not installed";
  tarn_test::TempDir dir;
  std::filesystem::create_directories(dir.file("Loops"));
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + dir.file("Loops/tone.wav") + "' synth 1 sine 1000 vol 0.5")
                            .c_str()),
            0);
  ASSERT_TRUE(Plat_SelectWindowBackend("sdl")) << "the SDL2 screen does not start";

  IExpStorage* storage = GetCExpStorageFS(nullptr, 0, nullptr);
  storage->AddRef();
  std::u16string root = dir.winPath();
  root.pop_back();
  _EXPMSG set{};
  set.message = EXPMSG_SETROOT;
  set.path = u"Recordings";
  set.buffer = root.data();
  storage->Message(&set);

  WNDCLASSW wc{};
  wc.lpfnWndProc = ProgExp_ParentProc;
  wc.lpszClassName = u"ProgExpParent";
  RegisterClassW(&wc);
  HWND parent = CreateWindowExW(0, u"ProgExpParent", kProgExpTitle, WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  tKVEXPSETTINGS s{};
  s.storage = storage;
  s.flags = KVEXPF_TREE | KVEXPF_DETAILS;
  s.treeWidth = 240;
  HWND explorer = CreateWindowExW(0, KVEXPLORER_CLASS, u"", WS_CHILD | WS_VISIBLE | 0x24D0, 0, 0, 640, 480, parent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(1074)), nullptr, &s);
  ASSERT_NE(explorer, nullptr);
  const std::u16string recordings =
      std::u16string(static_cast<CExpStorageFS*>(storage)->desktopLabel) + u"\\Recordings";
  ASSERT_TRUE(KvExplorer_GoTo(explorer, recordings.c_str(), FALSE));
  HWND tree = GetDlgItem(explorer, KVEXP_PANE_TREE);
  HWND list = GetDlgItem(explorer, KVEXP_PANE_LIST);
  auto selected = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  auto loops = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(selected)));
  ASSERT_NE(loops, nullptr);

  // The X window of the parent, once it is mapped.
  std::string window;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto pump = [] {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);  // no spinning while the display catches up
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  };
  while (window.empty() && std::chrono::steady_clock::now() < limit) {
    pump();
    window = ProgExp_Output("xdotool search --name '^" + ProgExp_Narrow(kProgExpTitle) + "$' | head -n 1");
    while (!window.empty() && (window.back() == '\n' || window.back() == '\r')) window.pop_back();
  }
  ASSERT_FALSE(window.empty()) << "the window never showed";

  // Click the folder in the tree (coordinates inside the popup, which is all client area).
  RECT item{};
  std::memcpy(&item, &loops, sizeof loops);  // TVM_GETITEMRECT takes the item in the rectangle
  ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&item)));
  POINT at{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
  MapWindowPoints(tree, parent, &at, 1);
  ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " " + std::to_string(at.x) + " " +
                         std::to_string(at.y) + " click 1")
                            .c_str()),
            0);
  while (SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) < 1 && std::chrono::steady_clock::now() < limit) pump();
  ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1) << "the folder's files never showed";
  // On the screen, the clicked node is the highlighted one: a pixel just
  // inside its label's corner has the selection colour.
  pump();
  UpdateWindow(parent);
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  char want[32];
  std::snprintf(want, sizeof want, "%d,%d,%d", GetRValue(highlight), GetGValue(highlight), GetBValue(highlight));
  POINT corner{item.left + 1, item.top + 1};
  MapWindowPoints(tree, parent, &corner, 1);
  std::string seen;
  for (int attempt = 0; attempt < 50 && seen != want; ++attempt) {
    pump();
    seen = ProgExp_Output("import -window " + window + " -crop 1x1+" + std::to_string(corner.x) + "+" +
                          std::to_string(corner.y) + " -depth 8 txt:- | tail -n 1 | sed -E 's/.*\\(([0-9]+),([0-9]+),([0-9]+).*/\\1,\\2,\\3/'");
    while (!seen.empty() && (seen.back() == '\n' || seen.back() == '\r')) seen.pop_back();
  }
  EXPECT_EQ(seen, want) << "the selected folder is not drawn highlighted";

  // Double-click the WAV in the list.
  RECT row{};
  row.left = LVIR_LABEL;
  ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)));
  POINT rowAt{row.left + 10, (row.top + row.bottom) / 2};
  MapWindowPoints(list, parent, &rowAt, 1);
  ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " " + std::to_string(rowAt.x) + " " +
                         std::to_string(rowAt.y) + " click --repeat 2 --delay 60 1")
                            .c_str()),
            0);
  while (g_progExpOpened.empty() && std::chrono::steady_clock::now() < limit) pump();
  DestroyWindow(parent);
  pump();
  storage->Release();
  ASSERT_EQ(g_progExpOpened, root + u"\\Loops\\tone.wav");

  // The program opens the path into a new track, saves, opens the project and renders it.
  const std::string program = "TARN_SOUND_BACKEND=virtual XDG_DATA_HOME='" + dir.file("home") + "' '" +
                              tarn_test::BinDir() + "/tarn50' -NOWINDOW ";
  const std::string song = dir.file("song.trn"), render = dir.file("render.wav");
  ProgExp_Output(program + "'" + ProgExp_Narrow(g_progExpOpened) + "' -SAVEAS:'" + song + "'");
  ASSERT_TRUE(std::filesystem::exists(song)) << "the project was not saved";
  ProgExp_Output(program + "-OPEN:'" + song + "' -RENDERAS:'" + render + "'");
  ASSERT_TRUE(std::filesystem::exists(render)) << "the project did not render";
  const double peak = ProgExp_PeakFrequency(render);
  EXPECT_NEAR(peak, 1000.0, 30.0);
}

}  // namespace
