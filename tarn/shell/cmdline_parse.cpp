// Switch records from the tokens, and the groups they run in.
#include "platform/unicode.h"
#include "shell/cmdline.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// The null name ends the lookup. TIMEFORMAT alone has a default, so without a colon it means SEC
// and leaves the next token alone.
constexpr tKVSWITCHDEF kSwitches[] = {
    {u"NOWINDOW", KVSW_NOWINDOW, 0, nullptr},   {u"NOLOGO", KVSW_NOLOGO, 0, nullptr},
    {u"LOGO", KVSW_LOGO, 0, nullptr},           {u"OPEN", KVSW_OPEN, 1, nullptr},
    {u"EXIT", KVSW_EXIT, 0, nullptr},           {u"SAVEAS", KVSW_SAVEAS, 1, nullptr},
    {u"RENDERAS", KVSW_RENDERAS, 1, nullptr},   {u"TIMESELECT", KVSW_TIMESELECT, 1, nullptr},
    {u"TIMEFORMAT", KVSW_TIMEFORMAT, 1, u"SEC"}, {u"REWIREDEVICE", KVSW_REWIREDEVICE, 0, nullptr},
    {u"OPENPROJ", KVSW_OPENPROJ, 1, nullptr},   {u"SOLOTRACK", KVSW_SOLOTRACK, 1, nullptr},
    {nullptr, 0, 0, nullptr},
};

constexpr int kNameChars = 64;

// The switch name of a token: the text after its lead character up to the
// first ':' from the name's second character on, cut to the buffer.
LPCWSTR SwitchNameOf(LPCWSTR token, WCHAR (&buffer)[kNameChars]) {
  LPCWSTR name = token + 1;
  LPCWSTR afterColon = nullptr;
  int n = 0;
  for (LPCWSTR p = name; *p; ++p) {
    // Only the first colon splits, so "-OPEN:C:\a" yields OPEN and "C:\a". A colon right after the
    // lead character belongs to the name.
    if (*p == u':' && p != name) {
      afterColon = p + 1;
      break;
    }
    // Names are cut at 63 characters, but the scan goes on so that a later colon is still found.
    if (n < kNameChars - 1) buffer[n++] = *p;
  }
  buffer[n] = 0;
  return afterColon;
}

// '-' always leads a switch. A '/' does only when a switch of the table
// follows it: on Linux "/home/me/song.trn" or "/open/song.trn" is a path.
bool IsSwitchToken(LPCWSTR token) {
  if (!token || (token[0] != u'-' && token[0] != u'/')) return false;
  if (token[0] == u'-') return true;
  WCHAR buffer[kNameChars];
  SwitchNameOf(token, buffer);
  // "/open" matches, while "/open/song.trn" gives the name "open/song.trn", which is in no row,
  // and so counts as a path.
  return App_LookupOption(kSwitches, buffer, nullptr) != FALSE;
}

// The next token as a value when it exists and is not a switch.
bool TakeNextValue(LPWSTR* tokens, int& i, int count, LPCWSTR* value) {
  // The index moves only on success, which makes the caller's loop skip the value.
  if (i + 1 < count && tokens[i + 1] && !IsSwitchToken(tokens[i + 1])) {
    *value = tokens[++i];
    return true;
  }
  return false;
}

}  // namespace

const tKVSWITCHDEF* App_SwitchTable() { return kSwitches; }

BOOL App_LookupOption(const tKVSWITCHDEF* table, LPCWSTR name, tKVSWITCHDEF* row) {
  for (const tKVSWITCHDEF* d = table; d->name; ++d) {
    // Case is ignored. `row` may be null when only the match matters, and is unwritten on a miss.
    if (lstrcmpiW(d->name, name) == 0) {
      if (row) *row = *d;
      return TRUE;
    }
  }
  return FALSE;
}

HRESULT App_ParseCommandLine(tKVLIST** out, LPWSTR* tokens, int first, int count) {
  return App_ParseCommandLineEx(out, tokens, first, count, nullptr);
}

