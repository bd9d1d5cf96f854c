// The folder browser: a modal dialog with a folder tree whose branches are
// read when first opened, an optional name field (BIF_EDITBOX) and OK and
// Cancel. The caller's callback hears BFFM_INITIALIZED, BFFM_SELCHANGED and
// BFFM_VALIDATEFAILEDW and may answer with BFFM_SETSELECTIONW,
// BFFM_SETSTATUSTEXTW, BFFM_ENABLEOK and BFFM_SETOKTEXT.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/fileattr.h"
#include "platform/files/findfile.h"
#include "platform/files/pathmap.h"
#include "platform/files/shellfolder.h"
#include "platform/files/volume.h"
#include "platform/shell/browsefolder.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "platform/window/dialog_internal.h"
#include "platform/window/dlgtemplate_writer.h"
#include "platform/window/treeview.h"

namespace {

// What a tree item stands for. Desktop and Computer are made-up places whose children come from
// HOME and from the drive letters; Folder is a real directory. BffChildrenOf, BffIdListOf and
// BffHasPath each switch on this, so a new kind needs a case in all three.
enum class BffKind { Desktop, Computer, Folder };

// The data behind one tree item. listed turns true when the item's children have been read, so a
// branch is filled once and a later change on disk does not show while the dialog is open.
struct BffNode {
  BffKind kind = BffKind::Folder;
  std::u16string path;  // folders only; a drive's root keeps its '\'
  std::u16string name;
  bool listed = false;
};

// State of one running dialog. It lives on the stack of SHBrowseForFolderW and is reached through
// DWLP_USER. The nodes are held by pointer because BffList keeps using a node while BffInsert
// appends more; plain values would move when the vector grows.
struct BffDialog {
  BROWSEINFOW* info = nullptr;
  std::vector<std::unique_ptr<BffNode>> nodes;  // a tree item's lParam is its index here
  HTREEITEM selected = nullptr;
  // Stays null on Cancel. Nothing here frees it: it passes to the caller of SHBrowseForFolderW.
  PIDLIST_ABSOLUTE result = nullptr;
  bool initialised = false;  // the callback hears of selections only after BFFM_INITIALIZED
};

constexpr int kBffMargin = 7;  // dialog units
constexpr int kBffButtonWidth = 50;
constexpr int kBffButtonHeight = 14;

// Null until WM_INITDIALOG has stored the pointer, which is why BffProc ignores messages that come
// earlier.
BffDialog* BffStateOf(HWND dlg) { return reinterpret_cast<BffDialog*>(GetWindowLongPtrW(dlg, DWLP_USER)); }

bool BffIsFolder(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A drive's root already ends in '\', so "Z:\" and "Music" give "Z:\Music" and not a doubled
// separator.
std::u16string BffJoin(const std::u16string& folder, const std::u16string& name) {
  if (!folder.empty() && folder.back() == u'\\') return folder + name;
  return folder + u'\\' + name;
}

// Without a closing '\', except at a drive's root ("Z:\").
std::u16string BffTrim(std::u16string path) {
  while (path.size() > 3 && path.back() == u'\\') path.pop_back();
  // A bare drive such as "Z:" becomes "Z:\", the form in which BffChildrenOf stores drive roots,
  // so that the two compare equal.
  if (path.size() == 2 && path[1] == u':') path += u'\\';
  return path;
}

// "Z:\Music\Kits\" gives "Kits"; a drive's root has no last part and comes back whole as "Z:\".
std::u16string BffLastName(const std::u16string& path) {
  const std::u16string trimmed = BffTrim(path);
  if (trimmed.size() <= 3) return trimmed;
  const size_t cut = trimmed.find_last_of(u'\\');
  return cut == std::u16string::npos ? trimmed : trimmed.substr(cut + 1);
}

// `path` is `folder` or lies below it.
bool BffWithin(const std::u16string& folder, const std::u16string& path) {
  // The comparison is exact, including upper and lower case, so a path spelled in another case is
  // not found in the tree.
  if (folder.empty() || path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  // A bare prefix is not enough: "Z:\Mus" must not hold "Z:\Music", and there the character after
  // the prefix is 'i', not '\'. A root that ends in '\' has its separator inside the prefix
  // already.
  return path.size() == folder.size() || folder.back() == u'\\' || path[folder.size()] == u'\\';
}

// Asks the tree for the item's lParam and uses it as an index into nodes. Null for no item, an
// item the tree does not know or an index out of range, so callers must check.
BffNode* BffNodeOf(HWND tree, BffDialog* st, HTREEITEM item) {
  if (!item) return nullptr;
  TVITEMW it{};
  it.mask = TVIF_PARAM | TVIF_HANDLE;
  it.hItem = item;
  if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return nullptr;
  const auto index = static_cast<size_t>(it.lParam);
  return index < st->nodes.size() ? st->nodes[index].get() : nullptr;
}

// The node is stored first, because its index becomes the item's lParam and its name is the text
// handed to the tree. Nodes are only ever appended; removing one would shift the indices that
// other items carry.
HTREEITEM BffInsert(HWND tree, BffDialog* st, HTREEITEM parent, BffNode node) {
  st->nodes.push_back(std::make_unique<BffNode>(std::move(node)));
  TVINSERTSTRUCTW ins{};
  ins.hParent = parent;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
  ins.item.pszText = const_cast<LPWSTR>(st->nodes.back()->name.c_str());
  ins.item.lParam = static_cast<LPARAM>(st->nodes.size() - 1);
  ins.item.cChildren = 1;  // told otherwise when the branch is read and found empty
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
}

// Reads one level of folders, sorted by name without regard to case. A folder that cannot be read
// gives an empty list, and so looks the same as one without subfolders.
std::vector<BffNode> BffSubfolders(const std::u16string& folder) {
  std::vector<BffNode> out;
  WIN32_FIND_DATAW fd{};
  HANDLE find = FindFirstFileW(BffJoin(folder, u"*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    const std::u16string name = fd.cFileName;
    // Dot folders are the desktop's hidden ones.
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.empty() || name[0] == u'.') continue;
    out.push_back(BffNode{BffKind::Folder, BffJoin(folder, name), name, false});
  } while (FindNextFileW(find, &fd));
  FindClose(find);
  std::sort(out.begin(), out.end(),
            [](const BffNode& a, const BffNode& b) { return lstrcmpiW(a.name.c_str(), b.name.c_str()) < 0; });
  return out;
}

// Works out the children without touching the tree. Home is listed ahead of Computer and only when
// HOME is set and names an existing folder.
std::vector<BffNode> BffChildrenOf(const BffNode& node) {
  std::vector<BffNode> out;
  switch (node.kind) {
    case BffKind::Desktop:
      if (const char* home = std::getenv("HOME")) {
        const std::u16string path = Plat_LinuxToWinPath(home);
        if (BffIsFolder(path)) out.push_back(BffNode{BffKind::Folder, BffTrim(path), u"Home", false});
      }
      out.push_back(BffNode{BffKind::Computer, u"", u"Computer", false});
      break;
    case BffKind::Computer: {
      const DWORD drives = GetLogicalDrives();
      for (int letter = 0; letter < 26; ++letter) {
        // Bit 0 stands for A:, bit 1 for B: and so on, so a mask of 4 yields only "C:\".
        if (!(drives & (1U << letter))) continue;
        const std::u16string root{static_cast<char16_t>(u'A' + letter), u':', u'\\'};
        out.push_back(BffNode{BffKind::Folder, root, root, false});
      }
      break;
    }
    case BffKind::Folder: out = BffSubfolders(node.path); break;
  }
  return out;
}

// Reads a branch the first time it opens; a branch with nothing below loses its button.
void BffList(HWND tree, BffDialog* st, HTREEITEM item) {
  BffNode* node = BffNodeOf(tree, st, item);
  if (!node || node->listed) return;
  // Set before the children are read, so a second call for the same item returns at once instead
  // of adding them twice. Both expanding a branch and BffFindPath come here.
  node->listed = true;
  const std::vector<BffNode> kids = BffChildrenOf(*node);
  for (const BffNode& kid : kids) BffInsert(tree, st, item, kid);
  // BffInsert gave the item a button on the assumption that it has children; now that none were
  // found the button is taken away.
  if (kids.empty()) {
    TVITEMW it{};
    it.mask = TVIF_HANDLE | TVIF_CHILDREN;
    it.hItem = item;
    it.cChildren = 0;
    SendMessageW(tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
}

HTREEITEM BffChild(HWND tree, HTREEITEM item, UINT which) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, which, reinterpret_cast<LPARAM>(item)));
}

// The item for a path: opens branches down from the top item and stops at
// the deepest folder that holds the path.
HTREEITEM BffFindPath(HWND tree, BffDialog* st, const std::u16string& rawPath) {
  // Node paths are stored trimmed, so the wanted path must be trimmed too or the equality test
  // below would miss it.
  const std::u16string path = BffTrim(rawPath);
  HTREEITEM at = BffChild(tree, nullptr, TVGN_ROOT);
  HTREEITEM best = nullptr;
  while (at) {
    BffNode* node = BffNodeOf(tree, st, at);
    if (node && node->kind == BffKind::Folder) {
      // Children are chosen only if they hold the path, so this ends the search just when the top
      // item is itself a folder elsewhere; best is still null then and the selection stays as it
      // is.
      if (!BffWithin(node->path, path)) return best;
      best = at;
      if (node->path == path) return best;
    }
    // The children must be in the tree before they can be walked; this reads them even though the
    // branch has not been opened on screen.
    BffList(tree, st, at);
    HTREEITEM next = nullptr;
    size_t nextLength = 0;
    HTREEITEM computer = nullptr;
    for (HTREEITEM kid = BffChild(tree, at, TVGN_CHILD); kid; kid = BffChild(tree, kid, TVGN_NEXT)) {
      BffNode* k = BffNodeOf(tree, st, kid);
      if (!k) continue;
      if (k->kind == BffKind::Computer) computer = kid;
      // The longest matching folder wins. Computer has no path to compare and is only the
      // fallback, so a path below the home folder is found under Home and any other one through
      // its drive.
      if (k->kind == BffKind::Folder && BffWithin(k->path, path) && k->path.size() > nextLength) {
        next = kid;
        nextLength = k->path.size();
      }
    }
    // For "Z:\Music\Kits" outside Home the walk goes Desktop, Computer, "Z:\", "Z:\Music",
    // "Z:\Music\Kits". If Kits does not exist, neither next nor computer is set at "Z:\Music", the
    // loop ends and that folder is the answer.
    at = next ? next : computer;
  }
  return best;
}

// Only moves the tree's highlight. The rest follows from the TVN_SELCHANGEDW that the tree sends
// back, which BffProc hands to BffSelectionChanged. A null item, as from a failed BffFindPath,
// changes nothing.
void BffSelect(HWND dlg, HTREEITEM item) {
  if (!item) return;
  HWND tree = GetDlgItem(dlg, PLAT_BFF_TREE);
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
}

// Makes a new id list that the caller must free with ILFree or pass on. It stays null when the
// lookup fails.
PIDLIST_ABSOLUTE BffIdListOf(const BffNode& node) {
  PIDLIST_ABSOLUTE out = nullptr;
  switch (node.kind) {
    case BffKind::Desktop: SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &out); break;
    case BffKind::Computer: SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &out); break;
    case BffKind::Folder: out = Plat_IdListFromPath(node.path.c_str()); break;
  }
  return out;
}

