// The keyboard page's working tables: copies made on the first change of a
// context, the edits (assign, remove, defaults, import), the conflict lines
// and the commit to the live tables.
#include "shell/keyspage.h"

#include "platform/unicode.h"
#include "platform/window/menu.h"
#include "shell/appstate.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"

namespace {

// The six named contexts in the page's order (the unnamed one is never shown).
const int kKeysPageContexts[KVKEYSPAGE_ROWS] = {KVKEYS_GLOBAL,  KVKEYS_TRACKVIEW, KVKEYS_TRACKLIST,
                                                KVKEYS_CHOPPER, KVKEYS_MIXER,     KVKEYS_TRACKPROPS};

// The typing keys Global does not take without Ctrl or Alt.
constexpr WORD kKeysPageFirstTypingKey = 3;
constexpr WORD kKeysPageLastTypingKey = 95;
constexpr WORD kKeysPagePassFlags = KVKEY_REPEAT | KVKEY_PASS_SHIFT | KVKEY_PASS_CTRL | KVKEY_PASS_ALT;
// Both row constants are positions in kKeysPageContexts, so reordering that array means changing
// them too. Row 2 is the last row whose conflicts are looked for in every other context.
constexpr int kKeysPageGlobalRow = 0;
constexpr int kKeysPageTrackListRow = 2;

int g_keysPageKept = 0;

tKVKEYBIND* KeysPageAt(tKVLIST* table, LONG i) { return static_cast<tKVKEYBIND*>(table->items) + i; }

// A null or empty source still gives a table, so a context without a live table can be edited.
// When the insert fails, *out is nulled and the caller has nothing to free.
HRESULT KeysPageCopyTable(tKVLIST* from, tKVLIST** out) {
  KV_RETURN_IF_FAILED(Keys_CreateTable(out));
  if (from && from->count > 0) {
    HRESULT hr = KvList_InsertList(*out, 0, from->items, from->count);
    if (FAILED(hr)) {
      KvList_Destroy(*out);
      *out = nullptr;
      return hr;
    }
  }
  return S_OK;
}

// The row's own copy, made on its first change; a failure changes nothing.
HRESULT KeysPageWritable(tKVKEYSPAGEROW& row) {
  // Until a copy is made, row.working is the live table itself. Every edit has to come through
  // here first, or it would bypass KeysPage_Apply and KeysPage_Discard.
  if (row.copied) return S_OK;
  tKVLIST* copy = nullptr;
  KV_RETURN_IF_FAILED(KeysPageCopyTable(row.working, &copy));
  row.working = copy;
  row.copied = TRUE;
  return S_OK;
}

// Only a copy belongs to the row; the live table must not be destroyed here. The pointer is read
// again from Keys_Table because KeysPage_Apply may have just created that table.
void KeysPageFreeCopy(tKVKEYSPAGEROW& row) {
  if (row.copied && row.working) KvList_Destroy(row.working);
  row.working = Keys_Table(row.context);
  row.copied = FALSE;
}

bool KeysPageSameKey(const tKVKEYBIND& b, WORD key, WORD chord, WORD modifiers) {
  return b.key == key && b.chord == chord && Keys_EffectiveModifiers(b.flags) == (modifiers & KVKEY_MODIFIERS);
}

// The rows whose bindings the current one's conflicts list: every other
// row for the three main contexts, only Global for the rest.
bool KeysPageListsConflictsOf(int current, int other) {
  if (other == current) return false;
  // With row 3 current, row 4 is skipped and row 0 is listed; with row 2 current, both are listed.
  return current <= kKeysPageTrackListRow || other == kKeysPageGlobalRow;
}

void KeysPageAppend(LPWSTR text, int capacity, int* used, LPCWSTR piece) {
  if (!text || capacity <= 0 || *used >= capacity - 1) return;
  // The limit includes the terminator, so with capacity 10 and 6 used at most 3 characters go in.
  // The piece may be cut, so its length is measured afterwards; at 9 used, later calls return at
  // once.
  lstrcpynW(text + *used, piece, capacity - *used);
  *used += lstrlenW(text + *used);
}

}  // namespace

int KeysPage_KeptContext() { return g_keysPageKept >= 0 && g_keysPageKept < KVKEYSPAGE_ROWS ? g_keysPageKept : 0; }
void KeysPage_SetKeptContext(int row) { g_keysPageKept = row >= 0 && row < KVKEYSPAGE_ROWS ? row : 0; }

