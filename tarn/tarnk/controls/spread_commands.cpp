// The Spread's edit commands (cut, copy, paste, clear, undo, redo, select
// all) and what it can do of them: all through the owner's data source, on
// the selection range at the focus cell.
#include <algorithm>

#include "platform/memory.h"
#include "platform/window.h"
#include "platform/window/clipboard.h"
#include "platform/window/edit.h"
#include "tarnk/controls/spread_internal.h"

namespace {

// Carries out edit commands by asking the owner's data source which formats it offers for a
// message, then calling its command callback on the focus range. Copy, cut and paste move data
// between that callback and the clipboard, while other commands go straight to it. The flags it
// returns say what to repaint. The capability and undo queries turn to the in-place edit window
// instead while a cell is being edited.
constexpr UINT kSpreadFormatCapacity = 10;
constexpr UINT kSpreadNotifyPrivate = 0x0415;
constexpr UINT kSpreadDataChanged = 2;
constexpr UINT kSpreadEditCommanded = 8;

// A data source that answers more formats than the array holds is cut
// back to the array.
UINT SpreadFormats(tKVSPREAD* sp, const tKVSPREADRANGE* range, UINT* formats, UINT msg) {
  const UINT n = sp->source.getFormats(&sp->source, range, formats, kSpreadFormatCapacity, msg);
  return std::min(n, kSpreadFormatCapacity);
}

void SpreadApplyCommandFlags(tKVSPREAD* sp, UINT flags) {
  // Zero flags mean nothing to repaint, and then no notifications go out either. They are posted,
  // not sent, so they are handled after the command has finished.
  if (!flags) return;
  Spread_InvalidateCell(sp, sp->focusRow, sp->focusColumn, flags);
  PostMessageW(sp->hwnd, kSpreadNotifyPrivate, kSpreadEditCommanded, 0);
  PostMessageW(sp->hwnd, kSpreadNotifyPrivate, kSpreadDataChanged, 0);
}

LRESULT SpreadPaste(tKVSPREAD* sp, const tKVSPREADRANGE* range) {
  UINT formats[kSpreadFormatCapacity] = {};
  const UINT n = SpreadFormats(sp, range, formats, WM_PASTE);
  if (!n || !OpenClipboard(sp->hwnd)) return 0;
  UINT flags = 0;
  // Tries the formats in the source's order and stops at the first one the clipboard can supply
  // and lock, so the source should list its preferred format first.
  for (UINT i = 0; i < n; ++i) {
    HANDLE data = GetClipboardData(formats[i]);
    if (!data) continue;
    void* block = GlobalLock(data);
    if (!block) continue;
    // The source gets the locked block and its size, valid only during the call. GlobalSize may
    // report more bytes than the data needs.
    struct {
      void* pointer;
      SIZE_T size;
    } view{block, GlobalSize(data)};
    UINT format = formats[i];
    flags = static_cast<UINT>(sp->source.command(&sp->source, range, &format, &view, WM_PASTE));
    GlobalUnlock(data);
    PostMessageW(sp->hwnd, kSpreadNotifyPrivate, kSpreadEditCommanded, 0);
    break;
  }
  CloseClipboard();
  SpreadApplyCommandFlags(sp, flags);
  return 1;
}

LRESULT SpreadCutCopy(tKVSPREAD* sp, const tKVSPREADRANGE* range, UINT msg) {
  UINT formats[kSpreadFormatCapacity] = {};
  const UINT n = SpreadFormats(sp, range, formats, msg);
  if (!n || !OpenClipboard(sp->hwnd)) return 0;
  bool emptied = false, put = false;
  // Runs backwards, so the source's first format is placed on the clipboard last.
  for (UINT i = n; i-- > 0;) {
    UINT format = formats[i];
    auto h = reinterpret_cast<HANDLE>(sp->source.command(&sp->source, range, &format, nullptr, msg));
    if (!h) continue;
    // The clipboard is emptied only once there is data to replace it, so a copy that yields
    // nothing keeps the earlier contents. Emptying also makes this window the clipboard owner.
    if (!emptied) {
      EmptyClipboard();
      emptied = true;
    }
    if (SetClipboardData(format, h)) put = true;
  }
  // A cut is a copy followed by a clear, and the cells are cleared only if at least one format
  // reached the clipboard.
  if (put && msg == WM_CUT)
    SpreadApplyCommandFlags(sp, static_cast<UINT>(sp->source.command(&sp->source, range, formats, nullptr, WM_CLEAR)));
  CloseClipboard();
  return put ? 1 : 0;
}

}  // namespace