// The callback is optional; without one the answer is 0, which BffOk takes as leave to close after
// a failed validation.
int BffCall(HWND dlg, BffDialog* st, UINT msg, LPARAM l) {
  return st->info->lpfn ? st->info->lpfn(dlg, msg, l, st->info->lParam) : 0;
}

// Decides whether OK is allowed under BIF_RETURNONLYFSDIRS. Folders qualify, Computer does not,
// and Desktop does only if its id list turns into a path.
bool BffHasPath(const BffNode* node) {
  if (!node) return false;
  if (node->kind == BffKind::Folder) return true;
  if (node->kind != BffKind::Desktop) return false;
  WCHAR path[MAX_PATH] = {};
  PIDLIST_ABSOLUTE list = BffIdListOf(*node);
  const bool has = SHGetPathFromIDListW(list, path);
  ILFree(list);
  return has;
}

// Brings the name field, the OK button and the callback in line with a new selection.
void BffSelectionChanged(HWND dlg, BffDialog* st, HTREEITEM item) {
  st->selected = item;
  BffNode* node = BffNodeOf(GetDlgItem(dlg, PLAT_BFF_TREE), st, item);
  if (!node) return;
  SetDlgItemTextW(dlg, PLAT_BFF_EDIT, node->name.c_str());
  // This comes before the callback is told, so a BFFM_ENABLEOK sent from the callback has the last
  // word.
  if (st->info->ulFlags & BIF_RETURNONLYFSDIRS) EnableWindow(GetDlgItem(dlg, IDOK), BffHasPath(node));
  if (!st->initialised) return;
  PIDLIST_ABSOLUTE list = BffIdListOf(*node);
  BffCall(dlg, st, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(list));
  // The list is lent to the callback only for the length of the call; a callback that wants to
  // keep it must copy it.
  ILFree(list);
}

