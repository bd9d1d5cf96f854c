// The Edit menu's undo items: their texts and states, the commands and the
// clearing of the history.
#include <string>

#include "platform/files/fileinfo.h"
#include "host/services.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "platform/window/menu.h"
#include "project/projcurrent.h"
#include "project/undo/undo.h"
#include "project/undo/undocmd.h"
#include "project/undo/undojournal.h"

namespace {

// Builds the undo and redo menu texts from the journal's step counts and the name of step 0, and
// turns the menu's commands into undo jobs or a cleared history. UndoCmd_UpdateMenu and
// UndoCmd_Execute look up the current project's journal on each call, so nothing is cached here
// between them. Without a project or journal the items are greyed and a command returns E_FAIL.
// Clearing asks the user first, while moving steps is handed to UndoJob_Start.
constexpr WCHAR kMenuAccelerator = 8;  // right-aligned accelerator text

// Widens byte by byte, which is right for ASCII such as digits and the decimal point but not for
// UTF-8 sequences.
std::u16string UndoCmd_Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Kilobytes printed as megabytes with three decimals.
std::u16string UndoCmd_Megabytes(LONG kilobytes) {
  // UndoCmd_FileKilobytes gives -1 for a file it cannot measure. The arithmetic below would turn
  // that into "0.0-1", so the text is fixed here.
  if (kilobytes < 0) return u"-0.001";
  const std::string whole = std::to_string(kilobytes / 1000);
  // The remainder loses its leading zeros as a number: 2050 gives 2 and "50", which must be padded
  // to "050" to read 2.050 and not 2.50.
  std::string frac = std::to_string(kilobytes % 1000);
  while (frac.size() < 3) frac = "0" + frac;
  return UndoCmd_Wide(whole + "." + frac);
}

LONG UndoCmd_FileKilobytes(HANDLE file) {
  LARGE_INTEGER size{};
  if (!file || file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size)) return -1;
  return static_cast<LONG>(static_cast<DWORD>(size.QuadPart & 0xFFFFFFFFu) >> 10);
}

// A null text changes the enabled state alone. ModifyMenuW sets the item's flags anew, so greying
// has to come after it.
void UndoCmd_SetItem(HMENU menu, UINT id, LPCWSTR text, BOOL enabled) {
  if (text) ModifyMenuW(menu, id, MF_BYCOMMAND | MF_STRING, id, text);
  EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

}  // namespace

int UndoCmd_FormatMenuText(BOOL undo, BOOL hasStep, LPCWSTR stepName, LPWSTR buffer, int length) {
  if (!buffer || length <= 0) return 0;
  std::u16string text;
  if (hasStep) {
    text = undo ? u"&Undo " : u"&Redo ";
    text += stepName ? stepName : u"";
  } else {
    text = undo ? u"Can't &Undo" : u"Can't &Redo";
  }
  text += kMenuAccelerator;
  text += undo ? u"Ctrl+Z" : u"Ctrl+Shift+Z";
  // Cuts the text to length - 1 characters and always terminates it, so the returned length is
  // that of the text actually stored.
  lstrcpynW(buffer, text.c_str(), length);
  return lstrlenW(buffer);
}

