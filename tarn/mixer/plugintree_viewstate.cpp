// The plug-in windows' view state: read only when whole and valid, so a
// damaged or foreign value never decides what a window shows; written
// field by field with no pointer in it.
#include "mixer/plugintree_viewstate.h"

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/media/chunkio.h"

namespace {

// Turns a plug-in window's view state into a fixed-size block of bytes and back, and picks the
// folder a window opens on. Reading goes from the window mode to a value number, to the stored
// bytes and through the parser, which fills the caller's results only after every check has
// passed. Keeping a state takes two calls: one makes the settings from the view, the other writes
// them with the folder id.
constexpr size_t kPvsStartField = 512;  // the start folder's place in the stored settings
constexpr size_t kPvsStartChars = 260;
constexpr DWORD kPvsDefaultFlags = KVEXPF_MEDIAONLY | KVEXPF_TREE;
constexpr LONG kPvsDefaultTreeWidth = 150;

}  // namespace

LONG PlugInViewState_ValueOf(LONG mode) {
  switch (mode) {
    case KVPTV_MODE_CHOOSER0: return 1;
    case KVPTV_MODE_CHOOSER1: return 2;
    case KVPTV_MODE_MANAGER: return 4;
    default: return -1;
  }
}

HRESULT PlugInViewState_Parse(const BYTE* data, size_t size, tKVEXPSETTINGS* settings, LONG* folderId) {
  if (!data || !settings || !folderId || size != KVPTV_VIEWSTATE_BYTES) return E_INVALIDARG;
  bool ended = false;
  // Looks for a zero character on a two-byte boundary inside the field, bytes 512 to 1031, before
  // the settings are loaded from the same data.
  for (size_t i = 0; i < kPvsStartChars && !ended; ++i)
    ended = data[kPvsStartField + 2 * i] == 0 && data[kPvsStartField + 2 * i + 1] == 0;
  if (!ended) return E_INVALIDARG;
  tKVEXPSETTINGS read{};
  KV_RETURN_IF_FAILED(KvExpSettings_Load(data, KVEXPSETTINGS_BYTES, &read));
  *settings = read;
  *folderId = static_cast<LONG>(kvmedia::Le32(data + KVEXPSETTINGS_BYTES));
  return S_OK;
}

// S_FALSE passes SUCCEEDED, so a caller has to compare with S_OK before using the results.
HRESULT PlugInViewState_Read(LONG mode, tKVEXPSETTINGS* settings, LONG* folderId) {
  const LONG value = PlugInViewState_ValueOf(mode);
  HKVMETRIC store = PlugInTree_Store();
  if (value < 0 || !store) return S_FALSE;
  // One byte more than a state holds, so a longer value is seen as such.
  BYTE stored[KVPTV_VIEWSTATE_BYTES + 1] = {};
  DWORD bytes = 0;
  if (FAILED(KvGetMetricBinaryEx(store, value, stored, sizeof stored, &bytes))) return S_FALSE;
  return PlugInViewState_Parse(stored, bytes, settings, folderId) == S_OK ? S_OK : S_FALSE;
}

HRESULT PlugInViewState_Write(LONG mode, const tKVEXPSETTINGS* settings, LONG folderId) {
  const LONG value = PlugInViewState_ValueOf(mode);
  HKVMETRIC store = PlugInTree_Store();
  if (!settings || value < 0) return E_INVALIDARG;
  if (!store) return E_UNEXPECTED;
  // Zeroed first, so that a byte the settings' store step leaves alone is kept as zero and not as
  // stack contents.
  BYTE out[KVPTV_VIEWSTATE_BYTES] = {};
  KvExpSettings_Store(settings, out);
  kvmedia::PutLe32(out + KVEXPSETTINGS_BYTES, static_cast<uint32_t>(folderId));
  return KvSetMetricBinary(store, value, out, sizeof out);
}

tKVPLUGINTREENODE* PlugInViewState_InitialFolder(tKVPLUGINTREENODE* shownRoot, BOOL haveState, LONG folderId,
                                                 tKVPLUGINTREENODE* fallback) {
  if (!haveState || !shownRoot) return fallback;
  tKVPLUGINTREENODE* kept = PlugInTree_FindById(shownRoot, folderId);
  return kept && (kept->flags & KVPTN_FOLDER) ? kept : fallback;
}

void PlugInViewState_Make(const tKVPLUGINTREEVIEW* view, tKVPLUGINTREENODE* folder, const tKVEXPSETTINGS* opened,
                          LONG treeWidth, tKVEXPSETTINGS* out) {
  *out = tKVEXPSETTINGS{};
  // Higher bits are not carried over: opened flags of 0x1D are kept as 0x5.
  out->flags = opened ? (opened->flags & 0x7u) : kPvsDefaultFlags;
  out->treeWidth = treeWidth > 0 ? treeWidth : kPvsDefaultTreeWidth;
  if (view && folder) PlugInTree_GetPath(view, folder, out->startFolder, static_cast<LONG>(kPvsStartChars));
  // Ends the path whatever was put in the last slot; the parser would refuse a state whose path
  // has no end.
  out->startFolder[kPvsStartChars - 1] = 0;
}