// The buffer has one extra character for the closing zero; the resize then cuts the string to the
// length really copied.
std::u16string BffText(HWND w) {
  std::u16string s(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, u'\0');
  s.resize(static_cast<size_t>(GetWindowTextW(w, s.data(), static_cast<int>(s.size()))));
  return s;
}

// The one way out of the dialog, for OK, Cancel and a refused name alike. It takes over list, and
// a null list means nothing was chosen.
void BffFinish(HWND dlg, BffDialog* st, PIDLIST_ABSOLUTE list, const std::u16string& name) {
  st->result = list;
  if (st->info->pszDisplayName) {
    // The caller's buffer is taken to hold MAX_PATH characters, so a longer name is cut to
    // MAX_PATH - 1 to leave room for the closing zero.
    const size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
    std::copy_n(name.c_str(), n, st->info->pszDisplayName);
    st->info->pszDisplayName[n] = 0;
  }
  st->info->iImage = 0;
  EndDialog(dlg, list ? 1 : 0);
}

// OK: the highlighted folder, or with a name field the folder typed there
// (absolute, or below the highlighted one). A typed name that is no folder
// is refused through the callback when BIF_VALIDATE asks for it.
void BffOk(HWND dlg, BffDialog* st) {
  HWND tree = GetDlgItem(dlg, PLAT_BFF_TREE);
  BffNode* node = BffNodeOf(tree, st, st->selected);
  // IDOK can arrive while the button is disabled, for instance from the Enter key, so the button's
  // state is checked again here.
  if (!IsWindowEnabled(GetDlgItem(dlg, IDOK))) return;
  const UINT flags = st->info->ulFlags;
  if (flags & BIF_EDITBOX) {
    const std::u16string typed = BffText(GetDlgItem(dlg, PLAT_BFF_EDIT));
    // Selecting an item copies its name into the field, so equal text means the user typed nothing
    // new and the highlighted item counts.
    if (!node || typed != node->name) {
      const bool absolute = typed.size() >= 2 && typed[1] == u':';
      // With "Z:\Music" highlighted, "Kits" becomes "Z:\Music\Kits", while "Z:" becomes "Z:\".
      // Below Desktop or Computer there is no folder to join to, and the text is used as typed.
      const std::u16string candidate =
          absolute ? BffTrim(typed) : (node && node->kind == BffKind::Folder ? BffJoin(node->path, typed) : typed);
      if (!typed.empty() && BffIsFolder(candidate)) {
        BffFinish(dlg, st, Plat_IdListFromPath(candidate.c_str()), BffLastName(candidate));
        return;
      }
      // A nonzero answer keeps the dialog open for another try; 0 closes it without a result.
      // Without BIF_VALIDATE the typed text is dropped and the highlighted item is returned
      // instead.
      if (flags & BIF_VALIDATE) {
        if (BffCall(dlg, st, BFFM_VALIDATEFAILEDW, reinterpret_cast<LPARAM>(typed.c_str())) == 0)
          BffFinish(dlg, st, nullptr, u"");
        return;
      }
    }
  }
  if (!node) return;
  if ((flags & BIF_RETURNONLYFSDIRS) && !BffHasPath(node)) return;
  BffFinish(dlg, st, BffIdListOf(*node), node->name);
}

