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
#include <functional>
#include <string>
#include <vector>
#include <cstddef>

#include "platform/shell/browsefolder.h"
#include "platform/win32.h"
#include "platform/window/backend.h"
#include "platform/window/commctrl.h"
#include "platform/window/filedlg.h"
#include "platform/window/listview.h"
#include "platform/window/treeview.h"
#include "support/test_env.h"
#include "tarnk/browse/explorer/expstorage.h"
#include "tarnk/browse/explorer/expsettings.h"
#include "tarnk/browse/explorer/expwindow.h"
#include "tarnk/browse/filedlg.h"
#include "tarnk/browse/folderdlg.h"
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

std::string ProgExp_Rgb(COLORREF c) {
  return std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," + std::to_string(GetBValue(c));
}

// A point of a window's client area in its top-level window, whose desktop
// window covers the whole window rectangle.
POINT ProgExp_InTop(HWND child, POINT at) {
  ClientToScreen(child, &at);
  RECT top{};
  GetWindowRect(GetAncestor(child, GA_ROOT), &top);
  return {at.x - top.left, at.y - top.top};
}

// The X window of a shown top-level window, found by its title.
std::string ProgExp_XWindow(const char16_t* title) {
  std::string window = ProgExp_Output("xdotool search --onlyvisible --name '^" + ProgExp_Narrow(title) + "$' 2>/dev/null | head -n 1");
  while (!window.empty() && (window.back() == '\n' || window.back() == '\r')) window.pop_back();
  return window;
}

// The colour of one pixel of an X window as "r,g,b", read again (pumping
// between reads, a bounded number of times) until it is the wanted one.
template <typename Pump>
std::string ProgExp_WaitPixel(const std::string& window, POINT at, const std::string& want, Pump pump) {
  std::string seen;
  for (int attempt = 0; attempt < 50 && seen != want; ++attempt) {
    pump();
    seen = ProgExp_Output("import -window " + window + " -crop 1x1+" + std::to_string(at.x) + "+" +
                          std::to_string(at.y) +
                          " -depth 8 txt:- | tail -n 1 | sed -E 's/.*\\(([0-9]+),([0-9]+),([0-9]+).*/\\1,\\2,\\3/'");
    while (!seen.empty() && (seen.back() == '\n' || seen.back() == '\r')) seen.pop_back();
  }
  return seen;
}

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

// The SDL2 screen, selected once for the process.
bool ProgExp_Screen() {
  static const bool selected = Plat_SelectWindowBackend("sdl");
  return selected;
}

void ProgExp_Pump() {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);  // no spinning while the display catches up
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// A modal dialog is looked at from a thread timer that finds it by its title.
const char16_t* g_progExpDialogTitle = nullptr;
std::function<void(HWND)> g_progExpDrive;

void CALLBACK ProgExp_DialogTimer(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dlg = FindWindowW(nullptr, g_progExpDialogTitle);
  if (!dlg || !g_progExpDrive) return;
  KillTimer(nullptr, id);
  auto drive = std::move(g_progExpDrive);
  drive(dlg);
}

void ProgExp_OnDialog(const char16_t* title, std::function<void(HWND)> drive) {
  g_progExpDialogTitle = title;
  g_progExpDrive = std::move(drive);
  SetTimer(nullptr, 0, 10, ProgExp_DialogTimer);
}

// The X window of a dialog once it is mapped, waited for with a bound.
std::string ProgExp_WaitXWindow(const char16_t* title) {
  std::string window;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (window.empty() && std::chrono::steady_clock::now() < limit) {
    ProgExp_Pump();
    window = ProgExp_XWindow(title);
  }
  return window;
}

// The centre of a control, in its top-level window.
POINT ProgExp_CentreInTop(HWND control) {
  RECT r{};
  GetClientRect(control, &r);
  return ProgExp_InTop(control, {r.right / 2, r.bottom / 2});
}

bool ProgExp_Skips(std::string* why) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) *why = "no X display";
#ifdef PROGRAM_EXPLORER_SANITIZED
  *why = "sanitized build";
