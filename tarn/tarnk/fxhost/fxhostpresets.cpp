// A plug-in's presets as the host lists them: its own presets first, then
// the user's presets kept in the preset store.
#include <cstring>

#include "tarnk/fxhost/fxguard.h"
#include "tarnk/fxhost/fxhostobj.h"

namespace {

constexpr LONG kPresetNameChars = 256;
constexpr LONG kMaxOwnPresets = 1024;
const WCHAR kUntitledPreset[] = u"(Untitled)";
const WCHAR kSystemPrefix[] = u"[Sys] ";

// A text shorter than the prefix fails at its terminator, so nothing past its end is read.
bool StartsWith(LPCWSTR text, LPCWSTR prefix) {
  for (; *prefix; ++prefix, ++text)
    if (*text != *prefix) return false;
  return true;
}

bool Equal(LPCWSTR a, LPCWSTR b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// Joins a and b, cuts them to fit and terminates the result; either may be null. With length 8,
// "[Sys] " and "Warm" give "[Sys] W".
void CopyBounded(LPWSTR out, LONG length, LPCWSTR a, LPCWSTR b) {
  if (length < 1) return;
  LONG n = 0;
  for (; a && *a && n < length - 1; ++a) out[n++] = *a;
  for (; b && *b && n < length - 1; ++b) out[n++] = *b;
  out[n] = 0;
}

// The user presets live in the preset store; until it holds any for this
// plug-in there are none, and saving one is refused.
LONG UserPresetCount() { return 0; }
HRESULT SaveUserPreset(LPCWSTR) { return E_NOTIMPL; }

}  // namespace

// Counts by asking for names from index 0 until one is not answered with S_OK; kMaxOwnPresets ends
// the loop for a plug-in that answers every index. With no presets at all, it tries to save an
// untitled one and counts 1 only if that succeeds.
LONG CKvFxHost::PresetCount() {
  LONG own = 0;
  if (presets_) {
    WCHAR name[kPresetNameChars];
    while (own < kMaxOwnPresets && presets_->GetPresetName(own, name, kPresetNameChars) == S_OK) ++own;
  }
  const LONG user = UserPresetCount();
  if (own == 0 && user == 0) return SUCCEEDED(SaveUserPreset(kUntitledPreset)) ? 1 : 0;
  return own + user;
}

BOOL CKvFxHost::PresetName(LONG index, LPWSTR buffer, LONG length) {
  if (!buffer || index < 0) return FALSE;
  WCHAR name[kPresetNameChars] = {};
  if (presets_ && presets_->GetPresetName(index, name, kPresetNameChars) == S_OK) {
    // Ends the name even if the plug-in filled the whole buffer.
    name[kPresetNameChars - 1] = 0;
    // The first preset is listed as untitled, whatever the plug-in calls it.
    if (index == 0) {
      CopyBounded(buffer, length, kUntitledPreset, nullptr);
    } else {
      CopyBounded(buffer, length, kSystemPrefix, name);
    }
    return TRUE;
  }
  return FALSE;
}

BOOL CKvFxHost::SelectPreset(LONG index) {
  if (!presets_ || index < 0) return FALSE;
  const HRESULT hr = KvFx_GuardedPlugInCall("SelectPreset", [&] { return presets_->SelectPreset(index); });
  if (hr != S_OK) return FALSE;
  // Reached only on S_OK, so a refused or throwing selection leaves the current preset as it was.
  currentPreset_ = index;
  return TRUE;
}

HRESULT CKvFxHost::SavePreset(LPCWSTR name) {
  if (!name || !*name) return S_FALSE;
  // Refuses the names PresetName makes for the plug-in's own presets. The match is exact: "[Sys]
  // Warm" is refused, "[sys] Warm" is not.
  if (Equal(name, kUntitledPreset) || StartsWith(name, kSystemPrefix)) return E_ACCESSDENIED;
  return SaveUserPreset(name);
}

HRESULT CKvFxHost::DeletePreset(LPCWSTR name) {
  if (!name || !*name) return S_FALSE;
  if (Equal(name, kUntitledPreset) || StartsWith(name, kSystemPrefix)) return E_ACCESSDENIED;
  return E_NOTIMPL;
}
