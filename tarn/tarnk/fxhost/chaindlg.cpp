/*
 * Runs the plug-in dialogs of an effect graph: an editor for a whole chain, a chooser for a single
 * plug-in, and a list of states. Editor and chooser share one dialog procedure and a context that
 * lives in the window's DWLP_USER slot from WM_INITDIALOG until the dialog ends. Their commands
 * change the graph at once and then refill the controls from it, and the enabling of controls
 * comes last because it reads the counts and selections. List rows carry pointers or preset
 * numbers as item data; only the editor's chain rows own a reference. Layouts come from the
 * resources or, failing that, are built here.
 */
#include "tarnk/fxhost/chaindlg.h"

#include <cstring>

#include "platform/memory.h"
#include "platform/window/combobox.h"
#include "platform/window/edit.h"
#include "platform/window/listbox.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/dlgtemplate.h"
#include "tarnk/fxhost/fxstrings.h"
#include "tarnk/fxhost/graph.h"
#include "tarnk/fxhost/kvutil.h"
#include "tarnk/fxhost/pluginlist.h"
#include "tarnk/fxhost/wrapper.h"

namespace {

constexpr LONG kChainNameChars = 256;

// Allocated zero-filled. The list is owned and freed with the context, the graph pointer is
// borrowed, and noName is a separate node that isn't linked into the list.
struct tKVCHAINDLGCTX {
  CKvGraph* graph;
  LONG count;
  tKVPLUGIN_LIST_NODE* list;
  tKVPLUGIN_LIST_NODE noName;  // the chooser's "no plug-in" row
};

tKVCHAINDLGCTX* ChainCtx(HWND dialog) {
  // Null before StartChainDialog has stored the context and again after EndChainDialog.
  return reinterpret_cast<tKVCHAINDLGCTX*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

LRESULT Item(HWND dialog, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessageW(dialog, id, message, wParam, lParam);
}

void Enable(HWND dialog, int id, bool on) {
  // A control that the layout lacks is passed over.
  if (HWND c = GetDlgItem(dialog, id)) EnableWindow(c, on ? TRUE : FALSE);
}

void ShowChainName(HWND dialog, CKvGraph* graph) {
  WCHAR name[KVGRAPH_NAME_CHARS] = {};
  graph->GetProperty(KVGRAPH_PROP_NAME, name);
  SetDlgItemTextW(dialog, KVCHAINDLG_NAME, name);
}

void TakeTypedName(HWND dialog, CKvGraph* graph) {
  // Room for 256 characters and the terminator; longer text is cut off by GetDlgItemTextW.
  WCHAR name[kChainNameChars + 1] = {};
  GetDlgItemTextW(dialog, KVCHAINDLG_NAME, name, kChainNameChars + 1);
  graph->SetProperty(KVGRAPH_PROP_NAME, name);
}

// Fills the preset combo from a wrapper and applies the shown preset.
void FillPresets(HWND dialog, IKvFilterWrapper* wrapper) {
  Item(dialog, KVCHAINDLG_PRESETS, CB_RESETCONTENT);
  LONG count = 0;
  if (wrapper && SUCCEEDED(wrapper->GetPresetCount(&count))) {
    // Stays -1 if the wrapper reports no current preset, and the first preset is then taken below.
    LONG current = -1;
    wrapper->GetCurrentPreset(&current);
    for (LONG i = 0; i < count; ++i) {
      WCHAR name[KVGRAPH_NODE_NAME_CHARS] = {};
      wrapper->GetPresetName(i, name, KVGRAPH_NODE_NAME_CHARS);
      const LRESULT row = Item(dialog, KVCHAINDLG_PRESETS, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
      // The preset number travels as item data, so later code needn't assume that row and preset
      // number agree.
      if (row >= 0) Item(dialog, KVCHAINDLG_PRESETS, CB_SETITEMDATA, row, i);
    }
    const LRESULT rows = Item(dialog, KVCHAINDLG_PRESETS, CB_GETCOUNT);
    if (rows > 0) {
      // A plug-in without a current preset gets its first one.
      LONG chosen = current < 0 ? 0 : current;
      LRESULT select = 0;
      for (LRESULT r = 0; r < rows; ++r)
        if (Item(dialog, KVCHAINDLG_PRESETS, CB_GETITEMDATA, r) == chosen) select = r;
      // CB_SETCURSEL from code sends no CBN_SELCHANGE, so the preset has to be applied by the call
      // that follows.
      Item(dialog, KVCHAINDLG_PRESETS, CB_SETCURSEL, select);
      wrapper->SelectPreset(chosen);
      Enable(dialog, KVCHAINDLG_PRESETS, true);
      return;
    }
  }
  Enable(dialog, KVCHAINDLG_PRESETS, false);
}

// ---- chain editor --------------------------------------------------------

IKvFilterWrapper* SelectedChainWrapper(HWND dialog) {
  // The pointer returned is borrowed from the row. It is good only until the row is released, and
  // callers must not release it themselves. Null means no selection or no data.
  const LRESULT row = Item(dialog, KVCHAINDLG_CHAIN, LB_GETCURSEL);
  if (row < 0) return nullptr;
  const LRESULT data = Item(dialog, KVCHAINDLG_CHAIN, LB_GETITEMDATA, row);
  return data == LB_ERR ? nullptr : reinterpret_cast<IKvFilterWrapper*>(data);
}

void ReleaseChainRows(HWND dialog) {
  // The references are released before LB_RESETCONTENT, since the reset discards the item data
  // that holds the only copies of the pointers.
  const LRESULT rows = Item(dialog, KVCHAINDLG_CHAIN, LB_GETCOUNT);
  for (LRESULT r = 0; r < rows; ++r) {
    const LRESULT data = Item(dialog, KVCHAINDLG_CHAIN, LB_GETITEMDATA, r);
    if (data && data != LB_ERR) reinterpret_cast<IKvFilterWrapper*>(data)->Release();
  }
  Item(dialog, KVCHAINDLG_CHAIN, LB_RESETCONTENT);
}

// Takes over the caller's reference: the new row keeps it, or it is released here when the row
// can't be added. The caller must not release it in either case.
LRESULT AppendChainRow(HWND dialog, IKvFilterWrapper* wrapper) {
  WCHAR name[KVGRAPH_NODE_NAME_CHARS] = {};
  wrapper->GetFilterName(name);
  const LRESULT row = Item(dialog, KVCHAINDLG_CHAIN, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  if (row < 0) {
    wrapper->Release();
    return row;
  }
  Item(dialog, KVCHAINDLG_CHAIN, LB_SETITEMDATA, row, reinterpret_cast<LPARAM>(wrapper));
  return row;
}

// Each row keeps the enumerator's reference on its wrapper.
void FillChain(HWND dialog, CKvGraph* graph, LRESULT select) {
  ReleaseChainRows(dialog);
  PlatComPtr<IKvEnumPlugIns> plugIns;
  if (SUCCEEDED(graph->EnumPlugIns(plugIns.put())) && plugIns) {
    IKvFilterWrapper* wrapper = nullptr;
    ULONG fetched = 0;
    while (plugIns->Next(1, &wrapper, &fetched) == S_OK && fetched == 1 && wrapper) AppendChainRow(dialog, wrapper);
    plugIns = nullptr;
  }
  const LRESULT rows = Item(dialog, KVCHAINDLG_CHAIN, LB_GETCOUNT);
  // Keeps the selection inside the list: asking for row 3 of 3 rows selects row 2. An empty list
  // gives -1, which becomes 0 in the call below.
  if (select >= rows) select = rows - 1;
  Item(dialog, KVCHAINDLG_CHAIN, LB_SETCURSEL, select < 0 ? 0 : select);
}

void UpdateEditor(HWND dialog, CKvGraph* graph) {
  // A connected graph can't be edited here, so its controls are greyed and the finer rules below
  // are skipped.
  if (graph->IsConnected()) {
    for (int id : {KVCHAINDLG_ADD, KVCHAINDLG_REMOVE, KVCHAINDLG_NAME, KVCHAINDLG_PRESETS, KVCHAINDLG_CHAIN,
                   KVCHAINDLG_AVAILABLE, KVCHAINDLG_ROLE_PLUGINS, KVCHAINDLG_ROLE_CHAIN})
      Enable(dialog, id, false);
    return;
  }
  const bool available = Item(dialog, KVCHAINDLG_AVAILABLE, LB_GETCOUNT) > 0;
  // With no plug-in to offer, OK is greyed along with the editing controls, and Cancel remains.
  for (int id : {int{KVCHAINDLG_AVAILABLE}, int{KVCHAINDLG_CHAIN}, int{KVCHAINDLG_NAME}, int{KVCHAINDLG_ADD},
                 int{KVCHAINDLG_ROLE_PLUGINS}, int{IDOK}})
    Enable(dialog, id, available);
  if (available) {
    const LRESULT c = Item(dialog, KVCHAINDLG_CHAIN, LB_GETCOUNT);
    const LRESULT s = Item(dialog, KVCHAINDLG_CHAIN, LB_GETCURSEL);
    // Up needs a row above and Down a row below. With three rows, row 0 can only go down, row 1
    // both ways and row 2 only up; no selection (-1) allows neither.
    Enable(dialog, KVCHAINDLG_UP, c > 1 && s > 0);
    Enable(dialog, KVCHAINDLG_DOWN, c > 1 && s >= 0 && s < c - 1);
    Enable(dialog, KVCHAINDLG_REMOVE, c > 0);
    Enable(dialog, KVCHAINDLG_ROLE_CHAIN, c > 0);
    Enable(dialog, KVCHAINDLG_PRESETS, Item(dialog, KVCHAINDLG_PRESETS, CB_GETCOUNT) > 0);
  } else {
    Enable(dialog, KVCHAINDLG_PRESETS, false);
    Enable(dialog, KVCHAINDLG_REMOVE, false);
    Enable(dialog, KVCHAINDLG_ROLE_CHAIN, false);
  }
}

// Frees the context once, whether the dialog ends through its buttons or is
// destroyed from outside.
void EndChainDialog(HWND dialog, bool editor) {
  tKVCHAINDLGCTX* ctx = ChainCtx(dialog);
  if (!ctx) return;
  // The slot is cleared before anything is freed. The WM_DESTROY that follows a button press then
  // finds no context and returns early.
  SetWindowLongPtrW(dialog, DWLP_USER, 0);
  KvPlugIn_FreeList(ctx->list);
  // The list box can still answer here: on WM_DESTROY the dialog gets the message before its child
  // windows are destroyed.
  if (editor) ReleaseChainRows(dialog);
  GlobalFree(ctx);
}

tKVCHAINDLGCTX* StartChainDialog(HWND dialog, LPARAM param) {
  // GPTR zero-fills the block, which noName relies on for the end of its name.
  auto* ctx = static_cast<tKVCHAINDLGCTX*>(GlobalAlloc(GPTR, sizeof(tKVCHAINDLGCTX)));
  if (!ctx) return nullptr;
  ctx->graph = reinterpret_cast<CKvGraph*>(param);
  ctx->list = KvPlugIn_CreateList(&ctx->count, KVPLF_ALWAYS, 0);
  // Stored before the controls are filled, so that a command sent meanwhile can find the context.
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  KvDlgInitFont(dialog, nullptr);
  return ctx;
}

void EditorAdd(HWND dialog, tKVCHAINDLGCTX* ctx) {
  const LRESULT row = Item(dialog, KVCHAINDLG_AVAILABLE, LB_GETCURSEL);
  if (row < 0) return;
  // The nodes belong to ctx->list, so the row's pointer holds as long as the context does.
  auto* node = reinterpret_cast<tKVPLUGIN_LIST_NODE*>(Item(dialog, KVCHAINDLG_AVAILABLE, LB_GETITEMDATA, row));
  if (!node || reinterpret_cast<LRESULT>(node) == LB_ERR) return;
  IKvFilterWrapper* wrapper = nullptr;
  if (FAILED(ctx->graph->AddPlugIn(node->clsid, node->name, &wrapper, nullptr)) || !wrapper) return;
  // Adding a plug-in also gives the chain that plug-in's name, replacing the one it had.
  ctx->graph->SetProperty(KVGRAPH_PROP_NAME, node->name);
  // The reference from AddPlugIn passes to the new row. If the row couldn't be added the wrapper
  // may be gone, so the code below goes by the list's selection instead of this pointer.
  const LRESULT added = AppendChainRow(dialog, wrapper);
  if (added >= 0) Item(dialog, KVCHAINDLG_CHAIN, LB_SETCURSEL, added);
  FillPresets(dialog, SelectedChainWrapper(dialog));
  ShowChainName(dialog, ctx->graph);
  UpdateEditor(dialog, ctx->graph);
}

void EditorRemove(HWND dialog, tKVCHAINDLGCTX* ctx) {
  const LRESULT row = Item(dialog, KVCHAINDLG_CHAIN, LB_GETCURSEL);
  auto wrapper = PlatComPtr<IKvFilterWrapper>::Adopt(SelectedChainWrapper(dialog));
  if (!wrapper || FAILED(ctx->graph->RemovePlugIn(wrapper.get()))) return;
  wrapper = nullptr;
  Item(dialog, KVCHAINDLG_CHAIN, LB_DELETESTRING, row);
  // Setting the selection from code sends no LBN_SELCHANGE, so the presets are refilled by hand.
  // If that was the last row, nothing is selected, the wrapper is null and FillPresets greys the
  // combo.
  Item(dialog, KVCHAINDLG_CHAIN, LB_SETCURSEL, 0);
  FillPresets(dialog, SelectedChainWrapper(dialog));
  UpdateEditor(dialog, ctx->graph);
}

void EditorMove(HWND dialog, tKVCHAINDLGCTX* ctx, LONG delta) {
  const LRESULT row = Item(dialog, KVCHAINDLG_CHAIN, LB_GETCURSEL);
  IKvFilterWrapper* wrapper = SelectedChainWrapper(dialog);
  if (!wrapper || FAILED(ctx->graph->MovePlugIn(wrapper, delta))) return;
  // The rows are rebuilt from the graph's order, and the selection follows the moved plug-in:
  // moving row 2 up (delta -1) selects row 1. The rebuild gives up the old row's reference, so
  // wrapper must not be used after it.
  FillChain(dialog, ctx->graph, row + delta);
  UpdateEditor(dialog, ctx->graph);
}

BOOL EditorInit(HWND dialog, LPARAM param) {
  tKVCHAINDLGCTX* ctx = StartChainDialog(dialog, param);
  if (!ctx) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  for (tKVPLUGIN_LIST_NODE* n = ctx->list; n; n = n->next) {
    // Both dialogs offer only nodes of kind 4.
    if (n->kind != 4) continue;
    const LRESULT row = Item(dialog, KVCHAINDLG_AVAILABLE, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n->name));
    if (row >= 0) Item(dialog, KVCHAINDLG_AVAILABLE, LB_SETITEMDATA, row, reinterpret_cast<LPARAM>(n));
  }
  Item(dialog, KVCHAINDLG_AVAILABLE, LB_SETCURSEL, 0);
  // The order matters: the chain rows give the selection, the selection gives the presets, and
  // UpdateEditor reads both.
  FillChain(dialog, ctx->graph, 0);
  FillPresets(dialog, SelectedChainWrapper(dialog));
  ShowChainName(dialog, ctx->graph);
  UpdateEditor(dialog, ctx->graph);
  return TRUE;
}

// ---- single plug-in chooser ----------------------------------------------

IKvFilterWrapper* FirstWrapper(CKvGraph* graph) {
  // The chooser treats the head of the chain as its one plug-in. The pointer is borrowed from the
  // node, and an empty chain gives null.
  tKVCHAINNODE* head = graph->Head();
  return head ? head->wrapper : nullptr;
}

tKVPLUGIN_LIST_NODE* SelectedChoice(HWND dialog) {
  const LRESULT row = Item(dialog, KVCHAINDLG_AVAILABLE, CB_GETCURSEL);
  if (row < 0) return nullptr;
  const LRESULT data = Item(dialog, KVCHAINDLG_AVAILABLE, CB_GETITEMDATA, row);
  return data == CB_ERR ? nullptr : reinterpret_cast<tKVPLUGIN_LIST_NODE*>(data);
}

void FillChoices(HWND dialog, tKVCHAINDLGCTX* ctx) {
  Item(dialog, KVCHAINDLG_AVAILABLE, CB_RESETCONTENT);
  tKVCHAINNODE* head = ctx->graph->Head();
  LRESULT select = 0;
  // Visits noName first, then steps to the head of the list and follows its links. An empty list
  // ends the loop after the noName row.
  for (tKVPLUGIN_LIST_NODE* n = &ctx->noName; n; n = n == &ctx->noName ? ctx->list : n->next) {
    if (n != &ctx->noName && n->kind != 4) continue;
    const LRESULT row = Item(dialog, KVCHAINDLG_AVAILABLE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n->name));
    if (row < 0) continue;
    Item(dialog, KVCHAINDLG_AVAILABLE, CB_SETITEMDATA, row, reinterpret_cast<LPARAM>(n));
    // The plug-in now in the chain decides the selection; without a match it stays on row 0.
    if (n != &ctx->noName && head && IsEqualGUID(n->clsid, head->clsid)) select = row;
  }
  Item(dialog, KVCHAINDLG_AVAILABLE, CB_SETCURSEL, select);
  Enable(dialog, KVCHAINDLG_AVAILABLE, Item(dialog, KVCHAINDLG_AVAILABLE, CB_GETCOUNT) > 0);
  // Row 0 is the noName row, so a higher row means that the chain's plug-in was found and its
  // presets can be shown.
  if (select > 0) FillPresets(dialog, FirstWrapper(ctx->graph));
  else {
    Item(dialog, KVCHAINDLG_PRESETS, CB_RESETCONTENT);
    Enable(dialog, KVCHAINDLG_PRESETS, false);
  }
}

void UpdateChooser(HWND dialog, CKvGraph* graph) {
  // This only greys and doesn't enable again. It has to run after FillChoices, which enables the
  // plug-in combo. Presets aren't in the list below, so they can still be changed while connected.
  if (!graph->IsConnected()) return;
  for (int id : {KVCHAINDLG_NAME, KVCHAINDLG_AVAILABLE, KVCHAINDLG_ROLE_PLUGINS, KVCHAINDLG_ROLE_CHAIN})
    Enable(dialog, id, false);
}

void ChooserPick(HWND dialog, tKVCHAINDLGCTX* ctx) {
  tKVPLUGIN_LIST_NODE* node = SelectedChoice(dialog);
  if (!node) return;
  CKvGraph* graph = ctx->graph;
  if (!graph->IsConnected()) {
    // The chooser holds one plug-in, so the old one leaves before the new one is added.
    if (IKvFilterWrapper* current = FirstWrapper(graph)) graph->RemovePlugIn(current);
    PlatComPtr<IKvFilterWrapper> added;
    graph->AddPlugIn(node->clsid, node->name, added.put(), nullptr);
  } else {
    // A connected graph keeps its nodes; the choice is handed on together with the present
    // wrapper.
    KvGraph_ChooserStub(FirstWrapper(graph), node->clsid, node->name);
  }
  graph->SetProperty(KVGRAPH_PROP_NAME, node->name);
  // Refilling reads the head of the chain again, so the combo shows what the graph holds now,
  // whether or not the change went through.
  FillChoices(dialog, ctx);
  ShowChainName(dialog, graph);
  UpdateChooser(dialog, graph);
}

void ChooserPreset(HWND dialog, tKVCHAINDLGCTX* ctx) {
  IKvFilterWrapper* wrapper = FirstWrapper(ctx->graph);
  const LRESULT row = Item(dialog, KVCHAINDLG_PRESETS, CB_GETCURSEL);
  if (!wrapper || row < 0) return;
  const LONG preset = static_cast<LONG>(Item(dialog, KVCHAINDLG_PRESETS, CB_GETITEMDATA, row));
  wrapper->SelectPreset(preset);
  WCHAR name[KVGRAPH_NODE_NAME_CHARS] = {};
  // A preset above 0 gives the chain its own name, while preset 0 uses the name of the chosen
  // plug-in.
  if (preset > 0) {
    wrapper->GetPresetName(preset, name, KVGRAPH_NODE_NAME_CHARS);
  } else if (tKVPLUGIN_LIST_NODE* node = SelectedChoice(dialog)) {
    // Copies the node's whole name array, so KVGRAPH_NODE_NAME_CHARS must not be smaller than that
    // array.
    std::memcpy(name, node->name, sizeof(node->name));
  }
  ctx->graph->SetProperty(KVGRAPH_PROP_NAME, name);
  ShowChainName(dialog, ctx->graph);
}

BOOL ChooserInit(HWND dialog, LPARAM param) {
  tKVCHAINDLGCTX* ctx = StartChainDialog(dialog, param);
  if (!ctx) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  LPCWSTR noName = KvFx_String(KVFX_STR_NONAME);
  // Must be done before FillChoices adds the row. The copy stops one short of the array's end,
  // where the zero-filled context supplies the terminator.
  for (int i = 0; i + 1 < KVPLUGIN_NAME_CHARS && noName[i]; ++i) ctx->noName.name[i] = noName[i];
  FillChoices(dialog, ctx);
  ShowChainName(dialog, ctx->graph);
  UpdateChooser(dialog, ctx->graph);
  return TRUE;
}

// ---- our own layouts -----------------------------------------------------

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
// WS_TABSTOP puts a control in the keyboard order; the static labels spell out their styles
// without it.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// LBS_NOTIFY is needed: without it a list box sends no LBN_SELCHANGE, and the presets and buttons
// wouldn't follow the selection.
constexpr DWORD kList = kChild | WS_BORDER | WS_VSCROLL | LBS_NOTIFY;
// CBS_DROPDOWNLIST allows no typed text, so a choice is always an existing row. The heights given
// to combos below include the dropped list.
constexpr DWORD kCombo = kChild | WS_VSCROLL | CBS_DROPDOWNLIST;
constexpr DWORD kEdit = kChild | WS_BORDER | ES_AUTOHSCROLL;

// Builds a layout in memory when the resources have none. The control ids must be the ones the
// dialog procedures use. An unknown id gives null.
LPDLGTEMPLATEW OwnLayout(WORD id) {
  if (id == KVCHAINDLG_EDITOR) {
    static const tKVDLGCTLDESC c[] = {
        {WS_CHILD | WS_VISIBLE, 0, 7, 7, 120, 8, KVCHAINDLG_ROLE_PLUGINS, KVDLG_STATIC,
         reinterpret_cast<UINT_PTR>(u"Available plug-ins:")},
        {kList, 0, 7, 18, 120, 110, KVCHAINDLG_AVAILABLE, KVDLG_LISTBOX, 0},
        {kChild | BS_PUSHBUTTON, 0, 133, 50, 50, 14, KVCHAINDLG_ADD, KVDLG_BUTTON, reinterpret_cast<UINT_PTR>(u"Add >>")},
        {kChild | BS_PUSHBUTTON, 0, 133, 70, 50, 14, KVCHAINDLG_REMOVE, KVDLG_BUTTON,
         reinterpret_cast<UINT_PTR>(u"<< Remove")},
        {WS_CHILD | WS_VISIBLE, 0, 189, 7, 120, 8, KVCHAINDLG_ROLE_CHAIN, KVDLG_STATIC,
         reinterpret_cast<UINT_PTR>(u"Chain:")},
        {kList, 0, 189, 18, 120, 80, KVCHAINDLG_CHAIN, KVDLG_LISTBOX, 0},
        {kChild | BS_PUSHBUTTON, 0, 315, 30, 40, 14, KVCHAINDLG_UP, KVDLG_BUTTON, reinterpret_cast<UINT_PTR>(u"Up")},
        {kChild | BS_PUSHBUTTON, 0, 315, 50, 40, 14, KVCHAINDLG_DOWN, KVDLG_BUTTON, reinterpret_cast<UINT_PTR>(u"Down")},
        {kCombo, 0, 189, 104, 120, 80, KVCHAINDLG_PRESETS, KVDLG_COMBOBOX, 0},
        {kEdit, 0, 7, 136, 302, 12, KVCHAINDLG_NAME, KVDLG_EDIT, 0},
        {kChild | BS_DEFPUSHBUTTON, 0, 250, 156, 50, 14, IDOK, KVDLG_BUTTON, reinterpret_cast<UINT_PTR>(u"OK")},
        {kChild | BS_PUSHBUTTON, 0, 305, 156, 50, 14, IDCANCEL, KVDLG_BUTTON, reinterpret_cast<UINT_PTR>(u"Cancel")},
    };
    // The control count comes from the table itself, so a row can be added without changing a
    // number here.
    const tKVDLGDESC d{kDialogStyle, 0, static_cast<WORD>(sizeof c / sizeof c[0]), 0, 0, 362, 177, 0, 0,
                       reinterpret_cast<UINT_PTR>(u"Plug-in Chain"), 0, 0};
    return KvCreateDialogTemplate(KVLANG_KERNEL, &d, c);
  }
  if (id == KVCHAINDLG_CHOOSER) {
    static const tKVDLGCTLDESC c[] = {
        {WS_CHILD | WS_VISIBLE, 0, 7, 7, 60, 8, KVCHAINDLG_ROLE_PLUGINS, KVDLG_STATIC,
         reinterpret_cast<UINT_PTR>(u"Plug-in:")},
        {kCombo, 0, 70, 5, 150, 100, KVCHAINDLG_AVAILABLE, KVDLG_COMBOBOX, 0},
        {WS_CHILD | WS_VISIBLE, 0, 7, 25, 60, 8, KVCHAINDLG_ROLE_CHAIN, KVDLG_STATIC,
         reinterpret_cast<UINT_PTR>(u"Preset:")},
        {kCombo, 0, 70, 23, 150, 100, KVCHAINDLG_PRESETS, KVDLG_COMBOBOX, 0},
        {kEdit, 0, 70, 41, 150, 12, KVCHAINDLG_NAME, KVDLG_EDIT, 0},
        {kChild | BS_DEFPUSHBUTTON, 0, 115, 60, 50, 14, IDOK, KVDLG_BUTTON, reinterpret_cast<UINT_PTR>(u"OK")},
        {kChild | BS_PUSHBUTTON, 0, 170, 60, 50, 14, IDCANCEL, KVDLG_BUTTON, reinterpret_cast<UINT_PTR>(u"Cancel")},
    };
    const tKVDLGDESC d{kDialogStyle, 0, static_cast<WORD>(sizeof c / sizeof c[0]), 0, 0, 227, 81, 0, 0,
                       reinterpret_cast<UINT_PTR>(u"Plug-in"), 0, 0};
    return KvCreateDialogTemplate(KVLANG_KERNEL, &d, c);
  }
  if (id == KVCHAINDLG_STATES) {
    static const tKVDLGCTLDESC c[] = {
        {kCombo, 0, 7, 7, 150, 100, KVCHAINDLG_STATELIST, KVDLG_COMBOBOX, 0},
        {kChild | BS_DEFPUSHBUTTON, 0, 7, 26, 45, 14, IDOK, KVDLG_BUTTON, reinterpret_cast<UINT_PTR>(u"OK")},
        {kChild | BS_PUSHBUTTON, 0, 57, 26, 45, 14, IDCANCEL, KVDLG_BUTTON, reinterpret_cast<UINT_PTR>(u"Cancel")},
        {kChild | BS_PUSHBUTTON, 0, 107, 26, 50, 14, KVCHAINDLG_NOACTION, KVDLG_BUTTON,
         reinterpret_cast<UINT_PTR>(u"Save...")},
    };
    const tKVDLGDESC d{kDialogStyle, 0, static_cast<WORD>(sizeof c / sizeof c[0]), 0, 0, 164, 47, 0, 0,
                       reinterpret_cast<UINT_PTR>(u"States"), 0, 0};
    return KvCreateDialogTemplate(KVLANG_KERNEL, &d, c);
  }
  return nullptr;
}

}  // namespace

LPCDLGTEMPLATEW KvFx_ChainDialogTemplate(WORD id, bool* owned) {
  *owned = false;
  LPCDLGTEMPLATEW tmpl = nullptr;
  // A resource template wins and isn't the caller's to free, so owned stays false.
  if (KvDialogTemplateFromRCID(KVLANG_KERNEL, MAKEINTRESOURCEW(id), &tmpl) && tmpl) return tmpl;
  // A template built here must be freed with GlobalFree by whoever called, which is what owned
  // reports.
  LPDLGTEMPLATEW own = OwnLayout(id);
  *owned = own != nullptr;
  return own;
}

INT_PTR KvFx_RunChainDialog(WORD id, HWND parent, DLGPROC proc, LPARAM param) {
  bool owned = false;
  LPCDLGTEMPLATEW tmpl = KvFx_ChainDialogTemplate(id, &owned);
  // Without a template the result is -1, the value Windows dialog calls also use for failure.
  if (!tmpl) return -1;
  const INT_PTR result = KvDialogBoxIndirectParam(KVLANG_KERNEL, tmpl, parent, proc, param);
  // The dialog is modal, so the template is no longer needed once the call has returned.
  if (owned) GlobalFree(const_cast<LPDLGTEMPLATEW>(tmpl));
  return result;
}

namespace {

BOOL EditorCommand(HWND dialog, tKVCHAINDLGCTX* ctx, WORD id, WORD code) {
  switch (id) {
    case KVCHAINDLG_ADD:
      // A known id counts as handled even when its notification code is ignored, here and in the
      // cases below.
      if (code == BN_CLICKED) EditorAdd(dialog, ctx);
      return TRUE;
    case KVCHAINDLG_REMOVE:
      if (code == BN_CLICKED) EditorRemove(dialog, ctx);
      return TRUE;
    case KVCHAINDLG_UP:
    case KVCHAINDLG_DOWN:
      if (code == BN_CLICKED) EditorMove(dialog, ctx, id == KVCHAINDLG_UP ? -1 : 1);
      return TRUE;
    case KVCHAINDLG_CHAIN:
      if (code == LBN_SELCHANGE) {
        // The presets belong to the selected plug-in, so a new selection refills them before the
        // controls are updated. FillPresets also selects the shown preset on that wrapper.
        FillPresets(dialog, SelectedChainWrapper(dialog));
        UpdateEditor(dialog, ctx->graph);
      }
      return TRUE;
    case KVCHAINDLG_AVAILABLE:
      if (code == LBN_SELCHANGE) UpdateEditor(dialog, ctx->graph);
      return TRUE;
    case KVCHAINDLG_PRESETS:
      if (code == CBN_SELCHANGE) {
        const LRESULT row = Item(dialog, KVCHAINDLG_PRESETS, CB_GETCURSEL);
        IKvFilterWrapper* wrapper = SelectedChainWrapper(dialog);
        if (wrapper && row >= 0)
          wrapper->SelectPreset(static_cast<LONG>(Item(dialog, KVCHAINDLG_PRESETS, CB_GETITEMDATA, row)));
        UpdateEditor(dialog, ctx->graph);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL ChooserCommand(HWND dialog, tKVCHAINDLGCTX* ctx, WORD id, WORD code) {
  if (id == KVCHAINDLG_AVAILABLE) {
    // A pick takes effect at once; it doesn't wait for OK.
    if (code == CBN_SELCHANGE) ChooserPick(dialog, ctx);
    return TRUE;
  }
  if (id == KVCHAINDLG_PRESETS) {
    if (code == CBN_SELCHANGE) ChooserPreset(dialog, ctx);
    return TRUE;
  }
  return FALSE;
}

// What the editor and the chooser share: start, OK (the typed name becomes
// the chain's), Cancel, and the context freed when the window goes.
INT_PTR ChainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, bool editor) {
  if (message == WM_INITDIALOG) return editor ? EditorInit(dialog, lParam) : ChooserInit(dialog, lParam);
  if (message == WM_DESTROY) {
    EndChainDialog(dialog, editor);
    // FALSE leaves the message to the dialog manager as well.
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  tKVCHAINDLGCTX* ctx = ChainCtx(dialog);
  // Controls can send notifications while the dialog is being created and after its context has
  // been freed; both are ignored here.
  if (!ctx) return FALSE;
  const WORD id = LOWORD(wParam), code = HIWORD(wParam);
  if (id == IDOK || id == IDCANCEL) {
    // The name must be read before EndChainDialog frees the context. Cancel skips only this step:
    // plug-ins added, moved or removed have already changed the graph and stay that way.
    if (id == IDOK) TakeTypedName(dialog, ctx->graph);
    EndChainDialog(dialog, editor);
    EndDialog(dialog, id);
    return TRUE;
  }
  return editor ? EditorCommand(dialog, ctx, id, code) : ChooserCommand(dialog, ctx, id, code);
}

}  // namespace

INT_PTR CALLBACK KvFx_ChainEditorProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // The flag picks the handlers and also makes EndChainDialog release the chain rows, whose
  // references only the editor holds.
  return ChainDialogProc(dialog, message, wParam, lParam, true);
}

INT_PTR CALLBACK KvFx_ChooserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return ChainDialogProc(dialog, message, wParam, lParam, false);
}

INT_PTR CALLBACK KvFx_StateListProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    KvDlgInitFont(dialog, nullptr);
    // The parameter is read only during this message and isn't kept, so this dialog has no context
    // to free.
    const auto* param = reinterpret_cast<const tKVSTATELISTPARAM*>(lParam);
    Item(dialog, KVCHAINDLG_STATELIST, CB_RESETCONTENT);
    LONG count = 0;
    // Without a graph, or with any flag set, the list gets just the extra row inserted below.
    if (param && param->flags == 0 && param->graph && SUCCEEDED(param->graph->GetStateCount(&count))) {
      for (LONG i = 0; i < count; ++i) {
        WCHAR name[KVGRAPH_STATE_NAME_CHARS] = {};
        param->graph->GetStateName(i, name, KVGRAPH_STATE_NAME_CHARS);
        const LRESULT row = Item(dialog, KVCHAINDLG_STATELIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        if (row >= 0) Item(dialog, KVCHAINDLG_STATELIST, CB_SETITEMDATA, row, i);
      }
      Enable(dialog, KVCHAINDLG_STATELIST, count > 0);
    }
    // Inserting at row 0 pushes the states down by one, so state 0 sits in row 1. The number must
    // therefore be read from the item data, where -1 marks the extra row.
    Item(dialog, KVCHAINDLG_STATELIST, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u""));
    Item(dialog, KVCHAINDLG_STATELIST, CB_SETITEMDATA, 0, -1);
    Item(dialog, KVCHAINDLG_STATELIST, CB_SETCURSEL, 0);
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  // Other commands count as handled, and other messages go to the dialog manager.
  return message == WM_COMMAND;
}