// Places the controls for the dialog's size: the tree takes what the fixed
// lines leave.
void BffLayout(HWND dlg, BffDialog* st) {
  RECT client{};
  GetClientRect(dlg, &client);
  // MapDialogRect scales right by the font's width and bottom by its height, so each of these
  // rectangles carries one horizontal and one vertical measure to convert.
  RECT unit{0, 0, kBffMargin, kBffButtonHeight};
  MapDialogRect(dlg, &unit);
  RECT buttonUnit{0, 0, kBffButtonWidth, 12};
  MapDialogRect(dlg, &buttonUnit);
  const int m = unit.right, line = buttonUnit.bottom, bh = unit.bottom, bw = buttonUnit.right;
  const int width = std::max<int>(0, client.right - 2 * m);
  int y = m;
  auto place = [&](int id, int x, int top, int cx, int cy) {
    SetWindowPos(GetDlgItem(dlg, id), nullptr, x, top, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  place(PLAT_BFF_TITLE, m, y, width, 2 * line);
  y += 2 * line;
  if (IsWindowVisible(GetDlgItem(dlg, PLAT_BFF_STATUS))) {
    place(PLAT_BFF_STATUS, m, y, width, line);
    y += line + m / 2;
  }
  // From here the layout works upwards from the lower edge. With m 10, bh 24 and bw 80 in a 400 by
  // 400 client area, the buttons stand at y 366, OK at x 225 and Cancel at x 310; a name field
  // then goes to y 332.
  int bottom = client.bottom - m - bh;
  place(IDOK, client.right - m - 2 * bw - m / 2, bottom, bw, bh);
  place(IDCANCEL, client.right - m - bw, bottom, bw, bh);
  bottom -= m;
  if (st->info->ulFlags & BIF_EDITBOX) {
    bottom -= bh;
    place(PLAT_BFF_EDIT, m, bottom, width, bh);
    bottom -= m / 2;
  }
  // The tree keeps at least one line of height, so a very small dialog makes it overlap the other
  // controls rather than get a negative size.
  place(PLAT_BFF_TREE, m, y, width, std::max(line, bottom - y));
}

void BffInit(HWND dlg, BffDialog* st) {
  BROWSEINFOW* info = st->info;
  SetDlgItemTextW(dlg, PLAT_BFF_TITLE, info->lpszTitle ? info->lpszTitle : u"");
  // The status line belongs to the old dialog style only; BIF_NEWDIALOGSTYLE hides it even when
  // BIF_STATUSTEXT is set.
  const bool status = (info->ulFlags & BIF_STATUSTEXT) && !(info->ulFlags & BIF_NEWDIALOGSTYLE);
  ShowWindow(GetDlgItem(dlg, PLAT_BFF_STATUS), status ? SW_SHOWNA : SW_HIDE);
  ShowWindow(GetDlgItem(dlg, PLAT_BFF_EDIT), (info->ulFlags & BIF_EDITBOX) ? SW_SHOWNA : SW_HIDE);
  BffLayout(dlg, st);
  BffNode top{BffKind::Desktop, u"", u"Desktop", false};
  WCHAR rootPath[MAX_PATH] = {};
  // Chooses the top item: Computer, a folder, or Desktop when there is no root, the root list
  // begins with a zero byte or it has no path.
  if (info->pidlRoot && Plat_IdListIsComputer(info->pidlRoot)) {
    top = BffNode{BffKind::Computer, u"", u"Computer", false};
  } else if (info->pidlRoot && reinterpret_cast<const BYTE*>(info->pidlRoot)[0] != 0 &&
             SHGetPathFromIDListW(info->pidlRoot, rootPath)) {
    top = BffNode{BffKind::Folder, BffTrim(rootPath), BffLastName(rootPath), false};
  }
  HWND tree = GetDlgItem(dlg, PLAT_BFF_TREE);
  HTREEITEM root = BffInsert(tree, st, TVI_ROOT, top);
  // Expanding makes the tree send TVN_ITEMEXPANDINGW, and that is what fills the first level
  // through BffList.
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
  BffSelect(dlg, root);
  // Must be set before BFFM_INITIALIZED goes out: a callback that answers with BFFM_SETSELECTIONW
  // then hears BFFM_SELCHANGED for its own choice. The selection of the top item just above stays
  // silent.
  st->initialised = true;
  const HTREEITEM before = st->selected;
  BffCall(dlg, st, BFFM_INITIALIZED, 0);
  // The first selection is announced unless the callback already moved it.
  if (st->selected == before) BffSelectionChanged(dlg, st, st->selected);
}

INT_PTR CALLBACK BffProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
  BffDialog* st = BffStateOf(dlg);
  if (msg == WM_INITDIALOG) {
    st = reinterpret_cast<BffDialog*>(l);
    // Stored before BffInit runs, because the tree's notifications during it come back to this
    // procedure and need the state.
    SetWindowLongPtrW(dlg, DWLP_USER, l);
    BffInit(dlg, st);
    SetFocus(GetDlgItem(dlg, PLAT_BFF_TREE));
    return FALSE;
  }
  if (!st) return FALSE;
  HWND tree = GetDlgItem(dlg, PLAT_BFF_TREE);
  switch (msg) {
    case WM_SIZE: BffLayout(dlg, st); return TRUE;
    case WM_COMMAND:
      if (LOWORD(w) == IDOK) BffOk(dlg, st);
      else if (LOWORD(w) == IDCANCEL) BffFinish(dlg, st, nullptr, u"");
      return TRUE;
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMTREEVIEWW*>(l);
      if (nm->hdr.idFrom != PLAT_BFF_TREE) return FALSE;
      // The code is tested before action is read, since other notifications from the tree need not
      // carry the NMTREEVIEWW fields.
      if (nm->hdr.code == TVN_ITEMEXPANDINGW && (nm->action & TVE_EXPAND)) BffList(tree, st, nm->itemNew.hItem);
      else if (nm->hdr.code == TVN_SELCHANGEDW) BffSelectionChanged(dlg, st, nm->itemNew.hItem);
      SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 0);
      return TRUE;
    }
    case BFFM_SETSELECTIONW: {
      // A nonzero w says that l is a path string, zero that it is an id list.
      if (w) {
        if (l) BffSelect(dlg, BffFindPath(tree, st, reinterpret_cast<LPCWSTR>(l)));
      } else {
        WCHAR path[MAX_PATH] = {};
        const auto* list = reinterpret_cast<PCIDLIST_ABSOLUTE>(l);
        if (SHGetPathFromIDListW(list, path)) BffSelect(dlg, BffFindPath(tree, st, path));
      }
      return TRUE;
    }
    case BFFM_SETSTATUSTEXTW: SetDlgItemTextW(dlg, PLAT_BFF_STATUS, l ? reinterpret_cast<LPCWSTR>(l) : u""); return TRUE;
    case BFFM_ENABLEOK: EnableWindow(GetDlgItem(dlg, IDOK), l != 0); return TRUE;
    case BFFM_SETOKTEXT: SetDlgItemTextW(dlg, IDOK, l ? reinterpret_cast<LPCWSTR>(l) : u"OK"); return TRUE;
    default: return FALSE;
  }
}

