// The open and save dialogs: the dialog, its folder listing and filters,
// the hook's child dialog and its notices, and the result record.
#include "platform/window/filedlg.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files/fileattr.h"
#include "platform/files/findfile.h"
#include "platform/files/fullpath.h"
#include "platform/files/pathmap.h"
#include "platform/files/shellfolder.h"
#include "platform/modules/resource.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/dialog_internal.h"
#include "platform/window/dlgtemplate_writer.h"
#include "platform/window/listbox.h"
#include "platform/window/listview.h"

namespace {

// Shows the open or save dialog modally and writes the user's choice into the caller's
// OPENFILENAMEW. Run builds the template in memory and hands a FileDialog on its own stack to
// DialogProc, which keeps the pointer in DWLP_USER; Init fills the controls, and Navigate and
// Relist change what is listed. TryOk checks the name field, has WriteResult fill the record and
// asks the hook through Notify before closing with 1. The error code is kept per thread and reset
// by Run, so CommDlgExtendedError speaks for the calling thread's latest dialog.
thread_local DWORD t_lastError = 0;
constexpr WCHAR kHookProp[] = u"PlatOfnRecord";

struct Filter {
  std::u16string name;
  std::u16string patterns;  // separated by ';'
};

struct FiledlgEntry {
  std::u16string name;
  bool folder = false;
};

// State of one running dialog. `filter` counts from 0 while the record's nFilterIndex counts from
// 1. Rows of the file list match `entries`, and rows of the places list match `places`, by index,
// so each pair must be filled in step.
struct FileDialog {
  OPENFILENAMEW* ofn = nullptr;
  bool save = false;
  std::u16string folder;  // no closing '\' except at a drive's root
  std::vector<Filter> filters;
  int filter = 0;
  std::u16string typedPattern;  // a pattern typed into the name field replaces the filter's
  std::vector<FiledlgEntry> entries;
  std::vector<std::u16string> places;
  HWND child = nullptr;
  std::u16string defExt;
};

FileDialog* StateOf(HWND dlg) { return reinterpret_cast<FileDialog*>(GetWindowLongPtrW(dlg, DWLP_USER)); }

bool IsFolder(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::u16string Join(const std::u16string& folder, const std::u16string& name) {
  if (!folder.empty() && folder.back() == u'\\') return folder + name;
  return folder + u"\\" + name;
}

bool Absolute(const std::u16string& p) { return p.size() >= 2 && p[1] == u':'; }

// "Z:\a\b" gives "Z:\a". A cut at index 2 is the root's own backslash, which has to stay, so
// "Z:\a" gives "Z:\" and the root is its own parent.
std::u16string ParentOf(const std::u16string& folder) {
  const size_t cut = folder.find_last_of(u'\\');
  if (cut == std::u16string::npos) return folder;
  if (cut <= 2) return folder.substr(0, 3);  // "Z:\"
  return folder.substr(0, cut);
}

std::u16string Text(HWND w) {
  const int n = GetWindowTextLengthW(w);
  // One more than the length, because GetWindowTextW also writes a terminating zero; the resize
  // below drops it again.
  std::u16string s(static_cast<size_t>(n) + 1, u'\0');
  GetWindowTextW(w, s.data(), n + 1);
  s.resize(static_cast<size_t>(n));
  return s;
}

// Reads pairs of zero-terminated strings, a name and then its patterns, up to an empty string:
// "Text\0*.txt\0\0" gives one filter. A last name without patterns is dropped, and a null pointer
// gives an empty list.
std::vector<Filter> ParseFilters(LPCWSTR p) {
  std::vector<Filter> out;
  while (p && *p) {
    Filter f;
    f.name = p;
    p += f.name.size() + 1;
    if (!*p) break;
    f.patterns = p;
    p += f.patterns.size() + 1;
    out.push_back(std::move(f));
  }
  return out;
}

bool Matches(const std::u16string& patterns, const std::u16string& name) {
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(u';', start);
    if (end == std::u16string::npos) end = patterns.size();
    std::u16string one = patterns.substr(start, end - start);
    while (!one.empty() && one.front() == u' ') one.erase(one.begin());
    // "*.*" is taken to match each name, even one without a dot. Empty pieces, as from a doubled
    // or closing ';', match nothing.
    if (!one.empty() && (one == u"*.*" || Plat_MatchesPattern(one, name))) return true;
    start = end + 1;
  }
  return false;
}

// The hook's answer to a notice (its DWLP_MSGRESULT); 0 without a hook.
LRESULT Notify(HWND dlg, FileDialog* st, UINT code, LPWSTR file = nullptr) {
  // There is no child when the caller asked for neither hook nor template, and none yet while Init
  // is still creating it; the 0 then counts as consent.
  if (!st->child) return 0;
  OFNOTIFYW nm{};
  nm.hdr.hwndFrom = dlg;
  nm.hdr.code = code;
  nm.lpOFN = st->ofn;
  nm.pszFile = file;
  return SendMessageW(st->child, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
}

void Relist(HWND dlg, FileDialog* st) {
  st->entries.clear();
  WIN32_FIND_DATAW fd{};
  HANDLE find = FindFirstFileW(Join(st->folder, u"*").c_str(), &fd);
  std::vector<FiledlgEntry> folders, files;
  // A typed pattern wins over the chosen filter, and without filters the list shows files of each
  // kind.
  const std::u16string patterns = !st->typedPattern.empty()                           ? st->typedPattern
                                  : st->filter < static_cast<int>(st->filters.size()) ? st->filters[st->filter].patterns
                                                                                      : std::u16string(u"*");
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::u16string name = fd.cFileName;
      if (name.empty() || name[0] == u'.') continue;  // ".", ".." and the desktop's hidden files
      // Folders skip the pattern test, so the user can still browse into them while a filter such
      // as "*.txt" is set.
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) folders.push_back(FiledlgEntry{name, true});
      else if (Matches(patterns, name)) files.push_back(FiledlgEntry{name, false});
    } while (FindNextFileW(find, &fd));
    FindClose(find);
  }
  auto byName = [](const FiledlgEntry& a, const FiledlgEntry& b) { return lstrcmpiW(a.name.c_str(), b.name.c_str()) < 0; };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  // Folders come before files. The row number used for inserting below is the index in `entries`,
  // and the selection and activation code looks entries up by it.
  st->entries = std::move(folders);
  st->entries.insert(st->entries.end(), files.begin(), files.end());
  HWND list = GetDlgItem(dlg, lst1);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  for (size_t i = 0; i < st->entries.size(); ++i) {
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    it.iItem = static_cast<int>(i);
    it.pszText = st->entries[i].name.data();
    it.lParam = static_cast<LPARAM>(i);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    LVITEMW kind{};
    kind.iSubItem = 1;
    kind.pszText = const_cast<LPWSTR>(st->entries[i].folder ? u"Folder" : u"File");
    SendMessageW(list, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&kind));
  }
}