void UndoCmd_UpdateMenu(HMENU menu) {
  tKVPROJECT* project = Project_GetCurrent();
  tKVUNDOJOURNAL* j = project ? Project_GetUndoManager(project) : nullptr;
  const BOOL canUndo = j && UndoFile_GetStepCount(&j->undo);
  const BOOL canRedo = j && UndoFile_GetStepCount(&j->redo);
  WCHAR name[KVUNDO_NAMECHARS] = {};
  // Beside the name there must be room for the longest fixed part, redo's: 6 characters of prefix,
  // 1 control character and 12 of accelerator, 19 in all.
  WCHAR text[KVUNDO_NAMECHARS + 32];
  if (canUndo) UndoFile_GetStepName(&j->undo, 0, name, KVUNDO_NAMECHARS);
  UndoCmd_FormatMenuText(TRUE, canUndo, name, text, KVUNDO_NAMECHARS + 32);
  UndoCmd_SetItem(menu, KVCMD_EDIT_UNDO, text, canUndo);
  UndoCmd_SetItem(menu, KVCMD_EDIT_UNDO_ALL, nullptr, canUndo);
  // The buffer is shared, so the undo step's name is wiped before the redo side uses it.
  name[0] = 0;
  if (canRedo) UndoFile_GetStepName(&j->redo, 0, name, KVUNDO_NAMECHARS);
  UndoCmd_FormatMenuText(FALSE, canRedo, name, text, KVUNDO_NAMECHARS + 32);
  UndoCmd_SetItem(menu, KVCMD_EDIT_REDO, text, canRedo);
  UndoCmd_SetItem(menu, KVCMD_EDIT_CLEAR_EDIT_HISTORY, nullptr, canUndo || canRedo);
}

// Returns S_FALSE both when there is nothing to clear and when the user declines.
HRESULT UndoCmd_ClearHistory(tKVPROJECT* project) {
  tKVUNDOJOURNAL* j = project ? Project_GetUndoManager(project) : nullptr;
  if (!j) return E_FAIL;
  if (!UndoFile_GetStepCount(&j->undo) && !UndoFile_GetStepCount(&j->redo)) {
    Host_MessageBox(nullptr, u"The edit history is already empty.", u"Clear Undo History", MB_OK | MB_ICONINFORMATION);
    return S_FALSE;
  }
  std::u16string text = u"This command will clear the Edit History for the project.\n\n";
  text += u"For some projects, clearing a lengthy Edit History can free up a significant amount of hard drive space.";
  text += u" But if you do this, you will be unable to Undo or Redo changes you have made.\n\n";
  text += u"\tDrive with undo/redo: \t";
  // Takes the root of a drive path, so "D:\Undo" shows "D:\"; a path without a colon in second
  // place shows nothing.
  text += std::u16string(j->undo.path, j->undo.path[0] && j->undo.path[1] == u':' ? 3 : 0);
  text += u"\n\tSpace used by undo: \t" + UndoCmd_Megabytes(UndoCmd_FileKilobytes(j->undo.file));
  text += u" MB\n\tSpace used by redo: \t" + UndoCmd_Megabytes(UndoCmd_FileKilobytes(j->redo.file));
  text += u" MB\n\nAre you sure you want to clear the Edit History for the project?";
  // No is the default button, so pressing Enter by habit keeps the history.
  if (Host_MessageBox(nullptr, text.c_str(), u"Clear Undo History", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
    return S_FALSE;
  return Undo_ClearHistory(j);
}

HRESULT UndoCmd_Execute(DWORD command, DWORD count) {
  tKVPROJECT* project = Project_GetCurrent();
  tKVUNDOJOURNAL* j = project ? Project_GetUndoManager(project) : nullptr;
  if (!j) return E_FAIL;
  if (command == KVCMD_EDIT_CLEAR_EDIT_HISTORY) return UndoCmd_ClearHistory(project);
  // Must come before the side is chosen, because that choice takes whatever is not redo for undo.
  if (command != KVCMD_EDIT_UNDO && command != KVCMD_EDIT_REDO && command != KVCMD_EDIT_UNDO_ALL) return E_INVALIDARG;
  const tKVUNDOFILE* side = command == KVCMD_EDIT_REDO ? &j->redo : &j->undo;
  const DWORD steps = UndoFile_GetStepCount(side);
  if (!steps) return S_FALSE;  // an empty side does nothing
  // Undo all is a plain undo of the whole side: with 12 steps it starts an undo job of 12, and the
  // caller's count is ignored.
  if (command == KVCMD_EDIT_UNDO_ALL) return UndoJob_Start(project, KVCMD_EDIT_UNDO, steps);
  return UndoJob_Start(project, command, count ? count : 1);
}