// Values point into the tokens, so the token block must outlive the list. No tokens at all gives
// S_OK with a null list.
HRESULT App_ParseCommandLineEx(tKVLIST** out, LPWSTR* tokens, int first, int count, LPCWSTR* badToken) {
  *out = nullptr;
  if (badToken) *badToken = nullptr;
  tKVLIST* list = nullptr;
  KV_RETURN_IF_FAILED(KvList_CreateExZ(&list, sizeof(tKVSWITCH), 0, 8, KVLIST_INPLACE, 0, 0, 0));
  HRESULT hr = S_OK;
  int failedAt = count;
  for (int i = first; i < count && tokens[i]; ++i) {
    LPWSTR token = tokens[i];
    // Noted before a value is taken, so an error names the switch and not its value.
    failedAt = i;
    // A bare path needs only its value filled in, as the record starts out as an open.
    tKVSWITCH rec{KVSW_OPEN, 1, nullptr};
    if (token[0] == u'@') {
      rec.code = KVSW_RESPONSE;
      if (token[1]) rec.value = token + 1;
      else if (!TakeNextValue(tokens, i, count, &rec.value)) hr = E_INVALIDARG;
    } else if (IsSwitchToken(token)) {
      // Catches a lone "-". A lone "/" matches no switch and is taken as a path.
      if (!token[1]) {
        hr = E_INVALIDARG;
        break;
      }
      WCHAR buffer[kNameChars];
      LPCWSTR afterColon = SwitchNameOf(token, buffer);
      tKVSWITCHDEF row{};
      if (!App_LookupOption(kSwitches, buffer, &row)) {
        hr = E_INVALIDARG;
        break;
      }
      rec.code = row.code;
      rec.takesValue = row.takesValue;
      // "-NOLOGO:1" fails here, and "-OPEN:" yields an empty value without looking at the next
      // token.
      if (afterColon) {
        if (!row.takesValue) hr = E_INVALIDARG;
        else rec.value = afterColon;
      } else if (row.takesValue) {
        if (row.defaultValue) rec.value = row.defaultValue;
        else if (!TakeNextValue(tokens, i, count, &rec.value)) hr = E_INVALIDARG;
      } else {
        rec.value = row.defaultValue;
      }
    } else {
      rec.value = token;
    }
    if (FAILED(hr)) break;
    hr = KvList_InsertOne(list, -1, &rec);
    if (FAILED(hr)) break;
  }
  if (FAILED(hr)) {
    KvList_Destroy(list);
    if (badToken && failedAt < count) *badToken = tokens[failedAt];
    // List insertion errors are reported with this code too.
    return E_INVALIDARG;
  }
  if (App_SwitchCount(list) > 0) *out = list;
  else KvList_Destroy(list);
  return hr;
}

// Puts a separator before the first open that follows a save or render: open a, save b, open c
// becomes two groups, split before c. OPENPROJ starts no group.
HRESULT App_SplitCommandLineGroups(tKVLIST* list) {
  bool pendingSave = false;
  for (LONG i = 0; i < App_SwitchCount(list); ++i) {
    auto* rec = App_SwitchAt(list, i);
    // A list that already holds separators is refused, so this runs once per list.
    if (rec->code == KVSW_GROUP) return E_UNEXPECTED;
    if (rec->code == KVSW_SAVEAS || rec->code == KVSW_RENDERAS) {
      pendingSave = true;
    } else if (rec->code == KVSW_OPEN && pendingSave) {
      tKVSWITCH separator{KVSW_GROUP, 0, nullptr};
      KV_RETURN_IF_FAILED(KvList_InsertOne(list, i, &separator));
      // The insertion moved the open to i + 1; this steps onto it and the loop then passes it.
      // `rec` must not be read after the insertion.
      ++i;
      pendingSave = false;
    }
  }
  return S_OK;
}