// Makes `folder` current if it exists and otherwise leaves the dialog as it was. Closing
// backslashes are trimmed while more than three characters remain, so "Z:\docs\" becomes "Z:\docs"
// but the root "Z:\" keeps its own. A typed pattern does not survive the change of folder.
void Navigate(HWND dlg, FileDialog* st, const std::u16string& folder) {
  std::u16string f = folder;
  while (f.size() > 3 && f.back() == u'\\') f.pop_back();
  if (!IsFolder(f)) return;
  st->folder = f;
  st->typedPattern.clear();
  SetDlgItemTextW(dlg, stc1, f.c_str());
  Relist(dlg, st);
  Notify(dlg, st, CDN_FOLDERCHANGE);
}

std::vector<int> SelectedEntries(HWND dlg) {
  std::vector<int> out;
  HWND list = GetDlgItem(dlg, lst1);
  // Starting at -1 lets the search include row 0; each later call goes on after the row just
  // found, and a negative answer ends the loop.
  for (LRESULT i = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED); i >= 0;
       i = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED))
    out.push_back(static_cast<int>(i));
  return out;
}

// The name field follows the selected files.
void SelectionChanged(HWND dlg, FileDialog* st) {
  // Folders are left out, so selecting just a folder leaves the name field alone. Two files are
  // written as "a.txt" "b.txt" with their quotes, the form SplitQuoted takes apart again.
  std::vector<std::u16string> names;
  for (int i : SelectedEntries(dlg))
    if (i < static_cast<int>(st->entries.size()) && !st->entries[i].folder) names.push_back(st->entries[i].name);
  if (names.size() == 1) {
    SetDlgItemTextW(dlg, edt1, names[0].c_str());
  } else if (names.size() > 1) {
    std::u16string all;
    for (const auto& n : names) all += (all.empty() ? u"\"" : u" \"") + n + u"\"";
    SetDlgItemTextW(dlg, edt1, all.c_str());
  }
  Notify(dlg, st, CDN_SELCHANGE);
}

