// Small helpers that file dialogs, the track list and the mixer call.
#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/window/message.h"
#include "platform/window/combobox.h"
#include "platform/window/winuser.h"
#include "project/projcurrent.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"
#include "tarnk/core/containers/list.h"

namespace {
// Independent helpers for dialogs, tracks and lists, with no state shared between them. The one
// chain is for file-type boxes: FileTypeCombo_GetExtension reads the selected item through
// Combo_GetItemText and has FileType_ExtensionFromText pick out the extension.
WCHAR Helpers_Lower(WCHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c; }
constexpr DWORD kHelpersNodeLocked = 0x20;
}  // namespace

// Takes the first extension inside the parentheses, with its dot: "Audio (*.wav;*.aif)" gives
// ".wav". Text without a parenthesis gives an empty string, and so does "(*.*)".
void FileType_ExtensionFromText(LPCWSTR text, LPWSTR out, int size) {
  if (!out || size <= 0) return;
  out[0] = 0;
  if (!text) return;
  int i = 0;
  while (text[i] && text[i] != u'(') ++i;
  if (!text[i]) return;
  while (text[i] && text[i] != u'.') ++i;
  int n = 0;
  for (; text[i] && text[i] != u')' && text[i] != u';' && n < size - 1; ++i) out[n++] = text[i];
  out[n] = 0;
  if (n > 1 && out[1] == u'*') out[0] = 0;  // the all-files pattern
}

void FileTypeCombo_GetExtension(LPWSTR out, HWND combo) {
  if (!out) return;
  out[0] = 0;
  WCHAR item[260];
  const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return;
  const LRESULT chars = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  // CB_GETLBTEXT is not told the buffer size, so the length is checked first; 259 characters and
  // the terminator just fit.
  if (chars == CB_ERR || chars >= 260) return;
  if (Combo_GetItemText(combo, static_cast<int>(index), item) == CB_ERR) return;
  FileType_ExtensionFromText(item, out, 260);
}

// A null string or a negative count compares as equal. Equal strings stop at their shared
// terminator, so count may exceed their length.
int Str_CompareNoCase(LPCWSTR a, LPCWSTR b, int count) {
  if (count < 0 || !a || !b) return 0;
  for (int i = 0; i < count; ++i) {
    const WCHAR x = Helpers_Lower(a[i]), y = Helpers_Lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (!x) break;
  }
  return 0;
}

LRESULT Combo_GetItemText(HWND combo, int index, LPWSTR buffer) {
  if (!buffer) return CB_ERR;
  buffer[0] = 0;
  return SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
}

// A track counts as locked through its own flag or that of its direct parent node; nodes higher up
// are not looked at.
DWORD Track_IsLocked(const tKVTRACK* track) {
  if (!track) return 0;
  const tKVTRACKNODE* node = track->treeNode;
  if (node && node->parent && (node->parent->flags & kHelpersNodeLocked)) return 1;
  return track->flags & 1u;
}

// An empty mask includes every bus type. Otherwise bits 0 to 2 stand for types 2 to 4, so mask 5
// includes types 2 and 4 but not 3.
int BusMask_Includes(DWORD mask, DWORD busType) {
  if (!mask) return 1;
  if (busType < 2 || busType > 4) return 0;
  return (mask >> (busType - 2)) & 1u;
}

void List_DeleteAndDestroy(tKVLIST* list) {
  if (!list) return;
  KvList_DeleteList(list, 0, -1, FALSE);
  KvList_Destroy(list);
}

// A failed query returns 0, just like an empty file.
ULONGLONG File_GetSize64(HANDLE file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return 0;
  return static_cast<ULONGLONG>(size.QuadPart);
}