// The reset overwrites the row pointers without freeing anything, so a page that holds copies
// needs KeysPage_Discard first. Each row starts out on its live table, which may be null.
void KeysPage_Init(tKVKEYSPAGE* page) {
  *page = tKVKEYSPAGE{};
  for (int r = 0; r < KVKEYSPAGE_ROWS; ++r) {
    tKVKEYSPAGEROW& row = page->rows[r];
    row.context = kKeysPageContexts[r];
    row.name = Keys_ContextName(row.context);
    row.rowFlag = r == kKeysPageGlobalRow ? 0 : 1;
    row.working = Keys_Table(row.context);
    row.names = Keys_FindContextList(row.name, &row.nameCount);
  }
  page->current = KeysPage_KeptContext();
}

void KeysPage_Discard(tKVKEYSPAGE* page) {
  for (tKVKEYSPAGEROW& row : page->rows) KeysPageFreeCopy(row);
}

HRESULT KeysPage_Apply(tKVKEYSPAGE* page) {
  // Rows commit one by one and drop their copies as they go. If one fails, the earlier rows are
  // already live, and the rest keep their copies for another call.
  for (tKVKEYSPAGEROW& row : page->rows) {
    if (!row.copied) continue;
    tKVLIST*& live = Keys_Table(row.context);
    if (!live) KV_RETURN_IF_FAILED(Keys_CreateTable(&live));
    // The new bindings go in behind the old ones first, so that a failure
    // leaves the live table whole.
    const LONG old = live->count;
    if (row.working->count > 0)
      KV_RETURN_IF_FAILED(KvList_InsertList(live, old, row.working->items, row.working->count));
    // With 5 old and 7 new bindings the table has grown to 12, and removing the first 5 leaves the
    // new ones. For an emptied copy nothing was inserted, and this step clears the live table.
    if (old > 0) KV_RETURN_IF_FAILED(KvList_DeleteList(live, 0, old, FALSE));
    KeysPageFreeCopy(row);
  }
  if (HWND frame = App_State().frameWindow) {
    tKVLIST* tables[] = {Keys_Table(KVKEYS_EDIT), Keys_Table(KVKEYS_TRACKVIEW), Keys_Table(KVKEYS_GLOBAL)};
    if (HMENU menu = GetMenu(frame)) Keys_AppendKeyNamesToMenu(menu, tables, 3, TRUE);
  }
  return S_OK;
}

// The table is borrowed. It may be the live one or null, and the first edit of a row replaces the
// pointer, so fetch it again after a change.
tKVLIST* KeysPage_Working(const tKVKEYSPAGE* page, int row) {
  return row >= 0 && row < KVKEYSPAGE_ROWS ? page->rows[row].working : nullptr;
}

BOOL KeysPage_AcceptsKey(const tKVKEYSPAGE* page, WORD key, WORD modifiers) {
  if (page->current != kKeysPageGlobalRow) return TRUE;
  if (modifiers & (KVKEY_CTRL | KVKEY_ALT)) return TRUE;
  // In Global, key 65 without Ctrl or Alt is refused, whatever other modifier is set; keys 2 and
  // 96 pass.
  return key < kKeysPageFirstTypingKey || key > kKeysPageLastTypingKey;
}

tKVKEYBIND KeysPage_Entry(const tKVKEYSPAGE* page) {
  WORD flags = page->modifiers & KVKEY_MODIFIERS;
  const tKVKEYSPAGEROW& row = page->rows[page->current];
  // The first name entry with this command supplies the pass flags; a command not in the list gets
  // the modifiers alone.
  for (int i = 0; i < row.nameCount; ++i)
    if (row.names[i]->command == page->command) {
      flags |= row.names[i]->flags & kKeysPagePassFlags;
      break;
    }
  return tKVKEYBIND{page->key, page->chord, flags, page->command};
}

WORD KeysPage_Conflicts(const tKVKEYSPAGE* page, LPWSTR text, int capacity) {
  if (text && capacity > 0) text[0] = 0;
  int used = 0;
  WORD runs = 0;
  const tKVKEYSPAGEROW& current = page->rows[page->current];
  if (!page->key) return 0;
  // The binding found is compared once more, so only an exact match of key, chord and modifiers
  // counts as the command this key runs.
  if (const tKVKEYBIND* b = Keys_FindBinding(current.working, page->key, page->chord, page->modifiers);
      b && KeysPageSameKey(*b, page->key, page->chord, page->modifiers)) {
    runs = b->command;
    KeysPageAppend(text, capacity, &used, Keys_CommandName(Keys_ContextGroup(current.context), runs));
  }
  for (int r = 0; r < KVKEYSPAGE_ROWS; ++r) {
    if (!KeysPageListsConflictsOf(page->current, r)) continue;
    tKVLIST* table = page->rows[r].working;
    for (LONG i = 0; table && i < table->count; ++i) {
      const tKVKEYBIND& b = *KeysPageAt(table, i);
      if (!KeysPageSameKey(b, page->key, page->chord, page->modifiers)) continue;
      WCHAR line[160];
      LPCWSTR name = Keys_CommandName(Keys_ContextGroup(page->rows[r].context), b.command);
      KvPrintF(line, 160, u"%s(%s) %s", used ? u"\r\n" : u"", page->rows[r].name, name ? name : u"");
      KeysPageAppend(text, capacity, &used, line);
    }
  }
  return runs;
}