std::u16string Caption(FileDialog* st) {
  if (st->ofn->lpstrTitle) return st->ofn->lpstrTitle;
  return st->save ? u"Save As" : u"Open";
}

int Warn(HWND dlg, FileDialog* st, const std::u16string& text, UINT type) {
  const std::u16string caption = Caption(st);
  return MessageBoxW(dlg, text.c_str(), caption.c_str(), type | MB_ICONWARNING);
}

// Puts the result in the caller's record; false when it does not fit.
bool WriteResult(HWND dlg, FileDialog* st, const std::u16string& folder, const std::vector<std::u16string>& names) {
  OPENFILENAMEW* ofn = st->ofn;
  std::u16string out;
  // One name is stored as a full path. Several are stored as the folder, a zero, and then each
  // name with its own zero. Both forms get one more zero to close the list, and the size check
  // counts it.
  if (names.size() == 1) {
    out = Join(folder, names[0]);
    out.push_back(0);
  } else {
    out = folder;
    out.push_back(0);
    for (const auto& n : names) {
      out += n;
      out.push_back(0);
    }
  }
  out.push_back(0);
  if (!ofn->lpstrFile || out.size() > ofn->nMaxFile) {
    // The first character carries the size needed, so the caller can come back with a larger
    // buffer; it is capped at what one WCHAR can hold.
    if (ofn->lpstrFile && ofn->nMaxFile >= 1) ofn->lpstrFile[0] = static_cast<WCHAR>(std::min<size_t>(out.size(), 0xFFFF));
    t_lastError = FNERR_BUFFERTOOSMALL;
    return false;
  }
  std::copy(out.begin(), out.end(), ofn->lpstrFile);
  // Index of the first name in the buffer. Folder "Z:\docs" gives 8 in both forms, since a
  // backslash or a zero follows it; a single file in "Z:\" gives 3, as Join adds no second
  // backslash.
  const size_t offset = names.size() == 1 ? Join(folder, u"").size() : folder.size() + 1;
  ofn->nFileOffset = static_cast<WORD>(offset);
  const size_t dot = names[0].find_last_of(u'.');
  // Index just past the last dot: "a.txt" at offset 8 has its dot at 1, which gives 10. Zero
  // stands for a name without a dot.
  ofn->nFileExtension = static_cast<WORD>(dot == std::u16string::npos ? 0 : offset + dot + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    const size_t n = std::min<size_t>(names[0].size(), ofn->nMaxFileTitle - 1);
    std::copy_n(names[0].data(), n, ofn->lpstrFileTitle);
    ofn->lpstrFileTitle[n] = 0;
  }
  ofn->nFilterIndex = static_cast<DWORD>(st->filter + 1);
  if (!(ofn->Flags & OFN_HIDEREADONLY)) {
    if (IsDlgButtonChecked(dlg, chx1)) ofn->Flags |= OFN_READONLY;
  }
  return true;
}

// Collects what stands between pairs of quotes and ignores what lies outside them. Empty pairs are
// skipped, and a quote without a partner ends the search.
std::vector<std::u16string> SplitQuoted(const std::u16string& text) {
  std::vector<std::u16string> out;
  size_t i = 0;
  while ((i = text.find(u'"', i)) != std::u16string::npos) {
    const size_t end = text.find(u'"', i + 1);
    if (end == std::u16string::npos) break;
    if (end > i + 1) out.push_back(text.substr(i + 1, end - i - 1));
    i = end + 1;
  }
  return out;
}

