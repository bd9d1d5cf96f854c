// The "Edit in" items of popup menus: one per editing application of the
// preferences that has a name, the three commands after
// KVCMD_TRACK_PROPERTIES_EDIT_EDITOR1 for applications 1..3.
#include <iterator>

#include "platform/win32.h"
#include "prefs/prefs.h"
#include "shell/exteditor.h"
#include "shell/strings.h"
#include "tarnk/core/language/langmenus.h"
#include "tarnk/core/text/format.h"
#include "res/commandids.h"

namespace {

constexpr UINT kEditItemFirst = KVCMD_TRACK_PROPERTIES_EDIT_EDITOR2;
constexpr UINT kEditItemText = 1330;
constexpr DWORD kEditItemKindsMidi = 4;
constexpr LONG kEditItemTakesMidi = 1;

}  // namespace

int Frame_AppendRecentItems(HMENU popup, DWORD kinds) {
  if (!popup) return 0;
  const WCHAR* names[] = {g_kvPrefs.editor1Name, g_kvPrefs.editor2Name, g_kvPrefs.editor3Name};
  const LONG types[] = {g_kvPrefs.editor1Type, g_kvPrefs.editor2Type, g_kvPrefs.editor3Type};
  int added = 0;
  for (size_t i = 0; i < std::size(names); ++i) {
    // An unnamed application is skipped but keeps its command: the id comes from i, not from the
    // count, so with only the third one named the single item carries kEditItemFirst + 2.
    if (!names[i][0]) continue;
    if ((kinds & kEditItemKindsMidi) && types[i] != kEditItemTakesMidi) continue;
    // The separator comes with the first item actually added, and only when the popup already has
    // entries, so it never stands at the top.
    if (added == 0 && GetMenuItemCount(popup) > 0) AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    WCHAR text[300] = {};
    KvPrintF(text, static_cast<int>(std::size(text)), App_String(kEditItemText), names[i]);
    AppendMenuW(popup, MF_STRING, kEditItemFirst + static_cast<UINT>(i), text);
    ++added;
  }
  return added;
}

void Frame_RemoveRecentItems(HMENU popup) {
  if (!popup) return;
  // Runs through all three ids because some may have been left out; DeleteMenu simply fails for an
  // absent one.
  for (UINT i = 0; i < 3; ++i) DeleteMenu(popup, kEditItemFirst + i, MF_BYCOMMAND);
  KvCleanMenu(popup, nullptr, 0);
}
