/*
 * Hosts the control under test in a real parent window and logs what it reports. SetUp creates the
 * parent, Make or MakeFrom then puts a control in it, and the input helpers send messages straight
 * to that control. ParentProc turns each WM_COMMAND and WM_NOTIFY into a Note in the shared notes
 * vector, where the tests read it. MakeFrom needs parent_, so SetUp must have run, and a second
 * control replaces the handle in tab_.
 */
#include "tab_support.h"

#include <cstring>

namespace tab_test {

std::vector<Note> notes;

namespace {

// Passed as the child window id, so it comes back in the low word of WM_COMMAND's wParam; the
// input tests compare against the literal 77.
constexpr int kTabId = 77;

// Every test draws and measures with the fixed test face.
const bool g_testFace = (Plat_GdiUseTestFont(TRUE), true);

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_COMMAND) {
    notes.push_back(Note{msg, w, 0, {0, 0}});
    return 0;
  }
  if (msg == WM_NOTIFY) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(l);
    Note n{msg, w, hdr->code, {0, 0}};
    // The two ints straight after the NMHDR are taken as raw bytes, so one Note serves every
    // notification code, such as the from and to of KVTCN_MOVED.
    std::memcpy(n.values, reinterpret_cast<const BYTE*>(l) + sizeof(NMHDR), sizeof n.values);
    notes.push_back(n);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

LPCWSTR ParentClass() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = u"TabTestParent";
    RegisterClassW(&wc);
    registered = true;
  }
  return u"TabTestParent";
}

}  // namespace

std::vector<BYTE> Block(const std::vector<std::u16string>& texts, DWORD flags, const std::vector<DWORD>& checks) {
  const size_t n = texts.size();
  // Room for at least one entry is kept even with no texts. With a 12-byte header and 72-byte
  // entries, three texts give 228 bytes and none gives 84.
  std::vector<BYTE> bytes(offsetof(tKVTABSETUP, entries) + sizeof(tKVTABENTRY) * (n ? n : 1), 0);
  auto* block = reinterpret_cast<tKVTABSETUP*>(bytes.data());
  block->cbSize = static_cast<DWORD>(bytes.size());
  block->count = static_cast<DWORD>(n);
  block->flags = flags;
  for (size_t i = 0; i < n; ++i) {
    // At most 31 characters are copied, so the zero fill always leaves a terminator in the
    // 32-character field.
    std::memcpy(block->entries[i].text, texts[i].c_str(), std::min<size_t>(texts[i].size(), 31) * 2);
    block->entries[i].data = static_cast<DWORD>(100 + i);
    block->entries[i].check = i < checks.size() ? checks[i] : 1;
  }
  return bytes;
}

void TabTest::SetUp() {
  (void)g_testFace;
  notes.clear();
  parent_ = CreateWindowExW(0, ParentClass(), u"Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 200, nullptr,
                            nullptr, nullptr, nullptr);
  ASSERT_NE(parent_, nullptr);
}

void TabTest::TearDown() {
  // A test that ends in mid-drag would otherwise leave the capture set for the next one.
  // Destroying the parent also destroys its children, and the loop then empties the thread's
  // message queue.
  if (GetCapture()) ReleaseCapture();
  if (parent_) DestroyWindow(parent_);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

HWND TabTest::Make(const std::vector<std::u16string>& texts, DWORD style, DWORD flags, int cx, int cy,
                   const std::vector<DWORD>& checks) {
  std::vector<BYTE> block = Block(texts, flags, checks);
  return MakeFrom(block.data(), style, cx, cy);
}

HWND TabTest::MakeFrom(const void* block, DWORD style, int cx, int cy) {
  tab_ = CreateWindowExW(0, KVTABCONTROL_CLASS, u"", WS_CHILD | WS_VISIBLE | style, 10, 20, cx, cy, parent_,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTabId)), nullptr, const_cast<void*>(block));
  return tab_;
}

void TabTest::Down(int x, int y) const { Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); }
void TabTest::Move(int x, int y) const { Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y)); }
void TabTest::Up(int x, int y) const { Send(WM_LBUTTONUP, 0, MAKELPARAM(x, y)); }

std::u16string TabTest::Text() const {
  WCHAR buf[64] = {};
  GetWindowTextW(tab_, buf, 64);
  return buf;
}

LPARAM TabTest::ScreenPoint(int x, int y) const {
  POINT pt{x, y};
  ClientToScreen(tab_, &pt);
  return MAKELPARAM(pt.x, pt.y);
}

}  // namespace tab_test