void TryOk(HWND dlg, FileDialog* st) {
  std::u16string text = Text(GetDlgItem(dlg, edt1));
  while (!text.empty() && text.back() == u' ') text.pop_back();
  while (!text.empty() && text.front() == u' ') text.erase(text.begin());
  // A typed '/' separates folders as '\' does: no file name holds one.
  std::replace(text.begin(), text.end(), u'/', u'\\');
  if (text.empty()) {
    const std::vector<int> sel = SelectedEntries(dlg);
    // With nothing typed, OK on a single selected folder opens it; otherwise the dialog just stays
    // open.
    if (sel.size() == 1 && st->entries[sel[0]].folder) Navigate(dlg, st, Join(st->folder, st->entries[sel[0]].name));
    return;
  }
  std::vector<std::u16string> names;
  if ((st->ofn->Flags & OFN_ALLOWMULTISELECT) && text.front() == u'"') names = SplitQuoted(text);
  // A single quoted name loses its quotes and is then handled like plain text, so patterns,
  // folders and the default extension work for it too.
  if (names.size() <= 1) {
    if (names.size() == 1) text = names[0];
    if (text.find_first_of(u"*?") != std::u16string::npos) {  // a pattern: list by it
      st->typedPattern = text;
      Relist(dlg, st);
      return;
    }
    const std::u16string full = Absolute(text) ? text : Join(st->folder, text);
    // The name of a folder opens it instead of ending the dialog. The field is cleared first, or
    // the next OK would try the same name inside the new folder.
    if (IsFolder(full)) {
      SetDlgItemTextW(dlg, edt1, u"");
      Navigate(dlg, st, full);
      return;
    }
    const size_t cut = full.find_last_of(u'\\');
    // Takes what precedes the last backslash. For "Z:\a.txt" the cut is 2, which gives "Z:"; the
    // next line puts the backslash back, since a bare "Z:" means the drive's current directory.
    std::u16string folder = cut == std::u16string::npos ? st->folder : full.substr(0, std::max<size_t>(cut, 2));
    if (folder.size() == 2) folder += u"\\";
    std::u16string name = cut == std::u16string::npos ? full : full.substr(cut + 1);
    // Added when the name has no dot at all: with "txt", "notes" becomes "notes.txt" while
    // "notes.v2" stays. This comes before the existence checks, so that they and the prompts use
    // the final name.
    if (!st->defExt.empty() && name.find(u'.') == std::u16string::npos) name += u"." + st->defExt;
    names = {name};
    if (!IsFolder(folder)) {
      if (st->ofn->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) {
        Warn(dlg, st, name + u"\nPath does not exist.\nCheck the path and try again.", MB_OK);
        return;
      }
    }
    const std::u16string path = Join(folder, name);
    if (!st->save && (st->ofn->Flags & OFN_FILEMUSTEXIST) && !Exists(path)) {
      Warn(dlg, st, name + u"\nFile not found.\nCheck the file name and try again.", MB_OK);
      return;
    }
    if (st->save && (st->ofn->Flags & OFN_OVERWRITEPROMPT) && Exists(path) &&
        Warn(dlg, st, name + u" already exists.\nDo you want to replace it?", MB_YESNO) != IDYES)
      return;
    // A result that does not fit closes the dialog like a cancel, but WriteResult has already set
    // the error code that tells the two apart.
    if (!WriteResult(dlg, st, folder, names)) {
      EndDialog(dlg, 0);
      return;
    }
  } else {
    if (st->ofn->Flags & OFN_FILEMUSTEXIST) {
      for (const auto& n : names) {
        if (!Exists(Join(st->folder, n))) {
          Warn(dlg, st, n + u"\nFile not found.\nCheck the file name and try again.", MB_OK);
          return;
        }
      }
    }
    if (!WriteResult(dlg, st, st->folder, names)) {
      EndDialog(dlg, 0);
      return;
    }
  }
  // Asked after WriteResult, so the hook can read the chosen path from the record that lpOFN
  // points to.
  if (Notify(dlg, st, CDN_FILEOK)) return;  // the hook keeps the dialog open
  EndDialog(dlg, 1);
}

