// The explorer's address bar (pane 2): an extended combo box over the file
// list that shows the top-level places and the folders down to the one
// shown, and takes a typed folder, drive, network path, relative name or
// wildcard filter.
#include "platform/window/comboboxex.h"
#include "tarnk/browse/explorer/expwindow_internal.h"

namespace tarnexp {

namespace {

// Keeps a combo box in step with the tree and turns what the user picks or types into a tree path.
// Exp_AddressShowTreeItem rebuilds the entries from the tree nodes and hands the deepest one to
// Exp_AddressSelect. A picked entry becomes a path through Exp_EntryPath, while typed text is
// split into folder and filter by Exp_AddressTyped and resolved by Exp_GoToTyped. Each entry
// carries a heap copy of its tree name in lParam, so entries must leave through Exp_ClearEntries,
// also before the window is destroyed.
constexpr int kExpAddressId = 2, kExpAddressDropHeight = 230;
constexpr int kExpTypedChars = 260;

// Kept once for every explorer of the process.
bool g_expAddressCancelled = false;
// Index the closed or accepted list last stood on. While it is still -1, restoring it leaves the
// combo box without a selection.
int g_expAddressAccepted = -1;

// Gathered in full before the combo box is touched, because Exp_AddressShowTreeItem inserts into
// the middle of the order and compares by `name`, not by `text`.
struct ExpAddressEntry {
  std::u16string text;  // shown
  std::u16string name;  // the tree name, the entry's data
  int image = 0, openImage = 0, indent = 0;
};

// Gives an index into the image list the storage supplies; a failed query leaves 0, the first
// image.
int Exp_NodeImage(tKVEXPLORER* e, HTREEITEM node, bool open) {
  TVITEMW it{};
  it.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  it.hItem = node;
  SendMessageW(e->tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  return open ? it.iSelectedImage : it.iImage;
}

// A node without an item record still yields an entry, with empty text and name but with its
// images.
ExpAddressEntry Exp_EntryOf(tKVEXPLORER* e, HTREEITEM node, int indent) {
  ExpAddressEntry out;
  if (const tKVEXPITEM* item = Exp_NodeItem(e, node)) {
    out.name = KvExpItem_Name(item);
    out.text = KvExpItem_Column(item, 0);
    // Only the shown text loses a leading carriage return; `name` stays as the storage gave it,
    // since paths are built from it.
    if (!out.text.empty() && out.text[0] == u'\r') out.text.erase(0, 1);
  }
  out.image = Exp_NodeImage(e, node, false);
  out.openImage = Exp_NodeImage(e, node, true);
  out.indent = indent;
  return out;
}

void Exp_ClearEntries(tKVEXPLORER* e) {
  const int count = static_cast<int>(SendMessageW(e->address, CB_GETCOUNT, 0, 0));
  // Runs from the last entry down, so that a deletion never shifts the index of an entry still to
  // be visited.
  for (int i = count - 1; i >= 0; --i) {
    COMBOBOXEXITEMW it{};
    it.mask = CBEIF_LPARAM;
    it.iItem = i;
    SendMessageW(e->address, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    // The string must be freed while the entry can still be read; once the entry is deleted
    // nothing else holds the pointer.
    delete[] reinterpret_cast<WCHAR*>(it.lParam);
    SendMessageW(e->address, CBEM_DELETEITEM, static_cast<WPARAM>(i), 0);
  }
}

// The new entry takes ownership of `data`, which lives until Exp_ClearEntries frees it.
void Exp_InsertEntry(tKVEXPLORER* e, const ExpAddressEntry& entry) {
  auto* data = new WCHAR[entry.name.size() + 1];
  std::memcpy(data, entry.name.c_str(), (entry.name.size() + 1) * sizeof(WCHAR));
  // The item structure wants a writable pointer, hence a local copy of the const text.
  std::u16string text = entry.text;
  COMBOBOXEXITEMW it{};
  it.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_INDENT | CBEIF_LPARAM;
  // Index -1 appends, so the order of the calls is the order on screen.
  it.iItem = -1;
  it.pszText = text.data();
  it.iImage = entry.image;
  it.iSelectedImage = entry.openImage;
  it.iIndent = entry.indent;
  it.lParam = reinterpret_cast<LPARAM>(data);
  // A refused insertion returns -1, and the string then has no owner but this method.
  if (SendMessageW(e->address, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)) < 0) delete[] data;
}

// `text` must hold MAX_PATH characters. The returned structure keeps its index, which lets
// Exp_AddressSelect send it back to change the same entry.
COMBOBOXEXITEMW Exp_Entry(tKVEXPLORER* e, int index, WCHAR* text) {
  COMBOBOXEXITEMW it{};
  it.mask = CBEIF_TEXT | CBEIF_INDENT | CBEIF_LPARAM;
  it.iItem = index;
  it.pszText = text;
  it.cchTextMax = MAX_PATH;
  SendMessageW(e->address, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  return it;
}

// An entry's tree path: its data, behind each earlier entry one level up.
std::u16string Exp_EntryPath(tKVEXPLORER* e, int index) {
  WCHAR text[MAX_PATH] = {};
  COMBOBOXEXITEMW it = Exp_Entry(e, index, text);
  // An entry without data has no place in the tree and gives an empty path.
  if (!it.lParam) return std::u16string();
  std::u16string path = reinterpret_cast<LPCWSTR>(it.lParam);
  // Walks upwards and takes the nearest entry exactly one level higher each time. With C: (0),
  // Docs (1), Music (1), Work (2), index 3 takes Music, skips Docs because its level is not 0,
  // takes C: and gives C:\Music\Work.
  for (int i = index - 1, depth = it.iIndent; i >= 0 && depth > 0; --i) {
    COMBOBOXEXITEMW up = Exp_Entry(e, i, text);
    if (up.iIndent != depth - 1 || !up.lParam) continue;
    path = std::u16string(reinterpret_cast<LPCWSTR>(up.lParam)) + u"\\" + path;
    depth = up.iIndent;
  }
  return path;
}

// Turns the typed address into a tree path and goes there; an unknown drive
// or relative name reads tree and list again, an unknown network path
// changes nothing.
void Exp_GoToTyped(tKVEXPLORER* e, const std::u16string& folder) {
  // Holds only while the explorer's storage is a CExpStorageFS; the cast does not check it.
  auto* storage = static_cast<CExpStorageFS*>(e->storage.get());
  const tKVEXPTYPEDPATH t = KvExpNs_TranslateTypedPath(storage, folder, e->currentTreePath, true);
  const bool network = folder.rfind(u"\\\\", 0) == 0;
  if (t.treePaths.empty() || t.refreshFirst) {
    if (!network) Exp_Rebuild(e);
    return;
  }
  // Several candidates may be walked in turn, so the tree stays unpainted meanwhile. There is no
  // return between here and the call that turns painting on again.
  SendMessageW(e->tree, WM_SETREDRAW, FALSE, 0);
  // A copy, because Exp_GoTo changes currentTreePath while the candidates are tried.
  const std::u16string before = e->currentTreePath;
  bool found = false;
  for (const auto& path : t.treePaths) {
    Exp_GoTo(e, path, false);
    // Success is read from where the tree ended up, ignoring case; a walk that stops half way ends
    // on another path.
    if (lstrcmpiW(e->currentTreePath.c_str(), path.c_str()) == 0) {
      found = true;
      break;
    }
  }
  // A walk that stopped part way left the tree on some place above: an
  // unknown network path goes back to where the user was.
  if (!found && network && lstrcmpiW(e->currentTreePath.c_str(), before.c_str()) != 0) Exp_GoTo(e, before, false);
  SendMessageW(e->tree, WM_SETREDRAW, TRUE, 0);
  if (!found && !network) Exp_Rebuild(e);
}

}  // namespace

// May run again on a live explorer: an existing combo box is kept and only shown or hidden, then
// its height, images and entries are set anew.
void Exp_AddressCreate(tKVEXPLORER* e) {
  _EXPMSG caps{};
  caps.message = EXPMSG_QUERYCAPS;
  // The bar shows only if the storage answers S_OK with the lowest bit of the value set; any other
  // answer hides it.
  e->addressShown = Exp_Send(e, caps) == S_OK && (caps.value & 1);
  if (!e->address) {
    e->address = CreateWindowExW(0, WC_COMBOBOXEXW, u"",
                                 WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP | CBS_AUTOHSCROLL |
                                     CBS_DROPDOWN | (e->addressShown ? WS_VISIBLE : 0u),
                                 0, 0, 0, kExpAddressDropHeight, e->window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kExpAddressId)), nullptr, nullptr);
    if (!e->address) return;
    e->addressEdit = reinterpret_cast<HWND>(SendMessageW(e->address, CBEM_GETEDITCONTROL, 0, 0));
  } else {
    ShowWindow(e->address, e->addressShown ? SW_SHOWNA : SW_HIDE);
  }
  RECT r{};
  GetWindowRect(e->address, &r);
  // A hidden bar counts as 0 high, whatever its window measures.
  e->addressHeight = e->addressShown ? r.bottom - r.top : 0;
  // Stays null when the storage supplies no list, and the combo box then gets none.
  HIMAGELIST images = nullptr;
  _EXPMSG q{};
  q.message = EXPMSG_GETIMAGELIST;
  q.value = reinterpret_cast<DWORD_PTR>(&images);
  Exp_Send(e, q);
  SendMessageW(e->address, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
  Exp_ClearEntries(e);
  if (e->addressShown)
    for (HTREEITEM top = Exp_Next(e->tree, TVGN_ROOT, nullptr); top; top = Exp_Next(e->tree, TVGN_NEXT, top))
      Exp_InsertEntry(e, Exp_EntryOf(e, top, 0));
}

void Exp_AddressDestroy(tKVEXPLORER* e) {
  if (!e->address) return;
  // Has to come before DestroyWindow, since the strings can only be reached through the entries.
  Exp_ClearEntries(e);
  DestroyWindow(e->address);
  // With the handles null, Exp_AddressShowTreeItem and Exp_AddressSelect return at once, and
  // Exp_AddressCreate builds a new window.
  e->address = e->addressEdit = nullptr;
}

void Exp_AddressShowTreeItem(tKVEXPLORER* e, HTREEITEM node) {
  if (!e->address || !e->addressShown || !node) return;
  // The places at the top, with the first one's folders below it.
  std::vector<ExpAddressEntry> entries;
  bool anySub = false;
  HTREEITEM first = Exp_Next(e->tree, TVGN_ROOT, nullptr);
  for (HTREEITEM top = first; top; top = Exp_Next(e->tree, TVGN_NEXT, top)) {
    entries.push_back(Exp_EntryOf(e, top, 0));
    const tKVEXPITEM* item = Exp_NodeItem(e, top);
    anySub = anySub || (item && (item->attributes & EXPATTR_HASSUBFOLDERS));
  }
  if (anySub && first) {
    std::vector<ExpAddressEntry> children;
    for (HTREEITEM c = Exp_Next(e->tree, TVGN_CHILD, first); c; c = Exp_Next(e->tree, TVGN_NEXT, c))
      if (Exp_NodeList(e->tree, c)) children.push_back(Exp_EntryOf(e, c, 1));
    // The children go directly behind the first place; `entries` holds at least that place here,
    // because `first` is not null.
    entries.insert(entries.begin() + 1, children.begin(), children.end());
  }
  // The node's chain from the top, matched against the entries level by level.
  std::vector<HTREEITEM> chain;
  for (HTREEITEM n = node; n; n = Exp_Next(e->tree, TVGN_PARENT, n)) chain.insert(chain.begin(), n);
  // Entries Desktop (0), C: (1), D: (1), Net (0) and the chain Desktop, C:, Docs match at 0 and 1.
  // D: then lies above level 2 and ends the loop, so Docs goes in at index 2 and is selected.
  size_t at = 0, depth = 0;
  int matched = -1;
  while (at < entries.size() && depth < chain.size()) {
    const ExpAddressEntry& entry = entries[at];
    // A shallower entry means the branch of the last match is over; a later entry of the same name
    // would belong to another parent.
    if (entry.indent < static_cast<int>(depth)) break;
    const tKVEXPITEM* item = Exp_NodeItem(e, chain[depth]);
    if (entry.indent == static_cast<int>(depth) && item && entry.name == KvExpItem_Name(item)) {
      matched = static_cast<int>(at);
      ++depth;
    }
    ++at;
  }
  // The rest of the chain goes below the deepest match, one level each.
  size_t insertAt = matched < 0 ? entries.size() : static_cast<size_t>(matched) + 1;
  for (size_t d = depth; d < chain.size(); ++d)
    entries.insert(entries.begin() + static_cast<long>(insertAt++), Exp_EntryOf(e, chain[d], static_cast<int>(d)));
  // insertAt has moved past the last insertion, hence the -1; a chain matched completely selects
  // the match itself.
  const int deepest = depth < chain.size() ? static_cast<int>(insertAt) - 1 : matched;
  Exp_ClearEntries(e);
  for (const auto& entry : entries) Exp_InsertEntry(e, entry);
  Exp_AddressSelect(e, deepest);
}

// Adds the active filter to the selected entry's text: Docs with the patterns *.cpp and *.h reads
// Docs\*.cpp;*.h.
void Exp_AddressSelect(tKVEXPLORER* e, int index) {
  if (!e->address || index < 0) return;
  WCHAR text[MAX_PATH] = {};
  COMBOBOXEXITEMW it = Exp_Entry(e, index, text);
  std::u16string shown = text;
  if (e->settings.patterns && e->settings.patterns->count) {
    shown += u"\\";
    for (LONG i = 0; i < e->settings.patterns->count; ++i) {
      if (i) shown += u";";
      shown += static_cast<LPCWSTR const*>(e->settings.patterns->items)[i];
    }
  }
  // Writes back the text alone, so the entry keeps its data pointer and indent, which
  // Exp_EntryPath needs.
  it.mask = CBEIF_TEXT;
  it.pszText = shown.data();
  SendMessageW(e->address, CBEM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  // Selecting by message sends no CBN_SELCHANGE, so this does not start another walk of the tree.
  SendMessageW(e->address, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void Exp_AddressTyped(tKVEXPLORER* e, LPCWSTR typed) {
  std::u16string text(typed ? typed : u"");
  if (text.size() > kExpTypedChars) text.resize(kExpTypedChars);
  std::u16string folder = text;
  if (e->settings.patterns) {
    // The folder ends at the last separator before the first wildcard; the
    // rest is a list of patterns, kept lower-case.
    KvList_DeleteList(e->settings.patterns, 0, -1, TRUE);
    const size_t wild = text.find_first_of(u"*?;");
    // Text without a wildcard or semicolon leaves the pattern list empty, so typing a plain folder
    // ends the filter.
    if (wild != std::u16string::npos) {
      // For C:\src\*.cpp;*.H the wildcard is at 7 and the separator at 6, giving the folder C:\src
      // and the patterns *.cpp and *.h.
      const size_t sep = text.find_last_of(u"\\:", wild);
      folder = sep == std::u16string::npos ? std::u16string() : text.substr(0, sep);
      // The colon belongs to the drive: D:*.txt gives the folder D:, not D.
      if (sep != std::u16string::npos && text[sep] == u':') folder = text.substr(0, sep + 1);
      const std::u16string rest = sep == std::u16string::npos ? text : text.substr(sep + 1);
      for (size_t start = 0; start <= rest.size();) {
        size_t end = rest.find(u';', start);
        if (end == std::u16string::npos) end = rest.size();
        std::u16string p = rest.substr(start, end - start);
        for (auto& c : p)
          if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        // Empty pieces, as between two semicolons, add no pattern. The size passed is in bytes and
        // includes the terminator.
        if (!p.empty())
          KvList_AllocAndInsertItem(e->settings.patterns, p.c_str(), static_cast<DWORD>((p.size() + 1) * 2), -1, nullptr);
        start = end + 1;
      }
    }
  }
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
  // Bare patterns such as *.txt name no folder, so the current place is read again instead.
  if (folder.empty()) Exp_Rebuild(e);
  else Exp_GoToTyped(e, folder);
  // The filter may have changed where the folder did not.
  if (e->listNode) Exp_FillList(e, e->listNode);
  // Rebuilds the entries from the node the tree really ended on, so the typed text does not stay
  // when the walk failed.
  Exp_AddressShowTreeItem(e, Exp_Next(e->tree, TVGN_CARET, nullptr));
  SetCursor(previous);
}

LRESULT Exp_OnAddressCommand(tKVEXPLORER* e, UINT code) {
  switch (code) {
    case CBN_SELCHANGE: {
      // Used up by one selection change: the change that follows a cancelled list must not move
      // the tree.
      if (g_expAddressCancelled) {
        g_expAddressCancelled = false;
        return 0;
      }
      const int index = static_cast<int>(SendMessageW(e->address, CB_GETCURSEL, 0, 0));
      if (index < 0) return 0;
      const std::u16string path = Exp_EntryPath(e, index);
      SendMessageW(e->tree, WM_SETREDRAW, FALSE, 0);
      Exp_GoTo(e, path, false);
      SendMessageW(e->tree, WM_SETREDRAW, TRUE, 0);
      return 0;
    }
    case CBN_CLOSEUP:
    case CBN_SELENDOK: {
      const int index = static_cast<int>(SendMessageW(e->address, CB_GETCURSEL, 0, 0));
      // The list closed with nothing selected, so the last accepted index is put back.
      if (index < 0) SendMessageW(e->address, CB_SETCURSEL, static_cast<WPARAM>(g_expAddressAccepted), 0);
      else g_expAddressAccepted = index;
      return 0;
    }
    case CBN_SELENDCANCEL: g_expAddressCancelled = true; return 0;
    default: return 0;
  }
}

LRESULT Exp_OnAddressNotify(tKVEXPLORER* e, NMHDR* nm) {
  if (nm->code == CBEN_BEGINEDIT) {
    Exp_NotifyFocus(e, KVEXPN_FOCUS);
    ExplorerWnd_UpdateToolbar(e);
  } else if (nm->code == CBEN_ENDEDITW) {
    const auto* end = reinterpret_cast<const NMCBEENDEDITW*>(nm);
    e->lastFocus = e->address;
    // A cancel mark left from earlier would otherwise swallow the next real selection.
    g_expAddressCancelled = false;
    // Only Return goes anywhere; an edit ended by Escape or by losing the focus leaves tree and
    // list alone.
    if (end->iWhy == CBENF_RETURN) {
      // One character longer than the notification's text and zeroed, so the copy is terminated
      // even when that text fills its array.
      WCHAR text[CBEMAXSTRLEN + 1] = {};
      std::memcpy(text, end->szText, sizeof end->szText);
      Exp_AddressTyped(e, text);
    }
  }
  return 0;
}

}  // namespace tarnexp