#endif
  if (why->empty() &&
      std::system("command -v xdotool >/dev/null 2>&1 && command -v sox >/dev/null 2>&1 && "
                  "command -v import >/dev/null 2>&1") != 0)
    *why = "xdotool, sox or ImageMagick is not installed";
  return !why->empty();
}

// A suite of its own, so that it runs in a process of its own: the modal
// dialogs it closes leave the process's windows without the keyboard, which
// the musician's proof below must not inherit.
// On the screen: the open dialog without its type list shows the dialog's
// face where the list would stand, beside a drawn name field; the folder
// browser draws the preselected folder's row in the selection colour.
TEST(ProgramExplorerDialogs, TheDialogsDrawWhatTheyShowOnTheScreen) {
  std::string why;
  if (ProgExp_Skips(&why)) GTEST_SKIP() << why;
  ASSERT_TRUE(ProgExp_Screen()) << "the SDL2 screen does not start";
  tarn_test::TempDir dir;
  std::filesystem::create_directories(dir.file("takes"));
  tarn_test::WriteFile(dir.file("kick.wav"), "x");
  const std::string face = ProgExp_Rgb(GetSysColor(COLOR_3DFACE));
  const std::string field = ProgExp_Rgb(GetSysColor(COLOR_WINDOW));
  const std::string highlight = ProgExp_Rgb(GetSysColor(COLOR_HIGHLIGHT));

  constexpr const char16_t* kOpenTitle = u"Open a loop";
  std::string typesSeen, nameSeen, openWindow;
  ProgExp_OnDialog(kOpenTitle, [&](HWND dlg) {
    openWindow = ProgExp_WaitXWindow(kOpenTitle);
    if (!openWindow.empty()) {
      typesSeen = ProgExp_WaitPixel(openWindow, ProgExp_CentreInTop(GetDlgItem(dlg, cmb1)), face, ProgExp_Pump);
      HWND name = GetDlgItem(dlg, edt1);
      RECT r{};
      GetClientRect(name, &r);
      nameSeen = ProgExp_WaitPixel(openWindow, ProgExp_InTop(name, {r.right - 4, r.bottom / 2}), field, ProgExp_Pump);
    }
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
  });
  WCHAR file[MAX_PATH] = {};
  dir.winPath().copy(file, MAX_PATH - 1);
  EXPECT_EQ(KvSelectFileDlg(nullptr, kOpenTitle, file, MAX_PATH, u"Audio\0*.wav\0", nullptr, nullptr, 0, nullptr, 0, 0),
            E_FAIL);
  ASSERT_FALSE(openWindow.empty()) << "the open dialog never showed";
  EXPECT_EQ(typesSeen, face) << "something is drawn where the hidden type list stands";
  EXPECT_EQ(nameSeen, field) << "the name field is not drawn";

  constexpr const char16_t* kBrowseTitle = u"Browse for Folder";
  std::string rowSeen, browseWindow;
  ProgExp_OnDialog(kBrowseTitle, [&](HWND dlg) {
    browseWindow = ProgExp_WaitXWindow(kBrowseTitle);
    HWND tree = GetDlgItem(dlg, PLAT_BFF_TREE);
    RECT row{};
    auto selected = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    std::memcpy(&row, &selected, sizeof selected);  // TVM_GETITEMRECT takes the item in the rectangle
    if (!browseWindow.empty() && selected && SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&row)))
      rowSeen = ProgExp_WaitPixel(browseWindow, ProgExp_InTop(tree, {row.left + 1, row.top + 1}), highlight, ProgExp_Pump);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
  });
  WCHAR folder[MAX_PATH] = {};
  (dir.winPath("takes") + u"\\").copy(folder, MAX_PATH - 1);
  KvSelectDirectoryDlgEx(nullptr, u"Where the takes go", folder, MAX_PATH, 1, 1);
  ASSERT_FALSE(browseWindow.empty()) << "the folder browser never showed";
  EXPECT_EQ(rowSeen, highlight) << "the preselected folder's row is not drawn selected";
}