// Copies as much as fits, with a closing zero, and returns the full size needed including that
// zero. "abc" into a buffer of 2 stores "a" and returns 4, so the caller can see that it was cut.
// A null buffer just asks for the size.
LRESULT CopyReply(const std::u16string& text, WPARAM capacity, LPARAM out) {
  auto* buffer = reinterpret_cast<LPWSTR>(out);
  if (buffer && capacity > 0) {
    const size_t n = std::min<size_t>(text.size(), capacity - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
  }
  return static_cast<LRESULT>(text.size() + 1);
}

// The hook's child dialog: the caller's hook procedure runs as its dialog procedure.
INT_PTR CALLBACK ChildProc(HWND child, UINT msg, WPARAM w, LPARAM l) {
  // WM_INITDIALOG brings the record in its parameter; later messages fetch it from the window
  // property. Messages that arrive before it find null and are left to the default handling.
  auto* ofn = reinterpret_cast<OPENFILENAMEW*>(msg == WM_INITDIALOG ? l : reinterpret_cast<LPARAM>(GetPropW(child, kHookProp)));
  if (msg == WM_INITDIALOG) SetPropW(child, kHookProp, reinterpret_cast<HANDLE>(ofn));
  // `ofn` was read above, so the hook still receives this last message after the property is gone.
  if (msg == WM_NCDESTROY) RemovePropW(child, kHookProp);
  if (!ofn || !(ofn->Flags & OFN_ENABLEHOOK) || !ofn->lpfnHook) return msg == WM_INITDIALOG;
  return static_cast<INT_PTR>(ofn->lpfnHook(child, msg, w, l));
}

const void* ChildTemplate(const OPENFILENAMEW* ofn) {
  // With this flag hInstance holds the template's memory, not a module.
  if (ofn->Flags & OFN_ENABLETEMPLATEHANDLE) return ofn->hInstance;
  if (ofn->Flags & OFN_ENABLETEMPLATE) {
    HRSRC res = FindResourceW(ofn->hInstance, ofn->lpTemplateName, RT_DIALOG);
    HGLOBAL mem = res ? LoadResource(ofn->hInstance, res) : nullptr;
    return mem ? LockResource(mem) : nullptr;
  }
  // A hook without a template still needs a window to receive its messages, so it gets an empty
  // dialog. The vector is static because the pointer returned must outlive the call.
  static const std::vector<BYTE> empty = [] {
    PlatDlgTemplateWriter w;
    w.Dialog(WS_CHILD | DS_CONTROL | DS_3DLOOK, 0, 0, 0, 0, u"");
    return w.take();
  }();
  return empty.data();
}

void MakeChild(HWND dlg, FileDialog* st) {
  const OPENFILENAMEW* ofn = st->ofn;
  if (!(ofn->Flags & (OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_ENABLETEMPLATEHANDLE))) return;
  const void* tmpl = ChildTemplate(ofn);
  if (!tmpl) return;
  st->child = CreateDialogIndirectParamW(ofn->hInstance, static_cast<LPCDLGTEMPLATEW>(tmpl), dlg, ChildProc,
                                         reinterpret_cast<LPARAM>(ofn));
  if (!st->child) return;
  // Below the dialog's own controls; the dialog grows by the child's height.
  RECT client{}, child{}, frame{};
  GetClientRect(dlg, &client);
  GetWindowRect(st->child, &child);
  GetWindowRect(dlg, &frame);
  const int cw = child.right - child.left, ch = child.bottom - child.top;
  // client.bottom was measured before the dialog grows, so the child starts where the dialog's own
  // controls end, and it is at least as wide as the client area.
  SetWindowPos(st->child, nullptr, 0, client.bottom, std::max<int>(cw, client.right), ch, SWP_NOZORDER | SWP_NOACTIVATE);
  // Frame width less client width is what the borders take. With a frame of 460, a client of 450
  // and a child of 500 the dialog becomes 510 wide; a narrower child leaves the width at 460.
  SetWindowPos(dlg, nullptr, 0, 0, std::max<int>(frame.right - frame.left, cw + (frame.right - frame.left) - client.right),
               frame.bottom - frame.top + ch, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(st->child, SW_SHOW);
}

void FillPlaces(HWND dlg, FileDialog* st) {
  static const struct {
    int csidl;
    const char16_t* name;
  } kPlaces[] = {{-1, u"Home"}, {CSIDL_DESKTOPDIRECTORY, u"Desktop"}, {CSIDL_PERSONAL, u"Documents"}, {CSIDL_MYMUSIC, u"Music"}};
  HWND list = GetDlgItem(dlg, lst2);
  for (const auto& p : kPlaces) {
    std::u16string path;
    if (p.csidl < 0) {
      if (const char* home = std::getenv("HOME")) path = Plat_LinuxToWinPath(home);
    } else {
      WCHAR buffer[MAX_PATH] = {};
      if (SUCCEEDED(SHGetFolderPathW(nullptr, p.csidl, nullptr, 0, buffer))) path = buffer;
    }
    // A place that can't be found is left out of both the list box and `places`, so their indexes
    // stay equal. That also needs the list box to be unsorted, as MainTemplate creates it.
    if (path.empty() || !IsFolder(path)) continue;
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.name));
    st->places.push_back(path);
  }
}