LRESULT Spread_OnEditCommand(tKVSPREAD* sp, UINT msg) {
  const tKVSPREADRANGE range = Spread_FocusRange(sp);
  switch (msg) {
    case WM_PASTE: return SpreadPaste(sp, &range);
    case WM_CUT:
    case WM_COPY: return SpreadCutCopy(sp, &range, msg);
    case WM_DESTROYCLIPBOARD:
      // Losing the clipboard only repaints what the source asks for; no notifications are posted.
      Spread_InvalidateCell(sp, sp->focusRow, sp->focusColumn,
                            static_cast<UINT>(sp->source.command(&sp->source, &range, nullptr, nullptr, msg)));
      return 0;
    default:
      SpreadApplyCommandFlags(sp, static_cast<UINT>(sp->source.command(&sp->source, &range, nullptr, nullptr, msg)));
      return 0;
  }
}

LRESULT Spread_GetEditCaps(tKVSPREAD* sp) {
  LRESULT caps = 0;
  if (sp->editState == KVSPE_EDITING && sp->editWindow) {
    if (SendMessageW(sp->editWindow, EM_CANUNDO, 0, 0)) caps |= 0x10;
    // The positions are read through pointers because the message's return value holds just 16
    // bits for each. A selection from 3 to 7 adds 0xA, an empty one nothing.
    DWORD start = 0, end = 0;
    SendMessageW(sp->editWindow, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    if (start != end) caps |= 0x2 | 0x8;
    if (IsClipboardFormatAvailable(CF_TEXT)) caps |= 0x4;
    return caps;
  }
  const tKVSPREADRANGE range = Spread_FocusRange(sp);
  UINT formats[kSpreadFormatCapacity];
  const struct {
    UINT msg;
    LRESULT bit;
  } asks[] = {{WM_UNDO, 0x10}, {WM_CLEAR, 0x8}, {WM_COPY, 0x2}, {WM_CUT, 0x1}};
  // A command counts as available when the source names at least one format for its message; paste
  // also needs one of them on the clipboard.
  for (const auto& a : asks)
    if (SpreadFormats(sp, &range, formats, a.msg)) caps |= a.bit;
  const UINT n = SpreadFormats(sp, &range, formats, WM_PASTE);
  for (UINT i = 0; i < n; ++i) {
    if (IsClipboardFormatAvailable(formats[i])) {
      caps |= 0x4;
      break;
    }
  }
  return caps;
}

LRESULT Spread_CanUndo(tKVSPREAD* sp) {
  if (sp->editState == KVSPE_EDITING && sp->editWindow) return SendMessageW(sp->editWindow, EM_CANUNDO, 0, 0);
  // A suspended or unconnected edit reports no undo, without asking the source.
  if (sp->editState >= KVSPE_SUSPENDED) return 0;
  const tKVSPREADRANGE range = Spread_FocusRange(sp);
  // Asks with no array and capacity 0, as only a zero or non-zero answer matters; SpreadFormats
  // would cut the count to its own array.
  return sp->source.getFormats(&sp->source, &range, nullptr, 0, WM_UNDO);
}

LRESULT Spread_Undo(tKVSPREAD* sp) {
  if (sp->editState == KVSPE_EDITING && sp->editWindow) return SendMessageW(sp->editWindow, EM_UNDO, 0, 0);
  const tKVSPREADRANGE range = Spread_FocusRange(sp);
  const UINT flags = static_cast<UINT>(sp->source.command(&sp->source, &range, nullptr, nullptr, WM_UNDO));
  // Unlike the other commands, this posts no notifications; the caller gets the flags back.
  Spread_InvalidateCell(sp, sp->focusRow, sp->focusColumn, flags);
  return flags;
}
