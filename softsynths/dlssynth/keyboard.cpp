// The keyboard control.
#include "softsynths/dlssynth/keyboard.h"

#include <cstring>

#include "platform/win32.h"
#include "tarnk/core/ui/uicursor.h"

namespace {

// Each row lists semitone offsets from the pressed key, and the first -1 ends it. The longest row
// has five offsets, so every row has a terminator. Kind 1 on note 60 gives 60, 64, 67 and 72.
const LONG kKeybrdChords[KEYBRD_CHORD_KINDS][6] = {
    {0, -1, -1, -1, -1, -1},  {0, 4, 7, 12, -1, -1}, {0, 3, 7, 12, -1, -1}, {0, 4, 7, 11, -1, -1},
    {0, 3, 7, 10, -1, -1},    {0, 3, 6, 10, -1, -1}, {0, 3, 6, 9, -1, -1},  {0, 4, 7, 10, -1, -1},
    {0, 4, 7, 11, 14, -1},    {0, 3, 7, 10, 14, -1}, {0, 12, -1, -1, -1, -1}};

// One block per window, its address kept in the window's extra bytes: zero-filled and made in
// WM_CREATE, freed in WM_DESTROY. The mouse cases of KeybrdProc move the pressed key, KeybrdLayout
// fills the measurements, and the drawing and hit-test functions read both.
struct KeybrdState {
  DWORD style;
  HWND window;
  DWORD vertical;
  HFONT font;
  DWORD first;
  DWORD last;
  LONG pressed;  // key index from the first note; -1 none
  // Pixels. The last four are measured from the layout: keyLength runs across the keyboard, while
  // whiteWidth, startMargin and areaEnd run along it, from the low-note end.
  int width, height, keyLength, whiteWidth, startMargin, areaEnd;
  DWORD chord;
  // Indexed by MIDI note, not by key index. Only bit 0 affects drawing; the other bits are stored
  // and handed back unchanged.
  DWORD lit[128];
  DWORD octaveOf60;
  bool cancelled;
};

KeybrdState* KeybrdOf(HWND window) { return reinterpret_cast<KeybrdState*>(GetWindowLongPtrW(window, 0)); }

int KeybrdWhiteCount(DWORD first, DWORD last) {
  int whites = 0;
  for (DWORD n = first; n <= last && n < 128; ++n) whites += IsAccidental(n) ? 0 : 1;
  // At least 1, because KeybrdLayout divides by the result and a range of one black key holds no
  // white key.
  return whites < 1 ? 1 : whites;
}

// Must run again whenever the window size or the note range changes. The pixels left over by the
// division are split between both ends: 21 white keys in 431 pixels give whiteWidth 20 and rest
// 11, so startMargin is 5 and areaEnd 425.
void KeybrdLayout(KeybrdState* s) {
  RECT r{};
  GetClientRect(s->window, &r);
  s->width = r.right - r.left;
  s->height = r.bottom - r.top;
  const int along = s->vertical ? s->height : s->width;
  const int whites = KeybrdWhiteCount(s->first, s->last);
  s->whiteWidth = along / whites;
  const int rest = along - s->whiteWidth * whites;
  s->startMargin = rest / 2;
  s->areaEnd = along - (rest - rest / 2);
  s->keyLength = s->vertical ? s->width : s->height;
}

// The white key's index (from the first note's) of a note; for a black key
// the white key below it.
int KeybrdWhiteIndex(const KeybrdState* s, DWORD note) {
  // Starting at -1 makes the first white key 0. A range that begins on a black key gives -1 for
  // that key, which puts its boundary exactly at startMargin.
  int index = -1;
  for (DWORD n = s->first; n <= note; ++n) index += IsAccidental(n) ? 0 : 1;
  return index;
}

// The key's rectangle along the keyboard (start, end) and across (0, depth).
void KeybrdKeyRect(const KeybrdState* s, DWORD note, RECT* out) {
  int start, end, depth;
  if (IsAccidental(note)) {
    // A black key straddles the line between two white keys and is half a white key wide. With
    // first 48, margin 5 and whiteWidth 20, note 49 has its boundary at 25 and spans 20 to 30.
    const int boundary = s->startMargin + (KeybrdWhiteIndex(s, note) + 1) * s->whiteWidth;
    start = boundary - s->whiteWidth / 4;
    end = boundary + s->whiteWidth / 4;
    depth = s->keyLength * 2 / 3;
  } else {
    start = s->startMargin + KeybrdWhiteIndex(s, note) * s->whiteWidth;
    end = start + s->whiteWidth;
    depth = s->keyLength;
  }
  // Vertical keyboards count from the bottom edge, so start and end swap roles to keep top below
  // bottom in value.
  if (s->vertical) *out = RECT{0, s->height - end, depth, s->height - start};
  else *out = RECT{start, 0, end, depth};
}

// The inverse of KeybrdKeyRect: gives the key index from the first note, or -1 for no key. The
// quarter and two-thirds fractions must match the ones used there, or clicks would miss the drawn
// keys.
LONG KeybrdHitTest(const KeybrdState* s, int x, int y) {
  // whiteWidth is 0 when the window has fewer pixels than white keys, and the division below would
  // fail.
  if (s->whiteWidth <= 0) return -1;
  const int along = (s->vertical ? s->height - y : x) - s->startMargin;
  const int across = s->vertical ? x : y;
  // Needed before the division, which rounds toward zero: an offset of -3 would otherwise count as
  // white key 0.
  if (along < 0) return -1;
  const int white = along / s->whiteWidth;
  // The white key's note.
  DWORD note = s->first;
  // Walks up the notes until the wanted white key is reached. With first 48, whiteWidth 20 and
  // along 42, white is 2 and the walk stops at note 52.
  int seen = IsAccidental(note) ? -1 : 0;
  while (seen < white && note < 127) {
    ++note;
    if (!IsAccidental(note)) ++seen;
  }
  if (IsAccidental(note)) return -1;
  // Within the black keys' depth, the outer quarters of a white key belong to its black
  // neighbours. Continuing with along 42, within is 2, less than 5, and note 51 is black, so the
  // hit becomes 51.
  if (across < s->keyLength * 2 / 3) {
    const int within = along - white * s->whiteWidth;
    if (note > s->first && IsAccidental(note - 1) && within < s->whiteWidth / 4) note -= 1;
    else if (note < 127 && IsAccidental(note + 1) && within >= s->whiteWidth - s->whiteWidth / 4) note += 1;
  }
  if (note > s->last || note < s->first) return -1;
  return static_cast<LONG>(note - s->first);
}

void KeybrdDrawKey(const KeybrdState* s, HDC dc, DWORD note, bool pressed) {
  RECT r;
  KeybrdKeyRect(s, note, &r);
  const bool black = IsAccidental(note);
  const bool lit = (s->lit[note] & 1) != 0;
  COLORREF fill = lit ? GetSysColor(COLOR_HIGHLIGHT) : black ? RGB(0, 0, 0) : RGB(255, 255, 255);
  HBRUSH outline = CreateSolidBrush(pressed ? RGB(0x80, 0x80, 0x80) : RGB(0, 0, 0));
  // The whole rectangle is filled with the outline colour and the face is painted inside it. A
  // pressed key differs only in its grey, two-pixel border; its face keeps the lit or plain
  // colour.
  FillRect(dc, &r, outline);
  DeleteObject(outline);
  RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  if (pressed) inner = RECT{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
  HBRUSH brush = CreateSolidBrush(fill);
  FillRect(dc, &inner, brush);
  DeleteObject(brush);
  if (!black && !lit) {
    // Grey shading at the far edge.
    RECT shade = inner;
    if (s->vertical) shade.left = shade.right - 3;
    else shade.top = shade.bottom - 3;
    HBRUSH grey = CreateSolidBrush(RGB(0xC0, 0xC0, 0xC0));
    FillRect(dc, &shade, grey);
    DeleteObject(grey);
  }
  if (note % 12 == 0) {
    WCHAR label[12];
    // Note 60 is 12 * 5, so it shows octaveOf60 itself. With octaveOf60 at 5, note 48 shows 4;
    // with 3, note 0 shows -2.
    const LONG octave = static_cast<LONG>(s->octaveOf60) + static_cast<LONG>(note / 12) - 5;
    int n = 0;
    LONG v = octave < 0 ? -octave : octave;
    WCHAR digits[12];
    int d = 0;
    // Digits come out lowest first and are reversed into the label below. The do-while lets octave
    // 0 still print one digit.
    do {
      digits[d++] = static_cast<WCHAR>(u'0' + v % 10);
      v /= 10;
    } while (v);
    if (octave < 0) label[n++] = u'-';
    while (d) label[n++] = digits[--d];
    label[n] = 0;
    HGDIOBJ oldFont = s->font ? SelectObject(dc, s->font) : nullptr;
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, fill);
    RECT text = inner;
    if (!s->vertical) text.top = text.bottom - (inner.right - inner.left) - 4;
    DrawTextW(dc, label, n, &text, DT_CENTER | DT_BOTTOM | DT_SINGLELINE);
    if (oldFont) SelectObject(dc, oldFont);
  }
}

// The pressed key and its chord, drawn pressed or released.
void KeybrdDrawChord(KeybrdState* s, LONG key, bool pressed) {
  if (key < 0) return;
  HDC dc = GetDC(s->window);
  if (!dc) return;
  const LONG* offsets = GetChordKeys(s->chord);
  for (int i = 0; i < 6 && offsets[i] >= 0; ++i) {
    const DWORD note = s->first + static_cast<DWORD>(key + offsets[i]);
    if (note < 128 && note <= s->last) KeybrdDrawKey(s, dc, note, pressed);
  }
  ReleaseDC(s->window, dc);
}

// Draws into an off-screen bitmap and copies it in one step to avoid flicker. If the memory DC or
// the bitmap can't be made, the same drawing goes directly to the window.
void KeybrdPaint(KeybrdState* s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(s->window, &ps);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, s->width, s->height) : nullptr;
  HDC target = bitmap ? memory : dc;
  HGDIOBJ old = bitmap ? SelectObject(memory, bitmap) : nullptr;
  RECT all{0, 0, s->width, s->height};
  // Asks the parent for its background brush as a static control would, so the margins match the
  // dialog; white is used when it returns none.
  HBRUSH back = reinterpret_cast<HBRUSH>(
      SendMessageW(GetParent(s->window), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(target),
                   reinterpret_cast<LPARAM>(s->window)));
  if (back) FillRect(target, &all, back);
  else FillRect(target, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // White keys first, black keys over them.
  for (int pass = 0; pass < 2; ++pass)
    for (DWORD n = s->first; n <= s->last && n < 128; ++n)
      if (IsAccidental(n) == (pass == 1)) {
        // Worked out again from s->pressed, so a repaint while the mouse is held keeps the whole
        // chord pressed.
        bool pressed = false;
        if (s->pressed >= 0) {
          const LONG* offsets = GetChordKeys(s->chord);
          for (int i = 0; i < 6 && offsets[i] >= 0; ++i)
            pressed = pressed || n == s->first + static_cast<DWORD>(s->pressed + offsets[i]);
        }
        KeybrdDrawKey(s, target, n, pressed);
      }
  if (bitmap) {
    BitBlt(dc, 0, 0, s->width, s->height, memory, 0, 0, SRCCOPY);
    // The bitmap has to be selected out of the DC before it can be deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  if (memory) DeleteDC(memory);
  EndPaint(s->window, &ps);
}

// SendMessageW returns only after the parent has handled the message, so callers set s->pressed
// first. Note 60 on entering a key is sent as 0x003C0005.
void KeybrdNotify(KeybrdState* s, DWORD note, DWORD code) {
  const UINT message = s->vertical ? WM_VSCROLL : WM_HSCROLL;
  SendMessageW(GetParent(s->window), message, static_cast<WPARAM>(note << 16 | code),
               reinterpret_cast<LPARAM>(s->window));
}

// Acts only while this window holds the mouse capture, that is, during a press. The parent gets
// the "no note" message instead of a SB_THUMBPOSITION release.
void KeybrdCancel(KeybrdState* s) {
  if (GetCapture() != s->window) return;
  s->cancelled = true;
  ReleaseCapture();
  KeybrdDrawChord(s, s->pressed, false);
  s->pressed = -1;
  KeybrdNotify(s, KEYBRD_NO_NOTE, SB_THUMBTRACK);
}

// True inside the strip of keys, leaving out the margins at both ends; startMargin is included and
// areaEnd is not.
bool KeybrdInArea(const KeybrdState* s, int x, int y) {
  if (x < 0 || y < 0 || x >= s->width || y >= s->height) return false;
  const int along = s->vertical ? s->height - y : x;
  return along >= s->startMargin && along < s->areaEnd;
}

LRESULT CALLBACK KeybrdProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  KeybrdState* s = KeybrdOf(window);
  switch (message) {
    case WM_CREATE: {
      auto* made = static_cast<KeybrdState*>(LocalAlloc(LPTR, sizeof(KeybrdState)));
      // Returning -1 from WM_CREATE makes the window's creation fail.
      if (!made) return -1;
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      made->style = create ? static_cast<DWORD>(create->style) : 0;
      made->window = window;
      made->vertical = made->style & KEYBRD_VERTICAL;
      // Three octaves from a C to a B, 21 white keys. The zeroed block already means chord kind 0,
      // no lit notes and no font.
      made->first = 48;
      made->last = 83;
      made->pressed = -1;
      made->octaveOf60 = 5;
      SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(made));
      KeybrdLayout(made);
      return 0;
    }
    case WM_DESTROY:
      // Cleared before the free so that later messages, such as WM_NCDESTROY, find no state. The
      // local s still holds the old address, so the second switch must not use it for WM_DESTROY.
      SetWindowLongPtrW(window, 0, 0);
      if (s) LocalFree(s);
      break;
    default: break;
  }
  // Messages arrive before WM_CREATE and after WM_DESTROY, when there is no state to work on.
  if (!s) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_SIZE: KeybrdLayout(s); break;
    case WM_PAINT: KeybrdPaint(s); return 0;
    // KeybrdPaint fills the background itself; erasing first would flicker.
    case WM_ERASEBKGND: return 0;
    case WM_CANCELMODE: KeybrdCancel(s); return 0;
    case WM_SETCURSOR: {
      POINT p{};
      GetCursorPos(&p);
      ScreenToClient(window, &p);
      HCURSOR hand = KvGetUICursor(4);
      SetCursor(KeybrdInArea(s, p.x, p.y) && hand ? hand : LoadCursorW(nullptr, IDC_ARROW));
      return 1;
    }
    case WM_SETFONT: s->font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    // During a press the control asks for all keys, so that a dialog doesn't take the Escape that
    // cancels it.
    case WM_GETDLGCODE: return GetCapture() == window ? DLGC_WANTALLKEYS : DLGC_WANTCHARS;
    case WM_KEYUP:
      if (wParam == VK_ESCAPE) KeybrdCancel(s);
      break;
    case WM_LBUTTONDOWN:
    // The class has CS_DBLCLKS, so the second of two quick clicks arrives as this message and must
    // count as a press too.
    case WM_LBUTTONDBLCLK: {
      const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      if (!IsWindowEnabled(window) || !KeybrdInArea(s, x, y) || GetCapture() == window) break;
      SetCapture(window);
      s->cancelled = false;
      s->pressed = KeybrdHitTest(s, x, y);
      if (s->pressed >= 0) {
        KeybrdDrawChord(s, s->pressed, true);
        KeybrdNotify(s, s->first + static_cast<DWORD>(s->pressed), SB_THUMBTRACK);
      }
      break;
    }
    case WM_MOUSEMOVE: {
      if (GetCapture() != window) break;
      const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      const LONG key = KeybrdInArea(s, x, y) ? KeybrdHitTest(s, x, y) : -1;
      // Moves within one key end here, so the parent hears of each key once per entry.
      if (key == s->pressed) break;
      // The old chord is released before the new one is drawn, because they can share notes:
      // moving a kind 1 chord from 60 to 64 keeps note 64 pressed.
      KeybrdDrawChord(s, s->pressed, false);
      s->pressed = key;
      KeybrdDrawChord(s, key, true);
      KeybrdNotify(s, key >= 0 ? s->first + static_cast<DWORD>(key) : KEYBRD_NO_NOTE, SB_THUMBTRACK);
      break;
    }
    case WM_LBUTTONUP: {
      if (GetCapture() != window) break;
      const LONG key = s->pressed;
      s->pressed = -1;
      ReleaseCapture();
      // If the mouse was off the keys, the parent already has the "no note" message and gets no
      // release.
      if (key >= 0) {
        KeybrdDrawChord(s, key, false);
        KeybrdNotify(s, s->first + static_cast<DWORD>(key), SB_THUMBPOSITION);
      }
      break;
    }
    case KBM_SETLITNOTES: {
      const auto* lit = reinterpret_cast<const DWORD*>(lParam);
      if (!lit) return 0;
      HDC dc = wParam ? GetDC(window) : nullptr;
      for (DWORD n = 0; n < 128; ++n) {
        // Only a change in bit 0 causes a redraw. With a wParam of 0, dc is null and the notes are
        // stored without drawing.
        const bool changed = (s->lit[n] & 1) != (lit[n] & 1);
        s->lit[n] = lit[n];
        if (changed && dc && n >= s->first && n <= s->last) KeybrdDrawKey(s, dc, n, false);
      }
      if (dc) {
        ReleaseDC(window, dc);
        // A lit white key drawn alone covers its black neighbours.
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    }
    case KBM_GETLITNOTES:
      // Copies all 128 DWORDs, so the caller's buffer must have room for them.
      if (lParam) std::memcpy(reinterpret_cast<DWORD*>(lParam), s->lit, sizeof s->lit);
      return 0;
    case KBM_SETCHORD: {
      const DWORD old = s->chord;
      s->chord = wParam > 10 ? 10 : static_cast<DWORD>(wParam);
      return old;
    }
    case KBM_GETCHORD: return s->chord;
    case KBM_SETRANGE: {
      const LRESULT old = static_cast<LRESULT>(s->first | s->last << 16);
      DWORD first = static_cast<DWORD>(lParam) & 0xFFFF, last = (static_cast<DWORD>(lParam) >> 16) & 0xFFFF;
      // Both ends are held to 127 and last is raised to first if lower, so the range is never
      // empty: 60 with 48 becomes 60 to 60.
      if (first > 127) first = 127;
      if (last > 127) last = 127;
      if (last < first) last = first;
      s->first = first;
      s->last = last;
      KeybrdLayout(s);
      InvalidateRect(window, nullptr, FALSE);
      return old;
    }
    case KBM_GETRANGE: return static_cast<LRESULT>(s->first | s->last << 16);
    // The window still owns this block; the pointer is good only until WM_DESTROY.
    case KBM_GETSTATE: return reinterpret_cast<LRESULT>(s);
    case KBM_SETOCTAVE: {
      const DWORD old = s->octaveOf60;
      s->octaveOf60 = static_cast<DWORD>(wParam);
      InvalidateRect(window, nullptr, FALSE);
      return old;
    }
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

extern "C" ATOM KeybrdInitialize(HINSTANCE module, LPCWSTR className) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = KeybrdProc;
  // Room for the state pointer that KeybrdProc keeps at offset 0.
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = className;
  return RegisterClassExW(&wc);
}

// Windows of the class must be destroyed first, since Windows refuses to unregister a class still
// in use.
extern "C" void KeybrdTerminate(HINSTANCE module, LPCWSTR className) { UnregisterClassW(className, module); }

// Returns a pointer into the constant table, which callers must not free. KBM_SETCHORD limits
// large kinds to 10, while here they fall back to 0.
extern "C" const LONG* GetChordKeys(DWORD kind) { return kKeybrdChords[kind < KEYBRD_CHORD_KINDS ? kind : 0]; }

// Counts from C as 0, so note 61 gives 1, a black key. The result must be exactly 1 or 0, because
// KeybrdPaint compares it with a bool to choose its pass.
extern "C" BOOL IsAccidental(DWORD note) {
  switch (note % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10: return TRUE;
    default: return FALSE;
  }
}