void Init(HWND dlg, FileDialog* st) {
  OPENFILENAMEW* ofn = st->ofn;
  st->filters = ParseFilters(ofn->lpstrFilter);
  // The record counts filters from 1; 0 or a number past the last filter selects the first one.
  st->filter = ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= st->filters.size() ? static_cast<int>(ofn->nFilterIndex) - 1 : 0;
  if (ofn->lpstrDefExt) st->defExt = ofn->lpstrDefExt;
  HWND types = GetDlgItem(dlg, cmb1);
  for (const Filter& f : st->filters) SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.name.c_str()));
  SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(st->filter), 0);
  HWND list = GetDlgItem(dlg, lst1);
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT | LVCF_WIDTH;
  col.pszText = const_cast<LPWSTR>(u"Name");
  col.cx = 260;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
  col.pszText = const_cast<LPWSTR>(u"Type");
  col.cx = 70;
  SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&col));
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  FillPlaces(dlg, st);
  // The first folder: the initial name's own, the initial folder, else the process's current one.
  std::u16string initialName = ofn->lpstrFile ? std::u16string(ofn->lpstrFile) : std::u16string();
  std::u16string folder;
  if (Absolute(initialName)) {
    const size_t cut = initialName.find_last_of(u'\\');
    // Keeping at least three characters preserves a root's backslash: "Z:\a.txt" has its cut at 2
    // and gives "Z:\" and "a.txt". If the folder does not exist, the whole path stays in the name
    // field and the next choice of folder applies.
    if (cut != std::u16string::npos && IsFolder(initialName.substr(0, std::max<size_t>(cut, 3)))) {
      folder = initialName.substr(0, std::max<size_t>(cut, 3));
      initialName = initialName.substr(cut + 1);
    }
  }
  if (folder.empty() && ofn->lpstrInitialDir && IsFolder(ofn->lpstrInitialDir)) folder = ofn->lpstrInitialDir;
  if (folder.empty()) {
    WCHAR current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    folder = current;
  }
  SetDlgItemTextW(dlg, edt1, initialName.c_str());
  if (ofn->Flags & OFN_HIDEREADONLY) ShowWindow(GetDlgItem(dlg, chx1), SW_HIDE);
  else CheckDlgButton(dlg, chx1, (ofn->Flags & OFN_READONLY) ? BST_CHECKED : BST_UNCHECKED);
  if (!(ofn->Flags & OFN_SHOWHELP)) ShowWindow(GetDlgItem(dlg, pshHelp), SW_HIDE);
  // The child has to exist before the notices at the end, or the hook would miss CDN_INITDONE and
  // the first CDN_FOLDERCHANGE.
  MakeChild(dlg, st);
  st->folder = folder;
  SetDlgItemTextW(dlg, stc1, folder.c_str());
  Relist(dlg, st);
  Notify(dlg, st, CDN_INITDONE);
  Notify(dlg, st, CDN_FOLDERCHANGE);
}