// Builds the dialog template in memory. Sizes are in dialog units; BffLayout arranges the controls
// anew at the start and at each WM_SIZE, which the resizable frame of BIF_NEWDIALOGSTYLE makes
// possible.
std::vector<BYTE> BffTemplate(const BROWSEINFOW* info) {
  PlatDlgTemplateWriter w;
  const DWORD frame = (info->ulFlags & BIF_NEWDIALOGSTYLE) ? WS_THICKFRAME : DS_MODALFRAME;
  w.Dialog(WS_POPUP | WS_CAPTION | WS_SYSMENU | frame | DS_3DLOOK | WS_CLIPCHILDREN, 0, 6, 226, 230,
           u"Browse for Folder");
  w.Control(0x0082, SS_LEFT, 7, 7, 212, 16, PLAT_BFF_TITLE, u"");
  w.Control(0x0082, SS_LEFTNOWORDWRAP, 7, 25, 212, 8, PLAT_BFF_STATUS, u"");
  w.Control(u"SysTreeView32",
            WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS |
                TVS_DISABLEDRAGDROP,
            7, 36, 212, 150, PLAT_BFF_TREE, u"");
  w.Control(0x0081, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 7, 190, 212, 13, PLAT_BFF_EDIT, u"");
  w.Button(BS_DEFPUSHBUTTON, 112, 209, 50, 14, IDOK, u"OK");
  w.Button(0, 169, 209, 50, 14, IDCANCEL, u"Cancel");
  return w.take();
}

}  // namespace

extern "C" PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info) {
  if (!info) return nullptr;
  // The state may live on the stack because the modal call returns only after the dialog has
  // ended.
  BffDialog st;
  st.info = info;
  std::vector<BYTE> tmpl = BffTemplate(info);
  PlatRunModalDialog(nullptr, tmpl.data(), tmpl.size(), info->hwndOwner, BffProc, reinterpret_cast<LPARAM>(&st), false);
  return st.result;
}