TEST(ProgramExplorer, AMusicianOpensALoopFromTheExplorer) {
  std::string why;
  if (ProgExp_Skips(&why)) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  std::filesystem::create_directories(dir.file("Loops"));
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + dir.file("Loops/tone.wav") + "' synth 1 sine 1000 vol 0.5")
                            .c_str()),
            0);
  ASSERT_TRUE(ProgExp_Screen()) << "the SDL2 screen does not start";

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
    window = ProgExp_XWindow(kProgExpTitle);
  }
  ASSERT_FALSE(window.empty()) << "the window never showed";

  // Xvfb runs no window manager to hand a newly mapped window the keyboard
  // focus; after an earlier window of this process closed, the focus stays
  // where it fell and the tree, unfocused, would not draw its selection.
  std::system(("xdotool windowfocus --sync " + window).c_str());
  // Click the folder in the tree (coordinates inside the popup, which is all client area).
  RECT item{};
  std::memcpy(&item, &loops, sizeof loops);  // TVM_GETITEMRECT takes the item in the rectangle
  ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&item)));
  POINT at{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
  MapWindowPoints(tree, parent, &at, 1);
  // A click that reaches the window before it takes input is lost: it is
  // repeated, a few times with a bounded wait each, until the folder is the
  // tree's selection.
  const auto caret = [&] { return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)); };
  for (int attempt = 0; attempt < 5 && caret() != loops; ++attempt) {
    // The window is looked up again: an id taken while it was being mapped
    // can be refused.
    if (attempt > 0) {
      const std::string again = ProgExp_XWindow(kProgExpTitle);
      if (!again.empty()) window = again;
    }
    std::system(("xdotool mousemove --window " + window + " " + std::to_string(at.x) + " " + std::to_string(at.y) +
                 " click 1 2>/dev/null")
                    .c_str());
    const auto clicked = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (caret() != loops && std::chrono::steady_clock::now() < clicked) pump();
  }
  ASSERT_EQ(caret(), loops) << "the click never selected the folder";
  const auto shown = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) < 1 && std::chrono::steady_clock::now() < shown) pump();
  ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1) << "the folder's files never showed";
  // On the screen, the clicked node is the highlighted one: a pixel just
  // inside its label's corner has the selection colour.
  // The tree may have laid its rows out again while the folder opened: the
  // label's corner is asked for anew.
  std::memcpy(&item, &loops, sizeof loops);
  ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&item)));
  const std::string highlight = ProgExp_Rgb(GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(ProgExp_WaitPixel(window, ProgExp_InTop(tree, {item.left + 1, item.top + 1}), highlight, pump), highlight)
      << "the selected folder is not drawn highlighted";

  // The sorted column's header carries the arrow, the others none; a click
  // on the second header moves the arrow there.
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  const std::string shadow = ProgExp_Rgb(GetSysColor(COLOR_BTNSHADOW));
  const std::string face = ProgExp_Rgb(GetSysColor(COLOR_3DFACE));
  auto arrowPoint = [&](int column, bool up) {
    RECT r{};
    SendMessageW(header, HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(&r));
    // Inside the arrow's triangle, near its base: where an up arrow and a down arrow both cover.
    return ProgExp_InTop(header, {r.right - 10, (r.top + r.bottom) / 2 + (up ? 1 : -1)});
  };
  EXPECT_EQ(ProgExp_WaitPixel(window, arrowPoint(0, true), shadow, pump), shadow) << "no arrow on the sorted column";
  EXPECT_EQ(ProgExp_WaitPixel(window, arrowPoint(1, true), face, pump), face) << "an arrow on an unsorted column";
  RECT second{};
  ASSERT_TRUE(SendMessageW(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
  const POINT secondAt = ProgExp_InTop(header, {second.left + 8, (second.top + second.bottom) / 2});
  ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " " + std::to_string(secondAt.x) + " " +
                         std::to_string(secondAt.y) + " click 1")
                            .c_str()),
            0);
  EXPECT_EQ(ProgExp_WaitPixel(window, arrowPoint(1, true), shadow, pump), shadow) << "the arrow did not move";
  EXPECT_EQ(ProgExp_WaitPixel(window, arrowPoint(0, true), face, pump), face) << "the old arrow stayed";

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
  // A wait of its own: the pixel checks above may have used up the first one.
  const auto opened = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (g_progExpOpened.empty() && std::chrono::steady_clock::now() < opened) pump();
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