INT_PTR CALLBACK DialogProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
  FileDialog* st = StateOf(dlg);
  if (msg == WM_INITDIALOG) {
    st = reinterpret_cast<FileDialog*>(l);
    // Stored before Init runs, because Init creates the hook's child, and its CDM messages to this
    // window need the state.
    SetWindowLongPtrW(dlg, DWLP_USER, l);
    Init(dlg, st);
    SetFocus(GetDlgItem(dlg, edt1));
    // FALSE tells the dialog manager that the focus has been set here and must not be moved to the
    // first control.
    return FALSE;
  }
  if (!st) return FALSE;
  // A dialog procedure's return value just says whether the message was handled; the answer itself
  // travels in DWLP_MSGRESULT.
  auto reply = [&](LRESULT r) {
    SetWindowLongPtrW(dlg, DWLP_MSGRESULT, r);
    return TRUE;
  };
  switch (msg) {
    case WM_COMMAND:
      switch (LOWORD(w)) {
        case IDOK: TryOk(dlg, st); return TRUE;
        case IDCANCEL: EndDialog(dlg, 0); return TRUE;
        case pshHelp: Notify(dlg, st, CDN_HELP); return TRUE;
        case ctlUp: Navigate(dlg, st, ParentOf(st->folder)); return TRUE;
        case cmb1:
          if (HIWORD(w) == CBN_SELCHANGE) {
            const LRESULT i = SendDlgItemMessageW(dlg, cmb1, CB_GETCURSEL, 0, 0);
            if (i >= 0) {
              st->filter = static_cast<int>(i);
              // A pattern typed earlier would otherwise go on overriding the newly chosen filter.
              st->typedPattern.clear();
              // Updated before CDN_TYPECHANGE is sent, so the hook reads the new filter number
              // from the record.
              st->ofn->nFilterIndex = static_cast<DWORD>(i + 1);
              Relist(dlg, st);
              Notify(dlg, st, CDN_TYPECHANGE);
            }
          }
          return TRUE;
        case lst2:
          if (HIWORD(w) == LBN_SELCHANGE) {
            const LRESULT i = SendDlgItemMessageW(dlg, lst2, LB_GETCURSEL, 0, 0);
            if (i >= 0 && i < static_cast<LRESULT>(st->places.size())) Navigate(dlg, st, st->places[static_cast<size_t>(i)]);
          }
          return TRUE;
        default: return FALSE;
      }
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMHDR*>(l);
      if (nm->idFrom != lst1) return FALSE;
      if (nm->code == LVN_ITEMCHANGED) {
        auto* lv = reinterpret_cast<NMLISTVIEW*>(l);
        // The notice also reports other state changes, such as focus; the exclusive or lets
        // through those where the selected bit flipped.
        if ((lv->uNewState ^ lv->uOldState) & LVIS_SELECTED) SelectionChanged(dlg, st);
      } else if (nm->code == LVN_ITEMACTIVATE) {
        auto* act = reinterpret_cast<NMITEMACTIVATE*>(l);
        if (act->iItem >= 0 && act->iItem < static_cast<int>(st->entries.size())) {
          // A folder is opened by its row, but a file goes through TryOk, which reads the name
          // field that SelectionChanged fills.
          if (st->entries[act->iItem].folder) Navigate(dlg, st, Join(st->folder, st->entries[act->iItem].name));
          else TryOk(dlg, st);
        }
      }
      return TRUE;
    }
    case CDM_GETFOLDERPATH: return reply(CopyReply(st->folder, w, l));
    case CDM_GETSPEC: return reply(CopyReply(Text(GetDlgItem(dlg, edt1)), w, l));
    case CDM_GETFILEPATH: {
      const std::u16string name = Text(GetDlgItem(dlg, edt1));
      return reply(CopyReply(Absolute(name) ? name : Join(st->folder, name), w, l));
    }
    case CDM_SETCONTROLTEXT: SetDlgItemTextW(dlg, static_cast<int>(w), reinterpret_cast<LPCWSTR>(l)); return reply(0);
    case CDM_HIDECONTROL: ShowWindow(GetDlgItem(dlg, static_cast<int>(w)), SW_HIDE); return reply(0);
    case CDM_SETDEFEXT:
      st->defExt = l ? reinterpret_cast<LPCWSTR>(l) : u"";
      return reply(0);
    default: return FALSE;
  }
}

