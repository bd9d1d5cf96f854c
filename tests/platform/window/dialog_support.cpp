/*
 * Builds dialog templates in memory and gives the dialog tests a recorder and a message pump. The
 * Template constructor writes the header, each Item call appends one control and rewrites the
 * count in the header, and get() hands out a DWORD-aligned copy of the bytes. RecordingProc
 * appends to one list that outlives the dialogs, so it has to be cleared before a test reads it
 * afresh.
 */
#include "dialog_support.h"

#include <cstring>

#include "support/test_env.h"

namespace dlg_test {

Template::Template(bool ex, DWORD style, short x, short y, short cx, short cy, const std::u16string& title,
                   WORD points, const std::u16string& face)
    : ex_(ex) {
  // The extended header puts the help id and extended style before the style, the classic one puts
  // the style first. So the count lands at 2+2+4+4+4 = 16 or at 4+4 = 8, which countOffset() must
  // match.
  if (ex) {
    Word(1);
    Word(0xFFFF);
    Dword(0);
    Dword(0);
    Dword(style);
  } else {
    Dword(style);
    Dword(0);
  }
  Word(0);  // the count, filled in as items come
  Word(static_cast<WORD>(x));
  Word(static_cast<WORD>(y));
  Word(static_cast<WORD>(cx));
  Word(static_cast<WORD>(cy));
  Word(0);
  Word(0);
  Str(title);
  if (style & DS_SETFONT) {
    Word(points);
    if (ex) {
      Word(FW_NORMAL);
      b_.push_back(0);
      b_.push_back(1);
    }
    Str(face);
  }
}

void Template::Word(WORD v) {
  b_.push_back(static_cast<BYTE>(v));
  b_.push_back(static_cast<BYTE>(v >> 8));
}
void Template::Dword(DWORD v) {
  Word(static_cast<WORD>(v));
  Word(static_cast<WORD>(v >> 16));
}
void Template::Str(const std::u16string& s) {
  for (char16_t c : s) Word(static_cast<WORD>(c));
  Word(0);
}

// Pads to a DWORD boundary first, since an item must start on one: after 61 bytes, three zeros
// follow. The count is patched here, so the template is complete after each Item call.
void Template::ItemHead(DWORD style, DWORD id, short x, short y, short cx, short cy) {
  while (b_.size() % 4) b_.push_back(0);
  if (ex_) {
    Dword(0);
    Dword(0);
    Dword(style | WS_CHILD | WS_VISIBLE);
  } else {
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
  }
  Word(static_cast<WORD>(x));
  Word(static_cast<WORD>(y));
  Word(static_cast<WORD>(cx));
  Word(static_cast<WORD>(cy));
  if (ex_) Dword(id);
  else Word(static_cast<WORD>(id));
  ++count_;
  std::memcpy(&b_[countOffset()], &count_, 2);
}

Template& Template::Item(WORD classAtom, const std::u16string& text, DWORD id, DWORD style, short x, short y,
                         short cx, short cy) {
  ItemHead(style, id, x, y, cx, cy);
  Word(0xFFFF);
  Word(classAtom);
  Str(text);
  // A zero length: the control has no creation data.
  Word(0);
  return *this;
}

Template& Template::Item(const std::u16string& cls, const std::u16string& text, DWORD id, DWORD style, short x,
                         short y, short cx, short cy) {
  ItemHead(style, id, x, y, cx, cy);
  Str(cls);
  Str(text);
  Word(0);
  return *this;
}

const std::vector<BYTE>& Template::bytes() { return b_; }

// The pointer stays good until the next call or the Template's end, as later items aren't in this
// copy.
const BYTE* Template::Aligned() {
  aligned_.assign((b_.size() + 3) / 4, 0);
  std::memcpy(aligned_.data(), b_.data(), b_.size());
  return reinterpret_cast<const BYTE*>(aligned_.data());
}

namespace {
bool g_endOnCommand = false;
}

std::vector<Seen>& Recorded() {
  static std::vector<Seen> seen;
  return seen;
}

std::vector<int> Commands() {
  std::vector<int> out;
  // BN_CLICKED is 0, the notification code Enter and Escape carry too; edit notices have other
  // codes and drop out.
  for (const Seen& s : Recorded())
    if (s.msg == WM_COMMAND && HIWORD(s.wParam) == BN_CLICKED) out.push_back(LOWORD(s.wParam));
  return out;
}

void SetEndOnCommand(bool on) { g_endOnCommand = on; }

INT_PTR CALLBACK RecordingProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG || msg == WM_SETFONT || msg == WM_COMMAND) Recorded().push_back(Seen{msg, wParam, lParam});
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && g_endOnCommand && LOWORD(wParam) >= 1 && LOWORD(wParam) < 100 &&
      HIWORD(wParam) == BN_CLICKED) {
    EndDialog(dlg, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

void Pump(HWND dlg) {
  MSG m;
  // Stops when the queue is empty; it doesn't wait for messages still to come.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (IsDialogMessageW(dlg, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

POINT CentreOf(HWND ctl) {
  RECT r;
  GetWindowRect(ctl, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

std::u16string TextOf(HWND h) {
  WCHAR buf[256] = {};
  GetWindowTextW(h, buf, 256);
  return buf;
}

HMODULE LoadDialogModule() {
  std::string path = tarn_test::BuildDir() + "/tests/fixtures/dlgmodule.so";
  return LoadLibraryW(Plat_LinuxToWinPath(path).c_str());
}

}  // namespace dlg_test