// The parent of the band's proof answers the file information with two
// regions, in this order: "Verse", then "Chorus".
std::vector<std::vector<BYTE>> g_progExpRegions;

LRESULT CALLBACK ProgExp_BandProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_NOTIFY && w == 1074) {
    auto* n = reinterpret_cast<tKVEXPNOTIFY*>(l);
    auto* request = static_cast<tKVEXPREGIONREQUEST*>(n->pointer);
    if (n->code == KVEXPN_FILEINFO) {
      lstrcpynW(request->text, u"WAV loop, 2 regions", MAX_PATH);
      KvList_CreateExZ(&request->regions, sizeof(void*), 8, 8, 0, 0, 0, 0);
      for (auto& r : g_progExpRegions) {
        void* record = r.data();
        KvList_InsertOne(request->regions, -1, &record);
      }
    } else if (n->code == KVEXPN_FILEINFODONE && request->regions) {
      KvList_Destroy(request->regions);
      request->regions = nullptr;
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

void ProgExp_AddRegion(ULONGLONG start, ULONGLONG length, const std::u16string& name) {
  std::vector<BYTE> record(offsetof(tKVEXPREGION, name) + (name.size() + 1) * sizeof(WCHAR));
  auto* r = reinterpret_cast<tKVEXPREGION*>(record.data());
  r->start = start;
  r->length = length;
  std::memcpy(r->name, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  g_progExpRegions.push_back(std::move(record));
}

// A client rectangle of a control, cut out of its top-level X window into a PNG file.
bool ProgExp_Crop(const std::string& window, HWND control, RECT r, const std::string& out) {
  const POINT at = ProgExp_InTop(control, {r.left, r.top});
  return std::system(("import -window " + window + " -crop " + std::to_string(r.right - r.left) + "x" +
                      std::to_string(r.bottom - r.top) + "+" + std::to_string(at.x) + "+" + std::to_string(at.y) +
                      " +repage " + out + " 2>/dev/null")
                         .c_str()) == 0;
}

bool ProgExp_SamePixels(const std::string& a, const std::string& b) {
  std::string out = ProgExp_Output("compare -metric AE " + a + " " + b + " null:");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out == "0";
}

// On the screen: the checked Auto Preview button is drawn pressed in (dark
// upper-left edge), flat once unchecked by a click, pressed in again after
// a second click; a click on the region list's Region header sorts the rows
// by name, a second click reverses them, and the rows' pixels swap places.
TEST(ProgramExplorerBand, TheCheckedAutoPreviewAndTheSortedRegionsShowOnTheScreen) {
  std::string why;
  if (ProgExp_Skips(&why)) GTEST_SKIP() << why;
  ASSERT_TRUE(ProgExp_Screen()) << "the SDL2 screen does not start";
  tarn_test::TempDir dir;
  std::filesystem::create_directories(dir.file("Loops"));
  tarn_test::WriteFile(dir.file("Loops/loop.wav"), "x");
  g_progExpRegions.clear();
  ProgExp_AddRegion(5000000, 3000000, u"Verse");
  ProgExp_AddRegion(1000000, 2000000, u"Chorus");

  IExpStorage* storage = GetCExpStorageFS(nullptr, 0, nullptr);
  storage->AddRef();
  std::u16string root = dir.winPath();
  root.pop_back();
  _EXPMSG set{};
  set.message = EXPMSG_SETROOT;
  set.path = u"Recordings";
  set.buffer = root.data();
  storage->Message(&set);
  constexpr const char16_t* kTitle = u"Explorer band proof";
  WNDCLASSW wc{};
  wc.lpfnWndProc = ProgExp_BandProc;
  wc.lpszClassName = u"ProgExpBand";
  RegisterClassW(&wc);
  HWND parent = CreateWindowExW(0, u"ProgExpBand", kTitle, WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  tKVEXPSETTINGS s{};
  s.storage = storage;
  s.flags = KVEXPF_TREE | KVEXPF_DETAILS | KVEXPF_REGIONS | KVEXPF_SUMMARY | KVEXPF_AUTOPREVIEW;
  s.treeWidth = 200;
  s.regionSplit = 360;
  HWND explorer = CreateWindowExW(0, KVEXPLORER_CLASS, u"", WS_CHILD | WS_VISIBLE | 0x24D0, 0, 0, 800, 600, parent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(1074)), nullptr, &s);
  ASSERT_NE(explorer, nullptr);
  struct Teardown {
    HWND parent;
    IExpStorage* storage;
    ~Teardown() {
      DestroyWindow(parent);
      storage->Release();
    }
  } teardown{parent, storage};
  const std::u16string loops =
      std::u16string(static_cast<CExpStorageFS*>(storage)->desktopLabel) + u"\\Recordings\\Loops";
  ASSERT_TRUE(KvExplorer_GoTo(explorer, loops.c_str(), FALSE));
  HWND list = GetDlgItem(explorer, KVEXP_PANE_LIST);
  HWND regions = GetDlgItem(explorer, KVEXP_PANE_REGIONS);
  HWND toolbar = GetDlgItem(explorer, KVEXP_PANE_TOOLBAR);
  ASSERT_NE(regions, nullptr);
  ASSERT_NE(toolbar, nullptr);
  const std::string window = ProgExp_WaitXWindow(kTitle);
  ASSERT_FALSE(window.empty()) << "the window never showed";
  std::system(("xdotool windowfocus --sync " + window + " 2>/dev/null").c_str());

  // The file selected: its two regions fill the region list.
  LVITEMW select{};
  select.state = select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
  const auto filled = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (SendMessageW(regions, LVM_GETITEMCOUNT, 0, 0) != 2 && std::chrono::steady_clock::now() < filled) ProgExp_Pump();
  ASSERT_EQ(SendMessageW(regions, LVM_GETITEMCOUNT, 0, 0), 2);

  // Auto Preview, checked from the settings: its upper-left edge is the
  // shadow colour of a button pressed in, its lower-right the light one.
  const int button = static_cast<int>(SendMessageW(toolbar, TB_COMMANDTOINDEX, KVEXPCMD_AUTOPREVIEW, 0));
  ASSERT_GE(button, 0);
  RECT face{};
  ASSERT_TRUE(SendMessageW(toolbar, TB_GETITEMRECT, static_cast<WPARAM>(button), reinterpret_cast<LPARAM>(&face)));
  ASSERT_TRUE(SendMessageW(toolbar, TB_ISBUTTONCHECKED, KVEXPCMD_AUTOPREVIEW, 0));
  const std::string shadow = ProgExp_Rgb(GetSysColor(COLOR_3DSHADOW));
  const std::string light = ProgExp_Rgb(GetSysColor(COLOR_3DHILIGHT));
  const std::string flat = ProgExp_Rgb(GetSysColor(COLOR_3DFACE));
  const POINT away = ProgExp_InTop(list, {300, 200});
  const POINT centre = ProgExp_InTop(toolbar, {(face.left + face.right) / 2, (face.top + face.bottom) / 2});
  const POINT corner = ProgExp_InTop(toolbar, {face.left, face.top});
  const POINT opposite = ProgExp_InTop(toolbar, {face.right - 1, face.bottom - 1});
  auto moveAway = [&] {
    std::system(("xdotool mousemove --window " + window + " " + std::to_string(away.x) + " " + std::to_string(away.y) +
                 " 2>/dev/null")
                    .c_str());
  };
  auto clickButton = [&] {
    std::system(("xdotool mousemove --window " + window + " " + std::to_string(centre.x) + " " +
                 std::to_string(centre.y) + " click 1 2>/dev/null")
                    .c_str());
  };
  moveAway();
  EXPECT_EQ(ProgExp_WaitPixel(window, corner, shadow, ProgExp_Pump), shadow) << "the checked button is not pressed in";
  EXPECT_EQ(ProgExp_WaitPixel(window, opposite, light, ProgExp_Pump), light);
  clickButton();
  const auto unchecked = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (SendMessageW(toolbar, TB_ISBUTTONCHECKED, KVEXPCMD_AUTOPREVIEW, 0) && std::chrono::steady_clock::now() < unchecked)
    ProgExp_Pump();
  ASSERT_FALSE(SendMessageW(toolbar, TB_ISBUTTONCHECKED, KVEXPCMD_AUTOPREVIEW, 0)) << "the click did not uncheck it";
  moveAway();
  EXPECT_EQ(ProgExp_WaitPixel(window, corner, flat, ProgExp_Pump), flat) << "the unchecked button still looks pressed";
  clickButton();
  moveAway();
  EXPECT_EQ(ProgExp_WaitPixel(window, corner, shadow, ProgExp_Pump), shadow) << "checked again, it is not pressed in";

  // The Region header clicked: by name, then reversed.
  auto header = reinterpret_cast<HWND>(SendMessageW(regions, LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  RECT column{};
  ASSERT_TRUE(SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&column)));
  const POINT title = ProgExp_InTop(header, {(column.left + column.right) / 2, (column.top + column.bottom) / 2});
  auto rowText = [&](int row) {
    WCHAR text[64] = {};
    LVITEMW it{};
    it.iSubItem = 0;
    it.pszText = text;
    it.cchTextMax = 64;
    SendMessageW(regions, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
    return std::u16string(text);
  };
  auto rowRect = [&](int row) {
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(regions, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    return r;
  };
  // Each click lands a few pixels from the last: two clicks at one point
  // within the double-click time make a double click, which does not sort.
  int nudge = -8;
  auto clickHeader = [&](const std::u16string& first) {
    nudge = -nudge;
    std::system(("xdotool mousemove --window " + window + " " + std::to_string(title.x + nudge) + " " +
                 std::to_string(title.y) + " click 1 2>/dev/null")
                    .c_str());
    const auto sorted = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rowText(0) != first && std::chrono::steady_clock::now() < sorted) ProgExp_Pump();
    moveAway();
    for (int i = 0; i < 10; ++i) ProgExp_Pump();
  };
  clickHeader(u"Chorus");
  ASSERT_EQ(rowText(0), u"Chorus");
  ASSERT_EQ(rowText(1), u"Verse");
  const std::string chorusFirst = dir.file("a0.png"), verseSecond = dir.file("a1.png");
  // Both rows cut to the same size (the first row's).
  RECT r0 = rowRect(0), r1 = rowRect(1);
  r1.right = r1.left + (r0.right - r0.left);
  r1.bottom = r1.top + (r0.bottom - r0.top);
  ASSERT_TRUE(ProgExp_Crop(window, regions, r0, chorusFirst));
  ASSERT_TRUE(ProgExp_Crop(window, regions, r1, verseSecond));
  EXPECT_FALSE(ProgExp_SamePixels(chorusFirst, verseSecond)) << "the two rows draw alike";
  clickHeader(u"Verse");
  ASSERT_EQ(rowText(0), u"Verse");
  const std::string verseFirst = dir.file("b0.png"), chorusSecond = dir.file("b1.png");
  // The screen catches up: the rows' pixels are read until they swapped.
  bool swapped = false;
  for (int attempt = 0; attempt < 50 && !swapped; ++attempt) {
    ProgExp_Pump();
    swapped = ProgExp_Crop(window, regions, r0, verseFirst) && ProgExp_Crop(window, regions, r1, chorusSecond) &&
              ProgExp_SamePixels(verseFirst, verseSecond) && ProgExp_SamePixels(chorusSecond, chorusFirst);
  }
  EXPECT_TRUE(swapped) << "the second header click did not reverse the rows on the screen";
}

}  // namespace
