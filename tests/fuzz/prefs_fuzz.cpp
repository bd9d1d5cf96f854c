// Stored settings as another version, another program or a damaged registry
// may leave them: values of any kind and length under the ids of the
// settings table. Loading keeps every text terminated and every setting
// within its clamps, and what it saves loads back the same.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "platform/registry/registry.h"
#include "prefs/prefs.h"

namespace {

std::u16string PrefsFuzzName(DWORD type, LONG id) {
  std::u16string name = type == REG_SZ ? u"S" : type == REG_BINARY ? u"B" : u"";
  for (char c : std::to_string(id)) name.push_back(static_cast<char16_t>(c));
  return name;
}

void PrefsFuzzCheck(const tKVPREFS& p) {
  int count = 0;
  const _kvviewfield* rows = Prefs_Rows(&count);
  for (int i = 0; i < count; ++i) {
    if ((rows[i].typeFlags & KVPF_TYPEMASK) != KVPT_TEXT) continue;
    const WCHAR* text = static_cast<const WCHAR*>(Prefs_FieldOf(&p, &rows[i]));
    if (text[rows[i].size / sizeof(WCHAR) - 1] != 0) __builtin_trap();
  }
  if (p.version != KVPREFS_VERSION || p.runningMarker != 0) __builtin_trap();
  if (p.tempoRangeHigh < p.tempoRangeLow || p.tempoRangeHigh > 300 || p.skinId > 9) __builtin_trap();
  if (p.trackBufferInitial > p.trackBuffer || !(p.previewVolume <= 2.0f)) __builtin_trap();
}

bool PrefsFuzzIsFolder(LONG id) {
  for (LONG folder : {10043, 10074, 10075, 10076, 10077, 10078, 10079, 10080, 10160, 10227, 10392, 10397, 10531, 10548})
    if (id == folder) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The user's folders that validation fills in live in the scratch folder.
  static const bool homeSet = [] {
    const std::string home = tarn_fuzz::ScratchDir() + "/home";
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
    return mkdir(home.c_str(), 0700) == 0 || errno == EEXIST;
  }();
  (void)homeSet;
  HKVMETRIC root = nullptr;
  if (FAILED(KvMetric_Open(&root, u"PrefsFuzz", 0x05000000, nullptr))) return 0;
  int count = 0;
  const _kvviewfield* rows = Prefs_Rows(&count);
  // Each value: row index, kind, length, bytes.
  size_t at = 0;
  while (at + 3 <= size) {
    const _kvviewfield& row = rows[data[at] % count];
    const DWORD kinds[] = {REG_SZ, REG_DWORD, REG_BINARY, REG_MULTI_SZ};
    const DWORD type = kinds[data[at + 1] & 3];
    size_t len = data[at + 2];
    at += 3;
    if (len > size - at) len = size - at;
    // Text lengths past a field's capacity come from repeating the bytes.
    std::string bytes(reinterpret_cast<const char*>(data + at), len);
    if (data[at - 2] & 0x80) bytes = std::string(600, len ? bytes[0] : 'a');
    at += len;
    // Folder settings name where validation creates folders and test files:
    // not a fuzzing matter.
    if (PrefsFuzzIsFolder(row.id)) continue;
    const std::u16string name = PrefsFuzzName(type == REG_MULTI_SZ ? REG_SZ : type, row.id);
    RegSetValueExW(root->user, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                   static_cast<DWORD>(bytes.size()));
  }
  tKVPREFS* first = new tKVPREFS;
  tKVPREFS* second = new tKVPREFS;
  Prefs_Load(first, root, FALSE);
  PrefsFuzzCheck(*first);
  Prefs_Save(first, root);
  Prefs_Load(second, root, FALSE);
  PrefsFuzzCheck(*second);
  if (std::memcmp(first, second, sizeof(tKVPREFS)) != 0) __builtin_trap();
  delete first;
  delete second;
  KvMetric_CloseAndDeleteKey(root);
  return 0;
}