HRESULT KeysPage_Assign(tKVKEYSPAGE* page) {
  // Command 0 is refused because the merge would take such a record as a removal.
  if (!page->key || !page->command) return E_INVALIDARG;
  tKVKEYSPAGEROW& row = page->rows[page->current];
  KV_RETURN_IF_FAILED(KeysPageWritable(row));
  tKVLIST* records = nullptr;
  KV_RETURN_IF_FAILED(Keys_CreateTable(&records));
  const tKVKEYBIND entry = KeysPage_Entry(page);
  HRESULT hr = KvList_InsertOne(records, 0, &entry);
  if (SUCCEEDED(hr)) hr = Keys_MergeBindings(row.working, records);
  KvList_Destroy(records);
  return hr;
}

HRESULT KeysPage_Remove(tKVKEYSPAGE* page) {
  if (!page->key) return E_INVALIDARG;
  tKVKEYSPAGEROW& row = page->rows[page->current];
  KV_RETURN_IF_FAILED(KeysPageWritable(row));
  tKVLIST* records = nullptr;
  KV_RETURN_IF_FAILED(Keys_CreateTable(&records));
  // A record without a command removes the matching binding.
  const tKVKEYBIND entry{page->key, page->chord, static_cast<WORD>(page->modifiers & KVKEY_MODIFIERS), 0};
  HRESULT hr = KvList_InsertOne(records, 0, &entry);
  if (SUCCEEDED(hr)) hr = Keys_MergeBindings(row.working, records);
  KvList_Destroy(records);
  return hr;
}

HRESULT KeysPage_DefaultAll(tKVKEYSPAGE* page) {
  // The defaults go into copies, so nothing is live until KeysPage_Apply. A row's earlier edits
  // are dropped even when its defaults cannot be built, and the result is S_OK either way.
  for (tKVKEYSPAGEROW& row : page->rows) {
    tKVLIST* fresh = nullptr;
    HRESULT hr = Keys_CreateTable(&fresh);
    if (SUCCEEDED(hr)) hr = Keys_InsertDefaults(fresh, Keys_GetDefaultTable(row.name));
    KeysPageFreeCopy(row);
    if (FAILED(hr)) {
      if (fresh) KvList_Destroy(fresh);
      continue;  // this row keeps the live table
    }
    row.working = fresh;
    row.copied = TRUE;
  }
  return S_OK;
}

HRESULT KeysPage_Import(tKVKEYSPAGE* page, LPCWSTR path) {
  if (!path || !*path) return E_INVALIDARG;
  for (tKVKEYSPAGEROW& row : page->rows) {
    tKVLIST* records = nullptr;
    // A file without this context's section leaves its table as it was.
    if (FAILED(Keys_ReadIniSection(row.name, path, &records)) || !records) continue;
    // The records are merged into the row's copy. A failure stops the import, but rows merged
    // before it keep their changes until KeysPage_Discard.
    HRESULT hr = KeysPageWritable(row);
    if (SUCCEEDED(hr)) hr = Keys_MergeBindings(row.working, records);
    KvList_Destroy(records);
    KV_RETURN_IF_FAILED(hr);
  }
  return S_OK;
}

HRESULT KeysPage_Export(tKVKEYSPAGE* page, LPCWSTR path) {
  if (!path || !*path) return E_INVALIDARG;
  for (tKVKEYSPAGEROW& row : page->rows) {
    // The working table is written, so edits not yet applied are included; a context without a
    // table goes out as an empty one.
    tKVLIST* table = row.working;
    tKVLIST* empty = nullptr;
    if (!table) {
      KV_RETURN_IF_FAILED(Keys_CreateTable(&empty));
      table = empty;
    }
    HRESULT hr = Keys_WriteIniSection(table, Keys_GetDefaultTable(row.name), row.name, path, 2);
    if (empty) KvList_Destroy(empty);
    KV_RETURN_IF_FAILED(hr);
  }
  return S_OK;
}
