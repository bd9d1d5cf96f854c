/*
 * Loads the theme library at run time, binds its functions into a record and keeps a pointer to
 * the record that drawing code consults. XPTheme_Initialize fills a caller's record, decides
 * whether themes are wanted and usable, opens one handle per control class and then puts the
 * record in force. The query functions read that shared pointer, and a null pointer means unthemed
 * drawing. A theme change closes and reopens the handles in place. The pointer has no lock and
 * does not own the record, so the record must outlive its time in force.
 */
#include "tarnk/skins/xptheme.h"

#include <cstring>

#include "platform/modules/module.h"

namespace {

tKVXPTHEME g_kernelRecord;
tKVXPTHEME* g_inForce = nullptr;

// Indexed by the KVTHEME_ constants, so both lists must keep the same order: KVTHEME_BUTTON is 1
// and picks "Button".
constexpr const WCHAR* kClassNames[KVTHEME_COUNT] = {
    u"Window",   u"Button",  u"Rebar",    u"Toolbar", u"Status",    u"ListView", u"Header",   u"Progress",   u"Tab",
    u"Trackbar", u"Tooltip", u"TreeView", u"Spin",    u"Scrollbar", u"Edit",     u"ComboBox", u"ExplorerBar"};

// Binds every entry point by name; false when one is missing.
bool BindAll(tKVXPTHEME* r) {
// The field name doubles as the export name. Entries declared as void () need their real signature
// in the list before anything calls them.
#define KV_XPTHEME_BIND(name, result, params)                                           \
  {                                                                                     \
    FARPROC p = GetProcAddress(r->library, #name);                                      \
    if (!p) return false;                                                               \
    r->name = reinterpret_cast<result(WINAPI*) params>(reinterpret_cast<uintptr_t>(p)); \
  }
  KV_XPTHEME_FUNCTIONS(KV_XPTHEME_BIND)
#undef KV_XPTHEME_BIND
  return true;
}

// Calls through the record unchecked, so the functions must already be bound.
bool ControlsThemed(tKVXPTHEME* r) {
  return r->IsThemeActive() && (r->GetThemeAppProperties() & KV_STAP_ALLOW_CONTROLS);
}

void OpenHandles(tKVXPTHEME* r, HWND window) {
  // A class the theme has no data for gives a null handle, which XPTheme_ActiveWith reports as
  // unavailable.
  for (int i = 0; i < KVTHEME_COUNT; ++i) r->themes[i] = r->OpenThemeData(window, kClassNames[i]);
}

}  // namespace

tKVXPTHEME* XPTheme_KernelRecord() { return &g_kernelRecord; }

void XPTheme_SetInForce(tKVXPTHEME* record) { g_inForce = record; }

bool XPTheme_IsActive() { return g_inForce && g_inForce->active; }

bool XPTheme_IsEnabled() { return g_inForce && g_inForce->enabled; }

tKVXPTHEME* XPTheme_ActiveWith(int theme) {
  if (!XPTheme_IsActive() || theme < 0 || theme >= KVTHEME_COUNT || !g_inForce->themes[theme]) return nullptr;
  return g_inForce;
}

extern "C" void XPTheme_Default(BOOL enabled) {
  std::memset(&g_kernelRecord, 0, sizeof g_kernelRecord);
  g_inForce = nullptr;
  g_kernelRecord.enabled = enabled ? 1 : 0;
}

extern "C" HRESULT XPTheme_Initialize(tKVXPTHEME* record, HWND window, BOOL followSystem) {
  if (!record) return E_POINTER;
  // Read before the wipe below: enabled is an input when followSystem is false, so the caller must
  // set it beforehand.
  const DWORD wanted = record->enabled;
  std::memset(record, 0, sizeof *record);
  record->library = LoadLibraryW(u"UxTheme.dll");
  // 1 is a success code to SUCCEEDED, so callers must compare with S_OK. The record in force is
  // left as it was.
  if (!record->library) return 1;
  if (!BindAll(record)) {
    if (g_inForce) {
      FreeLibrary(record->library);
      std::memset(record, 0, sizeof *record);
    }
    // A partly bound table must not be called through, so no record stays in force.
    g_inForce = nullptr;
    return E_UNEXPECTED;
  }
  const DWORD props = record->GetThemeAppProperties();
  if (followSystem) {
    // Any property bit counts as enabled, but active also needs a running theme and the controls
    // bit. Properties of 0x1 alone give enabled 1 and active 0.
    record->enabled = props != 0;
    record->active = record->IsThemeActive() && (props & KV_STAP_ALLOW_CONTROLS) ? 1 : 0;
  } else {
    record->enabled = wanted;
    // If themes are wanted but none is running, active stays 0 and a later theme change can turn
    // it on.
    if (wanted && record->IsThemeActive()) {
      record->SetThemeAppProperties(KV_STAP_ALLOW_NONCLIENT | KV_STAP_ALLOW_CONTROLS | KV_STAP_ALLOW_WEBCONTENT);
      record->active = 1;
    } else if (!wanted) {
      // The whole application, its common controls too, draws unthemed.
      record->SetThemeAppProperties(0);
    }
  }
  if (record->active) OpenHandles(record, window);
  // Set last, once flags and handles are ready.
  g_inForce = record;
  return S_OK;
}

extern "C" tKVXPTHEME* XPTheme_GetDefault() { return g_inForce; }

extern "C" LRESULT XPTheme_Handle_WM_THEMECHANGED(tKVXPTHEME* record, HWND window) {
  tKVXPTHEME* r = record ? record : g_inForce;
  if (!r) return 0;
  // Handles opened under the previous theme are dropped before new ones are opened. Active is
  // recomputed as well, so switching themes off leaves the record inactive with null handles.
  for (HTHEME& h : r->themes) {
    if (h && r->CloseThemeData) r->CloseThemeData(h);
    h = nullptr;
  }
  r->active = 0;
  if (r->library && ControlsThemed(r)) {
    OpenHandles(r, window);
    r->active = 1;
  }
  return 0;
}

extern "C" LRESULT XPTheme_Cleanup(tKVXPTHEME* record) {
  if (!g_inForce || !record) return 0;
  if (record->library) FreeLibrary(record->library);
  // Zeroing also makes a record that is still in force read as inactive, and its null
  // DrawThemeBackground makes XPTheme_DrawFrameControl answer E_FAIL.
  std::memset(record, 0, sizeof *record);
  return 0;
}

extern "C" HRESULT XPTheme_DrawFrameControl(HDC dc, const RECT* rect, UINT state) {
  tKVXPTHEME* r = g_inForce;
  if (!r || !r->DrawThemeBackground) return E_FAIL;
  const int part = (state & DFCS_BUTTONRADIO) ? KVTP_BUTTON_RADIO : KVTP_BUTTON_CHECK;
  const bool checked = state & DFCS_CHECKED;
  const bool pushed = state & DFCS_PUSHED;
  int themeState;
  // Inactive outranks pushed. Checked states sit four above unchecked ones, so checked and pushed
  // gives 7 and pushed alone 3.
  if (state & DFCS_INACTIVE)
    themeState = checked ? 8 : 4;
  else if (checked)
    themeState = pushed ? 7 : 5;
  else
    themeState = pushed ? 3 : 1;
  return r->DrawThemeBackground(r->themes[KVTHEME_BUTTON], dc, part, themeState, rect, nullptr);
}