std::vector<BYTE> MainTemplate(const OPENFILENAMEW* ofn, bool save, const std::u16string& caption) {
  PlatDlgTemplateWriter w;
  const DWORD frame = (ofn->Flags & OFN_ENABLESIZING) ? WS_THICKFRAME : DS_MODALFRAME;
  // The 13 must equal the number of controls written below, because a reader of the template uses
  // it to know how many items follow. Positions and sizes are in dialog units.
  w.Dialog(WS_POPUP | WS_CAPTION | WS_SYSMENU | frame | DS_3DLOOK | WS_CLIPCHILDREN, 0, 13, 300, 196, caption.c_str());
  w.Control(0x0082, 0, 7, 8, 40, 8, stc4, u"Look &in:");
  w.Control(0x0082, SS_LEFTNOWORDWRAP, 50, 8, 190, 8, stc1, u"");
  w.Button(0, 246, 5, 46, 13, ctlUp, u"&Up");
  w.Control(0x0083, WS_BORDER | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 7, 22, 56, 122, lst2, u"");
  const DWORD single = (ofn->Flags & OFN_ALLOWMULTISELECT) ? 0 : LVS_SINGLESEL;
  w.Control(u"SysListView32", WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | single, 68, 22, 224, 122,
            lst1, u"");
  w.Control(0x0082, 0, 68, 152, 50, 8, stc3, u"File &name:");
  w.Control(0x0081, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 120, 150, 118, 12, edt1, u"");
  w.Control(0x0082, 0, 68, 168, 50, 8, stc2, u"Files of &type:");
  // For a drop-down combo box the height of 80 includes the opened list, not just the closed
  // field.
  w.Control(0x0085, WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 120, 166, 118, 80, cmb1, u"");
  w.Button(BS_AUTOCHECKBOX, 120, 182, 118, 10, chx1, u"Open as &read-only");
  w.Button(BS_DEFPUSHBUTTON, 244, 149, 48, 14, IDOK, save ? u"&Save" : u"&Open");
  w.Button(0, 244, 165, 48, 14, IDCANCEL, u"Cancel");
  w.Button(0, 244, 181, 48, 14, pshHelp, u"&Help");
  return w.take();
}

BOOL Run(LPOPENFILENAMEW ofn, bool save) {
  t_lastError = 0;
  // Accepts the shorter record that ends before pvReserved, so callers built with the smaller
  // structure still work.
  if (!ofn || ofn->lStructSize < offsetof(OPENFILENAMEW, pvReserved)) {
    t_lastError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  // Looked up before the dialog is shown, so a missing template is reported as an error; MakeChild
  // would just go on without a child.
  if ((ofn->Flags & OFN_ENABLETEMPLATE) && !ChildTemplate(ofn)) {
    t_lastError = CDERR_FINDRESFAILURE;
    return FALSE;
  }
  FileDialog st;
  st.ofn = ofn;
  st.save = save;
  const std::u16string caption = Caption(&st);
  std::vector<BYTE> tmpl = MainTemplate(ofn, save, caption);
  // The call is modal, so `st` on this stack frame outlives the window that points to it.
  const INT_PTR r = PlatRunModalDialog(nullptr, tmpl.data(), tmpl.size(), ofn->hwndOwner, DialogProc,
                                       reinterpret_cast<LPARAM>(&st), false);
  if (r < 0) t_lastError = CDERR_DIALOGFAILURE;
  // TryOk closes with 1 and a cancel with 0. A plain cancel returns FALSE with the error code
  // still 0, which is how callers tell it from a failure.
  return r == 1;
}

}  // namespace

extern "C" BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) { return Run(ofn, false); }
extern "C" BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) { return Run(ofn, true); }
extern "C" DWORD CommDlgExtendedError() { return t_lastError; }
