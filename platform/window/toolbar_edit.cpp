// Toolbar messages that change buttons after they were added: inserting and
// deleting, per-button fields and texts, and the hot and disabled image
// lists (kept for the caller; they stay the caller's to destroy).
#include <algorithm>

#include "platform/unicode.h"
#include "platform/window/paint.h"
#include "platform/window/toolbar_internal.h"

namespace {

// Grows `texts` to one entry per button and never shrinks it. It has to run before `texts` is
// indexed, or before an insert or erase at a button's position, since a toolbar without texts may
// hold fewer entries than buttons.
void TbEditSyncTexts(TbState* st) {
  if (st->texts.size() < st->buttons.size()) st->texts.resize(st->buttons.size());
}

// Returns a position in `buttons`, or -1. With several buttons of one command the first wins. The
// command goes through UINT before it is widened, so a command of -1 matches 0xFFFFFFFF and not a
// sign-extended 64-bit value.
int TbEditFind(TbState* st, WPARAM id, DWORD mask) {
  if (mask & TBIF_BYINDEX) return id < st->buttons.size() ? static_cast<int>(id) : -1;
  for (size_t i = 0; i < st->buttons.size(); ++i)
    if (static_cast<WPARAM>(static_cast<UINT>(st->buttons[i].idCommand)) == id) return static_cast<int>(i);
  return -1;
}

// Success is the button's index, which may be 0, so failure has to be -1.
LRESULT TbEditGetInfo(TbState* st, WPARAM id, TBBUTTONINFOW* info) {
  if (!info || info->cbSize < sizeof(TBBUTTONINFOW)) return -1;
  int i = TbEditFind(st, id, info->dwMask);
  if (i < 0) return -1;
  TbEditSyncTexts(st);
  const TBBUTTON& b = st->buttons[i];
  if (info->dwMask & TBIF_COMMAND) info->idCommand = b.idCommand;
  if (info->dwMask & TBIF_IMAGE) info->iImage = b.iBitmap;
  if (info->dwMask & TBIF_STATE) info->fsState = b.fsState;
  if (info->dwMask & TBIF_STYLE) info->fsStyle = b.fsStyle;
  if (info->dwMask & TBIF_LPARAM) info->lParam = b.dwData;
  // `cchText` counts the terminating null: a size of 4 yields at most three characters of the
  // text.
  if ((info->dwMask & TBIF_TEXT) && info->pszText && info->cchText > 0)
    lstrcpynW(info->pszText, st->texts[i].c_str(), info->cchText);
  return i;
}

// The button is looked up before anything is written, so `id` means the old command even when
// TBIF_COMMAND replaces it. Layout comes last because a new style or text can change the button's
// width.
LRESULT TbEditSetInfo(HWND h, TbState* st, WPARAM id, const TBBUTTONINFOW* info) {
  if (!info || info->cbSize < sizeof(TBBUTTONINFOW)) return FALSE;
  int i = TbEditFind(st, id, info->dwMask);
  if (i < 0) return FALSE;
  TbEditSyncTexts(st);
  TBBUTTON& b = st->buttons[i];
  if (info->dwMask & TBIF_COMMAND) b.idCommand = info->idCommand;
  if (info->dwMask & TBIF_IMAGE) b.iBitmap = info->iImage;
  if (info->dwMask & TBIF_STATE) b.fsState = info->fsState;
  if (info->dwMask & TBIF_STYLE) b.fsStyle = info->fsStyle;
  if (info->dwMask & TBIF_LPARAM) b.dwData = info->lParam;
  if (info->dwMask & TBIF_TEXT) st->texts[i] = info->pszText ? info->pszText : u"";
  PlatToolbarLayout(h);
  return TRUE;
}

LRESULT TbEditInsert(HWND h, TbState* st, WPARAM at, const TBBUTTON* b) {
  if (!b) return FALSE;
  TbEditSyncTexts(st);
  // A position past the end appends: with 3 buttons, 10 becomes 3.
  size_t i = std::min<size_t>(at, st->buttons.size());
  st->buttons.insert(st->buttons.begin() + static_cast<std::ptrdiff_t>(i), *b);
  // An empty text goes in at the same index, or every later button would show its neighbour's
  // text.
  st->texts.insert(st->texts.begin() + static_cast<std::ptrdiff_t>(i), std::u16string());
  PlatToolbarLayout(h);
  return TRUE;
}

LRESULT TbEditDelete(HWND h, TbState* st, WPARAM at) {
  if (at >= st->buttons.size()) return FALSE;
  TbEditSyncTexts(st);
  st->buttons.erase(st->buttons.begin() + static_cast<std::ptrdiff_t>(at));
  st->texts.erase(st->texts.begin() + static_cast<std::ptrdiff_t>(at));
  // Later buttons move down by one, so an index at or after the deleted one is dropped. Deleting
  // button 2 clears a hot index of 4 but keeps 1.
  if (st->hot >= static_cast<int>(at)) st->hot = -1;
  if (st->pressed >= static_cast<int>(at)) st->pressed = -1;
  PlatToolbarLayout(h);
  return TRUE;
}

// Hands the previous list back, as it still belongs to the caller. A zero `l` removes the list.
LRESULT TbEditSwapList(HWND h, HIMAGELIST* slot, LPARAM l) {
  HIMAGELIST old = *slot;
  *slot = reinterpret_cast<HIMAGELIST>(l);
  InvalidateRect(h, nullptr, TRUE);
  return reinterpret_cast<LRESULT>(old);
}

}  // namespace

LRESULT PlatToolbarEditMessage(HWND h, TbState* st, UINT m, WPARAM w, LPARAM l, bool* handled) {
  *handled = true;
  // Zero is also a valid answer to several of these messages, so the caller must look at
  // `*handled`, not at the result.
  switch (m) {
    case TB_GETBUTTONINFOW: return TbEditGetInfo(st, w, reinterpret_cast<TBBUTTONINFOW*>(l));
    case TB_SETBUTTONINFOW: return TbEditSetInfo(h, st, w, reinterpret_cast<const TBBUTTONINFOW*>(l));
    case TB_INSERTBUTTONW: return TbEditInsert(h, st, w, reinterpret_cast<const TBBUTTON*>(l));
    case TB_DELETEBUTTON: return TbEditDelete(h, st, w);
    case TB_SETHOTIMAGELIST: return TbEditSwapList(h, &st->hotImages, l);
    case TB_GETHOTIMAGELIST: return reinterpret_cast<LRESULT>(st->hotImages);
    case TB_SETDISABLEDIMAGELIST: return TbEditSwapList(h, &st->disabledImages, l);
    case TB_GETDISABLEDIMAGELIST: return reinterpret_cast<LRESULT>(st->disabledImages);
    default: *handled = false; return 0;
  }
}
